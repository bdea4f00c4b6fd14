// The schema upgrade on the real server: databases at older versions, built from a version-18
// base with the upgrade's own steps, end with the same tables, columns and keys as a fresh
// schema 37; stored envelopes are split with the signatures of the DTEs intact; declining,
// newer databases and failing items behave as the users need.

#include "core/Settings.h"
#include "db/ActualizacionBaseDatos.h"
#include "db/MainDataModule.h"
#include "db/VersionBaseDatos.h"
#include "platform/dialogs/Dialogos.h"
#include "platform/sql/SqlQuery.h"
#include "support/TestDatabase.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace vorelin::test {
namespace {

// The fresh schema comes from the source tree, through the compile-time VORELIN_TEST_SOURCE_DIR,
// while the version-18 base comes from the test fixtures folder.
QString schema37File() {
  return QStringLiteral(VORELIN_TEST_SOURCE_DIR "/db/schema-37.sql");
}
QString schema18File() {
  return fixturesDir() + QStringLiteral("/upgrade/schema-18.sql");
}

// The installation company's RUT number. It goes into the upgrade context and is stored as the
// emitter of the version-18 documents, matching the RUTEmisor in the signed DTEs.
constexpr int32_t kRutInstalacion = 76543210;

// Each result row becomes its columns joined by '|', and the list is sorted so that server row
// order never matters. A failed query records a test failure and returns an empty list, so the
// caller carries on.
QStringList rows(QSqlDatabase db, const QString& sql) {
  QSqlQuery q(db);
  if (!q.exec(sql)) {
    ADD_FAILURE() << q.lastError().text().toStdString() << "\n" << sql.toStdString();
    return {};
  }
  QStringList out;
  while (q.next()) {
    QStringList cols;
    for (int i = 0; i < q.record().count(); ++i) cols.append(q.value(i).toString());
    out.append(cols.join(QLatin1Char('|')));
  }
  out.sort();
  return out;
}

// Tables, columns (with their position), indexes and foreign keys as the information schema
// describes them.
QStringList describir(QSqlDatabase db) {
  // Every catalog query below is limited to the schema the connection is using, so other test
  // schemas on the same server never show up.
  const QString w = QStringLiteral(" WHERE TABLE_SCHEMA = DATABASE()");
  QStringList d;
  for (const auto& r :
       rows(db,
            QStringLiteral("SELECT TABLE_NAME, ENGINE, TABLE_COLLATION FROM information_schema.TABLES") + w))
    d.append(QStringLiteral("table ") + r);
  for (const auto& r :
       rows(db,
            QStringLiteral("SELECT TABLE_NAME, ORDINAL_POSITION, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, "
                           "COALESCE(COLUMN_DEFAULT, '<none>'), EXTRA, COALESCE(CHARACTER_SET_NAME, ''), "
                           "COALESCE(COLLATION_NAME, ''), COLUMN_COMMENT FROM information_schema.COLUMNS") +
                w))
    d.append(QStringLiteral("column ") + r);
  for (const auto& r :
       rows(db, QStringLiteral("SELECT TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX, COLUMN_NAME, NON_UNIQUE, "
                               "COALESCE(COLLATION, ''), INDEX_TYPE FROM information_schema.STATISTICS") +
                    w))
    d.append(QStringLiteral("index ") + r);
  // KEY_COLUMN_USAGE also lists primary and unique keys; only the rows with a referenced table are
  // foreign keys.
  for (const auto& r :
       rows(db, QStringLiteral("SELECT CONSTRAINT_NAME, TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, "
                               "REFERENCED_TABLE_NAME, REFERENCED_COLUMN_NAME FROM "
                               "information_schema.KEY_COLUMN_USAGE") +
                    w + QStringLiteral(" AND REFERENCED_TABLE_NAME IS NOT NULL")))
    d.append(QStringLiteral("fk ") + r);
  // REFERENTIAL_CONSTRAINTS has its own schema column, so it filters on CONSTRAINT_SCHEMA instead
  // of the TABLE_SCHEMA clause in w.
  for (const auto& r :
       rows(db, QStringLiteral("SELECT CONSTRAINT_NAME, TABLE_NAME, UPDATE_RULE, DELETE_RULE FROM "
                               "information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = "
                               "DATABASE()")))
    d.append(QStringLiteral("rule ") + r);
  // The sort makes two descriptions comparable with == no matter which query a line came from.
  d.sort();
  return d;
}

// Lines in one description and not in the other, for the failure message.
std::string diferencias(const QStringList& esperado, const QStringList& real) {
  // Lists the expected lines absent from the real description first, then the real lines nobody
  // expected. Either part may be empty.
  std::string out;
  for (const auto& l : esperado)
    if (!real.contains(l)) out += "  missing:    " + l.toStdString() + "\n";
  for (const auto& l : real)
    if (!esperado.contains(l)) out += "  unexpected: " + l.toStdString() + "\n";
  return out;
}

// One schema on the test server with a program connection and a plain one to look at it.
struct TBase {
  // Creates a schema with the "upg" prefix and loads the SQL file into it. It then opens the
  // program's own TSqlConnection and registers a plain Qt connection named "look_" plus the schema
  // name.
  explicit TBase(const QString& archivo) : schema(std::make_unique<TTestSchema>(QStringLiteral("upg"))) {
    schema->runSqlFile(archivo);
    TSqlConnectionParams p;
    p.Host = schema->coordinates().host;
    p.Port = schema->coordinates().port;
    p.Username = schema->coordinates().user;
    p.Password = schema->coordinates().password;
    p.Schema = schema->name();
    conn = std::make_unique<TSqlConnection>();
    conn->setParams(p);
    EXPECT_TRUE(conn->open());
    nombre = QStringLiteral("look_%1").arg(schema->name());
    schema->open(nombre);
  }
  // The program connection is closed first. removeDatabase then drops the plain connection's
  // registration under nombre, so the next TBase can register its own.
  ~TBase() {
    conn.reset();
    QSqlDatabase::removeDatabase(nombre);
  }
  QSqlDatabase db() const { return QSqlDatabase::database(nombre); }
  // The ASSERT leaves only this helper on failure; the caller continues unless it checks for fatal
  // failures.
  void sql(const QString& s) const {
    QSqlQuery q(db());
    ASSERT_TRUE(q.exec(s)) << q.lastError().text().toStdString() << "\n" << s.toStdString();
  }
  // Returns column 0 of the first row. A failed query or an empty result records a failure and
  // returns an invalid QVariant.
  QVariant scalar(const QString& s) const {
    QSqlQuery q(db());
    if (!q.exec(s) || !q.next()) {
      ADD_FAILURE() << q.lastError().text().toStdString() << "\n" << s.toStdString();
      return {};
    }
    return q.value(0);
  }
  // Runs on the program connection, not the plain one. MySQL session variables such as
  // @@foreign_key_checks or @@sql_mode belong to each connection, so this reads the session the
  // upgrade ran in. It returns the first field of the first row, or a null QVariant when there is
  // no row.
  QVariant sesion(const QString& s) const {
    TSqlQuery q(*conn, s);
    q.open();
    return q.next() ? q.value(q.fieldNames().front()) : QVariant();
  }

