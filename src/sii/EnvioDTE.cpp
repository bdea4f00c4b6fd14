/*
 * Posts one file to an SII upload endpoint and reads the XML receipt that comes back. At
 * construction the base class gathers the sender's certificate and the company RUT. Enviar then
 * asks the subclass for the URL and token, builds a multipart request with the RUT fields and the
 * file, posts it, stores the answer and hands it to the subclass's ProcesarRespuesta, which reads
 * STATUS and TRACKID through LeerRecepcion. TEnvioDTE and TEnvioCesion differ only in endpoint,
 * receipt root element and one extra form field, and each keeps its own lazily created session.
 * DescribirErrorEnvio turns an exception left by Enviar into text for the user in three forms.
 */
#include "sii/EnvioDTE.h"

#include "core/Certificados.h"
#include "core/Utils.h"
#include "core/VorelinSetup.h"
#include "core/VorelinTypes.h"
#include "model/TipoDocumento.h"
#include "platform/dialogs/Dialogos.h"
#include "platform/http/Soap.h"
#include "sii/SII_Internos.h"

#include <QFile>
#include <QFileInfo>

#include <spdlog/spdlog.h>

#include <cstring>

namespace vorelin {

namespace {

// The text of the direct child of Raiz, or nothing when Raiz is not that element.
QString TextoHijo(xmlNode* raiz, const char* nombre) {
  // Only element children with no namespace count, so a namespaced STATUS is not found; a null
  // Raiz skips the loop and gives empty text.
  for (xmlNode* c = raiz ? raiz->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && !c->ns &&
        std::strcmp(reinterpret_cast<const char*>(c->name), nombre) == 0)
      return TextoNodo(c);
  return {};
}

// An explicit Setup wins over the process-wide one; with neither, building an uploader stops here
// with an exception.
const TVorelinSetup& SetupActivo(const TVorelinSetup* Setup) {
  if (Setup) return *Setup;
  if (const TVorelinSetup* g = GlobalSetup()) return *g;
  throw EVorelinNoHayConfiguracionActiva(
      QStringLiteral("No hay una configuración activa para el envío al SII"));
}

}  // namespace

// FRutEmpresa is filled in the initializer list, so a missing setup throws before the certificate
// lookup runs.
TEnvioDTE_Base::TEnvioDTE_Base(const TUser& UsuarioEnvio, const TVorelinSetup* Setup)
    : FUsuarioEnvio(UsuarioEnvio), FRutEmpresa(SetupActivo(Setup).rut()) {
  std::optional<TCertificateAndKey> cert = FindUserCertificateByRut(UsuarioEnvio.rut(), true);
  if (!cert)
    throw EVorelinCertificadoNoEncontrado(
        QStringLiteral("No hay certificado para usuario %1").arg(UsuarioEnvio.rut().AsString()));
  FCert = *cert;
}

TEnvioDTE_Base::~TEnvioDTE_Base() = default;

// The RUT is sent as its number and the check digit as a separate Latin-1 field, sender before
// company; TEnvioCesion appends to this list, so the order is kept.
QList<THttpCampoFormulario> TEnvioDTE_Base::CrearFormulario() {
  const TRUT& sender = FUsuarioEnvio.rut();
  return {
      THttpCampoFormulario::Campo("rutSender", QByteArray::number(sender.rut())),
      THttpCampoFormulario::Campo("dvSender", sender.DigitoValidador().toLatin1()),
      THttpCampoFormulario::Campo("rutCompany", QByteArray::number(FRutEmpresa.rut())),
      THttpCampoFormulario::Campo("dvCompany", FRutEmpresa.DigitoValidador().toLatin1()),
  };
}

// Reads the whole file into memory and forwards only its base name, e.g. "/tmp/envio/F33.xml" is
// posted as "F33.xml".
void TEnvioDTE_Base::Enviar(const QString& fileName) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly))
    throw EFOpenError(
        QStringLiteral("No se puede leer el archivo \"%1\": %2").arg(fileName, f.errorString()));
  const QByteArray contenido = f.readAll();
  Enviar(contenido, QFileInfo(fileName).fileName());
}

