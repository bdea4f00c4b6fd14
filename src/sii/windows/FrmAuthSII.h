#pragma once
// "Facturación Electrónica SII": the folios still available per document kind and the import
// of a CAF file. A thin window over TAutorizacionFolios (sii/AutorizacionFolios.h), which
// holds its rules. Controls: the group "Factura Electrónica" with "Información de Folios:",
// the rich-text label `lblFolios` and the button "Importar folios"; the FRMA outcome of the
// last file read under it; "Aceptar" closes the window.

#include "sii/AutorizacionFolios.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QShowEvent;

namespace vorelin {

class TUser;

class TfrmAuthSII : public QDialog {
 public:
  // Loads the summary at once (the label shows it when the window is shown).
  TfrmAuthSII(TSqlConnection& Conn, int32_t RutEmpresa, int32_t UsuarioID, QWidget* Owner = nullptr,
              TAutorizacionFolios::TFuenteRangos Fuente = {});

  // The file chooser of "Importar folios" (an open-file dialog by default).
  void SetElegirArchivo(TAutorizacionFolios::TElegirArchivo Elegir) { FElegir = std::move(Elegir); }
  TAutorizacionFolios& Presentador() { return FPresentador; }

  // Writes the summary and the last outcome into the labels.
  void MostrarRangos();
  // The "Importar folios" button.
  void ImportarFolios();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  QString ElegirConDialogo();

  TAutorizacionFolios FPresentador;
  TAutorizacionFolios::TElegirArchivo FElegir;
  QLabel* FlblFolios;
  QLabel* FlblVerificacion;
  QPushButton* FbtnImportar;
};

// Opens the window modally when the user issues electronic documents; otherwise says why.
void MostrarFacturacionElectronicaSII(QWidget* Owner, TSqlConnection& Conn, int32_t RutEmpresa,
                                      const TUser* Usuario);
// The same on the main data module's connection for the installation company.
void MostrarFacturacionElectronicaSII(QWidget* Owner, const TUser* Usuario);

}  // namespace vorelin
