/*
 * Wraps an EVP message-digest context: the constructor starts it, update feeds it, and final ends
 * it once. After final, both update and final raise ECryptoError; hash does all three steps in one
 * call.
 */
#include "platform/crypto/Digest.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <QString>

namespace vorelin {

namespace {

// Reports only the first queued error, then empties the whole queue.
[[noreturn]] void fail(const char* operation) {
  const unsigned long code = ERR_get_error();
  char text[256] = {};
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  throw ECryptoError(QStringLiteral("Error de criptografía en %1: %2")
                         .arg(QLatin1String(operation), QString::fromLatin1(text)));
}

const EVP_MD* md(TDigest::Algorithm algorithm) {
  switch (algorithm) {
    case TDigest::Algorithm::Sha1:
      return EVP_sha1();
    case TDigest::Algorithm::Sha256:
      return EVP_sha256();
  }
  return nullptr;
}

}  // namespace

struct TDigest::Ctx {
  EVP_MD_CTX* ctx = nullptr;
};

TDigest::TDigest(Algorithm algorithm) : FCtx(new Ctx) {
  FCtx->ctx = EVP_MD_CTX_new();
  // Frees its own parts before throwing, because the destructor does not run for an object whose
  // constructor threw.
  if (!FCtx->ctx || EVP_DigestInit_ex(FCtx->ctx, md(algorithm), nullptr) != 1) {
    EVP_MD_CTX_free(FCtx->ctx);
    delete FCtx;
    fail("EVP_DigestInit_ex");
  }
}

TDigest::~TDigest() {
  EVP_MD_CTX_free(FCtx->ctx);
  delete FCtx;
}

void TDigest::update(QByteArrayView data) {
  update(data.data(), static_cast<std::size_t>(data.size()));
}

void TDigest::update(const void* data, std::size_t size) {
  if (FFinished) throw ECryptoError(QStringLiteral("Error de criptografía: resumen ya terminado"));
  // Empty input is never passed to OpenSSL.
  if (size == 0) return;
  if (EVP_DigestUpdate(FCtx->ctx, data, size) != 1) fail("EVP_DigestUpdate");
}

QByteArray TDigest::final() {
  if (FFinished) throw ECryptoError(QStringLiteral("Error de criptografía: resumen ya terminado"));
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(FCtx->ctx, out, &len) != 1) fail("EVP_DigestFinal_ex");
  // Set only after a successful finish, since fail throws before this line.
  FFinished = true;
  return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(len));
}

int TDigest::size(Algorithm algorithm) {
  return EVP_MD_get_size(md(algorithm));
}

QByteArray TDigest::hash(Algorithm algorithm, QByteArrayView data) {
  TDigest d(algorithm);
  d.update(data);
  return d.final();
}

}  // namespace vorelin
