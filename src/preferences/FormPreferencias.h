#pragma once
// The one window of vorelin_ajustes, "Preferencias del sistema": the database connection of
// one configuration folder (server, port, catalogue, user, password), written to its
// "vorelin.cfg" where the main program reads it at start-up.

#include <QDialog>
#include <QString>

#include <memory>

class QGroupBox;
class QLineEdit;
class QSpinBox;
class QTabWidget;

namespace vorelin {
class TSettings;
}

namespace vorelin::ajustes {

// The window's rules without widgets: choose the folder, load its settings and write them back
// at once (so the file exists in its current form), then save the edited values.
class TAjustes {
 public:
  enum class TResultadoApertura { Abierta, SinConfiguracion, Cancelada, Error };

  // Chooses among the configurations of the base folder (one is taken at once).
  TResultadoApertura Abrir();
  TSettings* Settings() const { return FSettings.get(); }
  // The values of the five edits into the settings, then the file.
  void Guardar(const QString& Host, int Port, const QString& Schema, const QString& Username,
               const QString& Password);

  static constexpr const char* kMensajeError =
      "No se puede completar operación - intente instalando nuevamente la aplicación";

 private:
  void Cargar(const QString& Folder);
  std::unique_ptr<TSettings> FSettings;
};

class TFormPreferencias : public QDialog {
 public:
  explicit TFormPreferencias(QWidget* Parent = nullptr);
  ~TFormPreferencias() override;

  // FormCreate: opens the configuration and fills the edits; false when the program must end.
  // With Error the message has been shown.
  TAjustes::TResultadoApertura Abrir();
  TAjustes& Ajustes() { return FAjustes; }

 private:
  void Aceptar();

  TAjustes FAjustes;
  QTabWidget* FPaginas;
  QGroupBox* FGrpDB;
  QGroupBox* FGrpUsuarios;
  QWidget* FTabUsuario;
  QWidget* FTabVars;
  QLineEdit* FHost;
  QSpinBox* FPort;
  QLineEdit* FSchema;
  QLineEdit* FUsername;
  QLineEdit* FPassword;
};

}  // namespace vorelin::ajustes
