#pragma once
// The preview window of a prepared report: its pages one under the other, with printing and
// "Exportar como PDF"; and printing without a window on the system's default printer.

#include "platform/report/PdfExport.h"
#include "platform/report/windows/PdfExportDialog.h"

#include <QDialog>

#include <memory>

class QAction;
class QLabel;
class QPrinter;
class QScrollArea;
class QVBoxLayout;

namespace vorelin {

class TReport;

// Draws the pages on the printer; with `scaleToPaper` a page larger than the paper shrinks to
// fit it. False when the printer could not be started.
[[nodiscard]] bool PrintPreparedReport(const TPreparedReport& report, QPrinter& printer, bool scaleToPaper = true);
// Prints on the default printer without asking. False when the system has no default printer
// (the caller shows the preview instead) or printing could not start.
[[nodiscard]] bool PrintUnattended(const TPreparedReport& report, const QString& documentName);

// The export settings the preview windows share for the rest of the process.
TPdfExportOptions& PreviewPdfOptions();

class TReportPreview : public QDialog {
 public:
  // Shows the prepared pages of `report`, which the window keeps (and frees when it closes).
  explicit TReportPreview(std::unique_ptr<TReport> report, QWidget* parent = nullptr);
  ~TReportPreview() override;

  int CurrentPage() const { return FPagina; }
  int PageCount() const;
  double Zoom() const { return FZoom; }
  void SetZoom(double zoom);
  void GoToPage(int page);  // 1-based

  // What the toolbar does.
  void Print();
  void ExportPdf();
  // Tests and the program choose how the target file is asked for.
  void SetFileChooser(TElegirArchivoPdf elegir) { FElegir = std::move(elegir); }

 private:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void Rebuild();
  void RenderVisible();
  void UpdateStatus();

  std::unique_ptr<TReport> FReport;
  QScrollArea* FScroll = nullptr;
  QWidget* FHoja = nullptr;
  QVBoxLayout* FPaginas = nullptr;
  QLabel* FEstado = nullptr;
  QAction *FPrimera = nullptr, *FAnterior = nullptr, *FSiguiente = nullptr, *FUltima = nullptr;
  double FZoom = 1.0;
  int FPagina = 1;
  TElegirArchivoPdf FElegir = ElegirArchivoPdfEstandar();
};

}  // namespace vorelin
