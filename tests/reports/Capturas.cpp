// Writes screenshots of the preview of an invoice and of the PDF options dialog to the folder
// given as argument, so that a person can look at them. Run under a real X server (xvfb-run,
// QT_QPA_PLATFORM=xcb): see the capturas_reportes target.

#include "FacturaPrueba.h"
#include "platform/report/windows/PdfExportDialog.h"
#include "platform/report/windows/ReportPreview.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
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

  auto plantilla = vorelin::TReport::LoadFromJson(vorelin::test::LeerFixtureReporte(QStringLiteral("factura-prueba.json")));
  vorelin::test::TFacturaPrueba factura(6, vorelin::test::LeerFixtureReporte(QStringLiteral("ted-nunoa.xml")));
  auto r = factura.Preparar(*plantilla);
  r->Name = QStringLiteral("Factura Electrónica 1500");
  if (!r->Prepare()) return 1;
  auto* vista = new vorelin::TReportPreview(std::move(r));
  vista->resize(1000, 980);
  ok &= Capturar(*vista, QDir(destino).filePath(QStringLiteral("vista-previa.png")));
  vista->SetZoom(2.0);
  ok &= Capturar(*vista, QDir(destino).filePath(QStringLiteral("vista-previa-200.png")));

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
  vista->close();
  return ok ? 0 : 1;
}
