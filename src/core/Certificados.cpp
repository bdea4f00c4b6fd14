/*
 * Finds a user's certificate by the tax identifier in its first subject alternative name, exports
 * certificates with their keys as owner-only PKCS#12 files, and loads or creates the master
 * certificate. Every file write goes through WritePrivateFile, which commits atomically through
 * QSaveFile. The master password is one process-wide value, read on each load or creation, so it
 * must be set before GetMasterCertificate runs.
 */
#include "core/Certificados.h"

#include "core/Settings.h"
#include "core/VorelinSetup.h"
#include "platform/certstore/AlmacenCertificados.h"
#include "platform/crypto/Digest.h"
#include "platform/crypto/Pkcs12.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <sys/stat.h>

namespace vorelin {

namespace {

// Process-wide; GetMasterCertificate reads it on every call.
QString GMasterPassword = QString::fromLatin1(kMasterCertificatePasswordDefault);

void WritePrivateFile(const QString& path, const QByteArray& data) {
  QSaveFile file(path);
  // The temporary file is made owner-only before any key bytes reach it. On any failure nothing is
  // committed and the target file is left untouched.
  if (!file.open(QIODevice::WriteOnly) || ::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0 ||
      file.write(data) != data.size() || !file.commit())
    throw EFCreateError(
        QStringLiteral("No se puede crear el archivo \"%1\". %2").arg(path, file.errorString()));
}

}  // namespace

QString MasterCertificatePassword() {
  return GMasterPassword;
}
void SetMasterCertificatePassword(const QString& Password) {
  GMasterPassword = Password;
}

std::unique_ptr<TRUT> CertificateRut(const TX509Certificate& Certificate) {
  // Any character in place of each "."; not anchored.
  static const QRegularExpression typeId(QStringLiteral("1.3.6.1.4.1.\\d\\d\\d\\d.1"));
  const QList<TSubjectAltName> names = Certificate.subjectAltNames();
  if (names.isEmpty()) return nullptr;
  const TSubjectAltName& first = names.first();
  if (first.Kind != TSubjectAltName::TKind::OtherName || !typeId.match(first.TypeId).hasMatch())
    return nullptr;
  QString text;
  // Drops every byte outside 0x20–0x7F, which removes DER header bytes outside that range, before
  // TRUT parses the text.
  for (char c : first.ValueDer) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b <= 0x7F) text += QLatin1Char(c);
  }
  return std::make_unique<TRUT>(text);
}

std::unique_ptr<TAlmacenCertificados> OpenUserCertStore() {
  return std::make_unique<TAlmacenCertificados>(GetAppDataFolder());
}

std::optional<TCertificateAndKey> FindCertificateByRut(const TRUT& rut, const TAlmacenCertificados& Storage,
                                                       bool SkipExpired) {
  // A certificate is skipped only when it ends at or before today's 00:00, so one ending at 10:00
  // today is still found.
  const QDateTime startOfToday(QDate::currentDate(), QTime(0, 0));
  for (const TCertificadoAlmacenado& stored : Storage.Certificados()) {
    const TCertificateAndKey& c = stored.Contenido;
    if (SkipExpired && c.Certificate.notAfter() <= startOfToday) continue;
    std::unique_ptr<TRUT> certRut = CertificateRut(c.Certificate);
    if (!certRut || certRut->rut() != rut.rut()) continue;
    // A match without a private key does not end the search; later certificates are still tried.
    if (c.hasPrivateKey()) return c;
  }
  return std::nullopt;
}

std::optional<TCertificateAndKey> FindUserCertificateByRut(const TRUT& rut, bool SkipExpired) {
  // The store is opened for this call only and released when it returns.
  return FindCertificateByRut(rut, *OpenUserCertStore(), SkipExpired);
}

void ExportCertificatePFX(const TCertificateAndKey& Certificate, const QString& FileName,
                          const QString& Password) {
  QFileInfo info(FileName);
  // The age threshold is 691,200 seconds (eight days), so a file 7 days and 23 hours old is kept.
  if (info.exists() && info.lastModified().secsTo(QDateTime::currentDateTime()) >= 8 * 86400) {
    if (!QFile::remove(FileName))
      throw EFCreateError(QStringLiteral("No se puede eliminar el archivo \"%1\"").arg(FileName));
  }
  // A file still present here is recent and is never overwritten, even with a different
  // certificate or password.
  if (QFileInfo::exists(FileName)) return;
  WritePrivateFile(FileName, WritePkcs12(Certificate.Certificate, Certificate.PrivateKey, Password));
}

TCertificateAndKey CreateMasterCertificate() {
  TCertificateAndKey result;
  result.PrivateKey = TRsaKey::Generate(kMasterCertificateKeyBits);
  constexpr int kPrintable = 19;  // PrintableString
  constexpr int kUtf8 = 12;       // UTF8String: "ó" has no PrintableString form
  auto name = [&](const QString& org) {
    return QList<TNameAttribute>{
        {QStringLiteral("2.5.4.6"), QStringLiteral("CL"), kPrintable},
        {QStringLiteral("2.5.4.8"), QStringLiteral("Región Metropolitana"), kUtf8},
        {QStringLiteral("2.5.4.7"), QStringLiteral("Santiago"), kPrintable},
        {QStringLiteral("2.5.4.10"), org, kPrintable},
        {QStringLiteral("2.5.4.11"), org, kPrintable},
        {QStringLiteral("2.5.4.3"), org, kPrintable},
    };
  };
  const QDate today = QDate::currentDate();
  TSelfSignedRequest request;
  request.Key = result.PrivateKey;
  request.Subject = name(QStringLiteral("None"));
  request.Issuer = name(QStringLiteral("Tarquelle"));
  // For creation in year Y, validity runs from 1 January of Y−1 to 31 December of Y+1.
  request.NotBefore = QDateTime(QDate(today.year() - 1, 1, 1), QTime(0, 0));
  request.NotAfter = QDateTime(QDate(today.year() + 1, 12, 31), QTime(0, 0));
  request.DigestName = "SHA512";
  request.CA = false;
  result.Certificate = CreateSelfSignedCertificate(request);
  return result;
}

std::optional<TCertificateAndKey> GetMasterCertificate() {
  const QString path = GetAppDataFolderOrHalt() + QStringLiteral("/master.pfx");
  if (QFileInfo::exists(path)) {
    QFile file(path);
    // An unreadable file or a wrong password gives nothing and the file is not regenerated. Only a
    // missing file leads to a new certificate.
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    try {
      TPkcs12Contents contents = ReadPkcs12(file.readAll(), MasterCertificatePassword());
      return contents.Main;
    } catch (const ECryptoError&) {
      return std::nullopt;
    }
  }
  TCertificateAndKey master = CreateMasterCertificate();
  // The file is written before the certificate is returned. If the write raises, the caller gets
  // no certificate.
  WritePrivateFile(path, WritePkcs12(master.Certificate, master.PrivateKey, MasterCertificatePassword()));
  return master;
}

}  // namespace vorelin
