#pragma once
// X.509 certificates: reading, the fields the system looks at (validity, subject, the
// subject alternative names), and making a self-signed certificate.

#include "platform/crypto/Keys.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

struct x509_st;

namespace vorelin {

// One attribute of a distinguished name: its object identifier in dotted form and its text.
struct TNameAttribute {
  QString Oid;
  QString Value;
  // ASN.1 string tag used when building a name (19 PrintableString, 12 UTF8String).
  int Tag = 12;
  bool operator==(const TNameAttribute&) const = default;
};

// One entry of the subject alternative name extension.
struct TSubjectAltName {
  enum class TKind { OtherName, Email, Dns, Uri, Other };
  TKind Kind = TKind::Other;
  QString Text;         // e-mail, DNS name or URI; empty for other names
  QString TypeId;       // other names: the type identifier in dotted form
  QByteArray ValueDer;  // other names: the DER encoding of the value
};

class TX509Certificate {
 public:
  TX509Certificate() = default;

  static TX509Certificate FromDer(const QByteArray& Der);  // raises ECryptoError
  static TX509Certificate FromPem(const QByteArray& Pem);  // raises ECryptoError
  // Takes one reference of Cert (the caller keeps its own).
  static TX509Certificate FromNative(x509_st* Cert);

  bool isNull() const { return !FCert; }
  QByteArray toDer() const;
  QByteArray toPem() const;

  QDateTime notBefore() const;  // UTC
  QDateTime notAfter() const;   // UTC
  QList<TNameAttribute> subject() const;
  QList<TNameAttribute> issuer() const;
  // Subject in OpenSSL's one-line form, for messages.
  QString subjectText() const;
  QByteArray serialNumber() const;  // big-endian bytes
  // Upper-case hexadecimal SHA-1 of the DER encoding.
  QString sha1Fingerprint() const;
  // OID of the signature algorithm in dotted form.
  QString signatureAlgorithmOid() const;
  bool isCA() const;
  // The subject alternative names in the certificate's order; empty without the extension.
  QList<TSubjectAltName> subjectAltNames() const;
  TRsaKey publicKey() const;
  // The signature verifies with Issuer's public key.
  bool isSignedBy(const TRsaKey& IssuerKey) const;

  bool operator==(const TX509Certificate& Other) const;

  x509_st* native() const { return FCert.get(); }

 private:
  std::shared_ptr<x509_st> FCert;
};

// A certificate together with its private key (null when it has none).
struct TCertificateAndKey {
  TX509Certificate Certificate;
  TRsaKey PrivateKey;
  bool hasPrivateKey() const { return !PrivateKey.isNull() && PrivateKey.hasPrivateKey(); }
};

// What a self-signed certificate is made of.
struct TSelfSignedRequest {
  TRsaKey Key;  // private key; its public part goes into the certificate
  QList<TNameAttribute> Subject;
  QList<TNameAttribute> Issuer;  // empty: the subject
  QDateTime NotBefore;
  QDateTime NotAfter;
  QByteArray DigestName = "SHA512";  // OpenSSL digest name of the signature
  bool CA = false;
};

// Builds and signs the certificate; raises ECryptoError.
TX509Certificate CreateSelfSignedCertificate(const TSelfSignedRequest& Request);

}  // namespace vorelin
