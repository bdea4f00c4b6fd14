#include "sii/SII_Folios.h"

#include "core/VorelinTypes.h"
#include "sii/SiiTestSetup.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QRegularExpression>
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
  // No SII key unless a test sets one; the shipped keys again afterwards.
  void SetUp() override { SetClavesPublicasSII({}); }
  void TearDown() override { SetClavesPublicasSII(TClavesSII::Predeterminadas()); }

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

  // The key is the one of the CAF's IDK (100 here): a key of another IDK does not count.
  TClavesSII claves;
  claves.SetClave(300, Caf->SiiPublicKeyPem);
  SetClavesPublicasSII(claves);
  auto otroIDK = Load(Caf->Xml, 60803000);
  EXPECT_EQ(otroIDK->EstadoFirmaSII(), TEstadoFirmaSII::SinVerificar);
  EXPECT_EQ(otroIDK->DescripcionFirmaSII(),
            QStringLiteral("Firma del SII no verificada: no hay clave pública del SII para el IDK 100"));
  claves.SetClave(100, Caf->SiiPublicKeyPem);
  SetClavesPublicasSII(claves);
  auto ok = Load(Caf->Xml, 60803000);
  EXPECT_EQ(ok->EstadoFirmaSII(), TEstadoFirmaSII::Valida);
  EXPECT_TRUE(ok->Verify());
  EXPECT_EQ(ok->DescripcionFirmaSII(), QStringLiteral("Firma del SII verificada"));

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
  claves.SetClave(100, readFile(Caf->RangePublicKeyFile));
  claves.RechazarFirmaInvalida = false;
  SetClavesPublicasSII(claves);
  EXPECT_EQ(Load(Caf->Xml, 60803000)->EstadoFirmaSII(), TEstadoFirmaSII::Invalida);
}

// The CAF of the SII's own example (inside the stamp of its sample DTE, IDK 100), as the file
// the SII hands: the CAF element without the DTE namespace, under AUTORIZACION.
QByteArray CafDelEjemploSII() {
  const QByteArray dte = readFile(fixturesDir() + QStringLiteral("/sii/F60T33-ejemplo-oficial-SII.xml"));
  const qsizetype a = dte.indexOf("<CAF version=");
  const qsizetype b = dte.indexOf("</CAF>") + 6;
  EXPECT_GT(a, 0);
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<AUTORIZACION>" + dte.mid(a, b - a) +
         "</AUTORIZACION>\n";
}

TEST_F(SII_FoliosTest, TheSIIsExampleVerifiesWithTheShippedKeyOfItsIDK) {
  // The shipped keys are the public keys of the SII's certificates, as openssl reads them.
  for (int idk : {100, 300}) {
    const QByteArray pem = openssl({QStringLiteral("x509"), QStringLiteral("-in"),
                                    fixturesDir() + QStringLiteral("/sii/sii-caf-%1.cer").arg(idk),
                                    QStringLiteral("-pubkey"), QStringLiteral("-noout")});
    EXPECT_EQ(TClavesSII::Predeterminadas().Clave(idk), pem) << idk;
  }
  EXPECT_EQ(TClavesSII::Predeterminadas().IDKs(), (QList<int32_t>{100, 300}));

  SetClavesPublicasSII(TClavesSII::Predeterminadas());
  const QByteArray caf = CafDelEjemploSII();
  auto ejemplo = Load(caf, 97975000);
  EXPECT_EQ(ejemplo->IDK(), 100);
  EXPECT_EQ(ejemplo->EstadoFirmaSII(), TEstadoFirmaSII::Valida)
      << ejemplo->DescripcionFirmaSII().toStdString();

  // openssl agrees on the bytes the SII signed: DA without whitespace between its tags.
  QTemporaryDir tmp;
  QByteArray da = caf.mid(caf.indexOf("<DA>"), caf.indexOf("</DA>") + 5 - caf.indexOf("<DA>"));
  da = QString::fromLatin1(da)
           .replace(QRegularExpression(QStringLiteral(">\\s+<")), QStringLiteral("><"))
           .toLatin1();
  const QString daFile = QDir(tmp.path()).filePath(QStringLiteral("da.xml"));
  const QString sigFile = QDir(tmp.path()).filePath(QStringLiteral("frma.bin"));
  const QString keyFile = QDir(tmp.path()).filePath(QStringLiteral("k100.pem"));
  writeFile(daFile, da);
  writeFile(sigFile, QByteArray::fromBase64(ejemplo->FRMA().toLatin1()));
  writeFile(keyFile, TClavesSII::Predeterminadas().Clave(100));
  const TCommandResult verificado = runCommand(
      QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha1"), QStringLiteral("-verify"),
                                  keyFile, QStringLiteral("-signature"), sigFile, daFile});
  EXPECT_EQ(verificado.exitCode, 0) << verificado.out.toStdString() << verificado.err.toStdString();

  // One changed byte of DA, a changed signature, the other environment's key, an IDK without a
  // key: never "valid".
  struct Caso {
    const char* nombre;
    QByteArray xml;
    TEstadoFirmaSII esperado;
  };
  QByteArray unByte = caf;
  unByte.replace("<RS>RUT DE PRUEBA</RS>", "<RS>RUT DE PRUEBB</RS>");
  QByteArray firma = caf;
  firma.replace("<FRMA algoritmo=\"SHA1withRSA\">g1AQ", "<FRMA algoritmo=\"SHA1withRSA\">g1AR");
  QByteArray produccion = caf;
  produccion.replace("<IDK>100</IDK>", "<IDK>300</IDK>");
  QByteArray desconocido = caf;
  desconocido.replace("<IDK>100</IDK>", "<IDK>12345</IDK>");
  QByteArray sinIDK = caf;
  sinIDK.replace("<IDK>100</IDK>", "");
  QByteArray algoritmo = caf;
  algoritmo.replace("algoritmo=\"SHA1withRSA\"", "algoritmo=\"MD5withRSA\"");
  for (const Caso& c : {Caso{"one byte of DA", unByte, TEstadoFirmaSII::Invalida},
                        Caso{"one byte of FRMA", firma, TEstadoFirmaSII::Invalida},
                        Caso{"IDK 300", produccion, TEstadoFirmaSII::Invalida},
                        Caso{"unknown IDK", desconocido, TEstadoFirmaSII::SinVerificar},
                        Caso{"no IDK", sinIDK, TEstadoFirmaSII::SinVerificar},
                        Caso{"another algorithm", algoritmo, TEstadoFirmaSII::Invalida}}) {
    SCOPED_TRACE(c.nombre);
    auto f = Load(c.xml, 97975000);
    EXPECT_EQ(f->EstadoFirmaSII(), c.esperado) << f->DescripcionFirmaSII().toStdString();
    EXPECT_FALSE(f->Verify());
  }
  EXPECT_EQ(Load(desconocido, 97975000)->DescripcionFirmaSII(),
            QStringLiteral("Firma del SII no verificada: no hay clave pública del SII para el IDK 12345"));
}

