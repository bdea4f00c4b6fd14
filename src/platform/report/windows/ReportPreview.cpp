/*
 * Shows a prepared report's pages in a scrolling dialog and sends them to a printer or a PDF file.
 * The constructor builds a toolbar whose actions call Print, ExportPdf, SetZoom and GoToPage.
 * Rebuild lays out one white placeholder label per page, sized for the current zoom. RenderVisible
 * then gives an image only to the labels near the view and clears those that move away. Showing,
 * resizing and scrolling all call RenderVisible; the scroll handler also keeps FPagina, which
 * UpdateStatus shows and uses to enable the navigation actions. Both dialog and unattended
 * printing go through PrintPreparedReport.
 */
#include "platform/report/windows/ReportPreview.h"

#include "platform/dialogs/Dialogos.h"
#include "platform/report/Report.h"

#include <QAction>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace vorelin {

namespace {

// Screen resolution at zoom 1.0: one millimetre is 96 / 25.4 ≈ 3.78 pixels, so a 210 mm width lays
// out at about 794 pixels.
constexpr double kPantallaDpi = 96;

// FuzzyMatch lets a size within tolerance of a standard one become that standard size, so the
// printer is handed a named size rather than a custom one.
QPageSize PageSizeOf(const TPreparedPage& p) {
  return QPageSize(p.SizeMm, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
}

}  // namespace

// Returns false on an empty report, when the painter cannot begin, or when a later sheet cannot be
// started; otherwise the result of ending the painter.
bool PrintPreparedReport(const TPreparedReport& report, QPrinter& printer, bool scaleToPaper) {
  if (report.PageCount() == 0) return false;
  // Full page with zero margins puts the painter's origin at the paper's corner, so millimetre
  // positions times k land on the sheet as laid out.
  printer.setFullPage(true);
  printer.setPageMargins(QMarginsF(0, 0, 0, 0));
  // The first page's size is set before begin() so that it applies to the first sheet; each later
  // page sets its own size just before newPage().
  printer.setPageSize(PageSizeOf(report.Pages.front()));
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  // Device pixels per millimetre: at 1200 dpi, k = 1200 / 25.4 ≈ 47.2.
  const double k = printer.resolution() / 25.4;
  TDrawOptions draw;
  draw.NonPrintable = false;
  bool first = true;
  for (const TPreparedPage& page : report.Pages) {
    // A refused new sheet aborts the whole print with false, leaving the painter unfinished.
    if (!first) {
      printer.setPageSize(PageSizeOf(page));
      if (!printer.newPage()) return false;
    }
    first = false;
    // save/restore keeps one page's scale from compounding onto the next.
    painter.save();
    if (scaleToPaper) {
      const QRectF papel = printer.paperRect(QPrinter::DevicePixel);
      // Only shrinks: s is capped at 1, and the tighter axis wins. Example: a 297 mm page at k ≈
      // 47.2 is about 14030 px; on paper 13200 px tall that axis gives s ≈ 0.94.
      const double s = std::min(1.0, std::min(papel.width() / (page.SizeMm.width() * k), papel.height() / (page.SizeMm.height() * k)));
      painter.scale(s, s);
    }
    DrawPreparedPage(painter, page, k, draw);
    painter.restore();
  }
  return painter.end();
}

// Prints every page at high resolution with no dialog.
bool PrintUnattended(const TPreparedReport& report, const QString& documentName) {
  const QPrinterInfo predeterminada = QPrinterInfo::defaultPrinter();
  if (predeterminada.isNull()) return false;
  QPrinter printer(predeterminada, QPrinter::HighResolution);
  printer.setDocName(documentName);
  // Colour only when the default printer defaults to colour; grey scale otherwise.
  printer.setColorMode(predeterminada.defaultColorMode() == QPrinter::Color ? QPrinter::Color : QPrinter::GrayScale);
  return PrintPreparedReport(report, printer);
}

// A function-local static, created on first use and shared by every preview window; ExportPdf
// copies it and writes it back only after a successful export.
TPdfExportOptions& PreviewPdfOptions() {
  static TPdfExportOptions opciones;
  return opciones;
}

// Takes ownership of the report. With WA_DeleteOnClose, closing the dialog deletes it and the
// report with it. Rebuild runs last because it needs FScroll, FPaginas and the status label and
// actions.
TReportPreview::TReportPreview(std::unique_ptr<TReport> report, QWidget* parent)
    : QDialog(parent), FReport(std::move(report)) {
  setObjectName(QStringLiteral("TReportPreview"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(FReport->Name.isEmpty() ? QStringLiteral("Vista previa") : QStringLiteral("Vista previa: %1").arg(FReport->Name));
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  auto* raiz = new QVBoxLayout(this);
  raiz->setContentsMargins(0, 0, 0, 0);
  raiz->setSpacing(0);
  auto* barra = new QToolBar(this);
  barra->setObjectName(QStringLiteral("BarraVistaPrevia"));
  // Words, not the style's generic pictures: a floppy disk for printing misleads.
  barra->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Adds one action and connects its trigger, wrapped by Protegido, to fn; returns the action so a
  // shortcut can be added or the action kept.
  auto accion = [&](const QString& name, const QString& text, const QString& tip, auto fn) {
    QAction* a = barra->addAction(text);
    a->setObjectName(name);
    a->setToolTip(tip);
    QObject::connect(a, &QAction::triggered, this, Protegido(fn));
    return a;
  };
  accion(QStringLiteral("acImprimir"), QStringLiteral("Imprimir…"), QStringLiteral("Imprimir el documento (Ctrl+P)"), [this] { Print(); })
      ->setShortcut(QKeySequence::Print);
  accion(QStringLiteral("acExportarPDF"), TPdfExportFilter::Description() + QStringLiteral("…"),
         QStringLiteral("Guardar el documento como archivo PDF"), [this] { ExportPdf(); });
  barra->addSeparator();
  // Each step divides or multiplies by 1.25 and SetZoom clamps. From 1.0, six steps out give about
  // 0.26 and a seventh is clamped to 0.25.
  accion(QStringLiteral("acAlejar"), QStringLiteral("−"), QStringLiteral("Alejar (Ctrl+-)"), [this] { SetZoom(FZoom / 1.25); })
      ->setShortcut(QKeySequence::ZoomOut);
  accion(QStringLiteral("acAcercar"), QStringLiteral("+"), QStringLiteral("Acercar (Ctrl++)"), [this] { SetZoom(FZoom * 1.25); })
      ->setShortcut(QKeySequence::ZoomIn);
  accion(QStringLiteral("acAnchoPagina"), QStringLiteral("Ancho de página"), QStringLiteral("Ajustar la página al ancho de la ventana"), [this] {
    if (PageCount() == 0) return;
    // The 40 pixels are the 20-pixel layout margins on both sides. Example: a 210 mm page is about
    // 794 px at zoom 1, so an 834-px viewport gives zoom 1.0.
    const double anchoPx = FReport->Prepared().Pages.front().SizeMm.width() * kPantallaDpi / 25.4;
    SetZoom((FScroll->viewport()->width() - 40) / anchoPx);
  });
  barra->addSeparator();
  // These four actions are kept for UpdateStatus to enable; GoToPage clamps targets such as 0 or
  // PageCount() + 1.
  FPrimera = accion(QStringLiteral("acPrimera"), QStringLiteral("«"), QStringLiteral("Primera página"), [this] { GoToPage(1); });
  FAnterior = accion(QStringLiteral("acAnterior"), QStringLiteral("‹"), QStringLiteral("Página anterior"), [this] { GoToPage(FPagina - 1); });
  FSiguiente = accion(QStringLiteral("acSiguiente"), QStringLiteral("›"), QStringLiteral("Página siguiente"), [this] { GoToPage(FPagina + 1); });
  FUltima = accion(QStringLiteral("acUltima"), QStringLiteral("»"), QStringLiteral("Última página"), [this] { GoToPage(PageCount()); });
  FEstado = new QLabel(this);
  FEstado->setObjectName(QStringLiteral("lblPagina"));
  FEstado->setContentsMargins(12, 0, 12, 0);
  barra->addWidget(FEstado);
  raiz->addWidget(barra);

  FScroll = new QScrollArea(this);
  FScroll->setObjectName(QStringLiteral("Paginas"));
  FScroll->setBackgroundRole(QPalette::Dark);
  FScroll->setAlignment(Qt::AlignHCenter);
  FHoja = new QWidget;
  FPaginas = new QVBoxLayout(FHoja);
  FPaginas->setSpacing(16);
  FPaginas->setContentsMargins(20, 20, 20, 20);
  FScroll->setWidget(FHoja);
  // A resizable widget spans at least the viewport's width, so the labels' AlignHCenter centres
  // them.
  FScroll->setWidgetResizable(true);
  raiz->addWidget(FScroll, 1);
  QObject::connect(FScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int valor) {
    // The page whose top is nearest above the middle of the view is the current one.
    const int medio = valor + FScroll->viewport()->height() / 2;
    // Example: scrolled to 1500 with a 1000-px view, medio is 2000 and the last label whose top is
    // at or above 2000 is current; UpdateStatus runs only on a change.
    int pagina = 1;
    for (int i = 0; i < FPaginas->count(); ++i)
      if (QWidget* w = FPaginas->itemAt(i)->widget(); w && w->y() <= medio) pagina = i + 1;
    if (pagina != FPagina) {
      FPagina = pagina;
      UpdateStatus();
    }
    // Runs on every scroll step so that approached pages get drawn and left ones are freed.
    RenderVisible();
  });
  resize(900, 1000);
  Rebuild();
}

TReportPreview::~TReportPreview() = default;

// The first show is when the viewport has its real size, so only then is what lies in view known.
void TReportPreview::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  RenderVisible();
}

void TReportPreview::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  RenderVisible();
}

