/*
 * Provides the shared test helpers. Fixture, schema and source paths come from compile
 * definitions. External programs are run through QProcess with a bounded wait. Files are read and
 * written whole, throwing on any failure. Schema validation is delegated to xmllint.
 */
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <stdexcept>

namespace vorelin::test {

QString fixturesDir() { return QStringLiteral(VORELIN_TEST_FIXTURES_DIR); }
QString xsdDir() { return QStringLiteral(VORELIN_TEST_XSD_DIR); }
QString sourceDir() { return QStringLiteral(VORELIN_TEST_SOURCE_DIR); }

// exitCode stays -1 when the program cannot start, times out or crashes, and err then names the
// cause in the first two cases. Closing the write channel lets a program that reads standard input
// see its end.
TCommandResult runCommand(const QString& program, const QStringList& args,
                          const QByteArray& input, int timeoutMs) {
  QProcess p;
  p.start(program, args);
  TCommandResult r;
  if (!p.waitForStarted(10000)) {
    r.err = QStringLiteral("cannot start %1").arg(program).toUtf8();
    return r;
  }
  if (!input.isEmpty()) p.write(input);
  p.closeWriteChannel();
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    r.err = QStringLiteral("%1 timed out").arg(program).toUtf8();
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  return f.readAll();
}

void writeFile(const QString& path, const QByteArray& data) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
    throw std::runtime_error("cannot write " + path.toStdString());
}

// --nonet keeps xmllint off the network. Any failure, including xmllint not starting, yields a
// non-empty message.
QString validateWithSchema(const QString& xmlPath, const QString& xsdFileName) {
  const auto r = runCommand(QStringLiteral("xmllint"),
                            {QStringLiteral("--noout"), QStringLiteral("--nonet"),
                             QStringLiteral("--schema"), QDir(xsdDir()).filePath(xsdFileName), xmlPath});
  if (r.exitCode == 0) return {};
  return QString::fromUtf8(r.err.isEmpty() ? QByteArray("xmllint failed") : r.err);
}

}  // namespace vorelin::test
