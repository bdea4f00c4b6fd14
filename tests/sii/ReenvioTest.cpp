// Re-sending an issued DTE from the store to the fake SII, and the verification of a document's
// state with its decisions (upload check, re-send or delete questions), against the test
// database and scripted answers of the fake SII.

#include "sii/ReenvioDTE.h"

#include "core/VorelinTypes.h"
#include "core/XMLUtils.h"
#include "db/DAOFactura.h"
#include "db/DocumentoFactory.h"
#include "model/DocumentoElectronico.h"
#include "platform/dialogs/Dialogos.h"
#include "sii/CesionPrueba.h"
#include "sii/PresentadorCesion.h"
#include "sii/SII_Session.h"
#include "sii/SerializacionXML.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// A fixed clock for building envelopes. It shows up as TmstFirmaEnv "2024-05-20T11:22:33" and in
// the name GenerarNombreEnvio gives the envelope, so the tests can expect exact values.
const QDateTime kMomento(QDate(2024, 5, 20), QTime(11, 22, 33));

// xmlsec1's verdict, trusting only the fake's CA, on the signature the XPath selects in the
// envelope (SetDTE's and Documento's IDs registered); empty when it verifies.
QString VerificarSobre(const QByteArray& Xml, const QString& XPathFirma) {
  // The temporary directory lives for the whole test run, and each call overwrites the same
  // sobre.xml. The verdict therefore concerns only the Xml of the latest call.
  static QTemporaryDir dir;
  const QString archivo = QDir(dir.path()).filePath(QStringLiteral("sobre.xml"));
  writeFile(archivo, Xml);
  // Registering ID as the id attribute of SetDTE and Documento lets the signatures' "#ID"
  // references resolve. --node-xpath picks the one signature to check, and only certificates
  // chaining to the fake's CA are accepted.
  const TCommandResult r = runCommand(
      QStringLiteral("xmlsec1"),
      {QStringLiteral("--verify"), QStringLiteral("--enabled-key-data"), QStringLiteral("x509"),
       QStringLiteral("--trusted-pem"), TEntornoFakeSII::Instancia().Fake.CaFile(), QStringLiteral("--id-attr:ID"),
       QStringLiteral("SetDTE"), QStringLiteral("--id-attr:ID"), QStringLiteral("Documento"),
       QStringLiteral("--node-xpath"), XPathFirma, archivo});
  // A zero exit code means the signature verified. Otherwise xmlsec1's stderr is returned, so a
  // failing EXPECT prints the reason.
  return r.exitCode == 0 ? QString() : QString::fromUtf8(r.err);
}

// Uses its own directory and file name, so it never overwrites the file VerificarSobre checks. The
// tests expect validateWithSchema's text to be empty for a valid envelope.
QString ValidarSobre(const QByteArray& Xml) {
  static QTemporaryDir dir;
  const QString archivo = QDir(dir.path()).filePath(QStringLiteral("sobre-xsd.xml"));
  writeFile(archivo, Xml);
  return validateWithSchema(archivo, QStringLiteral("EnvioDTE_v10.xsd"));
}

// Adds the scripted dialogs and helpers that read the stored invoice's SII columns and the files
// on disk to the cession fixture.
class ReenvioTest : public CesionFixture {
 protected:
  void SetUp() override {
    CesionFixture::SetUp();
    // The resolution of the SII's example envelope.
    E.Setup->FechaResolucion = QDate(2003, 9, 2);
    E.Setup->NumeroResolucion = 0;
    // The scripted dialogs are put in use only after the base setup. TearDown releases them before
    // the base teardown, the reverse order.
    Uso = std::make_unique<TDialogosEnUso>(Dialogos);
  }
  void TearDown() override {
    Uso.reset();
    CesionFixture::TearDown();
  }

