/*
 * Finds the fake SII server through environment variables and works with its folder: it issues
 * user certificates from the fake's test CA with the openssl command, writes per-client scenario
 * files, and reads the JSON-lines request log. Every helper after fakeSII() takes the TFakeSII it
 * returned and builds its paths from Dir. Static atomic counters keep certificate file names and
 * scenario ids distinct within a process. To see only the requests of one step, a test takes
 * TamanoRegistro before the step and passes that offset to LeerRegistro afterwards.
 */
#include "support/FakeSII.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

#include <atomic>

namespace vorelin::test {

namespace {

QString Ruta(const QString& dir, const QString& nombre) {
  return QDir(dir).filePath(nombre);
}

// A nonzero exit records a fatal failure with the command line and openssl's standard error. A
// start failure or timeout also lands here, because runCommand leaves exitCode at -1. The
// assertion returns only from this helper, so the caller's following steps still run.
void Openssl(const QStringList& args) {
  const TCommandResult r = runCommand(QStringLiteral("openssl"), args);
  ASSERT_EQ(r.exitCode, 0) << "openssl " << args.join(QLatin1Char(' ')).toStdString() << ": "
                           << r.err.toStdString();
}

}  // namespace

QString TFakeSII::CaFile() const {
  return Ruta(Dir, QStringLiteral("ca.crt"));
}
QString TFakeSII::ClienteCertFile() const {
  return Ruta(Dir, QStringLiteral("cliente.crt"));
}
QString TFakeSII::ClienteKeyFile() const {
  return Ruta(Dir, QStringLiteral("cliente.key"));
}
QString TFakeSII::Registro() const {
  return Ruta(Dir, QStringLiteral("solicitudes.jsonl"));
}
QString TFakeSII::ConectarA(int Port) {
  return QStringLiteral("::127.0.0.1:%1").arg(Port);
}

// An unset or non-numeric port variable reads as 0. Only Dir, Port and ca.crt are checked, and the
// failure is non-fatal, so the result is returned either way.
TFakeSII fakeSII() {
  TFakeSII f;
  f.Dir = qEnvironmentVariable("VORELIN_TEST_SII_DIR");
  f.Port = qEnvironmentVariableIntValue("VORELIN_TEST_SII_PORT");
  f.PortOtroNombre = qEnvironmentVariableIntValue("VORELIN_TEST_SII_PORT_OTRO_NOMBRE");
  f.PortCaAjena = qEnvironmentVariableIntValue("VORELIN_TEST_SII_PORT_CA_AJENA");
  f.PortTls11 = qEnvironmentVariableIntValue("VORELIN_TEST_SII_PORT_TLS11");
  if (f.Dir.isEmpty() || f.Port == 0 || !QFileInfo::exists(f.CaFile()))
    ADD_FAILURE()
        << "VORELIN_TEST_SII_DIR/_PORT are not set: run the tests through ./test, or start the fake with "
           "`bash tests/fakes/sii/iniciar <folder> $$` and export its lines as VORELIN_TEST_SII_<KEY>";
  return f;
}

TCertificadoFakeSII CrearCertificadoFakeSII(const TFakeSII& Fake, const QString& Dir, const QString& Rut,
                                            const QString& Cn) {
  // Each call gets the next number, so certificates become usuario-1, usuario-2 and so on, and two
  // certificates written to the same Dir in one process never overwrite each other.
  static std::atomic<int> contador{0};
  const QString base = Ruta(Dir, QStringLiteral("usuario-%1").arg(++contador));
  TCertificadoFakeSII c;
  c.Cn = Cn;
  c.CertFile = base + QStringLiteral(".crt");
  c.KeyFile = base + QStringLiteral(".key");
  c.Pkcs12File = base + QStringLiteral(".p12");
  c.Password = QStringLiteral("clave-de-prueba");
  const QString csr = base + QStringLiteral(".csr");
  const QString ext = base + QStringLiteral(".ext");
  Openssl({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"),
           QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), c.KeyFile,
           QStringLiteral("-out"), csr, QStringLiteral("-subj"), QStringLiteral("/CN=") + Cn});
  // The section name v3 must match the -extensions argument of the signing step below. That
  // section is what places Rut in the other-name entry of the certificate.
  writeFile(ext,
            QStringLiteral("[v3]\nbasicConstraints=CA:FALSE\nsubjectAltName=otherName:1.3.6.1.4.1.8321.1;"
                           "IA5STRING:%1\n")
                .arg(Rut)
                .toLatin1());
  // Each certificate gets its own serial file next to it, and -CAcreateserial creates that file.
  // The CA key is read from the fake's folder.
  Openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr, QStringLiteral("-CA"),
           Fake.CaFile(), QStringLiteral("-CAkey"), Ruta(Fake.Dir, QStringLiteral("ca.key")),
           QStringLiteral("-CAcreateserial"), QStringLiteral("-CAserial"), base + QStringLiteral(".srl"),
           QStringLiteral("-out"), c.CertFile, QStringLiteral("-days"), QStringLiteral("365"),
           QStringLiteral("-extfile"), ext, QStringLiteral("-extensions"), QStringLiteral("v3")});
  Openssl({QStringLiteral("pkcs12"), QStringLiteral("-export"), QStringLiteral("-in"), c.CertFile,
           QStringLiteral("-inkey"), c.KeyFile, QStringLiteral("-out"), c.Pkcs12File,
           QStringLiteral("-passout"), QStringLiteral("pass:") + c.Password});
  return c;
}

