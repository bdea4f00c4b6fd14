/*
 * Implements the user-properties window as a thin widget layer over TEdicionUsuario. A change in a
 * control collects every control into a TControles and calls Aplicar, which writes the values into
 * the received user and reports whether "Aceptar" may be enabled. setUsuario fills the controls
 * with FLlenando raised, so the signals fired while filling neither write back nor recompute.
 * setModoAgregar then switches the window to adding. Because the user object is edited in place,
 * the caller sees the changes even before "Aceptar" and decides whether to store them.
 */
#include "app/FormUsuario.h"

#include "app/Globales.h"
#include "app/Permisos.h"
#include "core/RUT.h"
#include "core/User.h"
#include "platform/dialogs/Dialogos.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vorelin {

// The role combo is filled from this list, and Aplicar copies the combo's text into Rol, so a role
// chosen in the window is always one of these five names.
QStringList TEdicionUsuario::Perfiles() {
  return {QStringLiteral("Agente"), QStringLiteral("Usuario"), QStringLiteral("Contador"),
          QStringLiteral("Sistema"), QStringLiteral("Administrador")};
}

void TEdicionUsuario::Recibir(TUser* Usuario) {
  FUsuario = Usuario;
  // The copy is the snapshot that Aplicar compares against; a null user clears it as well.
  FAnterior = Usuario ? std::make_unique<TUser>(*Usuario) : nullptr;
}

bool TEdicionUsuario::Aplicar(const TControles& c) {
  if (!FUsuario) return false;
  bool passwordBien = true;
  if (c.AsignarPassword) {
    // The password counts only if it is non-empty and both entries match. For example, "abc" and
    // "abd" give false: the password is not set, and Aplicar returns false below, although the
    // other fields are still copied.
    passwordBien = !c.Password.isEmpty() && c.Password == c.PasswordRetype;
    if (passwordBien) FUsuario->setPassword(c.Password);
  }
  FUsuario->Username = c.Login;
  FUsuario->NombreCompleto = c.NombreCompleto;
  FUsuario->SetRutAsInteger(c.Rut);
  FUsuario->Email = c.Email;
  FUsuario->RepresentanteLegal = c.RepresentanteLegal;
  FUsuario->Rol = c.Rol;
  // With no snapshot, or with a bad password, the result is false even after the fields were
  // written.
  if (!FAnterior || !passwordBien) return false;
  // Only login, role, digest, full name and RUT count. A change to only the email or the
  // legal-representative flag leaves "Aceptar" disabled, and a new password counts only through
  // the Digest that setPassword produces.
  return FUsuario->Username != FAnterior->Username || FUsuario->Rol != FAnterior->Rol ||
         FUsuario->Digest != FAnterior->Digest || FUsuario->NombreCompleto != FAnterior->NombreCompleto ||
         FUsuario->RutAsInteger() != FAnterior->RutAsInteger();
}

