// The HTTPS client against the fake SII's echo service (/prueba/eco answers what it received)
// and its TLS listeners that must be refused.

#include "platform/http/HttpClient.h"

#include "support/FakeSII.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace vorelin;
using namespace vorelin::test;

namespace {

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fake = fakeSII();
    ASSERT_NE(Fake.Port, 0);
    EstablecerDestinoPrueba(THttpDestinoPrueba{{TFakeSII::ConectarA(Fake.Port)}, Fake.CaFile()});
    Cliente.Certificate = TX509Certificate::FromPem(readFile(Fake.ClienteCertFile()));
    Cliente.PrivateKey = TRsaKey::FromPrivatePem(readFile(Fake.ClienteKeyFile()));
  }
  void TearDown() override {
    EstablecerDestinoPrueba(std::nullopt);
    EstablecerOpcionesHttp(THttpOpciones{});
  }

  static QJsonObject Json(const THttpRespuesta& r) { return QJsonDocument::fromJson(r.Cuerpo).object(); }

  static QString Encabezado(const QJsonObject& eco, const QString& nombre) {
    for (const QJsonValue& v : eco.value(QStringLiteral("encabezados")).toArray())
      if (v.toArray().at(0).toString().compare(nombre, Qt::CaseInsensitive) == 0)
        return v.toArray().at(1).toString();
    return {};
  }

  TFakeSII Fake;
  TCertificateAndKey Cliente;
};

TEST_F(HttpClientTest, MultipartFormGoesInOrderWithCookieHeadersAndClientCertificate) {
  THttpSolicitud s;
  s.Url = QStringLiteral("https://palena.sii.cl/prueba/eco");
  s.Encabezados = {{"User-Agent", "Prueba/1.0"}};
  s.Cookies = {{"TOKEN", "ABC123"}};
  s.CertificadoCliente = Cliente;
  // Deliberately not alphabetical: the order given is the order sent.
  s.Formulario = {
      THttpCampoFormulario::Campo("rutSender", "11111111"), THttpCampoFormulario::Campo("dvSender", "1"),
      THttpCampoFormulario::Campo("emailNotif", "a@b.cl"),
      THttpCampoFormulario::Archivo("archivo", QStringLiteral("envío.xml"), "text/xml", "<a>é</a>")};
  const THttpRespuesta r = EnviarPost(s);
  ASSERT_EQ(r.Estado, 200) << r.Cuerpo.toStdString();
  EXPECT_EQ(r.LineaEstado, QStringLiteral("HTTP/1.1 200 OK"));
  EXPECT_TRUE(r.VersionTls == QLatin1String("TLSv1.2") || r.VersionTls == QLatin1String("TLSv1.3"))
      << r.VersionTls.toStdString();

  const QJsonObject eco = Json(r);
  EXPECT_EQ(eco.value(QStringLiteral("metodo")).toString(), QStringLiteral("POST"));
  EXPECT_EQ(eco.value(QStringLiteral("tls")).toString(), r.VersionTls);
  EXPECT_EQ(eco.value(QStringLiteral("cliente")).toString(), QStringLiteral("CN=Cliente de prueba"));
  EXPECT_EQ(eco.value(QStringLiteral("cookies")).toObject().value(QStringLiteral("TOKEN")).toString(),
            QStringLiteral("ABC123"));
  EXPECT_EQ(Encabezado(eco, QStringLiteral("User-Agent")), QStringLiteral("Prueba/1.0"));
  EXPECT_EQ(Encabezado(eco, QStringLiteral("Host")), QStringLiteral("palena.sii.cl"));
  EXPECT_TRUE(Encabezado(eco, QStringLiteral("Expect")).isEmpty());

  const QJsonArray campos = eco.value(QStringLiteral("campos")).toArray();
  ASSERT_EQ(campos.size(), 4);
  const QStringList nombres{QStringLiteral("rutSender"), QStringLiteral("dvSender"),
                            QStringLiteral("emailNotif"), QStringLiteral("archivo")};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(campos[i].toObject().value(QStringLiteral("nombre")).toString(), nombres[i]);
  EXPECT_EQ(campos[1].toObject().value(QStringLiteral("valor")).toString(), QStringLiteral("1"));
  const QJsonObject archivo = campos[3].toObject();
  EXPECT_EQ(archivo.value(QStringLiteral("archivo")).toString(), QStringLiteral("envío.xml"));
  EXPECT_EQ(archivo.value(QStringLiteral("tipo")).toString(), QStringLiteral("text/xml"));
  EXPECT_EQ(archivo.value(QStringLiteral("bytes")).toInt(), QByteArray("<a>é</a>").size());
}

