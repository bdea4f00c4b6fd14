#pragma once
// Issuing an electronic document (DTE) without any window: the steps the generation wizard
// runs, in one class that the wizard and the unattended callers (the automation server, the
// receipt re-emission utility) share.
//
//   1. in one transaction: take the folio (ReservarFolio: the folio row is locked and claimed by
//      the store in this same transaction), bind the stamp, find the user's certificate, build,
//      stamp and sign the DTE, wrap it in a signed single-document envelope, store the
//      document with the envelope and its DTE, commit;
//   2. log in to the SII, upload the envelope, store the track id and record the event
//      "Envío DTE al SII" ("Track Id: …"), or record "Fallo al enviar al SII" with the text of
//      the failure; keep a copy of an accepted envelope in "Envíos".
//
// Any failure of step 1 rolls the whole transaction back: no document, no DTE, no folio taken.
// A failure of step 2 leaves the document issued and stored (with its folio and DTE): it is
// recorded in the document's events and the log, never raised, so that nobody issues the same
// sale again under a second folio; the stored DTE is sent again later.
//
// The envelope and the DTE are built in memory; no temporary file is written.

#include "base/Exception.h"
#include "core/User.h"
#include "model/Documento.h"
#include "platform/sql/SqlConnection.h"
#include "sii/SII_Auth.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace vorelin {

class TEnvioDTE_Base;
class TSII_Session;
class TVorelinSetup;

// The stamp builder could not be bound to the document.
VORELIN_DECLARE_EXCEPTION(EVorelinTimbreRechazado, Exception);

// The text of a failure that left an upload (the first matching row wins):
//   a lost connection                   "Conexión perdida (%d): %s" (transport code, its message)
//   EVorelinErrorEnviandoDTE            "DTE no aceptado por el Servicio de Impuestos Internos: " + message
//   EVorelinErrorConectandoConServidorSII
//                                       "El documento electrónico no ha sido recibido por el SII:Error
//                                        en el Servidor (" + status (no closing parenthesis)
//   another transport failure           "Ha ocurrido un error conectando con el servidor: " + message +
//                                       " - Error code: " + code + " - Remote: 0 - Fatal: -1"
//   EVorelinErrorObteniendoIdentificadorEnvio
//                                       "No se pudo obtener un identificador de envío de parte del SII.
//                                        Respuesta del Servidor: " + the uploader's stored reply
//   another EVorelinErrorStatus         "Ha ocurrido un error enviando el documento al SII. Código de
//                                        error: " + status
//   any other failure                   "Ha ocurrido un error desconocido: " + message + "Por favor,
//                                        guarde el documento como borrador e inténtelo más tarde."
// Envio is the uploader that raised (null when none was made): it tells a connection lost during
// the post and holds the reply.
QString TextoErrorSubida(const std::exception& E, const TEnvioDTE_Base* Envio);

class TGeneraFacturaElectronicaSinAtencion {
 public:
  // Works on a copy of Doc of the same kind that keeps its identity. Nothing is read or written
  // yet. Setup is the installation (the process-wide one when null).
  TGeneraFacturaElectronicaSinAtencion(TSqlConnection& Conn, const TUser& Usuario, const TDocumento& Doc,
                                       const TVorelinSetup* Setup = nullptr,
                                       std::shared_ptr<IPausaSII> Pausa = {});
  ~TGeneraFacturaElectronicaSinAtencion();
  TGeneraFacturaElectronicaSinAtencion(const TGeneraFacturaElectronicaSinAtencion&) = delete;
  TGeneraFacturaElectronicaSinAtencion& operator=(const TGeneraFacturaElectronicaSinAtencion&) = delete;

  // Issues the copy: Emitir, then (except for receipts) Subir. Returns the folio the document
  // was stored with, whole (64 bits). Raises on every failure before the document is stored:
  // EVorelinSinFolios "Sin Folios", EVorelinCertificadoNoEncontrado, EVorelinTimbreRechazado, the
  // builder's and the store's failures. Upload failures are never raised (see the file comment).
  int64_t EnviarDTE();

