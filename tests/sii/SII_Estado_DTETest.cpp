// State queries of documents and uploads against the fake SII, which answers from the documents
// it accepted (DOK when the data match, DNK when not, FAU for a document it never received) unless
// the scenario says otherwise.

#include "sii/SII_Estado_DTE.h"

#include "platform/http/Soap.h"
#include "sii/EntornoFakeSII.h"
#include "sii/EnvioDTE.h"
#include "sii/SII_Session.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace vorelin;
using namespace vorelin::test;

namespace {

class EstadoDTETest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TEntornoFakeSII& e = TEntornoFakeSII::Instancia();
    e.Restablecer();
    // One accepted upload of the example envelope, and a token for the queries.
    TEnvioDTE subida(*e.Usuario, e.Setup.get(), std::make_shared<TPausaRegistrada>());
    subida.Enviar(e.EnvioFirmado(), QStringLiteral("envio.xml"));
    ASSERT_EQ(subida.Estado(), 0);
    TrackId = subida.IdentificadorEnvio();
    auto sesion = CrearSesionSII(*e.Usuario, std::make_shared<TPausaRegistrada>());
    Token = new QString(sesion->Token());
  }
  static void TearDownTestSuite() { delete Token; }

  void SetUp() override {
    E.Restablecer();
    Desde = E.PosicionRegistro();
  }
  void TearDown() override { E.Liberar(); }

  // The example envelope's DTE: issuer 97975000-5, type 33, folio 60, receiver 77777777-7,
  // 13 October 2003, 119000 pesos.
  std::unique_ptr<TSII_Estado_DTE> Consultar(int64_t Folio = 60, int64_t Total = 119000,
                                             QDate Fecha = QDate(2003, 10, 13)) {
    return ConsultarEstadoDTE(97975000, 77777777, *Token, 33, Folio, Fecha, Total, *E.Usuario);
  }
  void Guion(const QString& Endpoint, const QJsonObject& Respuesta) {
    E.Escenario(QJsonObject{{Endpoint, QJsonArray{Respuesta}}});
  }
  QJsonObject Parametros(const QString& Endpoint) const {
    const QList<QJsonObject> r = E.Registro(Desde, Endpoint);
    return r.isEmpty() ? QJsonObject() : r.last().value(QStringLiteral("parametros")).toObject();
  }

  TEntornoFakeSII& E = TEntornoFakeSII::Instancia();
  qint64 Desde = 0;
  static inline int64_t TrackId = 0;
  static inline QString* Token = nullptr;
};

TEST_F(EstadoDTETest, DocumentStatesFromTheDocumentsTheFakeReceived) {
  struct TCaso {
    const char* nombre;
    int64_t folio, total;
    const char* estado;
    int errCode;
  };
  const TCaso casos[] = {
      {"datos coinciden", 60, 119000, "DOK", 0},
      {"otro monto", 60, 119001, "DNK", 3},
      {"folio no recibido", 61, 119000, "FAU", 2},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto r = Consultar(c.folio, c.total);
    ASSERT_TRUE(r->Consultado()) << r->Error().toStdString();
    EXPECT_EQ(r->Estado(), QLatin1String(c.estado));
    EXPECT_EQ(r->ErrCode(), c.errCode);
    EXPECT_FALSE(r->GlosaEstado().isEmpty());
    EXPECT_FALSE(r->NumAtencion().isEmpty());
    EXPECT_TRUE(r->Error().isEmpty());
    EXPECT_TRUE(r->RawResponse().contains(QLatin1String(c.estado)));
  }
  // What was sent, in the service's terms.
  const QJsonObject p = Parametros(QStringLiteral("QueryEstDte"));
  EXPECT_EQ(p.value(QStringLiteral("RutConsultante")).toString(), QStringLiteral("7880442"));
  EXPECT_EQ(p.value(QStringLiteral("DvConsultante")).toString(), QStringLiteral("4"));
  EXPECT_EQ(p.value(QStringLiteral("RutCompania")).toString(), QStringLiteral("97975000"));
  EXPECT_EQ(p.value(QStringLiteral("DvCompania")).toString(), QStringLiteral("5"));
  EXPECT_EQ(p.value(QStringLiteral("DvReceptor")).toString(), QStringLiteral("7"));
  EXPECT_EQ(p.value(QStringLiteral("FechaEmisionDte")).toString(), QStringLiteral("13-10-2003"));
  EXPECT_EQ(p.value(QStringLiteral("Token")).toString(), *Token);
  (void)Consultar(60, 119000, QDate(2024, 3, 5));
  EXPECT_EQ(Parametros(QStringLiteral("QueryEstDte")).value(QStringLiteral("FechaEmisionDte")).toString(),
            QStringLiteral("05-03-2024"));
}

