/*
 * Reads and writes the rows of the table usuarios. A login loads a user by name and password
 * digest; listing returns each row of its named query. Add, Save and Delete each run in one
 * transaction. In it, FOR UPDATE reads first check that the name is free among active users, that
 * the row is still active and that an active administrator remains; only then does the write run.
 * A password change checks the old digest inside its UPDATE. ExigirAdministrador reads the role
 * from the database under a shared lock. The overloads without a connection use the main data
 * module's connection.
 */
#include "app/UserFactory.h"

#include "core/User.h"
#include "db/MainDataModule.h"
#include "db/NamedStatements.h"
#include "platform/dialogs/Dialogos.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlQuery.h"

#include <spdlog/spdlog.h>

namespace vorelin {

namespace {

// A null RUT becomes 0; email and legal representative are set after the constructor.
std::unique_ptr<TUser> UsuarioDeFila(const TSqlQuery& q) {
  auto u = std::make_unique<TUser>(
      q.asInt(QStringLiteral("usuario_id")), q.asString(QStringLiteral("usuario_nombre")),
      q.asString(QStringLiteral("usuario_rol")), q.asString(QStringLiteral("usuario_nombre_completo")),
      q.isNull(QStringLiteral("usuario_rut")) ? 0 : q.asInt(QStringLiteral("usuario_rut")),
      q.asString(QStringLiteral("usuario_digest")));
  u->Email = q.asString(QStringLiteral("usuario_email"));
  u->RepresentanteLegal = q.asBool(QStringLiteral("usuario_representante_legal"));
  return u;
}

// Refuses a login name that another active user has. The rows read are locked until the end
// of the caller's transaction.
void ComprobarNombreLibre(TSqlConnection& Conn, const QString& Nombre, int32_t ExceptoId) {
  // Add passes -1 so that every active row counts; Save passes the user's own id so that keeping
  // one's own name is not a clash.
  TSqlQuery q(Conn, QStringLiteral("SELECT usuario_id FROM usuarios WHERE usuario_nombre = :nombre AND "
                                   "usuario_activo = 1 AND usuario_id <> :id FOR UPDATE"));
  q.setText(QStringLiteral("nombre"), Nombre);
  q.setInt(QStringLiteral("id"), ExceptoId);
  q.open();
  // Any match refuses; the name is HTML-escaped before it goes into the message.
  if (q.next())
    throw EVorelinUsuarioDuplicado(
        QStringLiteral("Ya existe un usuario activo con el nombre de usuario \"%1\"")
            .arg(EscaparHtml(Nombre)));
}

// The role the active row of Id holds (locked until the end of the transaction); raises when
// the user is not (or no longer) active.
QString ComprobarActivo(TSqlConnection& Conn, int32_t Id) {
  TSqlQuery q(Conn, QStringLiteral("SELECT usuario_rol FROM usuarios WHERE usuario_id = :id AND usuario_activo = 1 "
                                   "FOR UPDATE"));
  q.setInt(QStringLiteral("id"), Id);
  q.open();
  // A missing or inactive id raises EVorelinUsuarioNoEncontrado.
  if (!q.next()) throw EVorelinUsuarioNoEncontrado(QStringLiteral("El usuario no existe o fue eliminado"));
  return q.asString(QStringLiteral("usuario_rol"));
}

// Compared exactly, the same text as kRolAdministrador.
const QString kAdministrador = QStringLiteral("Administrador");

// Refuses to take away the last active administrator. The administrators' rows stay locked until
// the end of the transaction, so two administrators demoting each other at once are taken in
// turn and the second is refused.
void ComprobarQuedaAdministrador(TSqlConnection& Conn, int32_t Id, const QString& Texto) {
  TSqlQuery q(Conn, QStringLiteral("SELECT usuario_id FROM usuarios WHERE usuario_activo = 1 AND usuario_rol = "
                                   ":rol FOR UPDATE"));
  q.setText(QStringLiteral("rol"), kAdministrador);
  q.open();
  int otros = 0;
  // Counts the active administrators other than Id. Example: administrators 5 and 7, demoting 7,
  // gives 1 other, so it is allowed; with 7 alone it gives 0 and raises with Texto.
  while (q.next())
    if (q.asInt(QStringLiteral("usuario_id")) != Id) ++otros;
  if (otros == 0) throw EVorelinUltimoAdministrador(Texto);
}

// Binds the column-named parameters that the insert and Save's UPDATE share; the RUT goes as an
// integer.
void ValoresUsuario(TSqlParameterSet& p, const TUser& User) {
  p.setText(QStringLiteral("usuario_nombre"), User.Username);
  p.setText(QStringLiteral("usuario_nombre_completo"), User.NombreCompleto);
  p.setText(QStringLiteral("usuario_digest"), User.Digest);
  p.setInt(QStringLiteral("usuario_rut"), User.RutAsInteger());
  p.setText(QStringLiteral("usuario_rol"), User.Rol);
  p.setText(QStringLiteral("usuario_email"), User.Email);
  p.setBool(QStringLiteral("usuario_representante_legal"), User.RepresentanteLegal);
}

TSqlConnection& Principal() {
  return MainDataModule().MainConnection();
}

}  // namespace

std::unique_ptr<TUser> TUserFactory::Load(TSqlConnection& Conn, const QString& Username,
                                          const QString& Password) {
  auto q = NewNamedQuery(Conn, QStringLiteral("adqUsuario"));
  q->setText(QStringLiteral("user"), Username);
  // Only the digest of name and password goes to the query; the first matching row, if any,
  // becomes the user, and no row gives null.
  q->setText(QStringLiteral("digest"), TUser::getDigest(Username, Password));
  q->open();
  std::unique_ptr<TUser> u;
  if (q->next()) u = UsuarioDeFila(*q);
  q->close();
  return u;
}

std::vector<std::unique_ptr<TUser>> TUserFactory::LoadList(TSqlConnection& Conn) {
  auto q = NewNamedQuery(Conn, QStringLiteral("adqUsuarios"));
  q->open();
  std::vector<std::unique_ptr<TUser>> lista;
  while (q->next()) lista.push_back(UsuarioDeFila(*q));
  return lista;
}

void TUserFactory::Add(TSqlConnection& Conn, TUser& User) {
  // The name check's row locks and the insert are in the same transaction, so the locks hold until
  // the commit.
  TSqlTransaction tx(Conn);
  ComprobarNombreLibre(Conn, User.Username, -1);
  auto q = NewNamedQuery(Conn, QStringLiteral("adcInsertarUsuario"));
  ValoresUsuario(*q, User);
  q->execute();
  // The new id is read before the commit; User.ID is set only after the commit succeeds, so a
  // failure leaves User as it was.
  const int32_t id = q->lastInsertId().toInt();
  tx.commit();
  User.ID = id;
  spdlog::info("user {} added (id {})", User.Username.toStdString(), id);
}

void TUserFactory::Save(TSqlConnection& Conn, const TUser& User, const std::optional<QString>& DigestAlCargar) {
  TSqlTransaction tx(Conn);
  // The stored role is checked, not User's, so a demotion check sees what the database holds.
  const QString rol = ComprobarActivo(Conn, User.ID);
  if (rol == kAdministrador && User.Rol != kAdministrador)
    ComprobarQuedaAdministrador(
        Conn, User.ID, QStringLiteral("No se puede quitar el perfil Administrador al último administrador activo"));
  ComprobarNombreLibre(Conn, User.Username, User.ID);
  // Without a new password the stored digest stays what it is now.
  const bool digestNuevo = !DigestAlCargar || *DigestAlCargar != User.Digest;
  TSqlQuery q(Conn, QStringLiteral("UPDATE usuarios SET usuario_nombre = :usuario_nombre, usuario_rol = :usuario_rol, "
                                   "usuario_nombre_completo = :usuario_nombre_completo, usuario_rut = :usuario_rut, "
                                   "usuario_digest = IF(:digest_nuevo, :usuario_digest, usuario_digest), "
                                   "usuario_email = :usuario_email, "
                                   "usuario_representante_legal = :usuario_representante_legal "
                                   "WHERE usuario_id = :usuario_id AND usuario_activo = 1"));
  ValoresUsuario(q, User);
  q.setBool(QStringLiteral("digest_nuevo"), digestNuevo);
  q.setInt(QStringLiteral("usuario_id"), User.ID);
  // The affected row count is not checked here; the active check above already locked the row.
  q.execute();
  tx.commit();
  spdlog::info("user {} saved (id {})", User.Username.toStdString(), User.ID);
}

void TUserFactory::CambiarDigest(TSqlConnection& Conn, int32_t Id, const QString& Nombre,
                                 const QString& DigestAnterior, const QString& DigestNuevo) {
  TSqlTransaction tx(Conn);
  // Writes only when the row still has this name, this old digest and is active, so a password
  // changed or a user renamed elsewhere meanwhile is refused.
  TSqlQuery q(Conn, QStringLiteral("UPDATE usuarios SET usuario_digest = :nuevo WHERE usuario_id = :id AND "
                                   "usuario_nombre = :nombre AND usuario_digest = :anterior AND usuario_activo = 1"));
  q.setText(QStringLiteral("nuevo"), DigestNuevo);
  q.setInt(QStringLiteral("id"), Id);
  q.setText(QStringLiteral("nombre"), Nombre);
  q.setText(QStringLiteral("anterior"), DigestAnterior);
  // execute gives the affected row count; anything other than 1 raises before the commit.
  if (q.execute() != 1) {
    spdlog::warn("password change of user {} (id {}) refused: the stored row no longer matches", Nombre.toStdString(),
                 Id);
    throw Exception(QStringLiteral("La contraseña anterior no es correcta"));
  }
  tx.commit();
  spdlog::info("password of user {} changed (id {})", Nombre.toStdString(), Id);
}

void TUserFactory::Delete(TSqlConnection& Conn, const TUser& User) {
  TSqlTransaction tx(Conn);
  // The last-administrator check runs only when the stored role is Administrador.
  if (ComprobarActivo(Conn, User.ID) == kAdministrador)
    ComprobarQuedaAdministrador(Conn, User.ID,
                                QStringLiteral("No se puede eliminar al último administrador activo"));
  auto q = NewNamedQuery(Conn, QStringLiteral("adcEliminarUsuario"));
  q->setInt(QStringLiteral("usuario_id"), User.ID);
  q->execute();
  tx.commit();
  spdlog::info("user {} deleted (id {})", User.Username.toStdString(), User.ID);
}

// These overloads do the same work on the main data module's connection.
std::unique_ptr<TUser> TUserFactory::Load(const QString& Username, const QString& Password) {
  return Load(Principal(), Username, Password);
}
std::vector<std::unique_ptr<TUser>> TUserFactory::LoadList() {
  return LoadList(Principal());
}
void TUserFactory::Add(TUser& User) {
  Add(Principal(), User);
}
void TUserFactory::Save(const TUser& User, const std::optional<QString>& DigestAlCargar) {
  Save(Principal(), User, DigestAlCargar);
}
void TUserFactory::Delete(const TUser& User) {
  Delete(Principal(), User);
}

}  // namespace vorelin

