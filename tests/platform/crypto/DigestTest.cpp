// Digests against the known FIPS 180-4 vectors and the system's openssl command, one-shot
// and in chunks.
#include "platform/crypto/Digest.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>

using vorelin::ECryptoError;
using vorelin::TDigest;

namespace {

QByteArray hex(const QByteArray& raw) {
  return raw.toHex();
}

QByteArray opensslDigest(const char* algorithm, const QByteArray& data) {
  const auto r = vorelin::test::runCommand(
      QStringLiteral("openssl"),
      {QStringLiteral("dgst"), QStringLiteral("-%1").arg(QLatin1String(algorithm)), QStringLiteral("-r")},
      data);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  return r.out.left(r.out.indexOf(' '));
}

}  // namespace

TEST(Digest, KnownVectors) {
  EXPECT_EQ(hex(TDigest::hash(TDigest::Algorithm::Sha1, "abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hex(TDigest::hash(TDigest::Algorithm::Sha1, "")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(hex(TDigest::hash(TDigest::Algorithm::Sha256, "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(TDigest::size(TDigest::Algorithm::Sha1), 20);
  EXPECT_EQ(TDigest::size(TDigest::Algorithm::Sha256), 32);
}

TEST(Digest, ChunksAgreeWithOneShotAndWithOpenssl) {
  QByteArray data(200000, '\0');
  for (qsizetype i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) % 256);
  for (auto [alg, name] :
       {std::pair{TDigest::Algorithm::Sha1, "sha1"}, std::pair{TDigest::Algorithm::Sha256, "sha256"}}) {
    TDigest d(alg);
    for (qsizetype at = 0; at < data.size(); at += 4093)
      d.update(data.constData() + at, static_cast<std::size_t>(std::min<qsizetype>(4093, data.size() - at)));
    d.update(nullptr, 0);
    const QByteArray chunked = d.final();
    EXPECT_EQ(chunked, TDigest::hash(alg, data));
    EXPECT_EQ(hex(chunked), opensslDigest(name, data));
    EXPECT_THROW(d.update("x"), ECryptoError);
    EXPECT_THROW((void)d.final(), ECryptoError);
  }
}
