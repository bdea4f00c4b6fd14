/*
 * Wraps OpenSSL X509 objects in a shared, reference-counted handle and converts their fields to Qt
 * types. The handle can be loaded from DER, PEM or an existing native pointer, and is written back
 * as DER or PEM. The small helpers turn ASN.1 objects, strings, times and names into QString,
 * QDateTime and TNameAttribute lists. BuildName and ToAsn1Time do the reverse for
 * CreateSelfSignedCertificate. That function assembles a version 3 certificate step by step and
 * signs it with the request's own key. Each failure path frees what it holds before raising
 * ECryptoError.
 */
#include "platform/crypto/X509.h"

#include "platform/crypto/CryptoError.h"

#include <QTimeZone>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace vorelin {

namespace {

std::shared_ptr<x509_st> Own(X509* cert) {
  // The deleter drops exactly one reference, so every way of filling FCert must give it a
  // reference of its own.
  return {cert, X509_free};
}

QString ObjText(const ASN1_OBJECT* obj) {
  char buf[128];
  // With no_name set to 1 the OID is always written in dotted numeric form. The return value is
  // the full length even when the text was cut to fit the buffer, hence the clamp to 127
  // characters.
  int len = OBJ_obj2txt(buf, sizeof buf, obj, 1);
  return len > 0 ? QString::fromLatin1(buf, std::min<int>(len, sizeof buf - 1)) : QString();
}

QString Asn1StringText(const ASN1_STRING* str) {
  unsigned char* utf8 = nullptr;
  int len = ASN1_STRING_to_UTF8(&utf8, str);
  if (len < 0) return {};
  QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), len);
  OPENSSL_free(utf8);
  return text;
}

QDateTime Asn1TimeToDateTime(const ASN1_TIME* t) {
  struct tm tm {};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return {};
  // struct tm counts years from 1900 and months from 0, so both are shifted back. A time that
  // cannot be converted gives an invalid QDateTime.
  return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                   QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC);
}

QList<TNameAttribute> NameAttributes(const X509_NAME* name) {
  QList<TNameAttribute> result;
  // A null name gives an empty list. Each attribute keeps its ASN.1 string tag, so a name that is
  // read and then rebuilt keeps its string types.
  for (int i = 0; name && i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(e);
    result.append({ObjText(X509_NAME_ENTRY_get_object(e)), Asn1StringText(data), ASN1_STRING_type(data)});
  }
  return result;
}

X509_NAME* BuildName(const QList<TNameAttribute>& attrs) {
  X509_NAME* name = X509_NAME_new();
  for (const TNameAttribute& a : attrs) {
    // The 1 accepts only dotted numeric OIDs, not short or long names. An unknown text gives null,
    // and that is reported as an invalid attribute.
    ASN1_OBJECT* obj = OBJ_txt2obj(a.Oid.toLatin1().constData(), 1);
    QByteArray value = a.Value.toUtf8();
    // A fixed tag with the text's bytes as they are, so that the tag asked for is the tag written.
    X509_NAME_ENTRY* e =
        obj ? X509_NAME_ENTRY_create_by_OBJ(nullptr, obj, a.Tag,
                                            reinterpret_cast<const unsigned char*>(value.constData()),
                                            static_cast<int>(value.size()))
            : nullptr;
    // The entry holds its own copy of the object, so this one is freed whether or not the entry
    // was made.
    ASN1_OBJECT_free(obj);
    if (!e || X509_NAME_add_entry(name, e, -1, 0) != 1) {
      X509_NAME_ENTRY_free(e);
      X509_NAME_free(name);
      throw ECryptoError(OpenSslErrorText(QStringLiteral("Atributo de nombre inválido: ") + a.Oid));
    }
    // X509_NAME_add_entry stores a copy, so the local entry is always freed.
    X509_NAME_ENTRY_free(e);
  }
  return name;
}

ASN1_TIME* ToAsn1Time(const QDateTime& dt) {
  // ASN1_TIME_set picks UTCTime or GeneralizedTime from the year. It returns null on failure,
  // which the caller checks.
  return ASN1_TIME_set(nullptr, static_cast<time_t>(dt.toSecsSinceEpoch()));
}

}  // namespace

TX509Certificate TX509Certificate::FromDer(const QByteArray& Der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(Der.constData());
  // d2i_X509 reads one certificate from the start of the buffer and moves p past it. Any bytes
  // after it are not looked at.
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(Der.size()));
  if (!cert) throw ECryptoError(OpenSslErrorText(QStringLiteral("Certificado inválido")));
  TX509Certificate result;
  result.FCert = Own(cert);
  return result;
}

