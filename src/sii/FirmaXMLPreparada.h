#pragma once
// The enveloped XML signature of the SII profile (the layout of platform/xmlsig: one
// reference with a SHA-1 digest, Canonical XML 1.0 without comments, RSA-SHA1, KeyInfo with
// the RSA key value and the certificate, a line feed before every element, Base64 in lines of
// 76), computed for one certificate prepared once.
//
// Only what the signature covers is canonicalised: the referenced element (a copy of it that
// carries the namespaces and xml: attributes in scope where it stands, which is what inclusive
// C14N of a document subset renders on its apex) and SignedInfo. Signing a DTE inside a large
// envelope therefore costs what the DTE costs, and the key is checked, made ready for RSA and
// turned into its KeyInfo texts once per certificate instead of once per signature.
//
// The result verifies with any XML-DSig verifier (the tests use the xmlsec1 command line).

#include "platform/crypto/RsaSigner.h"
#include "platform/crypto/X509.h"
#include "platform/xmlsig/XMLSignature.h"

#include <QByteArray>
#include <QString>

#include <libxml/tree.h>

#include <memory>

namespace vorelin {

// Canonical XML 1.0 (inclusive, without comments) of Element as a subset of its document, in
// UTF-8. Raises EXMLSignatureError when libxml2 cannot canonicalise it (an entity reference
// node, for one).
QByteArray CanonicalizarElemento(xmlNode* Element);
// The same through libxml2's canonicaliser, on a copy of the element that carries what is in
// scope where it stands; the writer above hands it the trees it does not render itself.
QByteArray CanonicalizarElementoConLibxml2(xmlNode* Element);

// Canonical XML 1.0 (inclusive, without comments) of Element as it renders when it stands as a
// child of Padre, an element of another document: the namespace declarations of Element that
// Padre already has in scope are left out, as below the apex of a document subset. Lets a caller
// canonicalise a large document piece by piece (each piece parsed on its own). Raises
// EXMLSignatureError for a tree it cannot render (an entity reference node, for one).
QByteArray CanonicalizarComoHijoDe(xmlNode* Element, xmlNode* Padre);

class TFirmaXMLPreparada {
 public:
  // Raises ECryptoError when the certificate has no private key, the key is not RSA or does
  // not belong to the certificate.
  explicit TFirmaXMLPreparada(const TCertificateAndKey& Signer);
  ~TFirmaXMLPreparada();
  TFirmaXMLPreparada(const TFirmaXMLPreparada&) = delete;
  TFirmaXMLPreparada& operator=(const TFirmaXMLPreparada&) = delete;

  // Builds, computes and places the signature as the last child of Request.Parent; returns the
  // Signature element. Request.Uri is "" (the whole document) or "#" + the value of an ID
  // registered in the document (RegisterIdAttribute). Raises EXMLSignatureError
  // (EXMLSignaturePlacementError when it cannot be placed); on failure the document is left as
  // it was.
  // With DigestSHA1 the reference's digest is the one given (the SHA-1 of the canonical form of
  // what it covers) instead of one computed from the tree.
  xmlNode* Sign(const TXMLSignatureRequest& Request, const QByteArray* DigestSHA1 = nullptr);

 private:
  std::unique_ptr<TRsaSha1Signer> FRsa;
  QByteArray FModulus;
  QByteArray FExponent;
  QByteArray FCertificate;
};

}  // namespace vorelin
