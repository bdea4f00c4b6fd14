#pragma once
// The documents with which a receiver answers an envelope of DTEs (the SII's exchange format):
// - the reception response (RespuestaDTE with one RecepcionEnvio: the envelope arrived, and each
//   DTE was received or not), CrearRespuestaRecepcion;
// - the commercial response (RespuestaDTE with one ResultadoDTE per accepted DTE),
//   CrearResultadoDTE;
// - the goods receipt (EnvioRecibos, the acknowledgement of Ley 19.983), CrearEnvioRecibos;
// the signing of each, and the texts of their state codes.
//
// Every document has version "1.0" on its root, declares xsi and carries xsi:schemaLocation
// (RespuestaEnvioDTE_v10.xsd, EnvioRecibos_v10.xsd); time stamps are local time,
// yyyy-mm-ddThh:mm:ss. Texts taken from the received envelope go through the bindings, which
// escape them. A signed document is checked against the SII's schema before it is returned;
// one the schema refuses is never returned (EVorelinEsquemaSII names the element).
//
// Identifiers: one process-wide counter, 1 at program start, never reset or stored. With the
// counter at n, CrearRespuestaRecepcion writes the Resultado ID "R"+n, IdRespuesta n and
// NmbEnvio "RESP-R"+(n+1), leaving n+1; CrearResultadoDTE then writes R(n+1) and leaves n+2;
// CrearEnvioRecibos numbers its receipts R(n+2), R(n+3), ... Each builder takes its numbers in
// one step under a lock, so responses built at once on several threads never share an ID and
// the receipts of one set are consecutive.
//
// NroDetalles counts what the SII's schema says it counts: the RecepcionEnvio entries of a
// reception response (one) and the ResultadoDTE entries of a commercial response.

#include "base/Exception.h"
#include "core/RUT.h"
#include "core/XMLUtils.h"
#include "platform/crypto/X509.h"
#include "sii/VerificacionEnvio.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>

class QIODevice;

namespace EnvioDTE_v10 {
class IXMLEnvioDTE;
}
namespace RespuestaEnvioDTE_v10 {
class IXMLRespuestaDTE;
}
namespace EnvioRecibos_v10 {
class IXMLEnvioRecibos;
}

namespace vorelin {

class TEmpresa;
class TUser;

// ---- State texts ------------------------------------------------------------------------------

// The texts of the SII's state codes; empty for a code not listed.
QString EstadoRecepEnvAsString(int Codigo);  // 0, 1, 2, 3, 90, 91, 99
QString EstadoRecepDTEAsString(int Codigo);  // 0 to 4
QString EstadoDTEAsString(int Codigo);       // 0 to 2

// ---- Identifier counter -------------------------------------------------------------------------

// "R" + the counter's current value; the counter is not changed.
QString IdRespuestaActual();
// The counter's current value; the counter then goes one up.
uint32_t SiguienteIdRespuesta();

// ---- Builders ----------------------------------------------------------------------------------

// The reception response to a received envelope. The envelope binding is read from the stream
// (from position 0) and handed back in Envio; EnvioDOM, the same envelope parsed with its
// whitespace, gives the signature digest (null: the stream is parsed for it). The own RUT is
// compared by its number only: a receiver (Caratula's RutReceptor, a DTE's RUTRecep) whose number
// is another, or which is not a RUT, gets state 3. The response is not signed.
//
// Before it is built, the envelope's signatures and stamps are checked (VerificarEnvio with
// Opciones) and the results returned, for the caller to show; a failed check does not stop the
// response. Raises, leaving Envio and Respuesta as they were: the binding's load error (the
// stream is not an EnvioDTE); EVorelinDocumentoSinFirma "Documento no contiene firma digital";
// EVorelinDocumentoInvalido for an envelope without SetDTE or Caratula, without DTEs, or a DTE
// of it without Encabezado or with a value that does not read as its type;
// EVorelinTipoDocumentoDesconocido "No se encuentra Documento o Liquidación en DTE". Ahora,
// when invalid, is the clock.
TVerificacionEnvio CrearRespuestaRecepcion(xmlDoc* EnvioDOM, QIODevice& EnvioStream,
                                           std::shared_ptr<EnvioDTE_v10::IXMLEnvioDTE>& Envio, const TRUT& RutPropio,
                                           std::shared_ptr<RespuestaEnvioDTE_v10::IXMLRespuestaDTE>& Respuesta,
                                           const TOpcionesVerificacion& Opciones, const QDateTime& Ahora = {});

// The commercial response to a reception response: one ResultadoDTE ("DTE Aceptado OK") for each
// RecepcionDTE of state 0 inside a RecepcionEnvio of state 0. Nothing happens (Resultado stays as
// it was) when Recepcion is null or has no RecepcionEnvio. Not signed; a response that accepts
// nothing is built (NroDetalles 0) but cannot be signed.
void CrearResultadoDTE(const std::shared_ptr<RespuestaEnvioDTE_v10::IXMLRespuestaDTE>& Recepcion,
                       std::shared_ptr<RespuestaEnvioDTE_v10::IXMLRespuestaDTE>& Resultado, const TRUT& RutPropio,
                       const QDateTime& Ahora = {});

// The goods receipt of a commercial response: one Recibo for each ResultadoDTE of state 0, signed
// (FirmarEnvioRecibos) and returned; null when there is none (the unsigned binding, whose
// RutRecibe is then still "1-0", is handed back in Recibos either way).
TXmlDocPtr CrearEnvioRecibos(const std::shared_ptr<RespuestaEnvioDTE_v10::IXMLRespuestaDTE>& Comercial,
                             std::shared_ptr<EnvioRecibos_v10::IXMLEnvioRecibos>& Recibos,
                             const TCertificateAndKey& Certificado, const TEmpresa& EmpresaPropia, const TUser& Usuario,
                             const QDateTime& Ahora = {});

// ---- Signing -----------------------------------------------------------------------------------

// The response read back as a document of its own, its first element of that name (SII
// namespace) signed by its ID with the user's RUT and certificate, and checked against the SII's
// schema. Raises Exception "¡Nodo "<name>" no encontrado!", EVorelinDocumentoInvalido for a
// response without details, the signer's failures, EVorelinEsquemaSII.
TXmlDocPtr FirmarNodoRespuestaDTE(const std::shared_ptr<RespuestaEnvioDTE_v10::IXMLRespuestaDTE>& Respuesta,
                                  const TUser& Usuario, const TCertificateAndKey& Certificado, const QString& Nombre);
// FirmarNodoRespuestaDTE on "Resultado": both kinds of RespuestaDTE.
TXmlDocPtr FirmarResultadoRespuestaDTE(const std::shared_ptr<RespuestaEnvioDTE_v10::IXMLRespuestaDTE>& Respuesta,
                                       const TUser& Usuario, const TCertificateAndKey& Certificado);
// Every DocumentoRecibo signed, in document order, then SetRecibos (whose ID the signer assigns),
// so that the set's signature covers the receipts'; checked against the SII's schema. Raises
// Exception "No se encontraron recibos de mercaderías para firmar", "No se encontró nodo de
// Recibos para firmar", the signer's failures, EVorelinEsquemaSII.
TXmlDocPtr FirmarEnvioRecibos(const std::shared_ptr<EnvioRecibos_v10::IXMLEnvioRecibos>& Recibos,
                              const TUser& Usuario, const TCertificateAndKey& Certificado);

}  // namespace vorelin
