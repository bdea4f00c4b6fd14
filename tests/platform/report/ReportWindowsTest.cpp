// The PDF options dialog and the preview window, driven as a user would.

#include "ReportTestUtil.h"
#include "platform/dialogs/AyudaModal.h"
#include "platform/report/windows/PdfExportDialog.h"
#include "platform/report/windows/ReportPreview.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

namespace vorelin::test {
namespace {

// Looks up a descendant of w by type and object name; a missing one is recorded as a test failure
// that names it, and the null result is still returned.
template <class T>
T* Hijo(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(c, nullptr) << name;
  return c;
}

TEST(PdfExportDialog, PageRangeEditAndSettingsShownAsTheyAre) {
  TPdfExportOptions o;
  o.Title = QStringLiteral("Factura 1500");
  TPdfExportDialog d(o);
  auto* edit = Hijo<QLineEdit>(&d, "PageNumbersE");
  auto* todas = Hijo<QRadioButton>(&d, "AllRB");
  auto* paginas = Hijo<QRadioButton>(&d, "PageNumbersRB");
  EXPECT_TRUE(todas->isChecked());
  // A letter goes in first, to show that the editor refuses it and the all-pages option stays
  // checked; the range typed next both fills the editor and selects the page-range option.
  QTest::keyClicks(edit, QStringLiteral("x"));
  EXPECT_EQ(edit->text(), QString()) << "a letter has no effect";
  EXPECT_TRUE(todas->isChecked());
  QTest::keyClicks(edit, QStringLiteral("1,3,5-12"));
  EXPECT_EQ(edit->text(), QStringLiteral("1,3,5-12"));
  EXPECT_TRUE(paginas->isChecked()) << "typing selects the page-range option";
  // Compression, embedding and outline are shown disabled, with the first two checked, so their
  // values cannot be changed here.
  for (const char* fijo : {"CompressedCB", "EmbeddedCB", "OutlineCB"}) EXPECT_FALSE(Hijo<QCheckBox>(&d, fijo)->isEnabled()) << fijo;
  EXPECT_TRUE(Hijo<QCheckBox>(&d, "CompressedCB")->isChecked());
  EXPECT_TRUE(Hijo<QCheckBox>(&d, "EmbeddedCB")->isChecked());
  EXPECT_FALSE(Hijo<QGroupBox>(&d, "ViewerGB")->isEnabled());
  EXPECT_EQ(Hijo<QLineEdit>(&d, "TitleE")->text(), QStringLiteral("Factura 1500"));
  // These widgets are set directly. ReadBack then copies the dialog's state into a fresh options
  // object, together with the range typed above.
  Hijo<QCheckBox>(&d, "cbPDFA")->setChecked(true);
  Hijo<QLineEdit>(&d, "AuthorE")->setText(QStringLiteral("Servicios Ñuñoa SpA"));
  TPdfExportOptions leido;
  d.ReadBack(leido);
  EXPECT_EQ(leido.PageRange, QStringLiteral("1,3,5-12"));
  EXPECT_TRUE(leido.PDFA);
  EXPECT_EQ(leido.Author, QStringLiteral("Servicios Ñuñoa SpA"));
}

// Declared ahead so that the tests above its definition can build reports.
std::unique_ptr<TReport> ReporteDePaginas(int paginas);

TEST(PdfExportDialog, SilentExportAsksNothingAndOpensNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto r = ReporteDePaginas(1);
  TPdfExportFilter f;
  f.Options.Silent = true;
  f.Options.OpenAfterExport = true;
  bool abierto = false;
  // The opener records any call. OpenAfterExport is true, so that only Silent can be what keeps
  // the file from being opened.
  f.Opener = [&](const QString&) { return abierto = true; };
  bool dialogo = false;
  // If the callback receives a dialog, it marks it and closes it, so an unexpected dialog neither
  // blocks the test nor goes unseen.
  auto guardia = AlMostrarseModal([&](QWidget* d) {
    dialogo = true;
    d->close();
  });
  const QString destino = dir.filePath(QStringLiteral("silencioso.pdf"));
  // The file chooser fails the test if it is ever asked, because a silent export must use the
  // given destination.
  EXPECT_TRUE(ExportarPdf(f, r->Prepared(), r->Name, destino, 1, nullptr,
                          [](QWidget*, const QString&) -> QString {
                            ADD_FAILURE() << "a silent export asked for a file";
                            return {};
                          }));
  // Queued events get 50 ms to run, so a delayed dialog or viewer would be noticed before the
  // checks.
  QTest::qWait(50);
  EXPECT_FALSE(dialogo);
  EXPECT_FALSE(abierto);
  EXPECT_TRUE(QFile::exists(destino));
}

// Builds one 250 mm summary band per page; a comma goes before every band but the first. Between
// the 10 mm margins a Letter page leaves 279.4 − 20 = 259.4 mm, so two bands cannot share a page,
// and 3 bands give the 3 pages checked below.
std::unique_ptr<TReport> ReporteDePaginas(int paginas) {
  QString bandas;
  for (int i = 1; i <= paginas; ++i)
    bandas += QStringLiteral(R"(%1{"kind":"summary","name":"s%2","height":250,"objects":[
      {"type":"text","name":"t%2","left":0,"top":0,"width":100,"height":8,"text":"Hoja %2"}]})")
                  .arg(i == 1 ? QString() : QStringLiteral(","))
                  .arg(i);
  auto r = Cargar(Plantilla(bandas));
  r->Name = QStringLiteral("Factura Electrónica 1500");
  // The file name carries a folder part; the export check below expects only its last part to be
  // suggested.
  r->FileName = QStringLiteral("../otra carpeta/Factura Electrónica 1500.pdf");
  EXPECT_TRUE(r->Prepare());
  return r;
}

