#pragma once
// Authenticated encryption with AES-256-GCM and the random bytes behind keys and nonces.

#include <QByteArray>

#include <optional>

namespace vorelin {

inline constexpr int kAesGcmKeySize = 32;
inline constexpr int kAesGcmNonceSize = 12;
inline constexpr int kAesGcmTagSize = 16;

// Bytes from OpenSSL's random generator; raises ECryptoError when it fails.
QByteArray RandomBytes(int Count);

// Encrypts with a fresh random nonce; the result is nonce || ciphertext || tag.
// Key must have 32 bytes. Raises ECryptoError.
QByteArray AesGcmEncrypt(const QByteArray& Key, const QByteArray& Plain, const QByteArray& Aad = {});
// Opens what AesGcmEncrypt made; nothing when the data was altered, the key or the AAD differ,
// or the input is too short.
std::optional<QByteArray> AesGcmDecrypt(const QByteArray& Key, const QByteArray& Sealed,
                                        const QByteArray& Aad = {});

}  // namespace vorelin
