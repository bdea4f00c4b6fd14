#pragma once
// Helpers shared by every test binary: paths of fixtures and schemas, running outside
// commands (the independent checkers: xmllint, xmlsec1, openssl, sha256sum, ...), and
// private temporary folders.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vorelin::test {

QString fixturesDir();   // tests/fixtures
QString xsdDir();        // tests/xsd (the SII schemas)
QString sourceDir();     // the repository root

struct TCommandResult {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// Runs a program with arguments (never through a shell) and optional standard input.
TCommandResult runCommand(const QString& program, const QStringList& args,
                          const QByteArray& input = {}, int timeoutMs = 120000);

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& data);

// Validates an XML file against one of the SII schemas in tests/xsd with xmllint.
// Returns xmllint's diagnostics; empty when the document is valid.
QString validateWithSchema(const QString& xmlPath, const QString& xsdFileName);

}  // namespace vorelin::test
