/*
 * Builds the login dialog: a white top band with a login picture, a stop picture and a message,
 * then the name and password edits, and buttons wired to accept and reject. Mostrar runs it
 * modally and reports whether it was accepted. getUser hands the typed name and password to
 * FBuscador, which is TUserFactory::Load unless setBuscador replaced it, and reports a failure in
 * the message label. Because a failure leaves the name in its edit, showEvent treats a non-empty
 * name as a repeated attempt.
 */
#include "app/AuthForm.h"

#include "app/UserFactory.h"
#include "core/User.h"
#include "platform/crypto/Borrado.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vorelin {

TAuthForm::TAuthForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("TAuthForm"));
  setWindowTitle(QStringLiteral("Inicio de sesión"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  auto* superior = new QWidget(this);
  superior->setObjectName(QStringLiteral("pnlSuperior"));
  superior->setAutoFillBackground(true);
  QPalette pal = superior->palette();
  pal.setColor(QPalette::Window, Qt::white);
  pal.setColor(QPalette::WindowText, Qt::black);
  superior->setPalette(pal);
  FImagenLogin = new QLabel(superior);
  FImagenLogin->setObjectName(QStringLiteral("imgLogin"));
  FImagenLogin->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(32, 32));
  FImagenPare = new QLabel(superior);
  FImagenPare->setObjectName(QStringLiteral("imgStop"));
  FImagenPare->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
  // Hidden until showEvent finds a name already typed; nothing in this window hides it again.
  FImagenPare->hide();
  FMensaje = new QLabel(QStringLiteral("Ingrese sus datos para iniciar sesión"), superior);
  FMensaje->setObjectName(QStringLiteral("lblMessage"));
  // Plain text, so a message is never read as markup.
  FMensaje->setTextFormat(Qt::PlainText);
  auto* filaSuperior = new QHBoxLayout(superior);
  filaSuperior->addWidget(FImagenLogin);
  filaSuperior->addWidget(FImagenPare);
  filaSuperior->addWidget(FMensaje, 1);

  FNombre = new QLineEdit(this);
  FNombre->setObjectName(QStringLiteral("editNombre"));
  FPassword = new QLineEdit(this);
  FPassword->setObjectName(QStringLiteral("editPassword"));
  FPassword->setEchoMode(QLineEdit::Password);
  auto* formulario = new QFormLayout;
  formulario->addRow(QStringLiteral("Nombre de usuario"), FNombre);
  formulario->addRow(QStringLiteral("Contraseña"), FPassword);

  auto* botones = new QDialogButtonBox(this);
  FAceptar = botones->addButton(QStringLiteral("Iniciar sesión"), QDialogButtonBox::AcceptRole);
  FAceptar->setObjectName(QStringLiteral("btnOk"));
  FAceptar->setDefault(true);
  FCancelar = botones->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
  FCancelar->setObjectName(QStringLiteral("btnCancel"));
  connect(botones, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(botones, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* raiz = new QVBoxLayout(this);
  // No top or side margin, so the white band reaches the window's edges; the body below gets its
  // own margins.
  raiz->setContentsMargins(0, 0, 0, 8);
  raiz->addWidget(superior);
  auto* cuerpo = new QVBoxLayout;
  cuerpo->setContentsMargins(12, 8, 12, 0);
  cuerpo->addLayout(formulario);
  cuerpo->addWidget(botones);
  raiz->addLayout(cuerpo);
  setMinimumWidth(380);

  // The default finder; tests may swap it through setBuscador before getUser is called.
  FBuscador = [](const QString& n, const QString& p) { return TUserFactory::Load(n, p); };
}

bool TAuthForm::Mostrar() {
  return exec() == QDialog::Accepted;
}

std::unique_ptr<TUser> TAuthForm::getUser() {
  // Copied to a local so the copy can be wiped with BorrarSecreto right after the lookup, whatever
  // the lookup returns.
  QString password = FPassword->text();
  auto u = FBuscador(FNombre->text(), password);
  BorrarSecreto(password);
  // On failure the password stays in its edit, so the next showing can select it for retyping; on
  // success the edit is cleared.
  if (!u)
    FMensaje->setText(QStringLiteral("Nombre de usuario o contraseña incorrecto"));
  else
    FPassword->clear();  // not kept in the window once it served
  return u;
}

QString TAuthForm::NombreIngresado() const {
  return FNombre->text();
}

bool TAuthForm::MuestraPare() const {
  // True once any showing found a name typed, since the stop picture is never hidden afterwards.
  return !FImagenPare->isHidden();
}

void TAuthForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Centred on the parent when there is one; otherwise the position is left as it is.
  if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
  // The first showing has an empty name and skips this branch. After a failed getUser the name is
  // still there, so the next Mostrar beeps, swaps the pictures and selects the old password.
  if (!FNombre->text().isEmpty()) {
    QApplication::beep();
    FImagenLogin->hide();
    FImagenPare->show();
    FPassword->selectAll();
    FPassword->setFocus();
  }
}

}  // namespace vorelin