int TReportPreview::PageCount() const {
  return FReport->Prepared().PageCount();
}

// Clamps to 25 %–400 % and lays all pages out again, which also discards every rendered image.
void TReportPreview::SetZoom(double zoom) {
  FZoom = std::clamp(zoom, 0.25, 4.0);
  Rebuild();
}

// Does nothing when there are no pages. Scrolls so the page's top sits 20 px below the view's top,
// matching the layout margin. Setting the scrollbar runs its handler, which may recompute FPagina
// from the middle of the view before UpdateStatus here runs.
void TReportPreview::GoToPage(int page) {
  if (PageCount() == 0) return;
  FPagina = std::clamp(page, 1, PageCount());
  if (QWidget* w = FPaginas->itemAt(FPagina - 1)->widget()) FScroll->verticalScrollBar()->setValue(w->y() - 20);
  UpdateStatus();
}

void TReportPreview::Rebuild() {
  // Deletes every old label together with its layout item.
  while (QLayoutItem* it = FPaginas->takeAt(0)) {
    delete it->widget();
    delete it;
  }
  // Pages are placeholders of their size; only those near the view are drawn (RenderVisible),
  // so that a long report does not hold an image of every page.
  const double k = kPantallaDpi * FZoom / 25.4;
  for (int i = 0; i < PageCount(); ++i) {
    auto* hoja = new QLabel(FHoja);
    hoja->setObjectName(QStringLiteral("pagina_%1").arg(i + 1));
    const QSizeF mm = FReport->Prepared().Pages[i].SizeMm;
    hoja->setFixedSize(qRound(mm.width() * k) + 2, qRound(mm.height() * k) + 2);
    hoja->setFrameShape(QFrame::Box);
    hoja->setLineWidth(1);
    hoja->setAutoFillBackground(true);
    QPalette pal = hoja->palette();
    pal.setColor(QPalette::Window, Qt::white);
    hoja->setPalette(pal);
    // Tells RenderVisible whether the label holds an image; every new label starts without one.
    hoja->setProperty("dibujada", false);
    FPaginas->addWidget(hoja, 0, Qt::AlignHCenter);
  }
  FHoja->adjustSize();
  UpdateStatus();
  RenderVisible();
}