  // Step 1 alone (see the file comment). A deadlock or lock time-out of the storing transaction
  // starts it again from the folio, at most three times in all.
  int64_t Emitir();
  // Step 2 alone, for a document Emitir stored: log in, upload, record. Never raises for the
  // failures of the exception family; returns whether the SII accepted the envelope.
  bool Subir();

  // The SII session of the user logs in (seed, signed seed, token); false when it cannot. Login
  // failures raise as the session raises them.
  bool AutenticarSesion();
  // Uploads the signed envelope. Mensaje: empty when accepted, else the status text of the SII
  // or the upload-error text. An accepted upload keeps its track id, and a copy of the envelope
  // is written to "Envíos" (ResultingFilename).
  void SubirEnvio(const QByteArray& Envio, QString& Mensaje);

  // Step texts as the steps succeed (the wizard shows them; the automation server keeps the
  // last one).
  std::function<void(const QString& Paso)> OnPaso;

  int64_t IdentificadorEnvio() const { return FIdentificadorEnvio; }
  // The document copy: the folio, the seller and the activity code set by Emitir, the store's id.
  TDocumento& NewDoc() { return *FDoc; }
  // The copy of the accepted envelope in "Envíos"; empty before an accepted upload or when the
  // copy could not be written.
  const QString& ResultingFilename() const { return FResultingFilename; }
  // The signed envelope stored with the document (empty before Emitir stored it).
  const QByteArray& Envio() const { return FEnvio; }
  // Why the upload failed (empty when it did not run or succeeded); also in the events and log.
  const QString& MensajeEnvio() const { return FMensajeEnvio; }
  int32_t DTE_Id() const { return FDTE_Id; }
  int64_t ProximoFolio() const { return FProximoFolio; }
  bool Done() const { return FDone; }
  bool EnvioFinalizado() const { return FEnvioFinalizado; }
  bool AutoCommit() const { return FAutoCommit; }
  void SetAutoCommit(bool Value) { FAutoCommit = Value; }

 private:
  void Paso(const QString& Texto);
  int64_t EmitirUnaVez();
  void RegistrarEvento(int32_t Tipo, const QString& Texto);

  TSqlConnection& FConn;
  TUser FUsuario;
  const TVorelinSetup* FSetup;
  std::shared_ptr<IPausaSII> FPausa;
  QString FResultingFilename;
  std::unique_ptr<TSII_Session> FSesionSii;
  int64_t FIdentificadorEnvio = 0;
  bool FEnvioFinalizado = false;
  std::unique_ptr<TDocumento> FDoc;
  int64_t FFolioPedido;  // the folio the document came with (0: the next free one)
  int32_t FIDOriginal;
  int64_t FProximoFolio = -1;
  bool FDone = false;
  bool FAutoCommit = false;
  int32_t FDTE_Id = 0;
  QByteArray FEnvio;
  QString FMensajeEnvio;
};

// Issues Doc without windows and gives it back with its folio (the whole folio), or null with
// the failure's text in Mensaje. A kind that is not a DTE kind (receipts included) raises
// Exception "Documento debe ser DTE (recibido: <kind name>)" before anything is done.
// Success means stored: IdentificadorEnvio is the SII's track id (0 when the upload failed,
// which is then in the document's events, not in Mensaje), Archivo the copy in "Envíos".
std::unique_ptr<TDocumento> EnviarDTESinAtencion(TSqlConnection& Conn, const TUser& Usuario,
                                                 std::unique_ptr<TDocumento> Doc, int64_t& IdentificadorEnvio,
                                                 QString& Mensaje, QString& Archivo,
                                                 const TVorelinSetup* Setup = nullptr,
                                                 std::shared_ptr<IPausaSII> Pausa = {});

}  // namespace vorelin