  // Owns the test schema; the two connections below read and write it.
  std::unique_ptr<TTestSchema> schema;
  std::unique_ptr<TSqlConnection> conn;
  QString nombre;
};

// --- Signed documents for the envelope split ------------------------------------------------

const QString kAtributoId = QStringLiteral("http://www.sii.cl/SiiDte:Documento");

// A test CA, a signer certified by it, and DTEs signed by xmlsec1 from a template.
struct TFirmasSobre {
  // Every key, certificate and XML file lives in this temporary folder and goes away with the
  // object.
  QTemporaryDir dir;
  QString ruta(const char* n) const { return dir.path() + QLatin1Char('/') + QLatin1String(n); }

  // A nonzero exit is a fatal assertion, but it returns only from run, so callers wrap the
  // sequence in ASSERT_NO_FATAL_FAILURE to stop there.
  void run(const QString& prog, const QStringList& args) const {
    const auto r = runCommand(prog, args);
    ASSERT_EQ(r.exitCode, 0) << prog.toStdString() << ": " << r.err.toStdString();
  }

  // Makes a self-signed CA marked as a CA that may sign certificates, then a signer key and
  // request, which the CA signs. The signer's certificate is what xmlsec1 embeds, and the CA is
  // what verifica trusts.
  void crearCertificados() const {
    run(QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
         QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), ruta("ca.key"),
         QStringLiteral("-out"), ruta("ca.crt"), QStringLiteral("-subj"),
         QStringLiteral("/CN=Vorelin Test CA"), QStringLiteral("-days"), QStringLiteral("30"),
         QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
         QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    run(QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
         QStringLiteral("-nodes"), QStringLiteral("-keyout"), ruta("firma.key"), QStringLiteral("-out"),
         ruta("firma.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=Firmante de prueba")});
    run(QStringLiteral("openssl"),
        {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), ruta("firma.csr"),
         QStringLiteral("-CA"), ruta("ca.crt"), QStringLiteral("-CAkey"), ruta("ca.key"),
         QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), ruta("firma.crt"),
         QStringLiteral("-days"), QStringLiteral("30")});
  }

  // A signed DTE of kind 33 whose root carries the SII namespace declarations.
  QByteArray dteFirmado(int folio) const {
    // For folio 101 the id is "F101T33" and the total below is 101000; Reference URI="#F101T33"
    // points at that Documento.
    const QString id = QStringLiteral("F%1T33").arg(folio);
    // DigestValue, SignatureValue and X509Certificate are left empty for xmlsec1 to fill in when
    // it signs.
    const QString t =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
            "<DTE xmlns=\"http://www.sii.cl/SiiDte\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:schemaLocation=\"http://www.sii.cl/SiiDte DTE_v10.xsd\" version=\"1.0\">\n"
            "<Documento ID=\"%1\">\n<Encabezado>\n<IdDoc>\n<TipoDTE>33</TipoDTE>\n<Folio>%2</Folio>\n"
            "<FchEmis>2024-01-15</FchEmis>\n</IdDoc>\n<Emisor>\n<RUTEmisor>76543210-3</RUTEmisor>\n"
            "<RznSoc>Compañía Ñandú "
            "Limitada</RznSoc>\n</Emisor>\n<Totales>\n<MntTotal>%3</MntTotal>\n</Totales>\n"
            "</Encabezado>\n<TmstFirma>2024-01-15T10:00:00</TmstFirma>\n</Documento>\n"
            "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
            "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
            "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
            "<Reference URI=\"#%1\"><Transforms><Transform "
            "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
            "</Transforms><DigestMethod "
            "Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue/></Reference>"
            "</SignedInfo><SignatureValue/><KeyInfo><X509Data><X509Certificate/></X509Data></KeyInfo></"
            "Signature>\n"
            "</DTE>\n")
            .arg(id)
            .arg(folio)
            .arg(folio * 1000);
    const QString plantilla = dir.path() + QStringLiteral("/plantilla-%1.xml").arg(folio);
    const QString firmado = dir.path() + QStringLiteral("/firmado-%1.xml").arg(folio);
    // The template is written as Latin-1 to match its ISO-8859-1 declaration, since the company
    // name holds non-ASCII letters.
    writeFile(plantilla, t.toLatin1());
    // --id-attr:ID with kAtributoId makes the Documento element's ID attribute an XML ID, so
    // xmlsec1 can resolve the reference. The key and certificate are passed together,
    // comma-separated.
    run(QStringLiteral("xmlsec1"),
        {QStringLiteral("--sign"), QStringLiteral("--privkey-pem"),
         ruta("firma.key") + QLatin1Char(',') + ruta("firma.crt"), QStringLiteral("--id-attr:ID"),
         kAtributoId, QStringLiteral("--output"), firmado, plantilla});
    return readFile(firmado);
  }

  // Verifies a stored DTE with xmlsec1 against the test CA.
  bool verifica(const QByteArray& xml, const QString& nombre) const {
    // Callers pass a distinct name each time, so no earlier file is overwritten while it is still
    // needed.
    const QString f = dir.path() + QLatin1Char('/') + nombre;
    writeFile(f, xml);
    // Only the test CA is trusted, so exit code 0 means the signature checks out and the embedded
    // certificate chains to that CA.
    const auto r = runCommand(QStringLiteral("xmlsec1"),
                              {QStringLiteral("--verify"), QStringLiteral("--trusted-pem"), ruta("ca.crt"),
                               QStringLiteral("--id-attr:ID"), kAtributoId, f});
    return r.exitCode == 0;
  }
};

