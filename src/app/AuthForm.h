#pragma once
// The login window "Inicio de sesión": one window serves the three attempts of the login loop,
// so the typed name stays; from the second showing on it beeps, shows the stop picture and
// selects the password.

#include "app/Inicio.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vorelin {

class TAuthForm : public QDialog, public IVentanaInicioSesion {
 public:
  explicit TAuthForm(QWidget* Parent = nullptr);

  bool Mostrar() override;
  // TUserFactory::Load of the two edits; on null shows "Nombre de usuario o contraseña incorrecto".
  std::unique_ptr<TUser> getUser() override;
  QString NombreIngresado() const override;

  QLineEdit* editNombre() const { return FNombre; }
  QLineEdit* editPassword() const { return FPassword; }
  QLabel* lblMessage() const { return FMensaje; }
  bool MuestraPare() const;

  // How getUser finds the user (the user store by default; tests may replace it).
  using TBuscador = std::function<std::unique_ptr<TUser>(const QString&, const QString&)>;
  void setBuscador(TBuscador Buscador) { FBuscador = std::move(Buscador); }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  QLabel* FImagenLogin;
  QLabel* FImagenPare;
  QLabel* FMensaje;
  QLineEdit* FNombre;
  QLineEdit* FPassword;
  QPushButton* FAceptar;
  QPushButton* FCancelar;
  TBuscador FBuscador;
};

}  // namespace vorelin
