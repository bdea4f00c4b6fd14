/*
 * Seals and opens stored passwords with AES-GCM under a per-user key file in the base folder. Key
 * checks the folder and reads the key. When asked to create it, Key writes it through a temporary
 * file and a hard link, then reads it back. Proteger and Desproteger fetch the key on each call
 * and wipe their copy with BorrarSecreto. The current form carries marker, version and key id in
 * clear and authenticates them with the purpose. The older unmarked form is still opened.
 */
#include "platform/secrets/Secretos.h"

#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Borrado.h"
#include "platform/crypto/Digest.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace vorelin {

namespace {

// First byte of a decoded first-form value; that form authenticates the fixed kAadVersion1 instead
// of a purpose.
constexpr char kVersion1 = 0x01;
const QByteArray kAadVersion1 = QByteArrayLiteral("vorelin-secreto-v1");
const QString kVersion2 = QStringLiteral("2");
// Hex digits of a key id, that is the first 8 bytes of the digest.
constexpr int kLargoIdClave = 16;
// Base64 of the shortest sealed value (nonce and tag around an empty text).
constexpr int kLargoMinimoSellado = (kAesGcmNonceSize + kAesGcmTagSize + 2) / 3 * 4;

QString ErrnoText() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

QString Marca() {
  return QString::fromLatin1(TSecretos::kMarca);
}

// Accepts only a folder of the user's own that others cannot enter or change.
void ComprobarCarpeta(const QString& folder) {
  // Owner must be the effective user and no group or other bit may be set: 0700 passes, 0750 or
  // 0701 is refused.
  struct stat st {};
  if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
    throw ESecretosClaveError(
        QStringLiteral("No se puede revisar la carpeta de la clave de protección %1: %2").arg(folder, ErrnoText()));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    throw ESecretosClaveError(
        QStringLiteral("La carpeta %1 de la clave de protección debe ser del usuario y tener permisos 0700 "
                       "(solo su dueño); no se usa la clave")
            .arg(folder));
}

// Reads exactly the key; nothing when the file does not exist. Refuses anything but a regular
// file of the user's own without access for others.
std::optional<QByteArray> ReadKeyFile(const QString& path) {
  QByteArray native = QFile::encodeName(path);
  // O_NOFOLLOW refuses a symbolic link as the last component, and O_NONBLOCK keeps a FIFO from
  // blocking the open. Type and owner are then checked on the open descriptor, so the file checked
  // is the file read.
  int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    // The only non-error case: Key decides whether to create the file.
    if (errno == ENOENT) return std::nullopt;
    throw ESecretosClaveError(QStringLiteral("No se pudo leer la clave de protección %1: %2").arg(path, ErrnoText()));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    ::close(fd);
    throw ESecretosClaveError(
        QStringLiteral("La clave de protección %1 debe ser un archivo del usuario con permisos 0600 (solo su "
                       "dueño); no se usa")
            .arg(path));
  }
  // One byte more than a key is asked for, so an over-long file shows up. With a key of N bytes, a
  // file of N bytes passes, while N + 1 or more, or fewer than N, is refused as damaged.
  QByteArray key(kAesGcmKeySize + 1, '\0');
  ssize_t got = 0;
  while (got < key.size()) {
    ssize_t n = ::read(fd, key.data() + got, static_cast<size_t>(key.size() - got));
    // An interrupted read is retried; end of file or any other error ends the loop, leaving the
    // length check to decide.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  ::close(fd);
  if (got != kAesGcmKeySize) {
    // The buffer may hold key bytes even when the length is wrong, so it is wiped before throwing.
    BorrarSecreto(key);
    throw ESecretosClaveError(QStringLiteral("La clave de protección %1 está dañada").arg(path));
  }
  key.resize(kAesGcmKeySize);
  return key;
}

// Writes a new key into a private temporary file and links it into place, so that a reader
// never sees a half-written key and two processes racing to create it agree on one.
void CreateKeyFile(const QString& path) {
  TBytesSecretos key(RandomBytes(kAesGcmKeySize));
  // mkstemp replaces the six X with a unique suffix beside the target, so the later hard link
  // stays within one file system.
  QByteArray tmpl = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
  int fd = ::mkstemp(tmpl.data());  // mode 0600
  if (fd < 0)
    throw ESecretosClaveError(
        QStringLiteral("No se pudo crear la clave de protección %1: %2").arg(path, ErrnoText()));
  // A short write or failed fsync counts as failure, so a partial key is never linked into place.
  bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
            ::write(fd, key.constData(), static_cast<size_t>(key.size())) == key.size() && ::fsync(fd) == 0;
  ::close(fd);
  int linkErr = 0;
  // EEXIST means another process linked its key first; that is accepted and Key reads the winner's
  // file. The temporary name is removed in every case.
  if (ok && ::link(tmpl.constData(), QFile::encodeName(path).constData()) != 0) linkErr = errno;
  ::unlink(tmpl.constData());
  if (!ok || (linkErr != 0 && linkErr != EEXIST))
    throw ESecretosClaveError(QStringLiteral("No se pudo crear la clave de protección %1").arg(path));
}

// A short public name of a key: tells "made with another key" from "altered".
QString IdClave(const QByteArray& key) {
  // SHA-256 of a fixed label followed by the key; 8 bytes in hex give the 16-character id.
  TDigest d(TDigest::Algorithm::Sha256);
  d.update(QByteArrayView("vorelin-id-clave"));
  d.update(key);
  return QString::fromLatin1(d.final().left(kLargoIdClave / 2).toHex());
}

QByteArray AadVersion2(const QString& idClave, const QString& proposito) {
  // Marker, "2", ':', id, a zero byte, then the purpose; the zero byte keeps the id and the
  // purpose apart.
  return Marca().toUtf8() + kVersion2.toUtf8() + ':' + idClave.toLatin1() + '\0' + proposito.toUtf8();
}

// A text that starts with the marker, or with the marker changed in a character or two and as
// long as a protected text: a damaged protected value, not a clear password.
bool PareceMarcado(const QString& text) {
  const QString marca = Marca();
  if (text.startsWith(marca)) return true;
  // Shorter texts than marker plus id plus the shortest seal are taken as clear. Longer ones with
  // at most two differing characters in the marker count as marked, so a damaged value becomes an
  // error rather than a password.
  if (text.size() < marca.size() + kLargoIdClave + kLargoMinimoSellado) return false;
  int distintos = 0;
  for (qsizetype i = 0; i < marca.size(); ++i) distintos += text[i] != marca[i];
  return distintos <= 2;
}

// The first form: Base64 of the version byte 0x01 and a sealed value, long enough for one.
std::optional<QByteArray> FormaVersion1(const QString& text) {
  // Requires valid Base64, room for version byte, nonce and tag, the right version byte, and an
  // exact re-encoding. Padding variants or trailing junk are therefore not taken as the first
  // form.
  auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() < 1 + kAesGcmNonceSize + kAesGcmTagSize ||
      decoded.decoded.at(0) != kVersion1 || text.toLatin1() != decoded.decoded.toBase64())
    return std::nullopt;
  return decoded.decoded.mid(1);
}

}  // namespace