// An envelope holding the given signed DTEs, as the SII receives them.
QByteArray envioDeDtes(const QList<QByteArray>& dtes) {
  // The Caratula supplies what the split must pick up: the SetDTE ID "SetDoc", the emitter and
  // receiver RUTs, and the signing timestamp.
  QByteArray e =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      "<EnvioDTE xmlns=\"http://www.sii.cl/SiiDte\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:schemaLocation=\"http://www.sii.cl/SiiDte EnvioDTE_v10.xsd\" version=\"1.0\">\n"
      "<SetDTE ID=\"SetDoc\">\n<Caratula version=\"1.0\">\n<RutEmisor>76543210-3</RutEmisor>\n"
      "<RutEnvia>11111111-1</RutEnvia>\n<RutReceptor>60803000-K</RutReceptor>\n<FchResol>2014-08-22</"
      "FchResol>\n"
      "<NroResol>80</NroResol>\n<TmstFirmaEnv>2024-01-15T10:05:00</TmstFirmaEnv>\n</Caratula>\n";
  // decl strips each DTE's XML declaration, which may not appear inside the envelope. raiz swaps
  // the DTE start tag for one without namespace declarations, so the DTE takes them from EnvioDTE,
  // which declares the same ones. Both are static, so they are compiled once.
  static const QRegularExpression decl(QStringLiteral("^<\\?xml[^>]*\\?>\\s*"));
  static const QRegularExpression raiz(QStringLiteral("^<DTE [^>]*>"));
  for (const auto& d : dtes) {
    QString t = QString::fromLatin1(d);
    t.remove(decl);
    t.replace(raiz, QStringLiteral("<DTE version=\"1.0\">"));
    // Back to Latin-1 bytes, the encoding the envelope declares.
    e += t.toLatin1();
  }
  e += "</SetDTE>\n</EnvioDTE>\n";
  return e;
}

class UpgradeTest : public ::testing::Test {
 protected:
  // The fresh schema 37 is described once for the whole suite. Its TBase is destroyed when this
  // function returns, and only the description is kept, on the heap because the member is static.
  static void SetUpTestSuite() {
    TBase fresca(schema37File());
    fresh = new QStringList(describir(fresca.db()));
  }
  static void TearDownTestSuite() {
    delete fresh;
    fresh = nullptr;
  }

  // The folder ends with '/', so the upgrade code can append file names straight to it.
  TContextoActualizacion contexto() const {
    TContextoActualizacion c;
    c.RutEmpresa = kRutInstalacion;
    c.CarpetaConfiguracion = carpeta.path() + QLatin1Char('/');
    return c;
  }

  // A database at Version: the version-18 base brought up with the upgrade's own steps.
  std::unique_ptr<TBase> baseEnVersion(int Version, const std::function<void(TBase&)>& datos18 = {}) {
    auto b = std::make_unique<TBase>(schema18File());
    if (datos18) datos18(*b);
    // A version-18 base needs no steps, and building a script for it is skipped.
    if (Version > 18) {
      TContextoActualizacion c = contexto();
      QTemporaryDir otra;
      // This build-up writes its script copy into a throwaway folder rather than carpeta, so the
      // tests that count or look for copies in carpeta see only the copy written by their own
      // connection.
      c.CarpetaConfiguracion = otra.path() + QLatin1Char('/');
      EjecutarScriptActualizacion(ConstruirScriptActualizacion(18, *b->conn, c, Version), *b->conn);
    }
    EXPECT_EQ(LeerVersionBaseDatos(*b->conn), Version);
    return b;
  }

