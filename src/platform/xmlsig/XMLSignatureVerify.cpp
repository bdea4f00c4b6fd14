/*
 * Checks an XML signature in two parts: its integrity (structure, reference, carried certificate
 * and key, then digest and signature value through xmlsec) and trust in the signer's certificate
 * chain. VerifyXMLSignature first runs VerifyIntegrity, which records the first failure in the
 * check instead of throwing. It then checks the chain of the first carried certificate, with the
 * other certificates as intermediates, against TTrustAnchors at the signing time or now. The chain
 * is checked whenever a signer certificate was read, even if integrity failed afterwards.
 * TTrustAnchors::FromFolder loads PEM certificates from a folder and keeps a message for each file
 * or certificate it could not use.
 */
#include "platform/xmlsig/XMLSignatureVerify.h"

#include "platform/certstore/AlmacenCertificados.h"
#include "platform/crypto/CryptoError.h"
#include "platform/xml/XMLChar.h"
#include "platform/xmlsig/XMLSecLibrary.h"
#include "platform/xmlsig/XMLSignature.h"

#include <QDir>
#include <QFile>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <xmlsec/crypto.h>
#include <xmlsec/list.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/transforms.h>

#include <memory>

namespace vorelin {

namespace {

// The namespace must match as well, so elements with the same local name in another namespace are
// ignored.
bool IsDSig(const xmlNode* n, const char* name) {
  return n && n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, X(name)) && n->ns &&
         xmlStrEqual(n->ns->href, X(kXMLDSigNS));
}

// Only direct children are searched. A null parent gives an empty list, which lets lookups be
// chained, as in DSigChild(DSigChild(keyInfo, ...)).
QList<xmlNode*> DSigChildren(xmlNode* parent, const char* name) {
  QList<xmlNode*> out;
  if (!parent) return out;
  for (xmlNode* c = parent->children; c; c = c->next)
    if (IsDSig(c, name)) out.append(c);
  return out;
}

xmlNode* DSigChild(xmlNode* parent, const char* name) {
  const QList<xmlNode*> all = DSigChildren(parent, name);
  return all.isEmpty() ? nullptr : all.first();
}

// A missing attribute and an empty one both give empty text; HasAttr tells them apart where that
// matters, as for URI.
QString Attr(xmlNode* n, const char* name) {
  xmlChar* v = xmlGetNoNsProp(n, X(name));
  const QString text = v ? QString::fromUtf8(reinterpret_cast<const char*>(v)) : QString();
  xmlFree(v);
  return text;
}

// Matches only the attribute without a namespace, as Attr does.
bool HasAttr(xmlNode* n, const QByteArray& name) {
  return xmlHasNsProp(n, X(name.constData()), nullptr) != nullptr;
}

// Base64 text of an element, whitespace removed; empty when it is not Base64.
QByteArray Base64Content(xmlNode* n) {
  // Only space, tab, CR and LF are removed. Any other character outside Base64 makes the result
  // empty, which the certificate and key readers then reject.
  xmlChar* content = xmlNodeGetContent(n);
  QByteArray raw(content ? reinterpret_cast<const char*>(content) : "");
  xmlFree(content);
  QByteArray compact;
  compact.reserve(raw.size());
  for (char c : raw)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact.append(c);
  auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
  return decoded ? *decoded : QByteArray();
}

// Dates in messages are shown in local time.
QString DateText(const QDateTime& t) {
  return t.toLocalTime().toString(QStringLiteral("dd-MM-yyyy HH:mm:ss"));
}

struct TStoreDeleter {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct TStoreCtxDeleter {
  void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct TStackDeleter {
  // Frees only the stack, not the certificates it points to, which stay owned by their
  // TX509Certificate objects.
  void operator()(STACK_OF(X509) * s) const { sk_X509_free(s); }
};

// The SII's layout has one certificate; a few more (intermediates) are tolerated.
constexpr int kMaxCertificates = 8;

}  // namespace

// ---- Trust anchors ---------------------------------------------------------------------------

QString TTrustAnchors::FolderOf(const QString& BaseFolder) {
  // The trust anchors live in the "confianza" subfolder of the base folder.
  return QDir(BaseFolder).filePath(QStringLiteral("confianza"));
}

// A missing folder gives no certificates but keeps the folder name, so the chain check can name
// the folder in its reason. Files are read in name order, and those over 1 MiB are refused.
TTrustAnchors TTrustAnchors::FromFolder(const QString& Folder) {
  TTrustAnchors anchors;
  anchors.FFolder = Folder;
  const QDir dir(Folder);
  if (!dir.exists()) return anchors;
  const QStringList files =
      dir.entryList({QStringLiteral("*.pem"), QStringLiteral("*.crt"), QStringLiteral("*.cer")}, QDir::Files,
                    QDir::Name);
  const QByteArray begin("-----BEGIN CERTIFICATE-----");
  for (const QString& name : files) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024) {
      anchors.FLoadErrors.append(QString::fromUtf8("%1: no se pudo leer").arg(name));
      continue;
    }
    const QByteArray text = file.readAll();
    int found = 0;
    // Each BEGIN marker starts a slice that runs to the next marker or to the end of the file. A
    // file with two certificates gives two slices, and a broken one is reported while the other is
    // kept.
    for (qsizetype at = text.indexOf(begin); at >= 0; at = text.indexOf(begin, at + begin.size())) {
      const qsizetype next = text.indexOf(begin, at + begin.size());
      try {
        anchors.FCertificates.append(TX509Certificate::FromPem(text.mid(at, next < 0 ? -1 : next - at)));
        ++found;
      } catch (const ECryptoError&) {
        anchors.FLoadErrors.append(QString::fromUtf8("%1: un certificado no es válido").arg(name));
      }
    }
    // A file with markers whose certificates all fail already has one message per certificate;
    // this message is only for files with no marker at all.
    if (found == 0 && !text.contains(begin))
      anchors.FLoadErrors.append(QString::fromUtf8("%1: no contiene certificados PEM").arg(name));
  }
  return anchors;
}