// Example: container "a.p12" gives "contrasena-certificado:a.p12", so a password sealed for
// another container does not open here.
QString PropositoContrasenaCertificado(const QString& NombreContenedor) {
  return QStringLiteral("contrasena-certificado:") + NombreContenedor;
}

TSecretos::TSecretos(QString BaseFolder) : FBaseFolder(std::move(BaseFolder)) {}

QString TSecretos::KeyFileName() const {
  return QDir(FBaseFolder).filePath(QString::fromLatin1(kKeyFileName));
}

// Without Create, a missing folder or key file is a key error. The folder and file checks run on
// every call. After creation the key is read back from the file, so a process that lost the link
// race returns the other process's key.
QByteArray TSecretos::Key(bool Create) const {
  const QString path = KeyFileName();
  if (!QDir(FBaseFolder).exists()) {
    if (!Create)
      throw ESecretosClaveError(QStringLiteral("No existe la clave de protección %1").arg(path));
    if (!QDir().mkpath(FBaseFolder))
      throw ESecretosClaveError(QStringLiteral("No se pudo crear la carpeta %1").arg(FBaseFolder));
    // Narrows the newly made folder to owner-only whatever the umask was, before ComprobarCarpeta
    // checks it.
    QFile::setPermissions(FBaseFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  ComprobarCarpeta(FBaseFolder);
  if (auto key = ReadKeyFile(path)) return *key;
  if (!Create) throw ESecretosClaveError(QStringLiteral("No existe la clave de protección %1").arg(path));
  CreateKeyFile(path);
  if (auto key = ReadKeyFile(path)) return *key;
  throw ESecretosClaveError(QStringLiteral("No se pudo crear la clave de protección %1").arg(path));
}

QString TSecretos::Proteger(const QString& Clear, const QString& Proposito) const {
  // An empty text returns empty without touching or creating the key file.
  if (Clear.isEmpty()) return {};
  QByteArray key = Key(true);
  const QString id = IdClave(key);
  TBytesSecretos plain = TBytesSecretos::Utf8(Clear);
  QByteArray sealed = AesGcmEncrypt(key, plain.datos(), AadVersion2(id, Proposito));
  BorrarSecreto(key);
  // Gives marker, "2", ':', the 16-digit id, ':', then Base64 of the sealed bytes.
  return Marca() + kVersion2 + QLatin1Char(':') + id + QLatin1Char(':') + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> TSecretos::Desproteger(const QString& Stored, const QString& Proposito) const {
  // Empty stays empty. A marked or nearly marked text must parse exactly as the current form
  // before the key is even read. An unmarked, valid first form opens with the fixed old associated
  // data, and anything else returns nothing.
  if (Stored.isEmpty()) return QString();
  const QString path = KeyFileName();
  if (PareceMarcado(Stored)) {
    // Base64 has no ':', so exactly three parts are expected: version, id and seal.
    const QStringList partes = Stored.mid(Marca().size()).split(QLatin1Char(':'));
    auto sellado = partes.size() == 3 ? QByteArray::fromBase64Encoding(partes[2].toLatin1(),
                                                                       QByteArray::AbortOnBase64DecodingErrors)
                                      : QByteArray::FromBase64Result{};
    // A nearly marked text fails its first test here, so it is reported as damaged instead of
    // passing as clear.
    if (!Stored.startsWith(Marca()) || partes.size() != 3 || partes[0] != kVersion2 ||
        partes[1].size() != kLargoIdClave || !sellado || partes[2].toLatin1() != sellado.decoded.toBase64())
      throw ESecretosValorError(QStringLiteral("La contraseña protegida está dañada"));
    QByteArray key = Key(false);
    const QString id = IdClave(key);
    // Comparing ids before decrypting separates "another key file" from "altered or another
    // purpose".
    if (partes[1] != id) {
      BorrarSecreto(key);
      throw ESecretosValorError(
          QStringLiteral("La contraseña fue protegida con otra clave que la de %1 (clave %2, la del archivo es %3)")
              .arg(path, partes[1], id));
    }
    auto plain = AesGcmDecrypt(key, sellado.decoded, AadVersion2(id, Proposito));
    BorrarSecreto(key);
    if (!plain)
      throw ESecretosValorError(
          QStringLiteral("La contraseña protegida está dañada o pertenece a otro archivo"));
    QString clear = QString::fromUtf8(*plain);
    // The decrypted bytes are wiped once copied into the QString.
    BorrarSecreto(*plain);
    return clear;
  }
  if (auto sealed = FormaVersion1(Stored)) {
    QByteArray key = Key(false);
    // Only the fixed label is authenticated, so a first-form value opens for any purpose.
    auto plain = AesGcmDecrypt(key, *sealed, kAadVersion1);
    BorrarSecreto(key);
    if (!plain)
      throw ESecretosValorError(
          QStringLiteral("La contraseña protegida está dañada o fue protegida con otra clave que la de %1").arg(path));
    QString clear = QString::fromUtf8(*plain);
    BorrarSecreto(*plain);
    return clear;
  }
  return std::nullopt;
}

}  // namespace vorelin
