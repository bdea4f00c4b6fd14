// Start-up loads the installation's SII key settings (claves-sii.ini of the configuration
// folder), which the CAF reader then uses; a setting that does not read stops the start-up.
#include "AppFixture.h"

#include "app/Globales.h"
#include "app/Inicio.h"
#include "core/RUT.h"
#include "core/VorelinSetup.h"
#include "core/VorelinTypes.h"
#include "sii/ClavesSII.h"
#include "support/TestEnv.h"

#include <QDir>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// Each test gets a company folder "empresa1/" under the base path, holding a saved identity and a
// default settings file, with dm registered as the main data module. TearDown releases the
// globals, unregisters dm and restores the default SII key set, so a later test does not inherit
// the empty set or the one loaded here.
class ClavesSIIArranque : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    carpeta = TVorelinSetup::GetBasePath() + QStringLiteral("empresa1/");
    ASSERT_TRUE(QDir().mkpath(carpeta));
    TVorelinSetup setup(carpeta);
    setup.SetRut(TRUT(QStringLiteral("76.543.210-3")));
    setup.RazonSocial = QStringLiteral("Comercial Los Aromos Limitada");
    setup.NombreFantasia = QStringLiteral("Aromos");
    setup.SaveIdentity();
    settingsFor(carpeta)->SaveToDefaultFile();
    SetMainDataModule(&dm);
  }
  void TearDown() override {
    LiberarGlobales();
    SetMainDataModule(nullptr);
    SetClavesPublicasSII(TClavesSII::Predeterminadas());
    AppFixture::TearDown();
  }
  QString carpeta;
  TMainDataModule dm;
};

TEST_F(ClavesSIIArranque, TheInstallationsKeySettingsAreInUseAfterStartUp) {
  // The key set starts empty, so any key present after start-up must have come from
  // InicializarSistema.
  SetClavesPublicasSII(TClavesSII());
  writeFile(carpeta + QStringLiteral("claves-sii.ini"), "[ClavesSII]\nIDK100=\n");
  ASSERT_TRUE(InicializarSistema(carpeta));
  // The key list holds only IDK 300; the IDK100 line, which has an empty value, adds no key.
  EXPECT_EQ(ClavesPublicasSII().IDKs(), (QList<int32_t>{300}));
  LiberarGlobales();

  // An IDK that names a PEM file that cannot be read must stop start-up with
  // EVorelinErrorInicializacion, whose message quotes the key reader's own message.
  writeFile(carpeta + QStringLiteral("claves-sii.ini"), "[ClavesSII]\nIDK300=no-existe.pem\n");
  try {
    (void)InicializarSistema(carpeta);
    // Reached only if start-up returned instead of throwing.
    ADD_FAILURE() << "started";
  } catch (const EVorelinErrorInicializacion& e) {
    EXPECT_TRUE(e.message().startsWith(
        QStringLiteral("Error inicializando Vorelin: \"No se pudo leer la clave del SII de IDK 300")))
        << e.message().toStdString();
  }
}

}  // namespace