  // The example invoice stored as the engine writes an issued DTE.
  std::unique_ptr<TDocumento> Factura(int64_t Folio = 60) {
    // The callback edits the signed DTE's bytes before they are loaded. For example, Folio 61
    // turns "<Folio>60</Folio>" into "<Folio>61</Folio>", while the default 60 leaves the bytes
    // unchanged, so each stored invoice gets its own folio.
    TXmlDocPtr dte = LoadXMLFromBytes(DTEFirmadoComoAlmacenado([Folio](QByteArray& t) {
      t.replace("<Folio>60</Folio>", "<Folio>" + QByteArray::number(Folio) + "</Folio>");
    }));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(dte);
    // The DTE is serialized as the SII format and saved as an invoice with that folio. The invoice
    // must carry a DTE reference, which the later tests read and update.
    auto f = GuardarFactura(SerializarXMLSII(dte.get()), Folio);
    EXPECT_TRUE(f && f->RefDTE());
    return f;
  }
  // Returns the raw QVariant, so a NULL column stays distinguishable. Callers convert it with
  // toLongLong, which gives 0 for NULL.
  QVariant TrackIdGuardado(int32_t FacturaID) {
    return scalar(QStringLiteral("SELECT sii_identificador_envio FROM sii_factura_electronica WHERE "
                                 "facturas_factura_id = %1")
                      .arg(FacturaID));
  }
  // NULL columns become '-', so the text always has three parts. For example, FAU, 2 and a glosa
  // "X" give "FAU|2|X", and an empty row state gives "-|-|-". Tests compare section 0 to 1 to drop
  // the glosa.
  QString EstadoGuardado(int32_t FacturaID) {
    return scalar(QStringLiteral("SELECT CONCAT_WS('|', IFNULL(sii_estado_sii, '-'), IFNULL(sii_err_code, '-'), "
                                 "IFNULL(sii_glosa_sii, '-')) FROM sii_factura_electronica WHERE "
                                 "facturas_factura_id = %1")
                      .arg(FacturaID))
        .toString();
  }
  // Collects every file, hidden ones included, under both folders and their subfolders. The list
  // is sorted so that snapshots taken before and after a send compare by plain equality.
  QStringList Archivos() const {
    QStringList r;
    for (const QString& d : {E.CarpetaBase, E.CarpetaTemporal}) {
      QDirIterator it(d, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
      while (it.hasNext()) r << it.next();
    }
    r.sort();
    return r;
  }

  // Records each dialog request and hands out the queued answers instead of showing anything.
  TDialogosGuionados Dialogos;
  std::unique_ptr<TDialogosEnUso> Uso;
};

TEST_F(ReenvioTest, RebuiltEnvelopeHoldsTheStoredDteAndPassesTheOutsideChecks) {
  auto factura = Factura();
  QByteArray almacenado;
  // The stored DTE bytes, the reference the envelope's DTE must match.
  ASSERT_TRUE(ExtraerXMLDTE(conn(), factura->ID(), almacenado));

  QString error;
  TEnvioReenvio envio;
  // The fixed moment makes the envelope's timestamp and file name predictable.
  ASSERT_TRUE(CrearEnvioParaReenvio(conn(), *factura, *E.Usuario, *E.Setup, error, envio, kMomento))
      << error.toStdString();
  EXPECT_EQ(error, QString());
  EXPECT_EQ(envio.Archivo, GenerarNombreEnvio(*factura, kMomento) + QStringLiteral(".xml"));
  EXPECT_EQ(TextoElemento(envio.Xml, "TmstFirmaEnv"), QStringLiteral("2024-05-20T11:22:33"));
  EXPECT_EQ(TextoElemento(envio.Xml, "RutEmisor"), QStringLiteral("97975000-5"));
  EXPECT_EQ(TextoElemento(envio.Xml, "RutEnvia"), QStringLiteral("7880442-4"));
  EXPECT_EQ(TextoElemento(envio.Xml, "RutReceptor"), QStringLiteral("60803000-K"));

  // The DTE inside is the stored one byte for byte, but for the schema location of its root (an
  // envelope's DTE carries none; the DTE's signature does not cover it).
  QByteArray esperado = ElementoDTE(almacenado);
  // Asserting the attribute is there first makes sure the replace below really removes something,
  // so the byte comparison is not vacuous.
  ASSERT_TRUE(esperado.contains(" xsi:schemaLocation=\"http://www.sii.cl/SiiDte DTE_v10.xsd\""));
  esperado.replace(" xsi:schemaLocation=\"http://www.sii.cl/SiiDte DTE_v10.xsd\"", "");
  EXPECT_EQ(CortarElemento(envio.Xml, "DTE"), esperado);

  // Three outside checks: the schema; the envelope's own signature, the Signature directly under
  // the root; and the DTE's signature, checked on the element cut out of the envelope.
  EXPECT_EQ(ValidarSobre(envio.Xml), QString());
  EXPECT_EQ(VerificarSobre(envio.Xml, QStringLiteral("/*/*[local-name()='Signature']")), QString());
  EXPECT_EQ(VerificarRecortado(envio.Xml, "DTE"), QString());
}

TEST_F(ReenvioTest, EnvelopeThatCannotBeRebuiltIsNotSent) {
  struct TCaso {
    const char* nombre;
    const char* sql;  // applied to the stored invoice's DTE row
    const char* error;
  };
  // Cases with an error text expect exactly that text. The last case has nullptr, because either a
  // returned error or a thrown Exception is acceptable there.
  const TCaso casos[] = {
      {"sin XML", "UPDATE sii_dte SET dte_dtexml = NULL", "No se pudo extraer XML desde base de datos"},
      {"XML vacío", "UPDATE sii_dte SET dte_dtexml = ''", "No se pudo extraer XML desde base de datos"},
      {"no es XML", "UPDATE sii_dte SET dte_dtexml = '<DTE><Documento>'", "Error abriendo archivo XML"},
      {"entidad externa",
       "UPDATE sii_dte SET dte_dtexml = '<?xml version=\"1.0\"?><!DOCTYPE DTE [<!ENTITY x SYSTEM "
       "\"file:///etc/passwd\">]><DTE>&x;</DTE>'",
       nullptr},
  };
  auto factura = Factura();
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The UPDATE has no WHERE clause; the single stored invoice makes it hit only its DTE row.
    // Each case overwrites dte_dtexml, so the cases do not depend on each other.
    sql(QString::fromLatin1(c.sql));
    QString error;
    TEnvioReenvio envio;
    bool creado = false;
    QString excepcion;
    // Caught so that a case where building throws instead of returning false still gets its
    // checks.
    try {
      creado = CrearEnvioParaReenvio(conn(), *factura, *E.Usuario, *E.Setup, error, envio, kMomento);
    } catch (const Exception& e) {
      excepcion = e.message();
    }
    EXPECT_FALSE(creado);
    EXPECT_TRUE(envio.Xml.isEmpty());
    if (c.error) {
      EXPECT_EQ(error, QString::fromUtf8(c.error));
      // The re-send object refuses with the same text, and nothing reaches the SII.
      try {
        // The re-send object builds the envelope when it is constructed, so a bad stored XML must
        // make construction throw.
        TReenviarDTE r(conn(), *factura, *E.Usuario, *E.Setup);
        ADD_FAILURE() << "built";
      } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8(c.error));
      }
    } else {
      // The entity is never resolved: either the XML is refused or the signing fails on it.
      EXPECT_FALSE(error.isEmpty() && excepcion.isEmpty());
      // Text from the file the entity names must never reach the envelope.
      EXPECT_FALSE(envio.Xml.contains("root:"));
    }
  }
  // Across all the cases, the fake's log must show no upload at all.
  EXPECT_TRUE(Registro(QStringLiteral("DTEUpload")).isEmpty());
}

