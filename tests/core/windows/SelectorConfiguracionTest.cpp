// The configuration chooser over three configurations in a private base folder.

#include "core/windows/SelectorConfiguracion.h"

#include "core/RUT.h"
#include "core/Settings.h"
#include "core/VorelinSetup.h"
#include "platform/dialogs/AyudaModal.h"

#include <QCommandLinkButton>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vorelin {
namespace {

// Describes one configuration written by SetUp. Carpeta names its subfolder under the base path;
// Host and Puerto go to the database settings; Fantasia, Razon and Certificacion go to the saved
// identity.
struct TConfiguracionPrueba {
  QString Carpeta;
  QString Fantasia;
  QString Razon;
  bool Certificacion;
  QString Host;
  int Puerto;
};

class SelectorConfiguracionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT inside SetUp stops SetUp at this point, and gtest then skips the test body.
    ASSERT_TRUE(FConfig.isValid());
    // Keeps the previous value so TearDown can write it back after the test has pointed the
    // variable at the temporary directory.
    FXdgAnterior = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig.path()));
    // Beta's names contain &, < and > so the test can check that the chooser shows them as literal
    // text. Alfa is the only configuration in certification mode. Each one uses a different host
    // and port.
    const TConfiguracionPrueba configuraciones[] = {
        {QStringLiteral("Alfa"), QStringLiteral("Alfa"), QStringLiteral("Alfa"), true,
         QStringLiteral("localhost"), 3306},
        {QStringLiteral("Beta"), QStringLiteral("Beta & Cía"), QStringLiteral("Comercial <Beta> S.A."), false,
         QStringLiteral("db.beta.cl"), 3307},
        {QStringLiteral("Gamma"), QStringLiteral("Gamma"), QStringLiteral("Gamma Ltda."), false,
         QStringLiteral("10.0.0.5"), 3308},
    };
    for (const TConfiguracionPrueba& c : configuraciones) {
      // Built after XDG_CONFIG_HOME has been changed, so each folder is created wherever the base
      // path now resolves, with a trailing slash.
      const QString carpeta = TVorelinSetup::GetBasePath() + c.Carpeta + QLatin1Char('/');
      ASSERT_TRUE(QDir().mkpath(carpeta));
      QString avisos;
      TSettings ajustes(carpeta, avisos);
      ajustes.Host = c.Host;
      ajustes.Port = c.Puerto;
      ajustes.Schema = QStringLiteral("vorelin");
      ajustes.Username = QStringLiteral("vorelin");
      // Writes the database settings into the folder before the identity is saved, so each folder
      // holds both.
      ajustes.SaveToDefaultFile();
      TVorelinSetup setup(carpeta);
      // All three share one RUT; the notes expected below therefore end with the same RUT line.
      setup.SetRut(TRUT(QStringLiteral("60.803.000-K")));
      setup.NombreFantasia = c.Fantasia;
      setup.RazonSocial = c.Razon;
      setup.Certificacion = c.Certificacion;
      setup.EmiteFacturasElectronicas = true;
      setup.SaveIdentity();
    }
  }
  void TearDown() override { qputenv("XDG_CONFIG_HOME", FXdgAnterior); }

  QTemporaryDir FConfig;
  QByteArray FXdgAnterior;
};

TEST_F(SelectorConfiguracionTest, ShowsOneLinkPerConfigurationWithItsNoteLines) {
  // The callback runs when the modal dialog appears. It checks the widgets and then clicks the
  // third link, which ends the modal loop.
  auto r = test::AlMostrarseModal([](QWidget* dlg) {
    auto* instruccion = dlg->findChild<QLabel*>(QStringLiteral("lblInstruccion"));
    ASSERT_NE(instruccion, nullptr);
    EXPECT_EQ(instruccion->text(), QStringLiteral("Seleccione configuración"));
    EXPECT_NE(dlg->findChild<QPushButton*>(QStringLiteral("btnCancelar")), nullptr);
    ASSERT_EQ(dlg->findChildren<QCommandLinkButton*>().size(), 3);
    const QStringList captions = {QStringLiteral("Alfa"), QStringLiteral("Beta"), QStringLiteral("Gamma")};
    // The expected notes are the fantasy name, with " [Certificación]" added for Alfa; then
    // host:port; then the razón social, except for Alfa, where it equals the fantasy name; then
    // the RUT line.
    const QStringList notas = {
        QStringLiteral("Alfa [Certificación]\nlocalhost:3306\nRUT: 60.803.000-K"),
        QStringLiteral("Beta & Cía\ndb.beta.cl:3307\nComercial <Beta> S.A.\nRUT: 60.803.000-K"),
        QStringLiteral("Gamma\n10.0.0.5:3308\nGamma Ltda.\nRUT: 60.803.000-K"),
    };
    for (int i = 0; i < 3; ++i) {
      // The links are named opcion0..opcion2 in the same order as Alfa, Beta, Gamma.
      auto* enlace = dlg->findChild<QCommandLinkButton*>(QStringLiteral("opcion%1").arg(i));
      ASSERT_NE(enlace, nullptr);
      EXPECT_EQ(enlace->text(), captions[i]);
      EXPECT_EQ(enlace->description(), notas[i]);
    }
    QTest::mouseClick(dlg->findChild<QCommandLinkButton*>(QStringLiteral("opcion2")), Qt::LeftButton);
  });
  // Clicking opcion2 makes the chooser return Gamma's folder path with its trailing slash.
  EXPECT_EQ(SeleccionarConfiguracionEnVentana(), TVorelinSetup::GetBasePath() + QStringLiteral("Gamma/"));
  // Confirms that the callback ran at all; otherwise none of the assertions inside it would have
  // been checked.
  EXPECT_TRUE(r->Respondida());
}

TEST_F(SelectorConfiguracionTest, EscCancelsTheChoice) {
  // Escape closes the dialog without a choice, and the chooser reports this by throwing instead of
  // returning a path.
  auto r = test::AlMostrarseModal([](QWidget* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); });
  EXPECT_THROW(SeleccionarConfiguracionEnVentana(), EVorelinSeleccionConfiguracionCancelada);
}

}  // namespace
}  // namespace vorelin
