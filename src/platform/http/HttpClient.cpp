/*
 * Runs one blocking HTTPS POST per EnviarPost call through a fresh libcurl easy handle.
 * Process-wide timeouts and the optional test destination live in function-local statics behind
 * one mutex, and EnviarPost copies both under the lock before configuring the handle. A
 * TTransferencia on EnviarPost's stack is handed to every libcurl callback. The write and header
 * callbacks fill its THttpRespuesta, the progress callback turns libcurl's cumulative counters
 * into Inicio/Avance/Fin events, and the debug callback feeds the trace with secrets masked. Any
 * libcurl failure, whether from setting an option or from the transfer, becomes an EHttpError or
 * one of its subclasses.
 */
#include "platform/http/HttpClient.h"

#include <QUrl>

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <memory>
#include <mutex>

namespace vorelin {

namespace {

// One mutex guards both Opciones() and DestinoPrueba(); the function-local statics are built on
// first use.
std::mutex& MutexConfiguracion() {
  static std::mutex m;
  return m;
}
THttpOpciones& Opciones() {
  static THttpOpciones o;
  return o;
}
std::optional<THttpDestinoPrueba>& DestinoPrueba() {
  static std::optional<THttpDestinoPrueba> d;
  return d;
}

// curl_global_init must run before any easy handle; call_once makes the first caller, on any
// thread, do it exactly once.
void InicializarCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// These deleters let unique_ptr free libcurl handles, lists and MIME structures on every exit
// path, including exceptions thrown by Fijar.
struct TCurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TSlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct TMimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// Wipes the bytes it guards when it goes away (the PEM text of a private key).
class TBufferSecreto {
 public:
  explicit TBufferSecreto(QByteArray Datos) : FDatos(std::move(Datos)) { FDatos.detach(); }
  ~TBufferSecreto() {
    if (!FDatos.isEmpty()) OPENSSL_cleanse(FDatos.data(), static_cast<size_t>(FDatos.size()));
  }
  TBufferSecreto(const TBufferSecreto&) = delete;
  TBufferSecreto& operator=(const TBufferSecreto&) = delete;
  QByteArray& datos() { return FDatos; }

 private:
  QByteArray FDatos;
};

// What the callbacks of one transfer share.
struct TTransferencia {
  CURL* Curl = nullptr;
  THttpRespuesta Respuesta;
  const THttpSolicitud* Solicitud = nullptr;
  // These flags make each direction report Inicio and Fin at most once, whether the progress
  // callback or EnviarPost's final calls get there first.
  bool EnvioIniciado = false, EnvioTerminado = false, RecepcionIniciada = false;
  curl_off_t UltimoEnviado = -1, UltimoRecibido = -1, TotalEnvio = 0, TotalRecepcion = 0;

