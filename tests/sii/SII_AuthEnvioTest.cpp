// Authentication, session and upload against the fake SII (tests/fakes/sii), which checks what it
// receives on its own: the signed seed with xmlsec1, the envelope with xmllint and xmlsec1, the
// client certificate against its CA, the TOKEN cookie and the order of the form's fields.

#include "sii/EnvioDTE.h"
#include "sii/SII_Auth.h"
#include "sii/SII_Session.h"

#include "core/PreferenciasLocales.h"
#include "core/VorelinTypes.h"
#include "platform/http/HttpClient.h"
#include "sii/CustomXMLSigner.h"
#include "sii/DTEPrueba.h"
#include "sii/EntornoFakeSII.h"
#include "sii/SII_DTE.h"
#include "sii/SII_DTE_Set.h"
#include "sii/SII_Timbre.h"
#include "support/TestEnv.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// Parses a JSON literal into a fake scenario. Invalid JSON yields a null document, whose object()
// is empty.
QJsonObject Escenario(const char* json) {
  return QJsonDocument::fromJson(QByteArray(json)).object();
}

// All tests share one fake environment. SetUp resets it, and Desde marks the log position so
// Registro sees only this test's requests.
class SiiFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    E.Restablecer();
    // Log entries before this position belong to earlier tests and are ignored by Registro.
    Desde = E.PosicionRegistro();
  }
  // Hands the shared environment back after each test.
  void TearDown() override { E.Liberar(); }

  // A session and its authenticator for the same user, sharing Pausa, so every wait between token
  // tries is recorded in one place.
  std::unique_ptr<TSII_Session> Sesion() {
    return std::make_unique<TSII_Session>(*E.Usuario, std::make_unique<TSII_Auth>(*E.Usuario, Pausa));
  }
  // An uploader for the environment's user and setup; it logs in as needed.
  std::unique_ptr<TEnvioDTE> Envio() { return std::make_unique<TEnvioDTE>(*E.Usuario, E.Setup.get(), Pausa); }
  // With no endpoint, every request since Desde is returned.
  QList<QJsonObject> Registro(const QString& endpoint = {}) const { return E.Registro(Desde, endpoint); }

  // A reference to the process-wide fake; no test owns it.
  TEntornoFakeSII& E = TEntornoFakeSII::Instancia();
  // Collects the requested pauses, in milliseconds, in Pausas; the token-retry test checks their
  // count and range.
  std::shared_ptr<TPausaRegistrada> Pausa = std::make_shared<TPausaRegistrada>();
  qint64 Desde = 0;
};

TEST_F(SiiFakeTest, SeedTokenUploadAndTrackIdOverTls) {
  // A signed envelope prepared by the environment, accepted by the fake's checks.
  const QByteArray envio = E.EnvioFirmado();
  auto subida = Envio();
  QList<QPair<int64_t, int64_t>> progreso;
  // Progress callback. The sender must be this uploader, and each (total, current) pair is kept to
  // check the final one.
  subida->OnProgress = [&](TEnvioDTE_Base* sender, int64_t total, int64_t actual, bool&) {
    EXPECT_EQ(sender, subida.get());
    progreso.append({total, actual});
  };
  // The path has directories and a non-ASCII folder name; only the file name is sent, as checked
  // below.
  subida->Enviar(envio, QStringLiteral("/algún/lugar/EnvioDTE-60.xml"));
  EXPECT_EQ(subida->Estado(), 0) << subida->RespuestaServidor().toStdString();
  EXPECT_EQ(subida->Error(), QStringLiteral("Documento enviado correctamente"));
  // Above 2^31, so a 32-bit store of the track id would overflow.
  EXPECT_GT(subida->IdentificadorEnvio(), int64_t{1} << 31);  // the fake's track ids need 64 bits
  EXPECT_TRUE(subida->RespuestaServidor().contains(QStringLiteral("<RECEPCIONDTE>")));
  ASSERT_FALSE(progreso.isEmpty());
  EXPECT_EQ(progreso.last().first, progreso.last().second);  // Total = Current at the end

  // One login inside Enviar: one seed, one token request, one upload.
  const QList<QJsonObject> semillas = Registro(QStringLiteral("CrSeed"));
  const QList<QJsonObject> tokens = Registro(QStringLiteral("GetTokenFromSeed"));
  const QList<QJsonObject> subidas = Registro(QStringLiteral("DTEUpload"));
  ASSERT_EQ(semillas.size(), 1);
  ASSERT_EQ(tokens.size(), 1);
  ASSERT_EQ(subidas.size(), 1);
  // Each request came over TLS 1.2 or 1.3, presented the user's certificate, whose RUT the fake
  // reads, and named the production host.
  for (const QJsonObject& o : {semillas[0], tokens[0], subidas[0]}) {
    const QString tls = o.value(QStringLiteral("tls")).toString();
    EXPECT_TRUE(tls == QLatin1String("TLSv1.2") || tls == QLatin1String("TLSv1.3")) << tls.toStdString();
    EXPECT_EQ(o.value(QStringLiteral("cliente")).toString(), QStringLiteral("CN=") + E.Certificado.Cn);
    EXPECT_EQ(o.value(QStringLiteral("cliente_rut")).toString(), QStringLiteral("7880442-4"));
    EXPECT_EQ(o.value(QStringLiteral("host")).toString(), QStringLiteral("palena.sii.cl"));
  }
  // The SOAP action and the service namespace differ for the seed and token calls.
  EXPECT_EQ(EncabezadoRegistrado(semillas[0], QStringLiteral("SoapAction")), QStringLiteral("getSeed"));
  EXPECT_EQ(EncabezadoRegistrado(tokens[0], QStringLiteral("SoapAction")), QStringLiteral("getToken"));
  EXPECT_EQ(semillas[0].value(QStringLiteral("soap_ns")).toString(),
            QStringLiteral("https://palena.sii.cl/DTEWS/CrSeed.jws"));
  EXPECT_EQ(tokens[0].value(QStringLiteral("soap_ns")).toString(),
            QStringLiteral("https://palena.sii.cl/DTEWS/GetTokenFromSeed.jws"));
  // The seed came back signed by the same certificate that opened the TLS connection.
  const QJsonObject verificacion = tokens[0].value(QStringLiteral("verificacion")).toObject();
  // The fake verified the signed seed it got back, with the same value it handed out.
  EXPECT_TRUE(verificacion.value(QStringLiteral("ok")).toBool())
      << QJsonDocument(verificacion).toJson().toStdString();
  EXPECT_EQ(verificacion.value(QStringLiteral("semilla")).toString(),
            semillas[0].value(QStringLiteral("semilla")).toString());
  // The seed was signed with the certificate that opened the TLS connection.
  EXPECT_TRUE(verificacion.value(QStringLiteral("firmante_es_cliente")).toBool());

  // The upload: fixed path, user agent, the session's TOKEN cookie and the form's fields in order.
  const QJsonObject& up = subidas[0];
  EXPECT_EQ(up.value(QStringLiteral("ruta")).toString(), QStringLiteral("/cgi_dte/UPL/DTEUpload"));
  EXPECT_EQ(EncabezadoRegistrado(up, QStringLiteral("User-Agent")),
            QStringLiteral("Mozilla/4.0 (compatible; PROG 1.0; Windows NT 5.0; Vorelin 1.1)"));
  // The cookie carries exactly the token the fake delivered.
  EXPECT_EQ(up.value(QStringLiteral("cookies")).toObject().value(QStringLiteral("TOKEN")).toString(),
            tokens[0].value(QStringLiteral("token_entregado")).toString());
  EXPECT_EQ(up.value(QStringLiteral("campos")).toArray(),
            QJsonArray({QStringLiteral("rutSender"), QStringLiteral("dvSender"), QStringLiteral("rutCompany"),
                        QStringLiteral("dvCompany"), QStringLiteral("archivo")}));
  // Sender and company RUTs are split into number and verifier digit, e.g. 7880442-4 into 7880442
  // and 4.
  const QJsonObject valores = up.value(QStringLiteral("valores")).toObject();
  EXPECT_EQ(valores.value(QStringLiteral("rutSender")).toString(), QStringLiteral("7880442"));
  EXPECT_EQ(valores.value(QStringLiteral("dvSender")).toString(), QStringLiteral("4"));
  EXPECT_EQ(valores.value(QStringLiteral("rutCompany")).toString(), QStringLiteral("97975000"));
  EXPECT_EQ(valores.value(QStringLiteral("dvCompany")).toString(), QStringLiteral("5"));
  const QJsonObject archivo = up.value(QStringLiteral("archivo")).toObject();
  // Only the file name travels, not the directories given to Enviar, and the byte count equals the
  // envelope's size.
  EXPECT_EQ(archivo.value(QStringLiteral("nombre")).toString(), QStringLiteral("EnvioDTE-60.xml"));
  EXPECT_EQ(archivo.value(QStringLiteral("tipo")).toString(), QStringLiteral("text/xml"));
  EXPECT_EQ(archivo.value(QStringLiteral("bytes")).toInt(), envio.size());
  // The fake accepted the envelope on its own checks: schema, the set's signature in place and
  // the DTE's signature in place.
  const QJsonObject revision = up.value(QStringLiteral("revision")).toObject();
  // -1 as default, so a missing status fails instead of reading as 0.
  EXPECT_EQ(revision.value(QStringLiteral("status")).toInt(-1), 0)
      << QJsonDocument(revision).toJson().toStdString();
  EXPECT_EQ(revision[QStringLiteral("firmas")][QStringLiteral("DTE1")][QStringLiteral("forma")].toString(),
            QStringLiteral("en el envío"));
  // JSON numbers are doubles, exact up to 2^53, so the 64-bit track id survives the cast.
  EXPECT_EQ(static_cast<int64_t>(up[QStringLiteral("respuesta")][QStringLiteral("trackid")].toDouble()),
            subida->IdentificadorEnvio());
}

