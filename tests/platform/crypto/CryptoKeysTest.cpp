#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Borrado.h"
#include "platform/crypto/Digest.h"
#include "platform/crypto/Keys.h"
#include "platform/crypto/Pkcs12.h"
#include "platform/crypto/X509.h"

#include "support/TestEnv.h"

#include <QTemporaryDir>

#include <string>

#include <gtest/gtest.h>

using namespace vorelin;
using vorelin::test::runCommand;

namespace {

// Clearing a secret overwrites a buffer only this copy owns; a buffer shared with another copy
// (the caller's) stays intact for it, and the cleared copy is empty in every case.
TEST(BorradoSecretos, ClearsOwnBuffersAndLeavesSharedOnesToTheirOtherOwner) {
  QByteArray bytes("clave-pkcs12");
  const QByteArray otraCopia = bytes;
  BorrarSecreto(bytes);
  EXPECT_TRUE(bytes.isEmpty());
  EXPECT_EQ(otraCopia, QByteArray("clave-pkcs12"));

  QString texto = QStringLiteral("contraseña").repeated(2);
  const QString otroTexto = texto;
  BorrarSecreto(texto);
  EXPECT_TRUE(texto.isEmpty());
  EXPECT_EQ(otroTexto, QStringLiteral("contraseñacontraseña"));

  std::string propia(40, 'k');
  const char* buffer = propia.data();
  BorrarSecreto(propia);
  EXPECT_TRUE(propia.empty());
  EXPECT_EQ(propia.data(), buffer);  // clear() keeps the buffer: its old bytes are now zeros
  EXPECT_EQ(std::string(buffer, 40), std::string(40, '\0'));

  const QByteArray delLlamador("-----BEGIN PRIVATE KEY-----");
  {
    TBytesSecretos secreto(delLlamador);
    TBytesSecretos movido = std::move(secreto);
    EXPECT_TRUE(secreto.isEmpty());
    EXPECT_EQ(movido.datos(), delLlamador);
  }
  EXPECT_EQ(delLlamador, QByteArray("-----BEGIN PRIVATE KEY-----"));
}

TEST(AesGcm, RoundTripAndTamperDetection) {
  QByteArray key = RandomBytes(kAesGcmKeySize);
  QByteArray sealed = AesGcmEncrypt(key, "datos", "aad");
  EXPECT_EQ(sealed.size(), kAesGcmNonceSize + 5 + kAesGcmTagSize);
  EXPECT_EQ(AesGcmDecrypt(key, sealed, "aad"), QByteArray("datos"));
  EXPECT_FALSE(AesGcmDecrypt(key, sealed, "otro").has_value());
  EXPECT_FALSE(AesGcmDecrypt(RandomBytes(kAesGcmKeySize), sealed, "aad").has_value());
  QByteArray altered = sealed;
  altered[kAesGcmNonceSize] = static_cast<char>(altered[kAesGcmNonceSize] ^ 0x01);
  EXPECT_FALSE(AesGcmDecrypt(key, altered, "aad").has_value());
  EXPECT_FALSE(AesGcmDecrypt(key, sealed.left(10), "aad").has_value());
  EXPECT_THROW(AesGcmEncrypt("short", "x"), ECryptoError);
}

TEST(RsaSha1, SignatureVerifiesWithOpenSsl) {
  QTemporaryDir dir;
  ASSERT_EQ(runCommand("openssl", {"genrsa", "-traditional", "-out", dir.filePath("k.pem"), "1024"}).exitCode,
            0);
  ASSERT_EQ(
      runCommand("openssl", {"rsa", "-in", dir.filePath("k.pem"), "-pubout", "-out", dir.filePath("p.pem")})
          .exitCode,
      0);
  TRsaKey key = TRsaKey::FromPrivatePem(vorelin::test::readFile(dir.filePath("k.pem")));
  EXPECT_TRUE(key.hasPrivateKey());
  EXPECT_EQ(key.bits(), 1024);
  const QByteArray data = "<DD><RE>60803000-K</RE></DD>";
  QByteArray sig = SignRsaSha1(key, data);
  vorelin::test::writeFile(dir.filePath("data"), data);
  vorelin::test::writeFile(dir.filePath("sig"), sig);
  auto r = runCommand("openssl", {"dgst", "-sha1", "-verify", dir.filePath("p.pem"), "-signature",
                                  dir.filePath("sig"), dir.filePath("data")});
  EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  TRsaKey pub = TRsaKey::FromPublicPem(vorelin::test::readFile(dir.filePath("p.pem")));
  EXPECT_FALSE(pub.hasPrivateKey());
  EXPECT_TRUE(VerifyRsaSha1(pub, data, sig));
  EXPECT_FALSE(VerifyRsaSha1(pub, data + " ", sig));
  EXPECT_TRUE(pub == key);
  EXPECT_THROW(SignRsaSha1(pub, data), ECryptoError);
  EXPECT_THROW(TRsaKey::FromPrivatePem("not a key"), ECryptoError);
}

TEST(Pkcs12, SelfSignedCertificateRoundTripsAndOpenSslReadsIt) {
  TSelfSignedRequest req;
  req.Key = TRsaKey::Generate(2048);
  req.Subject = {{"2.5.4.6", "CL", 19}, {"2.5.4.3", "Prueba", 19}};
  req.NotBefore = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
  req.NotAfter = QDateTime(QDate(2030, 12, 31), QTime(0, 0), Qt::UTC);
  TX509Certificate cert = CreateSelfSignedCertificate(req);
  EXPECT_EQ(cert.notBefore(), req.NotBefore);
  EXPECT_EQ(cert.notAfter(), req.NotAfter);
  EXPECT_EQ(cert.subject(), req.Subject);
  EXPECT_EQ(cert.signatureAlgorithmOid(), "1.2.840.113549.1.1.13");
  EXPECT_FALSE(cert.isCA());
  EXPECT_TRUE(cert.isSignedBy(req.Key));

  QByteArray p12 = WritePkcs12(cert, req.Key, "clave");
  TPkcs12Contents back = ReadPkcs12(p12, "clave");
  EXPECT_TRUE(back.Main.Certificate == cert);
  EXPECT_TRUE(back.Main.hasPrivateKey());
  EXPECT_TRUE(back.Main.PrivateKey == req.Key);
  EXPECT_THROW(ReadPkcs12(p12, "otra"), ECryptoError);
  EXPECT_THROW(ReadPkcs12("basura", "clave"), ECryptoError);

  QTemporaryDir dir;
  vorelin::test::writeFile(dir.filePath("c.p12"), p12);
  auto r = runCommand("openssl",
                      {"pkcs12", "-in", dir.filePath("c.p12"), "-passin", "pass:clave", "-nodes", "-info"});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("BEGIN CERTIFICATE"));
  EXPECT_TRUE(r.out.contains("BEGIN PRIVATE KEY"));

  // A container without key gives its certificate and no key.
  QByteArray noKey = WritePkcs12(cert, TRsaKey(), "");
  TPkcs12Contents onlyCert = ReadPkcs12(noKey, "");
  EXPECT_TRUE(onlyCert.Main.Certificate == cert);
  EXPECT_FALSE(onlyCert.Main.hasPrivateKey());
}

}  // namespace
