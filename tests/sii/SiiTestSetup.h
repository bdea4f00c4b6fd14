#pragma once
// Test setup shared by the signature and engine tests: a test CA with a signing certificate,
// and folio authorisation files (CAF) made like the SII's, all with the openssl command line
// in a private temporary folder.

#include "platform/crypto/X509.h"

#include <QByteArray>
#include <QString>

namespace vorelin::test {

// Runs openssl with the arguments; fails the current test (and returns its output) on error.
QByteArray openssl(const QStringList& args, const QByteArray& input = {});

struct TTestPKI {
  QString CaCertFile;         // PEM of the test CA (trusted by the verifiers)
  QString SignerCertFile;     // PEM of the signing certificate issued by the CA
  TCertificateAndKey Signer;  // the same certificate with its private key, in memory
};

// A CA (2048 bits) and a certificate of Bits bits for the tax identifier Rut (DTE form), signed
// by the CA, written into Dir.
TTestPKI MakeTestPKI(const QString& Dir, int Bits, const QString& Rut = QStringLiteral("60803000-K"));

struct TCAFRequest {
  QString RE = QStringLiteral("60803000-K");
  QString RS = QStringLiteral("EMPRESA DE PRUEBA");
  int TD = 33;
  int64_t D = 1;
  int64_t H = 50;
  QString FA = QStringLiteral("2024-01-15");
  int IDK = 100;
  bool Indent = true;  // one element per line, as the SII writes its files
};

struct TTestCAF {
  QByteArray Xml;              // the CAF file as the SII hands it (ISO-8859-1)
  QString RangeKeyFile;        // PEM private key of the range (exponent 3, 512 bits)
  QString RangePublicKeyFile;  // PEM public key of the range (the RSAPUBK text)
  QString SiiPublicKeyFile;    // PEM public key of the test "SII" that signed FRMA
  QByteArray SiiPublicKeyPem;
};

// A CAF: a 512-bit range key with exponent 3, IDK, FRMA signed (SHA1withRSA) by a test "SII"
// key over the canonical form of DA without whitespace between its elements. The SII key is
// made once per Dir and reused.
TTestCAF MakeTestCAF(const QString& Dir, const TCAFRequest& Request = {});

}  // namespace vorelin::test