TEST_F(SiiFakeTest, AuthenticationServerIsTheConfiguredEnvironmentsUnlessSetToHttps) {
  struct TCaso {
    bool certificacion;
    const char* preferencia;
    const char* host;  // null: refused before anything is sent
  };
  // An empty or blank preference keeps the environment's own host: certification or production. An
  // https URL is trimmed of spaces and slash. Plain http, a bare host and a URL with user info are
  // refused.
  const TCaso casos[] = {
      {true, "", "maullin.sii.cl"},
      {true, " \t", "maullin.sii.cl"},
      {false, "", "palena.sii.cl"},
      {true, " https://palena.sii.cl/ ", "palena.sii.cl"},
      {false, "http://palena.sii.cl", nullptr},
      {false, "palena.sii.cl", nullptr},
      {false, "https://usuario@palena.sii.cl", nullptr},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.preferencia);
    // Resets the fake in the row's environment before the preference is read.
    E.Restablecer(c.certificacion);
    // The authentication server preference, as a user would type it.
    TPreferenciasLocales::Load().ServidorAutenticacion = QString::fromUtf8(c.preferencia);
    const qint64 desde = E.PosicionRegistro();
    auto sesion = Sesion();
    // Refused rows throw before any request: the fake's log stays empty.
    if (!c.host) {
      try {
        sesion->Authenticated();
        ADD_FAILURE() << "accepted";
      } catch (const EVorelinErrorAuth& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("no es una dirección https")))
            << e.message().toStdString();
      }
      EXPECT_TRUE(E.Registro(desde).isEmpty());
      continue;
    }
    // An accepted row makes two requests, seed and token, both to the chosen host.
    EXPECT_TRUE(sesion->Authenticated());
    const QList<QJsonObject> r = E.Registro(desde);
    ASSERT_EQ(r.size(), 2);
    for (const QJsonObject& o : r)
      EXPECT_EQ(o.value(QStringLiteral("host")).toString(), QLatin1String(c.host));
    // The services' namespaces stay those of the production host.
    EXPECT_EQ(r[0].value(QStringLiteral("soap_ns")).toString(),
              QStringLiteral("https://palena.sii.cl/DTEWS/CrSeed.jws"));
  }
}