// ---- Helpers ---------------------------------------------------------------------------------

QString RutOfCertificate(const TX509Certificate& Certificate) {
  // Empty for a null certificate.
  return Certificate.isNull() ? QString() : TAlmacenCertificados::IdentificadorTributario(Certificate);
}

// Both inputs are unsigned big-endian bytes. After OpenSSL builds the key, the values themselves
// are checked: exponent bytes 01 00 01 (65537) pass, while an exponent of 1 or an even one fails,
// as does an even or sub-512-bit modulus.
TRsaKey RsaPublicKeyFromValue(const QByteArray& Modulus, const QByteArray& Exponent) {
  if (Modulus.isEmpty() || Exponent.isEmpty())
    throw ECryptoError(QString::fromUtf8("La clave RSA no tiene módulo o exponente"));
  BIGNUM* n = BN_bin2bn(reinterpret_cast<const unsigned char*>(Modulus.constData()), int(Modulus.size()), nullptr);
  BIGNUM* e = BN_bin2bn(reinterpret_cast<const unsigned char*>(Exponent.constData()), int(Exponent.size()), nullptr);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY_CTX* ctx = nullptr;
  EVP_PKEY* pkey = nullptr;
  bool ok = n && e && bld && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
            OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e) == 1 && (params = OSSL_PARAM_BLD_to_param(bld)) &&
            (ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr)) && EVP_PKEY_fromdata_init(ctx) == 1 &&
            EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, params) == 1 && pkey;
  // A modulus that is even, or a key of fewer than 512 bits, makes no usable RSA key.
  if (ok) ok = BN_is_odd(n) && BN_num_bits(n) >= 512 && BN_is_odd(e) && !BN_is_one(e);
  // Every OpenSSL object is freed on both paths before the result is returned or the error thrown.
  TRsaKey key;
  if (ok) key = TRsaKey::FromNative(pkey);
  EVP_PKEY_free(pkey);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(n);
  BN_free(e);
  if (!ok) throw ECryptoError(QString::fromUtf8("El módulo y el exponente no forman una clave RSA válida"));
  return key;
}

// The first character must be a letter or '_'; later ones may also be digits, '-', '.', combining
// marks or U+00B7. So "F123T33" passes, while "1ABC", "a:b" and "xpointer(/)" fail.
bool IsXmlNCName(const QString& Text) {
  if (Text.isEmpty()) return false;
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const QChar c = Text[i];
    const bool start = c.isLetter() || c == QLatin1Char('_');
    const bool other = start || c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.') ||
                       c.category() == QChar::Mark_NonSpacing || c.category() == QChar::Mark_SpacingCombining ||
                       c == QChar(0xB7);
    if (i == 0 ? !start : !other) return false;
  }
  return true;
}

