/*
 * Builds the "Preferencias del sistema" dialog with three tabs: the logged-in user's data with a
 * password change, administration (database server fields and user management), and read-only
 * installation data. The constructor fills the server fields from GlobalSettings when they exist.
 * Each showEvent recomputes admin visibility, the installation tree and the user text from
 * CurrentUser and GlobalSetupPrograma, so they reflect the moment of showing. Accepting goes
 * through Aceptar, which writes the five server fields back to the settings and saves them before
 * closing; Cancel only rejects.
 */
#include "app/FormPreferencias.h"

#include "app/ChangePasswordDialog.h"
#include "app/FormUserMgmt.h"
#include "app/Globales.h"
#include "app/Permisos.h"
#include "app/UserFactory.h"
#include "core/Settings.h"
#include "core/User.h"
#include "core/VorelinSetup.h"
#include "platform/dialogs/Dialogos.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vorelin {

namespace {
// An invalid or null date gives an empty cell; otherwise day-month-year, for example 22-08-2014.
QString Fecha(const QDate& d) {
  return d.isValid() ? d.toString(QStringLiteral("dd-MM-yyyy")) : QString();
}
QString SiNo(bool v) {
  return v ? QStringLiteral("Sí") : QStringLiteral("No");
}
}  // namespace

TFormPreferencias::TFormPreferencias(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("TFormPreferencias"));
  setWindowTitle(QStringLiteral("Preferencias del sistema"));

  FPaginas = new QTabWidget(this);
  FPaginas->setObjectName(QStringLiteral("pagePreferencias"));

  // Created without a parent; addTab below reparents it to the tab widget, as with the other two
  // pages.
  FTabUsuario = new QWidget;
  FTabUsuario->setObjectName(QStringLiteral("tabUsuario"));
  auto* grpInfo = new QGroupBox(QStringLiteral("Información de Usuario"), FTabUsuario);
  FInfoUsuario = new QLabel(grpInfo);
  FInfoUsuario->setObjectName(QStringLiteral("lblInfoUsuario"));
  FInfoUsuario->setTextFormat(Qt::RichText);
  auto* btnPassword = new QPushButton(QStringLiteral("Cambiar contraseña..."), grpInfo);
  btnPassword->setObjectName(QStringLiteral("btnChangePassword"));
  auto* vi = new QVBoxLayout(grpInfo);
  vi->addWidget(FInfoUsuario);
  vi->addWidget(btnPassword, 0, Qt::AlignLeft);
  auto* vu = new QVBoxLayout(FTabUsuario);
  vu->addWidget(grpInfo);
  vu->addStretch();

  FTabAdmin = new QWidget;
  FTabAdmin->setObjectName(QStringLiteral("tabAdmin"));
  FGrpDB = new QGroupBox(QStringLiteral("Servidor de base de datos"), FTabAdmin);
  FGrpDB->setObjectName(QStringLiteral("grpDBServer"));
  auto* fdb = new QFormLayout(FGrpDB);
  FHost = new QLineEdit(QStringLiteral("localhost"), FGrpDB);
  FHost->setObjectName(QStringLiteral("editHost"));
  FPort = new QSpinBox(FGrpDB);
  FPort->setObjectName(QStringLiteral("editPort"));
  // Accepts 21 to 999999; the default 3306 holds only when there are no settings to load.
  FPort->setRange(21, 999999);
  FPort->setValue(3306);
  FUsername = new QLineEdit(FGrpDB);
  FUsername->setObjectName(QStringLiteral("editUsername"));
  FPassword = new QLineEdit(FGrpDB);
  FPassword->setObjectName(QStringLiteral("editPassword"));
  FPassword->setEchoMode(QLineEdit::Password);
  FSchema = new QLineEdit(FGrpDB);
  FSchema->setObjectName(QStringLiteral("editDatabaseSchema"));
  fdb->addRow(QStringLiteral("&Servidor:"), FHost);
  fdb->addRow(QStringLiteral("&Puerto:"), FPort);
  fdb->addRow(QStringLiteral("&Usuario:"), FUsername);
  fdb->addRow(QStringLiteral("C&ontraseña:"), FPassword);
  fdb->addRow(QStringLiteral("&Catálogo:"), FSchema);
  FGrpUsuarios = new QGroupBox(QStringLiteral("Administración de usuarios"), FTabAdmin);
  FGrpUsuarios->setObjectName(QStringLiteral("grpUsuarios"));
  auto* lblUsuarios = new QLabel(
      QStringLiteral("Agregue, modifique o elimine los usuarios que pueden iniciar sesión en el sistema."),
      FGrpUsuarios);
  lblUsuarios->setWordWrap(true);
  auto* btnUsuarios = new QPushButton(QStringLiteral("Administrar usuarios..."), FGrpUsuarios);
  btnUsuarios->setObjectName(QStringLiteral("btnConfigurarUsuarios"));
  auto* vgu = new QVBoxLayout(FGrpUsuarios);
  vgu->addWidget(lblUsuarios);
  vgu->addWidget(btnUsuarios, 0, Qt::AlignLeft);
  auto* va = new QVBoxLayout(FTabAdmin);
  va->addWidget(FGrpDB);
  va->addWidget(FGrpUsuarios);
  va->addStretch();

  FTabVars = new QWidget;
  FTabVars->setObjectName(QStringLiteral("tabVars"));
  auto* lblVars = new QLabel(QStringLiteral("Datos de la instalación (solo lectura):"), FTabVars);
  FInspector = new QTreeWidget(FTabVars);
  FInspector->setObjectName(QStringLiteral("inspVariables"));
  FInspector->setHeaderLabels({QStringLiteral("Propiedad"), QStringLiteral("Valor")});
  FInspector->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* vv = new QVBoxLayout(FTabVars);
  vv->addWidget(lblVars);
  vv->addWidget(FInspector);

  FPaginas->addTab(FTabUsuario, QStringLiteral("Preferencias"));
  FPaginas->addTab(FTabAdmin, style()->standardIcon(QStyle::SP_DriveNetIcon),
                   QStringLiteral("Administración"));
  FPaginas->addTab(FTabVars, QStringLiteral("Variables del Sistema"));
  // The administration page starts current; showEvent moves a non-admin off it.
  FPaginas->setCurrentWidget(FTabAdmin);

  auto* botones = new QDialogButtonBox(this);
  auto* ok = botones->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btnOk"));
  ok->setDefault(true);
  botones->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole)
      ->setObjectName(QStringLiteral("btnCancel"));
  // Acceptance runs Aceptar, which stores the settings and then calls accept, rather than going
  // straight to accept like Cancel.
  connect(botones, &QDialogButtonBox::accepted, this, Protegido([this] { Aceptar(); }));
  connect(botones, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(btnPassword, &QPushButton::clicked, this, Protegido([this] { CambiarContrasena(); }));
  connect(btnUsuarios, &QPushButton::clicked, this, Protegido([this] { ConfigurarUsuarios(); }));

  auto* raiz = new QVBoxLayout(this);
  raiz->addWidget(FPaginas);
  raiz->addWidget(botones);
  resize(460, 520);

  // Without settings, the fields keep localhost, 3306 and empty texts.
  if (TSettings* s = GlobalSettings()) {
    FHost->setText(s->Host);
    FPort->setValue(s->Port);
    FSchema->setText(s->Schema);
    FUsername->setText(s->Username);
    FPassword->setText(s->Password);
    s->SaveToDefaultFile();
  }
}

