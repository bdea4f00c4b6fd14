#pragma once
// Asymmetric keys (RSA in practice) and the PKCS #1 v1.5 signatures with SHA-1 that the SII
// calls "SHA1withRSA". A key object shares one OpenSSL key; copies are cheap.

#include <QByteArray>

#include <memory>

struct evp_pkey_st;

namespace vorelin {

class TRsaKey {
 public:
  TRsaKey() = default;

  // Private key from PEM text (PKCS #1 "RSA PRIVATE KEY" or PKCS #8); raises ECryptoError.
  static TRsaKey FromPrivatePem(const QByteArray& Pem);
  // Public key from PEM text ("PUBLIC KEY", SubjectPublicKeyInfo); raises ECryptoError.
  static TRsaKey FromPublicPem(const QByteArray& Pem);
  // A new RSA key pair of that many bits (public exponent 65537).
  static TRsaKey Generate(int Bits);
  // Takes one reference of Key (the caller keeps its own).
  static TRsaKey FromNative(evp_pkey_st* Key);

  bool isNull() const { return !FKey; }
  int bits() const;
  bool hasPrivateKey() const;
  // PEM of the public key (SubjectPublicKeyInfo).
  QByteArray publicPem() const;
  // PEM of the private key (unencrypted PKCS #8); for handing keys to other layers in memory only.
  QByteArray privatePem() const;
  // The same key material (public parts compared).
  bool operator==(const TRsaKey& Other) const;

  evp_pkey_st* native() const { return FKey.get(); }

 private:
  std::shared_ptr<evp_pkey_st> FKey;
};

// RSA PKCS #1 v1.5 signature of Data with SHA-1; raises ECryptoError without a private key.
QByteArray SignRsaSha1(const TRsaKey& Key, const QByteArray& Data);
// True only when Signature is Key's SHA-1 RSA signature of Data.
bool VerifyRsaSha1(const TRsaKey& Key, const QByteArray& Data, const QByteArray& Signature);

}  // namespace vorelin