TX509Certificate TX509Certificate::FromPem(const QByteArray& Pem) {
  BIO* bio = BIO_new_mem_buf(Pem.constData(), static_cast<int>(Pem.size()));
  // Reads the first CERTIFICATE block in the text.
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!cert) throw ECryptoError(OpenSslErrorText(QStringLiteral("Certificado inválido")));
  TX509Certificate result;
  result.FCert = Own(cert);
  return result;
}

TX509Certificate TX509Certificate::FromNative(x509_st* Cert) {
  TX509Certificate result;
  // The extra reference is what Own's deleter later releases. A null pointer, or a failed up-ref,
  // leaves the result null.
  if (Cert && X509_up_ref(Cert) == 1) result.FCert = Own(Cert);
  return result;
}

QByteArray TX509Certificate::toDer() const {
  if (!FCert) return {};
  unsigned char* out = nullptr;
  // With out null, i2d_X509 allocates the buffer itself, which is then copied and freed.
  int len = i2d_X509(FCert.get(), &out);
  if (len < 0) throw ECryptoError(OpenSslErrorText(QStringLiteral("No se pudo codificar el certificado")));
  QByteArray der(reinterpret_cast<const char*>(out), len);
  OPENSSL_free(out);
  return der;
}

QByteArray TX509Certificate::toPem() const {
  if (!FCert) return {};
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, FCert.get());
  char* data = nullptr;
  // The pointer refers to memory owned by the BIO, so it is copied into pem before BIO_free.
  long len = BIO_get_mem_data(bio, &data);
  QByteArray pem(data, static_cast<qsizetype>(len));
  BIO_free(bio);
  return pem;
}

QDateTime TX509Certificate::notBefore() const {
  return FCert ? Asn1TimeToDateTime(X509_get0_notBefore(FCert.get())) : QDateTime();
}

QDateTime TX509Certificate::notAfter() const {
  return FCert ? Asn1TimeToDateTime(X509_get0_notAfter(FCert.get())) : QDateTime();
}

QList<TNameAttribute> TX509Certificate::subject() const {
  return FCert ? NameAttributes(X509_get_subject_name(FCert.get())) : QList<TNameAttribute>();
}

QList<TNameAttribute> TX509Certificate::issuer() const {
  return FCert ? NameAttributes(X509_get_issuer_name(FCert.get())) : QList<TNameAttribute>();
}

QString TX509Certificate::subjectText() const {
  if (!FCert) return {};
  char* text = X509_NAME_oneline(X509_get_subject_name(FCert.get()), nullptr, 0);
  QString result = QString::fromUtf8(text);
  OPENSSL_free(text);
  return result;
}

QByteArray TX509Certificate::serialNumber() const {
  if (!FCert) return {};
  // A zero serial has no bytes, so it gives an empty array.
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(FCert.get()), nullptr);
  QByteArray bytes(BN_num_bytes(bn), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(bn);
  return bytes;
}

QString TX509Certificate::sha1Fingerprint() const {
  if (!FCert) return {};
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // The digest covers the DER encoding, giving 20 bytes, which become 40 hexadecimal characters.
  X509_digest(FCert.get(), EVP_sha1(), md, &len);
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md), len).toHex().toUpper());
}

QString TX509Certificate::signatureAlgorithmOid() const {
  if (!FCert) return {};
  const X509_ALGOR* alg = nullptr;
  // Reads the outer signatureAlgorithm of the certificate, not the copy inside the signed part.
  X509_get0_signature(nullptr, &alg, FCert.get());
  const ASN1_OBJECT* obj = nullptr;
  X509_ALGOR_get0(&obj, nullptr, nullptr, alg);
  return ObjText(obj);
}

bool TX509Certificate::isCA() const {
  // X509_check_ca returns non-zero for each of its CA cases, so any of them counts.
  return FCert && X509_check_ca(FCert.get()) != 0;
}

QList<TSubjectAltName> TX509Certificate::subjectAltNames() const {
  QList<TSubjectAltName> result;
  if (!FCert) return result;
  auto* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(FCert.get(), NID_subject_alt_name, nullptr, nullptr));
  if (!names) return result;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* gn = sk_GENERAL_NAME_value(names, i);
    TSubjectAltName entry;
    switch (gn->type) {
      case GEN_OTHERNAME: {
        entry.Kind = TSubjectAltName::TKind::OtherName;
        entry.TypeId = ObjText(gn->d.otherName->type_id);
        unsigned char* der = nullptr;
        int len = i2d_ASN1_TYPE(gn->d.otherName->value, &der);
        if (len > 0) {
          entry.ValueDer = QByteArray(reinterpret_cast<const char*>(der), len);
          OPENSSL_free(der);
        }
        break;
      }
      case GEN_EMAIL:
        entry.Kind = TSubjectAltName::TKind::Email;
        entry.Text = Asn1StringText(gn->d.rfc822Name);
        break;
      case GEN_DNS:
        entry.Kind = TSubjectAltName::TKind::Dns;
        entry.Text = Asn1StringText(gn->d.dNSName);
        break;
      case GEN_URI:
        entry.Kind = TSubjectAltName::TKind::Uri;
        entry.Text = Asn1StringText(gn->d.uniformResourceIdentifier);
        break;
      // Kinds not handled above (IP addresses, directory names, etc.) are still appended with Kind
      // Other and empty fields. The list therefore has one entry per name, in the certificate's
      // order.
      default:
        break;
    }
    result.append(entry);
  }
  GENERAL_NAMES_free(names);
  return result;
}

