#pragma once
// "Preferencias locales": how many years of documents the main window lists, kept in the
// per-computer preferences file of the configuration folder.

#include <QDialog>

class QSpinBox;

namespace vorelin {

class TFormPreferenciasLocales : public QDialog {
 public:
  explicit TFormPreferenciasLocales(QWidget* Parent = nullptr);
  QSpinBox* editAntiguedadDocumentos() const { return FAntiguedad; }

 private:
  QSpinBox* FAntiguedad;
};

// The whole dialog run: on "Aceptar" the value is stored and the preferences file saved;
// otherwise nothing changes.
void ConfigurarPreferenciasLocales(QWidget* VentanaPrincipal);

}  // namespace vorelin