  // Connects the data module to the base as the program does, with the scripted dialogs.
  void conectar(TBase& b) {
    QString warnings;
    settings = std::make_unique<TSettings>(carpeta.path(), warnings);
    settings->Host = b.schema->coordinates().host;
    settings->Port = b.schema->coordinates().port;
    settings->Username = b.schema->coordinates().user;
    settings->Password = b.schema->coordinates().password;
    settings->Schema = b.schema->name();
    dm = std::make_unique<TMainDataModule>();
    dm->setSettings(settings.get());
    // The updater asks for its context through contexto(), whose folder is carpeta, so the copy
    // lands where copia() looks.
    InstalarActualizador(*dm, [this] { return contexto(); });
    TDialogosEnUso uso(dialogos);
    dm->DatabaseConnect();
  }

  // For example, copia(26) is carpeta's path followed by "/db-upgrade-26-37.sql".
  QString copia(int desde) const {
    return carpeta.path() + QStringLiteral("/db-upgrade-%1-37.sql").arg(desde);
  }

  // A fresh schema 37 as an upgraded test base ends. Every base passed version 25 (they all
  // start at 18), whose step drops only the former book key: its index stays over the renamed
  // column, which a fresh schema does not index.
  // The receipt pool's tables are not among them: the receipt store creates those when it
  // first opens on the database.
  static QStringList actualizada() {
    // section(' ', 1) is the text after the first space, so "table FoliosBoletas|..." is matched
    // by the "FoliosBoletas|" prefix and left out. The trailing '|' keeps a table whose name
    // merely begins with one of these from being dropped.
    QStringList e;
    for (const QString& l : *fresh) {
      bool boletas = false;
      for (const char* t : {"FoliosBoletas|", "AsignacionFolio|", "StorageBoleta|"})
        boletas = boletas || l.section(QLatin1Char(' '), 1).startsWith(QLatin1String(t));
      if (!boletas) e.append(l);
    }
    // The extra line is the index that stays over libros_folio_old after version 25 drops only the
    // key.
    e.append(QStringLiteral("index facturas|fk_facturas_libros1_idx|1|libros_folio_old|1|A|BTREE"));
    e.sort();
    return e;
  }

  // The sorted description of the fresh schema 37, set by SetUpTestSuite and freed by
  // TearDownTestSuite.
  static QStringList* fresh;
  // A temporary folder for each test, holding its settings and every script copy the upgrade
  // writes.
  QTemporaryDir carpeta;
  TDialogosGuionados dialogos;
  // dm is declared after settings, so it is destroyed first; it keeps the raw pointer from
  // settings.get().
  std::unique_ptr<TSettings> settings;
  std::unique_ptr<TMainDataModule> dm;
};
QStringList* UpgradeTest::fresh = nullptr;

TEST_F(UpgradeTest, OlderDatabasesEndAsAFreshSchema37) {
  // Each version goes through the full connect path. 18 also runs through every data-migrating
  // step.
  for (int version : {36, 34, 26, 18}) {
    SCOPED_TRACE(version);
    auto b = baseEnVersion(version);
    // Every version but 36 still has schema changes ahead (the comparison below means something).
    if (version < 35) {
      EXPECT_FALSE(describir(b->db()) == *fresh);
    }
    // Clearing before answering means Solicitudes counts only this iteration's question, which the
    // check of size 1 below relies on.
    dialogos.Limpiar();
    dialogos.Responder(kPrimeraOpcionDialogo);
    ASSERT_NO_THROW(conectar(*b));
    EXPECT_EQ(LeerVersionBaseDatos(*b->conn), 37);
    const QStringList real = describir(b->db());
    EXPECT_TRUE(real == actualizada()) << diferencias(actualizada(), real);
    ASSERT_EQ(dialogos.Solicitudes().size(), 1);
    // The copy is named after the starting version, so each iteration looks for its own file.
    EXPECT_TRUE(QFile::exists(copia(version)));
    // The copy must not be readable by the group or by others; only the owner's bits may be set.
    EXPECT_EQ(QFileInfo(copia(version)).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0)
        << "the copy of the script is its owner's only";
    // The upgrade turns foreign key checks back on in the program's session once it finishes.
    EXPECT_EQ(b->sesion(QStringLiteral("SELECT @@foreign_key_checks AS v")).toInt(), 1);
    // The data module is released while its base is still alive; the base goes at the end of the
    // iteration.
    dm.reset();
  }
}

