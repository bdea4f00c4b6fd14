#pragma once
// "Propiedades de usuario": edits one user in place; keeps a copy of the user as received (its
// old values) so that "Aceptar" is enabled only when something that matters changed.

#include <QDialog>

#include <cstdint>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace vorelin {

class TUser;

// The window's rules without widgets.
class TEdicionUsuario {
 public:
  struct TControles {
    QString Login;
    QString NombreCompleto;
    int32_t Rut = 0;
    QString Email;
    bool RepresentanteLegal = false;
    QString Rol;
    bool AsignarPassword = false;
    QString Password;
    QString PasswordRetype;
  };

  // Keeps the reference and replaces the old values by a copy of the user.
  void Recibir(TUser* Usuario);
  // Copies the controls into the user (setting the password when asked) and returns whether
  // "Aceptar" is enabled.
  bool Aplicar(const TControles& Controles);

  TUser* Usuario() const { return FUsuario; }
  const TUser* Anterior() const { return FAnterior.get(); }

  // The five roles in the order the window offers them.
  static QStringList Perfiles();

 private:
  TUser* FUsuario = nullptr;
  std::unique_ptr<TUser> FAnterior;
};

class TFormUsuario : public QDialog {
 public:
  explicit TFormUsuario(QWidget* Parent = nullptr);
  ~TFormUsuario() override;

  // Fills the controls from the user (kept by reference, changed in place).
  void setUsuario(TUser* Usuario);
  // The window adds a user: the login name is editable and the password is always assigned.
  void setModoAgregar();
  QString PasswordInicial() const;
  TEdicionUsuario& Edicion() { return FEdicion; }

  // Copies the controls into the user and enables "Aceptar" accordingly.
  void AplicarControles();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void CambioRut();
  void CambioAsignarPassword();
  void CambioPassword();
  void MostrarSiNoCoinciden();

  TEdicionUsuario FEdicion;
  bool FLlenando = false;
  QLineEdit* FLogin;
  QLineEdit* FNombreCompleto;
  QSpinBox* FRut;
  QLineEdit* FDV;
  QLineEdit* FEmail;
  QCheckBox* FAsignarPassword;
  QLabel* FLblPassword;
  QLineEdit* FPassword;
  QLabel* FLblRetype;
  QLineEdit* FRetype;
  QLabel* FNoCoinciden;
  QCheckBox* FRepresentante;
  QComboBox* FPerfil;
  QPushButton* FAceptar;
};

}  // namespace vorelin
