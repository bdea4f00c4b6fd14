/*
 * Keeps a per-user folder of PKCS#12 containers and reads them back as certificate-and-key pairs.
 * The constructor creates the folder. Importar checks a container with ReadPkcs12 before writing
 * it, together with its TSecretos-protected password file, through WritePrivateFile. Certificados
 * reopens every container with that password. Eliminar and BuscarPorIdentificador both work on
 * that listing, so a container that fails to open is invisible to them.
 */
#include "platform/certstore/AlmacenCertificados.h"

#include "platform/crypto/Borrado.h"
#include "platform/crypto/Digest.h"
#include "platform/crypto/Pkcs12.h"
#include "platform/secrets/Secretos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

namespace vorelin {

namespace {

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Writes through QSaveFile, so the target is replaced only at commit. The temporary file is
// narrowed to 0600 before any data is written to it. Any failed step raises
// EAlmacenCertificadosError and leaves the previous file in place.
void WritePrivateFile(const QString& path, const QByteArray& data) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    throw EAlmacenCertificadosError(
        QStringLiteral("No se pudo escribir %1: %2").arg(path, file.errorString()));
  if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0 || file.write(data) != data.size() || !file.commit())
    throw EAlmacenCertificadosError(
        QStringLiteral("No se pudo escribir %1: %2").arg(path, file.errorString()));
}

// The printable characters of a DER string value (its tag and length bytes drop out).
QString PrintableText(const QByteArray& der) {
  QString text;
  // Keeps only bytes 0x20 to 0x7E. For example, a value 0x13 0x0A followed by "12345678-9" gives
  // "12345678-9", since both header bytes are below 0x20.
  for (char c : der)
    if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F) text += QLatin1Char(c);
  return text.trimmed();
}

// Keeps the digits before the first hyphen and strips leading zeros, but never the last digit.
// "0012.345.678-K" gives "12345678", "000" gives "0", and text with no digits gives an empty
// string.
QString NumberPart(const QString& rut) {
  QString number;
  for (QChar c : rut.section(QLatin1Char('-'), 0, 0))
    if (c.isDigit()) number += c;
  while (number.size() > 1 && number.startsWith(QLatin1Char('0'))) number.remove(0, 1);
  return number;
}

}  // namespace

TAlmacenCertificados::TAlmacenCertificados(QString BaseFolder)
    : FBaseFolder(std::move(BaseFolder)),
      FFolder(QDir(FBaseFolder).filePath(QStringLiteral("certificados"))) {
  if (!QDir(FFolder).exists() && !QDir().mkpath(FFolder))
    throw EAlmacenCertificadosError(QStringLiteral("No se pudo crear la carpeta %1").arg(FFolder));
  // Applied even when the folder already existed, so the folder always ends up owner-only (0700).
  QFile::setPermissions(FFolder, kOwnerOnly | QFileDevice::ExeOwner);
}

QList<TCertificadoAlmacenado> TAlmacenCertificados::Certificados() const {
  QList<TCertificadoAlmacenado> result;
  TSecretos secretos(FBaseFolder);
  // Sorting by name fixes the listing order. Only readable regular files with these extensions
  // count, so a ".clave" file is never taken for a container.
  const QStringList files = QDir(FFolder).entryList({QStringLiteral("*.p12"), QStringLiteral("*.pfx")},
                                                    QDir::Files | QDir::Readable, QDir::Name);
  for (const QString& name : files) {
    QString path = QDir(FFolder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    QByteArray der = file.readAll();
    QString password;
    // Clears the password at the end of every pass, including the passes that end in continue.
    TBorrarAlSalir borrar(password);
    QFile passFile(path + QStringLiteral(".clave"));
    if (passFile.open(QIODevice::ReadOnly)) {
      // A password file that does not open leaves its container out; a key that cannot be used
      // (ESecretosClaveError) is the caller's error.
      std::optional<QString> clear;
      try {
        // The purpose is built from the container's file name, the same way Importar builds it
        // when protecting; the two must stay in step, or a stored password will not match its
        // container.
        clear = secretos.Desproteger(QString::fromLatin1(passFile.readAll().trimmed()),
                                     PropositoContrasenaCertificado(name));
      } catch (const ESecretosValorError&) {
        continue;
      }
      if (!clear) continue;
      password = *clear;
      BorrarSecreto(*clear);
    }
    try {
      // With no password file, the password stays empty and the container is opened with the empty
      // password.
      result.append({path, ReadPkcs12(der, password).Main});
    } catch (const ECryptoError&) {
      // Damaged or protected with another password: not part of the listing.
    }
  }
  return result;
}

QString TAlmacenCertificados::Importar(const QByteArray& Pkcs12, const QString& Password) {
  // Parsing first means a wrong password or a damaged container raises before anything is written.
  TPkcs12Contents contents = ReadPkcs12(Pkcs12, Password);
  // Because the file is named by fingerprint, importing the same certificate again overwrites the
  // same two files.
  QString path = QDir(FFolder).filePath(contents.Main.Certificate.sha1Fingerprint() + QStringLiteral(".p12"));
  QString passPath = path + QStringLiteral(".clave");
  // Removing the old password file keeps a reimport without a password from being paired with a
  // stale one.
  if (Password.isEmpty()) {
    QFile::remove(passPath);
  } else {
    WritePrivateFile(passPath,
                     TSecretos(FBaseFolder).Proteger(Password, PropositoContrasenaCertificado(QFileInfo(path).fileName()))
                         .toLatin1());
  }
  WritePrivateFile(path, Pkcs12);
  return path;
}

bool TAlmacenCertificados::Eliminar(const TX509Certificate& Certificado) {
  bool found = false;
  // Only containers that Certificados can open are compared.
  for (const TCertificadoAlmacenado& c : Certificados()) {
    if (c.Contenido.Certificate == Certificado) {
      // The remove comes first in the ||, so every matching container is deleted even after one
      // has been found.
      found = QFile::remove(c.Archivo) || found;
      QFile::remove(c.Archivo + QStringLiteral(".clave"));
    }
  }
  return found;
}

QString TAlmacenCertificados::IdentificadorTributario(const TX509Certificate& Certificado) {
  // The SII other-name entry wins over the subject attribute. The first match of each kind is
  // used.
  for (const TSubjectAltName& san : Certificado.subjectAltNames())
    if (san.Kind == TSubjectAltName::TKind::OtherName && san.TypeId == QLatin1String(kOidRutSII))
      return PrintableText(san.ValueDer);
  for (const TNameAttribute& a : Certificado.subject())
    if (a.Oid == QLatin1String("2.5.4.5")) return a.Value.trimmed();
  return {};
}

QList<TCertificadoAlmacenado> TAlmacenCertificados::BuscarPorIdentificador(const QString& Rut) const {
  QList<TCertificadoAlmacenado> result;
  // Empty when Rut holds no digit; nothing is searched then.
  QString wanted = NumberPart(Rut);
  if (wanted.isEmpty()) return result;
  for (const TCertificadoAlmacenado& c : Certificados())
    if (NumberPart(IdentificadorTributario(c.Contenido.Certificate)) == wanted) result.append(c);
  return result;
}

}  // namespace vorelin