TEST_F(ReenvioTest, UserWithoutCertificateCannotRebuildTheEnvelope) {
  auto factura = Factura();
  // A user the fixture gave no certificate; building the re-send must throw before anything is
  // sent.
  TUser otro(2, QStringLiteral("otro"), QString(), QStringLiteral("Otro"), 11111111, QStringLiteral("1"));
  EXPECT_THROW(TReenviarDTE(conn(), *factura, otro, *E.Setup), EVorelinCertificadoNoEncontrado);
}

TEST_F(ReenvioTest, AcceptedResendStoresTheTrackIdAndKeepsACopy) {
  auto factura = Factura();
  const QStringList antes = Archivos();
  // Captures up to 4000 formatted messages at trace level from the default logger. The test can
  // then check that no token or private key is ever logged.
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4000);
  auto anterior = spdlog::default_logger();
  auto captura = std::make_shared<spdlog::logger>("captura", sink);
  captura->set_level(spdlog::level::trace);
  spdlog::set_default_logger(captura);

  // TPausaRegistrada and kMomento stand in for the pause between attempts and the clock, so the
  // run is deterministic.
  TReenviarDTE r(conn(), *factura, *E.Usuario, *E.Setup, std::make_shared<TPausaRegistrada>(), kMomento);
  int64_t ultimo = -1, total = -1;
  // A Total of -1 means the size is unknown and is ignored. The test expects the last Current
  // reported to equal Total, so the upload is reported complete.
  r.OnClientProgress = [&](TEnvioDTE_Base*, int64_t Total, int64_t Current, bool&) {
    if (Total != -1) {
      total = Total;
      ultimo = Current;
    }
  };
  const bool aceptado = r.Enviar();
  // The previous logger is restored before any ASSERT can return early, so a failure cannot leave
  // the capture logger installed.
  spdlog::set_default_logger(anterior);
  ASSERT_TRUE(aceptado) << r.LastError().toStdString();
  // LastError holds the success text as well, not only errors.
  EXPECT_EQ(r.LastError(), QString::fromUtf8("Documento enviado con éxito"));
  EXPECT_GT(total, 0);
  EXPECT_EQ(ultimo, total);

  // One upload, accepted by the fake after its own schema and signature checks.
  const QList<QJsonObject> subidas = Registro(QStringLiteral("DTEUpload"));
  ASSERT_EQ(subidas.size(), 1);
  EXPECT_EQ(subidas[0][QStringLiteral("revision")][QStringLiteral("motivo")].toString(),
            QStringLiteral("recibido"));
  const qint64 trackId = subidas[0][QStringLiteral("respuesta")][QStringLiteral("trackid")].toVariant().toLongLong();
  // A track id above the int32 maximum of 2147483647 shows that both the database column and the
  // in-memory reference keep all 64 bits.
  EXPECT_GT(trackId, 2147483647);
  EXPECT_EQ(TrackIdGuardado(factura->ID()).toLongLong(), trackId);
  EXPECT_EQ(factura->RefDTE()->IdentificadorEnvio(), trackId);

  // The only new file is the copy in Envíos, named after the envelope: no key, no temporary file.
  QStringList nuevos;
  for (const QString& f : Archivos())
    if (!antes.contains(f)) nuevos << f;
  // The Envíos copy is named after the envelope's Archivo and holds the exact bytes sent. Any
  // temporary file or key left behind would show up as an extra entry.
  ASSERT_EQ(nuevos, QStringList{CarpetaEnvios() + QLatin1Char('/') + r.Envio().Archivo});
  EXPECT_EQ(readFile(nuevos[0]), r.Envio().Xml);
  EXPECT_FALSE(readFile(nuevos[0]).contains("PRIVATE KEY"));

  QString todo;
  // Joins every captured line. Each token the fake handed out, and any PEM key header, must be
  // absent from it.
  for (const std::string& l : sink->last_formatted()) todo += QString::fromStdString(l);
  EXPECT_FALSE(todo.isEmpty());
  const QList<QJsonObject> tokens = Registro(QStringLiteral("GetTokenFromSeed"));
  ASSERT_FALSE(tokens.isEmpty());
  for (const QJsonObject& o : tokens) {
    const QString token = o[QStringLiteral("token_entregado")].toString();
    ASSERT_FALSE(token.isEmpty());
    EXPECT_FALSE(todo.contains(token));
  }
  EXPECT_FALSE(todo.contains(QStringLiteral("PRIVATE KEY")));
}

