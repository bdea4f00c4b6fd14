// The users store on a real schema: logins, the list, and changes that must either be stored
// or be reported (never both silently lost and shown as done).
#include "AppFixture.h"

#include "app/FormUserMgmt.h"
#include "app/Globales.h"
#include "app/Inicio.h"
#include "app/UserFactory.h"

using namespace vorelin;
using namespace vorelin::test;

namespace {

class UserFactoryTest : public ConnectedFixture {
 protected:
  void TearDown() override {
    EstablecerUsuarioActual(nullptr);
    ConnectedFixture::TearDown();
  }
  void blockUpdatesAndDeletes() {
    sql(
        QStringLiteral("CREATE TRIGGER no_update BEFORE UPDATE ON usuarios FOR EACH ROW "
                       "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'cambios bloqueados'"));
  }
  QString storedDigest(int id) {
    return scalar(QStringLiteral("SELECT usuario_digest FROM usuarios WHERE usuario_id = %1").arg(id))
        .toString();
  }
};

TEST_F(UserFactoryTest, LoadFindsOnlyActiveUsersWithTheRightPassword) {
  const int id = insertUser(QStringLiteral("ana"), QStringLiteral("clave-1"), QStringLiteral("Contador"));
  insertUser(QStringLiteral("beto"), QStringLiteral("clave-2"), QStringLiteral("Agente"), false);

  auto u = TUserFactory::Load(QStringLiteral("ana"), QStringLiteral("clave-1"));
  ASSERT_TRUE(u);
  EXPECT_EQ(u->ID, id);
  EXPECT_EQ(u->Rol, QStringLiteral("Contador"));
  EXPECT_EQ(u->NombreCompleto, QStringLiteral("Nombre de ana"));
  EXPECT_EQ(u->RutAsInteger(), 11111111);
  EXPECT_EQ(u->Digest, TUser::getDigest(QStringLiteral("ana"), QStringLiteral("clave-1")));
  EXPECT_FALSE(TUserFactory::Load(QStringLiteral("ana"), QStringLiteral("clave-2")));
  EXPECT_FALSE(TUserFactory::Load(QStringLiteral("ANA"), QStringLiteral("clave-1")));
  EXPECT_FALSE(TUserFactory::Load(QStringLiteral("beto"), QStringLiteral("clave-2")));  // deleted

  auto lista = TUserFactory::LoadList();
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_EQ(lista[0]->Username, QStringLiteral("ana"));
}

TEST_F(UserFactoryTest, AddRefusesAnActiveDuplicateButNotADeletedOne) {
  insertUser(QStringLiteral("ana"), QStringLiteral("x"), QStringLiteral("Agente"));
  insertUser(QStringLiteral("viejo"), QStringLiteral("x"), QStringLiteral("Agente"), false);

  TUser dup(-1, QStringLiteral("ana"), QStringLiteral("Usuario"), QStringLiteral("Otra Ana"), 1, QString());
  dup.setPassword(QStringLiteral("y"));
  EXPECT_THROW(TUserFactory::Add(dup), EVorelinUsuarioDuplicado);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM usuarios WHERE usuario_nombre = 'ana'")).toInt(), 1);

  TUser reuse(-1, QStringLiteral("viejo"), QStringLiteral("Usuario"), QStringLiteral("Nuevo"), 1, QString());
  reuse.setPassword(QStringLiteral("z"));
  TUserFactory::Add(reuse);
  EXPECT_GT(reuse.ID, 0);
  EXPECT_TRUE(TUserFactory::Load(QStringLiteral("viejo"), QStringLiteral("z")));
  EXPECT_EQ(dm->MainConnection().transactionDepth(), 0);
}

TEST_F(UserFactoryTest, SaveWritesTheRowOfItsIdAndNeverADeletedNamesake) {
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
  EXPECT_EQ(
      scalar(QStringLiteral("SELECT usuario_rol FROM usuarios WHERE usuario_id = %1").arg(viejo)).toString(),
      QStringLiteral("Agente"));

  u->Username = QStringLiteral("carla");  // taken by another active user
  EXPECT_THROW(TUserFactory::Save(*u), EVorelinUsuarioDuplicado);
  EXPECT_EQ(
      scalar(QStringLiteral("SELECT usuario_nombre FROM usuarios WHERE usuario_id = %1").arg(id)).toString(),
      QStringLiteral("ana"));

  TUserFactory::Delete(*u);
  EXPECT_EQ(
      scalar(QStringLiteral("SELECT usuario_activo FROM usuarios WHERE usuario_id = %1").arg(id)).toInt(), 0);
  u->Username = QStringLiteral("ana");
  EXPECT_THROW(TUserFactory::Save(*u), EVorelinUsuarioNoEncontrado);  // deleted meanwhile
  EXPECT_THROW(TUserFactory::Delete(*u), EVorelinUsuarioNoEncontrado);
}

TEST_F(UserFactoryTest, FailedStoreIsReportedRolledBackAndKeepsTheOldDigest) {
  const int id = insertUser(QStringLiteral("ana"), QStringLiteral("vieja"), QStringLiteral("Agente"));
  auto u = TUserFactory::Load(QStringLiteral("ana"), QStringLiteral("vieja"));
  ASSERT_TRUE(u);
  const QString digest = u->Digest;
  blockUpdatesAndDeletes();

  EXPECT_THROW(CambiarContrasena(*u, QStringLiteral("vieja"), QStringLiteral("nueva")), Exception);
  EXPECT_EQ(u->Digest, digest);
  EXPECT_EQ(storedDigest(id), digest);
  EXPECT_EQ(dm->MainConnection().transactionDepth(), 0);
  EXPECT_THROW(TUserFactory::Delete(*u), Exception);
  EXPECT_EQ(
      scalar(QStringLiteral("SELECT usuario_activo FROM usuarios WHERE usuario_id = %1").arg(id)).toInt(), 1);

  // A wrong current password changes nothing either.
  EXPECT_THROW(CambiarContrasena(*u, QStringLiteral("otra"), QStringLiteral("nueva")), Exception);
  EXPECT_EQ(u->Digest, digest);

  sql(QStringLiteral("DROP TRIGGER no_update"));
  CambiarContrasena(*u, QStringLiteral("vieja"), QStringLiteral("nueva"));
  EXPECT_TRUE(TUserFactory::Load(QStringLiteral("ana"), QStringLiteral("nueva")));
  EXPECT_FALSE(TUserFactory::Load(QStringLiteral("ana"), QStringLiteral("vieja")));
}

TEST_F(UserFactoryTest, UserAdministrationChecksTheRoleOfTheCurrentUser) {
  const int otro = insertUser(QStringLiteral("otro"), QStringLiteral("o"), QStringLiteral("Agente"));
  TAdministracionUsuarios admin;
  auto nuevo = TAdministracionUsuarios::NuevoUsuario();
  nuevo->Username = QStringLiteral("intruso");

  for (const char* rol : {"Contador", "Sistema", "administrador"}) {
    EstablecerUsuarioActual(std::make_unique<TUser>(999, QStringLiteral("x"), QString::fromLatin1(rol),
                                                    QStringLiteral("X"), 1, QString()));
    EXPECT_THROW(admin.Refrescar(), EVorelinAccesoDenegado) << rol;
    EXPECT_THROW(admin.Agregar(*nuevo, QStringLiteral("p")), EVorelinAccesoDenegado) << rol;
    TUser victima(otro, QStringLiteral("otro"), QStringLiteral("Administrador"), QStringLiteral("O"), 1,
                  QString());
    EXPECT_THROW(admin.Guardar(victima), EVorelinAccesoDenegado) << rol;
    EXPECT_THROW(admin.Eliminar(victima), EVorelinAccesoDenegado) << rol;
  }
  EstablecerUsuarioActual(nullptr);
  EXPECT_THROW(admin.Refrescar(), EVorelinAccesoDenegado);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM usuarios WHERE usuario_nombre = 'intruso'")).toInt(),
            0);
  EXPECT_EQ(
      scalar(QStringLiteral("SELECT usuario_rol FROM usuarios WHERE usuario_id = %1").arg(otro)).toString(),
      QStringLiteral("Agente"));

