/*
 * Seals and opens data with AES-256-GCM and draws random bytes from OpenSSL. A sealed value is
 * nonce, ciphertext and tag in that order; AesGcmEncrypt builds it and AesGcmDecrypt splits it
 * again. Encryption failures raise ECryptoError, while every decryption failure returns nothing.
 */
#include "platform/crypto/AesGcm.h"

#include "platform/crypto/CryptoError.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace vorelin {

namespace {

// Views a QByteArray's buffer as the unsigned bytes OpenSSL takes; the non-const overload is used
// for output buffers.
auto U(const QByteArray& b) {
  return reinterpret_cast<const unsigned char*>(b.constData());
}
auto U(QByteArray& b) {
  return reinterpret_cast<unsigned char*>(b.data());
}

}  // namespace

QByteArray RandomBytes(int Count) {
  QByteArray out(Count, '\0');
  // A Count of 0 returns an empty array without calling OpenSSL.
  if (Count > 0 && RAND_bytes(U(out), Count) != 1)
    throw ECryptoError(OpenSslErrorText(QStringLiteral("No se pudieron obtener bytes aleatorios")));
  return out;
}

QByteArray AesGcmEncrypt(const QByteArray& Key, const QByteArray& Plain, const QByteArray& Aad) {
  if (Key.size() != kAesGcmKeySize) throw ECryptoError(QStringLiteral("Clave AES de largo inválido"));
  QByteArray nonce = RandomBytes(kAesGcmNonceSize);
  // GCM adds no padding, so the ciphertext has the plaintext's length and Final writes nothing
  // past it.
  QByteArray cipher(Plain.size(), '\0');
  QByteArray tag(kAesGcmTagSize, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  bool ok =
      ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kAesGcmNonceSize, nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx, nullptr, nullptr, U(Key), U(nonce)) == 1 &&
      (Aad.isEmpty() || EVP_EncryptUpdate(ctx, nullptr, &len, U(Aad), static_cast<int>(Aad.size())) == 1) &&
      EVP_EncryptUpdate(ctx, U(cipher), &len, U(Plain), static_cast<int>(Plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx, U(cipher) + len, &len) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kAesGcmTagSize, U(tag)) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw ECryptoError(OpenSslErrorText(QStringLiteral("No se pudo cifrar")));
  // For example, 5 bytes of plaintext seal to 12 + 5 + 16 = 33 bytes.
  return nonce + cipher + tag;
}

std::optional<QByteArray> AesGcmDecrypt(const QByteArray& Key, const QByteArray& Sealed,
                                        const QByteArray& Aad) {
  // 28 bytes is the least that can hold a nonce and a tag; exactly 28 bytes opens to an empty
  // plaintext.
  if (Key.size() != kAesGcmKeySize || Sealed.size() < kAesGcmNonceSize + kAesGcmTagSize) return std::nullopt;
  QByteArray nonce = Sealed.left(kAesGcmNonceSize);
  QByteArray tag = Sealed.right(kAesGcmTagSize);
  QByteArray cipher = Sealed.mid(kAesGcmNonceSize, Sealed.size() - kAesGcmNonceSize - kAesGcmTagSize);
  QByteArray plain(cipher.size(), '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  bool ok =
      ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kAesGcmNonceSize, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx, nullptr, nullptr, U(Key), U(nonce)) == 1 &&
      (Aad.isEmpty() || EVP_DecryptUpdate(ctx, nullptr, &len, U(Aad), static_cast<int>(Aad.size())) == 1) &&
      EVP_DecryptUpdate(ctx, U(plain), &len, U(cipher), static_cast<int>(cipher.size())) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kAesGcmTagSize, U(tag)) == 1 &&
      EVP_DecryptFinal_ex(ctx, U(plain) + len, &len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  // Empties the queue so a refused tag leaves no error text behind for a later OpenSslErrorText.
  ERR_clear_error();
  if (!ok) return std::nullopt;
  return plain;
}

}  // namespace vorelin
