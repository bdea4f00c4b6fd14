/*
 * Produces SHA1withRSA signatures and reads the RSA modulus and public exponent through OpenSSL 3
 * providers. A TRsaSha1Signer checks its key and builds one signing context at construction, with
 * PKCS #1 v1.5 padding and the shared SHA-1 digest, and SignDigest reuses that context for each
 * call. Sign and the free Sha1Digest both hash through the one SHA-1 object that Sha1 fetches.
 * Every failure is raised as ECryptoError.
 */
#include "platform/crypto/RsaSigner.h"

#include "platform/crypto/CryptoError.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace vorelin {

namespace {

// SHA-1 fetched once per process: the implicit fetch of EVP_sha1() on every digest is a
// provider lookup each time.
const EVP_MD* Sha1() {
  // A function-local static is initialised once, even with several threads. If the fetch fails, md
  // stays null, so every later call throws again instead of retrying.
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  if (!md) throw ECryptoError(OpenSslErrorText(QStringLiteral("SHA-1 no está disponible")));
  return md;
}

QByteArray BigNumParam(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  // EVP_PKEY_get_bn_param allocates bn. A key without the parameter leaves errors on OpenSSL's
  // queue, which are cleared so that only the fixed message is raised.
  if (!key || EVP_PKEY_get_bn_param(key, name, &bn) != 1 || !bn) {
    ERR_clear_error();
    throw ECryptoError(QStringLiteral("La clave no es una clave RSA"));
  }
  // BN_bn2bin writes big-endian bytes with no leading zeros, so the exponent 65537 comes out as
  // the three bytes 01 00 01.
  QByteArray bytes(BN_num_bytes(bn), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(bn);
  return bytes;
}

}  // namespace

struct TRsaSha1Signer::TState {
  EVP_PKEY_CTX* Ctx = nullptr;
  ~TState() { EVP_PKEY_CTX_free(Ctx); }
};

TRsaSha1Signer::TRsaSha1Signer(const TRsaKey& Key) : FKey(Key), F(std::make_unique<TState>()) {
  if (!FKey.hasPrivateKey()) throw ECryptoError(QStringLiteral("La clave no tiene parte privada"));
  if (EVP_PKEY_is_a(FKey.native(), "RSA") != 1)
    throw ECryptoError(QStringLiteral("La clave no es una clave RSA"));
  F->Ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, FKey.native(), nullptr);
  // The padding and digest are set after EVP_PKEY_sign_init because they are parameters of a
  // signing context. Setting the signature digest makes OpenSSL wrap the 20 bytes in a SHA-1
  // DigestInfo before padding.
  if (!F->Ctx || EVP_PKEY_sign_init(F->Ctx) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(F->Ctx, RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(F->Ctx, Sha1()) != 1)
    throw ECryptoError(OpenSslErrorText(QStringLiteral("No se pudo preparar la clave privada para firmar")));
}

TRsaSha1Signer::~TRsaSha1Signer() = default;

QByteArray TRsaSha1Signer::SignDigest(const QByteArray& Digest) {
  if (Digest.size() != 20) throw ECryptoError(QStringLiteral("El resumen SHA-1 debe tener 20 bytes"));
  const auto* in = reinterpret_cast<const unsigned char*>(Digest.constData());
  size_t len = 0;
  // The first call passes no buffer and only reports the largest signature length, which is the
  // modulus size (256 for a 2048-bit key). The second call writes the signature and may shorten
  // len, hence the resize.
  if (EVP_PKEY_sign(F->Ctx, nullptr, &len, in, 20) != 1)
    throw ECryptoError(OpenSslErrorText(QStringLiteral("No se pudo firmar con la clave privada")));
  QByteArray sig(static_cast<qsizetype>(len), '\0');
  if (EVP_PKEY_sign(F->Ctx, reinterpret_cast<unsigned char*>(sig.data()), &len, in, 20) != 1)
    throw ECryptoError(OpenSslErrorText(QStringLiteral("No se pudo firmar con la clave privada")));
  sig.resize(static_cast<qsizetype>(len));
  return sig;
}

QByteArray TRsaSha1Signer::Sign(const QByteArray& Data) {
  return SignDigest(Sha1Digest(Data));
}

QByteArray Sha1Digest(const QByteArray& Data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(Data.constData(), static_cast<size_t>(Data.size()), md, &len, Sha1(), nullptr) != 1)
    throw ECryptoError(OpenSslErrorText(QStringLiteral("No se pudo calcular el resumen SHA-1")));
  return QByteArray(reinterpret_cast<const char*>(md), static_cast<qsizetype>(len));
}

QByteArray RsaModulus(const TRsaKey& Key) {
  return BigNumParam(Key.native(), OSSL_PKEY_PARAM_RSA_N);
}

QByteArray RsaPublicExponent(const TRsaKey& Key) {
  return BigNumParam(Key.native(), OSSL_PKEY_PARAM_RSA_E);
}

}  // namespace vorelin
