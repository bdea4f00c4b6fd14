/*
 * Tests the certificate helpers against fixtures that make-certs.sh creates once per suite in a
 * shared temporary folder. Each test points XDG_CONFIG_HOME at its own new temporary folder, so
 * the user store, exported files and master.pfx all start empty. Place copies fixtures into the
 * store under numbered names, which set the order the searches see. The cases cover reading the
 * RUT from a certificate, searching by RUT with and without the validity requirement, the user
 * check for issuing, PFX export with a reuse window, and creation and reading of the master
 * certificate.
 */
#include "core/Certificados.h"

#include "core/User.h"
#include "core/VorelinSetup.h"
#include "platform/certstore/AlmacenCertificados.h"
#include "platform/crypto/Digest.h"
#include "platform/crypto/Pkcs12.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

using namespace vorelin;
using vorelin::test::readFile;
using vorelin::test::runCommand;

namespace {

// Keeps only the permission bits. 0xFFFF means stat failed, and no masked mode can equal it, so a
// missing file fails the 0600 checks.
unsigned Mode(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0xFFFF;
  return st.st_mode & 0777;
}

class CertificadosTest : public ::testing::Test {
 protected:
  // Runs once for all tests. A failing script stops this setup, and its stderr is printed.
  static void SetUpTestSuite() {
    certs = new QTemporaryDir();
    auto r = runCommand("bash", {vorelin::test::fixturesDir() + "/certs/make-certs.sh", certs->path()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  }
  static void TearDownTestSuite() { delete certs; }

  // dir is a member, so each test gets a new empty config folder. The old variable is kept so
  // TearDown can restore it.
  void SetUp() override {
    FOld = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
  }
  void TearDown() override {
    qputenv("XDG_CONFIG_HOME", FOld);
    // Puts the default master password back so a test that changes it cannot affect the next one.
    SetMasterCertificatePassword(QString::fromLatin1(kMasterCertificatePasswordDefault));
  }

  static QString Cert(const QString& name) { return certs->filePath(name); }
  // Reads the fixture's ".crt" file, which the tests compare with certificates taken from
  // containers or from the store.
  static TX509Certificate Pem(const QString& name) {
    return TX509Certificate::FromPem(readFile(Cert(name + ".crt")));
  }
  // Places a container in the user's store under a name that fixes its place in the store order.
  void Place(const QString& source, const QString& asName) {
    TAlmacenCertificados store(GetAppDataFolder());
    // QFile::copy does not overwrite an existing file, so each store name can be placed only once
    // per test.
    ASSERT_TRUE(QFile::copy(Cert(source), QDir(store.Carpeta()).filePath(asName)));
  }

  static inline QTemporaryDir* certs = nullptr;
  QTemporaryDir dir;
  QByteArray FOld;
};

TEST_F(CertificadosTest, TaxIdentifierOfACertificate) {
  struct TCase {
    const char* name;
    int32_t number;  // 0: no identifier
    const char* dv;
  };
  // dv5 has the same number as vigente but a different check digit. The digit therefore comes from
  // the certificate as written, not from the number.
  for (const TCase& c : {TCase{"vigente", 60803000, "K"}, TCase{"dv5", 60803000, "5"}, TCase{"correo", 0, ""},
                         TCase{"sujeto", 0, ""}}) {
    auto rut = CertificateRut(Pem(c.name));
    if (c.number == 0) {
      EXPECT_EQ(rut, nullptr) << c.name;  // e-mail first, or no alternative names
    } else {
      ASSERT_NE(rut, nullptr) << c.name;
      EXPECT_EQ(rut->rut(), c.number);
      EXPECT_EQ(rut->DV(), c.dv);
    }
  }
}

TEST_F(CertificadosTest, FindByRutSkipsExpiredAndKeyLessCertificates) {
  // In store order: expired with key, valid without key, valid with key.
  Place("vencido.p12", "1.p12");
  Place("vigente-sinclave.p12", "2.p12");
  Place("vigente2.p12", "3.p12");
  Place("otro.p12", "4.p12");
  const TRUT rut("60.803.000-K");
  auto valid = FindUserCertificateByRut(rut, true);
  ASSERT_TRUE(valid.has_value());
  EXPECT_TRUE(valid->Certificate == Pem("vigente2"));
  EXPECT_TRUE(valid->hasPrivateKey());
  auto any = FindUserCertificateByRut(rut, false);
  ASSERT_TRUE(any.has_value());
  EXPECT_TRUE(any->Certificate == Pem("vencido"));
  // Only the numbers are compared.
  auto other = FindUserCertificateByRut(TRUT("60803000-5"), true);
  ASSERT_TRUE(other.has_value());
  EXPECT_TRUE(other->Certificate == Pem("vigente2"));
  // Some placed fixture carries 11.111.111-1, and none carries 22.222.222-2.
  EXPECT_TRUE(FindUserCertificateByRut(TRUT("11.111.111-1"), true).has_value());
  EXPECT_FALSE(FindUserCertificateByRut(TRUT("22.222.222-2"), true).has_value());
}

TEST_F(CertificadosTest, OnlyKeyLessMatchGivesNothingAndDuplicatesGiveTheFirst) {
  Place("vigente-sinclave.p12", "1.p12");
  // A certificate without a key is never returned, even when validity is not required.
  EXPECT_FALSE(FindUserCertificateByRut(TRUT("60803000-K"), false).has_value());
  // The same certificate twice, then another one for the same identifier: the store's first.
  Place("vigente2.p12", "2.p12");
  Place("vigente2.p12", "3.p12");
  Place("vigente.p12", "4.p12");
  // 2.p12 and 3.p12 are identical and 4.p12 matches too; the search stops at the first match in
  // store order.
  auto found = FindUserCertificateByRut(TRUT("60803000-K"), true);
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(found->Certificate == Pem("vigente2"));
}

TEST_F(CertificadosTest, UserCanIssueOnlyWithACertificate) {
  TVorelinSetup setup;
  setup.EmiteFacturasElectronicas = true;
  TUser user(1, "juan", "Administrador", "Juan", 60803000, "");
  EXPECT_FALSE(user.isEmisorFacturaElectronicaObj(&setup));
  Place("vigente.p12", "1.p12");
  // Checked once for the life of the object.
  EXPECT_FALSE(user.isEmisorFacturaElectronicaObj(&setup));
  TUser fresh(1, "juan", "Administrador", "Juan", 60803000, "");
  EXPECT_TRUE(fresh.isEmisorFacturaElectronicaObj(&setup));
  setup.EmiteFacturasElectronicas = false;
  EXPECT_FALSE(fresh.isEmisorFacturaElectronicaObj(&setup));
}

TEST_F(CertificadosTest, ExportKeepsAFreshCopyForSevenDays) {
  TPkcs12Contents c = ReadPkcs12(readFile(Cert("vigente.p12")), "");
  TPkcs12Contents other = ReadPkcs12(readFile(Cert("otro.p12")), "");
  const QString file = dir.filePath("60803000.pfx");
  ExportCertificatePFX(c.Main, file, "tls");
  // The exported file is readable and writable only by its owner, and it opens with the password
  // given to the export.
  EXPECT_EQ(Mode(file), 0600u);
  EXPECT_TRUE(ReadPkcs12(readFile(file), "tls").Main.Certificate == c.Main.Certificate);
  // Seven days old: left as it is, whatever it holds.
  auto age = [&](int days) {
    struct utimbuf t;
    // Sets both times back the given number of days plus one minute; for 7 days that is now minus
    // 604860 seconds. At that age the file is kept, but at 8 days it is replaced.
    t.actime = t.modtime = time(nullptr) - days * 86400 - 60;
    utime(QFile::encodeName(file).constData(), &t);
  };
  age(7);
  ExportCertificatePFX(other.Main, file, "tls");
  EXPECT_TRUE(ReadPkcs12(readFile(file), "tls").Main.Certificate == c.Main.Certificate);
  age(8);
  ExportCertificatePFX(other.Main, file, "tls");
  EXPECT_TRUE(ReadPkcs12(readFile(file), "tls").Main.Certificate == other.Main.Certificate);
}

TEST_F(CertificadosTest, MasterCertificateIsCreatedOnceAndOpenSslReadsIt) {
  // The first call creates master.pfx. The second must read the same file without rewriting it, as
  // the byte comparison shows.
  auto first = GetMasterCertificate();
  ASSERT_TRUE(first.has_value());
  const QString path = GetAppDataFolder() + "/master.pfx";
  EXPECT_EQ(Mode(path), 0600u);
  const QByteArray bytes = readFile(path);
  auto second = GetMasterCertificate();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(readFile(path), bytes);
  EXPECT_TRUE(first->Certificate == second->Certificate);
  EXPECT_TRUE(second->hasPrivateKey());
  EXPECT_TRUE(first->PrivateKey == second->PrivateKey);

  const TX509Certificate& cert = second->Certificate;
  EXPECT_GE(second->PrivateKey.bits(), 2048);
  EXPECT_EQ(cert.signatureAlgorithmOid(), "1.2.840.113549.1.1.13");
  EXPECT_FALSE(cert.isCA());
  const int year = QDate::currentDate().year();
  // Validity runs from 1 January of the previous year to 31 December of the next, compared in
  // local time.
  EXPECT_EQ(cert.notBefore().toLocalTime(), QDateTime(QDate(year - 1, 1, 1), QTime(0, 0)));
  EXPECT_EQ(cert.notAfter().toLocalTime(), QDateTime(QDate(year + 1, 12, 31), QTime(0, 0)));
  QStringList subject;
  for (const TNameAttribute& a : cert.subject()) subject << a.Oid + "=" + a.Value;
  EXPECT_EQ(subject, QStringList({"2.5.4.6=CL", QString::fromUtf8("2.5.4.8=Región Metropolitana"),
                                  "2.5.4.7=Santiago", "2.5.4.10=None", "2.5.4.11=None", "2.5.4.3=None"}));
  EXPECT_EQ(cert.subject()[0].Tag, 19);  // PrintableString
  EXPECT_EQ(cert.issuer()[5].Value, "Tarquelle");

  // The -nodes option makes openssl print the key unencrypted; both markers show the container
  // opens with the default password outside this code.
  auto r = runCommand("openssl", {"pkcs12", "-info", "-in", path, "-passin",
                                  QStringLiteral("pass:") + kMasterCertificatePasswordDefault, "-nodes"});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("BEGIN CERTIFICATE"));
  EXPECT_TRUE(r.out.contains("BEGIN PRIVATE KEY"));
}

TEST_F(CertificadosTest, MasterCertificateWithAnotherPasswordOrDamagedGivesNothing) {
  ASSERT_TRUE(GetMasterCertificate().has_value());
  const QString path = GetAppDataFolder() + "/master.pfx";
  const QByteArray bytes = readFile(path);
  SetMasterCertificatePassword("otra");
  // A wrong password or a damaged file gives nothing, and the file on disk is left exactly as it
  // was rather than created anew.
  EXPECT_FALSE(GetMasterCertificate().has_value());
  EXPECT_EQ(readFile(path), bytes);  // not recreated
  SetMasterCertificatePassword(QString::fromLatin1(kMasterCertificatePasswordDefault));
  vorelin::test::writeFile(path, "dañado");
  EXPECT_FALSE(GetMasterCertificate().has_value());
  EXPECT_EQ(readFile(path), QByteArray("dañado"));
}

}  // namespace
