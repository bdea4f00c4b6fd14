#pragma once
// Authentication at the SII: every call to its web services carries a token that the SII hands
// out after a challenge. The client asks for a seed (CrSeed), signs it with the user's
// certificate and sends it back (GetTokenFromSeed); the answer holds the token.
//
// TSII_Auth_Base runs the exchange and keeps the token: one seed, then up to five token
// requests, the second to fifth each after a random pause of 500 to 1999 milliseconds (through
// IPausaSII, which tests replace). TSII_Auth speaks SOAP 1.1 over HTTPS with the user's
// certificate as TLS client certificate, handed to the HTTPS layer in memory: the key is never
// written to a file.
//
// The authentication server is the per-computer preference ServidorAutenticacion (an https
// address only) or, when that is blank, the SII host of the configured environment.
// Tokens are never written to the log.

#include "base/Exception.h"
#include "core/User.h"
#include "platform/crypto/X509.h"

#include <QByteArray>
#include <QString>

#include <libxml/tree.h>

#include <memory>
#include <optional>

namespace vorelin {

// The pauses between token requests. The default one blocks the calling thread.
class IPausaSII {
 public:
  virtual ~IPausaSII() = default;
  virtual void Pausar(int Milisegundos) = 0;
};
std::shared_ptr<IPausaSII> PausaDelSistema();

class TSII_Auth_Base {
 public:
  static constexpr int kIntentosToken = 5;
  static constexpr int kPausaMinimaMs = 500;
  static constexpr int kPausaMaximaMs = 2000;  // exclusive

  // Keeps a copy of the user; no certificate, no token, no seed.
  explicit TSII_Auth_Base(const TUser& Usuario, std::shared_ptr<IPausaSII> Pausa = {});
  virtual ~TSII_Auth_Base();
  TSII_Auth_Base(const TSII_Auth_Base&) = delete;
  TSII_Auth_Base& operator=(const TSII_Auth_Base&) = delete;

  // A certificate is assigned, a seed is obtained and then a token (each step only after the
  // one before succeeded). Seed failures and signing failures pass to the caller; token request
  // failures become false with Status() telling the last one.
  bool Authenticate();

  // Obtains a seed into SessionSeed(); false when the service gave none.
  virtual bool getSeed() = 0;
  // Sends the signed seed; Reply receives the service's answer text (empty when none).
  virtual void getToken(const QString& SignedPackage, QString& Reply) = 0;

  const QString& Token() const { return FAuthToken; }
  const QString& Status() const { return FStatus; }
  const QString& SessionSeed() const { return FSessionSeed; }
  const std::optional<TCertificateAndKey>& Cert() const { return FCert; }
  void SetCert(std::optional<TCertificateAndKey> Cert) { FCert = std::move(Cert); }
  const TUser& Usuario() const { return FUsuario; }
  // Forgets the token (the next Authenticate asks for a new seed and token).
  void ClearToken() { FAuthToken.clear(); }

 protected:
  bool getAuthToken();
  // The seed document getToken/item/Semilla signed as a whole (enveloped signature) with the
  // certificate, as text. Raises EVorelinCertificadoNoEncontrado without certificate and
  // EVorelinErrorAuth when signing fails.
  QString createSignedPackage(const QString& Seed);
  void SignAuthNode(xmlDoc* dom, xmlNode* tgtNode);
  void StartCooldown();
  void WaitForCooldown();
  // Keeps the text as Status() and writes it to the log (information level).
  void SetStatus(const QString& msg);
  void SetSessionSeed(const QString& Seed) { FSessionSeed = Seed; }

 private:
  // Reads one token answer: the token when ESTADO is "00".
  void LeerRespuestaToken(const QString& Reply);

  int FSleepAmount = 0;
  QString FAuthToken;
  TUser FUsuario;
  std::optional<TCertificateAndKey> FCert;
  QString FStatus;
  QString FSessionSeed;
  std::shared_ptr<IPausaSII> FPausa;
};

class TSII_Auth : public TSII_Auth_Base {
 public:
  // Looks up the user's certificate with its private key (expired ones skipped) for the TLS
  // connection; raises EVorelinCertificadoNoEncontrado "No hay certificado para usuario %s".
  explicit TSII_Auth(const TUser& Usuario, std::shared_ptr<IPausaSII> Pausa = {});

  bool getSeed() override;
  void getToken(const QString& SignedPackage, QString& Reply) override;

  // Base address of the authentication services, fixed at first use: the trimmed preference
  // ServidorAutenticacion when set, else "https://" + the SII host of the configured environment.
  // Raises EVorelinErrorAuth when the preference is not an https address.
  QString GetUriSii();

 private:
  TCertificateAndKey FCertTls;
  QString FUriSii;
};

// The preference text as base address (trailing "/" removed); raises EVorelinErrorAuth unless it
// is an absolute https address with a host and without user, query or fragment.
QString ValidarServidorAutenticacion(const QString& Texto);

// Namespaces of the two services: their HTTPS URLs on the SII production host.
QString NamespaceServicioSemilla();
QString NamespaceServicioToken();
// The fixed seed request: one line, no encoding in the declaration.
QByteArray CuerpoGetSeed();
// The token request with the signed seed as escaped text, in ISO-8859-1.
QByteArray CrearCuerpoGetToken(const QString& SignedSeed);
// The text with the content of every TOKEN element replaced (for log lines).
QString OcultarToken(const QString& Texto);

}  // namespace vorelin
