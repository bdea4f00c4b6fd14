#include "platform/xmlsig/XMLSecLibrary.h"

#include "platform/xmlsig/XMLSignature.h"

#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/xmlsec.h>

namespace vorelin::xmlseclib {

namespace {

// The reasons xmlsec reported during the current operation of this thread.
thread_local QString tlsErrors;

void CollectError(const char* /*file*/, int /*line*/, const char* func, const char* errorObject,
                  const char* errorSubject, int reason, const char* msg) {
  QString text;
  if (func) text += QString::fromUtf8(func);
  if (errorObject && *errorObject) text += QStringLiteral(" [%1]").arg(QString::fromUtf8(errorObject));
  if (errorSubject && *errorSubject) text += QStringLiteral(" %1").arg(QString::fromUtf8(errorSubject));
  if (msg && *msg) text += QStringLiteral(": ") + QString::fromUtf8(msg);
  text += QStringLiteral(" (%1)").arg(reason);
  if (!tlsErrors.isEmpty()) tlsErrors += QStringLiteral("; ");
  tlsErrors += text;
}

// xmlsec and its OpenSSL backend are set up once per process and shut down at exit, after
// every user of this layer (static destruction order of the function-local object).
class TXmlSecLibrary {
 public:
  TXmlSecLibrary() {
    if (xmlSecInit() < 0) {
      FError = QStringLiteral("No se pudo iniciar xmlsec");
      return;
    }
    if (xmlSecCheckVersion() != 1) {
      FError = QStringLiteral("Versión de xmlsec incompatible");
      xmlSecShutdown();
      return;
    }
    if (xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0) {
      FError = QStringLiteral("No se pudo iniciar el motor criptográfico de xmlsec");
      xmlSecShutdown();
      return;
    }
    // After the crypto backend's initialisation, which installs its own callback that prints
    // to stderr.
    xmlSecErrorsSetCallback(CollectError);
    FReady = true;
  }
  ~TXmlSecLibrary() {
    if (!FReady) return;
    // The collecting callback's thread-local text may already be gone at exit.
    xmlSecErrorsSetCallback(nullptr);
    xmlSecCryptoShutdown();
    xmlSecCryptoAppShutdown();
    xmlSecShutdown();
  }
  TXmlSecLibrary(const TXmlSecLibrary&) = delete;
  TXmlSecLibrary& operator=(const TXmlSecLibrary&) = delete;

  void require() const {
    if (!FReady) throw EXMLSignatureError(FError);
  }

 private:
  bool FReady = false;
  QString FError;
};

}  // namespace

void Require() {
  static TXmlSecLibrary library;
  library.require();
}

QString TakeErrors() {
  QString text;
  text.swap(tlsErrors);
  return text;
}

}  // namespace vorelin::xmlseclib
