#include "core/VorelinSetup.h"

#include "core/Settings.h"
#include "core/VorelinTypes.h"
#include "platform/dialogs/Dialogos.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vorelin;
using vorelin::test::writeFile;

namespace {

class VorelinSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    FOld = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
  }
  void TearDown() override { qputenv("XDG_CONFIG_HOME", FOld); }

  QString Base() const { return dir.filePath("config/Tarquelle"); }

  // A configuration folder with its settings file and, when given a name, its company identity.
  QString AddConfiguration(const QString& name, const QString& tradeName, const QString& legalName,
                           const QString& rut, bool certificacion = false, int port = 3306) {
    QString folder = Base() + "/" + name + "/";
    QDir().mkpath(folder);
    QString warnings;
    TSettings settings(folder, warnings);
    settings.Host = "db-" + name;
    settings.Port = port;
    settings.SaveToDefaultFile();
    if (!tradeName.isNull()) {
      TVorelinSetup setup(folder);
      setup.NombreFantasia = tradeName;
      setup.RazonSocial = legalName;
      setup.SetRut(TRUT(rut));
      setup.Certificacion = certificacion;
      setup.EmiteFacturasElectronicas = true;
      setup.AutorizadoDesde = QDate(2019, 3, 17);
      setup.DocumentosAutorizados = {33, 34, 61};
      setup.SetCodigoActividadEconomica(0, 620100);
      setup.SaveIdentity();
    }
    return folder;
  }

  QTemporaryDir dir;
  QByteArray FOld;
};

TEST_F(VorelinSetupTest, BaseFolderIsCreatedPrivate) {
  QString base = GetAppDataFolder();
  EXPECT_EQ(base, QDir::cleanPath(Base()));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(base).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(TVorelinSetup::GetBasePath(), base + "/");
}

TEST_F(VorelinSetupTest, NoConfiguration) {
  GetAppDataFolder();
  QDir().mkpath(Base() + "/vacia");
  // A settings file in the folder above the base folder is never a configuration.
  AddConfiguration("..", "Arriba", "Arriba", "60803000-K");
  EXPECT_THROW(TVorelinSetup::SelectActiveConfiguration(), EVorelinNoHayConfiguracionActiva);
  TVorelinSetup setup;
  QString err;
  EXPECT_FALSE(setup.Initialize(err));
  EXPECT_EQ(err, QString::fromUtf8("No hay ninguna configuración activa en este equipo o perfil de usuario"));
}

TEST_F(VorelinSetupTest, OneUsableConfigurationIsTakenWithoutDialog) {
  TDialogosGuionados dialogos;
  TDialogosEnUso uso(dialogos);
  QString folder = AddConfiguration("empresa", "Quendrel", "Quendrel SpA", "60803000-K");
  AddConfiguration("sin-identidad", QString(), QString(), QString());  // no identity: left out
  writeFile(Base() + "/archivo-suelto", "x");

  TVorelinSetup setup;
  QString err;
  ASSERT_TRUE(setup.Initialize(err)) << err.toStdString();
  EXPECT_TRUE(dialogos.Solicitudes().isEmpty());
  EXPECT_EQ(setup.BasePath(), folder);
  EXPECT_EQ(setup.rut().AsString(), "60.803.000-K");
  EXPECT_EQ(setup.NombreFantasia, "Quendrel");
  EXPECT_EQ(setup.AutorizadoDesde, QDate(2019, 3, 17));
  EXPECT_EQ(setup.DocumentosAutorizados, (QList<int32_t>{33, 34, 61}));
  EXPECT_TRUE(setup.EmiteFacturasElectronicas);
  EXPECT_TRUE(setup.ContieneActeco(620100));
  EXPECT_TRUE(setup.ContieneActeco(0));
  EXPECT_FALSE(setup.ContieneActeco(1));
  try {
    (void)setup.CodigoActividadEconomica(6);
    FAIL();
  } catch (const EArgumentOutOfRangeException& e) {
    EXPECT_EQ(e.message(), "Error obteniendo actividad economica 6");
  }
  try {
    setup.SetCodigoActividadEconomica(-1, 1);
    FAIL();
  } catch (const EArgumentOutOfRangeException& e) {
    EXPECT_EQ(e.message(), "Error asignando actividad economica -1");
  }
}