// The start event only records the total, progress is reported only in the receiving direction,
// and the end event reports total of total. The total used is the one from the last Inicio event,
// or 0 when none came.
void TEnvioDTE_Base::AlProgresar(TDireccionTransferencia Direccion, TFaseTransferencia Fase, int64_t Total,
                                 int64_t Actual) {
  bool cancelar = false;
  switch (Fase) {
    case TFaseTransferencia::Inicio:
      FTotalBytes = Total;
      break;
    case TFaseTransferencia::Avance:
      if (Direccion == TDireccionTransferencia::Recepcion && OnProgress)
        OnProgress(this, FTotalBytes, Actual, cancelar);
      break;
    case TFaseTransferencia::Fin:
      if (OnProgress) OnProgress(this, FTotalBytes, FTotalBytes, cancelar);
      break;
  }
}

void TEnvioDTE_Base::Enviar(const QByteArray& Contenido, const QString& NombreArchivo) {
  // URL and token are fetched before the try block, so a failed login propagates with its own
  // exception type and nothing is posted.
  const QString url = GetURL();
  const QString token = GetToken();

  THttpSolicitud http;
  http.Url = url;
  http.Encabezados = {{"User-Agent", kUserAgentEnvio}};
  http.Cookies = {{"TOKEN", token.toLatin1()}};
  http.CertificadoCliente = FCert;
  // The callback captures this; the request lives only inside this call, so the pointer stays
  // valid.
  http.Progreso = [this](TDireccionTransferencia d, TFaseTransferencia f, int64_t t, int64_t a) {
    AlProgresar(d, f, t, a);
  };
  spdlog::info("Enviando a {}", U(url));
  // The file part follows the form fields of CrearFormulario; QFileInfo strips any folder from
  // NombreArchivo again.
  http.Formulario = CrearFormulario();
  http.Formulario.append(
      THttpCampoFormulario::Archivo("archivo", QFileInfo(NombreArchivo).fileName(), "text/xml", Contenido));

  // -1 and empty text remain when EnviarPost throws before an answer exists; they feed the wrapped
  // exception below.
  int ultimoEstadoHttp = -1;
  QString ultimaLinea;
  try {
    spdlog::info("Enviando archivo...");
    ConfigurarHTTP(http);
    const THttpRespuesta r = EnviarPost(http);
    ultimoEstadoHttp = r.Estado;
    ultimaLinea = r.LineaEstado;
    FRespuestaBytes = r.Cuerpo;
    // UTF-8 is tried first; if decoding produced a replacement character, e.g. a lone Latin-1 byte
    // for é, the body is read again as Latin-1. FRespuestaBytes keeps the raw bytes for the XML
    // parser.
    FRespuestaServidor = QString::fromUtf8(r.Cuerpo);
    if (FRespuestaServidor.contains(QChar::ReplacementCharacter))
      FRespuestaServidor = QString::fromLatin1(r.Cuerpo);
    spdlog::info("Archivo enviado:");
    spdlog::debug("{}", U(r.LineaEstado));
    spdlog::debug("{}", U(FRespuestaServidor));
    // A non-200 answer is rejected before ProcesarRespuesta, so Estado and IdentificadorEnvio keep
    // the values they had (-1 and 0 on a new uploader).
    if (r.Estado != 200)
      throw EVorelinErrorConectandoConServidorSII(QStringLiteral("Error en el servidor ") + r.LineaEstado,
                                                  r.Estado);
    ProcesarRespuesta();
  } catch (const EVorelinErrorConectandoConServidorSII&) {
    throw;
  } catch (const EVorelinErrorObteniendoIdentificadorEnvio&) {
    throw;  // the SII has the file: not a failed connection
  } catch (const Exception& e) {
    if (const auto* h = dynamic_cast<const EHttpError*>(&e)) {
      FCodigoErrorTransporte = h->CurlCode();
      FMensajeErrorTransporte = h->message();
    }
    throw EVorelinErrorConectandoConServidorSII(
        QStringLiteral("Error en el servidor ") + ultimaLinea + QStringLiteral(" - ") + e.message(),
        ultimoEstadoHttp);
  }
}