TEST_F(HttpClientTest, PlainBodyWithoutClientCertificate) {
  THttpSolicitud s;
  s.Url = QStringLiteral("https://maullin.sii.cl/prueba/eco");
  s.Cuerpo = "<x>1 &amp; 2</x>";
  s.TipoContenido = "text/xml; charset=utf-8";
  const QJsonObject eco = Json(EnviarPost(s));
  EXPECT_EQ(eco.value(QStringLiteral("cuerpo")).toString(), QStringLiteral("<x>1 &amp; 2</x>"));
  EXPECT_EQ(Encabezado(eco, QStringLiteral("Content-Type")), QStringLiteral("text/xml; charset=utf-8"));
  EXPECT_TRUE(eco.value(QStringLiteral("cliente")).isNull());
}

TEST_F(HttpClientTest, ErrorStatusIsReturnedNotRaised) {
  THttpSolicitud s;
  s.Url = QStringLiteral("https://palena.sii.cl/prueba/eco?estado=500");
  const THttpRespuesta r = EnviarPost(s);
  EXPECT_EQ(r.Estado, 500);
  EXPECT_EQ(r.LineaEstado, QStringLiteral("HTTP/1.1 500 Internal Server Error"));
}

TEST_F(HttpClientTest, ProgressReportsEachDirectionFromStartToEnd) {
  struct TEvento {
    TDireccionTransferencia d;
    TFaseTransferencia f;
    int64_t total, actual;
  };
  QList<TEvento> eventos;
  THttpSolicitud s;
  s.Url = QStringLiteral("https://palena.sii.cl/prueba/eco?tamano=300000");
  s.Formulario = {
      THttpCampoFormulario::Archivo("archivo", QStringLiteral("a.xml"), "text/xml", QByteArray(5000, 'a'))};
  s.Progreso = [&](TDireccionTransferencia d, TFaseTransferencia f, int64_t t, int64_t a) {
    eventos.append({d, f, t, a});
  };
  const THttpRespuesta r = EnviarPost(s);
  ASSERT_EQ(r.Cuerpo.size(), 300000);

  auto indice = [&](TDireccionTransferencia d, TFaseTransferencia f) {
    for (int i = 0; i < eventos.size(); ++i)
      if (eventos[i].d == d && eventos[i].f == f) return i;
    return -1;
  };
  auto cuenta = [&](TDireccionTransferencia d, TFaseTransferencia f) {
    return std::count_if(eventos.begin(), eventos.end(),
                         [&](const TEvento& e) { return e.d == d && e.f == f; });
  };
  using D = TDireccionTransferencia;
  using F = TFaseTransferencia;
  for (D d : {D::Envio, D::Recepcion}) {
    EXPECT_EQ(cuenta(d, F::Inicio), 1);
    EXPECT_EQ(cuenta(d, F::Fin), 1);
  }
  // Sending ends before receiving starts; the answer's download is reported as it arrives.
  EXPECT_LT(indice(D::Envio, F::Fin), indice(D::Recepcion, F::Inicio));
  EXPECT_LT(indice(D::Recepcion, F::Inicio), indice(D::Recepcion, F::Avance));
  const TEvento& finEnvio = eventos[indice(D::Envio, F::Fin)];
  EXPECT_GT(finEnvio.total, 5000);
  EXPECT_EQ(finEnvio.actual, finEnvio.total);
  const TEvento& finRecepcion = eventos[indice(D::Recepcion, F::Fin)];
  EXPECT_EQ(finRecepcion.total, 300000);
  EXPECT_EQ(finRecepcion.actual, 300000);
  int64_t anterior = 0;
  for (const TEvento& e : eventos)
    if (e.d == D::Recepcion && e.f == F::Avance) {
      EXPECT_GE(e.actual, anterior);
      EXPECT_EQ(e.total, 300000);
      anterior = e.actual;
    }
}

