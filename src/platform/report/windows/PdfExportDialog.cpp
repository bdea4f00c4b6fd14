/*
 * Builds the PDF export options dialog and runs an export with it. The constructor fills three
 * tabs from a TPdfExportOptions value: page range and output settings, document information, and
 * viewer preferences. After OK, ReadBack copies the editable ones back into the same structure.
 * ExportarPdf ties these together: unless the filter is silent, it shows the dialog, reads back,
 * asks for the file through the elegir callback, and then has the filter export the prepared
 * report. Cancelling either dialog returns false before anything is written.
 */
#include "platform/report/windows/PdfExportDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vorelin {

namespace {

// Each widget gets an object name besides its caption, so it can be found by name through Qt's
// object lookup.
QCheckBox* Check(const QString& name, const QString& text, bool value, QWidget* parent) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(name);
  c->setChecked(value);
  return c;
}

QLineEdit* Edit(const QString& name, const QString& value, QWidget* parent) {
  auto* e = new QLineEdit(value, parent);
  e->setObjectName(name);
  return e;
}

}  // namespace

TPdfExportDialog::TPdfExportDialog(const TPdfExportOptions& o, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TPdfExportDialog"));
  setWindowTitle(QStringLiteral("Exportar a PDF"));
  auto* raiz = new QVBoxLayout(this);
  auto* tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("Paginas"));
  raiz->addWidget(tabs);

  // Export page.
  auto* exportar = new QWidget(tabs);
  exportar->setObjectName(QStringLiteral("ExportPage"));
  auto* le = new QVBoxLayout(exportar);
  auto* rango = new QGroupBox(QStringLiteral("Rango de páginas"), exportar);
  rango->setObjectName(QStringLiteral("GroupPageRange"));
  auto* lr = new QVBoxLayout(rango);
  FAll = new QRadioButton(QStringLiteral("Todo"), rango);
  FAll->setObjectName(QStringLiteral("AllRB"));
  FCurrent = new QRadioButton(QStringLiteral("Página actual"), rango);
  FCurrent->setObjectName(QStringLiteral("CurPageRB"));
  FPages = new QRadioButton(QStringLiteral("Páginas:"), rango);
  FPages->setObjectName(QStringLiteral("PageNumbersRB"));
  FPageNumbers = Edit(QStringLiteral("PageNumbersE"), o.PageRange, rango);
  // The validator admits only digits, commas and hyphens, as in 1,3,5-12. It checks characters
  // only, and empty text is accepted.
  FPageNumbers->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,\\-]*")), FPageNumbers));
  auto* filaPaginas = new QHBoxLayout;
  filaPaginas->addWidget(FPages);
  filaPaginas->addWidget(FPageNumbers, 1);
  auto* ayuda = new QLabel(QStringLiteral("Escriba números de página o rangos separados por comas, por ejemplo 1,3,5-12"), rango);
  ayuda->setObjectName(QStringLiteral("DescrL"));
  ayuda->setWordWrap(true);
  lr->addWidget(FAll);
  lr->addWidget(FCurrent);
  lr->addLayout(filaPaginas);
  lr->addWidget(ayuda);
  // A non-empty page range selects the page-numbers choice even when CurrentPageOnly is also set;
  // otherwise current page, then all.
  if (!o.PageRange.isEmpty()) FPages->setChecked(true);
  else if (o.CurrentPageOnly) FCurrent->setChecked(true);
  else FAll->setChecked(true);
  // textEdited fires only on user edits, so typing in the box selects the page-numbers choice,
  // while the initial text set above does not.
  QObject::connect(FPageNumbers, &QLineEdit::textEdited, this, [this] { FPages->setChecked(true); });

  auto* calidad = new QGroupBox(QStringLiteral("Configuración de exportación"), exportar);
  calidad->setObjectName(QStringLiteral("GroupQuality"));
  auto* lc = new QVBoxLayout(calidad);
  // These three show fixed behaviour of the writer: they are disabled, and ReadBack never reads
  // them.
  FCompressed = Check(QStringLiteral("CompressedCB"), QStringLiteral("Comprimido"), true, calidad);
  FCompressed->setEnabled(false);
  FCompressed->setToolTip(QStringLiteral("El PDF siempre se escribe comprimido."));
  FEmbedded = Check(QStringLiteral("EmbeddedCB"), QStringLiteral("Fuentes incrustadas"), true, calidad);
  FEmbedded->setEnabled(false);
  FEmbedded->setToolTip(QStringLiteral("Las fuentes siempre se incrustan, para que el documento se vea igual en todo equipo."));
  FOutline = Check(QStringLiteral("OutlineCB"), QStringLiteral("Esquema"), false, calidad);
  FOutline->setEnabled(false);
  FOutline->setToolTip(QStringLiteral("Los documentos no llevan esquema."));
  FBackground = Check(QStringLiteral("BackgrCB"), QStringLiteral("Fondo"), o.Background, calidad);
  FPdfA = Check(QStringLiteral("cbPDFA"), QStringLiteral("PDF-A"), o.PDFA, calidad);
  FPdfA->setToolTip(QStringLiteral("PDF/A-1b, para archivar."));
  for (QCheckBox* c : {FCompressed, FEmbedded, FOutline, FBackground, FPdfA}) lc->addWidget(c);
  FOpen = Check(QStringLiteral("OpenCB"), QStringLiteral("Abrir documento al finalizar"), o.OpenAfterExport, exportar);
  le->addWidget(rango);
  le->addWidget(calidad);
  le->addWidget(FOpen);
  le->addStretch();
  tabs->addTab(exportar, QStringLiteral("Exportar"));

  // Information page.
  auto* info = new QWidget(tabs);
  info->setObjectName(QStringLiteral("InfoPage"));
  auto* li = new QVBoxLayout(info);
  auto* doc = new QGroupBox(QStringLiteral("Información del documento"), info);
  doc->setObjectName(QStringLiteral("DocInfoGB"));
  auto* form = new QFormLayout(doc);
  FTitle = Edit(QStringLiteral("TitleE"), o.Title, doc);
  FAuthor = Edit(QStringLiteral("AuthorE"), o.Author, doc);
  FSubject = Edit(QStringLiteral("SubjectE"), o.Subject, doc);
  FKeywords = Edit(QStringLiteral("KeywordsE"), o.Keywords, doc);
  FCreator = Edit(QStringLiteral("CreatorE"), o.Creator, doc);
  form->addRow(QStringLiteral("Título"), FTitle);
  form->addRow(QStringLiteral("Autor"), FAuthor);
  form->addRow(QStringLiteral("Asunto"), FSubject);
  form->addRow(QStringLiteral("Palabras clave"), FKeywords);
  form->addRow(QStringLiteral("Creador"), FCreator);
  li->addWidget(doc);
  li->addStretch();
  tabs->addTab(info, QStringLiteral("Información"));

  // Viewer page: not written by the PDF writer, shown for what it is.
  auto* visor = new QWidget(tabs);
  visor->setObjectName(QStringLiteral("ViewerPage"));
  auto* lv = new QVBoxLayout(visor);
  auto* prefs = new QGroupBox(QStringLiteral("Preferencias del visor"), visor);
  prefs->setObjectName(QStringLiteral("ViewerGB"));
  auto* lp = new QVBoxLayout(prefs);
  FHideToolbar = Check(QStringLiteral("HideToolbarCB"), QStringLiteral("Ocultar barra de herramientas"), o.HideToolbar, prefs);
  FHideMenubar = Check(QStringLiteral("HideMenubarCB"), QStringLiteral("Ocultar barra de menú"), o.HideMenubar, prefs);
  FHideWindowUI = Check(QStringLiteral("HideWindowUICB"), QStringLiteral("Ocultar controles de la ventana"), o.HideWindowUI, prefs);
  FFitWindow = Check(QStringLiteral("FitWindowCB"), QStringLiteral("Ajustar ventana"), o.FitWindow, prefs);
  FCenterWindow = Check(QStringLiteral("CenterWindowCB"), QStringLiteral("Centrar ventana"), o.CenterWindow, prefs);
  for (QCheckBox* c : {FHideToolbar, FHideMenubar, FHideWindowUI, FFitWindow, FCenterWindow}) lp->addWidget(c);
  // The whole group is disabled and ReadBack copies none of these boxes, so the options' viewer
  // settings pass through unchanged.
  prefs->setEnabled(false);
  auto* nota = new QLabel(QStringLiteral("El visor de PDF de cada equipo decide cómo mostrar el documento."), visor);
  nota->setWordWrap(true);
  lv->addWidget(prefs);
  lv->addWidget(nota);
  lv->addStretch();
  tabs->addTab(visor, QStringLiteral("Visor"));

  auto* botones = new QDialogButtonBox(this);
  // The button box's accepted and rejected signals end exec through QDialog::accept and reject; OK
  // is the default, so Enter accepts.
  auto* ok = botones->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("OkB"));
  ok->setDefault(true);
  auto* cancelar = botones->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
  cancelar->setObjectName(QStringLiteral("CancelB"));
  QObject::connect(botones, &QDialogButtonBox::accepted, this, &QDialog::accept);
  QObject::connect(botones, &QDialogButtonBox::rejected, this, &QDialog::reject);
  raiz->addWidget(botones);
}

