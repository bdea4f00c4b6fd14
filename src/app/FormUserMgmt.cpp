/*
 * Implements user administration in two layers. TAdministracionUsuarios holds the loaded list and
 * calls ExigirAdministrador before each TUserFactory call. TFormUserMgmt shows that list in a tree
 * and maps each row back to its user by index, then routes adding, editing and deleting through
 * the TAdministracionUsuarios layer. Each action that reaches its editor or confirmation ends with
 * a full reload, even when it failed, so row indices and the vector are rebuilt together.
 * Exceptions from the storage calls are shown in a message box with the action's title.
 */
#include "app/FormUserMgmt.h"

#include "app/FormUsuario.h"
#include "app/Globales.h"
#include "app/UserFactory.h"
#include "core/User.h"
#include "platform/dialogs/Dialogos.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

namespace vorelin {

void TAdministracionUsuarios::Refrescar() {
  // The list is emptied before the role check, so if ExigirAdministrador throws, Usuarios() is
  // left empty rather than showing stale users.
  FUsuarios.clear();
  ExigirAdministrador(CurrentUser());
  FUsuarios = TUserFactory::LoadList();
}

std::unique_ptr<TUser> TAdministracionUsuarios::NuevoUsuario() {
  return std::make_unique<TUser>(-1, QStringLiteral("newusername"), QString(),
                                 QStringLiteral("Nuevo usuario"), 1, QString());
}

void TAdministracionUsuarios::Agregar(TUser& Usuario, const QString& Password) {
  ExigirAdministrador(CurrentUser());
  Usuario.setPassword(Password);
  TUserFactory::Add(Usuario);
}

void TAdministracionUsuarios::Guardar(const TUser& Usuario) {
  ExigirAdministrador(CurrentUser());
  TUserFactory::Save(Usuario);
  // When the saved user has the logged-in user's id, the in-memory current user takes the new
  // values and subscribers are notified, so open windows follow without a new login.
  if (TUser* actual = CurrentUser(); actual && actual->ID == Usuario.ID) {
    actual->Assign(Usuario);
    AvisarCambioUsuarioActual();
  }
}

void TAdministracionUsuarios::Eliminar(const TUser& Usuario) {
  ExigirAdministrador(CurrentUser());
  // The self-deletion rule is checked here as well as in the form, so a direct call still refuses
  // to delete the current user.
  if (!PuedeEliminar(Usuario))
    throw EVorelinAccesoDenegado(QStringLiteral("No puede eliminar su propio usuario"));
  TUserFactory::Delete(Usuario);
}

bool TAdministracionUsuarios::PuedeEliminar(const TUser& Usuario) {
  const TUser* actual = CurrentUser();
  // With no current user every user counts as deletable; otherwise only users whose id differs
  // from the current one.
  return !actual || actual->ID != Usuario.ID;
}

TFormUserMgmt::TFormUserMgmt(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("TFormUserMgmt"));
  setWindowTitle(QStringLiteral("Administración de usuarios"));
  FLista = new QTreeWidget(this);
  FLista->setObjectName(QStringLiteral("lvUsuarios"));
  FLista->setHeaderLabels({QStringLiteral("Nombre"), QStringLiteral("Login"), QStringLiteral("RUT"),
                           QStringLiteral("Emisor DTE")});
  FLista->setRootIsDecorated(false);
  FLista->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FLista->setContextMenuPolicy(Qt::CustomContextMenu);

  FMenu = new QMenu(this);
  FEliminar = FMenu->addAction(QStringLiteral("Eliminar"));
  FEliminar->setObjectName(QStringLiteral("miEliminar"));
  FEliminar->setShortcut(QKeySequence::Delete);
  // Because the action is also added to the dialog, Delete works anywhere inside it, but only
  // while the action is enabled.
  FEliminar->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  addAction(FEliminar);
  FPropiedades = FMenu->addAction(QStringLiteral("Propiedades"));
  FPropiedades->setObjectName(QStringLiteral("miPropiedades"));

  auto* cerrar = new QPushButton(QStringLiteral("Cerrar"), this);
  cerrar->setObjectName(QStringLiteral("btnCerrar"));
  FAgregar = new QPushButton(QStringLiteral("Agregar..."), this);
  FAgregar->setObjectName(QStringLiteral("btnAgregar"));
  auto* fila = new QHBoxLayout;
  fila->addStretch();
  fila->addWidget(FAgregar);
  fila->addWidget(cerrar);
  auto* raiz = new QVBoxLayout(this);
  raiz->addWidget(FLista);
  raiz->addLayout(fila);
  resize(560, 360);

  connect(cerrar, &QPushButton::clicked, this, &QDialog::accept);
  connect(FAgregar, &QPushButton::clicked, this, Protegido([this] { Agregar(); }));
  connect(FPropiedades, &QAction::triggered, this, Protegido([this] { Propiedades(); }));
  connect(FEliminar, &QAction::triggered, this, Protegido([this] { Eliminar(); }));
  connect(FLista, &QTreeWidget::itemDoubleClicked, this, Protegido([this] { Propiedades(); }));
  connect(FLista, &QWidget::customContextMenuRequested, this,
          Protegido([this](const QPoint& p) { MenuContextual(p); }));
  // The enabled state is recomputed on every selection change; when no row is current, u is null
  // and "Eliminar" is disabled.
  connect(FLista, &QTreeWidget::currentItemChanged, this, [this] {
    TUser* u = Seleccionado();
    FEliminar->setEnabled(u && TAdministracionUsuarios::PuedeEliminar(*u));
  });
}

