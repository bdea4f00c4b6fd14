#pragma once
// The SII's public keys that sign the authorisation data (DA) of every folio authorisation
// file (CAF). A CAF names its key by IDK: the SII signs certification CAFs with key 100 and
// production CAFs with key 300. The program ships both (they are the SII's public data) as
// the defaults of the key settings; an installation can replace them or add keys of new IDKs
// in the file "claves-sii.ini" of its configuration folder:
//
//   [ClavesSII]
//   ; PEM file of a public key or of a certificate, relative to the configuration folder or
//   ; absolute; an empty value leaves that IDK without a key (its CAFs are not checked).
//   IDK300=claves/sii-300.pem
//   ; true refuses to read a CAF whose signature does not verify (default false: the folio
//   ; window asks the user before importing it).
//   RechazarFirmaInvalida=false
//
// The keys in use are process-wide: the shipped ones until the start-up code loads the
// installation's settings (SetClavesPublicasSII(TClavesSII::Cargar(folder))).

#include "base/Exception.h"
#include "sii/VerificacionEnvio.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <map>

namespace vorelin {

// The key settings of the installation cannot be used (a file that does not read, a key
// that is not an RSA public key).
VORELIN_DECLARE_EXCEPTION(EVorelinClavesSIIInvalidas, Exception);

class TClavesSII {
 public:
  static constexpr int32_t kIDKCertificacion = 100;
  static constexpr int32_t kIDKProduccion = 300;
  static constexpr const char* kArchivo = "claves-sii.ini";

  // No key at all: every CAF is "not checked".
  TClavesSII() = default;
  // The SII's keys of IDK 100 and 300 as shipped.
  static TClavesSII Predeterminadas();
  // The shipped keys with the overrides of CarpetaConfiguracion/claves-sii.ini, when the file
  // exists. Raises EVorelinClavesSIIInvalidas naming the setting that does not read.
  static TClavesSII Cargar(const QString& CarpetaConfiguracion);

  // PEM (public key or certificate) of the key of that IDK; empty when there is none.
  QByteArray Clave(int32_t IDK) const;
  // Sets the key of an IDK; an empty text removes it. Raises EVorelinClavesSIIInvalidas for
  // a text that is not an RSA public key or certificate.
  void SetClave(int32_t IDK, const QByteArray& Pem);
  QList<int32_t> IDKs() const;

  // A CAF whose signature does not verify is refused when it is read.
  bool RechazarFirmaInvalida = false;

 private:
  std::map<int32_t, QByteArray> FClaves;
};

// The keys in use (the shipped ones until the start-up code sets the installation's).
void SetClavesPublicasSII(const TClavesSII& Claves);
TClavesSII ClavesPublicasSII();

// The keys in use, for the checks of received envelopes: each call reads the process-wide
// keys, so a later change of the installation's settings is seen.
class TClavesCAFSIIInstaladas final : public IClavesCAFSII {
 public:
  QByteArray ClavePublicaCAF(int32_t IDK) const override { return ClavesPublicasSII().Clave(IDK); }
};

}  // namespace vorelin