// Keeps images only for labels that overlap the view widened by one viewport height each way. It
// renders the near ones that lack an image and clears the far ones that hold one.
void TReportPreview::RenderVisible() {
  const int arriba = FScroll->verticalScrollBar()->value();
  const int abajo = arriba + FScroll->viewport()->height();
  const double dpi = kPantallaDpi * FZoom;
  // Images are rendered at dpi times the device pixel ratio and tagged with that ratio. On a 2×
  // screen a zoom-1 page is thus drawn at 192 dpi but shown at its 96-dpi size.
  const double ratio = devicePixelRatioF();
  for (int i = 0; i < FPaginas->count(); ++i) {
    auto* hoja = qobject_cast<QLabel*>(FPaginas->itemAt(i)->widget());
    if (!hoja) continue;
    // The pages in view and one screen above and below it.
    const int margen = FScroll->viewport()->height();
    // Example: with the view spanning 1500–2500 and a margin of 1000, any label overlapping
    // 500–3500 is near.
    const bool cerca = hoja->y() + hoja->height() >= arriba - margen && hoja->y() <= abajo + margen;
    const bool dibujada = hoja->property("dibujada").toBool();
    if (cerca && !dibujada) {
      QImage img = RenderPageToImage(FReport->Prepared().Pages[i], dpi * ratio);
      img.setDevicePixelRatio(ratio);
      hoja->setPixmap(QPixmap::fromImage(img));
      hoja->setProperty("dibujada", true);
    } else if (!cerca && dibujada) {
      hoja->clear();
      hoja->setProperty("dibujada", false);
    }
  }
}

