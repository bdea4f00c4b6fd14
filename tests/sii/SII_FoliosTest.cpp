#include "sii/SII_Folios.h"

#include "core/VorelinTypes.h"
#include "sii/SiiTestSetup.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>

using namespace vorelin;
using namespace vorelin::test;

namespace {

class SII_FoliosTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = new QTemporaryDir();
    Caf = new TTestCAF(MakeTestCAF(Dir->path()));
  }
  static void TearDownTestSuite() {
    delete Caf;
    delete Dir;
  }
  void TearDown() override { SetClavesPublicasSII({}); }

  static std::unique_ptr<TSII_Folios> Load(const QByteArray& xml, int32_t rut) {
    QBuffer buffer;
    buffer.setData(xml);
    buffer.open(QIODevice::ReadOnly);
    return std::make_unique<TSII_Folios>(&buffer, rut);
  }
  static QString LoadError(const QByteArray& xml, int32_t rut) {
    try {
      Load(xml, rut);
    } catch (const EVorelinCAFInvalido& e) {
      return e.message();
    }
    return QStringLiteral("(loaded)");
  }

  static inline QTemporaryDir* Dir = nullptr;
  static inline TTestCAF* Caf = nullptr;
};

TEST_F(SII_FoliosTest, ReadsTheValuesOfTheFile) {
  auto folios = Load(Caf->Xml, 60803000);
  EXPECT_TRUE(folios->Loaded());
  EXPECT_EQ(folios->RUT(), QStringLiteral("60803000-K"));
  EXPECT_EQ(folios->RazonSocial(), QStringLiteral("EMPRESA DE PRUEBA"));
  EXPECT_EQ(folios->TipoDTE(), 33u);
  EXPECT_EQ(folios->RangoMin(), 1);
  EXPECT_EQ(folios->RangoMax(), 50);
  EXPECT_EQ(folios->Fecha(), QDate(2024, 1, 15));
  EXPECT_EQ(folios->IDK(), 100);
  EXPECT_EQ(folios->PK_Exponente(), QStringLiteral("Aw=="));
  QByteArray modulus = openssl({QStringLiteral("rsa"), QStringLiteral("-in"), Caf->RangeKeyFile,
                                QStringLiteral("-noout"), QStringLiteral("-modulus")})
                           .trimmed();
  EXPECT_EQ(QByteArray::fromBase64(folios->PK_Modulo().toLatin1()).toHex().toUpper(),
            modulus.mid(modulus.indexOf('=') + 1));
  EXPECT_EQ(folios->AlgoritmoFRMA(), QStringLiteral("SHA1withRSA"));
  EXPECT_FALSE(folios->FRMA().isEmpty());
  EXPECT_TRUE(folios->PrivateKey().startsWith(QStringLiteral("-----BEGIN RSA PRIVATE KEY-----")));
  EXPECT_EQ(folios->PublicKey().toLatin1(), readFile(Caf->RangePublicKeyFile));
  ASSERT_NE(folios->CAF(), nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(folios->CAF()->name), "CAF");
  // No validity decision here, not even for a date before FA.
  EXPECT_TRUE(folios->Valido(QDate(2000, 1, 1)));
}

TEST_F(SII_FoliosTest, TheIssuerMustBeTheCompanyExactly) {
  EXPECT_EQ(
      LoadError(Caf->Xml, 11111111),
      QStringLiteral("Rut en archivo de folios (60803000-K) distinto a rut de la empresa (11111111-1)"));
  QByteArray lower = Caf->Xml;
  lower.replace("<RE>60803000-K</RE>", "<RE>60803000-k</RE>");
  EXPECT_EQ(
      LoadError(lower, 60803000),
      QStringLiteral("Rut en archivo de folios (60803000-k) distinto a rut de la empresa (60803000-K)"));
}

