#pragma once
// "Preferencias del sistema" of the main program: the logged-in user with the password change;
// for administrators the database connection of the active configuration and the user
// administration; and the installation's setup data, read-only.

#include <QDialog>
#include <QList>
#include <QPair>

class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QTreeWidget;

namespace vorelin {

class TVorelinSetup;

class TFormPreferencias : public QDialog {
 public:
  // FormCreate: fills the edits from the program-wide settings and saves them at once.
  explicit TFormPreferencias(QWidget* Parent = nullptr);

  QTabWidget* pagePreferencias() const { return FPaginas; }

  // The properties of the setup as the inspector shows them (a RUT in display form).
  static QList<QPair<QString, QString>> PropiedadesSetup(const TVorelinSetup& Setup);
  // The HTML of lblInfoUsuario for the current user (names escaped).
  static QString InfoUsuario();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void Aceptar();
  void CambiarContrasena();
  void ConfigurarUsuarios();

  QTabWidget* FPaginas;
  QWidget* FTabUsuario;
  QWidget* FTabAdmin;
  QWidget* FTabVars;
  QLabel* FInfoUsuario;
  QGroupBox* FGrpDB;
  QGroupBox* FGrpUsuarios;
  QLineEdit* FHost;
  QSpinBox* FPort;
  QLineEdit* FUsername;
  QLineEdit* FPassword;
  QLineEdit* FSchema;
  QTreeWidget* FInspector;
};

// Opens the dialog modally (action acPreferencias).
void MostrarPreferencias(QWidget* Parent = nullptr);

}  // namespace vorelin
