/*
 * Keeps the SII public keys used to check CAF signatures, indexed by IDK. Predeterminadas holds
 * the two built-in PEM keys. Cargar starts from those and applies an optional INI file, in which
 * each IDKn entry replaces or removes a key and RechazarFirmaInvalida sets the refusal flag. Any
 * unreadable setting aborts the load with EVorelinClavesSIIInvalidas. The set in use lives in one
 * function-local static that SetClavesPublicasSII and ClavesPublicasSII read and replace under
 * gMutex, each by copy.
 */
#include "sii/ClavesSII.h"

#include "platform/crypto/Keys.h"
#include "platform/crypto/X509.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <mutex>

namespace vorelin {

namespace {

// The public keys of the SII's CAF-signing certificates (IDK 100 and 300), as
// `openssl x509 -pubkey -noout` prints them.
constexpr const char* kClave100 =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFwwDQYJKoZIhvcNAQEBBQADSwAwSAJBAMj78A3LIaVQAKWFUixd5SinPgzhbMA6\n"
    "seXqfeSyooER41L6743LfVHjSavUsQXc1PZ8+eExFQWMnwFUKRuMcVMCAwEAAQ==\n"
    "-----END PUBLIC KEY-----\n";
constexpr const char* kClave300 =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFwwDQYJKoZIhvcNAQEBBQADSwAwSAJBAJ3uv8XuvZbfTHz1Pxv6Fdhdc+8ExnGP\n"
    "jAez94Xv7nXntO9aOuB5wyZakA5F9gKJCvb7T6+iuNaTj38BHDWFszUCAwEAAQ==\n"
    "-----END PUBLIC KEY-----\n";

// Text containing a certificate header is read as a certificate and its public key is used; any
// other text is read as a public key. Parse exceptions and null keys both count as not a key.
bool EsClavePublica(const QByteArray& Pem) {
  try {
    TRsaKey key = Pem.contains("BEGIN CERTIFICATE") ? TX509Certificate::FromPem(Pem).publicKey()
                                                    : TRsaKey::FromPublicPem(Pem);
    return !key.isNull();
  } catch (const Exception&) {
    return false;
  }
}

// Guards every read and replacement of the static returned by ClavesEnUso.
std::mutex gMutex;

TClavesSII& ClavesEnUso() {
  // Initialised with the shipped keys on first use, so callers get them before any installation
  // settings are applied.
  static TClavesSII claves = TClavesSII::Predeterminadas();
  return claves;
}

}  // namespace

TClavesSII TClavesSII::Predeterminadas() {
  TClavesSII c;
  c.FClaves[kIDKCertificacion] = QByteArray(kClave100);
  c.FClaves[kIDKProduccion] = QByteArray(kClave300);
  return c;
}

TClavesSII TClavesSII::Cargar(const QString& CarpetaConfiguracion) {
  // Starts from the shipped keys so that the file only overrides the IDKs it names; a missing file
  // gives the defaults unchanged.
  TClavesSII c = Predeterminadas();
  const QDir carpeta(CarpetaConfiguracion);
  const QString archivo = carpeta.filePath(QString::fromLatin1(kArchivo));
  if (!QFileInfo::exists(archivo)) return c;

  QSettings ini(archivo, QSettings::IniFormat);
  if (ini.status() != QSettings::NoError)
    throw EVorelinClavesSIIInvalidas(
        QStringLiteral("No se pudo leer el archivo de claves del SII \"%1\"").arg(archivo));
  ini.beginGroup(QStringLiteral("ClavesSII"));
  // Accepts "IDK" followed by one to nine digits in any letter case, for example "idk300" selects
  // IDK 300; nine digits always fit in an int32_t.
  static const QRegularExpression nombreIDK(QStringLiteral("^IDK(\\d{1,9})$"),
                                            QRegularExpression::CaseInsensitiveOption);
  const QStringList claves = ini.childKeys();
  for (const QString& nombre : claves) {
    if (nombre.compare(QStringLiteral("RechazarFirmaInvalida"), Qt::CaseInsensitive) == 0) {
      // The value is trimmed and lower-cased, so " TRUE " is accepted, while "1" or "yes" abort
      // the load.
      const QString v = ini.value(nombre).toString().trimmed().toLower();
      if (v != QStringLiteral("true") && v != QStringLiteral("false"))
        throw EVorelinClavesSIIInvalidas(
            QStringLiteral("\"%1\" en \"%2\" debe ser true o false").arg(nombre, archivo));
      c.RechazarFirmaInvalida = v == QStringLiteral("true");
      continue;
    }
    const QRegularExpressionMatch m = nombreIDK.match(nombre);
    // Any key that is neither this flag nor an IDK entry aborts the load instead of being ignored.
    if (!m.hasMatch())
      throw EVorelinClavesSIIInvalidas(
          QStringLiteral("Opción desconocida \"%1\" en el archivo de claves del SII \"%2\"")
              .arg(nombre, archivo));
    const int32_t idk = m.captured(1).toInt();
    const QString ruta = ini.value(nombre).toString().trimmed();
    // An empty value removes the key even when it is a shipped one, which leaves CAFs of that IDK
    // unchecked.
    if (ruta.isEmpty()) {
      c.FClaves.erase(idk);
      continue;
    }
    // Relative paths are resolved against the configuration folder, not against the working
    // directory.
    QFile f(QDir::isAbsolutePath(ruta) ? ruta : carpeta.filePath(ruta));
    if (!f.open(QIODevice::ReadOnly))
      throw EVorelinClavesSIIInvalidas(
          QStringLiteral("No se pudo leer la clave del SII de IDK %1 (\"%2\")").arg(idk).arg(f.fileName()));
    const QByteArray pem = f.readAll();
    // The file is checked before it is stored, so a key map only ever holds texts that parsed as a
    // key or certificate.
    if (!EsClavePublica(pem))
      throw EVorelinClavesSIIInvalidas(
          QStringLiteral("El archivo \"%1\" (IDK %2) no contiene una clave pública RSA ni un certificado")
              .arg(f.fileName())
              .arg(idk));
    c.FClaves[idk] = pem;
  }
  return c;
}

QByteArray TClavesSII::Clave(int32_t IDK) const {
  const auto it = FClaves.find(IDK);
  return it == FClaves.end() ? QByteArray() : it->second;
}

void TClavesSII::SetClave(int32_t IDK, const QByteArray& Pem) {
  // Text that is only whitespace counts as empty and removes the key rather than raising.
  if (Pem.trimmed().isEmpty()) {
    FClaves.erase(IDK);
    return;
  }
  if (!EsClavePublica(Pem))
    throw EVorelinClavesSIIInvalidas(
        QStringLiteral("La clave del SII de IDK %1 no es una clave pública RSA ni un certificado").arg(IDK));
  FClaves[IDK] = Pem;
}

QList<int32_t> TClavesSII::IDKs() const {
  QList<int32_t> r;
  // The std::map keeps IDKs in ascending order, so the list is sorted.
  for (const auto& [idk, pem] : FClaves) r << idk;
  return r;
}

void SetClavesPublicasSII(const TClavesSII& Claves) {
  std::lock_guard lock(gMutex);
  // The whole set is replaced by a copy under the lock, so readers never see a partial update.
  ClavesEnUso() = Claves;
}

TClavesSII ClavesPublicasSII() {
  std::lock_guard lock(gMutex);
  // Returns a copy taken under the lock; later changes do not affect a set already returned.
  return ClavesEnUso();
}

}  // namespace vorelin