TEST_F(ReenvioTest, RefusedOrBrokenUploadsEndInTheirText) {
  struct TCaso {
    const char* nombre;
    const char* guion;
    bool aceptado;
    const char* texto;  // part of LastError
    bool guardado;      // the track id stored
  };
  // Each script sets the fake's answers to upload requests. In the last case Enviar returns true,
  // yet LastError explains the missing identifier and no track id is stored.
  const TCaso casos[] = {
      {"rechazado", R"({"DTEUpload": [{"status": 7, "revisar": false}]})", false, "", false},
      {"conexión cortada", R"({"DTEUpload": [{"cortar": true}]})", false, "Error enviando documento", false},
      {"HTTP 500", R"({"DTEUpload": [{"http": 500}]})", false, "Error en el Servidor (500", false},
      {"aceptado sin identificador", R"({"DTEUpload": [{"status": 0, "trackid": null}]})", true,
       "no informó un identificador de envío", false},
  };
  auto factura = Factura();
  int n = 0;
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    QJsonObject guion = QJsonDocument::fromJson(c.guion).object();
    // A fresh id per scenario makes the fake treat each case as a new script.
    guion[QStringLiteral("id")] = QStringLiteral("reenvio-%1").arg(++n);
    E.Escenario(guion);
    // The track id is reset both in the table and in memory, so the guardado check reflects only
    // this case.
    sql(QStringLiteral("UPDATE sii_factura_electronica SET sii_identificador_envio = NULL"));
    factura->RefDTE()->SetIdentificadorEnvio(0);
    const QStringList antes = Archivos();
    TReenviarDTE r(conn(), *factura, *E.Usuario, *E.Setup, std::make_shared<TPausaRegistrada>(), kMomento);
    EXPECT_EQ(r.Enviar(), c.aceptado);
    EXPECT_FALSE(r.LastError().isEmpty());
    // An empty texto matches any LastError, so the rejected case relies on the non-empty and
    // not-success checks.
    EXPECT_TRUE(r.LastError().contains(QString::fromUtf8(c.texto))) << r.LastError().toStdString();
    EXPECT_NE(r.LastError(), QString::fromUtf8("Documento enviado con éxito"));
    EXPECT_EQ(TrackIdGuardado(factura->ID()).toLongLong() > 0, c.guardado);
    if (!c.aceptado) {
      // A refused upload leaves no file behind, not even the Envíos copy.
      EXPECT_EQ(Archivos(), antes);
    }
  }
}