TEST_F(SiiFakeTest, TokenTriesPauseAndGiveUpAfterFive) {
  // Five error states: no token, four pauses of 500 to 1999 ms, none before the first try.
  QJsonArray errores;
  // Ten error answers, enough for two rounds of five tries.
  for (int i = 0; i < 10; ++i) errores.append(QJsonObject{{QStringLiteral("estado"), QStringLiteral("11")}});
  E.Escenario(QJsonObject{{QStringLiteral("GetTokenFromSeed"), errores}});
  auto sesion = Sesion();
  // Authenticated returns false without throwing, and nothing is logged in.
  EXPECT_FALSE(sesion->Authenticated());
  EXPECT_FALSE(sesion->LoggedIn());
  EXPECT_EQ(Registro(QStringLiteral("CrSeed")).size(), 1);
  EXPECT_EQ(Registro(QStringLiteral("GetTokenFromSeed")).size(), 5);
  ASSERT_EQ(Pausa->Pausas.size(), 4);
  for (int p : Pausa->Pausas) {
    EXPECT_GE(p, 500);
    EXPECT_LE(p, 1999);
  }
  // Status keeps the last token answer's reason.
  EXPECT_EQ(sesion->Auth().Status(), QStringLiteral("El SII no entregó el token (estado 11)"));
  // Token logs in once more (a new seed, five more tries) before it gives up.
  try {
    // Token tries one more full login, then throws.
    sesion->Token();
    ADD_FAILURE();
  } catch (const EVorelinErrorAuth& e) {
    EXPECT_EQ(e.message(), QStringLiteral("No se ha podido crear sesión en el SII"));
  }
  EXPECT_EQ(Registro(QStringLiteral("CrSeed")).size(), 2);
  EXPECT_EQ(Registro(QStringLiteral("GetTokenFromSeed")).size(), 10);

  // The third try succeeds: two pauses, logged in, and later reads ask nothing more.
  Desde = E.PosicionRegistro();
  Pausa->Pausas.clear();
  // Two error states, then the fake's default answer, which delivers a token.
  E.Escenario(Escenario(R"({"GetTokenFromSeed": [{"estado": "11"}, {"estado": "-07"}]})"));
  auto otra = Sesion();
  EXPECT_TRUE(otra->Authenticated());
  EXPECT_EQ(Pausa->Pausas.size(), 2);
  // The token is the one the fake delivered on the third try.
  const QString token = otra->Token();
  EXPECT_EQ(
      token,
      Registro(QStringLiteral("GetTokenFromSeed")).last()[QStringLiteral("token_entregado")].toString());
  EXPECT_EQ(otra->Auth().Status(), QStringLiteral("Token de autentificación obtenido"));
  // Four requests: one seed and three token tries. Reading Token after Authenticated sends nothing
  // more.
  EXPECT_EQ(Registro().size(), 4);

  // Renew asks for a new seed and a new token.
  EXPECT_TRUE(otra->Renew());
  EXPECT_NE(otra->Token(), token);
  EXPECT_EQ(Registro(QStringLiteral("CrSeed")).size(), 2);
}

// Failures of the seed call. Rows with a message throw it; the others only make Authenticated
// false. In no row is a token requested.
TEST_F(SiiFakeTest, BadSeedAnswers) {
  struct TCaso {
    const char* nombre;
    const char* escenario;
    const char* mensaje;  // null: Authenticated is false, no exception
    int solicitudesToken;
  };
  const TCaso casos[] = {
      {"HTTP 500", R"({"http": 500})", "respondió HTTP/1.1 500 Internal Server Error al pedir la semilla", 0},
      {"HTML", R"({"html": true})", "Error recuperando respuesta del servidor (xml inválido)", 0},
      {"falla SOAP", R"({"fault": "Servicio no disponible"})", "HTTP/1.1 500", 0},
      {"conexión cortada", R"({"cortar": true})", "se cortó antes de completar la respuesta", 0},
      {"getSeedReturn sin prefijo", R"({"sin_prefijo": true})", nullptr, 0},
      // A seed answer without SEMILLA is a failed seed: nothing is signed nor sent.
      {"sin SEMILLA", R"({"semilla": null, "estado": "-1"})", nullptr, 0},
      {"semilla vacía", R"({"semilla": ""})", nullptr, 0},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Only the next seed answer is scripted, once per row.
    E.Escenario(QJsonObject{{QStringLiteral("CrSeed"), QJsonArray{Escenario(c.escenario)}}});
    const qint64 desde = E.PosicionRegistro();
    auto sesion = Sesion();
    if (c.mensaje) {
      try {
        sesion->Authenticated();
        ADD_FAILURE() << "no failure";
      } catch (const Exception& e) {
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.mensaje))) << e.message().toStdString();
      }
    } else {
      EXPECT_FALSE(sesion->Authenticated());
    }
    // No row leaves the session logged in.
    EXPECT_FALSE(sesion->LoggedIn());
    EXPECT_EQ(E.Registro(desde, QStringLiteral("GetTokenFromSeed")).size(), c.solicitudesToken);
  }
}

// Bad token answers count as failed tries, not exceptions: five tries, then Status shows the last
// reason.
TEST_F(SiiFakeTest, BadTokenAnswersAreFailedTries) {
  struct TCaso {
    const char* nombre;
    const char* respuesta;
    const char* estado;
  };
  // A token with a semicolon would end the cookie's value and add attributes, so it is refused
  // like the line break.
  const TCaso casos[] = {
      {"getTokenReturn sin prefijo", R"({"sin_prefijo": true})", "Respuesta inválida desde SII"},
      {"HTML", R"({"html": true})", "Error obteniendo token"},
      {"HTTP 500", R"({"http": 500})", "Respuesta inválida desde SII"},
      {"falla SOAP", R"({"fault": "x"})", "Respuesta inválida desde SII"},
      {"ESTADO 00 sin TOKEN", R"({"token": null})", "El SII no entregó el token (respuesta sin TOKEN)"},
      {"conexión cortada", R"({"cortar": true})", "Error obteniendo token"},
      // The token becomes a cookie header: a line break in it would add headers of the SII's choosing.
      {"TOKEN con salto de línea", R"({"token": "AB
X-Otro: 1"})",
       "El SII entregó un token con caracteres no válidos"},
      {"TOKEN con punto y coma", R"({"token": "AB; Path=/"})",
       "El SII entregó un token con caracteres no válidos"},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    QJsonArray cinco;
    // The same bad answer five times, so every try fails the same way.
    for (int i = 0; i < 5; ++i) cinco.append(Escenario(c.respuesta));
    E.Escenario(QJsonObject{{QStringLiteral("GetTokenFromSeed"), cinco}});
    const qint64 desde = E.PosicionRegistro();
    auto sesion = Sesion();
    EXPECT_FALSE(sesion->Authenticated());
    EXPECT_EQ(sesion->Auth().Status(), QString::fromUtf8(c.estado));
    EXPECT_EQ(E.Registro(desde, QStringLiteral("GetTokenFromSeed")).size(), 5);
  }
}

