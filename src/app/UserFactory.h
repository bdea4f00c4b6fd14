#pragma once
// The users of the program: rows of the table `usuarios`, read and written on the main data
// module's connection. A deleted user keeps its row (documents and events refer to it by id)
// with `usuario_activo` = 0; only active rows log in, are listed or are changed.
//
// Every change runs in one transaction and raises on failure after rolling it back; a login
// name is unique among the active users.

#include "base/Exception.h"

#include <QString>

#include <memory>
#include <vector>

namespace vorelin {

class TSqlConnection;
class TUser;

// Another active user already has the login name.
VORELIN_DECLARE_EXCEPTION(EVorelinUsuarioDuplicado, Exception);
// The user to change is not (or no longer) an active row.
VORELIN_DECLARE_EXCEPTION(EVorelinUsuarioNoEncontrado, Exception);

class TUserFactory {
 public:
  // The active user with that name and password; null when none matches.
  static std::unique_ptr<TUser> Load(const QString& Username, const QString& Password);
  // Every active user in id order.
  static std::vector<std::unique_ptr<TUser>> LoadList();
  // Inserts an active user; the new id is stored in the object.
  static void Add(TUser& User);
  // Writes the user's row found by its id.
  static void Save(const TUser& User);
  // Marks the user's row deleted.
  static void Delete(const TUser& User);

  // The same operations on a given connection (the program's globals are not needed).
  static std::unique_ptr<TUser> Load(TSqlConnection& Conn, const QString& Username, const QString& Password);
  static std::vector<std::unique_ptr<TUser>> LoadList(TSqlConnection& Conn);
  static void Add(TSqlConnection& Conn, TUser& User);
  static void Save(TSqlConnection& Conn, const TUser& User);
  static void Delete(TSqlConnection& Conn, const TUser& User);
};

}  // namespace vorelin

namespace vorelin {

// The password change of the logged-in user: checks the current password (raises "La
// contraseña anterior no es correcta"), stores the new digest and, when the store fails, puts
// the old digest back into the object before the failure goes on.
void CambiarContrasena(TUser& Usuario, const QString& Actual, const QString& Nueva);

// Only "Administrador" administers users; raises EVorelinAccesoDenegado for anyone else.
VORELIN_DECLARE_EXCEPTION(EVorelinAccesoDenegado, Exception);
void ExigirAdministrador(const TUser* Usuario);

}  // namespace vorelin
