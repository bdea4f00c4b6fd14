#pragma once
// What the SII service tests share when they talk to the fake SII: a private base folder
// (XDG_CONFIG_HOME) and temporary folder (TMPDIR), a certificate store holding the user's
// certificate issued by the fake's CA, the configuration of the issuing company of the SII's
// example envelope (97975000-5), the production environment, and every HTTPS connection sent to
// the fake. Made once per test binary, on first use.

#include "core/User.h"
#include "core/VorelinSetup.h"
#include "model/TipoDocumento.h"
#include "platform/crypto/X509.h"
#include "sii/SII_Auth.h"
#include "support/FakeSII.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace vorelin::test {

// Records the pauses between token requests instead of sleeping.
class TPausaRegistrada : public IPausaSII {
 public:
  void Pausar(int Milisegundos) override { Pausas.append(Milisegundos); }
  QList<int> Pausas;
};

class TEntornoFakeSII {
 public:
  static TEntornoFakeSII& Instancia();
  ~TEntornoFakeSII();

  TFakeSII Fake;
  QString CarpetaBase;      // XDG_CONFIG_HOME/Tarquelle
  QString CarpetaTemporal;  // TMPDIR
  QString CarpetaTrabajo;   // files of the tests themselves (certificates, envelopes)
  TCertificadoFakeSII Certificado;
  TCertificateAndKey CertificadoEnMemoria;
  std::unique_ptr<TUser> Usuario;  // 7.880.442-4, the sender of the example envelope
  std::unique_ptr<TVorelinSetup> Setup;

  // The production environment (or certification) with the SII's host names, the fake as the
  // destination of every connection, default timeouts and no authentication preference.
  void Restablecer(bool Certificacion = false);
  // Leaves no process-wide setting of the tests behind (setup object, preferences, redirection).
  void Liberar();
  // Replaces the scripted answers of the user's client certificate.
  void Escenario(const QJsonObject& Escenario) const;
  qint64 PosicionRegistro() const { return TamanoRegistro(Fake); }
  // The user's requests logged since the position, optionally only those of one endpoint.
  QList<QJsonObject> Registro(qint64 Desde, const QString& Endpoint = {}) const;

  // The SII's example envelope with its DTE signed on its own and then the set signed in the
  // envelope, both by the user's certificate. Alterar edits the DTE's text before (Antes) or
  // after (Despues) its signature.
  QByteArray EnvioFirmado(const std::function<void(QByteArray&)>& Antes = {},
                          const std::function<void(QByteArray&)>& Despues = {}) const;

 private:
  TEntornoFakeSII();
  QTemporaryDir FRaiz;
};

// The header value of a logged request.
QString EncabezadoRegistrado(const QJsonObject& Entrada, const QString& Nombre);

}  // namespace vorelin::test
