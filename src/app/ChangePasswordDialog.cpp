/*
 * Builds the "Cambiar contraseña" dialog from three password edits. Each edit's textChanged calls
 * Revisar, the only code that enables "Aceptar" or shows the mismatch label, so both follow every
 * keystroke. "Aceptar" starts disabled and the label hidden, which is what Revisar gives for three
 * empty fields. Vaciar clears the edits, and each edit that held text then runs Revisar again.
 * After acceptance, callers read the current and new passwords; the repetition is not exposed.
 */
#include "app/ChangePasswordDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorelin {

TChangePasswordDialog::TChangePasswordDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("TChangePasswordDialog"));
  setWindowTitle(QStringLiteral("Cambiar contraseña"));
  // Shared setup for the three edits: masked input, and a Revisar call on every change.
  auto edit = [this](const char* nombre) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(nombre));
    e->setEchoMode(QLineEdit::Password);
    connect(e, &QLineEdit::textChanged, this, [this] { Revisar(); });
    return e;
  };
  FActual = edit("editOldPassword");
  FNueva = edit("editNewPassword");
  FRepetida = edit("editNewPasswordRetype");
  auto* f = new QFormLayout;
  f->addRow(QStringLiteral("&Contraseña actual:"), FActual);
  f->addRow(QStringLiteral("Contraseña &nueva:"), FNueva);
  f->addRow(QStringLiteral("Repita nueva contraseña:"), FRepetida);
  FNoCoinciden = new QLabel(QStringLiteral("Las contraseñas no coinciden"), this);
  FNoCoinciden->setObjectName(QStringLiteral("lblPasswordNoCoinciden"));
  FNoCoinciden->setStyleSheet(QStringLiteral("color: #b00020;"));
  FNoCoinciden->setVisible(false);
  f->addRow(QString(), FNoCoinciden);
  auto* botones = new QDialogButtonBox(this);
  FAceptar = botones->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
  FAceptar->setObjectName(QStringLiteral("btnOk"));
  FAceptar->setDefault(true);
  // Disabled at the start because all three fields begin empty.
  FAceptar->setEnabled(false);
  botones->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole)
      ->setObjectName(QStringLiteral("btnCancel"));
  connect(botones, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(botones, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* raiz = new QVBoxLayout(this);
  raiz->addLayout(f);
  raiz->addWidget(botones);
}

void TChangePasswordDialog::Vaciar() {
  FActual->clear();
  FNueva->clear();
  FRepetida->clear();
}

QString TChangePasswordDialog::PasswordActual() const {
  return FActual->text();
}
QString TChangePasswordDialog::PasswordNueva() const {
  return FNueva->text();
}

// For example, with new "abc" and repetition "ab", the button is disabled and the label shown.
// With repetition "abc" and an empty current password, the button is still disabled but the label
// is hidden. With all three filled and the two new ones equal, the button is enabled.
void TChangePasswordDialog::Revisar() {
  // A mistyped repetition would store a password the user does not know.
  FAceptar->setEnabled(!FActual->text().isEmpty() && !FNueva->text().isEmpty() &&
                       !FRepetida->text().isEmpty() && FNueva->text() == FRepetida->text());
  // Why "Aceptar" stays disabled once the repetition is typed.
  FNoCoinciden->setVisible(!FRepetida->text().isEmpty() && FNueva->text() != FRepetida->text());
}

}  // namespace vorelin
