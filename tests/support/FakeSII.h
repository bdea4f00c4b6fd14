#pragma once
// The fake SII of the tests (tests/fakes/sii). ./test starts it once and passes its coordinates
// by environment: VORELIN_TEST_SII_DIR (its folder: the test CA, the client certificate, the
// request log and the scenario files) and the ports VORELIN_TEST_SII_PORT (the SII),
// _PORT_OTRO_NOMBRE (a certificate for another host name), _PORT_CA_AJENA (a certificate of an
// untrusted CA) and _PORT_TLS11 (TLS 1.1 only). A test that needs it and cannot reach it fails.
//
// Scripted answers are kept per client: the file escenarios/<CN>.json of the client
// certificate's common name (README.md of the fake describes the format).

#include <QJsonObject>
#include <QList>
#include <QString>

namespace vorelin::test {

struct TFakeSII {
  QString Dir;
  int Port = 0;
  int PortOtroNombre = 0;
  int PortCaAjena = 0;
  int PortTls11 = 0;

  QString CaFile() const;           // PEM of the test CA that issued every trusted certificate
  QString ClienteCertFile() const;  // a client certificate of the CA (RUT 11111111-1)
  QString ClienteKeyFile() const;
  QString Registro() const;  // the JSON-lines request log
  // A CURLOPT_CONNECT_TO entry sending every host to that port of 127.0.0.1.
  static QString ConectarA(int Port);
};

// The coordinates; fails the current test when ./test did not start the fake.
TFakeSII fakeSII();

// A user certificate (RSA 2048, 1 year) issued by the fake's CA, with subject CN=Cn and the tax
// identifier Rut (DTE form) in the SII other-name entry, written into Dir as PEM files and as a
// PKCS#12 container protected by Password.
struct TCertificadoFakeSII {
  QString Cn;
  QString CertFile;
  QString KeyFile;
  QString Pkcs12File;
  QString Password;
};
TCertificadoFakeSII CrearCertificadoFakeSII(const TFakeSII& Fake, const QString& Dir, const QString& Rut,
                                            const QString& Cn);

// Replaces the scripted answers of the client Cn (a fresh scenario: nothing of an earlier one is
// left). Escenario maps endpoint names to lists of answers.
void EscribirEscenario(const TFakeSII& Fake, const QString& Cn, const QJsonObject& Escenario);

// The log's entries written after byte offset Desde whose client CN is Cn (every entry when
// Cn is empty); TamanoRegistro gives the offset to start from.
qint64 TamanoRegistro(const TFakeSII& Fake);
QList<QJsonObject> LeerRegistro(const TFakeSII& Fake, qint64 Desde, const QString& Cn = {});

}  // namespace vorelin::test
