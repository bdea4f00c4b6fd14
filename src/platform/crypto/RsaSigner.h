#pragma once
// SHA1withRSA signatures (RSA PKCS #1 v1.5 over a SHA-1 digest) with one key prepared once:
// the key is checked and the OpenSSL signing context and digest are set up at construction,
// so that each signature costs the RSA operation and little else. The stamp signs every
// document of a folio range with one key, and the XML signer every document of a batch with
// the user's key; both keep one prepared signer per key.
//
// A prepared signer is used by one thread at a time (its OpenSSL context is not shared).

#include "platform/crypto/Keys.h"

#include <QByteArray>

#include <memory>

namespace vorelin {

class TRsaSha1Signer {
 public:
  // Raises ECryptoError when Key has no private part or is not an RSA key.
  explicit TRsaSha1Signer(const TRsaKey& Key);
  ~TRsaSha1Signer();
  TRsaSha1Signer(const TRsaSha1Signer&) = delete;
  TRsaSha1Signer& operator=(const TRsaSha1Signer&) = delete;

  // The same bytes as SignRsaSha1(Key, Data). Raises ECryptoError.
  QByteArray Sign(const QByteArray& Data);
  // The signature of a SHA-1 digest (20 bytes) computed by the caller.
  QByteArray SignDigest(const QByteArray& Sha1Digest);

  const TRsaKey& Key() const { return FKey; }

 private:
  struct TState;
  TRsaKey FKey;
  std::unique_ptr<TState> F;
};

// The SHA-1 digest of Data (20 bytes).
QByteArray Sha1Digest(const QByteArray& Data);

// The modulus and the public exponent of an RSA key as big-endian bytes (no leading zeros),
// as the XML-DSig RSAKeyValue holds them. Raises ECryptoError for a key that is not RSA.
QByteArray RsaModulus(const TRsaKey& Key);
QByteArray RsaPublicExponent(const TRsaKey& Key);

}  // namespace vorelin
