#pragma once
// Uploads to the SII: a signed envelope (or a credit-assignment file) posted over HTTPS as a
// multipart form, with the session token as the cookie TOKEN and the user's certificate (in
// memory) as TLS client certificate. The SII answers a small XML document with a status and,
// when it accepted the file, the track id under which the upload is followed.
//
// TEnvioDTE uploads envelopes (and books) to DTEUpload, TEnvioCesion credit assignments to the
// electronic assignment registry. Each uploader serves one upload: create it for the sending
// user, set OnProgress, call Enviar once, read Estado (0 accepted) and IdentificadorEnvio, show
// Error for any other status and DescribirErrorEnvio for an exception.

#include "base/Exception.h"
#include "core/RUT.h"
#include "core/User.h"
#include "platform/crypto/X509.h"
#include "platform/http/HttpClient.h"
#include "sii/SII_Session.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace vorelin {

class TVorelinSetup;
class TEnvioDTE_Base;

// Total and Current in bytes; Cancel is offered and not consulted: an upload cannot be cancelled.
using TOnEnvioProgressEvent =
    std::function<void(TEnvioDTE_Base* Sender, int64_t Total, int64_t Current, bool& Cancel)>;

class TEnvioDTE_Base {
 public:
  // Looks up the user's certificate with its private key (expired ones skipped); raises
  // EVorelinCertificadoNoEncontrado "No hay certificado para usuario %s". The company is the one of
  // Setup (the process-wide setup object when null).
  explicit TEnvioDTE_Base(const TUser& UsuarioEnvio, const TVorelinSetup* Setup = nullptr);
  virtual ~TEnvioDTE_Base();
  TEnvioDTE_Base(const TEnvioDTE_Base&) = delete;
  TEnvioDTE_Base& operator=(const TEnvioDTE_Base&) = delete;

  // Uploads the file (its name without folders is the part's file name) or the given bytes.
  // On return Estado, IdentificadorEnvio and RespuestaServidor hold the answer. Raises:
  // - the token request's failures unchanged (nothing is posted then);
  // - EVorelinErrorConectandoConServidorSII for transport and TLS failures of the post, an HTTP
  //   status other than 200 and an answer that is not XML (Status: the HTTP status, -1 when no
  //   answer arrived);
  // - EVorelinErrorObteniendoIdentificadorEnvio when the SII accepted the file (status 0) but its
  //   answer holds no valid track id: the file is at the SII and must not be taken as failed.
  void Enviar(const QString& fileName);
  void Enviar(const QByteArray& Contenido, const QString& NombreArchivo);

  const TUser& UsuarioEnvio() const { return FUsuarioEnvio; }
  const QString& RespuestaServidor() const { return FRespuestaServidor; }
  int32_t Estado() const { return FEstado; }
  int64_t IdentificadorEnvio() const { return FIdentificadorEnvio; }
  QString Error() const { return GetError(); }
  QString GetError() const;
  // The transport failure of the post (the HTTP layer's code, 0 when there was none) and its
  // message: what tells a connection lost during the upload from other failures.
  int CodigoErrorTransporte() const { return FCodigoErrorTransporte; }
  const QString& MensajeErrorTransporte() const { return FMensajeErrorTransporte; }

  TOnEnvioProgressEvent OnProgress;

 protected:
  virtual QString GetURL() = 0;
  virtual QString GetToken() = 0;
  virtual void ConfigurarHTTP(THttpSolicitud& Http) = 0;
  virtual void ProcesarRespuesta() = 0;
  // rutSender, dvSender, rutCompany, dvCompany, in this order.
  virtual QList<THttpCampoFormulario> CrearFormulario();

  // The token of the uploader's own session, made on the first request.
  QString TokenDeSesion(std::unique_ptr<TSII_Session>& Sesion, const std::shared_ptr<IPausaSII>& Pausa);
  // Reads "/<Raiz>/STATUS" and "/<Raiz>/TRACKID" of the answer.
  void LeerRecepcion(const char* Raiz);

 private:
  void AlProgresar(TDireccionTransferencia Direccion, TFaseTransferencia Fase, int64_t Total, int64_t Actual);

  TUser FUsuarioEnvio;
  TRUT FRutEmpresa;
  int64_t FTotalBytes = 0;
  TCertificateAndKey FCert;
  QString FRespuestaServidor;
  QByteArray FRespuestaBytes;
  int32_t FEstado = -1;
  int64_t FIdentificadorEnvio = 0;
  int FCodigoErrorTransporte = 0;
  QString FMensajeErrorTransporte;
};

class TEnvioDTE : public TEnvioDTE_Base {
 public:
  explicit TEnvioDTE(const TUser& UsuarioEnvio, const TVorelinSetup* Setup = nullptr,
                     std::shared_ptr<IPausaSII> Pausa = {});
  ~TEnvioDTE() override;

 protected:
  QString GetURL() override;
  QString GetToken() override;
  void ConfigurarHTTP(THttpSolicitud& Http) override;
  void ProcesarRespuesta() override;

 private:
  std::unique_ptr<TSII_Session> FSession;
  std::shared_ptr<IPausaSII> FPausa;
};

class TEnvioCesion : public TEnvioDTE_Base {
 public:
  explicit TEnvioCesion(const TUser& UsuarioEnvio, const TVorelinSetup* Setup = nullptr,
                        std::shared_ptr<IPausaSII> Pausa = {});
  ~TEnvioCesion() override;

  // The address to which the registry sends its result (field "emailNotif").
  QString EmailNotificacion;

 protected:
  QString GetURL() override;
  QString GetToken() override;
  void ConfigurarHTTP(THttpSolicitud& Http) override;
  void ProcesarRespuesta() override;
  QList<THttpCampoFormulario> CrearFormulario() override;

 private:
  std::unique_ptr<TSII_Session> FSession;
  std::shared_ptr<IPausaSII> FPausa;
};

inline constexpr const char* kUserAgentEnvio =
    "Mozilla/4.0 (compatible; PROG 1.0; Windows NT 5.0; Vorelin 1.1)";

enum class TFormaReporteEnvio {
  HTML,   // message dialogs and HTML labels of the windows
  Plano,  // callers without HTML display (the automation server)
  Libro,  // books sent from the book window
};

// The text for an exception that left an upload. Texts of the exception are escaped in the
// HTML and book forms.
QString DescribirErrorEnvio(const std::exception& E, TFormaReporteEnvio Forma);

}  // namespace vorelin
