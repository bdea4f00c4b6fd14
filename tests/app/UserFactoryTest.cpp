// The users store on a real schema: logins, the list, and changes that must either be stored
// or be reported (never both silently lost and shown as done).
#include "AppFixture.h"

#include "app/FormPreferencias.h"
#include "app/FormUserMgmt.h"
#include "app/Globales.h"
#include "app/Inicio.h"
#include "app/MainForm.h"
#include "app/UserFactory.h"
#include "platform/dialogs/AyudaModal.h"
#include "platform/dialogs/Dialogos.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// Runs against a real connected schema. TearDown clears the current user before the base teardown,
// so no test leaves a user logged in.
class UserFactoryTest : public ConnectedFixture {
 protected:
  void TearDown() override {
    EstablecerUsuarioActual(nullptr);
    ConnectedFixture::TearDown();
  }
  // Every UPDATE on usuarios fails with SQLSTATE 45000. No DELETE trigger is created, yet
  // TUserFactory::Delete fails under it, because Delete stores usuario_activo = 0 through an
  // update.
  void blockUpdatesAndDeletes() {
    sql(
        QStringLiteral("CREATE TRIGGER no_update BEFORE UPDATE ON usuarios FOR EACH ROW "
                       "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'cambios bloqueados'"));
  }
  // Reads the digest straight from the table, without going through the factory.
  QString storedDigest(int id) {
    return scalar(QStringLiteral("SELECT usuario_digest FROM usuarios WHERE usuario_id = %1").arg(id))
        .toString();
  }
};

TEST_F(UserFactoryTest, LoadFindsOnlyActiveUsersWithTheRightPassword) {
  // insertUser returns the new row's id. A false fourth argument, as on the next line, stores the
  // user as inactive.
  const int id = insertUser(QStringLiteral("ana"), QStringLiteral("clave-1"), QStringLiteral("Contador"));
  insertUser(QStringLiteral("beto"), QStringLiteral("clave-2"), QStringLiteral("Agente"), false);

  auto u = TUserFactory::Load(QStringLiteral("ana"), QStringLiteral("clave-1"));
  ASSERT_TRUE(u);
  EXPECT_EQ(u->ID, id);
  EXPECT_EQ(u->Rol, QStringLiteral("Contador"));
  // As these expectations show, insertUser fills the full name as "Nombre de " plus the login, and
  // the RUT as 11111111.
  EXPECT_EQ(u->NombreCompleto, QStringLiteral("Nombre de ana"));
  EXPECT_EQ(u->RutAsInteger(), 11111111);
  // The digest is computed from both the login name and the password.
  EXPECT_EQ(u->Digest, TUser::getDigest(QStringLiteral("ana"), QStringLiteral("clave-1")));
  EXPECT_FALSE(TUserFactory::Load(QStringLiteral("ana"), QStringLiteral("clave-2")));
  // The login name is matched case-sensitively: "ANA" does not find "ana".
  EXPECT_FALSE(TUserFactory::Load(QStringLiteral("ANA"), QStringLiteral("clave-1")));
  EXPECT_FALSE(TUserFactory::Load(QStringLiteral("beto"), QStringLiteral("clave-2")));  // deleted

  auto lista = TUserFactory::LoadList();
  // Only active rows are listed, so the inactive "beto" is left out.
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_EQ(lista[0]->Username, QStringLiteral("ana"));
}

TEST_F(UserFactoryTest, AddRefusesAnActiveDuplicateButNotADeletedOne) {
  insertUser(QStringLiteral("ana"), QStringLiteral("x"), QStringLiteral("Agente"));
  insertUser(QStringLiteral("viejo"), QStringLiteral("x"), QStringLiteral("Agente"), false);

  TUser dup(-1, QStringLiteral("ana"), QStringLiteral("Usuario"), QStringLiteral("Otra Ana"), 1, QString());
  dup.setPassword(QStringLiteral("y"));
  // An active user with the same name is refused, and the table still holds one row named "ana".
  EXPECT_THROW(TUserFactory::Add(dup), EVorelinUsuarioDuplicado);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM usuarios WHERE usuario_nombre = 'ana'")).toInt(), 1);

  TUser reuse(-1, QStringLiteral("viejo"), QStringLiteral("Usuario"), QStringLiteral("Nuevo"), 1, QString());
  reuse.setPassword(QStringLiteral("z"));
  // A name held only by an inactive row may be reused. The new user gets a positive ID and can log
  // in with the new password.
  TUserFactory::Add(reuse);
  EXPECT_GT(reuse.ID, 0);
  EXPECT_TRUE(TUserFactory::Load(QStringLiteral("viejo"), QStringLiteral("z")));
  // Add leaves no transaction open.
  EXPECT_EQ(dm->MainConnection().transactionDepth(), 0);
}

