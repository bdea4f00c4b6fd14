// Writes screenshots of the preview of an invoice, of the PDF options dialog and of the template
// designer (as opened, after editing a text, after saving) to the folder given as argument, so
// that a person can look at them. Run under a real X server (xvfb-run, QT_QPA_PLATFORM=xcb):
// see the capturas_reportes target. The designer's module keeps its templates in memory.

#include "FacturaPrueba.h"
#include "ModuloPrueba.h"
#include "platform/dialogs/DialogosQt.h"
#include "platform/report/windows/PdfExportDialog.h"
#include "platform/report/windows/ReportPreview.h"
#include "reports/DocumentoEjemplo.h"
#include "reports/PlantillasIntegradas.h"
#include "reports/windows/DesignReport.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTextBlock>
#include <QThread>

#include <cstdio>

namespace {

bool Capturar(QWidget& w, const QString& archivo) {
  w.show();
  w.raise();
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QThread::msleep(25);
  }
  QPixmap imagen = w.screen()->grabWindow(w.winId());
  if (imagen.isNull()) imagen = w.grab();
  const bool ok = imagen.save(archivo, "PNG");
  std::printf("%s %s\n", ok ? "escrita" : "FALLÓ", qPrintable(archivo));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Vorelin"));
  const QString destino = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  QDir().mkpath(destino);
  bool ok = true;

  auto plantilla = vorelin::TReport::LoadFromJson(
      vorelin::test::LeerFixtureReporte(QStringLiteral("factura-prueba.json")));
  vorelin::test::TFacturaPrueba factura(6,
                                        vorelin::test::LeerFixtureReporte(QStringLiteral("ted-nunoa.xml")));
  auto r = factura.Preparar(*plantilla);
  r->Name = QStringLiteral("Factura Electrónica 1500");
  if (!r->Prepare()) return 1;
  auto* vista = new vorelin::TReportPreview(std::move(r));
  vista->resize(1000, 980);
  ok &= Capturar(*vista, QDir(destino).filePath(QStringLiteral("vista-previa.png")));
  vista->SetZoom(2.0);
  ok &= Capturar(*vista, QDir(destino).filePath(QStringLiteral("vista-previa-200.png")));

  {  // the dialog is the preview's child: it goes before the preview
    vorelin::TPdfExportOptions opciones;
    opciones.Title = QStringLiteral("Factura Electrónica 1500");
    vorelin::TPdfExportDialog dialogo(opciones, vista);
    ok &= Capturar(dialogo, QDir(destino).filePath(QStringLiteral("opciones-pdf.png")));
    if (auto* tabs = dialogo.findChild<QTabWidget*>()) {
      tabs->setCurrentIndex(1);
      ok &= Capturar(dialogo, QDir(destino).filePath(QStringLiteral("opciones-pdf-informacion.png")));
      tabs->setCurrentIndex(2);
      ok &= Capturar(dialogo, QDir(destino).filePath(QStringLiteral("opciones-pdf-visor.png")));
    }
  }
  vista->close();

  // The module's own preview of a stamped invoice with its built-in template.
  vorelin::TDialogosQt dialogosQt;
  vorelin::TDialogosEnUso dialogos(dialogosQt);
  vorelin::test::TInstalacionPrueba instalacion;
  vorelin::test::TModuloEnMemoria modulo;
  modulo.InitReports();
  auto doc = vorelin::test::DocumentoPrueba(vorelin::tdFacturaElectronica, 1500, 6);
  auto copia = modulo.CopiarReporte(modulo.PlantillaPorDefecto(*doc));
  modulo.Cedible = true;
  modulo.PrepararReporteDocumento(*copia, *doc);
  modulo.Cedible = false;
  auto* vistaModulo = new vorelin::TReportPreview(std::move(copia));
  vistaModulo->resize(1000, 980);
  ok &= Capturar(*vistaModulo, QDir(destino).filePath(QStringLiteral("vista-previa-factura-cedible.png")));
  vistaModulo->close();

  // The first page of every built-in template printing its sample document.
  for (const vorelin::TDefinicionPlantilla& p : vorelin::PlantillasDocumentos()) {
    auto ejemplo = vorelin::CrearDocumentoEjemplo(p.Nombre, &instalacion.Setup);
    auto r = modulo.CopiarReporte(modulo.Plantilla(p.Nombre));
    modulo.PrepararReporteDocumento(*r, *ejemplo);
    const QString archivo = QDir(destino).filePath(QStringLiteral("plantilla-%1.png").arg(p.Nombre));
    const bool escrita = vorelin::RenderPageToImage(r->Prepared().Pages.front(), 110).save(archivo, "PNG");
    std::printf("%s %s\n", escrita ? "escrita" : "FALLÓ", qPrintable(archivo));
    ok &= escrita;
  }

  // The designer: as it opens, after a text was edited (the preview follows), after saving.
  vorelin::TDesignReport disenador(modulo, QStringLiteral("reportFacturaElectronica"));
  disenador.resize(1580, 960);
  ok &= Capturar(disenador, QDir(destino).filePath(QStringLiteral("disenador.png")));
  auto* editor = disenador.findChild<QPlainTextEdit*>(QStringLiteral("editorPlantilla"));
  QString texto = editor->toPlainText();
  texto.replace(QStringLiteral("\"text\": \"Detalle\""),
                QStringLiteral("\"text\": \"Detalle de productos y servicios\""));
  editor->setPlainText(texto);
  const int linea = texto.left(texto.indexOf(QStringLiteral("Detalle de productos"))).count(u'\n');
  QTextCursor cursor(editor->document()->findBlockByLineNumber(linea));
  editor->setTextCursor(cursor);
  editor->centerCursor();
  disenador.ActualizarAhora();
  ok &= Capturar(disenador, QDir(destino).filePath(QStringLiteral("disenador-editado.png")));
  ok &= disenador.Guardar();
  ok &= Capturar(disenador, QDir(destino).filePath(QStringLiteral("disenador-grabado.png")));
  return ok ? 0 : 1;
}
