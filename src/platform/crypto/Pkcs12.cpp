/*
 * Reads and writes PKCS#12 containers. ReadPkcs12 tries OpenSSL's default algorithms first and
 * loads the legacy provider only when that parse fails, then copies the key and certificates into
 * the project's own types. WritePkcs12 encrypts both key and certificate with AES-256-CBC. In both
 * directions the password goes to OpenSSL as UTF-8 held in TBytesSecretos, so it is wiped when the
 * call ends.
 */
#include "platform/crypto/Pkcs12.h"

#include "platform/crypto/Borrado.h"
#include "platform/crypto/CryptoError.h"

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

namespace vorelin {

namespace {

// Containers exported by other systems often still use RC2 or 3DES, which OpenSSL 3 keeps in
// its legacy provider; it is loaded once, next to the default one, when first needed.
struct TLegacyProviders {
  OSSL_PROVIDER* Default = nullptr;
  OSSL_PROVIDER* Legacy = nullptr;
  TLegacyProviders() {
    // Also loads "default" explicitly: once a provider is loaded by hand, OpenSSL no longer loads
    // the default provider on its own. A load that fails stays null, and its error is cleared.
    Default = OSSL_PROVIDER_load(nullptr, "default");
    Legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    ERR_clear_error();
  }
  ~TLegacyProviders() {
    if (Legacy) OSSL_PROVIDER_unload(Legacy);
    if (Default) OSSL_PROVIDER_unload(Default);
  }
};

void LoadLegacyProvider() {
  // A function-local static, so the providers are loaded on the first call only and unloaded at
  // program exit.
  static TLegacyProviders providers;
}

bool TryParse(const QByteArray& Der, const QByteArray& pass, EVP_PKEY** key, X509** cert,
              STACK_OF(X509) * *ca) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(Der.constData());
  // d2i_PKCS12 advances p, so each attempt decodes from a fresh pointer.
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(Der.size()));
  if (!p12) return false;
  bool ok = PKCS12_parse(p12, pass.constData(), key, cert, ca) == 1;
  PKCS12_free(p12);
  return ok;
}

}  // namespace

TPkcs12Contents ReadPkcs12(const QByteArray& Der, const QString& Password) {
  TBytesSecretos secreto = TBytesSecretos::Utf8(Password);
  const QByteArray& pass = secreto.datos();
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* ca = nullptr;
  bool ok = TryParse(Der, pass, &key, &cert, &ca);
  if (!ok) {
    ERR_clear_error();
    // Clears the first parse's errors so only the second attempt's reasons reach the message.
    LoadLegacyProvider();
    ok = TryParse(Der, pass, &key, &cert, &ca);
  }
  if (!ok) throw ECryptoError(OpenSslErrorText(QStringLiteral("No se pudo abrir el archivo PKCS#12")));

  TPkcs12Contents result;
  // FromNative takes its own references, which is why key, cert and the stack are freed below.
  result.Main.PrivateKey = TRsaKey::FromNative(key);
  result.Main.Certificate = TX509Certificate::FromNative(cert);
  for (int i = 0; ca && i < sk_X509_num(ca); ++i)
    result.Others.append(TX509Certificate::FromNative(sk_X509_value(ca, i)));
  EVP_PKEY_free(key);
  X509_free(cert);
  sk_X509_pop_free(ca, X509_free);
  // Without a key every certificate lands among the others: the first one is the main one.
  if (result.Main.Certificate.isNull() && !result.Others.isEmpty())
    result.Main.Certificate = result.Others.takeFirst();
  if (result.Main.Certificate.isNull())
    throw ECryptoError(QStringLiteral("El archivo PKCS#12 no contiene certificados"));
  return result;
}

QByteArray WritePkcs12(const TX509Certificate& Certificate, const TRsaKey& Key, const QString& Password,
                       const QString& FriendlyName) {
  TBytesSecretos pass = TBytesSecretos::Utf8(Password);
  QByteArray name = FriendlyName.toUtf8();
  PKCS12* p12 = PKCS12_create_ex(pass.constData(), FriendlyName.isEmpty() ? nullptr : name.constData(),
                                 Key.isNull() ? nullptr : Key.native(), Certificate.native(), nullptr,
                                 NID_aes_256_cbc, NID_aes_256_cbc, 0, 0, 0, nullptr, nullptr);
  if (!p12) throw ECryptoError(OpenSslErrorText(QStringLiteral("No se pudo crear el archivo PKCS#12")));
  unsigned char* out = nullptr;
  int len = i2d_PKCS12(p12, &out);
  PKCS12_free(p12);
  if (len < 0)
    throw ECryptoError(OpenSslErrorText(QStringLiteral("No se pudo codificar el archivo PKCS#12")));
  QByteArray der(reinterpret_cast<const char*>(out), len);
  OPENSSL_free(out);
  return der;
}

}  // namespace vorelin
