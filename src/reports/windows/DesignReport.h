#pragma once
// The template designer: the template's JSON in an editor, a live preview of it printing a
// sample document, and the list of the fields a template can print (with buttons that copy a
// field or insert it at the cursor). Saving goes through the module's SaveReport, which stores
// the template in the database under its own name and refuses a template whose locked stamp
// object was changed.
//
// The rules are in TDisenadorPlantilla (tests drive it without widgets); TDesignReport shows it.

#include "platform/report/PreparedReport.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTimer;

namespace vorelin {

class TDatosReporteDocumento;
class TDocumento;
class TReport;
class TReportsModule;

class TDisenadorPlantilla {
 public:
  // Edits the module's template of that name (raises EVorelinPlantillaDesconocida).
  TDisenadorPlantilla(TReportsModule& Modulo, QString Plantilla);
  ~TDisenadorPlantilla();

  const QString& Plantilla() const { return FPlantilla; }
  // "reportFacturaElectronica — Documentos tributarios electrónicos (plantilla incorporada)"
  QString Titulo() const;

  const QString& Texto() const { return FTexto; }
  // Takes the editor's text (and marks the template modified when it differs from the saved one).
  void SetTexto(const QString& Texto);
  bool Modificado() const { return FTexto != FGuardado; }

  // The preview prints the transferable copy (its "CEDIBLE" mark and acknowledgement band).
  bool VistaCedible = false;
  // Reads the text and prepares it for the sample document. True when it printed without
  // errors; otherwise Error() says why, and Paginas() keeps the last preview that printed.
  bool ActualizarVistaPrevia();
  const QString& Error() const { return FError; }
  const TPreparedReport& Paginas() const { return FPaginas; }

  // Saves the text as the template (the module shows why it could not). True when saved.
  bool Guardar();
  // The text of the template as the module holds it (discards the edits).
  void Restablecer();
  // The text of the built-in template (saving then replaces the stored one).
  void CargarIncorporada();

  // Puts the image (PNG or JPEG bytes) into the picture object "logo" of the text. Raises with
  // the reason when the text does not read, has no such picture or the bytes are no image.
  void PonerLogo(const QByteArray& Imagen);

  // The fields a template can use, as the text to type: "[Documento.Cliente.RazonSocial]".
  // Groups start with a heading line that begins with "—".
  QStringList Campos() const;
  static bool EsEncabezado(const QString& Linea) { return Linea.startsWith(QChar(0x2014)); }

 private:
  std::unique_ptr<TReport> Leer() const;

  TReportsModule& FModulo;
  QString FPlantilla;
  QString FTexto;
  QString FGuardado;
  QString FError;
  TPreparedReport FPaginas;
  std::unique_ptr<TDocumento> FEjemplo;
  std::unique_ptr<TDatosReporteDocumento> FDatos;
};

class TDesignReport : public QDialog {
 public:
  TDesignReport(TReportsModule& Modulo, const QString& Plantilla, QWidget* Parent = nullptr);
  ~TDesignReport() override;

  TDisenadorPlantilla& Disenador() { return *FDisenador; }
  // Takes the editor's text and redraws the preview now (the editor does it a moment after
  // the last key).
  void ActualizarAhora();
  bool Guardar();

  // Esc, the window's close button and "Cerrar" end here: with unsaved changes it asks first.
  void reject() override;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void MostrarPagina();
  void FiltrarCampos(const QString& Filtro);
  QString CampoSeleccionado() const;
  void AbrirArchivo();
  void GuardarArchivo();
  void ElegirLogo();
  void CargarTexto(const QString& Texto);
  bool PuedeCerrar();

  std::unique_ptr<TDisenadorPlantilla> FDisenador;
  QPlainTextEdit* FEditor = nullptr;
  QLabel* FEstado = nullptr;
  QScrollArea* FScroll = nullptr;
  QLabel* FVista = nullptr;
  QSpinBox* FPagina = nullptr;
  QCheckBox* FCedible = nullptr;
  QLabel* FTotalPaginas = nullptr;
  QLineEdit* FFiltro = nullptr;
  QListWidget* FCampos = nullptr;
  QTimer* FTemporizador = nullptr;
  bool FCargando = false;
  int FAnchoVista = -1;
};

}  // namespace vorelin
