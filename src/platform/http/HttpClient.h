#pragma once
// HTTPS client of the SII services, over libcurl (OpenSSL build).
//
// Every request is HTTPS only, with TLS 1.2 or later and the server's certificate chain and
// host name always verified (against the system's trusted roots). Redirects are not followed.
// The user's certificate and private key go to libcurl from memory (CURLOPT_SSLCERT_BLOB /
// CURLOPT_SSLKEY_BLOB): no certificate or key file is ever written, and the buffers that held
// the key are wiped after the request.
//
// Requests may carry a plain body or a multipart form whose parts go out in the order given,
// cookies, extra headers and a progress callback. The optional trace callback receives libcurl's
// own informational lines and the header lines, with the values of Cookie, Set-Cookie and
// Authorization replaced by "[oculto]"; bodies are never traced.
//
// A test configuration may redirect every connection to another address (CURLOPT_CONNECT_TO)
// and trust another CA file; only the tests set it.

#include "base/Exception.h"
#include "platform/crypto/X509.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace vorelin {

// A transport failure: no connection, a cut connection, a timeout, a TLS failure. The message is
// Spanish and names the server, followed by libcurl's own explanation.
class EHttpError : public Exception {
 public:
  EHttpError(QString msg, int CurlCode) : Exception(std::move(msg)), FCurlCode(CurlCode) {}
  int CurlCode() const noexcept { return FCurlCode; }

 private:
  int FCurlCode;
};
// The secure connection could not be established or the server's identity not verified.
VORELIN_DECLARE_EXCEPTION(EHttpTlsError, EHttpError);
// The server did not answer within the configured time.
VORELIN_DECLARE_EXCEPTION(EHttpTimeoutError, EHttpError);

using THttpEncabezados = QList<QPair<QByteArray, QByteArray>>;

// One part of a multipart form: a field (Valor) or a file (NombreArchivo set, content in Valor).
struct THttpCampoFormulario {
  QByteArray Nombre;
  QByteArray Valor;
  QString NombreArchivo;  // empty for a plain field
  QByteArray TipoContenido;

  static THttpCampoFormulario Campo(const QByteArray& Nombre, const QByteArray& Valor) {
    return {Nombre, Valor, {}, {}};
  }
  static THttpCampoFormulario Archivo(const QByteArray& Nombre, const QString& NombreArchivo,
                                      const QByteArray& TipoContenido, const QByteArray& Contenido) {
    return {Nombre, Contenido, NombreArchivo, TipoContenido};
  }
};

enum class TDireccionTransferencia { Envio, Recepcion };
enum class TFaseTransferencia { Inicio, Avance, Fin };
// Total is the expected size of the transfer (0 when the peer did not announce it), Actual the
// bytes moved so far. Each direction reports Inicio once, Avance while bytes move and Fin once.
using THttpProgreso = std::function<void(TDireccionTransferencia Direccion, TFaseTransferencia Fase,
                                         int64_t Total, int64_t Actual)>;

struct THttpSolicitud {
  QString Url;  // https only
  THttpEncabezados Encabezados;
  // A plain POST body with its type, used when Formulario is empty.
  QByteArray Cuerpo;
  QByteArray TipoContenido;
  // A multipart/form-data POST, the parts in this order.
  QList<THttpCampoFormulario> Formulario;
  // Cookies sent with the request (name, value); their values are never traced.
  THttpEncabezados Cookies;
  // The TLS client certificate with its private key.
  std::optional<TCertificateAndKey> CertificadoCliente;
  THttpProgreso Progreso;
  std::function<void(const QString& Linea)> Traza;
};

struct THttpRespuesta {
  int Estado = 0;       // HTTP status code
  QString LineaEstado;  // "HTTP/1.1 200 OK"
  THttpEncabezados Encabezados;
  QByteArray Cuerpo;
  QString VersionTls;  // the protocol the connection used ("TLSv1.3")
};

// Posts the request and returns the answer, whatever its status. Raises EHttpError (and its
// subclasses) on transport failures, EHttpError for a URL that is not https.
THttpRespuesta EnviarPost(const THttpSolicitud& Solicitud);

// Timeouts of every request, in milliseconds.
struct THttpOpciones {
  int TiempoConexionMs = 30000;
  int TiempoTotalMs = 180000;
};
THttpOpciones OpcionesHttp();
void EstablecerOpcionesHttp(const THttpOpciones& Opciones);

// Test configuration: every connection goes to ConectarA ("HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT"
// entries of CURLOPT_CONNECT_TO; empty HOST and PORT match any) and the server is verified
// against ArchivoCA instead of the system's roots. Nothing sets it outside the tests.
struct THttpDestinoPrueba {
  QStringList ConectarA;
  QString ArchivoCA;
};
void EstablecerDestinoPrueba(const std::optional<THttpDestinoPrueba>& Destino);

}  // namespace vorelin
