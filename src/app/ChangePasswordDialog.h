#pragma once
// "Cambiar contraseña": current password, new password and its repetition. "Aceptar" is enabled
// when all three are filled and the two new ones are equal; a label says when they differ.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vorelin {

class TChangePasswordDialog : public QDialog {
 public:
  explicit TChangePasswordDialog(QWidget* Parent = nullptr);

  void Vaciar();
  QString PasswordActual() const;
  QString PasswordNueva() const;
  QPushButton* btnOk() const { return FAceptar; }

 private:
  void Revisar();

  QLineEdit* FActual;
  QLineEdit* FNueva;
  QLineEdit* FRepetida;
  QPushButton* FAceptar;
  QLabel* FNoCoinciden;
};

}  // namespace vorelin