// --- Verification -----------------------------------------------------------------------------------

// What the SII answers for a document it never received (the fake may have received the example
// invoice from other tests, so the answer is scripted).
QJsonArray NoRecibido() {
  // FAU with err_code 2. This is the default QueryEstDte answer the verification tests use when a
  // case scripts none.
  return QJsonArray{QJsonObject{{QStringLiteral("estado"), QStringLiteral("FAU")},
                                {QStringLiteral("glosa_estado"), QStringLiteral("DOCUMENTO NO RECIBIDO POR EL SII")},
                                {QStringLiteral("err_code"), 2}}};
}

// Opens a session once to obtain the token that every verification passes to VerificarDocumento.
// Desde records the fake's log position after that session's own requests.
class VerificacionTest : public ReenvioTest {
 protected:
  void SetUp() override {
    ReenvioTest::SetUp();
    auto sesion = CrearSesionSII(*E.Usuario, std::make_shared<TPausaRegistrada>());
    Token = sesion->Token();
    Desde = E.PosicionRegistro();
  }

  // Verifies with the clock at Ahora; Reenviados counts the re-send option's calls.
  void Verificar(TDocumento& Doc, int32_t RutEmpresa, bool Silencioso, QString& Mensaje, const QDateTime& Ahora) {
    // The re-send option only counts its calls, so no real upload happens. Ahora fixes the clock
    // the age rules use.
    TOpcionesVerificarDocumento o;
    o.Reenviar = [this](TDocumento&) { ++Reenviados; };
    o.Ahora = [Ahora] { return Ahora; };
    VerificarDocumento(conn(), Doc, Token, *E.Usuario, RutEmpresa, Silencioso, Mensaje, o);
  }

  QString Token;
  int Reenviados = 0;
};

