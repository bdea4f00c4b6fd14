#pragma once
// Which of the main window's actions the logged-in user may run. Three fixed tables of action
// names deny actions by role; an action that no table names is allowed to everybody. The
// verdicts are computed once per main window (AplicarPermisos) into the process-wide
// permission list, which TienePermisoAccion consults.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <utility>

namespace vorelin {

class TUser;

class TPermiso {
 public:
  TPermiso(QString Path, QString Caption, bool Deshabilitado)
      : FDeshabilitado(Deshabilitado), FPath(std::move(Path)), FCaption(std::move(Caption)) {}

  // The verdict does not depend on the user: it was decided when the permission was made.
  bool TienePermiso(const TUser* /*Usuario*/) const { return !FDeshabilitado; }

  bool FDeshabilitado;
  QString FPath;
  QString FCaption;
};

// Action name (case as written) to its permission; owns its values only through FreeItems.
class TListaPermisos : public QHash<QString, TPermiso*> {
 public:
  void FreeItems();
};

// The roles that lift the tables (compared exactly as stored).
inline constexpr const char* kRolAdministrador = "Administrador";
inline constexpr const char* kRolContador = "Contador";
inline constexpr const char* kRolSistema = "Sistema";

// Creates the permission list and the three tables (main window creation).
void CrearTablasPermisos();
// Frees the permissions, the list and the tables (main window destruction).
void LiberarTablasPermisos();

// The tables while they exist (empty sets otherwise).
const QSet<QString>& TablaAdministrador();
const QSet<QString>& TablaContador();
const QSet<QString>& TablaSistema();
// The permission list while it exists; null otherwise.
TListaPermisos* ListaPermisos();

// Whether the tables deny an action to a role (the rule AplicarPermisos applies).
bool AccionDenegadaParaRol(const QString& Rol, const QString& Accion);

// One action of the main window's action manager: its name and caption.
struct TAccionPermiso {
  QString Nombre;
  QString Caption;
};

// Makes one permission per action, in order, from the user's role, into the permission list.
// Creates the tables when they do not exist yet. A repeated name raises vorelin::Exception.
void AplicarPermisos(const TUser* Usuario, const QList<TAccionPermiso>& Acciones);

// False without a user; the listed permission's verdict; true for an action not listed.
bool TienePermisoAccion(const TUser* Usuario, const QString& Accion);

// The refusal of an action: "Su usuario no cuenta con los privilegios necesarios para realizar
// esta operación" under "Operación no permitida", information icon, with the footer "Un
// administrador puede cambiar privilegios en Permisos del Sistema".
void MostrarOperacionNoPermitida();
// Runs Hacer when the user may run the action; otherwise shows the refusal, runs nothing and
// returns false.
bool EjecutarConPermiso(const TUser* Usuario, const QString& Accion, const std::function<void()>& Hacer);

}  // namespace vorelin