TEST_F(UserFactoryTest, SaveWritesTheRowOfItsIdAndNeverADeletedNamesake) {
  // Two rows share the name "ana": viejo is inactive and id is active. Save must choose its row by
  // ID.
  const int viejo =
      insertUser(QStringLiteral("ana"), QStringLiteral("antigua"), QStringLiteral("Agente"), false);
  const int id = insertUser(QStringLiteral("ana"), QStringLiteral("clave"), QStringLiteral("Agente"));
  insertUser(QStringLiteral("carla"), QStringLiteral("c"), QStringLiteral("Agente"));

  auto u = TUserFactory::Load(QStringLiteral("ana"), QStringLiteral("clave"));
  ASSERT_TRUE(u);
  u->NombreCompleto = QStringLiteral("Ana María");
  u->Rol = QStringLiteral("Contador");
  TUserFactory::Save(*u);
  EXPECT_EQ(
      scalar(QStringLiteral("SELECT usuario_rol FROM usuarios WHERE usuario_id = %1").arg(id)).toString(),
      QStringLiteral("Contador"));
  // The inactive namesake keeps its old role.
  EXPECT_EQ(
      scalar(QStringLiteral("SELECT usuario_rol FROM usuarios WHERE usuario_id = %1").arg(viejo)).toString(),
      QStringLiteral("Agente"));

  u->Username = QStringLiteral("carla");  // taken by another active user
  // Renaming to the name of another active user throws, and the stored row keeps "ana".
  EXPECT_THROW(TUserFactory::Save(*u), EVorelinUsuarioDuplicado);
  EXPECT_EQ(
      scalar(QStringLiteral("SELECT usuario_nombre FROM usuarios WHERE usuario_id = %1").arg(id)).toString(),
      QStringLiteral("ana"));

  TUserFactory::Delete(*u);
  // Deletion is soft: the row stays, with usuario_activo set to 0.
  EXPECT_EQ(
      scalar(QStringLiteral("SELECT usuario_activo FROM usuarios WHERE usuario_id = %1").arg(id)).toInt(), 0);
  u->Username = QStringLiteral("ana");
  // Once its own row is inactive, Save and Delete by that ID both throw
  // EVorelinUsuarioNoEncontrado, even though an "ana" row still exists.
  EXPECT_THROW(TUserFactory::Save(*u), EVorelinUsuarioNoEncontrado);  // deleted meanwhile
  EXPECT_THROW(TUserFactory::Delete(*u), EVorelinUsuarioNoEncontrado);
}

TEST_F(UserFactoryTest, FailedStoreIsReportedRolledBackAndKeepsTheOldDigest) {
  const int id = insertUser(QStringLiteral("ana"), QStringLiteral("vieja"), QStringLiteral("Agente"));
  auto u = TUserFactory::Load(QStringLiteral("ana"), QStringLiteral("vieja"));
  ASSERT_TRUE(u);
  const QString digest = u->Digest;
  blockUpdatesAndDeletes();

  // The blocked update makes the change throw. The in-memory digest, the stored digest and the
  // transaction depth (0) all show that nothing partial was kept.
  EXPECT_THROW(CambiarContrasena(*u, QStringLiteral("vieja"), QStringLiteral("nueva")), Exception);
  EXPECT_EQ(u->Digest, digest);
  EXPECT_EQ(storedDigest(id), digest);
  EXPECT_EQ(dm->MainConnection().transactionDepth(), 0);
  // Delete is an update as well, so it fails too and the user stays active.
  EXPECT_THROW(TUserFactory::Delete(*u), Exception);
  EXPECT_EQ(
      scalar(QStringLiteral("SELECT usuario_activo FROM usuarios WHERE usuario_id = %1").arg(id)).toInt(), 1);

  // A wrong current password changes nothing either.
  EXPECT_THROW(CambiarContrasena(*u, QStringLiteral("otra"), QStringLiteral("nueva")), Exception);
  EXPECT_EQ(u->Digest, digest);

  // Once the trigger is gone, the same change is stored, and only the new password logs in.
  sql(QStringLiteral("DROP TRIGGER no_update"));
  CambiarContrasena(*u, QStringLiteral("vieja"), QStringLiteral("nueva"));
  EXPECT_TRUE(TUserFactory::Load(QStringLiteral("ana"), QStringLiteral("nueva")));
  EXPECT_FALSE(TUserFactory::Load(QStringLiteral("ana"), QStringLiteral("vieja")));
}