// The decisions after the state query, one row per case of the rule.
TEST_F(VerificacionTest, DecisionTable) {
  // The question depends on the document's age. hoy is the invoice's own day, ayer is one day
  // later and haceTres three days later. They give the "Reenviar documento", "más de un día" and
  // "más de 3 días" questions in the table.
  const QDate fecha(2003, 10, 13);  // the invoice's date
  const QDateTime hoy(fecha, QTime(16, 0)), ayer(fecha.addDays(1), QTime(9, 30)),
      haceTres(fecha.addDays(3), QTime(8, 0));
  struct TCaso {
    const char* nombre;
    const char* guion;
    int64_t trackId;  // of the document's upload
    int32_t rutEmpresa;
    bool silencioso;
    QDateTime ahora;
    int respuesta;          // to the question
    const char* preguntas;  // main instructions of the dialogs, joined by "|"
    const char* opcion;     // first option of the question
    const char* texto;      // part of the question's content
    int consultasEnvio;     // QueryEstUp requests
    int reenvios;
    const char* estado;     // stored state|err code
    const char* contenido;  // of the closing message
  };
  // Answer 100 picks the first option and 101 the second, as the re-send counts and the deletion
  // test show. trackId 0 means no upload is recorded. A non-zero id with err_code 1 leads to one
  // QueryEstUp request carrying that id.
  const TCaso casos[] = {
      {"ErrCode 11", R"({"QueryEstDte": [{"estado": "DOK", "glosa_estado": "Recibido", "err_code": 11, "glosa_err": "Fuera de plazo"}]})",
       0, kRutEmpresa, false, haceTres, 2, "Recibido", "", "", 0, 0, "DOK|11", "Fuera de plazo"},
      {"ErrCode 1, envío EPR",
       R"({"QueryEstDte": [{"estado": "FAU", "glosa_estado": "No recibido", "err_code": 1, "glosa_err": "Sin datos"}], "QueryEstUp": [{"estado": "EPR", "glosa": "Envio Procesado"}]})",
       3000000123, kRutEmpresa, false, haceTres, 2, "Envio Procesado", "", "", 1, 0, "FAU|1", "El envío fue procesado"},
      {"ErrCode 1, envío -11",
       R"({"QueryEstDte": [{"estado": "FAU", "glosa_estado": "No recibido", "err_code": 1, "glosa_err": "Sin datos"}], "QueryEstUp": [{"estado": "-11", "glosa": "En proceso"}]})",
       3000000123, kRutEmpresa, false, hoy, 2, "En proceso", "", "", 1, 0, "FAU|1", "El envío fue recibido y está en proceso"},
      {"hoy sin envío, reenviar", "{}", 0, kRutEmpresa, false, hoy, 100, "Reenviar documento", "Volver a enviar al SII",
       "(estado: FAU) y no hay registro de un envío al SII. ¿Desea enviar", 0, 1, "FAU|2", nullptr},
      {"hoy sin envío, no enviar", "{}", 0, kRutEmpresa, false, hoy, 101,
       "Reenviar documento|DOCUMENTO NO RECIBIDO POR EL SII", "Volver a enviar al SII", "(estado: FAU)", 0, 0, "FAU|2",
       ""},
      {"ayer sin envío", "{}", 0, kRutEmpresa, false, ayer, 2,
       "Eliminar documento|DOCUMENTO NO RECIBIDO POR EL SII", "Intentar volver a enviar al SII",
       "emitido hace más de un día, y es probable", 0, 0, "FAU|2", ""},
      {"hace 3 días sin envío, reenviar", "{}", 0, kRutEmpresa, false, haceTres, 100, "Eliminar documento",
       "Intentar volver a enviar al SII", "emitido hace más de 3 días, y es probable", 0, 1, "FAU|2", nullptr},
      {"silencioso", "{}", 0, kRutEmpresa, true, haceTres, 2, "", "", "", 0, 0, "FAU|2", nullptr},
      {"documento recibido", "{}", 3000000123, 76543210, false, hoy, 2, "DOCUMENTO NO RECIBIDO POR EL SII", "", "",
       0, 0, "FAU|2", ""},
  };
  const auto base = Factura();
  int n = 0;
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    QJsonObject guion = QJsonDocument::fromJson(c.guion).object();
    // Cases that script no document answer get the not-received one.
    if (!guion.contains(QStringLiteral("QueryEstDte"))) guion[QStringLiteral("QueryEstDte")] = NoRecibido();
    guion[QStringLiteral("id")] = QStringLiteral("verificar-%1").arg(++n);
    E.Escenario(guion);
    // Moving the log position after the scenario loads lets consultasEnvio count only this case's
    // QueryEstUp requests.
    Desde = E.PosicionRegistro();
    Dialogos.Limpiar();
    Dialogos.Responder(c.respuesta);
    Reenviados = 0;
    // The stored state is cleared so the estado column shows only what this case stored.
    sql(QStringLiteral("UPDATE sii_factura_electronica SET sii_estado_sii = NULL, sii_err_code = NULL"));
    // Read again from the database, so no state from an earlier case stays in memory.
    auto factura = LeerFactura(conn(), base->ID(), false);
    ASSERT_TRUE(factura && factura->RefDTE());
    factura->RefDTE()->SetIdentificadorEnvio(c.trackId);

    // Seeded with a marker to prove that verification always replaces the message.
    QString mensaje = QStringLiteral("anterior");
    Verificar(*factura, c.rutEmpresa, c.silencioso, mensaje, c.ahora);

    EXPECT_EQ(EstadoGuardado(factura->ID()).section(QLatin1Char('|'), 0, 1), QString::fromLatin1(c.estado));
    EXPECT_FALSE(mensaje.isEmpty());
    EXPECT_NE(mensaje, QStringLiteral("anterior"));
    QStringList preguntas;
    for (const TTareaDialogo& t : Dialogos.Solicitudes()) preguntas << t.InstruccionPrincipal;
    EXPECT_EQ(preguntas.join(QLatin1Char('|')), QString::fromUtf8(c.preguntas));
    // An empty opcion means the case has no question whose options need checking.
    if (*c.opcion) {
      ASSERT_FALSE(Dialogos.Solicitudes().isEmpty());
      const TTareaDialogo& q = Dialogos.Solicitudes().first();
      ASSERT_EQ(q.Opciones.size(), 2);
      EXPECT_EQ(q.Opciones[0].Texto, QString::fromUtf8(c.opcion));
      EXPECT_TRUE(q.Contenido.contains(QString::fromUtf8(c.texto))) << q.Contenido.toStdString();
    }
    const QList<QJsonObject> envio = Registro(QStringLiteral("QueryEstUp"));
    EXPECT_EQ(envio.size(), c.consultasEnvio);
    if (!envio.isEmpty()) {
      EXPECT_EQ(envio[0][QStringLiteral("parametros")][QStringLiteral("TrackId")].toVariant().toLongLong(), c.trackId);
    }
    EXPECT_EQ(Reenviados, c.reenvios);
    // nullptr skips the closing-message check. An empty text expects a closing dialog with empty
    // content.
    if (c.contenido) {
      ASSERT_FALSE(Dialogos.Solicitudes().isEmpty());
      const TTareaDialogo& cierre = Dialogos.Solicitudes().last();
      EXPECT_EQ(cierre.Contenido, QString::fromUtf8(c.contenido));
      EXPECT_EQ(cierre.Icono, TIconoDialogo::Informacion);
      EXPECT_FALSE(cierre.Detalles.isEmpty());  // the SII's answer as received
    }
  }
}