  void Progreso(TDireccionTransferencia d, TFaseTransferencia f, int64_t total, int64_t actual) const {
    if (Solicitud->Progreso) Solicitud->Progreso(d, f, total, actual);
  }
  // Reports any missing upload Inicio, then the upload Fin with Actual equal to TotalEnvio; when
  // the progress callback never saw an upload size, this still produces both events.
  void TerminarEnvio() {
    if (!EnvioIniciado) {
      EnvioIniciado = true;
      Progreso(TDireccionTransferencia::Envio, TFaseTransferencia::Inicio, TotalEnvio, 0);
    }
    if (!EnvioTerminado) {
      EnvioTerminado = true;
      Progreso(TDireccionTransferencia::Envio, TFaseTransferencia::Fin, TotalEnvio, TotalEnvio);
    }
  }
  // Receiving means the upload is over, so it closes the upload first; repeated calls do nothing
  // once reception has started.
  void IniciarRecepcion(curl_off_t total) {
    if (RecepcionIniciada) return;
    TerminarEnvio();
    RecepcionIniciada = true;
    TotalRecepcion = total;
    Progreso(TDireccionTransferencia::Recepcion, TFaseTransferencia::Inicio, total, 0);
  }
};

// Appends each body chunk; returning the full byte count tells libcurl the chunk was taken, since
// any other value aborts the transfer.
size_t AlEscribir(char* ptr, size_t size, size_t nmemb, void* userdata) {
  auto* t = static_cast<TTransferencia*>(userdata);
  t->Respuesta.Cuerpo.append(ptr, static_cast<qsizetype>(size * nmemb));
  return size * nmemb;
}

size_t AlRecibirEncabezado(char* buffer, size_t size, size_t nitems, void* userdata) {
  auto* t = static_cast<TTransferencia*>(userdata);
  // libcurl hands over one header line at a time with its CRLF; trimming removes it, and the blank
  // line that ends the headers becomes empty and is skipped.
  const QByteArray linea = QByteArray(buffer, static_cast<qsizetype>(size * nitems)).trimmed();
  if (linea.startsWith("HTTP/")) {
    // A new status line (after an interim "100 Continue") starts the headers over.
    t->Respuesta.LineaEstado = QString::fromLatin1(linea);
    t->Respuesta.Encabezados.clear();
    // The TLS version is taken at a status line while it is still empty, from the OpenSSL session
    // libcurl exposes; with another TLS backend it stays empty.
    if (t->Respuesta.VersionTls.isEmpty()) {
      const SSL* ssl = nullptr;
      curl_tlssessioninfo* info = nullptr;
      if (curl_easy_getinfo(t->Curl, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info &&
          info->backend == CURLSSLBACKEND_OPENSSL)
        ssl = static_cast<const SSL*>(info->internals);
      if (ssl) t->Respuesta.VersionTls = QString::fromLatin1(SSL_get_version(ssl));
    }
  } else if (const qsizetype dos = linea.indexOf(':'); dos > 0) {
    // Splits at the first colon: "Content-Type: text/xml" gives ("Content-Type", "text/xml");
    // lines with no colon or with a leading colon are ignored.
    t->Respuesta.Encabezados.append({linea.left(dos).trimmed(), linea.mid(dos + 1).trimmed()});
  }
  return size * nitems;
}

// libcurl calls this repeatedly with cumulative totals. With ultotal 1000 and ulnow 0, 400, 1000,
// it reports upload Inicio(1000, 0), Avance 400, Avance 1000 and Fin(1000, 1000). The upload
// starts only once libcurl reports a nonzero upload size.
int AlProgresar(void* clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto* t = static_cast<TTransferencia*>(clientp);
  if (ultotal > 0 && !t->EnvioIniciado) {
    t->EnvioIniciado = true;
    t->TotalEnvio = ultotal;
    t->Progreso(TDireccionTransferencia::Envio, TFaseTransferencia::Inicio, ultotal, 0);
  }
  if (t->EnvioIniciado && !t->EnvioTerminado && ulnow != t->UltimoEnviado && ulnow > 0) {
    t->UltimoEnviado = ulnow;
    t->Progreso(TDireccionTransferencia::Envio, TFaseTransferencia::Avance, t->TotalEnvio, ulnow);
    if (ulnow >= t->TotalEnvio) t->TerminarEnvio();
  }
  // The download starts at the first sign of incoming data; dltotal stays 0 until the size is
  // announced, and TotalRecepcion follows it once it is known.
  if (dltotal > 0 || dlnow > 0) {
    t->IniciarRecepcion(dltotal);
    if (dltotal > 0) t->TotalRecepcion = dltotal;
    if (dlnow != t->UltimoRecibido) {
      t->UltimoRecibido = dlnow;
      t->Progreso(TDireccionTransferencia::Recepcion, TFaseTransferencia::Avance, t->TotalRecepcion, dlnow);
    }
  }
  return 0;  // an upload is never cancelled
}

// Header lines whose values are secrets.
bool EsEncabezadoSecreto(const QByteArray& linea) {
  const QByteArray l = linea.toLower();
  return l.startsWith("cookie:") || l.startsWith("set-cookie:") || l.startsWith("authorization:") ||
         l.startsWith("proxy-authorization:");
}

int AlDepurar(CURL*, curl_infotype tipo, char* data, size_t size, void* userptr) {
  auto* t = static_cast<TTransferencia*>(userptr);
  // Without a trace callback nothing is formatted; libcurl expects 0 as the return value.
  if (!t->Solicitud->Traza) return 0;
  const QByteArray bloque(data, static_cast<qsizetype>(size));
  switch (tipo) {
    case CURLINFO_TEXT:
      t->Solicitud->Traza(QStringLiteral("* ") + QString::fromUtf8(bloque).trimmed());
      break;
    case CURLINFO_HEADER_OUT:
    case CURLINFO_HEADER_IN: {
      const QString marca = tipo == CURLINFO_HEADER_OUT ? QStringLiteral("> ") : QStringLiteral("< ");
      // A header block may hold several lines; each is traced on its own, so "Authorization:
      // Bearer x" appears as "> Authorization: [oculto]".
      for (const QByteArray& l : bloque.split('\n')) {
        const QByteArray linea = l.trimmed();
        if (linea.isEmpty()) continue;
        if (EsEncabezadoSecreto(linea))
          t->Solicitud->Traza(marca + QString::fromLatin1(linea.left(linea.indexOf(':') + 1)) +
                              QStringLiteral(" [oculto]"));
        else
          t->Solicitud->Traza(marca + QString::fromLatin1(linea));
      }
      break;
    }
    case CURLINFO_DATA_OUT:
    case CURLINFO_DATA_IN:
      // Bodies may hold tokens (the status queries send theirs in the body): only their size.
      t->Solicitud->Traza(QStringLiteral("%1 [%2 bytes]")
                              .arg(tipo == CURLINFO_DATA_OUT ? QStringLiteral(">") : QStringLiteral("<"))
                              .arg(size));
      break;
    default:
      break;
  }
  return 0;
}

[[noreturn]] void LanzarErrorCurl(CURLcode codigo, const char* detalle, const QString& servidor,
                                  int timeoutMs) {
  // detalle is the CURLOPT_ERRORBUFFER text; when libcurl left it empty, the generic
  // curl_easy_strerror message is used.
  const QString causa = QString::fromUtf8(*detalle ? detalle : curl_easy_strerror(codigo));
  switch (codigo) {
    case CURLE_OPERATION_TIMEDOUT:
      // The limit prints in seconds with a decimal only when needed: 180000 ms gives "180" and
      // 2500 ms gives "2.5".
      throw EHttpTimeoutError(
          QStringLiteral("El servidor %1 no respondió a tiempo (límite de %2 segundos): %3")
              .arg(servidor)
              .arg(timeoutMs / 1000.0, 0, 'f', timeoutMs % 1000 ? 1 : 0)
              .arg(causa),
          codigo);
    case CURLE_PEER_FAILED_VERIFICATION:
      throw EHttpTlsError(
          QStringLiteral(
              "No se pudo verificar la identidad del servidor %1: su certificado no es de confianza o "
              "no corresponde a su nombre (%2)")
              .arg(servidor, causa),
          codigo);
    case CURLE_SSL_CONNECT_ERROR:
      throw EHttpTlsError(
          QStringLiteral("No se pudo establecer una conexión segura (TLS 1.2 o superior) con el "
                         "servidor %1 (%2)")
              .arg(servidor, causa),
          codigo);
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
      throw EHttpTlsError(
          QStringLiteral("El certificado del usuario no pudo usarse para conectar con %1 (%2)")
              .arg(servidor, causa),
          codigo);
    case CURLE_SSL_CACERT_BADFILE:
      throw EHttpTlsError(
          QStringLiteral("No se pudieron leer los certificados de confianza para conectar con %1 (%2)")
              .arg(servidor, causa),
          codigo);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      throw EHttpError(QStringLiteral("No se pudo conectar con el servidor %1 (%2)").arg(servidor, causa),
                       codigo);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      throw EHttpError(
          QStringLiteral("La conexión con el servidor %1 se cortó antes de completar la respuesta (%2)")
              .arg(servidor, causa),
          codigo);
    default:
      throw EHttpError(QStringLiteral("Error de comunicación con el servidor %1 (%2)").arg(servidor, causa),
                       codigo);
  }
}

// Passes the value in its own type, so numeric options must be given as long (hence the L suffixes
// and casts), since curl_easy_setopt reads them through varargs; a refused option throws with its
// number.
void Fijar(CURL* c, CURLoption opcion, auto valor) {
  if (curl_easy_setopt(c, opcion, valor) != CURLE_OK)
    throw EHttpError(QStringLiteral("No se pudo configurar la conexión HTTPS (opción %1)").arg(int(opcion)),
                     CURLE_BAD_FUNCTION_ARGUMENT);
}

}  // namespace

THttpOpciones OpcionesHttp() {
  const std::lock_guard lock(MutexConfiguracion());
  return Opciones();
}

void EstablecerOpcionesHttp(const THttpOpciones& O) {
  const std::lock_guard lock(MutexConfiguracion());
  Opciones() = O;
}

void EstablecerDestinoPrueba(const std::optional<THttpDestinoPrueba>& Destino) {
  const std::lock_guard lock(MutexConfiguracion());
  DestinoPrueba() = Destino;
}

THttpRespuesta EnviarPost(const THttpSolicitud& S) {
  const QUrl url(S.Url);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
    throw EHttpError(QStringLiteral("Solo se permiten direcciones https: \"%1\"").arg(S.Url),
                     CURLE_UNSUPPORTED_PROTOCOL);
  const QString servidor = url.host();

  THttpOpciones opciones;
  std::optional<THttpDestinoPrueba> destino;
  {
    // Both settings are copied together under the lock, so a concurrent change cannot mix old and
    // new values in one request.
    const std::lock_guard lock(MutexConfiguracion());
    opciones = Opciones();
    destino = DestinoPrueba();
  }

  InicializarCurl();
  std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
  if (!curl) throw EHttpError(QStringLiteral("No se pudo iniciar el cliente HTTPS"), CURLE_FAILED_INIT);
  CURL* c = curl.get();
  TTransferencia t;
  t.Curl = c;
  t.Solicitud = &S;
  // Zero-filled so that an empty string means libcurl wrote no detail; the buffer must outlive
  // curl_easy_perform.
  char detalle[CURL_ERROR_SIZE] = {};

  const QByteArray urlBytes = S.Url.toUtf8();
  Fijar(c, CURLOPT_URL, urlBytes.constData());
  Fijar(c, CURLOPT_PROTOCOLS_STR, "https");
  Fijar(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // 3xx answers are returned to the caller as they are instead of being followed.
  Fijar(c, CURLOPT_FOLLOWLOCATION, 0L);
  Fijar(c, CURLOPT_PROXY, "");  // connections go straight to the SII, never through the environment's proxy
  Fijar(c, CURLOPT_NOSIGNAL, 1L);
  Fijar(c, CURLOPT_ERRORBUFFER, detalle);
  Fijar(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  Fijar(c, CURLOPT_SSL_VERIFYPEER, 1L);
  Fijar(c, CURLOPT_SSL_VERIFYHOST, 2L);
  Fijar(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opciones.TiempoConexionMs));
  Fijar(c, CURLOPT_TIMEOUT_MS, static_cast<long>(opciones.TiempoTotalMs));

  std::unique_ptr<curl_slist, TSlistDeleter> conectarA;
  QByteArray archivoCA;
  if (destino) {
    for (const QString& e : destino->ConectarA) {
      curl_slist* l = curl_slist_append(conectarA.get(), e.toUtf8().constData());
      if (!l) throw EHttpError(QStringLiteral("Sin memoria"), CURLE_OUT_OF_MEMORY);
      // curl_slist_append returns the same head once the list is non-empty; releasing first stops
      // reset() from freeing the list it is about to hold.
      conectarA.release();
      conectarA.reset(l);
    }
    if (conectarA) Fijar(c, CURLOPT_CONNECT_TO, conectarA.get());
    if (!destino->ArchivoCA.isEmpty()) {
      archivoCA = destino->ArchivoCA.toLocal8Bit();
      Fijar(c, CURLOPT_CAINFO, archivoCA.constData());
      // Clearing CAPATH leaves ArchivoCA as the only source of trusted roots.
      Fijar(c, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
  }

  // Headers; "Expect:" keeps libcurl from waiting for an interim answer before a large form.
  std::unique_ptr<curl_slist, TSlistDeleter> encabezados;
  auto agregar = [&](const QByteArray& linea) {
    curl_slist* l = curl_slist_append(encabezados.get(), linea.constData());
    if (!l) throw EHttpError(QStringLiteral("Sin memoria"), CURLE_OUT_OF_MEMORY);
    encabezados.release();
    encabezados.reset(l);
  };
  for (const auto& [nombre, valor] : S.Encabezados) agregar(nombre + ": " + valor);
  agregar("Expect:");
  // A plain body gets its Content-Type here; a multipart form gets libcurl's own, which carries
  // the boundary.
  if (S.Formulario.isEmpty() && !S.TipoContenido.isEmpty()) agregar("Content-Type: " + S.TipoContenido);
  Fijar(c, CURLOPT_HTTPHEADER, encabezados.get());

  TBufferSecreto cookies{QByteArray()};
  for (const auto& [nombre, valor] : S.Cookies) {
    if (!cookies.datos().isEmpty()) cookies.datos() += "; ";
    cookies.datos() += nombre + '=' + valor;
  }
  if (!cookies.datos().isEmpty()) Fijar(c, CURLOPT_COOKIE, cookies.datos().constData());

  std::unique_ptr<curl_mime, TMimeDeleter> mime;
  if (!S.Formulario.isEmpty()) {
    mime.reset(curl_mime_init(c));
    for (const THttpCampoFormulario& campo : S.Formulario) {
      curl_mimepart* parte = curl_mime_addpart(mime.get());
      curl_mime_name(parte, campo.Nombre.constData());
      curl_mime_data(parte, campo.Valor.constData(), static_cast<size_t>(campo.Valor.size()));
      if (!campo.NombreArchivo.isEmpty()) curl_mime_filename(parte, campo.NombreArchivo.toUtf8().constData());
      if (!campo.TipoContenido.isEmpty()) curl_mime_type(parte, campo.TipoContenido.constData());
    }
    Fijar(c, CURLOPT_MIMEPOST, mime.get());
  } else {
    Fijar(c, CURLOPT_POST, 1L);
    // An explicit size makes libcurl send the body as binary instead of measuring it as a C
    // string, so bytes after a NUL are kept and an empty body sends nothing.
    Fijar(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(S.Cuerpo.size()));
    Fijar(c, CURLOPT_POSTFIELDS, S.Cuerpo.constData());
  }
  t.TotalEnvio = 0;

  // The client certificate and its key from memory; libcurl reads them in place while connecting.
  QByteArray certificadoPem;
  // The key buffer, the certificate text and the blobs are all locals that live past
  // curl_easy_perform, which CURL_BLOB_NOCOPY requires because libcurl reads them in place.
  TBufferSecreto clavePem(S.CertificadoCliente && S.CertificadoCliente->hasPrivateKey()
                              ? S.CertificadoCliente->PrivateKey.privatePem()
                              : QByteArray());
  curl_blob certBlob{}, keyBlob{};
  if (S.CertificadoCliente && S.CertificadoCliente->hasPrivateKey()) {
    certificadoPem = S.CertificadoCliente->Certificate.toPem();
    certBlob = {certificadoPem.data(), static_cast<size_t>(certificadoPem.size()), CURL_BLOB_NOCOPY};
    keyBlob = {clavePem.datos().data(), static_cast<size_t>(clavePem.datos().size()), CURL_BLOB_NOCOPY};
    Fijar(c, CURLOPT_SSLCERTTYPE, "PEM");
    Fijar(c, CURLOPT_SSLCERT_BLOB, &certBlob);
    Fijar(c, CURLOPT_SSLKEYTYPE, "PEM");
    Fijar(c, CURLOPT_SSLKEY_BLOB, &keyBlob);
  }

  Fijar(c, CURLOPT_WRITEFUNCTION, &AlEscribir);
  Fijar(c, CURLOPT_WRITEDATA, &t);
  Fijar(c, CURLOPT_HEADERFUNCTION, &AlRecibirEncabezado);
  Fijar(c, CURLOPT_HEADERDATA, &t);
  Fijar(c, CURLOPT_XFERINFOFUNCTION, &AlProgresar);
  Fijar(c, CURLOPT_XFERINFODATA, &t);
  // 0 turns on the XFERINFOFUNCTION; every callback receives the same TTransferencia.
  Fijar(c, CURLOPT_NOPROGRESS, 0L);
  if (S.Traza) {
    Fijar(c, CURLOPT_DEBUGFUNCTION, &AlDepurar);
    Fijar(c, CURLOPT_DEBUGDATA, &t);
    Fijar(c, CURLOPT_VERBOSE, 1L);
  }

  const CURLcode r = curl_easy_perform(c);
  if (r != CURLE_OK) LanzarErrorCurl(r, detalle, servidor, opciones.TiempoTotalMs);

  long codigo = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &codigo);
  t.Respuesta.Estado = static_cast<int>(codigo);
  curl_off_t enviados = 0;
  // When the progress callback never saw an upload size, the bytes actually sent become the total
  // for the final events.
  if (curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &enviados) == CURLE_OK && t.TotalEnvio == 0)
    t.TotalEnvio = enviados;
  // Closes both directions so that the caller sees Fin for each even without progress callbacks:
  // an empty body and an empty answer give Envio Inicio/Fin(0, 0) and Recepcion Inicio/Fin(0, 0).
  t.TerminarEnvio();
  t.IniciarRecepcion(t.TotalRecepcion);
  t.Progreso(TDireccionTransferencia::Recepcion, TFaseTransferencia::Fin, t.TotalRecepcion,
             t.Respuesta.Cuerpo.size());
  return t.Respuesta;
}

}  // namespace vorelin
