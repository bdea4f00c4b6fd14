#pragma once
// Enveloped XML signatures in the profile the SII demands, computed by xmlsec1 (OpenSSL):
// one reference with a SHA-1 digest, Canonical XML 1.0 (inclusive, no comments) as the
// canonicalisation method and as the reference's last transform, RSA-SHA1, and a KeyInfo with
// the RSA key value followed by the X.509 certificate.
//
// Layout of the written Signature (the bytes matter to peers that compare texts):
// - a line feed before the start tag of every element of the signature (Signature included),
//   and before the end tag of every element that has element children;
// - Base64 texts longer than 76 characters are written as a line feed followed by lines of 76
//   characters, each ended by a line feed; shorter ones stay on one line.
// The layout inside SignedInfo is in place before the signature value is computed, so the
// signed canonical form holds it.
//
// The private key is handed to xmlsec in memory; it is never written anywhere. References to
// anything but the same document are refused, so signing never opens a file or a URL.

#include "base/Exception.h"
#include "platform/crypto/X509.h"

#include <QByteArray>
#include <QString>

#include <libxml/tree.h>

#include <memory>

namespace vorelin {

// A failure of the XML-DSig library (digest, signature, key); the message carries its reasons.
VORELIN_DECLARE_EXCEPTION(EXMLSignatureError, Exception);
// The Signature element could not be placed in the document.
VORELIN_DECLARE_EXCEPTION(EXMLSignaturePlacementError, EXMLSignatureError);

inline constexpr const char* kXMLDSigNS = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr const char* kAlgC14N10 = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
inline constexpr const char* kAlgRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
inline constexpr const char* kAlgSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";
inline constexpr const char* kAlgEnveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";

struct TXMLSignatureRequest {
  // The element that receives the Signature as its last child.
  xmlNode* Parent = nullptr;
  // "" for the whole document, "#value" for the element whose ID attribute holds value
  // (registered with RegisterIdAttribute first).
  QString Uri;
  // The Signature lies inside the referenced content: the enveloped-signature transform is
  // added before the canonicalisation.
  bool Enveloped = false;
};

// Declares Element's attribute AttributeName as an XML ID of its document, so that "#value"
// resolves to Element. Raises EXMLSignatureError when the element has no such attribute or
// another element of the document already holds the same identifier.
void RegisterIdAttribute(xmlNode* Element, const QString& AttributeName);

// A certificate with its private key made ready for signing many documents: the key is
// checked and handed to xmlsec once, and the key information texts are computed once.
class TXMLSigner {
 public:
  // Raises ECryptoError when Signer has no private key or the key does not belong to the
  // certificate, EXMLSignatureError when xmlsec does not take the key.
  explicit TXMLSigner(const TCertificateAndKey& Signer);
  ~TXMLSigner();
  TXMLSigner(const TXMLSigner&) = delete;
  TXMLSigner& operator=(const TXMLSigner&) = delete;

  // Builds, computes and places the signature; returns the Signature element. Raises
  // EXMLSignatureError (EXMLSignaturePlacementError when it cannot be placed).
  xmlNode* Sign(const TXMLSignatureRequest& Request) const;

 private:
  struct TState;
  std::unique_ptr<TState> F;
};

// TXMLSigner(Signer).Sign(Request).
xmlNode* SignXMLEnveloped(const TXMLSignatureRequest& Request, const TCertificateAndKey& Signer);

// Base64 in the layout above.
QString Base64Lines76(const QByteArray& Data);

}  // namespace vorelin
