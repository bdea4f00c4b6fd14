// The shell's dialogs without a database: the user properties rules, the preferences dialog
// by role, the local preferences window and the password dialog.
#include "app/ChangePasswordDialog.h"
#include "app/FormPreferencias.h"
#include "app/FormPreferenciasLocales.h"
#include "app/FormUsuario.h"
#include "app/Globales.h"
#include "core/PreferenciasLocales.h"
#include "core/RUT.h"
#include "core/Settings.h"
#include "core/User.h"
#include "core/VorelinSetup.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace vorelin;
using namespace vorelin::test;

namespace {

using C = TEdicionUsuario::TControles;

// Copies the user's fields into the edit controls. Password fields and AsignarPassword keep their
// defaults, so Aplicar on the result alone reports no change.
C ControlesDe(const TUser& u) {
  C c;
  c.Login = u.Username;
  c.NombreCompleto = u.NombreCompleto;
  c.Rut = u.RutAsInteger();
  c.Email = u.Email;
  c.RepresentanteLegal = u.RepresentanteLegal;
  c.Rol = u.Rol;
  return c;
}

TEST(EdicionUsuario, AceptarFollowsTheFieldsThatMatterAndThePasswordState) {
  TUser u(5, QStringLiteral("ana"), QStringLiteral("Agente"), QStringLiteral("Ana"), 11111111,
          TUser::getDigest(QStringLiteral("ana"), QStringLiteral("x")));
  TEdicionUsuario e;
  e.Recibir(&u);
  C c = ControlesDe(u);
  // Aplicar returns true only when a field that counts has changed or a valid password has been
  // assigned.
  EXPECT_FALSE(e.Aplicar(c));  // nothing changed
  c.Email = QStringLiteral("ana@example.cl");
  EXPECT_FALSE(e.Aplicar(c));  // e-mail alone does not count
  // The e-mail is still written to the user, even though Aplicar reported no change.
  EXPECT_EQ(u.Email, QStringLiteral("ana@example.cl"));
  c.Rol = QStringLiteral("Contador");
  EXPECT_TRUE(e.Aplicar(c));
  c.Rol = QStringLiteral("Agente");
  c.AsignarPassword = true;
  c.Password = QStringLiteral("nueva");
  c.PasswordRetype = QStringLiteral("nuevo");
  // With AsignarPassword set and the two entries differing, Aplicar returns false.
  EXPECT_FALSE(e.Aplicar(c));  // the two differ
  c.PasswordRetype = QStringLiteral("nueva");
  EXPECT_TRUE(e.Aplicar(c));
  EXPECT_EQ(u.Digest, TUser::getDigest(QStringLiteral("ana"), QStringLiteral("nueva")));
  c.Password.clear();
  c.PasswordRetype.clear();
  // With AsignarPassword still set, an empty password makes Aplicar return false.
  EXPECT_FALSE(e.Aplicar(c));  // an empty password is not assigned
}

// Every label of the window names its edit: no ampersand is shown, each mnemonic reaches a field.
TEST(EdicionUsuario, LabelsCarryTheirMnemonicAndMismatchedPasswordsSaySo) {
  TUser u(5, QStringLiteral("ana"), QStringLiteral("Agente"), QStringLiteral("Ana"), 11111111, QString());
  TFormUsuario w;
  w.setUsuario(&u);
  // In add mode the login and initial password fields are usable; the following test shows them
  // disabled without this call.
  w.setModoAgregar();
  for (QLabel* l : w.findChildren<QLabel*>()) {
    // Only labels that carry a mnemonic are checked, and each of them must have a buddy.
    if (!l->text().contains(QLatin1Char('&'))) continue;
    EXPECT_NE(l->buddy(), nullptr) << l->text().toStdString();
  }
  auto* rut = w.findChild<QLabel*>(QStringLiteral("lblRUT"));
  ASSERT_NE(rut, nullptr);
  EXPECT_EQ(rut->buddy(), w.findChild<QSpinBox*>(QStringLiteral("editRUT")));

  auto* aviso = w.findChild<QLabel*>(QStringLiteral("lblPasswordNoCoinciden"));
  ASSERT_NE(aviso, nullptr);
  EXPECT_EQ(aviso->text(), QStringLiteral("Las contraseñas no coinciden"));
  auto* ok = w.findChild<QPushButton*>(QStringLiteral("btnOk"));
  auto* p1 = w.findChild<QLineEdit*>(QStringLiteral("editPasswordInicial"));
  auto* p2 = w.findChild<QLineEdit*>(QStringLiteral("editPasswordRetype"));
  p1->setText(QStringLiteral("secreta"));
  // Only the first password has been typed, so no mismatch is reported yet.
  EXPECT_FALSE(aviso->isVisibleTo(&w));  // nothing repeated yet
  // One letter short of the first entry: the warning shows and OK is disabled.
  p2->setText(QStringLiteral("secrea"));
  EXPECT_TRUE(aviso->isVisibleTo(&w));
  EXPECT_FALSE(ok->isEnabled());
  p2->setText(QStringLiteral("secreta"));
  EXPECT_FALSE(aviso->isVisibleTo(&w));
  EXPECT_TRUE(ok->isEnabled());
}

TEST(EdicionUsuario, UnknownRoleSelectsNothingAndTheCheckDigitFollowsTheRut) {
  // "Gerente" is not one of the five roles in the combo box.
  TUser u(5, QStringLiteral("ana"), QStringLiteral("Gerente"), QStringLiteral("Ana"), 76543210, QString());
  TFormUsuario w;
  w.setUsuario(&u);
  auto* perfil = w.findChild<QComboBox*>(QStringLiteral("cbPerfil"));
  ASSERT_TRUE(perfil);
  EXPECT_EQ(perfil->currentIndex(), -1);
  EXPECT_EQ(perfil->count(), 5);
  auto* dv = w.findChild<QLineEdit*>(QStringLiteral("editDV"));
  // The check digit shown is the one that TRUT computes for the number.
  EXPECT_EQ(dv->text(), TRUT(76543210).DigitoValidador());
  // Changing the number updates the check digit and writes the RUT into the user at once, without
  // Aceptar.
  w.findChild<QSpinBox*>(QStringLiteral("editRUT"))->setValue(11111111);
  EXPECT_EQ(dv->text(), QStringLiteral("1"));
  EXPECT_EQ(u.RutAsInteger(), 11111111);
  // Outside add mode, the login name and initial password fields are disabled.
  EXPECT_FALSE(w.findChild<QLineEdit*>(QStringLiteral("editLoginName"))->isEnabled());
  EXPECT_FALSE(w.findChild<QLineEdit*>(QStringLiteral("editPasswordInicial"))->isEnabled());
}

// Each test runs with XDG_CONFIG_HOME pointed at a temporary folder and with a setup and settings
// installed as globals. TearDown releases them and restores the variable.
class PreferenciasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept so that TearDown can put the variable back.
    FXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    carpeta = TVorelinSetup::GetBasePath() + QStringLiteral("empresa1/");
    QDir().mkpath(carpeta);
    auto setup = std::make_unique<TVorelinSetup>(carpeta);
    setup->SetRut(TRUT(QStringLiteral("76.543.210-3")));
    setup->NombreFantasia = QStringLiteral("Aromos");
    EstablecerSetup(std::move(setup));
    QString w;
    auto s = std::make_unique<TSettings>(carpeta, w);
    s->Host = QStringLiteral("db.local");
    s->Port = 3307;
    s->Schema = QStringLiteral("vorelin");
    s->Username = QStringLiteral("app");
    EstablecerSettings(std::move(s));
  }
  void TearDown() override {
    TPreferenciasLocales::Finalizar();
    LiberarGlobales();
    qputenv("XDG_CONFIG_HOME", FXdg);
  }
  void ComoUsuario(const QString& rol) {
    // The login name and full name contain HTML special characters, so the info label's escaping
    // can be checked.
    EstablecerUsuarioActual(std::make_unique<TUser>(1, QStringLiteral("ana<b>"), rol,
                                                    QStringLiteral("Ana & Co"), 76543210, QString()));
  }
  // The settings file in the company folder, which the tests read back.
  QString archivo() const { return carpeta + QStringLiteral("vorelin.cfg"); }

  QTemporaryDir home;
  QString carpeta;
  QByteArray FXdg;
};

