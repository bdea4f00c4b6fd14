#pragma once
// Verification of received enveloped XML signatures (XML-DSig) with xmlsec1 (OpenSSL).
//
// Two questions are answered apart, and the answer is a value, never an exception for a bad
// signature:
// - integrity: the one Reference covers the element the caller expects (by its ID attribute,
//   or "" for the document element), and digest and signature value verify with the public key
//   of the certificate the signature carries (KeyInfo/X509Data; KeyValue is not trusted);
// - trust: that certificate chains to a CA of the trust folder (PEM files) and every
//   certificate of the chain was valid at the signing time (revocation is not checked).
// The tax identifier (RUT) the signer's certificate carries is reported too: the SII
// other-name 1.3.6.1.4.1.8321.1 of its alternative names, otherwise the subject's serial
// number.
//
// Only same-document references are followed (nothing is read from files or the network);
// the transforms allowed are the enveloped-signature transform and the canonicalisations, the
// digests SHA-1 and SHA-256, the signatures RSA-SHA1 and RSA-SHA256. A reference to an ID
// that is not an XML name (quotes, brackets, blanks) is refused before xmlsec sees it.

#include "base/Exception.h"
#include "platform/crypto/X509.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <libxml/tree.h>

namespace vorelin {

// Certificates of the CAs a signature may chain to.
class TTrustAnchors {
 public:
  TTrustAnchors() = default;
  // Every certificate of every *.pem, *.crt and *.cer file (PEM, several per file allowed) in
  // the folder, in file-name order. A missing folder gives no anchors; an unreadable file is
  // skipped and named in LoadErrors().
  static TTrustAnchors FromFolder(const QString& Folder);
  // The trust folder of a base folder: <Base>/confianza.
  static QString FolderOf(const QString& BaseFolder);

  void Add(const TX509Certificate& Certificate) { FCertificates.append(Certificate); }
  const QList<TX509Certificate>& Certificates() const { return FCertificates; }
  const QString& Folder() const { return FFolder; }
  const QStringList& LoadErrors() const { return FLoadErrors; }

 private:
  QList<TX509Certificate> FCertificates;
  QString FFolder;
  QStringList FLoadErrors;
};

struct TXMLSignatureCheck {
  bool IntegrityOk = false;
  QString IntegrityReason;  // why it failed; empty when it verified
  bool Trusted = false;
  QString TrustReason;           // why the chain is not trusted; empty when it is
  TX509Certificate Certificate;  // the signer's certificate; null when the signature has none
  QString SignerRut;             // as the certificate carries it; empty when it carries none
  QString ReferenceUri;          // the URI of the signature's reference, as written
  QDateTime CheckedAt;           // the time the chain was checked at
};

struct TXMLVerifyRequest {
  // The ds:Signature element.
  xmlNode* Signature = nullptr;
  // The element the signature must cover: referenced as "#" + its IdAttribute, or by the URI
  // "" when it is the document element. Required.
  xmlNode* Expected = nullptr;
  QString IdAttribute = QStringLiteral("ID");
  // The time of signing the chain is checked at; invalid means now.
  QDateTime SigningTime;
};

// Verifies one signature. Registers Expected's ID attribute as an XML ID of its document (the
// document is otherwise left as it is). Raises only when xmlsec cannot be set up at all.
TXMLSignatureCheck VerifyXMLSignature(const TXMLVerifyRequest& Request, const TTrustAnchors& Anchors);

// The chain and validity question alone, for a certificate got elsewhere.
// Intermediates: further certificates that may complete the chain (not trusted themselves).
bool CheckCertificateChain(const TX509Certificate& Certificate, const QList<TX509Certificate>& Intermediates,
                           const TTrustAnchors& Anchors, const QDateTime& At, QString& Reason);

// The tax identifier a certificate carries (see above); empty when none.
QString RutOfCertificate(const TX509Certificate& Certificate);

// An RSA public key from its modulus and public exponent (big-endian bytes), as an
// RSAKeyValue or a CAF's RSAPK gives them. Raises ECryptoError for values that make no key.
TRsaKey RsaPublicKeyFromValue(const QByteArray& Modulus, const QByteArray& Exponent);

// Whether the text is an XML name without colon (what an ID attribute may hold).
bool IsXmlNCName(const QString& Text);

}  // namespace vorelin