void TFormPreferencias::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
  const TUser* u = CurrentUser();
  // Admin only when a user is logged in and its Rol equals kRolAdministrador; with no user the
  // admin parts are hidden.
  const bool admin = u && u->Rol == QLatin1String(kRolAdministrador);
  // The groups are hidden as well as the tab.
  FGrpDB->setVisible(admin);
  FGrpUsuarios->setVisible(admin);
  // Moved off the page before it is hidden: hiding the current page would make the next one,
  // "Variables del Sistema", current.
  if (!admin && FPaginas->currentWidget() == FTabAdmin) FPaginas->setCurrentWidget(FTabUsuario);
  FPaginas->setTabVisible(FPaginas->indexOf(FTabAdmin), admin);
  // Cleared on every showing so repeated showings do not add the installation items twice; with no
  // setup the tree stays empty.
  FInspector->clear();
  if (const TVorelinSetup* setup = GlobalSetupPrograma()) {
    auto* categoria = new QTreeWidgetItem(FInspector, {QStringLiteral("Instalación")});
    // One row per pair, in the order PropiedadesSetup returns them.
    for (const auto& [nombre, valor] : PropiedadesSetup(*setup))
      new QTreeWidgetItem(categoria, {nombre, valor});
    categoria->setExpanded(true);
    FInspector->header()->resizeSections(QHeaderView::ResizeToContents);
  }
  FInfoUsuario->setText(InfoUsuario());
}