TEST_F(UpgradeTest, TheQuestionAndTheScriptOfVersion36) {
  auto b = baseEnVersion(36);
  // The first option accepts the upgrade.
  dialogos.Responder(kPrimeraOpcionDialogo);
  conectar(*b);
  ASSERT_EQ(dialogos.Solicitudes().size(), 1);
  const TTareaDialogo& t = dialogos.Solicitudes().front();
  EXPECT_EQ(t.InstruccionPrincipal, QStringLiteral("Actualización de Base de Datos"));
  ASSERT_EQ(t.Opciones.size(), 2);
  EXPECT_EQ(t.Opciones[0].Texto, QStringLiteral("Actualizar la base de datos a la última versión"));
  EXPECT_EQ(t.Opciones[0].Nota, QStringLiteral("También actualizaré todas mis instalaciones de Vorelin"));
  EXPECT_EQ(t.Opciones[1].Texto, QStringLiteral("Actualizar más tarde"));
  EXPECT_EQ(t.Opciones[1].Nota, QStringLiteral("No se podrá conectar desde este computador"));
  EXPECT_TRUE(t.Pie.startsWith(QStringLiteral("Para más información envíe un correo a ")));

  // The six session items around the version update, one a line, in Windows-1252.
  const QByteArray bytes = readFile(copia(36));
  // With a line break after each item, the split leaves one more entry than there are items, and
  // that last entry is empty.
  const QStringList lineas = QString::fromLatin1(bytes).split(QLatin1Char('\n'));
  ASSERT_EQ(lineas.size(), 8) << bytes.toStdString();  // 7 items, each followed by a line break
  EXPECT_EQ(lineas[0], QStringLiteral("SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0"));
  EXPECT_EQ(lineas[3], QStringLiteral("UPDATE version SET version = 37"));
  EXPECT_EQ(lineas[6], QStringLiteral("SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS"));
  EXPECT_TRUE(lineas[7].isEmpty());
}

TEST_F(UpgradeTest, DecliningChangesNothingAndTheCheckFails) {
  auto b = baseEnVersion(34);
  const QStringList antes = describir(b->db());
  // The second option, "Actualizar más tarde", declines the upgrade.
  dialogos.Responder(kPrimeraOpcionDialogo + 1);
  try {
    conectar(*b);
    FAIL() << "an older database was accepted";
  } catch (const EVorelinVersionErrorDatabaseOld& e) {
    EXPECT_EQ(e.message(),
              QStringLiteral("La versión de la base de datos que está tratando de acceder es muy antigua"));
  }
  EXPECT_EQ(dialogos.Solicitudes().size(), 1);
  // Declining writes no script copy into carpeta.
  EXPECT_TRUE(QDir(carpeta.path()).entryList(QDir::Files).filter(QStringLiteral("db-upgrade")).isEmpty());
  EXPECT_EQ(LeerVersionBaseDatos(*b->conn), 34);
  // Declining leaves the structure exactly as it was before the connection attempt.
  EXPECT_TRUE(describir(b->db()) == antes);
}

TEST_F(UpgradeTest, ANewerDatabaseIsLeftAloneAndRefused) {
  TBase b(schema37File());
  // Version 38 is newer than this program's 37.
  b.sql(QStringLiteral("UPDATE version SET version = 38"));
  try {
    conectar(b);
    FAIL() << "a newer database was accepted";
  } catch (const EVorelinVersionErrorClientOld& e) {
    EXPECT_EQ(e.message(),
              QStringLiteral("Esta versión de Vorelin está desactualizada con respecto a la base de datos "
                             "instalada. Por favor actualice la aplicación usando el menú de Buscar "
                             "Actualizaciones"));
  }
  // No question is asked about a newer database; the connection is simply refused.
  EXPECT_TRUE(dialogos.Solicitudes().isEmpty());
  EXPECT_TRUE(QDir(carpeta.path()).entryList(QDir::Files).filter(QStringLiteral("db-upgrade")).isEmpty());
  EXPECT_EQ(b.scalar(QStringLiteral("SELECT version FROM version")).toInt(), 38);
}