TEST_F(EstadoDTETest, ScriptedAnswersKeepTheirFields) {
  // A gloss written over several lines becomes one line; "002" is an answer (the token expired).
  Guion(QStringLiteral("QueryEstDte"),
        QJsonObject{
            {QStringLiteral("estado"), QStringLiteral("DNK")},
            {QStringLiteral("err_code"), QStringLiteral("3")},
            {QStringLiteral("glosa_err"), QStringLiteral("Monto no coincide\n      con el\r\n   registrado")},
            {QStringLiteral("num_atencion"), QStringLiteral("123 ( 2024/03/05 10:00:00)")}});
  auto r = Consultar();
  ASSERT_TRUE(r->Consultado()) << r->Error().toStdString();
  EXPECT_EQ(r->GlosaErr(), QStringLiteral("Monto no coincide con el registrado"));
  EXPECT_EQ(r->NumAtencion(), QStringLiteral("123 ( 2024/03/05 10:00:00)"));
  EXPECT_FALSE(r->TokenInactivo());

  Guion(QStringLiteral("QueryEstDte"), QJsonObject{{QStringLiteral("estado"), QStringLiteral("002")}});
  r = Consultar();
  ASSERT_TRUE(r->Consultado());
  EXPECT_EQ(r->Estado(), QStringLiteral("002"));
  EXPECT_TRUE(r->TokenInactivo());
  // A token the SII never gave is answered "002" as well.
  r = ConsultarEstadoDTE(97975000, 77777777, QStringLiteral("NOEXISTE"), 33, 60, QDate(2003, 10, 13), 119000,
                         *E.Usuario);
  EXPECT_TRUE(r->TokenInactivo());
}

// A failed query leaves every field as it was: nothing of it can pass for a state.
TEST_F(EstadoDTETest, FailedQueriesChangeNothing) {
  struct TCaso {
    const char* nombre;
    const char* respuesta;
    const char* error;
  };
  const TCaso casos[] = {
      {"falla SOAP", R"({"fault": "java.lang.NullPointerException"})", "java.lang.NullPointerException"},
      {"HTTP 500", R"({"http": 500, "cuerpo": "error"})", "respondió HTTP/1.1 500"},
      {"HTML", R"({"html": true})", "no es un documento XML válido"},
      {"sin ERR_CODE", R"({"estado": "EPR", "glosa_estado": "Nuevo", "err_code": null})", "no trae ERR_CODE"},
      {"ERR_CODE no numérico", R"({"estado": "EPR", "err_code": "x1"})", "'x1' is not a valid integer value"},
      {"respuesta interior inválida",
       R"({"cuerpo": "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><r><ret>&lt;a&gt;</ret></r></soapenv:Body></soapenv:Envelope>"})",
       "no es un documento XML válido"},
      {"conexión cortada", R"({"cortar": true})", "se cortó"},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    TSII_Estado_DTE consulta(*Token, *E.Usuario);
    ASSERT_TRUE(consulta.getEstado(TRUT(97975000), TRUT(77777777), 33, 60, QDate(2003, 10, 13), 119000));
    ASSERT_EQ(consulta.Estado(), QStringLiteral("DOK"));
    const QString glosa = consulta.GlosaEstado();
    const QString numAtencion = consulta.NumAtencion();
    Guion(QStringLiteral("QueryEstDte"), QJsonDocument::fromJson(QByteArray(c.respuesta)).object());
    EXPECT_FALSE(consulta.getEstado(TRUT(97975000), TRUT(77777777), 33, 60, QDate(2003, 10, 13), 119000));
    EXPECT_FALSE(consulta.Consultado());
    EXPECT_TRUE(consulta.Error().contains(QString::fromUtf8(c.error))) << consulta.Error().toStdString();
    EXPECT_EQ(consulta.Estado(), QStringLiteral("DOK"));
    EXPECT_EQ(consulta.GlosaEstado(), glosa);
    EXPECT_EQ(consulta.ErrCode(), 0);
    EXPECT_EQ(consulta.NumAtencion(), numAtencion);
  }
}