TRsaKey TX509Certificate::publicKey() const {
  // get0 returns the certificate's own key without taking a reference.
  return FCert ? TRsaKey::FromNative(X509_get0_pubkey(FCert.get())) : TRsaKey();
}

bool TX509Certificate::isSignedBy(const TRsaKey& IssuerKey) const {
  bool ok = FCert && !IssuerKey.isNull() && X509_verify(FCert.get(), IssuerKey.native()) == 1;
  // The queue is cleared whatever the outcome, so a failed check leaves no OpenSSL errors behind
  // for a later message to pick up.
  ERR_clear_error();
  return ok;
}

bool TX509Certificate::operator==(const TX509Certificate& Other) const {
  // Two null certificates are equal, and a null one never equals a non-null one.
  if (!FCert || !Other.FCert) return !FCert && !Other.FCert;
  return X509_cmp(FCert.get(), Other.FCert.get()) == 0;
}

TX509Certificate CreateSelfSignedCertificate(const TSelfSignedRequest& Request) {
  if (!Request.Key.hasPrivateKey()) throw ECryptoError(QStringLiteral("La clave no tiene parte privada"));
  X509* cert = X509_new();
  // fail never returns: it frees the certificate built so far and throws. Each step below
  // therefore either succeeds or leaves nothing behind.
  auto fail = [&](const QString& what) {
    X509_free(cert);
    throw ECryptoError(OpenSslErrorText(what));
  };
  if (!cert) fail(QStringLiteral("No se pudo crear el certificado"));
  // The version field counts from 0, so 2 marks an X.509 version 3 certificate, which the
  // extension added below requires.
  X509_set_version(cert, 2);
  {
    // A random positive 127-bit serial number.
    BIGNUM* bn = BN_new();
    // A random value below 2^127 has its top bit clear within 16 bytes, so the DER INTEGER is
    // positive and needs no leading zero.
    BN_rand(bn, 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
  }
  ASN1_TIME* nb = ToAsn1Time(Request.NotBefore);
  ASN1_TIME* na = ToAsn1Time(Request.NotAfter);
  bool timesOk = nb && na && X509_set1_notBefore(cert, nb) == 1 && X509_set1_notAfter(cert, na) == 1;
  ASN1_TIME_free(nb);
  ASN1_TIME_free(na);
  if (!timesOk) fail(QStringLiteral("Fechas de validez inválidas"));

  X509_NAME* subject = nullptr;
  X509_NAME* issuer = nullptr;
  try {
    subject = BuildName(Request.Subject);
    // If this second BuildName throws, subject has already been built and is freed in the handler.
    // If the first throws, subject is still null.
    issuer = BuildName(Request.Issuer.isEmpty() ? Request.Subject : Request.Issuer);
  } catch (...) {
    X509_NAME_free(subject);
    X509_free(cert);
    throw;
  }
  // Both setters copy the name, so the local names are freed right after.
  bool namesOk = X509_set_subject_name(cert, subject) == 1 && X509_set_issuer_name(cert, issuer) == 1;
  X509_NAME_free(subject);
  X509_NAME_free(issuer);
  if (!namesOk) fail(QStringLiteral("Nombre inválido"));
  if (X509_set_pubkey(cert, Request.Key.native()) != 1) fail(QStringLiteral("Clave pública inválida"));

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Passing the certificate as both issuer and subject lets extensions resolve against itself, as
  // a self-signed certificate needs.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* bc =
      X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, Request.CA ? "critical,CA:TRUE" : "CA:FALSE");
  if (!bc || X509_add_ext(cert, bc, -1) != 1) {
    X509_EXTENSION_free(bc);
    fail(QStringLiteral("Extensión inválida"));
  }
  X509_EXTENSION_free(bc);

  const EVP_MD* md = EVP_get_digestbyname(Request.DigestName.constData());
  // An unknown DigestName gives a null md and is reported like a signing failure. X509_sign
  // returns the signature size, so only a positive value is success.
  if (!md || X509_sign(cert, Request.Key.native(), md) <= 0)
    fail(QStringLiteral("No se pudo firmar el certificado"));
  // FromNative takes its own reference, and the local one is released on the next line.
  TX509Certificate result = TX509Certificate::FromNative(cert);
  X509_free(cert);
  return result;
}

}  // namespace vorelin
