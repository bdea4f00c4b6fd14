/*
 * Builds an XML-DSig Signature under a caller's element, has xmlsec compute its digest and
 * signature value, then reformats that value and appends the key information. TXMLSigner's
 * constructor checks that the certificate and key match, computes the Base64 modulus, exponent and
 * DER certificate once, and hands the private key to xmlsec once. Each Sign call gives a fresh
 * signing context its own copy of that key, so one signer can sign many documents. A "#value"
 * reference resolves only after RegisterIdAttribute has declared the attribute. When Sign fails,
 * it takes back the Signature and the line feed it added.
 */
#include "platform/xmlsig/XMLSignature.h"

#include "platform/crypto/Digest.h"
#include "platform/xml/XMLChar.h"
#include "platform/xmlsig/XMLSecLibrary.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/keys.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/transforms.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>

#include <libxml/valid.h>

namespace vorelin {

namespace {

using xmlseclib::TDSigCtxDeleter;
using xmlseclib::TKeyDeleter;

// The reasons are those xmlsec reported on this thread since the last TakeErrors, so each
// operation clears them first; otherwise old reasons would join the message.
[[noreturn]] void Fail(const QString& what) {
  QString text = what;
  const QString reasons = xmlseclib::TakeErrors();
  if (!reasons.isEmpty()) text += QStringLiteral(": ") + reasons;
  throw EXMLSignatureError(text);
}

// The node is freed when it cannot be attached.
void AddText(xmlNode* parent, const char* text) {
  xmlNode* t = xmlNewDocText(parent->doc, X(text));
  if (!t || !xmlAddChild(parent, t)) {
    xmlFreeNode(t);
    throw EXMLSignatureError(QStringLiteral("Sin memoria para construir la firma"));
  }
}

// A line feed, then a new element in the signature's namespace as Parent's last child.
xmlNode* AddElement(xmlNode* parent, xmlNs* ns, const char* name) {
  // The line feed before every start tag is the layout the header describes.
  AddText(parent, "\n");
  xmlNode* e = xmlNewDocNode(parent->doc, ns, X(name), nullptr);
  if (!e || !xmlAddChild(parent, e)) {
    xmlFreeNode(e);
    throw EXMLSignatureError(QStringLiteral("Sin memoria para construir la firma"));
  }
  return e;
}

xmlNode* AddAlgorithm(xmlNode* parent, xmlNs* ns, const char* name, const char* algorithm) {
  xmlNode* e = AddElement(parent, ns, name);
  xmlSetProp(e, X("Algorithm"), X(algorithm));
  return e;
}

// Existing children are removed first, so replacing xmlsec's own SignatureValue text leaves no
// trace of it; the new text is then added as content of the given byte length.
void SetText(xmlNode* element, const QString& text) {
  xmlNodeSetContent(element, nullptr);
  const QByteArray utf8 = text.toUtf8();
  xmlNodeAddContentLen(element, X(utf8.constData()), static_cast<int>(utf8.size()));
}

// An element with element children ends with a line feed before its end tag.
void CloseElement(xmlNode* element) {
  // Call only after the element's last element child has been added, or the line feed would sit in
  // the wrong place.
  AddText(element, "\n");
}

// The number as unsigned big-endian bytes of minimal length: an exponent of 65537 gives the three
// bytes 01 00 01, which Base64Lines76 writes as "AQAB". A key that has no such parameter, such as
// a non-RSA key, raises ECryptoError.
QByteArray BigNumParam(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1 || !bn)
    throw ECryptoError(QStringLiteral("El certificado no contiene una clave RSA"));
  QByteArray bytes(BN_num_bytes(bn), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(bn);
  return bytes;
}

// simplified() collapses xmlsec's line breaks into single spaces and trims the ends; removing the
// spaces then leaves one contiguous Base64 string.
QString Base64Text(const xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  QByteArray raw(content ? reinterpret_cast<const char*>(content) : "");
  xmlFree(content);
  raw = raw.simplified().replace(' ', "");
  return QString::fromLatin1(raw);
}

}  // namespace

// A 128-byte signature gives 172 Base64 characters, written as "\n", 76 characters, "\n", 76,
// "\n", the last 20, "\n". Up to 57 bytes (76 characters) stay on one line, and empty data gives
// an empty string.
QString Base64Lines76(const QByteArray& Data) {
  const QByteArray b64 = Data.toBase64();
  if (b64.size() <= 76) return QString::fromLatin1(b64);
  QByteArray out("\n");
  for (qsizetype i = 0; i < b64.size(); i += 76) out.append(b64.mid(i, 76)).append('\n');
  return QString::fromLatin1(out);
}

void RegisterIdAttribute(xmlNode* Element, const QString& AttributeName) {
  if (!Element || Element->type != XML_ELEMENT_NODE || !Element->doc)
    throw EXMLSignatureError(QStringLiteral("No hay elemento para registrar su identificador"));
  const QByteArray name = AttributeName.toUtf8();
  xmlAttr* attr = xmlHasProp(Element, X(name.constData()));
  if (!attr)
    throw EXMLSignatureError(QStringLiteral("El elemento no tiene el atributo %1").arg(AttributeName));
  // The attribute's value as one string, joined from its child nodes.
  xmlChar* value = xmlNodeListGetString(Element->doc, attr->children, 1);
  const QByteArray id(value ? reinterpret_cast<const char*>(value) : "");
  xmlFree(value);
  if (id.isEmpty()) throw EXMLSignatureError(QStringLiteral("El atributo %1 está vacío").arg(AttributeName));
  // When this attribute is already registered, nothing needs doing, so calling this twice for one
  // element is harmless.
  xmlAttr* existing = xmlGetID(Element->doc, X(id.constData()));
  if (existing == attr) return;
  if (existing)
    throw EXMLSignatureError(
        QStringLiteral("El identificador %1 está repetido en el documento").arg(QString::fromUtf8(id)));
  if (!xmlAddID(nullptr, Element->doc, X(id.constData()), attr))
    throw EXMLSignatureError(
        QStringLiteral("No se pudo registrar el identificador %1").arg(QString::fromUtf8(id)));
}

// Key is kept for the signer's whole life and is only ever duplicated. The three texts are already
// in the 76-column layout.
struct TXMLSigner::TState {
  std::unique_ptr<xmlSecKey, TKeyDeleter> Key;
  QString Modulus;
  QString Exponent;
  QString Certificate;
};

// The certificate and key are checked, and the key texts computed, before xmlsec is touched, so
// those errors arrive as ECryptoError.
TXMLSigner::TXMLSigner(const TCertificateAndKey& Signer) : F(std::make_unique<TState>()) {
  if (!Signer.hasPrivateKey()) throw ECryptoError(QStringLiteral("El certificado no tiene clave privada"));
  if (Signer.Certificate.isNull()) throw ECryptoError(QStringLiteral("No hay certificado para firmar"));
  const TRsaKey publicKey = Signer.Certificate.publicKey();
  if (!(publicKey == Signer.PrivateKey))
    throw ECryptoError(QStringLiteral("La clave privada no corresponde al certificado"));
  F->Modulus = Base64Lines76(BigNumParam(publicKey.native(), OSSL_PKEY_PARAM_RSA_N));
  F->Exponent = Base64Lines76(BigNumParam(publicKey.native(), OSSL_PKEY_PARAM_RSA_E));
  F->Certificate = Base64Lines76(Signer.Certificate.toDer());

  // Clears reasons left over from earlier work on this thread.
  xmlseclib::Require();
  xmlseclib::TakeErrors();
  // The key goes to xmlsec in memory; the data object takes its own reference.
  EVP_PKEY* pkey = Signer.PrivateKey.native();
  // The adopting call takes over one reference, so an extra one is taken here and released again
  // when adoption fails. Once xmlSecKeySetValue succeeds, the key owns the data; otherwise the
  // data is destroyed here.
  if (EVP_PKEY_up_ref(pkey) != 1) Fail(QStringLiteral("No se pudo usar la clave privada"));
  xmlSecKeyDataPtr keyData = xmlSecOpenSSLEvpKeyAdopt(pkey);
  if (!keyData) {
    EVP_PKEY_free(pkey);
    Fail(QStringLiteral("No se pudo usar la clave privada"));
  }
  F->Key.reset(xmlSecKeyCreate());
  if (!F->Key || xmlSecKeySetValue(F->Key.get(), keyData) < 0) {
    xmlSecKeyDataDestroy(keyData);
    Fail(QStringLiteral("No se pudo usar la clave privada"));
  }
}

TXMLSigner::~TXMLSigner() = default;

// Prepares the key anew on every call; reuse a TXMLSigner for many documents.
xmlNode* SignXMLEnveloped(const TXMLSignatureRequest& Request, const TCertificateAndKey& Signer) {
  return TXMLSigner(Signer).Sign(Request);
}

xmlNode* TXMLSigner::Sign(const TXMLSignatureRequest& Request) const {
  xmlNode* parent = Request.Parent;
  if (!parent || !parent->doc || parent->type != XML_ELEMENT_NODE)
    throw EXMLSignaturePlacementError(QStringLiteral("no hay elemento que reciba la firma"));

  // So that Fail reports only the reasons from this call.
  xmlseclib::TakeErrors();

  // The template, laid out as it will be written.
  xmlNode* signature = xmlNewDocNode(parent->doc, nullptr, X("Signature"), nullptr);
  if (!signature) throw EXMLSignaturePlacementError(QStringLiteral("sin memoria"));
  // The namespace is declared on Signature itself, and every child created with ns uses it without
  // a prefix.
  xmlNs* ns = xmlNewNs(signature, X(kXMLDSigNS), nullptr);
  xmlSetNs(signature, ns);
  // Kept so the merge case below can be recognised.
  xmlNode* before = parent->last;
  try {
    AddText(parent, "\n");
  } catch (const EXMLSignatureError& e) {
    xmlFreeNode(signature);
    throw EXMLSignaturePlacementError(e.message());
  }
  // xmlAddChild merges a text node into a text node before it.
  xmlNode* lineFeed = parent->last;
  // When the parent already ended in a text node, "\n" is merged into it and parent->last stays
  // the same node. For example, a trailing "\n  " becomes "\n  \n", and undoing must trim one
  // character instead of removing a node.
  const bool merged = lineFeed == before;
  if (!xmlAddChild(parent, signature)) {
    xmlFreeNode(signature);
    throw EXMLSignaturePlacementError(QStringLiteral("no se pudo insertar el elemento Signature"));
  }
  // A failure below takes the unfinished signature out again.
  struct TUndo {
    xmlNode* Signature;
    xmlNode* LineFeed;
    bool Merged;
    bool Armed = true;
    // Runs on any exception thrown before Armed is cleared at the end of Sign.
    ~TUndo() {
      if (!Armed) return;
      xmlUnlinkNode(Signature);
      xmlFreeNode(Signature);
      if (!Merged) {
        xmlUnlinkNode(LineFeed);
        xmlFreeNode(LineFeed);
      } else if (LineFeed->content) {
        const int len = xmlStrlen(LineFeed->content);
        if (len > 0) {
          // Drops only the final character, the line feed this call appended.
          xmlChar* kept = xmlStrndup(LineFeed->content, len - 1);
          xmlNodeSetContent(LineFeed, nullptr);
          xmlNodeAddContent(LineFeed, kept);
          xmlFree(kept);
        }
      }
    }
  } undo{signature, lineFeed, merged};

  // The whole SignedInfo, line feeds included, is laid out before signing, because its canonical
  // form is what gets signed.
  xmlNode* signedInfo = AddElement(signature, ns, "SignedInfo");
  AddAlgorithm(signedInfo, ns, "CanonicalizationMethod", kAlgC14N10);
  AddAlgorithm(signedInfo, ns, "SignatureMethod", kAlgRsaSha1);
  xmlNode* reference = AddElement(signedInfo, ns, "Reference");
  const QByteArray uri = Request.Uri.toUtf8();
  xmlSetProp(reference, X("URI"), X(uri.constData()));
  xmlNode* transforms = AddElement(reference, ns, "Transforms");
  // The enveloped transform has to come before canonicalisation so the Signature is removed from
  // the digested content.
  if (Request.Enveloped) AddAlgorithm(transforms, ns, "Transform", kAlgEnveloped);
  AddAlgorithm(transforms, ns, "Transform", kAlgC14N10);
  CloseElement(transforms);
  AddAlgorithm(reference, ns, "DigestMethod", kAlgSha1);
  // Left empty; xmlsec writes the digest here, as it writes the value into SignatureValue.
  AddElement(reference, ns, "DigestValue");
  CloseElement(reference);
  CloseElement(signedInfo);
  xmlNode* signatureValue = AddElement(signature, ns, "SignatureValue");

  // The context destroys its signKey, so it receives a copy and F->Key stays usable for the next
  // call.
  std::unique_ptr<xmlSecKey, TKeyDeleter> key(xmlSecKeyDuplicate(F->Key.get()));
  if (!key) Fail(QStringLiteral("No se pudo usar la clave privada"));

  std::unique_ptr<xmlSecDSigCtx, TDSigCtxDeleter> ctx(xmlSecDSigCtxCreate(nullptr));
  if (!ctx) Fail(QStringLiteral("No se pudo crear el contexto de firma"));
  ctx->signKey = key.release();
  // Only "" and "#id" references are accepted, so signing opens no file or URL.
  ctx->enabledReferenceUris =
      static_cast<xmlSecTransformUriType>(xmlSecTransformUriTypeEmpty | xmlSecTransformUriTypeSameDocument);
  // A call can return success with a status other than succeeded, so both are checked.
  if (xmlSecDSigCtxSign(ctx.get(), signature) < 0 || ctx->status != xmlSecDSigStatusSucceeded)
    Fail(QStringLiteral("No se pudo calcular la firma XML"));
  // Frees the context and its key copy before the document is edited further.
  ctx.reset();

  // Outside SignedInfo: the value in the layout, then the key information.
  SetText(signatureValue, Base64Lines76(QByteArray::fromBase64(Base64Text(signatureValue).toLatin1())));

  // KeyInfo lies outside SignedInfo, so adding it after signing leaves the signed content
  // unchanged.
  xmlNode* keyInfo = AddElement(signature, ns, "KeyInfo");
  xmlNode* keyValue = AddElement(keyInfo, ns, "KeyValue");
  xmlNode* rsaKeyValue = AddElement(keyValue, ns, "RSAKeyValue");
  SetText(AddElement(rsaKeyValue, ns, "Modulus"), F->Modulus);
  SetText(AddElement(rsaKeyValue, ns, "Exponent"), F->Exponent);
  CloseElement(rsaKeyValue);
  CloseElement(keyValue);
  xmlNode* x509Data = AddElement(keyInfo, ns, "X509Data");
  SetText(AddElement(x509Data, ns, "X509Certificate"), F->Certificate);
  CloseElement(x509Data);
  CloseElement(keyInfo);
  CloseElement(signature);
  // The Signature is complete, so the undo must no longer remove it.
  undo.Armed = false;
  return signature;
}

}  // namespace vorelin
