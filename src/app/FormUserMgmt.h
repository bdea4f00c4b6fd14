#pragma once
// "Administración de usuarios": the list of active users with adding, editing and deleting.
// Every change is checked against the current user's role (administrators only), not only
// by the page that leads here being hidden.

#include "core/User.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vorelin {

class TUser;

// The list's rules without widgets.
class TAdministracionUsuarios {
 public:
  // Loads the active users (administrators only).
  void Refrescar();
  const std::vector<std::unique_ptr<TUser>>& Usuarios() const { return FUsuarios; }

  // The user "Agregar..." starts from: id -1, "newusername", no role, "Nuevo usuario", RUT 1.
  static std::unique_ptr<TUser> NuevoUsuario();
  // Each action first reads the current user's role and active flag again from the database
  // and runs, in the same transaction, only for an active administrator.
  // Sets the password from the final login name and stores the new user.
  void Agregar(TUser& Usuario, const QString& Password);
  // Stores an edited user; the current user in memory follows when it is the same id.
  // DigestAlCargar: the digest as the user was read (see TUserFactory::Save).
  void Guardar(const TUser& Usuario, const std::optional<QString>& DigestAlCargar = std::nullopt);
  void Eliminar(const TUser& Usuario);
  // "Eliminar" is offered for every user but the current one.
  static bool PuedeEliminar(const TUser& Usuario);

 private:
  std::vector<std::unique_ptr<TUser>> FUsuarios;
};

class TFormUserMgmt : public QDialog {
 public:
  explicit TFormUserMgmt(QWidget* Parent = nullptr);
  ~TFormUserMgmt() override;

  void Refrescar();
  QTreeWidget* Lista() const { return FLista; }
  TAdministracionUsuarios& Administracion() { return FAdmin; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void Agregar();
  void Propiedades();
  void Eliminar();
  TUser* Seleccionado() const;
  void MenuContextual(const QPoint& Punto);

  TAdministracionUsuarios FAdmin;
  QTreeWidget* FLista;
  QMenu* FMenu;
  QAction* FEliminar;
  QAction* FPropiedades;
  QPushButton* FAgregar;
};

}  // namespace vorelin
