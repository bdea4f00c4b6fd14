#pragma once
// The operations behind the main automation object, one object per client connection. They
// take the Part-style arguments and report business failures through their message; the
// interface layer (VorelinCOM.h) applies each method's conventions.
//
// Built here: the session (IniciarSesionEx, IniciarSesion, FinalizarSesion), the new documents
// and issuing (EmitirDTE: the client's object becomes a document of the model, which the
// unattended issuing of the engine issues, or the receipt issuing for a receipt). Queries, exports, re-sending and the mailbox answer
// "Operación no disponible en esta versión" until they are built (after the session test their
// algorithm starts with).

#include "com/VorelinSrv.h"

#include <QString>

#include <memory>

namespace vorelin {

class TDocumento;
class TSesionAutomatizacion;
struct TFirmanteBoleta;
class TUser;

// The text of an operation this version does not offer, and the error of the methods that have
// no message to put it in.
QString TextoNoDisponible();
inline constexpr const char* kErrorNoDisponible = "cl.tarquelle.VorelinSrv.Error.NoDisponible";

// A method without a message argument called by a client that has no session.
VORELIN_DECLARE_EXCEPTION(EVorelinSinSesion, Exception);

class TVorelinCOMObjImpl {
 public:
  TVorelinCOMObjImpl(TSesionAutomatizacion& Sesion, QString Cliente);

  // Session.
  [[nodiscard]] bool IniciarSesionEx(const QString& Username, const QString& Password, QString& Mensaje,
                                     const QString& ConfigDir);
  [[nodiscard]] bool IniciarSesion(const QString& Username, const QString& Password,
                                   const QString& ConfigDir);
  void FinalizarSesion();

  // New, empty documents; no session needed.
  std::shared_ptr<IVorelinFacturaElectronica> NuevaFacturaElectronica();
  std::shared_ptr<IVorelinFacturaExentaElectronica> NuevaFacturaExentaElectronica();
  std::shared_ptr<IVorelinGuiaDespachoElectronica> NuevaGuiaDespachoElectronica();
  std::shared_ptr<IVorelinNotaCreditoElectronica> NuevaNotaCreditoElectronica();
  std::shared_ptr<IVorelinNotaDebitoElectronica> NuevaNotaDebitoElectronica();
  std::shared_ptr<IVorelinFacturaCompraElectronica> NuevaFacturaCompraElectronica();
  std::shared_ptr<IVorelinBoletaElectronica> NuevaBoletaElectronica();

  // Issues the client's document. Mensaje: empty when the document was issued and stored (the
  // object then carries its folio and the SII's track id, 0 when the upload failed: the failure
  // is in the document's events), otherwise the reason, with the last step that succeeded for a
  // failure on the way. Nothing but the receiver company is stored when it fails.
  void EmitirDTE(const std::shared_ptr<IVorelinDTE>& Factura, QString& Mensaje);
  // The document of the model for the client's object (its kind by the object's interface);
  // null with "Tipo de documento desconocido" or the note's reason in Mensaje.
  std::unique_ptr<TDocumento> CrearDocumentoDesdeDTE(const std::shared_ptr<IVorelinDTE>& Factura,
                                                     QString& Mensaje);
  // The text of the last step the latest EmitirDTE got through.
  const QString& UltimoPaso() const { return FUltimoPaso; }

  // Queries, exports, re-sending and the mailbox.
  [[nodiscard]] bool ExportarPDF(int32_t TipoDTE, int64_t Folio, QString& Mensaje, bool Cedible,
                                 const QString& OutputPath);
  [[nodiscard]] bool ExportarXML(int32_t TipoDTE, int64_t Folio, QString& Mensaje, const QString& OutputPath);
  std::shared_ptr<IVorelinDTE> ObtenerDTE(int64_t Folio, int32_t RutEmisor, int32_t TipoDocumento,
                                          QString& Mensaje);
  std::shared_ptr<IVorelinEmpresa> ObtenerEmisor(int32_t Rut, QString& Mensaje);
  std::shared_ptr<IVorelinListaDocumentos> ObtenerDocumentos(TFechaOLE Desde, TFechaOLE Hasta);
  std::shared_ptr<IVorelinEstadoDTE> VerificarDTE(int32_t TipoDTE, int64_t Folio, QString& Mensaje);
  [[nodiscard]] bool ReenviarDTE(int32_t TipoDTE, int64_t Folio, QString& Mensaje);
  void ProcesarCasilla();

  // The user this client's calls act as (see TSesionAutomatizacion::UsuarioDe).
  TUser* UsuarioActual() const;
  const QString& Cliente() const { return FCliente; }

 private:
  TSesionAutomatizacion& FSesion;
  QString FCliente;
  QString FUltimoPaso;  // the last step of the current issuing that succeeded
  // The user's certificate made ready for signing receipts, kept between receipts.
  std::shared_ptr<TFirmanteBoleta> FFirmanteBoleta;
};

}  // namespace vorelin