void TEnvioDTE_Base::LeerRecepcion(const char* Raiz) {
  // Parses the raw bytes kept by Enviar, not the decoded text.
  TXmlExternoPtr doc = ParsearXmlExterno(FRespuestaBytes);
  if (!doc)
    throw EVorelinErrorEnviandoDTE(QStringLiteral("Error recuperando respuesta del servidor (xml inválido)"),
                                   200);
  xmlNode* raiz = xmlDocGetRootElement(doc.get());
  // When the root is not the expected element, STATUS and TRACKID are both treated as absent.
  const bool esRaiz = !raiz->ns && std::strcmp(reinterpret_cast<const char*>(raiz->name), Raiz) == 0;
  bool ok = false;
  // Example: STATUS " 0 " trims to 0 and TRACKID "12345" gives 12345; a non-numeric STATUS leaves
  // ok false and Estado -1. The TRACKID conversion below reuses the same ok flag.
  const int32_t estado = esRaiz ? Trim(TextoHijo(raiz, "STATUS")).toInt(&ok) : 0;
  FEstado = ok ? estado : -1;
  const QString textoTrackId = esRaiz ? Trim(TextoHijo(raiz, "TRACKID")) : QString();
  const qint64 trackId = textoTrackId.toLongLong(&ok);
  FIdentificadorEnvio = ok ? trackId : 0;
  // Only an accepted file without a positive track id throws; a rejected status without a track id
  // just returns and leaves GetError to explain it.
  if (FEstado == 0 && FIdentificadorEnvio <= 0) {
    FIdentificadorEnvio = 0;
    throw EVorelinErrorObteniendoIdentificadorEnvio(
        QStringLiteral(
            "El SII recibió el archivo (estado 0) pero su respuesta no trae un número de seguimiento "
            "válido (TRACKID \"%1\"). Consulte en el SII el estado del documento antes de volver a "
            "enviarlo.")
            .arg(textoTrackId),
        0);
  }
}

// The session is created and authenticated on the first call only; later calls reuse its token, so
// an uploader logs in once even if Enviar runs again.
QString TEnvioDTE_Base::TokenDeSesion(std::unique_ptr<TSII_Session>& Sesion,
                                      const std::shared_ptr<IPausaSII>& Pausa) {
  if (!Sesion) {
    Sesion = std::make_unique<TSII_Session>(FUsuarioEnvio, std::make_unique<TSII_Auth>(FUsuarioEnvio, Pausa));
    Sesion->Authenticated();
  }
  return Sesion->Token();
}

QString TEnvioDTE_Base::GetError() const {
  // Status 4 and anything outside 0–9 fall to the default; e.g. -1 after an unreadable answer
  // gives "estado SII: -1".
  switch (FEstado) {
    case 0:
      return QStringLiteral("Documento enviado correctamente");
    case 1:
      return QStringLiteral("El usuario %1 no tiene permiso para enviar documentos electrónicos")
          .arg(FUsuarioEnvio.rut().AsString());
    case 2:
      return QStringLiteral("Error en tamaño de archivo");
    case 3:
      return QStringLiteral("Archivo incompleto");
    case 5:
      return QStringLiteral("Usuario no ha iniciado sesión");
    case 6:
      return QStringLiteral("Empresa no autorizada a enviar archivos");
    case 7:
      return QStringLiteral("Esquema inválido (error en documento XML)");
    case 8:
      return QStringLiteral("Firma inválida");
    case 9:
      return QStringLiteral("Sistema bloqueado");
    default:
      return QStringLiteral("Ha ocurrido un error desconocido (estado SII: %1)").arg(FEstado);
  }
}

// --- TEnvioDTE ----------------------------------------------------------------------------------

TEnvioDTE::TEnvioDTE(const TUser& UsuarioEnvio, const TVorelinSetup* Setup, std::shared_ptr<IPausaSII> Pausa)
    : TEnvioDTE_Base(UsuarioEnvio, Setup), FPausa(std::move(Pausa)) {}

TEnvioDTE::~TEnvioDTE() = default;

