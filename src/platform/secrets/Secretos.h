#pragma once
// Protection of passwords stored in files (the database password of the settings file, the
// passwords of the certificate store's containers): AES-256-GCM under a random key of the user,
// kept in the file "secretos.key" of the base folder. The key is created once, atomically, the
// first time something is protected; both programs of the user share it.
//
// A protected text is marked as such and bound to its purpose (what it protects: a value made
// for one purpose does not open as another, so values cannot be moved between files):
//   "vorelin-protegido:2:" + key id (16 hex digits) + ":" + Base64 of nonce || ciphertext || tag
// with the marker, the version, the key id and the purpose authenticated. Texts of the first
// form (Base64 of 0x01, nonce, ciphertext, tag; no marker, no purpose) are still read.
//
// Fail closed: a text that is (or looks like) a protected one but does not open, a missing key
// when one is needed, or a key file that is not the user's own private file is an error, never
// a clear password. The key file must be a regular file owned by the user with no access for
// others (0600) in a folder of the user's with no access for others (0700).

#include "base/Exception.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vorelin {

// Every failure of the protection. A failure of the key (missing when needed, damaged, not the
// user's private file) is ESecretosClaveError; a protected text that does not open with the key
// is ESecretosValorError.
VORELIN_DECLARE_EXCEPTION(ESecretosError, Exception);
VORELIN_DECLARE_EXCEPTION(ESecretosClaveError, ESecretosError);
VORELIN_DECLARE_EXCEPTION(ESecretosValorError, ESecretosError);

class TSecretos {
 public:
  // BaseFolder: the folder that holds (or will hold) the key file; created 0700 when missing.
  explicit TSecretos(QString BaseFolder);

  // The protected form of Clear for Proposito; the empty text stays empty. Creates the key when
  // missing. Raises ESecretosClaveError when the key cannot be created, read or trusted.
  QString Proteger(const QString& Clear, const QString& Proposito) const;
  // The clear text of a protected form made for Proposito; nothing when Stored is not a
  // protected form at all (a password stored in clear by an older version). Raises
  // ESecretosValorError when Stored is a protected form that does not open (altered, another
  // key, another purpose) and ESecretosClaveError when the key is missing or not trusted.
  std::optional<QString> Desproteger(const QString& Stored, const QString& Proposito) const;

  QString KeyFileName() const;

  static constexpr const char* kKeyFileName = "secretos.key";
  static constexpr const char* kMarca = "vorelin-protegido:";

 private:
  QByteArray Key(bool Create) const;
  QString FBaseFolder;
};

// The purposes of the program's stored passwords.
inline constexpr const char* kPropositoContrasenaBaseDatos = "contrasena-base-datos";
// A container's password, bound to the container's file name.
QString PropositoContrasenaCertificado(const QString& NombreContenedor);

}  // namespace vorelin