TEST_F(VorelinSetupTest, SeveralConfigurationsAreOfferedInStableOrder) {
  TDialogosGuionados dialogos;
  TDialogosEnUso uso(dialogos);
  // Created out of order; one with a damaged settings file, one for certification.
  QString c = AddConfiguration("c-prueba", "Pruebas", "Pruebas", "11111111-1", true, 3307);
  AddConfiguration("a-quendrel", "Quendrel", "Quendrel SpA", "60803000-K");
  AddConfiguration("b-danado", "Dañado", "Dañado Ltda", "66666666-6");
  writeFile(Base() + "/b-danado/vorelin.cfg", "\x02roto");

  dialogos.Responder(102);
  EXPECT_EQ(TVorelinSetup::SelectActiveConfiguration(), c);
  ASSERT_EQ(dialogos.Solicitudes().size(), 1);
  const TTareaDialogo& t = dialogos.Solicitudes().first();
  EXPECT_EQ(t.InstruccionPrincipal, QString::fromUtf8("Seleccione configuración"));
  EXPECT_EQ(t.Contenido, QString::fromUtf8("Las siguientes cuentas han sido configuradas en este computador. "
                                           "Seleccione la cuenta a usar en esta sesión"));
  EXPECT_EQ(t.Icono, TIconoDialogo::Pregunta);
  EXPECT_TRUE(t.BotonCancelar);
  const QList<TOpcionDialogo> expected = {
      {"a-quendrel", "Quendrel\ndb-a-quendrel:3306\nQuendrel SpA\nRUT: 60.803.000-K"},
      {"b-danado", QString::fromUtf8("Dañado\nDañado Ltda\nRUT: 66.666.666-6")},
      {"c-prueba", QString::fromUtf8("Pruebas [Certificación]\ndb-c-prueba:3307\nRUT: 11.111.111-1")},
  };
  EXPECT_EQ(t.Opciones, expected);

  // The same order every time; cancelling gives the Part's outcome through Initialize.
  dialogos.Limpiar();
  dialogos.Responder(kResultadoCancelar);
  TVorelinSetup setup;
  QString err;
  EXPECT_FALSE(setup.Initialize(err));
  EXPECT_EQ(err, QString::fromUtf8("Selección de configuración cancelada por el usuario"));
  ASSERT_EQ(dialogos.Solicitudes().size(), 1);
  EXPECT_EQ(dialogos.Solicitudes().first().Opciones, expected);

  // An answer outside the options counts as cancelled too; 100 picks the first.
  dialogos.Responder(103);
  EXPECT_THROW(TVorelinSetup::SelectActiveConfiguration(), EVorelinSeleccionConfiguracionCancelada);
  dialogos.Responder(100);
  EXPECT_TRUE(TVorelinSetup::SelectActiveConfiguration().endsWith("/a-quendrel/"));
}

TEST_F(VorelinSetupTest, TwoFoldersOneWithoutIdentityGiveNoDialog) {
  TDialogosGuionados dialogos;
  TDialogosEnUso uso(dialogos);
  AddConfiguration("uno", "Uno", "Uno", "60803000-K");
  AddConfiguration("dos", QString(), QString(), QString());
  writeFile(Base() + "/dos/empresa.xml", "<Empresa><RUT>60803000-1</RUT></Empresa>");  // invalid identifier
  EXPECT_TRUE(TVorelinSetup::SelectActiveConfiguration().endsWith("/uno/"));
  EXPECT_TRUE(dialogos.Solicitudes().isEmpty());
}

}  // namespace
