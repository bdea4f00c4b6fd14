#pragma once
// The electronic credit-assignment file (AEC) with which a company assigns the credit of an
// issued invoice to a third party (usually a factoring institution), for the SII's registry of
// credit assignments:
//
//   AEC                                  root, SII namespace, xsi:schemaLocation AEC_v10.xsd
//     DocumentoAEC                       signed last, over the whole assignment
//       Caratula                         assignor, assignee, time of signing
//       Cesiones
//         DTECedido / DocumentoDTECedido the invoice's stored DTE, then its TmstFirma; signed
//         Cesion / DocumentoCesion       the invoice's identity, assignor (with the person who
//                                        signs and the sworn declaration), assignee, amount; signed
//     Signature
//
// Each part is composed through the AEC binding, written, read back and only then signed, in
// this order: the assignment, the ceded DTE, the whole document. A signed part is never written
// again by anyone else's rules: the inner parts are signed with the namespaces they have inside
// the AEC (the SII's as default and xsi) declared on their own root, and keep those
// declarations, so every signature of the file verifies in place and each inner part verifies
// cut out on its own as well.
//
// The invoice's DTE enters the file as the bytes the store keeps for it, from its start tag to
// its end tag, with its own namespace declarations and schema location: the DTE's signature
// was made over that element as stored, and a DTE cut out of the AEC is the stored DTE again.
// Before the file is written its three signatures are verified on the bytes written.
//
// Texts are written through the binding (escaped) and cut to the lengths of the SII's schema.

#include "base/Exception.h"
#include "core/User.h"
#include "core/XMLUtils.h"
#include "model/Documento.h"
#include "model/DocumentoElectronicoXML.h"
#include "model/Empresa.h"
#include "platform/crypto/X509.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace vorelin {

class TSqlConnection;
class TVorelinSetup;

// A document or an assignment that cannot be made into an AEC; the message says why, in Spanish.
VORELIN_DECLARE_EXCEPTION(EVorelinCesionInvalida, Exception);

// The SII codes of the documents whose credit can be assigned (the AEC schema's DTEFacturasType).
bool EsDTECedible(int32_t TipoDTE);

// The stored DTE of an invoice, as the store keeps it.
class TDTEAlmacenado {
 public:
  // Almacenado: the stored XML, a single DTE or an envelope that holds the DTE of that kind and
  // folio (which is then cut out as the store cuts DTEs out of envelopes). Raises
  // EVorelinCesionInvalida when the XML does not read, holds no such DTE or is not a DTE.
  TDTEAlmacenado(const QByteArray& Almacenado, TTipoDocumento Tipo, int64_t Folio);
  ~TDTEAlmacenado();
  TDTEAlmacenado(const TDTEAlmacenado&) = delete;
  TDTEAlmacenado& operator=(const TDTEAlmacenado&) = delete;

  // The DTE element, from its start tag to the end of its end tag, in ISO-8859-1: the stored
  // bytes themselves when they are ISO-8859-1 (or plain ASCII).
  const QByteArray& Bytes() const { return FBytes; }
  // The holder read from those bytes (its DTE binding gives the values of the assignment).
  const TDocumentoElectronicoXML& DTE() const { return *FDTE; }

 private:
  QByteArray FBytes;
  std::unique_ptr<TDocumentoElectronicoXML> FDTE;
};

// The stored DTE XML of the document with that id (the store's bytes); raises
// EVorelinCesionInvalida when the document has none.
QByteArray LeerXMLDTEAlmacenado(TSqlConnection& Conn, int32_t FacturaID);

// The invoice's debtor as the stored DTE names it (receiver's tax identifier and name, the name
// also as trade name): the company the sworn declaration names.
std::unique_ptr<TEmpresa> DeudorDeDTE(const TDocumentoElectronicoXML& DTE);

// The sworn declaration of the assignor, in one line, naming the user who signs (Usuario), the
// assignee and the invoice's debtor.
QString TextoDeclaracionJurada(const TUser& Usuario, const TEmpresa& Cesionario, const TEmpresa& Deudor);
// The longest declaration the schema accepts (longer texts are cut to it).
inline constexpr int kLargoDeclaracionJurada = 512;

// Signs the first node the XPath selects (prefix "def" for the SII namespace) with the user's
// certificate and the identifier attribute "ID" (made by the signer when missing); the
// signature follows the node. Raises Exception "¡Nodo "<XPath>" no encontrado!" when nothing is
// selected, EVorelinCertificadoNoEncontrado without certificate.
void FirmarNodoAEC(xmlDoc* Doc, const TUser& Usuario, const std::optional<TCertificateAndKey>& Certificado,
                   const QString& XPath);

// The assignment (root Cesion, not yet signed) of the DTE from Cedente to Cesionario, signed
// by Usuario, made at Fecha. MontoCesion -1 assigns the invoice's total; any other amount must be
// above 0 and not above the total (EVorelinCesionInvalida otherwise).
TXmlDocPtr CrearCesion(const TDTEAlmacenado& DTE, const TEmpresa& Cedente, const TEmpresa& Cesionario,
                       const TUser& Usuario, const QDateTime& Fecha, int64_t MontoCesion = -1);
// The ceded DTE (root DTECedido, not yet signed): the stored DTE, then its TmstFirma.
TXmlDocPtr CrearDTECedido(const TDTEAlmacenado& DTE);

// The whole signed AEC as the bytes of its file (ISO-8859-1). Raises EVorelinCesionInvalida for
// a DTE that is not an assignable invoice or an assignee without a valid tax identifier,
// EVorelinCertificadoNoEncontrado without certificate, and Exception when the file made does not
// verify.
QByteArray ComponerAEC(const TDTEAlmacenado& DTE, const TEmpresa& Cedente, const TEmpresa& Cesionario,
                       const TUser& Usuario, const std::optional<TCertificateAndKey>& Certificado,
                       const QDateTime& Momento, int64_t MontoCesion = -1);

// Writes the signed AEC of the stored invoice Documento to Archivo (replacing it whole): the
// assignor is the stored company of the installation, the person who signs the logged-in user
// Usuario with his certificate from the store (expired ones skipped); Momento (now when invalid)
// is the time of signing. Without assignor or assignee it shows "Información de Cesionario o
// Cedente incompleta", writes nothing and returns false. Other failures raise (see ComponerAEC;
// EVorelinCesionInvalida for a document that is not a stored electronic invoice).
[[nodiscard]] bool GenerarAEC(TSqlConnection& Conn, const TDocumento& Documento, const TEmpresa* Cesionario,
                              const QString& Archivo, const TUser& Usuario, const TVorelinSetup& Setup,
                              const QDateTime& Momento = {});

}  // namespace vorelin