// Each upload state maps to its message. State 1 names the user with a dotted RUT, and states
// without their own text, 4 and 99 here, quote the number.
TEST_F(SiiFakeTest, UploadStatusTable) {
  const QByteArray envio = E.EnvioFirmado();
  const QList<QPair<int, QString>> tabla = {
      {0, QStringLiteral("Documento enviado correctamente")},
      {1, QStringLiteral("El usuario 7.880.442-4 no tiene permiso para enviar documentos electrónicos")},
      {2, QStringLiteral("Error en tamaño de archivo")},
      {3, QStringLiteral("Archivo incompleto")},
      {4, QStringLiteral("Ha ocurrido un error desconocido (estado SII: 4)")},
      {5, QStringLiteral("Usuario no ha iniciado sesión")},
      {6, QStringLiteral("Empresa no autorizada a enviar archivos")},
      {7, QStringLiteral("Esquema inválido (error en documento XML)")},
      {8, QStringLiteral("Firma inválida")},
      {9, QStringLiteral("Sistema bloqueado")},
      {99, QStringLiteral("Ha ocurrido un error desconocido (estado SII: 99)")},
  };
  for (const auto& [estado, texto] : tabla) {
    SCOPED_TRACE(estado);
    // "revisar": false makes the fake return the scripted status without reviewing the file.
    E.Escenario(QJsonObject{
        {QStringLiteral("DTEUpload"),
         QJsonArray{QJsonObject{{QStringLiteral("status"), estado}, {QStringLiteral("revisar"), false}}}}});
    auto subida = Envio();
    subida->Enviar(envio, QStringLiteral("envio.xml"));
    EXPECT_EQ(subida->Estado(), estado);
    EXPECT_EQ(subida->Error(), texto);
    // Only state 0 yields a track id.
    EXPECT_EQ(subida->IdentificadorEnvio() > 0, estado == 0);
  }
}

TEST_F(SiiFakeTest, BadUploadAnswers) {
  const QByteArray envio = E.EnvioFirmado();
  struct TCaso {
    const char* nombre;
    const char* respuesta;
    int httpStatus;       // of EVorelinErrorConectandoConServidorSII; 0: no such exception
    const char* mensaje;  // part of the exception's message
    int estado;           // Estado afterwards
    int64_t trackId;
  };
  // The first four rows throw the server-connection error, with the HTTP status, or -1 when no
  // HTTP answer came. The last three parse. A track id above 2^31 is kept, a non-numeric status
  // leaves state -1, and a non-numeric track id with state 7 keeps 7 and track id 0.
  const TCaso casos[] = {
      {"HTTP 500", R"({"http": 500})", 500, "Error en el servidor HTTP/1.1 500 Internal Server Error", -1, 0},
      {"HTML", R"({"html": true})", 200,
       "Error en el servidor HTTP/1.1 200 OK - Error recuperando respuesta del servidor (xml inválido)", -1,
       0},
      {"conexión cortada", R"({"cortar": true})", -1,
       "Error en el servidor  - La conexión con el servidor palena.sii.cl se cortó", -1, 0},
      {"respuesta tardía", R"({"demora": 10})", -1, "no respondió a tiempo (límite de 3 segundos)", -1, 0},
      {"TRACKID sobre 2^31", R"({"status": 0, "trackid": "98765432101234"})", 0, nullptr, 0, 98765432101234},
      {"STATUS no numérico", R"({"status": "ok"})", 0, nullptr, -1, 0},
      {"estado 7 con TRACKID no numérico", R"({"status": 7, "trackid": "abc"})", 0, nullptr, 7, 0},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    E.Escenario(QJsonObject{{QStringLiteral("DTEUpload"), QJsonArray{Escenario(c.respuesta)}}});
    // Only the late answer runs with a short limit, wide enough for the login before it.
    const bool tardia = QByteArray(c.respuesta).contains("demora");
    // The options are set on every row, so rows after the late one go back to defaults. The second
    // value is the 3000 ms limit the message quotes.
    EstablecerOpcionesHttp(tardia ? THttpOpciones{10000, 3000} : THttpOpciones{});
    auto subida = Envio();
    if (c.mensaje) {
      try {
        subida->Enviar(envio, QStringLiteral("envio.xml"));
        ADD_FAILURE() << "no failure";
      } catch (const EVorelinErrorConectandoConServidorSII& e) {
        // Status is the HTTP code, or -1 when the connection broke or timed out.
        EXPECT_EQ(e.Status(), c.httpStatus);
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.mensaje))) << e.message().toStdString();
        // The report shows the status right after the parenthesis, which is never closed.
        EXPECT_TRUE(DescribirErrorEnvio(e, TFormaReporteEnvio::HTML)
                        .contains(QStringLiteral("Error en el Servidor (%1<br><br>").arg(c.httpStatus)));
      }
    } else {
      subida->Enviar(envio, QStringLiteral("envio.xml"));
    }
    // The state and track id the uploader kept after the answer or failure.
    EXPECT_EQ(subida->Estado(), c.estado);
    EXPECT_EQ(subida->IdentificadorEnvio(), c.trackId);
  }
}

// An accepted upload without a valid track id cannot be followed: it is reported, never taken as
// a success with track id 0, and not as a file the SII did not receive.
TEST_F(SiiFakeTest, AcceptedUploadWithoutTrackIdIsReported) {
  // No track id, non-numeric, zero and negative: each is refused although the state is 0.
  const QByteArray envio = E.EnvioFirmado();
  for (const char* respuesta : {R"({"status": 0, "trackid": null})", R"({"status": 0, "trackid": "12ab"})",
                                R"({"status": 0, "trackid": "0"})", R"({"status": 0, "trackid": "-5"})"}) {
    SCOPED_TRACE(respuesta);
    E.Escenario(QJsonObject{{QStringLiteral("DTEUpload"), QJsonArray{Escenario(respuesta)}}});
    auto subida = Envio();
    try {
      subida->Enviar(envio, QStringLiteral("envio.xml"));
      ADD_FAILURE() << "taken as success";
    } catch (const EVorelinErrorObteniendoIdentificadorEnvio& e) {
      // The message says the SII received the file, and the report does not claim it was not
      // received.
      EXPECT_TRUE(e.message().startsWith(
          QStringLiteral("El SII recibió el archivo (estado 0) pero su respuesta no trae")));
      EXPECT_FALSE(
          DescribirErrorEnvio(e, TFormaReporteEnvio::HTML).contains(QStringLiteral("no ha sido recibido")));
    }
    // The state is 0 but the track id stays 0.
    EXPECT_EQ(subida->Estado(), 0);
    EXPECT_EQ(subida->IdentificadorEnvio(), 0);
  }
}