void TPdfExportDialog::ReadBack(TPdfExportOptions& o) const {
  // PageRange is cleared first, so choosing all pages or the current page drops a range typed
  // earlier; CurrentPageOnly is true only when that choice is selected.
  o.PageRange.clear();
  o.CurrentPageOnly = FCurrent->isChecked();
  if (FPages->isChecked()) o.PageRange = FPageNumbers->text();
  o.OpenAfterExport = FOpen->isChecked();
  o.Background = FBackground->isChecked();
  o.PDFA = FPdfA->isChecked();
  o.Title = FTitle->text();
  o.Author = FAuthor->text();
  o.Subject = FSubject->text();
  o.Keywords = FKeywords->text();
  o.Creator = FCreator->text();
}

// QFileDialog::getSaveFileName returns an empty string on cancel, which ExportarPdf reads as
// cancelled.
TElegirArchivoPdf ElegirArchivoPdfEstandar() {
  return [](QWidget* parent, const QString& suggested) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Exportar como PDF"), suggested,
                                        QStringLiteral("Documento PDF (*.pdf)"));
  };
}

bool ExportarPdf(TPdfExportFilter& filter, const TPreparedReport& report, const QString& reportName,
                 const QString& defaultFileName, int currentPage, QWidget* parent, const TElegirArchivoPdf& elegir,
                 const QString& defaultPath) {
  // An empty title takes the report's name, and the current page is always passed on, so a
  // current-page export knows which page to write.
  if (filter.Options.Title.isEmpty()) filter.Options.Title = reportName;
  filter.Options.CurrentPage = currentPage;
  QString destino;
  // A silent export skips both dialogs and writes to the default file name as given, with no
  // extension or folder added.
  if (filter.Options.Silent) {
    destino = defaultFileName;
  } else {
    TPdfExportDialog dialogo(filter.Options, parent);
    if (dialogo.exec() != QDialog::Accepted) return false;
    dialogo.ReadBack(filter.Options);
    // The report's default name, without any folder a document might have put in it.
    QString sugerido = QFileInfo(defaultFileName.isEmpty() ? reportName : defaultFileName).fileName();
    if (sugerido.isEmpty()) sugerido = QStringLiteral("documento");
    // For example "Ventas/Enero" becomes "Enero.pdf", while "Informe.PDF" keeps its name; when
    // defaultPath is set, the name is placed inside that folder.
    if (!sugerido.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) sugerido += QStringLiteral(".pdf");
    if (!defaultPath.isEmpty()) sugerido = QDir(defaultPath).filePath(sugerido);
    destino = elegir(parent, sugerido);
    if (destino.isEmpty()) return false;
  }
  // Failures from writing propagate from here; true is returned only after the export call
  // returns.
  filter.Export(report, destino);
  return true;
}

}  // namespace vorelin
