#include "platform/certstore/AlmacenCertificados.h"

#include "platform/crypto/Digest.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vorelin;
using vorelin::test::readFile;

namespace {

unsigned Mode(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0xFFFF;
  return st.st_mode & 0777;
}

class AlmacenCertificadosTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs = new QTemporaryDir();
    auto r = vorelin::test::runCommand(
        "bash", {vorelin::test::fixturesDir() + "/certs/make-certs.sh", certs->path()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  }
  static void TearDownTestSuite() { delete certs; }
  static QString Cert(const QString& name) { return certs->filePath(name); }
  static inline QTemporaryDir* certs = nullptr;
  QTemporaryDir base;
};

TEST_F(AlmacenCertificadosTest, ImportKeepsContainerPrivateAndPasswordProtected) {
  TAlmacenCertificados store(base.path());
  QString file = store.Importar(readFile(Cert("vigente-clave.p12")), "clave");
  EXPECT_EQ(Mode(store.Carpeta()), 0700u);
  EXPECT_EQ(Mode(file), 0600u);
  QByteArray passFile = readFile(file + ".clave");
  EXPECT_FALSE(passFile.isEmpty());
  EXPECT_FALSE(passFile.contains("clave"));
  EXPECT_EQ(Mode(file + ".clave"), 0600u);

  auto list = store.Certificados();
  ASSERT_EQ(list.size(), 1);
  EXPECT_TRUE(list[0].Contenido.hasPrivateKey());
  EXPECT_THROW(store.Importar(readFile(Cert("vigente-clave.p12")), "otra"), ECryptoError);

  EXPECT_TRUE(store.Eliminar(list[0].Contenido.Certificate));
  EXPECT_TRUE(store.Certificados().isEmpty());
  EXPECT_FALSE(QFile::exists(file + ".clave"));
}

TEST_F(AlmacenCertificadosTest, ListsInNameOrderSkippingUnreadableContainers) {
  TAlmacenCertificados store(base.path());
  QDir folder(store.Carpeta());
  QFile::copy(Cert("vigente.p12"), folder.filePath("b.p12"));
  QFile::copy(Cert("otro.p12"), folder.filePath("a.pfx"));
  QFile::copy(Cert("vencido-clave.p12"), folder.filePath("c.p12"));  // another password, no .clave
  vorelin::test::writeFile(folder.filePath("d.p12"), "dañado");
  vorelin::test::writeFile(folder.filePath("notas.txt"), "x");
  auto list = store.Certificados();
  ASSERT_EQ(list.size(), 2);
  EXPECT_TRUE(list[0].Archivo.endsWith("a.pfx"));
  EXPECT_TRUE(list[1].Archivo.endsWith("b.p12"));
}

TEST_F(AlmacenCertificadosTest, TaxIdentifierFromSiiOtherNameOrSubject) {
  struct TCase {
    const char* file;
    const char* rut;
  };
  for (const TCase& c : {TCase{"vigente.crt", "60803000-K"}, TCase{"correo.crt", "11111111-1"},
                         TCase{"sujeto.crt", "22222222-2"}}) {
    TX509Certificate cert = TX509Certificate::FromPem(readFile(Cert(c.file)));
    EXPECT_EQ(TAlmacenCertificados::IdentificadorTributario(cert), QString::fromLatin1(c.rut)) << c.file;
  }
  TX509Certificate ca = TX509Certificate::FromPem(readFile(Cert("ca.crt")));
  EXPECT_EQ(TAlmacenCertificados::IdentificadorTributario(ca), QString());

  TAlmacenCertificados store(base.path());
  store.Importar(readFile(Cert("vigente.p12")), "");
  store.Importar(readFile(Cert("dv5.p12")), "");
  store.Importar(readFile(Cert("sujeto.p12")), "");
  EXPECT_EQ(store.BuscarPorIdentificador("60.803.000-K").size(), 2);  // check digits not compared
  EXPECT_EQ(store.BuscarPorIdentificador("22222222-2").size(), 1);
  EXPECT_TRUE(store.BuscarPorIdentificador("33333333-3").isEmpty());
  EXPECT_TRUE(store.BuscarPorIdentificador("").isEmpty());
}

}  // namespace