TEST_F(SII_FoliosTest, FilesThatAreNoCAF) {
  EXPECT_EQ(LoadError("esto no es XML", 60803000),
            QStringLiteral("Error abriendo documento XML; verifique que el formato sea correcto"));
  EXPECT_EQ(LoadError("<?xml version=\"1.0\"?><EnvioDTE><CAF/></EnvioDTE>", 60803000),
            QStringLiteral("Formato de Documento de Autorización de Folios inválido"));
  try {
    TSII_Folios(QDir(Dir->path()).filePath(QStringLiteral("no-existe.xml")), 60803000);
    FAIL();
  } catch (const EVorelinArchivoFoliosNoEncontrado& e) {
    EXPECT_EQ(e.message(), QStringLiteral("No se puede abrir el archivo \"%1\"")
                               .arg(QDir(Dir->path()).filePath(QStringLiteral("no-existe.xml"))));
  }
  try {
    TSII_Folios(static_cast<QIODevice*>(nullptr), 60803000);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Error obteniendo file stream para documento folios"));
  }
  // FA in another form: the date does not read.
  QByteArray otherDate = Caf->Xml;
  otherDate.replace("<FA>2024-01-15</FA>", "<FA>15-01-2024</FA>");
  auto folios = Load(otherDate, 60803000);
  EXPECT_THROW(folios->Fecha(), EConvertError);
  EXPECT_THROW(folios->Valido(QDate(2024, 1, 1)), EConvertError);
}

TEST_F(SII_FoliosTest, FromAFileInLatin1) {
  TCAFRequest request;
  request.RS = QStringLiteral("Ñuñoa & Cía");
  request.Indent = false;
  const TTestCAF caf = MakeTestCAF(Dir->path(), request);
  const QString path = QDir(Dir->path()).filePath(QStringLiteral("caf-latin1.xml"));
  writeFile(path, caf.Xml);
  TSII_Folios folios(path, 60803000);
  EXPECT_EQ(folios.RazonSocial(), QStringLiteral("Ñuñoa & Cía"));
  ASSERT_NE(folios.Stream(), nullptr);
}

TEST_F(SII_FoliosTest, TheSIISignatureIsCheckedWhenAKeyIsConfigured) {
  // Nothing configured: not checked, and said so.
  auto unchecked = Load(Caf->Xml, 60803000);
  EXPECT_EQ(unchecked->EstadoFirmaSII(), TEstadoFirmaSII::SinVerificar);
  EXPECT_FALSE(unchecked->Verify());
  EXPECT_FALSE(unchecked->DescripcionFirmaSII().isEmpty());

  TClavesSII claves;
  claves.ClaveProduccion = Caf->SiiPublicKeyPem;
  SetClavesPublicasSII(claves);
  auto ok = Load(Caf->Xml, 60803000);
  EXPECT_EQ(ok->EstadoFirmaSII(), TEstadoFirmaSII::Valida);
  EXPECT_TRUE(ok->Verify());
  EXPECT_EQ(ok->DescripcionFirmaSII(), QStringLiteral("Firma del SII verificada"));

  // The key of the other environment is the one that counts.
  claves.AmbienteCertificacion = true;
  SetClavesPublicasSII(claves);
  EXPECT_EQ(Load(Caf->Xml, 60803000)->EstadoFirmaSII(), TEstadoFirmaSII::SinVerificar);
  claves.AmbienteCertificacion = false;
  SetClavesPublicasSII(claves);

  // A Latin-1 name and a file without indentation verify the same way.
  TCAFRequest request;
  request.RS = QStringLiteral("Ñuñoa & Cía");
  request.Indent = false;
  EXPECT_TRUE(Load(MakeTestCAF(Dir->path(), request).Xml, 60803000)->Verify());

  // Changed authorisation data: recorded as invalid, loaded unless the user chose otherwise.
  QByteArray tampered = Caf->Xml;
  tampered.replace("<H>50</H>", "<H>5000</H>");
  auto bad = Load(tampered, 60803000);
  EXPECT_EQ(bad->EstadoFirmaSII(), TEstadoFirmaSII::Invalida);
  EXPECT_EQ(bad->DescripcionFirmaSII(),
            QStringLiteral("La firma del SII en el archivo de folios no es válida"));
  EXPECT_EQ(bad->RangoMax(), 5000);
  claves.RechazarFirmaInvalida = true;
  SetClavesPublicasSII(claves);
  EXPECT_EQ(LoadError(tampered, 60803000),
            QStringLiteral("La firma del SII en el archivo de folios no es válida"));
  EXPECT_TRUE(Load(Caf->Xml, 60803000)->Verify());

  // A key that is not the SII's.
  claves.ClaveProduccion = readFile(Caf->RangePublicKeyFile);
  claves.RechazarFirmaInvalida = false;
  SetClavesPublicasSII(claves);
  EXPECT_EQ(Load(Caf->Xml, 60803000)->EstadoFirmaSII(), TEstadoFirmaSII::Invalida);
}

}  // namespace