TEST_F(UpgradeTest, AFailedItemIsReportedRestoresTheSessionAndARerunCompletes) {
  auto b = baseEnVersion(26);
  // A product without code: making the code mandatory (the step of version 32) fails.
  b->sql(QStringLiteral(
      "INSERT INTO productos (producto_id, producto_codigo, producto_descripcion) VALUES (7, NULL, 'x')"));
  // The session's sql_mode is taken before the run, so it can be compared after the failure.
  const QString modo = b->sesion(QStringLiteral("SELECT @@sql_mode AS v")).toString();
  // The script is built and run directly on the program connection, without the data module or a
  // dialog.
  const auto script = ConstruirScriptActualizacion(26, *b->conn, contexto(), 37);
  try {
    EjecutarScriptActualizacion(script, *b->conn);
    FAIL() << "the upgrade did not fail";
  } catch (const EVorelinErrorActualizandoDatabase& e) {
    // Captures the server's message, the failing statement, its position and the item count.
    // DotMatchesEverything is needed because a message or statement can span several lines.
    static const QRegularExpression re(QStringLiteral("^Ha ocurrido un error actualizando la base de datos: "
                                                      "\"(.+)\"\\. El error ocurrió ejecutando la siguiente "
                                                      "sentencia: \"(.+)\" \\((\\d+) de (\\d+)\\)$"),
                                       QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(e.message());
    ASSERT_TRUE(m.hasMatch()) << e.message().toStdString();
    EXPECT_EQ(m.captured(2),
              QStringLiteral("ALTER TABLE productos MODIFY COLUMN producto_codigo VARCHAR(35) NOT NULL"));
    // The reported count is the whole script, the session items included.
    EXPECT_EQ(m.captured(4).toInt(), script.size());
    // The position counts from 0, the three leading SET items included.
    const int k = m.captured(3).toInt();
    ASSERT_LT(k, script.size());
    // The reported position is a direct index into the script: it picks out the very item whose
    // text is quoted.
    EXPECT_EQ(script[k].texto(), m.captured(2));
  }
  // The session is as it was before the run.
  EXPECT_EQ(b->sesion(QStringLiteral("SELECT @@foreign_key_checks AS v")).toInt(), 1);
  EXPECT_EQ(b->sesion(QStringLiteral("SELECT @@unique_checks AS v")).toInt(), 1);
  EXPECT_EQ(b->sesion(QStringLiteral("SELECT @@autocommit AS v")).toInt(), 1);
  EXPECT_EQ(b->sesion(QStringLiteral("SELECT @@sql_mode AS v")).toString(), modo);
  // The steps before the failing one are recorded as done.
  EXPECT_EQ(LeerVersionBaseDatos(*b->conn), 32);

  // Repaired, the next connection completes from there.
  b->sql(QStringLiteral("UPDATE productos SET producto_codigo = 'P7' WHERE producto_id = 7"));
  // After the repair, the normal connect path builds a script from version 32 and asks again.
  dialogos.Responder(kPrimeraOpcionDialogo);
  ASSERT_NO_THROW(conectar(*b));
  EXPECT_EQ(LeerVersionBaseDatos(*b->conn), 37);
  // This copy is named after the version the rerun started from, 32, not the original 26.
  EXPECT_TRUE(QFile::exists(copia(32)));
  const QStringList real = describir(b->db());
  EXPECT_TRUE(real == actualizada()) << diferencias(actualizada(), real);
}

// A database at version 37 whose customs amounts and weights are whole-number columns (and
// which lacks the payment-form index) is brought to the shipped definitions when it connects,
// keeping its rows, without a question; the changes run once.
TEST_F(UpgradeTest, AVersion37DatabaseWithWholeNumberCustomsColumnsIsWidenedOnce) {
  TBase b(schema37File());
  // Turns the three customs columns into whole numbers and drops the index, so this version-37
  // base no longer matches the fresh description.
  b.sql(
      QStringLiteral("ALTER TABLE datos_aduana MODIFY COLUMN tot_clau_venta INT(11) NULL DEFAULT NULL, "
                     "MODIFY COLUMN peso_bruto INT(11) NULL DEFAULT NULL, MODIFY COLUMN peso_neto INT(11) "
                     "NULL DEFAULT NULL"));
  b.sql(QStringLiteral("ALTER TABLE facturas DROP INDEX idx_facturas_forma_de_pago"));
  // One invoice row is needed first, because the customs row below refers to it through
  // facturas_factura_id.
  b.sql(
      QStringLiteral("INSERT INTO facturas (factura_id, factura_rut_emisor, factura_tipo_lookup_id) "
                     "VALUES (1, 76543210, 24)"));
  b.sql(
      QStringLiteral("INSERT INTO datos_aduana (facturas_factura_id, tot_clau_venta, peso_bruto, peso_neto) "
                     "VALUES (1, 1234, 13, 10)"));
  EXPECT_FALSE(describir(b.db()) == *fresh);
  conectar(b);
  // The widening happens without any question; no dialog is asked for.
  EXPECT_TRUE(dialogos.Solicitudes().isEmpty());
  const QStringList real = describir(b.db());
  EXPECT_TRUE(real == *fresh) << diferencias(*fresh, real);
  // The whole numbers are kept, now shown with four decimals: 1234 becomes "1234.0000".
  EXPECT_EQ(b.scalar(QStringLiteral("SELECT CONCAT(tot_clau_venta, '|', peso_bruto, '|', peso_neto) FROM "
                                    "datos_aduana"))
                .toString(),
            QStringLiteral("1234.0000|13.0000|10.0000"));
  // A second repair finds nothing left to change and returns 0.
  EXPECT_EQ(RepararEsquema(*b.conn), 0);
  // The widened columns hold four decimals.
  b.sql(QStringLiteral(
      "UPDATE datos_aduana SET peso_bruto = 12.5, peso_neto = 10.4, tot_clau_venta = 1234.56"));
  EXPECT_EQ(b.scalar(QStringLiteral("SELECT CONCAT(tot_clau_venta, '|', peso_bruto, '|', peso_neto) FROM "
                                    "datos_aduana"))
                .toString(),
            QStringLiteral("1234.5600|12.5000|10.4000"));
}

// A database failure in one of the two look-ups made while the script is built (here the book
// table is not where the look-up of version 24 expects it) is the connection error, and nothing
// is written or changed.
TEST_F(UpgradeTest, AFailingQueryWhileBuildingTheScriptIsTheConnectionError) {
  auto b = baseEnVersion(23);
  // With libros renamed, the query that building the script makes for version 24 fails before any
  // item runs.
  b->sql(QStringLiteral("RENAME TABLE libros TO libros_aparte"));
  const QStringList antes = describir(b->db());
  dialogos.Responder(kPrimeraOpcionDialogo);
  try {
    conectar(*b);
    FAIL() << "connected";
  } catch (const EVorelinErrorConexionBaseDatos& e) {
    // The message holds the host, with \r\n line breaks exactly as the program shows them.
    EXPECT_EQ(e.message(), QStringLiteral("No es posible conectar con el servidor de base de datos \r\n"
                                          "especificado: \"%1\". Por favor verifique que los \r\n"
                                          "parámetros de conexión sean correctos y reintente.")
                               .arg(b->schema->coordinates().host));
  }
  // Because the failure happened while the script was being built, no copy was written and the
  // version stayed at 23.
  EXPECT_FALSE(QFile::exists(copia(23)));
  EXPECT_EQ(LeerVersionBaseDatos(*b->conn), 23);
  EXPECT_TRUE(describir(b->db()) == antes);
}

// The script holds the step table's items in its order (the tables of version 3 as listed,
// version 25 dropping only the key), and its copy keeps each item's text as it is.
TEST_F(UpgradeTest, TheScriptFollowsTheStepTableAndItsCopyKeepsEachItem) {
  TBase b(schema37File());
  // Building from version 2 against this connection makes the script cover every step up to 37; it
  // is only built here, never run.
  const auto script = ConstruirScriptActualizacion(2, *b.conn, contexto(), 37);
  // Gives the index of the first item that starts with the given text, or -1 if none does.
  auto posicion = [&](const QString& inicio) {
    for (int k = 0; k < script.size(); ++k)
      if (script[k].texto().startsWith(inicio)) return k;
    return -1;
  };
  const QStringList tablas3 = {QStringLiteral("sii_acuse_recibo"), QStringLiteral("sii_acuse_recibo_data"),
                               QStringLiteral("resultado_dte"), QStringLiteral("sii_recibos_facturas")};
  // Starting at -1 also makes the check fail when a table's CREATE is missing, since posicion then
  // returns -1.
  int anterior = -1;
  for (const QString& t : tablas3) {
    const int k = posicion(QStringLiteral("CREATE TABLE %1 (").arg(t));
    EXPECT_GT(k, anterior) << t.toStdString();
    anterior = k;
  }
  const int k25 = posicion(QStringLiteral("ALTER TABLE facturas DROP FOREIGN KEY fk_facturas_libros1"));
  ASSERT_GE(k25, 0);
  // The item holds exactly the key drop and nothing else. It is marked Tolerante.
  EXPECT_EQ(script[k25].texto(), QStringLiteral("ALTER TABLE facturas DROP FOREIGN KEY fk_facturas_libros1"));
  EXPECT_EQ(script[k25].Marca, TMarcaSentencia::Tolerante);

  const QString archivo = carpeta.path() + QStringLiteral("/copia.sql");
  GuardarCopiaScript(script, archivo);
  const QByteArray copiaGuardada = readFile(archivo);
  // A created table's definition, line breaks included, as the shipped schema writes it.
  const QString definicion = actualizacion_detalle::DefinicionTabla(QStringLiteral("sii_acuse_recibo"));
  EXPECT_TRUE(definicion.contains(QLatin1Char('\n')));
  EXPECT_TRUE(copiaGuardada.contains(definicion.toLatin1() + "\n")) << copiaGuardada.left(2000).toStdString();
  EXPECT_TRUE(copiaGuardada.startsWith("SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0\n"));
  EXPECT_TRUE(copiaGuardada.endsWith("\nSET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS\n"));
}

TEST_F(UpgradeTest, Version18SplitsStoredEnvelopesKeepingTheSignatures) {
  TFirmasSobre firmas;
  // run only returns from itself on failure, so this stops the test if any certificate step
  // failed.
  ASSERT_NO_FATAL_FAILURE(firmas.crearCertificados());
  const QByteArray dte101 = firmas.dteFirmado(101);
  const QByteArray dte102 = firmas.dteFirmado(102);
  const QByteArray dte103 = firmas.dteFirmado(103);
  // The freshly signed DTE must already verify, so a later failed check points at the split rather
  // than at the signing.
  ASSERT_TRUE(firmas.verifica(dte101, QStringLiteral("orig-101.xml")));
  // Documents 101 and 102 share this envelope, while 103 is stored as a bare DTE.
  const QByteArray sobre = envioDeDtes({dte101, dte102});

  auto b = baseEnVersion(18, [&](TBase& b) {
    b.sql(QStringLiteral(
        "INSERT INTO usuarios (usuario_id, usuario_nombre, usuario_digest) VALUES (1, 'ana', 'x')"));
    b.sql(QStringLiteral("INSERT INTO empresas (empresa_rut, empresa_nombre) VALUES (60803000, 'SII')"));
    b.sql(QStringLiteral("INSERT INTO productos (producto_id, producto_codigo) VALUES (5, 'P5')"));
    QSqlQuery q(b.db());
    ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO sii_dte (dte_id, dte_xml) VALUES (?, ?)")));
    // Rows 1 and 2 hold the same envelope bytes, and row 3 holds the bare DTE.
    const QList<QPair<int, QByteArray>> guardados = {{1, sobre}, {2, sobre}, {3, dte103}};
    for (const auto& [id, xml] : guardados) {
      q.bindValue(0, id);
      q.bindValue(1, xml);
      ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    // Invoice i has folio 100 + i, points at sii_dte row i, has the installation as emitter and
    // 60803000 as receiver.
    for (int i = 1; i <= 3; ++i)
      b.sql(QStringLiteral(
                "INSERT INTO facturas (factura_id, usuarios_usuario_id, factura_rut_emisor, "
                "empresas_empresa_rut, factura_tipo_lookup_id, factura_folio, sii_dte_dte_id) VALUES (%1, 1, "
                "%2, 60803000, 7, %3, %1)")
                .arg(i)
                .arg(kRutInstalacion)
                .arg(100 + i));
    // One manual stock movement and one of document 1.
    b.sql(QStringLiteral(
        "INSERT INTO stocks (stock_id, stock_operacion, stock_cantidad, productos_producto_id, "
        "usuarios_usuario_id, facturas_factura_id) VALUES (40, 'I', 3, 5, 1, NULL), (41, 'E', 1, 5, 1, 1)"));
  });
  dialogos.Responder(kPrimeraOpcionDialogo);
  ASSERT_NO_THROW(conectar(*b));
  ASSERT_EQ(LeerVersionBaseDatos(*b->conn), 37);
  const QStringList real = describir(b->db());
  EXPECT_TRUE(real == actualizada()) << diferencias(actualizada(), real);

  // One envelope row for the two documents that shared it, kept byte for byte.
  EXPECT_EQ(b->scalar(QStringLiteral("SELECT COUNT(*) FROM sii_envios")).toInt(), 1);
  EXPECT_EQ(b->scalar(QStringLiteral("SELECT envio_xml FROM sii_envios")).toByteArray(), sobre);
  // The fields come from the Caratula: the SetDTE ID, the emitter's RUT without its check digit,
  // the receiver's RUT and TmstFirmaEnv as a datetime.
  EXPECT_EQ(b->scalar(QStringLiteral(
                          "SELECT CONCAT(envio_str_id, '|', envio_rut_emisor, '|', envio_rut_receptor, '|', "
                          "envio_timestamp) FROM sii_envios"))
                .toString(),
            QStringLiteral("SetDoc|76543210|60803000|2024-01-15 10:05:00"));

  QSqlQuery q(b->db());
  ASSERT_TRUE(q.exec(
      QStringLiteral("SELECT f.factura_folio, d.dte_tipo, d.dte_folio, d.sii_envios_envio_id, d.dte_dtexml "
                     "FROM facturas f JOIN sii_dte d ON d.dte_id = f.sii_dte_dte_id ORDER BY "
                     "f.factura_folio")));
  QList<QVariant> envios;
  int n = 0;
  // The rows come in folio order, so envios[0] and envios[1] belong to 101 and 102, and envios[2]
  // to 103.
  while (q.next()) {
    ++n;
    const int folio = q.value(0).toInt();
    SCOPED_TRACE(folio);
    EXPECT_EQ(q.value(1).toInt(), 33);
    EXPECT_EQ(q.value(2).toInt(), folio);
    envios.append(q.value(3));
    const QByteArray xml = q.value(4).toByteArray();
    // The document's own DTE, cut out, whose signature still verifies against the test CA.
    EXPECT_TRUE(xml.contains(QStringLiteral("<Folio>%1</Folio>").arg(folio).toLatin1()));
    // Exactly one Documento is present, so the cut held only this document's DTE and none of its
    // sibling's.
    EXPECT_EQ(xml.count("<Documento "), 1);
    EXPECT_TRUE(firmas.verifica(xml, QStringLiteral("cortado-%1.xml").arg(folio))) << xml.toStdString();
    // Replacing 101000 with 1 in the total must break the signature, which shows the check really
    // covers the cut-out content.
    QByteArray alterado = xml;
    alterado.replace(QStringLiteral("<MntTotal>%1").arg(folio * 1000).toLatin1(), "<MntTotal>1");
    EXPECT_FALSE(firmas.verifica(alterado, QStringLiteral("alterado-%1.xml").arg(folio)));
  }
  ASSERT_EQ(n, 3);
  EXPECT_FALSE(envios[0].isNull());
  // Both documents from the shared envelope point at the same envelope row.
  EXPECT_EQ(envios[0], envios[1]);
  EXPECT_TRUE(envios[2].isNull());  // the bare DTE has no envelope

  // Stock rows got their batch and their vouchers.
  EXPECT_EQ(
      b->scalar(QStringLiteral(
                    "SELECT GROUP_CONCAT(CONCAT(stock_id, ':', lote_id, ':', v.vale_inventario_id, ':', "
                    "COALESCE(v.factura_id, '-')) ORDER BY stock_id) FROM stocks s JOIN vale_inventario "
                    "v USING (vale_inventario_id)"))
          .toString(),
      QStringLiteral("40:5:40:-,41:5:%1:1")
          .arg(
              b->scalar(QStringLiteral("SELECT vale_inventario_id FROM vale_inventario WHERE factura_id = 1"))
                  .toInt()));
  // The foreign-company column added with 0 for every document names none once it may be NULL.
  EXPECT_EQ(
      b->scalar(QStringLiteral(
                    "SELECT COUNT(*) FROM facturas WHERE emp_extranjeras_emp_extranjera_id IS NOT NULL"))
          .toInt(),
      0);
  // Kinds and event kinds complete.
  EXPECT_EQ(b->scalar(QStringLiteral("SELECT COUNT(*) FROM factura_tipo_lookup")).toInt(), 29);
  // The kinds table ends with 29 rows and the event kinds with 4.
  EXPECT_EQ(b->scalar(QStringLiteral("SELECT COUNT(*) FROM tipo_evento")).toInt(), 4);
}

}  // namespace
}  // namespace vorelin::test