TFormUserMgmt::~TFormUserMgmt() = default;

void TFormUserMgmt::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // The list loads on each showing rather than in the constructor, so reopening the dialog reads
  // the users again.
  EjecutarProtegido([this] { Refrescar(); });
}

void TFormUserMgmt::Refrescar() {
  // If FAdmin.Refrescar throws (for example, for a non-administrator), the button stays disabled
  // and the tree stays empty, because the lines that re-enable it are never reached.
  FAgregar->setEnabled(false);
  FLista->clear();
  FAdmin.Refrescar();
  const QIcon usuario = style()->standardIcon(QStyle::SP_FileDialogDetailedView);
  const QIcon emisor = style()->standardIcon(QStyle::SP_DialogApplyButton);
  for (size_t i = 0; i < FAdmin.Usuarios().size(); ++i) {
    const TUser& u = *FAdmin.Usuarios()[i];
    const bool esEmisor = u.EmisorFacturaElectronica();
    auto* item = new QTreeWidgetItem(FLista, {u.NombreCompleto, u.Username, u.rut().AsString(),
                                              esEmisor ? QStringLiteral("Sí") : QStringLiteral("No")});
    // Each row keeps its user's position in FAdmin.Usuarios(); for example, the third user stores
    // 2, and Seleccionado reads it back.
    item->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
    item->setIcon(0, usuario);
    if (esEmisor) item->setIcon(3, emisor);
  }
  // Every column as wide as its longest text, so that no name is cut.
  FLista->header()->resizeSections(QHeaderView::ResizeToContents);
  // After a reload no row is current yet, so "Eliminar" starts disabled until a selection enables
  // it.
  FEliminar->setEnabled(false);
  FAgregar->setEnabled(true);
}

TUser* TFormUserMgmt::Seleccionado() const {
  QTreeWidgetItem* item = FLista->currentItem();
  if (!item) return nullptr;
  const auto i = item->data(0, Qt::UserRole).toULongLong();
  // If the stored index is past the end of the vector, the result is null instead of an
  // out-of-range access.
  return i < FAdmin.Usuarios().size() ? FAdmin.Usuarios()[i].get() : nullptr;
}

void TFormUserMgmt::MenuContextual(const QPoint& Punto) {
  TUser* u = Seleccionado();
  if (!u) return;
  FEliminar->setEnabled(TAdministracionUsuarios::PuedeEliminar(*u));
  // The request point is relative to the viewport, so it is mapped to screen coordinates for
  // popup.
  FMenu->popup(FLista->viewport()->mapToGlobal(Punto));
}

void TFormUserMgmt::Agregar() {
  // The role is checked before the editor opens, so a non-administrator never gets to fill the
  // form; FAdmin.Agregar checks again before storing.
  ExigirAdministrador(CurrentUser());
  std::unique_ptr<TUser> nuevo = TAdministracionUsuarios::NuevoUsuario();
  TFormUsuario ventana;
  ventana.setUsuario(nuevo.get());
  ventana.setModoAgregar();
  if (ventana.exec() == QDialog::Accepted) {
    try {
      // setModoAgregar forces the password to be assigned, so PasswordInicial returns what was
      // typed, read after the window has closed.
      FAdmin.Agregar(*nuevo, ventana.PasswordInicial());
    } catch (const Exception& e) {
      MostrarMensaje(e.message(), QStringLiteral("Error agregando usuario"), 1);
    }
  }
  // The reload also runs after "Cancelar", so the list always reflects storage.
  Refrescar();
}

void TFormUserMgmt::Propiedades() {
  TUser* u = Seleccionado();
  if (!u) return;
  TFormUsuario ventana;
  ventana.setUsuario(u);
  if (ventana.exec() == QDialog::Accepted) {
    try {
      // The window edits u in place while the user types. If saving throws, or the window was
      // cancelled, the Refrescar below destroys this object and reloads the stored values,
      // discarding the in-memory edits.
      FAdmin.Guardar(*u);
    } catch (const Exception& e) {
      MostrarMensaje(e.message(), QStringLiteral("Error guardando usuario"), 1);
    }
  }
  Refrescar();
}

void TFormUserMgmt::Eliminar() {
  TUser* u = Seleccionado();
  if (!u || !TAdministracionUsuarios::PuedeEliminar(*u)) return;
  const int r =
      Preguntar(QStringLiteral("Eliminar usuario"), QStringLiteral("Esta operación no se puede deshacer"),
                QStringLiteral("Eliminar usuario \"%1\"\nCancelar operación").arg(u->NombreCompleto));
  // Only the first option ("Eliminar usuario") continues; any other answer returns without
  // touching storage or reloading.
  if (r != kPrimeraOpcionDialogo) return;
  try {
    FAdmin.Eliminar(*u);
  } catch (const Exception& e) {
    MostrarMensaje(e.message(), QStringLiteral("Error eliminando usuario"), 1);
  }
  Refrescar();
}

}  // namespace vorelin
