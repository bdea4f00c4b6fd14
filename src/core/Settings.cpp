/*
 * Reads and writes connection settings as a binary stream of tagged values: a list tag, name and
 * value strings in pairs, then a null tag, with 32-bit lengths stored low byte first.
 * TCustomSettings drives the format through the TProperty list a subclass returns, matching each
 * name read to its setter and calling every getter on save. TSettings supplies host, port, schema,
 * user and password, and the password passes through TSecretos both ways. The first settings
 * object built in the process also checks the system locale and reports where its money and number
 * separators differ from "$", "." and ",".
 */
#include "core/Settings.h"

#include "core/Utils.h"
#include "core/VorelinSetup.h"
#include "core/VorelinTypes.h"
#include "platform/crypto/Borrado.h"
#include "platform/secrets/Secretos.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSaveFile>

#include <sys/stat.h>
#include <atomic>
#include <charconv>

namespace vorelin {

namespace {

// Tag bytes that open each value; kVaNull also closes the list of pairs.
enum : uint8_t {
  kVaNull = 0x00,
  kVaList = 0x01,
  kVaString = 0x06,
  kVaLString = 0x0C,
  kVaWString = 0x12,
  kVaUTF8String = 0x14
};

// The first constructor to run sets this, so the locale check happens once per process unless
// ResetRegionalCheckForTests clears it.
std::atomic<bool> GRegionalChecked{false};

void AppendUInt32(QByteArray& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads tagged values off a device; every short read raises EReadError instead of returning
// partial data, so a truncated file fails as a whole.
class TReader {
 public:
  explicit TReader(QIODevice& s) : FStream(s) {}

  uint8_t ReadByte() {
    char c;
    if (FStream.read(&c, 1) != 1)
      throw EReadError(QStringLiteral("Fin de archivo inesperado en la configuración"));
    return static_cast<uint8_t>(c);
  }
  // Lets LoadFromStream look for the closing kVaNull without consuming a name; at the end of the
  // data it raises, so a file without that tag fails.
  uint8_t PeekByte() {
    char c;
    if (FStream.peek(&c, 1) != 1)
      throw EReadError(QStringLiteral("Fin de archivo inesperado en la configuración"));
    return static_cast<uint8_t>(c);
  }
  uint32_t ReadUInt32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(ReadByte()) << (8 * i);
    return v;
  }
  QByteArray ReadBytes(qint64 n) {
    // The count comes from the file: never trust it beyond what the file holds.
    if (n < 0 || n > FStream.bytesAvailable())
      throw EReadError(QStringLiteral("Largo de texto inválido en la configuración"));
    QByteArray data = FStream.read(n);
    if (data.size() != n) throw EReadError(QStringLiteral("Fin de archivo inesperado en la configuración"));
    return data;
  }
  // kVaString carries a one-byte length (0..255) and the other tags a 32-bit one; kVaWString
  // counts 16-bit units low byte first, so it reads twice the stored number of bytes.
  QString ReadString() {
    switch (ReadByte()) {
      case kVaString:
        return QString::fromUtf8(ReadBytes(ReadByte()));
      case kVaLString:
        return FromAnsi(ReadBytes(ReadUInt32()));
      case kVaUTF8String:
        return QString::fromUtf8(ReadBytes(ReadUInt32()));
      case kVaWString: {
        qint64 units = ReadUInt32();
        QByteArray raw = ReadBytes(units * 2);
        QString text(static_cast<qsizetype>(units), Qt::Uninitialized);
        for (qint64 i = 0; i < units; ++i)
          text[i] = QChar(static_cast<char16_t>(static_cast<uint8_t>(raw[2 * i]) |
                                                (static_cast<uint8_t>(raw[2 * i + 1]) << 8)));
        return text;
      }
      default:
        throw EReadError(QStringLiteral("Valor de propiedad inválido"));
    }
  }

 private:
  QIODevice& FStream;
};

}  // namespace

// Picks the encoding by size. When the UTF-8 form is shorter than two bytes per UTF-16 unit, it
// writes UTF-8: under kVaUTF8String if any byte is 0x80 or above, otherwise kVaString up to 255
// bytes and kVaLString beyond that. In every other case it writes UTF-16 units under kVaWString.
// "Host" becomes 06 04 'H' 'o' 's' 't'. An empty text fails the 0 < 0 test and is written as
// kVaWString with a zero count.
QByteArray EncodeSettingsString(const QString& Text) {
  QByteArray utf8 = Text.toUtf8();
  QByteArray out;
  if (utf8.size() < 2 * Text.size()) {
    bool high = false;
    for (char c : utf8) high = high || static_cast<uint8_t>(c) >= 0x80;
    if (high) {
      out.append(static_cast<char>(kVaUTF8String));
      AppendUInt32(out, static_cast<uint32_t>(utf8.size()));
    } else if (utf8.size() > 255) {
      out.append(static_cast<char>(kVaLString));
      AppendUInt32(out, static_cast<uint32_t>(utf8.size()));
    } else {
      out.append(static_cast<char>(kVaString));
      out.append(static_cast<char>(utf8.size()));
    }
    out.append(utf8);
  } else {
    out.append(static_cast<char>(kVaWString));
    AppendUInt32(out, static_cast<uint32_t>(Text.size()));
    for (QChar c : Text) {
      out.append(static_cast<char>(c.unicode() & 0xFF));
      out.append(static_cast<char>(c.unicode() >> 8));
    }
  }
  return out;
}

// --- TCustomSettings ------------------------------------------------------------------------

TCustomSettings::TCustomSettings(QString BasePath, QString& Warnings) : FBasePath(std::move(BasePath)) {
  // exchange returns the old value, so only one caller ever sees false even when objects are built
  // at the same time; Warnings stays as given when the locale passes.
  if (!GRegionalChecked.exchange(true)) {
    // The system's default locale (LC_NUMERIC/LC_MONETARY of the environment), not the user's choice.
    QLocale system = QLocale::system();
    QString text = RegionalWarnings(system.currencySymbol(QLocale::CurrencySymbol), system.groupSeparator(),
                                    system.decimalPoint());
    if (!text.isEmpty()) Warnings = text;
  }
}

QString TCustomSettings::RegionalWarnings(const QString& CurrencySymbol, const QString& ThousandsSeparator,
                                          const QString& DecimalSeparator) {
  const QString q = QStringLiteral("\"");
  QStringList lines;
  // Each problem line starts with CRLF and gets another appended, so problems are separated by a
  // blank line; an empty result means all three values match.
  if (CurrencySymbol != QLatin1String("$"))
    lines << QStringLiteral("\r\n- El símbolo de moneda está configurado como ") + q + CurrencySymbol + q +
                 QStringLiteral(", debe ser ") + q + QStringLiteral("$") + q;
  if (ThousandsSeparator != QLatin1String("."))
    lines << QStringLiteral("\r\n- El separador de miles está configurado como ") + q + ThousandsSeparator +
                 q + QStringLiteral(", debe ser ") + q + QStringLiteral(".") + q;
  if (DecimalSeparator != QLatin1String(","))
    lines << QStringLiteral("\r\n- El separador decimal está configurado como ") + q + DecimalSeparator + q +
                 QStringLiteral(", debe ser ") + q + QStringLiteral(",") + q;
  if (lines.isEmpty()) return {};
  QString text = QStringLiteral(
      "La configuración de moneda y números en este computador no es apropiada para efectuar operaciones "
      "contables en Chile. Por favor corrija los siguientes problemas en su configuración regional: \r\n");
  for (const QString& line : lines) text += line + QStringLiteral("\r\n");
  return text;
}

void TCustomSettings::ResetRegionalCheckForTests() {
  GRegionalChecked = false;
}

void TCustomSettings::LoadFromDefaultFile() {
  LoadFromFile(DefaultFilename());
}
void TCustomSettings::SaveToDefaultFile() {
  SaveToFile(DefaultFilename());
}

// Only ESecretosError is rewrapped, adding the file name and the recovery hint; other read errors
// pass through as raised.
void TCustomSettings::LoadFromFile(const QString& FileName) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EFOpenError(
        QStringLiteral("No se puede abrir el archivo \"%1\". %2").arg(FileName, file.errorString()));
  try {
    LoadFromStream(file);
  } catch (const ESecretosError& e) {
    throw ESecretosError(QStringLiteral("No se puede abrir la contraseña guardada en \"%1\": %2. El archivo no "
                                        "se modificó: restaure la clave de protección o vuelva a escribir la "
                                        "conexión con vorelin-config-db write.")
                             .arg(FileName, e.message()));
  }
}