TFormUsuario::TFormUsuario(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("TFormUsuario"));
  setWindowTitle(QStringLiteral("Propiedades de usuario"));

  auto* paginas = new QTabWidget(this);
  auto* pagina = new QWidget;
  pagina->setObjectName(QStringLiteral("tabConfiguracion"));
  paginas->addTab(pagina, QStringLiteral("Configuración de usuario"));

  auto* datos = new QGroupBox(QStringLiteral("Datos "), pagina);
  auto* f = new QFormLayout(datos);
  auto edit = [this](const char* nombre) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(nombre));
    return e;
  };
  FLogin = edit("editLoginName");
  // The login stays disabled for existing users; only setModoAgregar enables it.
  FLogin->setEnabled(false);
  FNombreCompleto = edit("editNombreCompleto");
  FRut = new QSpinBox(this);
  FRut->setObjectName(QStringLiteral("editRUT"));
  // The number part of the RUT allows up to eight digits; the check digit is computed into FDV and
  // cannot be typed.
  FRut->setRange(0, 99999999);
  FDV = edit("editDV");
  FDV->setReadOnly(true);
  FDV->setFocusPolicy(Qt::NoFocus);
  FDV->setMaxLength(1);
  FDV->setFixedWidth(32);
  FEmail = edit("editCorreoElectronico");
  FAsignarPassword = new QCheckBox(QStringLiteral("Asignar contraseña"), this);
  FAsignarPassword->setObjectName(QStringLiteral("chkAsignarPassword"));
  FPassword = edit("editPasswordInicial");
  FPassword->setEchoMode(QLineEdit::Password);
  FRetype = edit("editPasswordRetype");
  FRetype->setEchoMode(QLineEdit::Password);
  FRepresentante = new QCheckBox(QStringLiteral("Representante legal"), this);
  FRepresentante->setObjectName(QStringLiteral("chkRepresentanteLegal"));
  // The flag stays disabled until showEvent finds that the current user is an administrator.
  FRepresentante->setEnabled(false);
  auto* filaRut = new QHBoxLayout;
  filaRut->addWidget(FRut, 1);
  filaRut->addWidget(new QLabel(QStringLiteral("-"), this));
  filaRut->addWidget(FDV);
  f->addRow(QStringLiteral("Nombre de &usuario:"), FLogin);
  f->addRow(QStringLiteral("&Nombre completo:"), FNombreCompleto);
  // A row holding a layout gets no buddy of its own: the label names the number edit.
  auto* lblRut = new QLabel(QStringLiteral("&RUT:"), this);
  lblRut->setObjectName(QStringLiteral("lblRUT"));
  lblRut->setBuddy(FRut);
  f->addRow(lblRut, filaRut);
  f->addRow(QStringLiteral("&Correo electrónico:"), FEmail);
  f->addRow(FAsignarPassword);
  FLblPassword = new QLabel(QStringLiteral("&Contraseña:"), this);
  FLblPassword->setBuddy(FPassword);
  FLblRetype = new QLabel(QStringLiteral("&Reingrese contraseña:"), this);
  FLblRetype->setBuddy(FRetype);
  f->addRow(FLblPassword, FPassword);
  f->addRow(FLblRetype, FRetype);
  FNoCoinciden = new QLabel(QStringLiteral("Las contraseñas no coinciden"), this);
  FNoCoinciden->setObjectName(QStringLiteral("lblPasswordNoCoinciden"));
  FNoCoinciden->setStyleSheet(QStringLiteral("color: #b00020;"));
  FNoCoinciden->setVisible(false);
  f->addRow(QString(), FNoCoinciden);
  f->addRow(FRepresentante);
  // The password rows start disabled; CambioAsignarPassword switches them with the checkbox.
  for (QWidget* w : {static_cast<QWidget*>(FLblPassword), static_cast<QWidget*>(FPassword),
                     static_cast<QWidget*>(FLblRetype), static_cast<QWidget*>(FRetype)})
    w->setEnabled(false);

  auto* perfil = new QGroupBox(QStringLiteral("Perfil "), pagina);
  auto* fp = new QFormLayout(perfil);
  FPerfil = new QComboBox(this);
  FPerfil->setObjectName(QStringLiteral("cbPerfil"));
  FPerfil->addItems(TEdicionUsuario::Perfiles());
  // No role is preselected. If setUsuario's findText does not find the user's role, it returns -1,
  // which leaves no selection, and AplicarControles would then copy an empty Rol.
  FPerfil->setCurrentIndex(-1);
  fp->addRow(QStringLiteral("Perfil de usuario: "), FPerfil);

  auto* vp = new QVBoxLayout(pagina);
  vp->addWidget(datos);
  vp->addWidget(perfil);

  auto* botones = new QDialogButtonBox(this);
  FAceptar = botones->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
  FAceptar->setObjectName(QStringLiteral("btnOk"));
  FAceptar->setDefault(true);
  // "Aceptar" starts disabled and is enabled only by what Aplicar returns.
  FAceptar->setEnabled(false);
  botones->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole)
      ->setObjectName(QStringLiteral("btnCancel"));
  connect(botones, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(botones, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* raiz = new QVBoxLayout(this);
  raiz->addWidget(paginas);
  raiz->addWidget(botones);

  connect(FRut, &QSpinBox::valueChanged, this, Protegido([this] { CambioRut(); }));
  // The clicked signal fires only on user interaction, so setModoAgregar's setChecked does not
  // trigger it; that is why setModoAgregar calls CambioAsignarPassword itself.
  connect(FAsignarPassword, &QCheckBox::clicked, this, Protegido([this] { CambioAsignarPassword(); }));
  connect(FPassword, &QLineEdit::textChanged, this, Protegido([this] { CambioPassword(); }));
  connect(FRetype, &QLineEdit::textChanged, this, Protegido([this] { CambioPassword(); }));
  for (QLineEdit* e : {FLogin, FNombreCompleto, FEmail})
    connect(e, &QLineEdit::editingFinished, this, Protegido([this] { AplicarControles(); }));
  connect(FRut, &QSpinBox::editingFinished, this, Protegido([this] { AplicarControles(); }));
  connect(FRepresentante, &QCheckBox::clicked, this, Protegido([this] { AplicarControles(); }));
  // This signal also fires during setUsuario's setCurrentIndex; FLlenando makes AplicarControles
  // return early at that moment.
  connect(FPerfil, &QComboBox::currentIndexChanged, this, Protegido([this] { AplicarControles(); }));
}

TFormUsuario::~TFormUsuario() = default;

void TFormUsuario::setUsuario(TUser* Usuario) {
  FEdicion.Recibir(Usuario);
  if (!Usuario) return;
  // While this flag is raised, CambioRut does not write to the user and AplicarControles returns
  // at once, so filling the controls changes nothing and leaves "Aceptar" as it was.
  FLlenando = true;
  FLogin->setText(Usuario->Username);
  FNombreCompleto->setText(Usuario->NombreCompleto);
  FRut->setValue(Usuario->RutAsInteger());
  // An empty check digit means TRUT::IsRUT rejected the number.
  FDV->setText(TRUT::IsRUT(Usuario->RutAsInteger()) ? TRUT(Usuario->RutAsInteger()).DigitoValidador()
                                                    : QString());
  FEmail->setText(Usuario->Email);
  FRepresentante->setChecked(Usuario->RepresentanteLegal);
  FPerfil->setCurrentIndex(FPerfil->findText(Usuario->Rol));
  FLlenando = false;
}

void TFormUsuario::setModoAgregar() {
  FLogin->setEnabled(true);
  FAsignarPassword->setChecked(true);
  // The checkbox is hidden so the password cannot be unassigned while adding.
  FAsignarPassword->hide();
  CambioAsignarPassword();
}

QString TFormUsuario::PasswordInicial() const {
  return FPassword->text();
}

void TFormUsuario::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // The window is centred on its parent only when it has one.
  if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
  const TUser* actual = CurrentUser();
  // With no current user, or with a non-administrator, the legal-representative flag stays locked.
  FRepresentante->setEnabled(actual && actual->Rol == QLatin1String(kRolAdministrador));
}

