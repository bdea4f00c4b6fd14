#pragma once
// The PDF export options dialog and the export that the preview window runs with it: options,
// then the save dialog, then the file. Settings Qt's writer always applies (compression,
// embedded fonts) or never writes (outline, viewer preferences) are shown disabled.

#include "platform/report/PdfExport.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace vorelin {

class TPdfExportDialog : public QDialog {
 public:
  // Shows the options; on OK `ReadBack` copies them into `options`.
  TPdfExportDialog(const TPdfExportOptions& options, QWidget* parent = nullptr);
  void ReadBack(TPdfExportOptions& options) const;

 private:
  QCheckBox *FOpen, *FCompressed, *FEmbedded, *FOutline, *FBackground, *FPdfA;
  QRadioButton *FAll, *FCurrent, *FPages;
  QLineEdit* FPageNumbers;
  QLineEdit *FTitle, *FAuthor, *FSubject, *FKeywords, *FCreator;
  QCheckBox *FHideToolbar, *FHideMenubar, *FHideWindowUI, *FFitWindow, *FCenterWindow;
};

// Chooses the target file (a save dialog that asks before overwriting); empty = cancelled.
using TElegirArchivoPdf = std::function<QString(QWidget* parent, const QString& suggested)>;
TElegirArchivoPdf ElegirArchivoPdfEstandar();

// Runs an export from a window: unless the filter is silent, the options dialog and then the
// save dialog (starting from `defaultPath`, suggesting the report's default file name); then
// renders and writes. True when a file was written, false when the user cancelled; raises
// EPdfExportError when writing fails.
[[nodiscard]] bool ExportarPdf(TPdfExportFilter& filter, const TPreparedReport& report, const QString& reportName,
                               const QString& defaultFileName, int currentPage, QWidget* parent,
                               const TElegirArchivoPdf& elegir = ElegirArchivoPdfEstandar(),
                               const QString& defaultPath = {});

}  // namespace vorelin