void TCustomSettings::LoadFromStream(QIODevice& Stream) {
  if (!Stream.seek(0)) throw EReadError(QStringLiteral("No se pudo leer la configuración"));
  TReader reader(Stream);
  if (reader.ReadByte() != kVaList) throw EReadError(QStringLiteral("Formato de configuración inválido"));
  std::vector<TProperty> props = Properties();
  // A name not found in Properties raises, but values set before the failure stay set, because
  // each setter runs as soon as its pair is read.
  while (reader.PeekByte() != kVaNull) {
    QString name = reader.ReadString();
    QString value = reader.ReadString();
    auto it = std::find_if(props.begin(), props.end(), [&](const TProperty& p) { return p.Name == name; });
    if (it == props.end()) throw EReadError(QStringLiteral("Propiedad desconocida: ") + name);
    it->Set(value);
  }
}

void TCustomSettings::SaveToFile(const QString& FileName) {
  // Everything is serialized in memory first, so a getter that raises stops the save before the
  // file is opened. QSaveFile writes to a temporary file and only commit replaces FileName, so any
  // failure leaves the old file as it was.
  QBuffer buffer;
  buffer.open(QIODevice::ReadWrite);
  SaveToStream(buffer);
  QSaveFile file(FileName);
  if (!file.open(QIODevice::WriteOnly))
    throw EFCreateError(
        QStringLiteral("No se puede crear el archivo \"%1\". %2").arg(FileName, file.errorString()));
  // Owner only, before anything is written.
  if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0 || file.write(buffer.data()) != buffer.size() ||
      !file.commit())
    throw EFCreateError(
        QStringLiteral("No se puede escribir el archivo \"%1\". %2").arg(FileName, file.errorString()));
}

