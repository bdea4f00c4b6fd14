#pragma once
// The XML signer of the issuing road: signs one node of a document with the user's X.509
// certificate in the form the SII requires (platform/xmlsig): an XML-DSig signature next to the
// signed element, referring to it by its identifier attribute.
//
// The signer works on the tree in memory: a document whose namespace declarations were written
// as plain attributes (the fluent builder's SetAttrib "xmlns") is read back first
// (CloneXMLDocument) so that what is signed is what a receiver reads.
//
// The certificate is prepared once, at the first signature (TFirmaXMLPreparada): one signer
// signs a whole batch of documents with one RSA context, and each signature canonicalises only
// the signed element and SignedInfo.

#include "base/Exception.h"
#include "core/RUT.h"
#include "platform/crypto/X509.h"

#include <QString>

#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace vorelin {

class TFirmaXMLPreparada;

VORELIN_DECLARE_EXCEPTION(EVorelinNodoInvalidoParaFirma, Exception);

class TCustomXMLSigner {
 public:
  // Keeps the RUT and the certificate (with its private key). A signer without certificate
  // may be built; it fails when something is signed.
  TCustomXMLSigner(int32_t rut, std::optional<TCertificateAndKey> cert);
  ~TCustomXMLSigner();
  TCustomXMLSigner(const TCustomXMLSigner&) = delete;
  TCustomXMLSigner& operator=(const TCustomXMLSigner&) = delete;

  const std::optional<TCertificateAndKey>& cert() const { return FCert; }
  const TRUT& rut() const { return FRut; }

  // Signs tgtNode and places the Signature as the next sibling of the signed element (the
  // last child of its parent); the root element and a document node receive it as the root's
  // last child, with the enveloped transform. The reference is "#" + the value of the
  // attribute attributeName; an element that is not the root and lacks the attribute first
  // gets attributeName + "-" + a random number; the root without it is referenced as "".
  // Raises EVorelinCertificadoNoEncontrado (no certificate), EVorelinNodoInvalidoParaFirma
  // (no node, or a node that is neither an element nor a document), EXMLSignatureError.
  void SignNode(xmlNode* tgtNode, const QString& attributeName);
  // SignNode with the reference's digest given: DigestSHA1 is the SHA-1 of the canonical form of
  // the content the reference covers, computed by a caller that holds that content as bytes
  // rather than as a tree (the envelope builder). tgtNode stands in for it: its identifier is
  // the reference and the Signature goes next to it, as SignNode places it.
  void SignNodeConDigest(xmlNode* tgtNode, const QString& attributeName, const QByteArray& DigestSHA1);

 private:
  std::optional<TCertificateAndKey> FCert;
  TRUT FRut;
  // The certificate made ready at the first signature.
  std::unique_ptr<TFirmaXMLPreparada> FSigner;

  void Firmar(xmlNode* tgtNode, const QString& attributeName, const QByteArray* DigestSHA1);
};

}  // namespace vorelin