TEST_F(VerificacionTest, TheQuestionOfTheRejectedOptionsAndTheDeletion) {
  const QDateTime haceTres(QDate(2003, 10, 16), QTime(8, 0));
  // The book note goes with the delete option; the deletion is refused for a booked document
  // and the document keeps its folio.
  {
    // The first invoice goes into the VENTA book, so choosing deletion must throw and leave both
    // the folio and the row in place.
    E.Escenario(QJsonObject{{QStringLiteral("id"), QStringLiteral("libro")}, {QStringLiteral("QueryEstDte"), NoRecibido()}});
    auto factura = Factura();
    factura->AsignarALibro(QDate(2003, 10, 1), 7, QStringLiteral("VENTA"));
    // 101 picks the second option, "Eliminar documento".
    Dialogos.Responder(101);
    QString mensaje;
    EXPECT_THROW(Verificar(*factura, kRutEmpresa, false, mensaje, haceTres), Exception);
    ASSERT_EQ(Dialogos.Solicitudes().size(), 1);
    const TTareaDialogo& q = Dialogos.Solicitudes()[0];
    EXPECT_EQ(q.Opciones[1].Texto, QStringLiteral("Eliminar documento"));
    EXPECT_EQ(q.Opciones[1].Nota, QString::fromUtf8("El documento está registrado en el libro de VENTAS de "
                                                    "Octubre 2003 y este deberá ser rectificado"));
    EXPECT_EQ(factura->NumeroDeFolio(), 60);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM facturas")).toInt(), 1);
  }
  // A document in no book is deleted, and the closing message follows.
  Dialogos.Limpiar();
  E.Escenario(QJsonObject{{QStringLiteral("id"), QStringLiteral("eliminar")}, {QStringLiteral("QueryEstDte"), NoRecibido()}});
  // A second invoice with folio 61. After it is deleted, the count is back to 1: the booked
  // folio-60 invoice from the block above.
  auto factura = Factura(61);
  Dialogos.Responder(101);
  QString mensaje;
  Verificar(*factura, kRutEmpresa, false, mensaje, haceTres);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM facturas")).toInt(), 1);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM facturas WHERE factura_id = %1").arg(factura->ID())).toInt(), 0);
  ASSERT_EQ(Dialogos.Solicitudes().size(), 2);
  // Outside any book, the delete option carries no note.
  EXPECT_EQ(Dialogos.Solicitudes()[0].Opciones[1].Nota, QString());
  EXPECT_EQ(Dialogos.Solicitudes()[1].InstruccionPrincipal, QStringLiteral("DOCUMENTO NO RECIBIDO POR EL SII"));
}