void TCustomSettings::SaveToStream(QIODevice& Stream) {
  QByteArray out;
  out.append(static_cast<char>(kVaList));
  for (const TProperty& p : Properties()) {
    out.append(EncodeSettingsString(p.Name));
    out.append(EncodeSettingsString(p.Get()));
  }
  out.append(static_cast<char>(kVaNull));
  // Truncating a file or emptying a buffer before writing at 0 keeps bytes of a longer earlier
  // content from remaining after the new data.
  if (auto* file = qobject_cast<QFileDevice*>(&Stream)) file->resize(0);
  if (auto* buffer = qobject_cast<QBuffer*>(&Stream)) buffer->buffer().clear();
  Stream.seek(0);
  if (Stream.write(out) != out.size())
    throw EFCreateError(QStringLiteral("No se pudo escribir la configuración"));
}

// --- TSettings ------------------------------------------------------------------------------

TSettings::TSettings(QString BasePath, QString& Warnings) : TCustomSettings(std::move(BasePath), Warnings) {}

TSettings::~TSettings() {
  // Password goes through BorrarSecreto here, as it does in the Password setter before being
  // replaced.
  BorrarSecreto(Password);
}

QString TSettings::DefaultFilename() const {
  QString path = FBasePath;
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  return path + QString::fromLatin1(kFileName);
}

std::vector<TCustomSettings::TProperty> TSettings::Properties() {
  // A new TSecretos is made on each call, on FSecretsFolder or on the application data folder when
  // that is empty, so a folder set after Properties is built still applies.
  auto secrets = [this] { return TSecretos(FSecretsFolder.isEmpty() ? GetAppDataFolder() : FSecretsFolder); };
  return {
      {QStringLiteral("Host"), [this] { return Host; }, [this](const QString& v) { Host = v; }},
      {QStringLiteral("Port"), [this] { return QString::number(Port); },
       [this](const QString& v) {
         // The whole text must be a decimal int32: "5432" reads, while "", " 5432", "+5432",
         // "5432x" or an out-of-range value raise EReadError.
         QByteArray t = v.toLatin1();
         int32_t value = 0;
         auto [end, ec] = std::from_chars(t.constData(), t.constData() + t.size(), value);
         if (t.isEmpty() || ec != std::errc() || end != t.constData() + t.size())
           throw EReadError(QStringLiteral("Valor de propiedad inválido: Port = ") + v);
         Port = value;
       }},
      {QStringLiteral("Schema"), [this] { return Schema; }, [this](const QString& v) { Schema = v; }},
      {QStringLiteral("Username"), [this] { return Username; }, [this](const QString& v) { Username = v; }},
      {QStringLiteral("Password"),
       [this, secrets] { return secrets().Proteger(Password, QString::fromLatin1(kPropositoContrasenaBaseDatos)); },
       [this, secrets](const QString& v) {
         // The file holds Proteger's output, not Password itself; when Desproteger yields nothing,
         // the text read is kept as the password.
         auto clear = secrets().Desproteger(v, QString::fromLatin1(kPropositoContrasenaBaseDatos));
         BorrarSecreto(Password);
         Password = clear ? *clear : v;
       }},
  };
}

}  // namespace vorelin
