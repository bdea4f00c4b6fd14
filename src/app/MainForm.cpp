/*
 * Builds the main window after login. Each action is made through Acciones().Crear, and its body
 * is wrapped in Ejecutar so the user's permission is checked again each time it is triggered.
 * After all actions exist, the constructor builds the permission tables and turns each action into
 * a permission entry from the current user's role. It then disables the actions that user may not
 * run. A subscription keeps the status bar's user label current, and the destructor cancels it and
 * frees the permission tables.
 */
#include "app/MainForm.h"

#include "app/FormPreferencias.h"
#include "app/FormPreferenciasLocales.h"
#include "app/Globales.h"
#include "app/Inicio.h"
#include "app/Permisos.h"
#include "db/MainDataModule.h"
#include "reports/windows/VentanasReportes.h"
#include "sii/DAOSII_Folios.h"
#include "sii/windows/FrmAuthSII.h"
#include "core/User.h"
#include "core/VorelinSetup.h"
#include "platform/dialogs/Dialogos.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>

namespace vorelin {

TMainForm::TMainForm() : TVorelinForm(QStringLiteral("TMainForm")) {
  const TVorelinSetup* setup = GlobalSetupPrograma();
  // Without a setup the title has no trade name.
  setWindowTitle(setup ? TituloAplicacionConEmpresa(setup->NombreFantasia) : TituloAplicacion());

  // Ejecutar checks under this same string. The permission list built at the end of the
  // constructor is keyed by the actions' object names, and a name missing from the list is
  // allowed, so the two strings have to agree.
  QAction* preferencias = Acciones().Crear(
      QStringLiteral("acPreferencias"), QStringLiteral("Preferencias globales..."),
      [this] { Ejecutar(QStringLiteral("acPreferencias"), [this] { MostrarPreferencias(this); }); });
  preferencias->setToolTip(QStringLiteral("Permite editar las opciones globales del sistema"));
  QAction* facturaElectronica = Acciones().Crear(
      QStringLiteral("acConfigurarFacturaElectronica"), QStringLiteral("Configuración factura electrónica"), [this] {
        Ejecutar(QStringLiteral("acConfigurarFacturaElectronica"),
                 [this] { MostrarFacturacionElectronicaSII(this, CurrentUser()); });
      });
  QAction* vinculosFolios = Acciones().Crear(
      QStringLiteral("acActualizarVinculosFacturasFolios"), QStringLiteral("Actualizar vínculos entre facturas y folios"),
      [this] {
        Ejecutar(QStringLiteral("acActualizarVinculosFacturasFolios"), [this] {
          // With no setup the action does nothing and shows nothing.
          const TVorelinSetup* s = GlobalSetupPrograma();
          if (!s) return;
          // Links the invoices to their folios for the company's RUT, given as an integer; only a
          // false result shows the error, whose detail is in the log.
          if (!ActualizarFoliosDocumentos(MainDataModule().MainConnection(), s->rut().AsInteger()))
            MostrarError(QStringLiteral("Actualizar vínculos entre facturas y folios"),
                         QStringLiteral("No se pudieron actualizar los vínculos entre facturas y folios; "
                                        "el detalle quedó en el registro del programa."),
                         QString(), QString());
        });
      });
  QAction* locales = Acciones().Crear(
      QStringLiteral("acPreferenciasLocales"), QStringLiteral("Preferencias locales..."), [this] {
        Ejecutar(QStringLiteral("acPreferenciasLocales"), [this] { ConfigurarPreferenciasLocales(this); });
      });
  // Not wrapped in Ejecutar: closing the window runs no permission check when triggered.
  QAction* salir = Acciones().Crear(QStringLiteral("acSalir"), QStringLiteral("Salir"), [this] { close(); });

  QWidget* archivo = AgregarPestana(QStringLiteral("tabArchivo"), QStringLiteral("Archivo"));
  AgregarGrupo(archivo, QStringLiteral("grpPreferencias"), QStringLiteral("Preferencias"),
               {preferencias, facturaElectronica, vinculosFolios, locales});
  AgregarGrupo(archivo, QStringLiteral("grpSalir"), QStringLiteral("Sesión"), {salir});
  // "Editar plantillas": one action per template, each checked against its own permission.
  auto* plantillas = new QMenu(this);
  plantillas->setObjectName(QStringLiteral("mnuEditarPlantillas"));
  for (const TAccionEditarPlantilla& p : AccionesEditarPlantillas()) {
    // p is captured by value, so each action keeps its own template and name.
    QAction* a = Acciones().Crear(p.Nombre, p.Caption, [this, p] {
      Ejecutar(p.Nombre, [p] { EditarPlantilla(p.Plantilla); });
    });
    plantillas->addAction(a);
  }
  auto* editarPlantillas = new QAction(QStringLiteral("Editar plantillas"), this);
  editarPlantillas->setObjectName(QStringLiteral("acMenuEditarPlantillas"));
  editarPlantillas->setMenu(plantillas);
  QWidget* administracion = AgregarPestana(QStringLiteral("tabAdministracion"), QStringLiteral("ADMINISTRACIÓN Y LIBROS"));
  AgregarGrupo(administracion, QStringLiteral("grpConfiguracion"), QStringLiteral("Configuración"), {editarPlantillas});
  auto* empresa = new QLabel(this);
  empresa->setObjectName(QStringLiteral("lblEmpresa"));
  // Plain text, so a company name is never read as markup.
  empresa->setTextFormat(Qt::PlainText);
  empresa->setAlignment(Qt::AlignCenter);
  // The label stays empty without a setup.
  if (setup) empresa->setText(setup->RazonSocial + QStringLiteral("\nRUT ") + setup->rut().AsString());
  setCentralWidget(empresa);

  // The user at construction decides every verdict below; the verdicts do not follow later user
  // changes.
  const TUser* u = CurrentUser();
  FUsuario = new QLabel(this);
  FUsuario->setObjectName(QStringLiteral("acUsuario"));
  FUsuario->setTextFormat(Qt::PlainText);
  statusBar()->addPermanentWidget(FUsuario);
  MostrarUsuario();
  // The subscription id is kept so that the destructor can cancel it.
  FSuscripcionUsuario = SuscribirCambioUsuarioActual([this] { MostrarUsuario(); });

  // Creating the tables drops any list that already exists. AplicarPermisos raises on a repeated
  // name, so every action name from Acciones() has to be unique.
  CrearTablasPermisos();
  QList<TAccionPermiso> acciones;
  for (QAction* a : Acciones().Todas()) acciones.append({a->objectName(), a->text()});
  AplicarPermisos(u, acciones);
  // Only disables: an action that is disabled for another reason is left as it is.
  ActualizarPermisos();
  resize(900, 600);
}

TMainForm::~TMainForm() {
  // The subscription goes first, so no user change reaches this window while its tables are being
  // freed.
  CancelarSuscripcionUsuarioActual(FSuscripcionUsuario);
  LiberarTablasPermisos();
}

void TMainForm::MostrarUsuario() {
  const TUser* u = CurrentUser();
  // Shows an empty panel while no user is logged in.
  FUsuario->setText(u ? QStringLiteral("Usuario: %1 (%2)").arg(u->NombreCompleto, u->Rol) : QString());
}

void TMainForm::Ejecutar(const QString& Accion, const std::function<void()>& Hacer) {
  // Checks with the user current at trigger time; with no user every action is refused.
  EjecutarConPermiso(CurrentUser(), Accion, Hacer);
}

void TMainForm::ActualizarPermisos() {
  // With no current user TienePermisoAccion is false, so every enabled action gets disabled.
  for (QAction* a : Acciones().Todas())
    if (a->isEnabled() && !TienePermisoAccion(CurrentUser(), a->objectName())) a->setEnabled(false);
}

}  // namespace vorelin
