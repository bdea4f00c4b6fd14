#pragma once
// The users of the program: rows of the table `usuarios`, read and written on the main data
// module's connection. A deleted user keeps its row (documents and events refer to it by id)
// with `usuario_activo` = 0; only active rows log in, are listed or are changed.
//
// Every change runs in one transaction and raises on failure after rolling it back; a login
// name is unique among the active users, and the last active administrator can be neither
// demoted nor deleted.
//
// A user's own password change writes only the digest, and only while the row still holds the
// name and the digest the user logged in with, so that nothing an administrator changed in the
// meantime is undone.

#include "base/Exception.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vorelin {

class TSqlConnection;
class TUser;

// Another active user already has the login name.
VORELIN_DECLARE_EXCEPTION(EVorelinUsuarioDuplicado, Exception);
// The user to change is not (or no longer) an active row.
VORELIN_DECLARE_EXCEPTION(EVorelinUsuarioNoEncontrado, Exception);
// The change would leave no active administrator.
VORELIN_DECLARE_EXCEPTION(EVorelinUltimoAdministrador, Exception);

class TUserFactory {
 public:
  // The active user with that name and password; null when none matches.
  static std::unique_ptr<TUser> Load(const QString& Username, const QString& Password);
  // Every active user in id order.
  static std::vector<std::unique_ptr<TUser>> LoadList();
  // Inserts an active user; the new id is stored in the object.
  static void Add(TUser& User);
  // Writes the user's row found by its id. DigestAlCargar: the digest the user had when it was
  // read; when given, the digest is written only if it was changed since (a password assigned),
  // so that a password changed meanwhile by its owner stays.
  static void Save(const TUser& User, const std::optional<QString>& DigestAlCargar = std::nullopt);
  // Marks the user's row deleted.
  static void Delete(const TUser& User);

  // The same operations on a given connection (the program's globals are not needed).
  static std::unique_ptr<TUser> Load(TSqlConnection& Conn, const QString& Username, const QString& Password);
  static std::vector<std::unique_ptr<TUser>> LoadList(TSqlConnection& Conn);
  static void Add(TSqlConnection& Conn, TUser& User);
  static void Save(TSqlConnection& Conn, const TUser& User,
                   const std::optional<QString>& DigestAlCargar = std::nullopt);
  // Replaces the digest of the active user Id named Nombre whose digest is DigestAnterior;
  // raises "La contraseña anterior no es correcta" when no such row is there (the password or
  // the name was changed meanwhile, or the user deleted).
  static void CambiarDigest(TSqlConnection& Conn, int32_t Id, const QString& Nombre, const QString& DigestAnterior,
                            const QString& DigestNuevo);
  static void Delete(TSqlConnection& Conn, const TUser& User);
};

}  // namespace vorelin

namespace vorelin {

// The password change of the logged-in user: checks the current password (raises "La
// contraseña anterior no es correcta"), refuses a blank new password or one equal to the
// current one, stores the new digest (TUserFactory::CambiarDigest) and, when the store fails,
// puts the old digest back into the object before the failure goes on.
void CambiarContrasena(TUser& Usuario, const QString& Actual, const QString& Nueva);

// Only an active "Administrador" administers users; raises EVorelinAccesoDenegado for anyone
// else. The role and the active flag are read again from the database (inside the caller's
// transaction, when there is one, and kept locked until it ends): a user demoted or deleted
// after logging in is refused.
VORELIN_DECLARE_EXCEPTION(EVorelinAccesoDenegado, Exception);
void ExigirAdministrador(const TUser* Usuario);
void ExigirAdministrador(TSqlConnection& Conn, const TUser* Usuario);

}  // namespace vorelin