  const int adminId =
      insertUser(QStringLiteral("jefa"), QStringLiteral("j"), QStringLiteral("Administrador"));
  EstablecerUsuarioActual(TUserFactory::Load(QStringLiteral("jefa"), QStringLiteral("j")));
  admin.Refrescar();
  EXPECT_EQ(admin.Usuarios().size(), 2u);
  // The new user's digest is that of its final login name.
  admin.Agregar(*nuevo, QStringLiteral("p"));
  EXPECT_TRUE(TUserFactory::Load(QStringLiteral("intruso"), QStringLiteral("p")));
  // An administrator cannot delete itself; editing itself updates the user in memory.
  EXPECT_THROW(admin.Eliminar(*CurrentUser()), EVorelinAccesoDenegado);
  TUser yo(*CurrentUser());
  yo.NombreCompleto = QStringLiteral("Jefa Nueva");
  admin.Guardar(yo);
  EXPECT_EQ(CurrentUser()->NombreCompleto, QStringLiteral("Jefa Nueva"));
  EXPECT_EQ(CurrentUser()->ID, adminId);
}

TEST_F(UserFactoryTest, AutenticarUsuarioReplacesTheCurrentUser) {
  insertUser(QStringLiteral("ana"), QStringLiteral("a"), QStringLiteral("Agente"));
  EXPECT_TRUE(AutenticarUsuario(QStringLiteral("ana"), QStringLiteral("a")));
  ASSERT_TRUE(CurrentUser());
  EXPECT_EQ(CurrentUser()->Username, QStringLiteral("ana"));
  EXPECT_FALSE(AutenticarUsuario(QStringLiteral("ana"), QStringLiteral("b")));
  EXPECT_EQ(CurrentUser(), nullptr);
}

}  // namespace