TEST_F(UserFactoryTest, UserAdministrationChecksTheRoleOfTheCurrentUser) {
  const int otro = insertUser(QStringLiteral("otro"), QStringLiteral("o"), QStringLiteral("Agente"));
  TAdministracionUsuarios admin;
  // The new user is built before any current user is set, and is reused by every attempt below.
  auto nuevo = TAdministracionUsuarios::NuevoUsuario();
  nuevo->Username = QStringLiteral("intruso");

  // None of these roles passes, including "administrador" in lower case. Each of the four
  // operations is refused for each role.
  for (const char* rol : {"Contador", "Sistema", "administrador"}) {
    EstablecerUsuarioActual(std::make_unique<TUser>(999, QStringLiteral("x"), QString::fromLatin1(rol),
                                                    QStringLiteral("X"), 1, QString()));
    EXPECT_THROW(admin.Refrescar(), EVorelinAccesoDenegado) << rol;
    EXPECT_THROW(admin.Agregar(*nuevo, QStringLiteral("p")), EVorelinAccesoDenegado) << rol;
    // The argument's own role does not matter: only the current user's role is checked.
    TUser victima(otro, QStringLiteral("otro"), QStringLiteral("Administrador"), QStringLiteral("O"), 1,
                  QString());
    EXPECT_THROW(admin.Guardar(victima), EVorelinAccesoDenegado) << rol;
    EXPECT_THROW(admin.Eliminar(victima), EVorelinAccesoDenegado) << rol;
  }
  EstablecerUsuarioActual(nullptr);
  // With no current user, the operations are refused too.
  EXPECT_THROW(admin.Refrescar(), EVorelinAccesoDenegado);
  // None of the refused calls reached the table: no "intruso" row exists and "otro" is still an
  // Agente.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM usuarios WHERE usuario_nombre = 'intruso'")).toInt(),
            0);
  EXPECT_EQ(
      scalar(QStringLiteral("SELECT usuario_rol FROM usuarios WHERE usuario_id = %1").arg(otro)).toString(),
      QStringLiteral("Agente"));

  const int adminId =
      insertUser(QStringLiteral("jefa"), QStringLiteral("j"), QStringLiteral("Administrador"));
  EstablecerUsuarioActual(TUserFactory::Load(QStringLiteral("jefa"), QStringLiteral("j")));
  admin.Refrescar();
  // The two active users are "otro" and "jefa".
  EXPECT_EQ(admin.Usuarios().size(), 2u);
  // The new user's digest is that of its final login name.
  admin.Agregar(*nuevo, QStringLiteral("p"));
  EXPECT_TRUE(TUserFactory::Load(QStringLiteral("intruso"), QStringLiteral("p")));
  // An administrator cannot delete itself; editing itself updates the user in memory.
  EXPECT_THROW(admin.Eliminar(*CurrentUser()), EVorelinAccesoDenegado);
  // The edit is made on a copy. The check below shows that Guardar also updates the current user
  // in memory.
  TUser yo(*CurrentUser());
  yo.NombreCompleto = QStringLiteral("Jefa Nueva");
  admin.Guardar(yo);
  EXPECT_EQ(CurrentUser()->NombreCompleto, QStringLiteral("Jefa Nueva"));
  // The current user's identity is unchanged; only its full name was updated.
  EXPECT_EQ(CurrentUser()->ID, adminId);
}

TEST_F(UserFactoryTest, AutenticarUsuarioReplacesTheCurrentUser) {
  insertUser(QStringLiteral("ana"), QStringLiteral("a"), QStringLiteral("Agente"));
  // A successful login sets the current user.
  EXPECT_TRUE(AutenticarUsuario(QStringLiteral("ana"), QStringLiteral("a")));
  ASSERT_TRUE(CurrentUser());
  EXPECT_EQ(CurrentUser()->Username, QStringLiteral("ana"));
  EXPECT_FALSE(AutenticarUsuario(QStringLiteral("ana"), QStringLiteral("b")));
  // A failed login clears the current user rather than keeping the previous one.
  EXPECT_EQ(CurrentUser(), nullptr);
}

