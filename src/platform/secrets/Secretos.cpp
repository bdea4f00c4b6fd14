#include "platform/secrets/Secretos.h"

#include "platform/crypto/AesGcm.h"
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

constexpr char kVersion = 0x01;
const QByteArray kAad = QByteArrayLiteral("vorelin-secreto-v1");

QString ErrnoText() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

// Reads exactly the key; nothing when the file does not exist.
std::optional<QByteArray> ReadKeyFile(const QString& path) {
  QByteArray native = QFile::encodeName(path);
  int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw ESecretosError(
        QStringLiteral("No se pudo leer la clave de protección %1: %2").arg(path, ErrnoText()));
  }
  QByteArray key(kAesGcmKeySize + 1, '\0');
  ssize_t got = 0;
  while (got < key.size()) {
    ssize_t n = ::read(fd, key.data() + got, static_cast<size_t>(key.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  ::close(fd);
  if (got != kAesGcmKeySize)
    throw ESecretosError(QStringLiteral("La clave de protección %1 está dañada").arg(path));
  key.resize(kAesGcmKeySize);
  return key;
}

// Writes a new key into a private temporary file and links it into place, so that a reader
// never sees a half-written key and two processes racing to create it agree on one.
void CreateKeyFile(const QString& path) {
  QByteArray key = RandomBytes(kAesGcmKeySize);
  QByteArray tmpl = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
  int fd = ::mkstemp(tmpl.data());  // mode 0600
  if (fd < 0)
    throw ESecretosError(
        QStringLiteral("No se pudo crear la clave de protección %1: %2").arg(path, ErrnoText()));
  bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
            ::write(fd, key.constData(), static_cast<size_t>(key.size())) == key.size() && ::fsync(fd) == 0;
  ::close(fd);
  int linkErr = 0;
  if (ok && ::link(tmpl.constData(), QFile::encodeName(path).constData()) != 0) linkErr = errno;
  ::unlink(tmpl.constData());
  if (!ok || (linkErr != 0 && linkErr != EEXIST))
    throw ESecretosError(QStringLiteral("No se pudo crear la clave de protección %1").arg(path));
}

}  // namespace

TSecretos::TSecretos(QString BaseFolder) : FBaseFolder(std::move(BaseFolder)) {}

QString TSecretos::KeyFileName() const {
  return QDir(FBaseFolder).filePath(QString::fromLatin1(kKeyFileName));
}

QByteArray TSecretos::Key(bool Create) const {
  QString path = KeyFileName();
  if (auto key = ReadKeyFile(path)) return *key;
  if (!Create) return {};
  QDir dir(FBaseFolder);
  if (!dir.exists() && !QDir().mkpath(FBaseFolder))
    throw ESecretosError(QStringLiteral("No se pudo crear la carpeta %1").arg(FBaseFolder));
  QFile::setPermissions(FBaseFolder,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  CreateKeyFile(path);
  if (auto key = ReadKeyFile(path)) return *key;
  throw ESecretosError(QStringLiteral("No se pudo crear la clave de protección %1").arg(path));
}

QString TSecretos::Proteger(const QString& Clear) const {
  if (Clear.isEmpty()) return {};
  QByteArray key = Key(true);
  QByteArray sealed = QByteArray(1, kVersion) + AesGcmEncrypt(key, Clear.toUtf8(), kAad);
  return QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> TSecretos::Desproteger(const QString& Stored) const {
  if (Stored.isEmpty()) return QString();
  auto decoded = QByteArray::fromBase64Encoding(Stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() < 1 + kAesGcmNonceSize + kAesGcmTagSize ||
      decoded.decoded.at(0) != kVersion)
    return std::nullopt;
  QByteArray key = Key(false);
  if (key.isEmpty()) return std::nullopt;
  auto plain = AesGcmDecrypt(key, decoded.decoded.mid(1), kAad);
  if (!plain) return std::nullopt;
  return QString::fromUtf8(*plain);
}

}  // namespace vorelin