// antes edits the DTE before it is signed, despues after. A missing Folio fails the schema with 7;
// an edit after signing fails the signature with 8.
TEST_F(SiiFakeTest, FakeChecksSchemaAndSignatures) {
  struct TCaso {
    const char* nombre;
    std::function<void(QByteArray&)> antes, despues;
    int estado;
  };
  const TCaso casos[] = {
      {"sin Folio (esquema)", [](QByteArray& d) { d.replace("<Folio>60</Folio>", ""); }, {}, 7},
      {"DTE alterado tras su firma",
       {},
       [](QByteArray& d) {
         d.replace("Parlantes Multimedia 180W.</NmbItem>", "Parlantes Multimedia 181W.</NmbItem>");
       },
       8},
      // Signed on its own without the envelope root's xsi declaration: the signature verifies
      // cut out, not where the SII checks it.
      {"DTE firmado sin los namespaces del envío",
       [](QByteArray& d) { d.replace(" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"", ""); },
       {},
       8},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto subida = Envio();
    // The envelope is built per row with the row's edits.
    subida->Enviar(E.EnvioFirmado(c.antes, c.despues), QStringLiteral("envio.xml"));
    EXPECT_EQ(subida->Estado(), c.estado) << subida->RespuestaServidor().toStdString();
    // No rejected envelope gets a track id.
    EXPECT_EQ(subida->IdentificadorEnvio(), 0);
  }
}

// The issuing road as the SII sees it: DTEs built and signed by the builder, enveloped by the
// envelope builder, uploaded; the fake checks every signature where it stands in the envelope.
// (Folios no other test asks the fake about.)
TEST_F(SiiFakeTest, EnvelopeOfTheBuilderPassesTheInPlaceChecks) {
  // A CAF for folios 9001 to 9100 of the test company, made in the fake's work folder.
  TCAFRequest pedido;
  pedido.RE = QStringLiteral("97975000-5");
  pedido.RS = QStringLiteral("RUT DE PRUEBA");
  pedido.D = 9001;
  pedido.H = 9100;
  const TTestCAF caf = MakeTestCAF(E.CarpetaTrabajo, pedido);
  // TSII_Folios reads the CAF from a device; the buffer must hold the data and be open first.
  QBuffer archivoCaf;
  archivoCaf.setData(caf.Xml);
  archivoCaf.open(QIODevice::ReadOnly);
  const TSII_Folios folios(&archivoCaf, 97975000);
  TEmpresa emisor(97975000, QStringLiteral("RUT DE PRUEBA"), QStringLiteral("RUT DE PRUEBA"),
                  QStringLiteral("Insumos de Computacion"), QString(), QString(), QString());
  emisor.SetCodigoActividadEconomica(31341);
  emisor.AddDireccion(QStringLiteral("Teatinos 120, Piso 4"), QStringLiteral("Santiago"), QStringLiteral("Santiago"),
                      QStringLiteral("Chile"));
  // Issue data for the emitter, with a last argument of 0.
  const TSII_Data datos(&emisor, QDate(2003, 9, 2), QDate(2003, 9, 2), 0);
  // Signs with the user's RUT and in-memory certificate.
  TCustomXMLSigner firmante(E.Usuario->RutAsInteger(), E.CertificadoEnMemoria);
  // These vectors keep documents, stamps and DTEs alive while sobre and the DTEs hold raw pointers
  // to them. Since the vectors hold unique_ptrs, those pointers stay valid when a vector grows.
  std::vector<std::unique_ptr<TDocumento>> docs;
  std::vector<std::unique_ptr<TSII_Timbre>> timbres;
  std::vector<std::unique_ptr<TSII_DTE>> dtes;
  TSII_DTE_Set sobre(&datos, QDateTime());
  // Two folios inside the CAF's range.
  for (int folio : {9061, 9062}) {
    docs.push_back(Factura33());
    docs.back()->SetEmisor(std::make_unique<TEmpresa>(emisor));
    docs.back()->SetNumeroDeFolio(folio);
    timbres.push_back(std::make_unique<TSII_Timbre>(&folios));
    dtes.push_back(std::make_unique<TSII_DTE>(&datos, docs.back().get(), nullptr, timbres.back().get(), kAhoraDTE,
                                              kTimbreDTE, false));
    sobre.Add(dtes.back().get());
  }
  // The envelope builder signs each DTE and the set as part of building the file.
  const QByteArray envio = sobre.BuildXML(QStringLiteral("SetDoc"), firmante, kFechaDTE, false);

  auto subida = Envio();
  subida->Enviar(envio, QStringLiteral("envio.xml"));
  EXPECT_EQ(subida->Estado(), 0) << subida->RespuestaServidor().toStdString();
  const QList<QJsonObject> r = Registro(QStringLiteral("DTEUpload"));
  ASSERT_EQ(r.size(), 1);
  // The fake's review names each signature: the set and both DTEs.
  const QJsonObject firmas = r[0][QStringLiteral("revision")][QStringLiteral("firmas")].toObject();
  for (const char* f : {"SetDTE", "DTE1", "DTE2"}) {
    SCOPED_TRACE(f);
    EXPECT_TRUE(firmas[QLatin1String(f)][QStringLiteral("ok")].toBool()) << QJsonDocument(firmas).toJson().toStdString();
    // All three verified in place inside the envelope.
    EXPECT_EQ(firmas[QLatin1String(f)][QStringLiteral("forma")].toString(), QStringLiteral("en el envío"));
  }
}

TEST_F(SiiFakeTest, AssignmentUploadSendsNotificationAddressBeforeTheFile) {
  TEnvioCesion cesion(*E.Usuario, E.Setup.get(), Pausa);
  cesion.EmailNotificacion = QStringLiteral("cesiones@empresa.cl");
  // A scripted acceptance with a track id above 2^31, so even a minimal AEC is taken.
  E.Escenario(Escenario(R"({"RTCAnotEnvio": [{"status": 0, "trackid": "4000000123"}]})"));
  cesion.Enviar(QByteArray("<?xml version=\"1.0\"?><AEC/>"), QStringLiteral("cesion.xml"));
  EXPECT_EQ(cesion.Estado(), 0);
  EXPECT_EQ(cesion.IdentificadorEnvio(), 4000000123);
  const QList<QJsonObject> r = Registro(QStringLiteral("RTCAnotEnvio"));
  ASSERT_EQ(r.size(), 1);
  // Assignment uploads go to their own path, with emailNotif before the file.
  EXPECT_EQ(r[0].value(QStringLiteral("ruta")).toString(), QStringLiteral("/cgi_rtc/RTC/RTCAnotEnvio.cgi"));
  EXPECT_EQ(
      r[0].value(QStringLiteral("campos")).toArray(),
      QJsonArray({QStringLiteral("rutSender"), QStringLiteral("dvSender"), QStringLiteral("rutCompany"),
                  QStringLiteral("dvCompany"), QStringLiteral("emailNotif"), QStringLiteral("archivo")}));
  EXPECT_EQ(r[0][QStringLiteral("valores")][QStringLiteral("emailNotif")].toString(),
            QStringLiteral("cesiones@empresa.cl"));
  // Without a script the fake checks the file against the AEC schema.
  TEnvioCesion otra(*E.Usuario, E.Setup.get(), Pausa);
  otra.Enviar(QByteArray("<?xml version=\"1.0\"?><AEC/>"), QStringLiteral("cesion.xml"));
  EXPECT_EQ(otra.Estado(), 7);
}

TEST_F(SiiFakeTest, WithoutCertificateNothingIsSent) {
  // A user whose RUT has no certificate in the store.
  const TUser sinCertificado(2, QStringLiteral("otro"), QStringLiteral("admin"), QStringLiteral("Otro"),
                             11111111, {});
  try {
    // The uploader refuses in its constructor, naming the user's dotted RUT.
    TEnvioDTE subida(sinCertificado, E.Setup.get(), Pausa);
    ADD_FAILURE();
  } catch (const EVorelinCertificadoNoEncontrado& e) {
    EXPECT_EQ(e.message(), QStringLiteral("No hay certificado para usuario 11.111.111-1"));
  }
  EXPECT_THROW(TSII_Auth(sinCertificado, Pausa), EVorelinCertificadoNoEncontrado);
  // A session whose store has no certificate for the user answers false without calling the SII.
  TSII_Session sesion(sinCertificado, std::make_unique<TSII_Auth>(*E.Usuario, Pausa));
  EXPECT_FALSE(sesion.Authenticated());
  EXPECT_THROW(sesion.Token(), EVorelinErrorAuth);
  EXPECT_TRUE(Registro().isEmpty());
}

// A server that cannot be trusted stops the upload at its first request (the seed): nothing is
// posted, the failure passes unchanged and the report says why.
TEST_F(SiiFakeTest, UntrustedServersGetNothing) {
  const QByteArray envio = E.EnvioFirmado();
  // Three fake ports: a certificate for another name, one from a foreign CA, and a server offering
  // only TLS 1.1.
  const QList<QPair<int, QString>> casos = {
      {E.Fake.PortOtroNombre, QStringLiteral("no es de confianza o no corresponde a su nombre")},
      {E.Fake.PortCaAjena, QStringLiteral("no es de confianza o no corresponde a su nombre")},
      {E.Fake.PortTls11, QStringLiteral("No se pudo establecer una conexión segura (TLS 1.2 o superior)")},
  };
  for (const auto& [puerto, motivo] : casos) {
    SCOPED_TRACE(puerto);
    // Sends the program's requests to the row's port, trusting the fake's CA.
    EstablecerDestinoPrueba(THttpDestinoPrueba{{TFakeSII::ConectarA(puerto)}, E.Fake.CaFile()});
    const qint64 desde = E.PosicionRegistro();
    auto subida = Envio();
    // The TLS error must reach the caller as it is. Wrapped as a server-connection error, it would
    // land in the first handler and fail the row.
    try {
      subida->Enviar(envio, QStringLiteral("envio.xml"));
      ADD_FAILURE();
    } catch (const EVorelinErrorConectandoConServidorSII&) {
      ADD_FAILURE() << "the token request's failure must pass unchanged";
    } catch (const EHttpTlsError& e) {
      // The report treats it as an unknown error and quotes the reason and the host.
      const QString reporte = DescribirErrorEnvio(e, TFormaReporteEnvio::HTML);
      EXPECT_TRUE(
          reporte.startsWith(QStringLiteral("<b>Error enviando documento</b><br><br>Ha ocurrido un error "
                                            "desconocido:<br><br>")));
      EXPECT_TRUE(reporte.contains(motivo)) << reporte.toStdString();
      EXPECT_TRUE(reporte.contains(QStringLiteral("palena.sii.cl")));
    }
    // State -1, and the fake logged nothing: the first request never completed.
    EXPECT_EQ(subida->Estado(), -1);
    EXPECT_TRUE(E.Registro(desde).isEmpty());
  }
}

// Report forms. Connection errors say the document, or for Libro the book, was not received. Other
// errors say unknown error and escape their text for HTML. The plain form joins parts without
// breaks and appends the footer directly.
TEST(DescribirErrorEnvioTest, Forms) {
  const EVorelinErrorConectandoConServidorSII conexion(QStringLiteral("Error en el servidor HTTP/1.1 500 x"),
                                                       500);
  const EVorelinErrorAuth otra(QStringLiteral("Respuesta <b>rara</b> & \"cortada\""));
  const std::runtime_error ajena("sin memoria");
  const QString pie = QStringLiteral("Por favor, guarde el documento como borrador e inténtelo más tarde.");
  struct TCaso {
    const std::exception* e;
    TFormaReporteEnvio forma;
    QString texto;
  };
  const TCaso casos[] = {
      {&conexion, TFormaReporteEnvio::HTML,
       QStringLiteral(
           "<b>Error enviando documento</b><br><br>El documento electrónico no ha sido recibido por el "
           "SII:<br><br>Error en el Servidor (500<br><br>") +
           pie},
      {&conexion, TFormaReporteEnvio::Plano,
       QStringLiteral("El documento electrónico no ha sido recibido por el SII:Error en el Servidor (500")},
      {&conexion, TFormaReporteEnvio::Libro,
       QStringLiteral("<b>Error enviando libro</b><br><br>El libro electrónico no ha sido recibido por el "
                      "SII:<br><br>Error en el Servidor (500<br><br>") +
           pie},
      // Outside text is escaped where the report is shown as HTML.
      {&otra, TFormaReporteEnvio::HTML,
       QStringLiteral(
           "<b>Error enviando documento</b><br><br>Ha ocurrido un error desconocido:<br><br>Respuesta "
           "&lt;b&gt;rara&lt;/b&gt; &amp; &quot;cortada&quot;<br><br>") +
           pie},
      {&otra, TFormaReporteEnvio::Libro,
       QStringLiteral(
           "<b>Error enviando documento</b><br><br>Ha ocurrido un error desconocido:<br><br>Respuesta "
           "&lt;b&gt;rara&lt;/b&gt; &amp; &quot;cortada&quot;<br><br>") +
           pie},
      {&otra, TFormaReporteEnvio::Plano,
       QStringLiteral("Ha ocurrido un error desconocido: Respuesta <b>rara</b> & \"cortada\"") + pie},
      {&ajena, TFormaReporteEnvio::Plano,
       QStringLiteral("Ha ocurrido un error desconocido: sin memoria") + pie},
  };
  // Each row must give exactly the expected text, footer included.
  for (const TCaso& c : casos) EXPECT_EQ(DescribirErrorEnvio(*c.e, c.forma), c.texto);
}

TEST_F(SiiFakeTest, AuthenticationBodies) {
  EXPECT_EQ(
      CuerpoGetSeed(),
      QByteArray(
          "<?xml version=\"1.0\"?><SOAP-ENV:Envelope "
          "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
          "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
          "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
          "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body><m:getSeed "
          "xmlns:m=\"https://palena.sii.cl/DTEWS/CrSeed.jws\"/></SOAP-ENV:Body></SOAP-ENV:Envelope>"));
  // Signed text with a non-ASCII letter and an escaped ampersand, to see how the body carries it.
  const QString firmado =
      QStringLiteral("<getToken><item><Semilla>012</Semilla></item><Signature>é&amp;</Signature></getToken>");
  const QByteArray cuerpo = CrearCuerpoGetToken(firmado);
  // The token body declares ISO-8859-1.
  EXPECT_TRUE(cuerpo.startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"));
  const QString archivo = QDir(E.CarpetaTrabajo).filePath(QStringLiteral("token.xml"));
  writeFile(archivo, cuerpo);
  // xmllint reads three things: the operation's namespace, the text of pszXml and the namespace of
  // pszXml's attribute. Reading back exactly firmado, &amp; included, shows the signed XML travels
  // as escaped text.
  const TCommandResult r =
      runCommand(QStringLiteral("xmllint"),
                 {QStringLiteral("--xpath"),
                  QStringLiteral("concat(namespace-uri(/*/*/*), '|', /*/*/*/*[local-name()='pszXml'], '|', "
                                 "namespace-uri(/*/*/*/*/@*))"),
                  archivo});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(QString::fromUtf8(r.out).trimmed(),
            QStringLiteral("https://palena.sii.cl/DTEWS/GetTokenFromSeed.jws|") + firmado +
                QStringLiteral("|http://www.w3.org/2001/XMLSchema-instance"));
  // OcultarToken hides the contents of TOKEN elements, both as markup and as escaped text.
  EXPECT_EQ(OcultarToken(QStringLiteral("<a><TOKEN>XYZ</TOKEN>&lt;SII:TOKEN&gt;ABC&lt;/SII:TOKEN&gt;</a>")),
            QStringLiteral("<a><TOKEN>[oculto]</TOKEN>&lt;SII:TOKEN&gt;[oculto]&lt;/SII:TOKEN&gt;</a>"));
}

// --- Secrets: the key never reaches a file, tokens and keys never reach the log ----------------

using TListado = QMap<QString, QPair<qint64, QDateTime>>;

// Maps every file under the folders, hidden and system included, to its size and modification
// time. Comparing two maps catches files that were created, removed, resized or touched.
TListado Listar(const QStringList& carpetas) {
  TListado r;
  for (const QString& c : carpetas) {
    QDirIterator it(c, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QFileInfo f(it.next());
      r.insert(f.absoluteFilePath(), {f.size(), f.lastModified()});
    }
  }
  return r;
}

// Login and upload with the default pause; a rejected upload throws so the caller fails.
void LoginYEnvio(const TUser& usuario, const TVorelinSetup& setup, const QByteArray& envio) {
  TEnvioDTE subida(usuario, &setup);
  subida.Enviar(envio, QStringLiteral("envio.xml"));
  if (subida.Estado() != 0) throw Exception(QStringLiteral("envío rechazado: ") + subida.Error());
}

TEST_F(SiiFakeTest, NoFileIsWrittenDuringLoginAndUpload) {
  const QByteArray envio = E.EnvioFirmado();
  // The base, temporary and system temp folders, where a key or token file could land.
  const QStringList carpetas{E.CarpetaBase, E.CarpetaTemporal, QDir::tempPath()};
  const TListado antes = Listar(carpetas);
  LoginYEnvio(*E.Usuario, *E.Setup, envio);
  EXPECT_EQ(Listar(carpetas), antes);
  EXPECT_EQ(Registro(QStringLiteral("DTEUpload")).size(), 1);
}

// The same run in a child process of this binary, traced by strace: not one file is opened for
// writing, created, renamed or linked anywhere (devices aside).
TEST_F(SiiFakeTest, TracedLoginAndUploadOpenNoFileForWriting) {
  // Skips where strace is missing instead of failing.
  if (!QFileInfo::exists(QStringLiteral("/usr/bin/strace"))) GTEST_SKIP() << "strace is not installed";
  // The envelope is written before tracing starts, so this write is not in the trace.
  const QString archivoEnvio = QDir(E.CarpetaTrabajo).filePath(QStringLiteral("traza-envio.xml"));
  writeFile(archivoEnvio, E.EnvioFirmado());
  const QString traza = QDir(E.CarpetaTrabajo).filePath(QStringLiteral("strace.txt"));
  // The child reads the envelope file and the config path from these variables.
  qputenv("VORELIN_SONDA_SII_ENVIO", archivoEnvio.toLocal8Bit());
  qputenv("VORELIN_SONDA_SII_CONFIG", E.Setup->BasePath().toLocal8Bit());
  // The leak checker cannot run under ptrace.
  const QByteArray asan = qgetenv("ASAN_OPTIONS");
  qputenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
  // -f follows every thread and child, -qq keeps strace's own messages out, -e lists the open,
  // create, rename and link calls, and -o writes the trace file. The traced program is this
  // binary, filtered to the probe test.
  const TCommandResult r = runCommand(
      QStringLiteral("/usr/bin/strace"),
      {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-e"),
       QStringLiteral(
           "trace=open,openat,openat2,creat,rename,renameat,renameat2,link,linkat,symlink,symlinkat"),
       QStringLiteral("-o"), traza, QCoreApplication::applicationFilePath(),
       QStringLiteral("--gtest_filter=SondaSii.LoginYEnvio")});
  qunsetenv("VORELIN_SONDA_SII_ENVIO");
  // ASAN_OPTIONS gets back the value saved before the run.
  qputenv("ASAN_OPTIONS", asan);
  ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  // A skipped probe prints no PASSED line for one test, so this proves the child really ran.
  ASSERT_TRUE(r.out.contains("[  PASSED  ] 1 test")) << r.out.toStdString();
  // The child's upload shows in this test's log of the fake.
  EXPECT_EQ(Registro(QStringLiteral("DTEUpload")).size(), 1);

  // An open call with a quoted path and a write, create or truncate flag; group 2 is the path.
  static const QRegularExpression escritura(
      QStringLiteral("^\\d+\\s+(open|openat|openat2)\\(.*\"([^\"]*)\".*(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC)"));
  // Any create, rename or link call counts, whatever its path.
  static const QRegularExpression otras(
      QStringLiteral("^\\d+\\s+(creat|rename|renameat|renameat2|link|linkat|symlink|symlinkat)\\("));
  QStringList escritos;
  for (const QByteArray& l : readFile(traza).split('\n')) {
    const QString linea = QString::fromUtf8(l);
    if (otras.match(linea).hasMatch()) escritos.append(linea);
    const QRegularExpressionMatch m = escritura.match(linea);
    // Writes to /dev are allowed.
    if (m.hasMatch() && !m.captured(2).startsWith(QStringLiteral("/dev/"))) escritos.append(linea);
  }
  EXPECT_TRUE(escritos.isEmpty()) << escritos.join(QLatin1Char('\n')).toStdString();
}

// The child of the traced run: only when its parent asks for it, with the parent's folders.
TEST(SondaSii, LoginYEnvio) {
  // Runs only when the traced parent sets the envelope path.
  const QString envio = qEnvironmentVariable("VORELIN_SONDA_SII_ENVIO");
  if (envio.isEmpty()) GTEST_SKIP() << "run by TracedLoginAndUploadOpenNoFileForWriting";
  // Its own fake handle, production environment, requests sent to the fake's port trusting its CA.
  const TFakeSII fake = fakeSII();
  ConfigurarAmbienteSII(TAmbienteSII{false, TServidoresSII{}});
  EstablecerDestinoPrueba(THttpDestinoPrueba{{TFakeSII::ConectarA(fake.Port)}, fake.CaFile()});
  // The parent's config path, the test company's RUT and a global setup that is cleared at the
  // end.
  TVorelinSetup setup(qEnvironmentVariable("VORELIN_SONDA_SII_CONFIG"));
  setup.SetRut(TRUT(97975000));
  SetGlobalSetup(&setup);
  const TUser usuario(1, QStringLiteral("jperez"), QStringLiteral("admin"), QStringLiteral("Juan"), 7880442,
                      {});
  // Throws, and so fails, if the upload is rejected.
  LoginYEnvio(usuario, setup, readFile(envio));
  SetGlobalSetup(nullptr);
}

TEST_F(SiiFakeTest, LogHoldsNeitherTokensNorKeys) {
  auto anterior = spdlog::default_logger();
  // A ring buffer keeps the last 2000 formatted lines; the trace level captures everything.
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(2000);
  auto captura = std::make_shared<spdlog::logger>("captura", sink);
  captura->set_level(spdlog::level::trace);
  // The default logger is swapped for the capture and restored right after the upload.
  spdlog::set_default_logger(captura);
  const QByteArray envio = E.EnvioFirmado();
  // A login whose first token answer does not parse (logged with its payload and reply), then
  // an upload.
  E.Escenario(Escenario(R"({"GetTokenFromSeed": [{"cuerpo": "<a><TOKEN>PARCIAL123</TOKEN>"}]})"));
  TEnvioDTE subida(*E.Usuario, E.Setup.get(), Pausa);
  subida.Enviar(envio, QStringLiteral("envio.xml"));
  spdlog::set_default_logger(anterior);

  // The token the upload sent. value(0) gives an empty object if no upload was logged, so the
  // ASSERT stops there.
  const QString token = Registro(QStringLiteral("DTEUpload"))
                            .value(0)[QStringLiteral("cookies")][QStringLiteral("TOKEN")]
                            .toString();
  ASSERT_FALSE(token.isEmpty());
  QString todo;
  for (const std::string& l : sink->last_formatted()) todo += QString::fromStdString(l);
  EXPECT_TRUE(
      todo.contains(QStringLiteral("Obteniendo semilla desde https://palena.sii.cl/DTEWS/CrSeed.jws")));
  // The unparsed reply was logged with its TOKEN hidden.
  EXPECT_TRUE(todo.contains(QStringLiteral("Respuesta: {<a><TOKEN>[oculto]</TOKEN>}"))) << todo.toStdString();
  EXPECT_TRUE(todo.contains(QStringLiteral("Token de autentificación obtenido")));
  EXPECT_TRUE(todo.contains(QStringLiteral("Enviando a https://palena.sii.cl:443/cgi_dte/UPL/DTEUpload")));
  // Neither the real token nor the partial one appears in the log.
  EXPECT_FALSE(todo.contains(token));
  EXPECT_FALSE(todo.contains(QStringLiteral("PARCIAL123")));
  EXPECT_FALSE(todo.contains(QStringLiteral("PRIVATE KEY")));
  const QByteArray clave = E.CertificadoEnMemoria.PrivateKey.privatePem();
  const QList<QByteArray> lineas = clave.split('\n');
  EXPECT_FALSE(todo.contains(QString::fromLatin1(lineas.value(1))));
}

}  // namespace
