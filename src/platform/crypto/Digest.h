#pragma once
// Message digests (SHA-1, SHA-256) over OpenSSL's EVP interface.
//
//   TDigest d(TDigest::Algorithm::Sha256);
//   d.update(chunk1); d.update(chunk2);
//   QByteArray raw = d.final();          // 32 bytes
//   QByteArray raw2 = TDigest::hash(TDigest::Algorithm::Sha1, data);

#include "base/Exception.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>

namespace vorelin {

// A failure reported by the cryptographic library; the message names the operation.
VORELIN_DECLARE_EXCEPTION(ECryptoError, Exception);

class TDigest {
 public:
  enum class Algorithm { Sha1, Sha256 };

  explicit TDigest(Algorithm algorithm);
  ~TDigest();
  TDigest(const TDigest&) = delete;
  TDigest& operator=(const TDigest&) = delete;

  void update(QByteArrayView data);
  void update(const void* data, std::size_t size);
  // The raw digest (20 or 32 bytes). The object cannot be updated afterwards.
  QByteArray final();

  // Digest size in bytes.
  static int size(Algorithm algorithm);
  static QByteArray hash(Algorithm algorithm, QByteArrayView data);

 private:
  struct Ctx;
  Ctx* FCtx;
  bool FFinished = false;
};

}  // namespace vorelin