// The file name is the CN with every character outside letters, digits, dot, underscore and hyphen
// turned into "_", so "Usuario de prueba" becomes Usuario_de_prueba.json. CNs that differ only in
// replaced characters share one file.
void EscribirEscenario(const TFakeSII& Fake, const QString& Cn, const QJsonObject& Escenario) {
  static std::atomic<int> contador{0};
  static const QRegularExpression otros(QStringLiteral("[^A-Za-z0-9._-]"));
  QString clave = Cn;
  clave.replace(otros, QStringLiteral("_"));
  QJsonObject e = Escenario;
  // Overrides any id in Escenario with the process id and a counter, so each write within a
  // process carries a different id.
  e[QStringLiteral("id")] = QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(++contador);
  // QSaveFile writes to a temporary file and renames it on commit, so the fake never reads a
  // half-written scenario. The escenarios folder is not created here.
  QSaveFile f(Ruta(Ruta(Fake.Dir, QStringLiteral("escenarios")), clave + QStringLiteral(".json")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QJsonDocument(e).toJson(QJsonDocument::Compact));
  ASSERT_TRUE(f.commit());
}

// QFileInfo reports 0 for a log that does not exist yet, so a later read starts at the beginning.
qint64 TamanoRegistro(const TFakeSII& Fake) {
  return QFileInfo(Fake.Registro()).size();
}

QList<QJsonObject> LeerRegistro(const TFakeSII& Fake, qint64 Desde, const QString& Cn) {
  QFile f(Fake.Registro());
  QList<QJsonObject> r;
  if (!f.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot read " << Fake.Registro().toStdString();
    return r;
  }
  f.seek(Desde);
  while (!f.atEnd()) {
    const QByteArray linea = f.readLine().trimmed();
    if (linea.isEmpty()) continue;
    // A line that is not a JSON object parses to an empty object, and such an object is kept only
    // when Cn is empty. Otherwise an entry matches when either cliente_cn or token_de equals Cn.
    const QJsonObject o = QJsonDocument::fromJson(linea).object();
    if (Cn.isEmpty() || o.value(QStringLiteral("cliente_cn")).toString() == Cn ||
        o.value(QStringLiteral("token_de")).toString() == Cn)
      r.append(o);
  }
  return r;
}

}  // namespace vorelin::test