namespace vorelin {

void CambiarContrasena(TUser& Usuario, const QString& Actual, const QString& Nueva) {
  const QString anterior = Usuario.Digest;
  Usuario.setPassword(Actual, Nueva);
  // A setPassword that leaves the digest as it was is refused before any database work.
  if (Usuario.Digest == anterior)
    throw Exception(QStringLiteral("La contraseña nueva debe ser distinta de la actual"));
  try {
    TUserFactory::CambiarDigest(Principal(), Usuario.ID, Usuario.Username, anterior, Usuario.Digest);
  } catch (...) {
    // On any failure of the update the in-memory digest goes back, so Usuario keeps matching the
    // stored row.
    Usuario.Digest = anterior;
    throw;
  }
}

void ExigirAdministrador(TSqlConnection& Conn, const TUser* Usuario) {
  const QString texto = QStringLiteral("Solo un usuario con perfil Administrador puede administrar usuarios");
  // A null user is refused before any query.
  if (!Usuario) throw EVorelinAccesoDenegado(texto);
  // Shared lock: the role cannot change under the caller's transaction.
  TSqlQuery q(Conn, QStringLiteral("SELECT usuario_rol FROM usuarios WHERE usuario_id = :id AND usuario_activo = 1 "
                                   "LOCK IN SHARE MODE"));
  q.setInt(QStringLiteral("id"), Usuario->ID);
  q.open();
  // A missing or inactive row, or any role other than Administrador, is refused and logged.
  if (!q.next() || q.asString(QStringLiteral("usuario_rol")) != kAdministrador) {
    spdlog::warn("user administration refused to {} (id {})", Usuario->Username.toStdString(), Usuario->ID);
    throw EVorelinAccesoDenegado(texto);
  }
}

void ExigirAdministrador(const TUser* Usuario) {
  ExigirAdministrador(Principal(), Usuario);
}

}  // namespace vorelin