// Empty when no user is logged in. The name and full name are escaped because the label shows rich
// text; the RUT goes in as AsString returns it.
QString TFormPreferencias::InfoUsuario() {
  const TUser* u = CurrentUser();
  if (!u) return {};
  return QStringLiteral("Nombre de usuario: <b>") + EscaparHtml(u->Username) + QStringLiteral("</b><br>") +
         QStringLiteral("Nombre completo: <b>") + EscaparHtml(u->NombreCompleto) +
         QStringLiteral("</b><br>") + QStringLiteral("RUT: <b>") + u->rut().AsString() +
         QStringLiteral("</b>");
}

QList<QPair<QString, QString>> TFormPreferencias::PropiedadesSetup(const TVorelinSetup& s) {
  QStringList docs;
  // Authorised document types joined with ", ", for example "33, 61"; empty when there are none.
  for (int32_t d : s.DocumentosAutorizados) docs << QString::number(d);
  QStringList actecos;
  // Looks at the six activity slots 0 to 5 and skips zeros; slots holding 475201, 0, 0, 0, 0, 0
  // give "475201".
  for (int i = 0; i < 6; ++i)
    if (s.GetActeco(i) != 0) actecos << QString::number(s.GetActeco(i));
  return {{QStringLiteral("BaseDir"), s.BasePath()},
          {QStringLiteral("RUT"), s.rut().AsString()},
          {QStringLiteral("RazonSocial"), s.RazonSocial},
          {QStringLiteral("NombreFantasia"), s.NombreFantasia},
          {QStringLiteral("Giro"), s.Giro},
          {QStringLiteral("Direccion"), s.Direccion},
          {QStringLiteral("Comuna"), s.Comuna},
          {QStringLiteral("Ciudad"), s.Ciudad},
          {QStringLiteral("Pais"), s.Pais},
          {QStringLiteral("Email"), s.Email},
          {QStringLiteral("Fono"), s.Fono},
          {QStringLiteral("Website"), s.Website},
          {QStringLiteral("OficinaSII"), s.OficinaSII},
          {QStringLiteral("ActividadesEconomicas"), actecos.join(QStringLiteral(", "))},
          {QStringLiteral("NumeroResolucion"), QString::number(s.NumeroResolucion)},
          {QStringLiteral("FechaResolucion"), Fecha(s.FechaResolucion)},
          {QStringLiteral("AutorizadoDesde"), Fecha(s.AutorizadoDesde)},
          {QStringLiteral("EmiteFacturasElectronicas"), SiNo(s.EmiteFacturasElectronicas)},
          {QStringLiteral("DocumentosAutorizados"), docs.join(QStringLiteral(", "))},
          {QStringLiteral("Certificacion"), SiNo(s.Certificacion)}};
}

// Copies all five server fields and saves them; with no settings it only closes the dialog.
void TFormPreferencias::Aceptar() {
  if (TSettings* s = GlobalSettings()) {
    s->Host = FHost->text();
    s->Port = FPort->value();
    s->Schema = FSchema->text();
    s->Username = FUsername->text();
    s->Password = FPassword->text();
    s->SaveToDefaultFile();
  }
  accept();
}

void TFormPreferencias::CambiarContrasena() {
  TChangePasswordDialog dialogo(this);
  // Cleared before each showing; it returns silently on Cancel or when no user is logged in.
  dialogo.Vaciar();
  if (dialogo.exec() != QDialog::Accepted) return;
  TUser* u = CurrentUser();
  if (!u) return;
  try {
    // Qualified because the member function of the same name would otherwise hide the free
    // function.
    vorelin::CambiarContrasena(*u, dialogo.PasswordActual(), dialogo.PasswordNueva());
  } catch (const Exception& e) {
    // On failure the message is shown and the success notice below is skipped.
    MostrarMensaje(e.message(), QStringLiteral("Error cambiando contraseña"), 1);
    return;
  }
  MostrarMensaje(QStringLiteral("Su contraseña fue cambiada."), QStringLiteral("Contraseña cambiada"), 0);
}

void TFormPreferencias::ConfigurarUsuarios() {
  // The administrator check runs before the user window is created.
  ExigirAdministrador(CurrentUser());
  TFormUserMgmt ventana;
  ventana.exec();
}

// Modal; the result is not used here, since Aceptar has already stored the settings when it
// matters.
void MostrarPreferencias(QWidget* Parent) {
  TFormPreferencias dialogo(Parent);
  dialogo.exec();
}

}  // namespace vorelin