TEST_F(EstadoDTETest, UploadStates) {
  auto r = ConsultarEstadoEnvio(97975000, *Token, *E.Usuario, TrackId);
  ASSERT_TRUE(r->Consultado()) << r->Error().toStdString();
  EXPECT_EQ(r->Estado(), QStringLiteral("EPR"));
  EXPECT_EQ(r->GlosaEstado(), QStringLiteral("Envio Procesado"));
  EXPECT_TRUE(r->GlosaErr().isEmpty());
  EXPECT_EQ(Parametros(QStringLiteral("QueryEstUp")).value(QStringLiteral("TrackId")).toString(),
            QString::number(TrackId));  // above 2^31, sent whole

  r = ConsultarEstadoEnvio(97975000, *Token, *E.Usuario, 0);
  ASSERT_TRUE(r->Consultado());
  EXPECT_EQ(r->Estado(), QStringLiteral("-3"));
  EXPECT_EQ(Parametros(QStringLiteral("QueryEstUp")).value(QStringLiteral("TrackId")).toString(),
            QStringLiteral("0"));
  EXPECT_EQ(Parametros(QStringLiteral("QueryEstUp")).value(QStringLiteral("DvCompania")).toString(),
            QStringLiteral("5"));

  Guion(QStringLiteral("QueryEstUp"),
        QJsonObject{{QStringLiteral("fault"), QStringLiteral("Servicio caído")}});
  r = ConsultarEstadoEnvio(97975000, *Token, *E.Usuario, TrackId);
  EXPECT_FALSE(r->Consultado());
  EXPECT_TRUE(r->Estado().isEmpty());
  EXPECT_TRUE(r->Error().contains(QStringLiteral("Servicio caído")));
}

// The fake's credit-assignment registry answers the state of an assignment upload it received.
TEST_F(EstadoDTETest, AssignmentRegistryAnswersItsUploads) {
  TEnvioCesion cesion(*E.Usuario, E.Setup.get(), std::make_shared<TPausaRegistrada>());
  E.Escenario(
      QJsonObject{{QStringLiteral("RTCAnotEnvio"), QJsonArray{QJsonObject{{QStringLiteral("status"), 0}}}}});
  cesion.Enviar(QByteArray("<?xml version=\"1.0\"?><AEC/>"), QStringLiteral("cesion.xml"));
  ASSERT_EQ(cesion.Estado(), 0);
  const TSoapCliente registro(QStringLiteral("https://palena.sii.cl/DTEWS/services/wsRPETCConsulta"),
                              QString::fromLatin1(kNamespaceServiciosSII));
  auto estado = [&](int64_t trackId) {
    const QString r = registro.Invocar(
        QStringLiteral("getEstEnvio"),
        {{QStringLiteral("Token"), *Token}, {QStringLiteral("TrackId"), QString::number(trackId)}});
    TXmlExternoPtr doc = ParsearXmlExterno(r);
    return doc ? TextoElementoLocal(xmlDocGetRootElement(doc.get()), "ESTADO") : QStringLiteral("(no XML)");
  };
  EXPECT_EQ(estado(cesion.IdentificadorEnvio()), QStringLiteral("EOK"));
  EXPECT_EQ(estado(TrackId), QStringLiteral("-3"));  // a DTE upload is no assignment
}

}  // namespace