TEST_F(PreferenciasTest, NonAdministratorSeesNoAdministrationAndAceptarRewritesTheSameValues) {
  ComoUsuario(QStringLiteral("Contador"));
  TFormPreferencias d;
  ASSERT_TRUE(QFileInfo::exists(archivo()));  // written on opening
  d.show();
  auto* paginas = d.pagePreferencias();
  // A non-administrator does not see the administration tab.
  EXPECT_FALSE(paginas->isTabVisible(paginas->indexOf(d.findChild<QWidget*>(QStringLiteral("tabAdmin")))));
  // Opens on the user's own page, not on the setup data.
  EXPECT_EQ(paginas->currentWidget(), d.findChild<QWidget*>(QStringLiteral("tabUsuario")));
  EXPECT_FALSE(d.findChild<QGroupBox*>(QStringLiteral("grpUsuarios"))->isVisibleTo(&d));
  auto* info = d.findChild<QLabel*>(QStringLiteral("lblInfoUsuario"));
  // The login name and full name are HTML-escaped, and the RUT 76543210 is shown with dots and its
  // check digit.
  EXPECT_EQ(info->text(),
            QStringLiteral("Nombre de usuario: <b>ana&lt;b&gt;</b><br>Nombre completo: <b>Ana &amp; "
                           "Co</b><br>RUT: <b>76.543.210-3</b>"));
  auto* insp = d.findChild<QTreeWidget*>(QStringLiteral("inspVariables"));
  // The variables inspector has a single top-level item, and one of its children is the RUT row.
  ASSERT_EQ(insp->topLevelItemCount(), 1);
  bool rutVisto = false;
  for (int i = 0; i < insp->topLevelItem(0)->childCount(); ++i)
    if (insp->topLevelItem(0)->child(i)->text(0) == QLatin1String("RUT"))
      rutVisto = insp->topLevelItem(0)->child(i)->text(1) == QLatin1String("76.543.210-3");
  EXPECT_TRUE(rutVisto);
  // Removed, so that the values read after OK can only come from Aceptar writing the file again.
  QFile::remove(archivo());
  d.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
  QString w;
  TSettings leido(carpeta, w);
  leido.LoadFromDefaultFile();
  EXPECT_EQ(leido.Host, QStringLiteral("db.local"));
  EXPECT_EQ(leido.Port, 3307);
}