// On false, Reason says why; on true, it is empty. Allocation failures throw std::bad_alloc
// instead of returning false.
bool CheckCertificateChain(const TX509Certificate& Certificate, const QList<TX509Certificate>& Intermediates,
                           const TTrustAnchors& Anchors, const QDateTime& At, QString& Reason) {
  Reason.clear();
  if (Certificate.isNull()) {
    Reason = QString::fromUtf8("No hay certificado que verificar");
    return false;
  }
  if (Anchors.Certificates().isEmpty()) {
    Reason = Anchors.Folder().isEmpty()
                 ? QString::fromUtf8("No hay autoridades de certificación de confianza configuradas")
                 : QString::fromUtf8("No hay autoridades de certificación de confianza en la carpeta %1")
                       .arg(Anchors.Folder());
    return false;
  }
  std::unique_ptr<X509_STORE, TStoreDeleter> store(X509_STORE_new());
  std::unique_ptr<STACK_OF(X509), TStackDeleter> untrusted(sk_X509_new_null());
  std::unique_ptr<X509_STORE_CTX, TStoreCtxDeleter> ctx(X509_STORE_CTX_new());
  if (!store || !untrusted || !ctx) throw std::bad_alloc();
  for (const TX509Certificate& anchor : Anchors.Certificates()) X509_STORE_add_cert(store.get(), anchor.native());
  // Intermediates are offered as untrusted helpers only; trust comes from the anchors in store.
  for (const TX509Certificate& c : Intermediates) sk_X509_push(untrusted.get(), c.native());
  if (X509_STORE_CTX_init(ctx.get(), store.get(), Certificate.native(), untrusted.get()) != 1) throw std::bad_alloc();
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  // An intermediate CA placed in the trust folder is trusted as such.
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
  // An invalid At means the current moment.
  const QDateTime at = At.isValid() ? At : QDateTime::currentDateTimeUtc();
  X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(at.toSecsSinceEpoch()));
  if (X509_verify_cert(ctx.get()) == 1) return true;
  const int error = X509_STORE_CTX_get_error(ctx.get());
  X509* current = X509_STORE_CTX_get_current_cert(ctx.get());
  // The certificate where verification stopped, or the signer's own when OpenSSL names none.
  const TX509Certificate culprit = current ? TX509Certificate::FromNative(current) : Certificate;
  switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      Reason = QString::fromUtf8("El certificado %1 no estaba vigente el %2 (vigente del %3 al %4)")
                   .arg(culprit.subjectText(), DateText(at), DateText(culprit.notBefore()),
                        DateText(culprit.notAfter()));
      break;
    // Missing or self-signed issuers all mean the chain reaches no anchor, so the message names
    // the signer's certificate rather than the culprit.
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      Reason = QString::fromUtf8("El certificado %1 no proviene de una autoridad de certificación de confianza")
                   .arg(Certificate.subjectText());
      break;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
      Reason = QString::fromUtf8("La firma del certificado %1 no corresponde a su emisor").arg(culprit.subjectText());
      break;
    default:
      Reason = QString::fromUtf8("La cadena de certificados no es válida: %1")
                   .arg(QString::fromUtf8(X509_verify_cert_error_string(error)));
  }
  return false;
}

// ---- Signature -------------------------------------------------------------------------------

