#pragma once
// The settings file "vorelin.cfg" of a configuration folder: the database connection of the
// installation, read and written by both programs.
//
// `TCustomSettings` streams every property its subclass declares, in declaration order, as a
// list of name/value string items (the value converted to text), in the component-streaming
// value format of the files that installations already hold:
//   0x01, then per property a name item and a value item, then 0x00.
//   String item: 0x06 + 1-byte count + UTF-8 (ASCII, up to 255 bytes), 0x0C + 32-bit count +
//   bytes (ASCII above 255 bytes; read as Windows-1252), 0x14 + 32-bit count + UTF-8 (text with
//   non-ASCII characters), 0x12 + 32-bit count of UTF-16 code units + UTF-16LE (the empty text,
//   and texts whose UTF-8 form is not shorter than twice their length). Little-endian counts.
//
// The database password is kept in the file protected with TSecretos, marked as protected and
// bound to its purpose. A value that is no protected form at all is a password in clear (files
// from before the protection) and is stored protected at the next save; a protected value that
// does not open (altered, another key, a missing or untrusted key file) makes the load fail
// with ESecretosError, and nothing is written. Saving replaces the file atomically and leaves it
// with mode 0600. The password in memory is cleared when the object goes.

#include "base/Exception.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace vorelin {

// Failures of the streaming format: a bad list start, an unknown item kind, an unknown property,
// a value that does not convert. Missing files raise EFOpenError; failed writes EFCreateError.
VORELIN_DECLARE_EXCEPTION(EReadError, Exception);
VORELIN_DECLARE_EXCEPTION(EFCreateError, Exception);

class TCustomSettings {
 public:
  // One streamed property: its name and its value as text.
  struct TProperty {
    QString Name;
    std::function<QString()> Get;
    std::function<void(const QString&)> Set;  // raises EReadError when the text does not convert
  };

  // Keeps BasePath; the first creation in the process runs the regional check and, when it
  // finds problems, puts the warning text into Warnings (left as given otherwise).
  TCustomSettings(QString BasePath, QString& Warnings);
  virtual ~TCustomSettings() = default;
  TCustomSettings(const TCustomSettings&) = delete;
  TCustomSettings& operator=(const TCustomSettings&) = delete;

  virtual QString DefaultFilename() const = 0;
  virtual void LoadFromDefaultFile();
  virtual void SaveToDefaultFile();

  void LoadFromFile(const QString& FileName);
  void LoadFromStream(QIODevice& Stream);
  void SaveToFile(const QString& FileName);
  void SaveToStream(QIODevice& Stream);

  const QString& BasePath() const { return FBasePath; }

  // The warning text of the regional check for the given symbols (empty when they suit Chile).
  static QString RegionalWarnings(const QString& CurrencySymbol, const QString& ThousandsSeparator,
                                  const QString& DecimalSeparator);
  // Forgets that the check ran (tests only).
  static void ResetRegionalCheckForTests();

 protected:
  // The streamed properties in declaration order.
  virtual std::vector<TProperty> Properties() = 0;

  QString FBasePath;
};

class TSettings : public TCustomSettings {
 public:
  TSettings(QString BasePath, QString& Warnings);
  ~TSettings() override;

  // The configuration folder with a trailing "/" followed by "vorelin.cfg".
  QString DefaultFilename() const override;

  QString Host;
  int32_t Port = 0;
  QString Schema;
  QString Username;
  QString Password;  // in clear in memory only

  // Folder of the key that protects the password (the base folder by default).
  void SetSecretsFolder(const QString& Folder) { FSecretsFolder = Folder; }

  static constexpr const char* kFileName = "vorelin.cfg";

 protected:
  std::vector<TProperty> Properties() override;

 private:
  QString FSecretsFolder;
};

// Low-level writers and readers of the string items (exposed for tests).
QByteArray EncodeSettingsString(const QString& Text);

}  // namespace vorelin