TEST_F(HttpClientTest, TraceHidesCookiesAndBodies) {
  QStringList traza;
  THttpSolicitud s;
  s.Url = QStringLiteral("https://palena.sii.cl/prueba/eco");
  s.Cookies = {{"TOKEN", "SECRETO9876"}};
  s.Encabezados = {{"Authorization", "Basic c2VjcmV0bzpjbGF2ZQ=="}};
  s.Cuerpo = "<Token>OTROSECRETO</Token>";
  s.TipoContenido = "text/xml";
  s.CertificadoCliente = Cliente;
  s.Traza = [&](const QString& l) { traza.append(l); };
  const THttpRespuesta r = EnviarPost(s);
  ASSERT_EQ(r.Estado, 200);
  ASSERT_TRUE(r.Cuerpo.contains("SECRETO9876"));  // the echo sent it back in the body
  const QString todo = traza.join(QLatin1Char('\n'));
  EXPECT_TRUE(todo.contains(QStringLiteral("> Cookie: [oculto]"))) << todo.toStdString();
  EXPECT_TRUE(todo.contains(QStringLiteral("> Authorization: [oculto]")));
  EXPECT_TRUE(todo.contains(QStringLiteral("> POST /prueba/eco HTTP/1.1")));
  for (const char* secreto : {"SECRETO9876", "OTROSECRETO", "c2VjcmV0bzpjbGF2ZQ", "PRIVATE KEY"})
    EXPECT_FALSE(todo.contains(QLatin1String(secreto))) << secreto;
}

// Connections that must fail before anything is posted, each with a message that says why.
TEST_F(HttpClientTest, RefusedConnectionsPostNothingAndSayWhy) {
  struct TCaso {
    const char* nombre;
    const char* listener;
    int puerto;
    int curl;
    const char* frase;
    bool tls;
  };
  const TCaso casos[] = {
      {"certificado de otro nombre", "otro_nombre", Fake.PortOtroNombre, 60, "no corresponde a su nombre",
       true},
      {"CA no confiable", "ca_ajena", Fake.PortCaAjena, 60, "no es de confianza", true},
      {"servidor solo TLS 1.1", "tls11", Fake.PortTls11, 35, "TLS 1.2 o superior", true},
      {"puerto cerrado", "", 1, 7, "No se pudo conectar con el servidor palena.sii.cl", false},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    EstablecerDestinoPrueba(THttpDestinoPrueba{{TFakeSII::ConectarA(c.puerto)}, Fake.CaFile()});
    const qint64 desde = TamanoRegistro(Fake);
    THttpSolicitud s;
    s.Url = QStringLiteral("https://palena.sii.cl/prueba/eco");
    s.Formulario = {THttpCampoFormulario::Campo("rutSender", "1")};
    s.CertificadoCliente = Cliente;
    try {
      EnviarPost(s);
      ADD_FAILURE() << "connected";
    } catch (const EHttpError& e) {
      EXPECT_EQ(e.CurlCode(), c.curl) << e.message().toStdString();
      EXPECT_TRUE(e.message().contains(QLatin1String(c.frase))) << e.message().toStdString();
      EXPECT_EQ(dynamic_cast<const EHttpTlsError*>(&e) != nullptr, c.tls);
    }
    // Those listeners may log failed handshakes, never a request.
    for (const QJsonObject& o : LeerRegistro(Fake, desde)) {
      if (o.value(QStringLiteral("puerto")).toString() == QLatin1String(c.listener)) {
        EXPECT_FALSE(o.contains(QStringLiteral("ruta"))) << QJsonDocument(o).toJson().toStdString();
      }
    }
  }
}

TEST_F(HttpClientTest, TransportFailures) {
  EstablecerOpcionesHttp(THttpOpciones{5000, 800});
  THttpSolicitud s;
  s.Url = QStringLiteral("https://palena.sii.cl/prueba/eco?demora=3");
  try {
    EnviarPost(s);
    ADD_FAILURE();
  } catch (const EHttpTimeoutError& e) {
    EXPECT_TRUE(e.message().startsWith(
        QStringLiteral("El servidor palena.sii.cl no respondió a tiempo (límite de 0.8 segundos)")))
        << e.message().toStdString();
  }
  EstablecerOpcionesHttp(THttpOpciones{});
  s.Url = QStringLiteral("https://palena.sii.cl/prueba/eco?cortar=1");
  try {
    EnviarPost(s);
    ADD_FAILURE();
  } catch (const EHttpError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("se cortó antes de completar la respuesta")))
        << e.message().toStdString();
  }
  // Only https: the address is refused before any connection (the redirection would take it to the fake).
  for (const char* url :
       {"http://palena.sii.cl/prueba/eco", "ftp://palena.sii.cl/x", "palena.sii.cl/prueba/eco"}) {
    s.Url = QString::fromLatin1(url);
    try {
      EnviarPost(s);
      ADD_FAILURE() << url;
    } catch (const EHttpError& e) {
      EXPECT_TRUE(e.message().startsWith(QStringLiteral("Solo se permiten direcciones https"))) << url;
    }
  }
}

}  // namespace