// The windows follow what an administrator does to their own user: the main window's status
// bar shows the new full name, and the list shows every name whole.
TEST_F(UserFactoryTest, OwnNameChangeReachesTheStatusBarAndTheListShowsWholeNames) {
  insertUser(QStringLiteral("jefa"), QStringLiteral("j"), QStringLiteral("Administrador"));
  const int largo = insertUser(QStringLiteral("largo"), QStringLiteral("l"), QStringLiteral("Agente"));
  // A long full name, so that the column-width check has something to fit.
  sql(QStringLiteral("UPDATE usuarios SET usuario_nombre_completo = 'María Fernanda de los Ángeles "
                     "Sepúlveda Irarrázaval' WHERE usuario_id = %1")
          .arg(largo));
  EstablecerUsuarioActual(TUserFactory::Load(QStringLiteral("jefa"), QStringLiteral("j")));
  TMainForm principal;
  auto* estado = principal.findChild<QLabel*>(QStringLiteral("acUsuario"));
  ASSERT_NE(estado, nullptr);
  // The status label reads "Usuario: " followed by the full name and then the role in parentheses.
  EXPECT_EQ(estado->text(), QStringLiteral("Usuario: Nombre de jefa (Administrador)"));

  TFormUserMgmt lista;
  lista.Refrescar();
  QTreeWidget* vista = lista.Lista();
  ASSERT_EQ(vista->topLevelItemCount(), 2);
  // Each of the three columns is at least as wide as its content's size hint, so no name is cut
  // short.
  for (int columna = 0; columna < 3; ++columna)
    EXPECT_GE(vista->columnWidth(columna), static_cast<QAbstractItemView*>(vista)->sizeHintForColumn(columna))
        << columna;

  TUser yo(*CurrentUser());
  yo.NombreCompleto = QStringLiteral("Jefa de Finanzas");
  // Saving the current user through the list's own administration object reaches the main window's
  // label.
  lista.Administracion().Guardar(yo);
  EXPECT_EQ(estado->text(), QStringLiteral("Usuario: Jefa de Finanzas (Administrador)"));
  // Editing somebody else leaves it alone.
  TUser otro(*lista.Administracion().Usuarios()[1]);
  otro.NombreCompleto = QStringLiteral("Otra Persona");
  lista.Administracion().Guardar(otro);
  EXPECT_EQ(estado->text(), QStringLiteral("Usuario: Jefa de Finanzas (Administrador)"));
}

// "Cambiar contraseña..." in the preferences: a change that worked says so; a wrong current
// password says only that and stores nothing.
TEST_F(UserFactoryTest, PasswordChangeFromThePreferencesReportsItsOutcome) {
  const int id = insertUser(QStringLiteral("ana"), QStringLiteral("vieja"), QStringLiteral("Contador"));
  EstablecerUsuarioActual(TUserFactory::Load(QStringLiteral("ana"), QStringLiteral("vieja")));
  TDialogosGuionados dialogos;
  TDialogosEnUso uso(dialogos);
  TFormPreferencias preferencias;
  // Each call clears the requests, hooks the next modal dialog to fill its three fields and accept
  // it, and then clicks the preferences button.
  auto cambiar = [&](const QString& actual, const QString& nueva) {
    dialogos.Limpiar();
    auto r = test::AlMostrarseModal([&](QWidget* w) {
      w->findChild<QLineEdit*>(QStringLiteral("editOldPassword"))->setText(actual);
      w->findChild<QLineEdit*>(QStringLiteral("editNewPassword"))->setText(nueva);
      w->findChild<QLineEdit*>(QStringLiteral("editNewPasswordRetype"))->setText(nueva);
      qobject_cast<QDialog*>(w)->accept();
    });
    preferencias.findChild<QPushButton*>(QStringLiteral("btnChangePassword"))->click();
    // Confirms that the password dialog actually opened and was answered by the hook.
    EXPECT_TRUE(r->Respondida());
  };

  cambiar(QStringLiteral("equivocada"), QStringLiteral("nueva-1"));
  ASSERT_EQ(dialogos.Solicitudes().size(), 1);
  EXPECT_EQ(dialogos.Solicitudes()[0].InstruccionPrincipal, QStringLiteral("Error cambiando contraseña"));
  EXPECT_EQ(dialogos.Solicitudes()[0].Contenido, QStringLiteral("La contraseña anterior no es correcta"));
  // A wrong current password leaves the stored digest at the one for "vieja".
  EXPECT_EQ(storedDigest(id), TUser::getDigest(QStringLiteral("ana"), QStringLiteral("vieja")));

  cambiar(QStringLiteral("vieja"), QStringLiteral("nueva-1"));
  ASSERT_EQ(dialogos.Solicitudes().size(), 1);
  EXPECT_EQ(dialogos.Solicitudes()[0].InstruccionPrincipal, QStringLiteral("Contraseña cambiada"));
  EXPECT_EQ(dialogos.Solicitudes()[0].Icono, TIconoDialogo::Informacion);
  // A change that worked stores the digest of the login name with the new password.
  EXPECT_EQ(storedDigest(id), TUser::getDigest(QStringLiteral("ana"), QStringLiteral("nueva-1")));
}

}  // namespace
