/*
 * Holds an OpenSSL key behind a shared_ptr whose deleter is EVP_PKEY_free, so copies of TRsaKey
 * share one key, which is freed with the last copy. Factory functions read PEM, generate a key or
 * adopt a native one. PEM output goes through memory BIOs, and the sign and verify functions use
 * the key with SHA-1.
 */
#include "platform/crypto/Keys.h"

#include "platform/crypto/CryptoError.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace vorelin {

namespace {

std::shared_ptr<evp_pkey_st> Own(EVP_PKEY* key) {
  return {key, EVP_PKEY_free};
}

// Frees the BIO when the scope ends, including when a throw leaves it.
struct TBio {
  BIO* b;
  explicit TBio(BIO* bio) : b(bio) {}
  ~TBio() { BIO_free(b); }
  TBio(const TBio&) = delete;
  TBio& operator=(const TBio&) = delete;
};

QByteArray BioBytes(BIO* bio) {
  char* data = nullptr;
  // Copies the BIO's bytes out, so the result outlives the BIO that is freed right after.
  long len = BIO_get_mem_data(bio, &data);
  return QByteArray(data, static_cast<qsizetype>(len));
}

}  // namespace

TRsaKey TRsaKey::FromPrivatePem(const QByteArray& Pem) {
  TBio bio(BIO_new_mem_buf(Pem.constData(), static_cast<int>(Pem.size())));
  // No password callback: an encrypted key is refused instead of prompting on the terminal.
  EVP_PKEY* key = PEM_read_bio_PrivateKey(
      bio.b, nullptr, [](char*, int, int, void*) { return 0; }, nullptr);
  if (!key) throw ECryptoError(OpenSslErrorText(QStringLiteral("No se pudo leer la clave privada")));
  TRsaKey result;
  result.FKey = Own(key);
  return result;
}

TRsaKey TRsaKey::FromPublicPem(const QByteArray& Pem) {
  TBio bio(BIO_new_mem_buf(Pem.constData(), static_cast<int>(Pem.size())));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio.b, nullptr, nullptr, nullptr);
  if (!key) throw ECryptoError(OpenSslErrorText(QStringLiteral("No se pudo leer la clave pública")));
  TRsaKey result;
  result.FKey = Own(key);
  return result;
}

TRsaKey TRsaKey::Generate(int Bits) {
  EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned int>(Bits));
  if (!key) throw ECryptoError(OpenSslErrorText(QStringLiteral("No se pudo generar la clave RSA")));
  TRsaKey result;
  result.FKey = Own(key);
  return result;
}

TRsaKey TRsaKey::FromNative(evp_pkey_st* Key) {
  TRsaKey result;
  // EVP_PKEY_up_ref adds the reference that the shared_ptr will later give back. A null Key or a
  // failed up_ref gives a null TRsaKey.
  if (Key && EVP_PKEY_up_ref(Key) == 1) result.FKey = Own(Key);
  return result;
}

int TRsaKey::bits() const {
  return FKey ? EVP_PKEY_get_bits(FKey.get()) : 0;
}

bool TRsaKey::hasPrivateKey() const {
  if (!FKey) return false;
  BIGNUM* d = nullptr;
  // A key counts as private only when its "d" parameter can be read. The copy OpenSSL hands out is
  // cleared and freed either way.
  bool has = EVP_PKEY_get_bn_param(FKey.get(), "d", &d) == 1 && d != nullptr;
  BN_clear_free(d);
  return has;
}

QByteArray TRsaKey::publicPem() const {
  if (!FKey) return {};
  TBio bio(BIO_new(BIO_s_mem()));
  if (PEM_write_bio_PUBKEY(bio.b, FKey.get()) != 1)
    throw ECryptoError(OpenSslErrorText(QStringLiteral("No se pudo escribir la clave pública")));
  return BioBytes(bio.b);
}

QByteArray TRsaKey::privatePem() const {
  if (!hasPrivateKey()) return {};
  // A secure-heap memory BIO holds the PEM while it is written.
  TBio bio(BIO_new(BIO_s_secmem()));
  if (PEM_write_bio_PrivateKey(bio.b, FKey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    throw ECryptoError(OpenSslErrorText(QStringLiteral("No se pudo escribir la clave privada")));
  return BioBytes(bio.b);
}

bool TRsaKey::operator==(const TRsaKey& Other) const {
  // Two null keys are equal; a null key and a non-null key are not.
  if (!FKey || !Other.FKey) return !FKey && !Other.FKey;
  return EVP_PKEY_eq(FKey.get(), Other.FKey.get()) == 1;
}

QByteArray SignRsaSha1(const TRsaKey& Key, const QByteArray& Data) {
  if (!Key.hasPrivateKey()) throw ECryptoError(QStringLiteral("La clave no tiene parte privada"));
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  QByteArray sig;
  size_t len = 0;
  // This first EVP_DigestSign, with a null buffer, only reports the largest possible signature
  // length.
  bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, Key.native()) == 1 &&
            EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(Data.constData()),
                           static_cast<size_t>(Data.size())) == 1;
  if (ok) {
    sig.resize(static_cast<qsizetype>(len));
    ok = EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                        reinterpret_cast<const unsigned char*>(Data.constData()),
                        static_cast<size_t>(Data.size())) == 1;
    // Trimmed to the length the second call actually wrote.
    sig.resize(static_cast<qsizetype>(len));
  }
  EVP_MD_CTX_free(ctx);
  if (!ok) throw ECryptoError(OpenSslErrorText(QStringLiteral("No se pudo firmar con la clave privada")));
  return sig;
}

bool VerifyRsaSha1(const TRsaKey& Key, const QByteArray& Data, const QByteArray& Signature) {
  if (Key.isNull()) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, Key.native()) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(Signature.constData()),
                             static_cast<size_t>(Signature.size()),
                             reinterpret_cast<const unsigned char*>(Data.constData()),
                             static_cast<size_t>(Data.size())) == 1;
  EVP_MD_CTX_free(ctx);
  // A failed verification is a plain false. Its queued errors are dropped so they do not show up
  // in a later message.
  ERR_clear_error();
  return ok;
}

}  // namespace vorelin
