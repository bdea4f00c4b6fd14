#pragma once
// Sending an issued DTE again, and asking the SII what it knows of a document.
//
// Re-sending rebuilds a signed one-document envelope around the DTE kept in the database (its
// bytes unchanged; the envelope gets a new name and a new signing time) and uploads it for the
// logged-in user. Everything stays in memory: the stored DTE, the envelope and the user's key are
// never written to a temporary file. After an accepted upload the track id is stored with the
// document and a copy of the envelope is kept in the folder "Envíos" under the envelope's name.
//
// Verification asks the SII for the state of one document, stores the answer with it and, for an
// own document that the SII rejects or does not know, checks the upload it was sent in or offers
// to send it again (or, for an older one, to delete it). A query that fails stores nothing: its
// failure is shown (or, in silent mode, raised as EVorelinErrorConsultaSII).

#include "base/Exception.h"
#include "core/User.h"
#include "model/Documento.h"
#include "sii/EnvioDTE.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace vorelin {

class TSqlConnection;
class TVorelinSetup;

// A state query of the SII that did not give a usable answer (connection, HTTP, an answer that is
// not the SII's).
VORELIN_DECLARE_EXCEPTION(EVorelinErrorConsultaSII, Exception);

// The rebuilt envelope: its file name (the envelope's name with ".xml") and its bytes.
struct TEnvioReenvio {
  QString Archivo;
  QByteArray Xml;
};

// Rebuilds the signed envelope of the document's stored DTE, signed by Usuario with the
// resolution of Setup and the receiver "60803000-K"; Momento is the envelope's signing time
// (invalid: now). False with Error "No se pudo extraer XML desde base de datos" when there is no
// stored DTE, "Error abriendo archivo XML" when it does not read as XML. A missing certificate
// raises EVorelinCertificadoNoEncontrado from the signer.
[[nodiscard]] bool CrearEnvioParaReenvio(TSqlConnection& Conn, const TDocumento& Documento, const TUser& Usuario,
                                         const TVorelinSetup& Setup, QString& Error, TEnvioReenvio& Envio,
                                         const QDateTime& Momento = {});

// One upload of a rebuilt envelope, as the re-send window runs it.
class IReenvioDTE {
 public:
  virtual ~IReenvioDTE() = default;
  // True when the SII accepted the upload; LastError holds the outcome text in every case.
  // Upload failures never leave it.
  [[nodiscard]] virtual bool Enviar() = 0;
  virtual QString LastError() const = 0;

  TOnEnvioProgressEvent OnClientProgress;
};

class TReenviarDTE : public IReenvioDTE {
 public:
  // Rebuilds the envelope (CrearEnvioParaReenvio); raises Exception with its Error when that
  // fails. Conn, Documento, Usuario and Setup outlive the object.
  TReenviarDTE(TSqlConnection& Conn, TDocumento& Documento, const TUser& Usuario, const TVorelinSetup& Setup,
               std::shared_ptr<IPausaSII> Pausa = {}, const QDateTime& Momento = {});
  ~TReenviarDTE() override;

  // Accepted: the track id is stored with the document (in its own transaction) and the envelope
  // copied into "Envíos"; LastError "Documento enviado con éxito". Refused: the uploader's text.
  // An exception: its upload-error report (HTML).
  [[nodiscard]] bool Enviar() override;
  QString LastError() const override { return FErrorMsg; }

  const TEnvioReenvio& Envio() const { return FEnvio; }

 private:
  TSqlConnection& FConn;
  TDocumento& FDocumento;
  const TUser& FUsuario;
  const TVorelinSetup& FSetup;
  std::shared_ptr<IPausaSII> FPausa;
  TEnvioReenvio FEnvio;
  QString FErrorMsg;
};

// What verification asks of other parts of the program.
struct TOpcionesVerificarDocumento {
  // Sends the document again with the re-send window (ReenviarDocumento, sii/windows); without
  // it the option raises EVorelinServicioNoDisponible.
  std::function<void(TDocumento& Documento)> Reenviar;
  // The clock for the document's age (now when not given).
  std::function<QDateTime()> Ahora;
};

// Asks the SII for the document's state with the session token and stores it; Mensaje receives
// the stored state's text. The further checks run for documents of RutEmpresa whose error code
// is not 0 or 10..15, unless Silencioso; the closing message is shown unless Silencioso. A state
// "002" raises EVorelinTokenInactivo (the caller renews its session and asks again); a query that
// fails stores nothing and shows why, or raises EVorelinErrorConsultaSII when Silencioso. The
// deletion of a document raises what EliminarFactura raises (the document keeps its folio then).
void VerificarDocumento(TSqlConnection& Conn, TDocumento& Documento, const QString& Token, const TUser& Usuario,
                        int32_t RutEmpresa, bool Silencioso, QString& Mensaje,
                        const TOpcionesVerificarDocumento& Opciones = {});

}  // namespace vorelin