// Shows, for example, "Página 3 de 10 · 125%". With no pages every navigation action is off, since
// FPagina stays 1 and n is 0.
void TReportPreview::UpdateStatus() {
  const int n = PageCount();
  FEstado->setText(n == 0 ? QStringLiteral("Sin páginas")
                          : QStringLiteral("Página %1 de %2 · %3%").arg(FPagina).arg(n).arg(qRound(FZoom * 100)));
  FPrimera->setEnabled(FPagina > 1);
  FAnterior->setEnabled(FPagina > 1);
  FSiguiente->setEnabled(FPagina < n);
  FUltima->setEnabled(FPagina < n);
}

void TReportPreview::Print() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(FReport->Name);
  QPrintDialog dialogo(&printer, this);
  dialogo.setWindowTitle(QStringLiteral("Imprimir"));
  // Pages offered run from 1 to PageCount(), at least 1 so the dialog accepts the bounds.
  dialogo.setMinMax(1, std::max(1, PageCount()));
  if (dialogo.exec() != QDialog::Accepted) return;
  TPreparedReport seleccion;
  if (printer.printRange() == QPrinter::PageRange) {
    // A range past the end is cut at the last page: from 3 to 99 in a 5-page report prints pages 3
    // to 5.
    for (int p = printer.fromPage(); p <= std::min(printer.toPage(), PageCount()); ++p)
      seleccion.Pages.push_back(FReport->Prepared().Pages[p - 1]);
  } else if (printer.printRange() == QPrinter::CurrentPage) {
    seleccion.Pages.push_back(FReport->Prepared().Pages[FPagina - 1]);
  } else {
    // Any other range, including all pages, prints the whole prepared report.
    seleccion = FReport->Prepared();
  }
  if (!PrintPreparedReport(seleccion, printer))
    MostrarMensaje(QStringLiteral("No se pudo iniciar la impresión en %1.").arg(EscaparHtml(printer.printerName())),
                   QStringLiteral("Imprimir"), 1);
}

// Starts from the shared options with Silent off and names the file after FileName, or Name when
// that is empty. ExportarPdf gets the current page and the chooser set by SetFileChooser.
void TReportPreview::ExportPdf() {
  TPdfExportFilter filtro;
  filtro.Options = PreviewPdfOptions();
  filtro.Options.Silent = false;
  const QString nombre = FReport->FileName.isEmpty() ? FReport->Name : FReport->FileName;
  const bool escrito = ExportarPdf(filtro, FReport->Prepared(), FReport->Name, nombre, FPagina, this, FElegir);
  if (escrito) {
    // Page choices belong to one export; the rest is kept for the next one.
    filtro.Options.PageRange.clear();
    filtro.Options.CurrentPageOnly = false;
    // A cancelled or failed export leaves the shared options untouched.
    PreviewPdfOptions() = filtro.Options;
  }
}

}  // namespace vorelin