namespace {

// Integrity: fills Check and returns; never raises for what the document holds.
void VerifyIntegrity(const TXMLVerifyRequest& request, TXMLSignatureCheck& check, QList<TX509Certificate>& others) {
  // Records only the reason passed to it; each failure path returns right after calling it, so
  // only the first problem is kept.
  auto fail = [&](const QString& reason) {
    check.IntegrityOk = false;
    check.IntegrityReason = reason;
  };
  xmlNode* signature = request.Signature;
  if (!IsDSig(signature, "Signature")) return fail(QString::fromUtf8("No hay firma XML (Signature)"));
  // The expected element must be in the signature's document, or the reference could not be
  // resolved there.
  if (!request.Expected || request.Expected->type != XML_ELEMENT_NODE || request.Expected->doc != signature->doc)
    return fail(QString::fromUtf8("No se indicó el elemento que la firma debe cubrir"));

  // The one reference, and that it names the expected element.
  xmlNode* signedInfo = DSigChild(signature, "SignedInfo");
  // A Signature without SignedInfo gives zero references and fails this count.
  const QList<xmlNode*> references = DSigChildren(signedInfo, "Reference");
  if (references.size() != 1)
    return fail(QString::fromUtf8("La firma debe tener exactamente una referencia (tiene %1)").arg(references.size()));
  check.ReferenceUri = Attr(references.first(), "URI");
  // Only the root element can be covered by a whole-document reference.
  const bool isRoot = request.Expected == xmlDocGetRootElement(request.Expected->doc);
  if (check.ReferenceUri.isEmpty()) {
    // URI "" is the whole document; a reference without URI names nothing the reader knows.
    if (!HasAttr(references.first(), "URI"))
      return fail(QString::fromUtf8("La referencia de la firma no indica qué contenido cubre"));
    if (!isRoot) return fail(QString::fromUtf8("La firma cubre el documento entero y no el elemento esperado"));
  } else {
    // Any URI not starting with '#' would point outside the document.
    if (!check.ReferenceUri.startsWith(QLatin1Char('#')))
      return fail(QString::fromUtf8("La firma se refiere a un contenido fuera del documento: %1")
                      .arg(check.ReferenceUri.left(100)));
    const QString id = check.ReferenceUri.mid(1);
    // Requiring a plain name rejects XPointer forms such as "#xpointer(/)", so the reference can
    // only be an ID.
    if (!IsXmlNCName(id))
      return fail(QString::fromUtf8("La referencia de la firma no es un identificador válido: %1").arg(id.left(100)));
    const QByteArray idName = request.IdAttribute.toUtf8();
    // The ID must belong to the expected element. A valid signature over some other element with
    // an ID is thus not accepted as covering this one.
    if (!HasAttr(request.Expected, idName) || Attr(request.Expected, idName.constData()) != id)
      return fail(QString::fromUtf8("La firma cubre el elemento %1 y no el esperado").arg(id.left(100)));
    try {
      // Registers the ID so xmlsec can resolve "#id". It fails when another element already holds
      // the same identifier.
      RegisterIdAttribute(request.Expected, request.IdAttribute);
    } catch (const EXMLSignatureError& e) {
      return fail(e.message());
    }
  }

  // The signer's certificate, and any others the signature carries.
  xmlNode* keyInfo = DSigChild(signature, "KeyInfo");
  QList<xmlNode*> certNodes;
  // Certificates from every X509Data are gathered in document order; the first one is taken as the
  // signer's.
  for (xmlNode* data : DSigChildren(keyInfo, "X509Data")) certNodes += DSigChildren(data, "X509Certificate");
  if (certNodes.isEmpty()) return fail(QString::fromUtf8("La firma no trae el certificado del firmante"));
  if (certNodes.size() > kMaxCertificates)
    return fail(QString::fromUtf8("La firma trae demasiados certificados (%1)").arg(certNodes.size()));
  for (qsizetype i = 0; i < certNodes.size(); ++i) {
    try {
      const TX509Certificate c = TX509Certificate::FromDer(Base64Content(certNodes[i]));
      if (i == 0)
        check.Certificate = c;
      else
        others.append(c);
    } catch (const ECryptoError&) {
      // Later certificates that cannot be read are dropped, while the signer's must be readable.
      if (i == 0) return fail(QString::fromUtf8("El certificado de la firma no se puede leer"));
    }
  }
  check.SignerRut = RutOfCertificate(check.Certificate);
  TRsaKey certKey;
  try {
    // A certificate with no RSA key fails here.
    certKey = check.Certificate.publicKey();
  } catch (const ECryptoError&) {
    return fail(QString::fromUtf8("El certificado de la firma no tiene una clave RSA"));
  }

  // A KeyValue, when present, must be the certificate's key.
  xmlNode* rsaValue = DSigChild(DSigChild(keyInfo, "KeyValue"), "RSAKeyValue");
  if (rsaValue) {
    bool same = false;
    try {
      // A KeyValue that cannot be built into a key counts as a mismatch, like a different key.
      same = RsaPublicKeyFromValue(Base64Content(DSigChild(rsaValue, "Modulus")),
                                   Base64Content(DSigChild(rsaValue, "Exponent"))) == certKey;
    } catch (const ECryptoError&) {
      same = false;
    }
    if (!same) return fail(QString::fromUtf8("La clave de la firma (KeyValue) no es la del certificado que trae"));
  }

  // Digest and signature value, with the certificate's key only.
  xmlseclib::Require();
  xmlseclib::TakeErrors();
  EVP_PKEY* pkey = certKey.native();
  // The adopting call takes over one reference, as in TXMLSigner's constructor.
  if (EVP_PKEY_up_ref(pkey) != 1) throw std::bad_alloc();
  xmlSecKeyDataPtr keyData = xmlSecOpenSSLEvpKeyAdopt(pkey);
  if (!keyData) {
    EVP_PKEY_free(pkey);
    return fail(QString::fromUtf8("La clave del certificado no se pudo usar: ") + xmlseclib::TakeErrors());
  }
  std::unique_ptr<xmlSecKey, xmlseclib::TKeyDeleter> key(xmlSecKeyCreate());
  if (!key || xmlSecKeySetValue(key.get(), keyData) < 0) {
    xmlSecKeyDataDestroy(keyData);
    return fail(QString::fromUtf8("La clave del certificado no se pudo usar: ") + xmlseclib::TakeErrors());
  }
  std::unique_ptr<xmlSecDSigCtx, xmlseclib::TDSigCtxDeleter> ctx(xmlSecDSigCtxCreate(nullptr));
  if (!ctx) throw std::bad_alloc();
  ctx->signKey = key.release();
  // References inside Manifest elements are not processed.
  ctx->flags |= XMLSEC_DSIG_FLAGS_IGNORE_MANIFESTS;
  ctx->enabledReferenceUris =
      static_cast<xmlSecTransformUriType>(xmlSecTransformUriTypeEmpty | xmlSecTransformUriTypeSameDocument);
  // Digests may use only these transforms: the enveloped one, the canonicalisations and SHA-1 or
  // SHA-256. A reference with any other transform fails verification.
  for (xmlSecTransformId id :
       {xmlSecTransformEnvelopedId, xmlSecTransformInclC14NId, xmlSecTransformInclC14NWithCommentsId,
        xmlSecTransformInclC14N11Id, xmlSecTransformExclC14NId, xmlSecTransformExclC14NWithCommentsId,
        xmlSecTransformSha1Id, xmlSecTransformSha256Id})
    xmlSecDSigCtxEnableReferenceTransform(ctx.get(), id);
  // SignedInfo may be canonicalised only by these methods and signed with RSA-SHA1 or RSA-SHA256.
  for (xmlSecTransformId id : {xmlSecTransformInclC14NId, xmlSecTransformInclC14NWithCommentsId,
                               xmlSecTransformInclC14N11Id, xmlSecTransformExclC14NId,
                               xmlSecTransformExclC14NWithCommentsId, xmlSecTransformRsaSha1Id,
                               xmlSecTransformRsaSha256Id})
    xmlSecDSigCtxEnableSignatureTransform(ctx.get(), id);
  // A negative result means the signature could not be processed at all; a bad digest or value
  // shows up instead in ctx->status.
  const int rc = xmlSecDSigCtxVerify(ctx.get(), signature);
  const QString reasons = xmlseclib::TakeErrors();
  // Long reasons are cut to 400 characters.
  if (rc < 0)
    return fail(QString::fromUtf8("La firma no se pudo verificar: ") +
                (reasons.isEmpty() ? QString::fromUtf8("estructura no válida") : reasons.left(400)));
  if (ctx->status == xmlSecDSigStatusSucceeded) {
    check.IntegrityOk = true;
    check.IntegrityReason.clear();
    return;
  }
  // The one reference's own status separates altered content from a signature value that does not
  // match the key.
  auto* ref = static_cast<xmlSecDSigReferenceCtx*>(xmlSecPtrListGetItem(&ctx->signedInfoReferences, 0));
  if (ref && ref->status != xmlSecDSigStatusSucceeded)
    return fail(QString::fromUtf8("El contenido firmado fue modificado: su resumen (DigestValue) no coincide"));
  return fail(QString::fromUtf8("El valor de la firma (SignatureValue) no corresponde al certificado que trae"));
}

}  // namespace

// Trust is checked at the request's signing time when it is valid, else at the current local time.
TXMLSignatureCheck VerifyXMLSignature(const TXMLVerifyRequest& Request, const TTrustAnchors& Anchors) {
  TXMLSignatureCheck check;
  QList<TX509Certificate> others;
  VerifyIntegrity(Request, check, others);
  check.CheckedAt = Request.SigningTime.isValid() ? Request.SigningTime : QDateTime::currentDateTime();
  // Without a readable signer certificate there is no chain to check; IntegrityReason already says
  // why.
  if (check.Certificate.isNull()) {
    check.TrustReason = QString::fromUtf8("La firma no trae certificado");
    return check;
  }
  check.Trusted = CheckCertificateChain(check.Certificate, others, Anchors, check.CheckedAt, check.TrustReason);
  return check;
}

}  // namespace vorelin