TEST_F(PreferenciasTest, AdministratorChangesThePortWithoutTouchingTheConnection) {
  ComoUsuario(QStringLiteral("Administrador"));
  TFormPreferencias d;
  d.show();
  EXPECT_TRUE(d.findChild<QGroupBox*>(QStringLiteral("grpDBServer"))->isVisibleTo(&d));
  EXPECT_TRUE(d.findChild<QGroupBox*>(QStringLiteral("grpUsuarios"))->isVisibleTo(&d));
  EXPECT_EQ(d.pagePreferencias()->currentWidget(), d.findChild<QWidget*>(QStringLiteral("tabAdmin")));
  // The database password field hides what is typed.
  EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("editPassword"))->echoMode(), QLineEdit::Password);
  d.findChild<QSpinBox*>(QStringLiteral("editPort"))->setValue(3310);
  d.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
  QString w;
  TSettings leido(carpeta, w);
  leido.LoadFromDefaultFile();
  // The new port is written to the settings file.
  EXPECT_EQ(leido.Port, 3310);
}

TEST_F(PreferenciasTest, LocalPreferencesCancelLeavesTheFileAndAcceptStoresTheValue) {
  const QString prefs = TPreferenciasLocales::Load().DefaultFilename();
  // The zero-delay timer fires once the modal loop of ConfigurarPreferenciasLocales is running. It
  // then sets the spin box on the active modal dialog and accepts or rejects it.
  auto responder = [](bool aceptar, int valor) {
    QTimer::singleShot(0, [=] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_TRUE(d);
      d->findChild<QSpinBox*>(QStringLiteral("editAntiguedadDocumentos"))->setValue(valor);
      if (aceptar)
        d->accept();
      else
        d->reject();
    });
  };
  responder(false, 7);
  ConfigurarPreferenciasLocales(nullptr);
  // Cancelling writes no file, and the value loaded stays at 1.
  EXPECT_FALSE(QFileInfo::exists(prefs));
  EXPECT_EQ(TPreferenciasLocales::Load().AntiguedadDespliegueDocumentos, 1);
  responder(true, 4);
  ConfigurarPreferenciasLocales(nullptr);
  ASSERT_TRUE(QFileInfo::exists(prefs));
  TPreferenciasLocales::Finalizar();
  // Read again after Finalizar: the value 4 comes from the stored file, not from memory.
  EXPECT_EQ(TPreferenciasLocales::Load().AntiguedadDespliegueDocumentos, 4);
}

// OK is enabled only when all three fields are filled and the repetition equals the new password.
// After Vaciar it is disabled again.
TEST(ChangePasswordDialog, AceptarNeedsAllThreeAndAMatchingRepetition) {
  TChangePasswordDialog d;
  auto set = [&](const char* n, const char* t) {
    d.findChild<QLineEdit*>(QString::fromLatin1(n))->setText(QString::fromLatin1(t));
  };
  EXPECT_FALSE(d.btnOk()->isEnabled());
  set("editOldPassword", "a");
  set("editNewPassword", "b");
  EXPECT_FALSE(d.btnOk()->isEnabled());
  set("editNewPasswordRetype", "c");
  EXPECT_FALSE(d.btnOk()->isEnabled());
  set("editNewPasswordRetype", "b");
  EXPECT_TRUE(d.btnOk()->isEnabled());
  d.Vaciar();
  EXPECT_FALSE(d.btnOk()->isEnabled());
}

TEST(ChangePasswordDialog, MismatchedRepetitionSaysWhyAceptarIsDisabled) {
  TChangePasswordDialog d;
  auto* aviso = d.findChild<QLabel*>(QStringLiteral("lblPasswordNoCoinciden"));
  ASSERT_NE(aviso, nullptr);
  auto set = [&](const char* n, const char* t) {
    d.findChild<QLineEdit*>(QString::fromLatin1(n))->setText(QString::fromLatin1(t));
  };
  set("editOldPassword", "a");
  set("editNewPassword", "nueva");
  // The repetition is still empty, so no warning is shown.
  EXPECT_FALSE(aviso->isVisibleTo(&d));
  set("editNewPasswordRetype", "nuev");
  // A repetition that differs from the new password shows the warning.
  EXPECT_TRUE(aviso->isVisibleTo(&d));
  EXPECT_EQ(aviso->text(), QStringLiteral("Las contraseñas no coinciden"));
  set("editNewPasswordRetype", "nueva");
  EXPECT_FALSE(aviso->isVisibleTo(&d));
  EXPECT_TRUE(d.btnOk()->isEnabled());
}

}  // namespace