TEST(ReportPreview, PrintsEveryPageAtItsSize) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto r = ReporteDePaginas(3);
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const QString salida = dir.filePath(QStringLiteral("impreso.pdf"));
  printer.setOutputFileName(salida);
  ASSERT_TRUE(PrintPreparedReport(r->Prepared(), printer));
  const QString info = PdfInfo(salida);
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n")))) << info.toStdString();
  // The template's Letter paper, 215.9 × 279.4 mm, is 215.9 / 25.4 × 72 = 612 by 279.4 / 25.4 × 72
  // = 792 points.
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+612 x 792 pts")))) << info.toStdString();
  EXPECT_TRUE(PdfText(salida, 3).contains(QStringLiteral("Hoja 3")));
}

TEST(ReportPreview, NavigatesAndExportsThroughTheDialogs) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto* vista = new TReportPreview(ReporteDePaginas(3));
  vista->show();
  EXPECT_EQ(vista->PageCount(), 3);
  auto* estado = Hijo<QLabel>(vista, "lblPagina");
  EXPECT_TRUE(estado->text().startsWith(QStringLiteral("Página 1 de 3"))) << estado->text().toStdString();
  EXPECT_FALSE(Hijo<QAction>(vista, "acAnterior")->isEnabled());
  Hijo<QAction>(vista, "acUltima")->trigger();
  EXPECT_EQ(vista->CurrentPage(), 3);
  EXPECT_FALSE(Hijo<QAction>(vista, "acSiguiente")->isEnabled());
  Hijo<QAction>(vista, "acAcercar")->trigger();
  EXPECT_DOUBLE_EQ(vista->Zoom(), 1.25);
  {
    // Only the pages near the view are drawn: in a short window the first page, not the last.
    auto* larga = new TReportPreview(ReporteDePaginas(12));
    larga->resize(700, 500);
    larga->show();
    QApplication::processEvents();
    // This is the same as checking that page 1 has been drawn.
    EXPECT_NE(Hijo<QLabel>(larga, "pagina_1")->pixmap().isNull(), true);
    EXPECT_TRUE(Hijo<QLabel>(larga, "pagina_12")->pixmap().isNull());
    larga->GoToPage(12);
    QApplication::processEvents();
    EXPECT_FALSE(Hijo<QLabel>(larga, "pagina_12")->pixmap().isNull());
    // After the jump, page 1 is off the view and its pixmap is empty again.
    EXPECT_TRUE(Hijo<QLabel>(larga, "pagina_1")->pixmap().isNull());
    larga->close();
  }

  // Cancelling the options dialog writes nothing; so does cancelling the save dialog.
  QStringList sugeridos;
  QString destino = dir.filePath(QStringLiteral("salida.pdf"));
  // Records each suggested name and answers with the destination.
  vista->SetFileChooser([&](QWidget*, const QString& sugerido) {
    sugeridos << sugerido;
    return destino;
  });
  {
    auto r = AlMostrarseModal([](QWidget* d) { Hijo<QPushButton>(d, "CancelB")->click(); });
    Hijo<QAction>(vista, "acExportarPDF")->trigger();
    // Checks that the handler actually ran, so the empty list of suggested names comes from the
    // cancel and not from a missing dialog.
    EXPECT_TRUE(r->Respondida());
  }
  EXPECT_TRUE(sugeridos.isEmpty());
  {
    // An empty answer stands for cancelling the save dialog. Pressing OK in the options dialog is
    // what reaches the chooser, so exactly one suggestion is expected.
    vista->SetFileChooser([&](QWidget*, const QString& sugerido) {
      sugeridos << sugerido;
      return QString();
    });
    auto r = AlMostrarseModal([](QWidget* d) { Hijo<QPushButton>(d, "OkB")->click(); });
    Hijo<QAction>(vista, "acExportarPDF")->trigger();
  }
  EXPECT_EQ(sugeridos, QStringList{QStringLiteral("Factura Electrónica 1500.pdf")}) << "the default name, no folder";
  // Neither cancel wrote any file to the folder.
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

  // Pages 2-3 with a title and PDF/A, then the file; the choices stay for the next export.
  vista->SetFileChooser([&](QWidget*, const QString&) { return destino; });
  {
    auto r = AlMostrarseModal([](QWidget* d) {
      QTest::keyClicks(Hijo<QLineEdit>(d, "PageNumbersE"), QStringLiteral("2-3"));
      Hijo<QCheckBox>(d, "cbPDFA")->setChecked(true);
      Hijo<QCheckBox>(d, "OpenCB")->setChecked(false);
      Hijo<QPushButton>(d, "OkB")->click();
    });
    Hijo<QAction>(vista, "acExportarPDF")->trigger();
  }
  const QString info = PdfInfo(destino);
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n")))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Factura Electrónica 1500")))) << info.toStdString();
  // The range begins at page 2, so the first page of the output holds "Hoja 2".
  EXPECT_TRUE(PdfText(destino, 1).contains(QStringLiteral("Hoja 2")));
  EXPECT_TRUE(PdfInfo(destino, {QStringLiteral("-meta")}).contains(QStringLiteral("<pdfaid:part>1</pdfaid:part>")));
  // PDF/A is kept for the next export, while the page range is not.
  EXPECT_TRUE(PreviewPdfOptions().PDFA);
  EXPECT_TRUE(PreviewPdfOptions().PageRange.isEmpty());
  vista->close();  // frees the window and its report
}

}  // namespace
}  // namespace vorelin::test