QString TEnvioDTE::GetURL() {
  return QStringLiteral("https://") + ServidorSII() + QStringLiteral(":443/cgi_dte/UPL/DTEUpload");
}

QString TEnvioDTE::GetToken() {
  return TokenDeSesion(FSession, FPausa);
}

// This endpoint needs no extra request setup, so the hook leaves the request as built.
void TEnvioDTE::ConfigurarHTTP(THttpSolicitud&) {}

// The upload receipt's root element is RECEPCIONDTE.
void TEnvioDTE::ProcesarRespuesta() {
  LeerRecepcion("RECEPCIONDTE");
}

// --- TEnvioCesion -------------------------------------------------------------------------------

TEnvioCesion::TEnvioCesion(const TUser& UsuarioEnvio, const TVorelinSetup* Setup,
                           std::shared_ptr<IPausaSII> Pausa)
    : TEnvioDTE_Base(UsuarioEnvio, Setup), FPausa(std::move(Pausa)) {}

TEnvioCesion::~TEnvioCesion() = default;

QString TEnvioCesion::GetURL() {
  return QStringLiteral("https://") + ServidorSII() + QStringLiteral(":443/cgi_rtc/RTC/RTCAnotEnvio.cgi");
}

QString TEnvioCesion::GetToken() {
  return TokenDeSesion(FSession, FPausa);
}

void TEnvioCesion::ConfigurarHTTP(THttpSolicitud&) {}

// The assignment registry answers with root RECEPCIONAEC, which is read by the same rules.
void TEnvioCesion::ProcesarRespuesta() {
  LeerRecepcion("RECEPCIONAEC");
}

QList<THttpCampoFormulario> TEnvioCesion::CrearFormulario() {
  QList<THttpCampoFormulario> campos = TEnvioDTE_Base::CrearFormulario();
  // emailNotif is appended after the four base fields, encoded as UTF-8; an empty address is still
  // sent as an empty field.
  campos.append(THttpCampoFormulario::Campo("emailNotif", EmailNotificacion.toUtf8()));
  return campos;
}

// --- Upload-error report ------------------------------------------------------------------------

QString DescribirErrorEnvio(const std::exception& E, TFormaReporteEnvio Forma) {
  const QString pie = QStringLiteral("Por favor, guarde el documento como borrador e ") +
                      QStringLiteral("inténtelo más tarde.");
  // A connection error reports only its HTTP status, which is -1 when no answer arrived; its
  // message text is not shown in any form.
  if (const auto* c = dynamic_cast<const EVorelinErrorConectandoConServidorSII*>(&E)) {
    const QString status = QString::number(c->Status());
    switch (Forma) {
      case TFormaReporteEnvio::HTML:
        return QStringLiteral(
                   "<b>Error enviando documento</b><br><br>El documento electrónico no ha sido recibido por "
                   "el "
                   "SII:<br><br>Error en el Servidor (") +
               status + QStringLiteral("<br><br>") + pie;
      case TFormaReporteEnvio::Plano:
        return QStringLiteral(
                   "El documento electrónico no ha sido recibido por el SII:Error en el Servidor (") +
               status;
      case TFormaReporteEnvio::Libro:
        return QStringLiteral(
                   "<b>Error enviando libro</b><br><br>El libro electrónico no ha sido recibido por el "
                   "SII:<br><br>Error en el Servidor (") +
               status + QStringLiteral("<br><br>") + pie;
    }
  }
  // Any other exception shows its message: the Exception message when it is one, otherwise what()
  // read as UTF-8. Only the non-Plano branch escapes it, and the Libro form uses the document
  // wording here.
  const auto* v = dynamic_cast<const Exception*>(&E);
  const QString mensaje = v ? v->message() : QString::fromUtf8(E.what());
  if (Forma == TFormaReporteEnvio::Plano)
    return QStringLiteral("Ha ocurrido un error desconocido: ") + mensaje + pie;
  return QStringLiteral("<b>Error enviando documento</b><br><br>Ha ocurrido un error desconocido:<br><br>") +
         EscaparHtml(mensaje) + QStringLiteral("<br><br>") + pie;
}

}  // namespace vorelin
