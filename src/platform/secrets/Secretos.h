#pragma once
// Protection of passwords stored in files (the database password of the settings file, the
// mailbox passwords): AES-256-GCM under a random key of the user, kept in the file
// "secretos.key" (mode 0600) of the base folder. The key is created once, atomically, the first
// time something is protected; both programs of the user share it.
//
// A protected text is Base64 (standard alphabet) of: one version byte 0x01, the 12-byte nonce,
// the ciphertext of the UTF-8 text and the 16-byte tag.

#include "base/Exception.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vorelin {

// The key file cannot be created or read, or has a wrong size.
VORELIN_DECLARE_EXCEPTION(ESecretosError, Exception);

class TSecretos {
 public:
  // BaseFolder: the folder that holds (or will hold) the key file; created 0700 when missing.
  explicit TSecretos(QString BaseFolder);

  // The protected form of Clear; the empty text stays empty. Creates the key when missing.
  // Raises ESecretosError when the key cannot be created or read.
  QString Proteger(const QString& Clear) const;
  // The clear text of a protected form made with this user's key; nothing when Stored is not
  // one (other text, another key, altered data) or when there is no key yet.
  std::optional<QString> Desproteger(const QString& Stored) const;

  QString KeyFileName() const;

  static constexpr const char* kKeyFileName = "secretos.key";

 private:
  QByteArray Key(bool Create) const;
  QString FBaseFolder;
};

}  // namespace vorelin