TEST_F(SII_FoliosTest, TheKeySettingsOfAnInstallation) {
  QTemporaryDir carpeta;
  const QString ini = QDir(carpeta.path()).filePath(QStringLiteral("claves-sii.ini"));
  writeFile(QDir(carpeta.path()).filePath(QStringLiteral("propia.pem")), Caf->SiiPublicKeyPem);
  QDir(carpeta.path()).mkpath(QStringLiteral("claves"));
  QFile::copy(fixturesDir() + QStringLiteral("/sii/sii-caf-300.cer"),
              QDir(carpeta.path()).filePath(QStringLiteral("claves/sii-300.cer")));
  writeFile(QDir(carpeta.path()).filePath(QStringLiteral("no-es-clave.pem")), "hola");

  // Without the file: the shipped keys.
  const TClavesSII sinArchivo = TClavesSII::Cargar(carpeta.path());
  EXPECT_EQ(sinArchivo.IDKs(), (QList<int32_t>{100, 300}));
  EXPECT_FALSE(sinArchivo.RechazarFirmaInvalida);

  struct Caso {
    const char* contenido;
    QList<int32_t> idks;  // the keys that result
    bool rechazar;
    const char* error;  // the start of the message, or nullptr
  };
  const Caso casos[] = {
      {"[ClavesSII]\nIDK100=propia.pem\n", {100, 300}, false, nullptr},
      {"[ClavesSII]\nIDK100=\nIDK301=claves/sii-300.cer\nRechazarFirmaInvalida=true\n",
       {300, 301},
       true,
       nullptr},
      {"[ClavesSII]\nIDK100=falta.pem\n", {}, false, "No se pudo leer la clave del SII de IDK 100"},
      {"[ClavesSII]\nIDK100=no-es-clave.pem\n", {}, false, "El archivo"},
      {"[ClavesSII]\nClave=propia.pem\n", {}, false, "Opción desconocida \"Clave\""},
      {"[ClavesSII]\nRechazarFirmaInvalida=quizas\n", {}, false, "\"RechazarFirmaInvalida\""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.contenido);
    writeFile(ini, c.contenido);
    if (c.error) {
      try {
        (void)TClavesSII::Cargar(carpeta.path());
        ADD_FAILURE() << "loaded";
      } catch (const EVorelinClavesSIIInvalidas& e) {
        EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.error))) << e.message().toStdString();
      }
      continue;
    }
    const TClavesSII claves = TClavesSII::Cargar(carpeta.path());
    EXPECT_EQ(claves.IDKs(), c.idks);
    EXPECT_EQ(claves.RechazarFirmaInvalida, c.rechazar);
  }

  // The installation's own key for IDK 100 is the one the CAF is checked with.
  writeFile(ini, "[ClavesSII]\nIDK100=propia.pem\n");
  SetClavesPublicasSII(TClavesSII::Cargar(carpeta.path()));
  EXPECT_TRUE(Load(Caf->Xml, 60803000)->Verify());
  EXPECT_THROW(TClavesSII().SetClave(100, "no es una clave"), EVorelinClavesSIIInvalidas);
}

TEST_F(SII_FoliosTest, RangesBeyondThirtyTwoBits) {
  TCAFRequest request;
  request.D = 2147483648LL;
  request.H = 4294967296LL;
  auto grande = Load(MakeTestCAF(Dir->path(), request).Xml, 60803000);
  EXPECT_EQ(grande->RangoMin(), 2147483648LL);
  EXPECT_EQ(grande->RangoMax(), 4294967296LL);
  request.D = 9999999000LL;
  request.H = 9999999999LL;  // the largest folio the SII's schema allows (10 digits)
  auto mayor = Load(MakeTestCAF(Dir->path(), request).Xml, 60803000);
  EXPECT_EQ(mayor->RangoMax(), 9999999999LL);
  QByteArray texto = Caf->Xml;
  texto.replace("<H>50</H>", "<H>cincuenta</H>");
  EXPECT_THROW(Load(texto, 60803000)->RangoMax(), Exception);
}

}  // namespace