void TFormUsuario::CambioRut() {
  const int32_t n = FRut->value();
  // The RUT goes straight into the user on every value change, except while filling; the check
  // digit is updated either way.
  if (FEdicion.Usuario() && !FLlenando) FEdicion.Usuario()->SetRutAsInteger(n);
  FDV->setText(TRUT::IsRUT(n) ? TRUT(n).DigitoValidador() : QString());
}

void TFormUsuario::CambioAsignarPassword() {
  const bool si = FAsignarPassword->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(FLblPassword), static_cast<QWidget*>(FPassword),
                     static_cast<QWidget*>(FLblRetype), static_cast<QWidget*>(FRetype)})
    w->setEnabled(si);
  MostrarSiNoCoinciden();
  AplicarControles();
}

void TFormUsuario::MostrarSiNoCoinciden() {
  // Said once the repetition is typed: the reason "Aceptar" stays disabled.
  FNoCoinciden->setVisible(FAsignarPassword->isChecked() && !FRetype->text().isEmpty() &&
                           FPassword->text() != FRetype->text());
}

void TFormUsuario::CambioPassword() {
  MostrarSiNoCoinciden();
  // A mismatch disables "Aceptar" at once without calling Aplicar, so that keystroke does not
  // update the user; matching texts go through the full check.
  if (FPassword->text() != FRetype->text())
    FAceptar->setEnabled(false);
  else
    AplicarControles();
}

void TFormUsuario::AplicarControles() {
  if (FLlenando) return;
  TEdicionUsuario::TControles c;
  c.Login = FLogin->text();
  c.NombreCompleto = FNombreCompleto->text();
  c.Rut = FRut->value();
  c.Email = FEmail->text();
  c.RepresentanteLegal = FRepresentante->isChecked();
  c.Rol = FPerfil->currentText();
  c.AsignarPassword = FAsignarPassword->isChecked();
  c.Password = FPassword->text();
  c.PasswordRetype = FRetype->text();
  // Aplicar has already written the controls into the user even when it returns false.
  FAceptar->setEnabled(FEdicion.Aplicar(c));
}

}  // namespace vorelin