// A query without a usable answer stores nothing over the document's state.
TEST_F(VerificacionTest, FailedQueryStoresNothing) {
  const QDateTime hoy(QDate(2003, 10, 13), QTime(16, 0));
  struct TCaso {
    const char* nombre;
    const char* guion;
    bool silencioso;
  };
  // Each script breaks the answer in a different way, and the silent variants must throw instead
  // of asking. The last case answers the document query in full but breaks the upload query.
  const TCaso casos[] = {
      {"HTTP 500", R"({"QueryEstDte": [{"http": 500}]})", false},
      {"página HTML", R"({"QueryEstDte": [{"html": true}]})", false},
      {"conexión cortada", R"({"QueryEstDte": [{"cortar": true}]})", false},
      {"respuesta sin código de error", R"({"QueryEstDte": [{"err_code": null}]})", false},
      {"HTTP 500, silencioso", R"({"QueryEstDte": [{"http": 500}]})", true},
      {"página HTML, silencioso", R"({"QueryEstDte": [{"html": true}]})", true},
      {"envío: página HTML",
       R"({"QueryEstDte": [{"estado": "FAU", "err_code": 1}], "QueryEstUp": [{"html": true}]})", false},
  };
  // The stored state EPR|0|Anterior must survive every failed query.
  auto factura = Factura();
  factura->RefDTE()->SetIdentificadorEnvio(0);
  // A state stored earlier.
  sql(QStringLiteral("UPDATE sii_factura_electronica SET sii_estado_sii = 'EPR', sii_err_code = 0, sii_glosa_sii = "
                     "'Anterior' WHERE facturas_factura_id = %1")
          .arg(factura->ID()));
  int n = 0;
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    QJsonObject guion = QJsonDocument::fromJson(c.guion).object();
    guion[QStringLiteral("id")] = QStringLiteral("fallo-%1").arg(++n);
    E.Escenario(guion);
    Dialogos.Limpiar();
    // Only the case that scripts QueryEstUp gets a track id, so only that case consults the upload
    // state.
    const bool envio = QByteArray(c.guion).contains("QueryEstUp");
    factura->RefDTE()->SetIdentificadorEnvio(envio ? 3000000123 : 0);
    QString mensaje = QStringLiteral("anterior");
    if (c.silencioso) {
      EXPECT_THROW(Verificar(*factura, kRutEmpresa, true, mensaje, hoy), EVorelinErrorConsultaSII);
      EXPECT_TRUE(Dialogos.Solicitudes().isEmpty());
    } else {
      Verificar(*factura, kRutEmpresa, false, mensaje, hoy);
      ASSERT_EQ(Dialogos.Solicitudes().size(), 1);
      const TTareaDialogo& m = Dialogos.Solicitudes()[0];
      EXPECT_EQ(m.InstruccionPrincipal, QStringLiteral("Error al procesar respuesta del SII"));
      EXPECT_EQ(m.Icono, TIconoDialogo::Error);
      EXPECT_TRUE(m.Contenido.startsWith(QStringLiteral("Ha ocurrido un error al procesar la respuesta")));
      EXPECT_TRUE(m.Detalles.startsWith(QStringLiteral("Descripción del error: \r\n\r\n")));
      // The prefix "Descripción del error: \r\n\r\n" is 27 characters long. More than 27 means a
      // description follows it.
      EXPECT_GT(m.Detalles.size(), 27);
    }
    if (envio) {
      // The document's own answer was whole and is stored; the upload's failure is shown.
      EXPECT_EQ(EstadoGuardado(factura->ID()).section(QLatin1Char('|'), 0, 1), QStringLiteral("FAU|1"));
      // The upload case stored the document's answer, so the earlier state is put back before the
      // next case.
      sql(QStringLiteral("UPDATE sii_factura_electronica SET sii_estado_sii = 'EPR', sii_err_code = 0, "
                         "sii_glosa_sii = 'Anterior' WHERE facturas_factura_id = %1")
              .arg(factura->ID()));
    } else {
      EXPECT_EQ(EstadoGuardado(factura->ID()), QStringLiteral("EPR|0|Anterior"));
      // A failed document query empties the message instead of leaving the caller's text.
      EXPECT_EQ(mensaje, QString());
    }
  }
}

TEST_F(VerificacionTest, InactiveTokenRaisesAndStoresNothing) {
  auto factura = Factura();
  // This state answer must surface as EVorelinTokenInactivo carrying the glosa, with no dialog and
  // no change to the stored state.
  E.Escenario(QJsonDocument::fromJson(
                  R"({"id": "token-1", "QueryEstDte": [{"estado": "002", "glosa_estado": "Token invalido"}]})")
                  .object());
  const QString antes = EstadoGuardado(factura->ID());
  QString mensaje;
  try {
    Verificar(*factura, kRutEmpresa, false, mensaje, QDateTime(QDate(2003, 10, 13), QTime(9, 0)));
    ADD_FAILURE() << "no exception";
  } catch (const EVorelinTokenInactivo& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Token invalido"));
  }
  EXPECT_EQ(EstadoGuardado(factura->ID()), antes);
  EXPECT_TRUE(Dialogos.Solicitudes().isEmpty());
}

}  // namespace
