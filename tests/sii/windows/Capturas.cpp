// Writes a screenshot of the folio authorisation window, with the ranges of three document
// kinds, to the folder given as argument. Run under a real X server: see the capturas_sii
// target. The summary is given to the window directly; no database is needed.
#include "sii/windows/FrmAuthSII.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Vorelin Facturación"));
  const QString destino = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  QDir().mkpath(destino);
  vorelin::TSqlConnection sinUso;  // the summary is given; nothing is imported
  const auto rangos = [] {
    vorelin::TInformacionRangosDisponibles r;
    r.Lista(vorelin::tdFacturaElectronica).emplace_back(1532, 468, QDate(2025, 11, 3));
    r.Lista(vorelin::tdFacturaElectronica).emplace_back(2001, 1000, QDate(2025, 12, 1));
    r.Lista(vorelin::tdNotaCreditoElectronica).emplace_back(87, 113, QDate(2025, 10, 20));
    r.Lista(vorelin::tdGuiaDespachoElectronica).emplace_back(455, 45, QDate(2025, 9, 30));
    return r;
  };
  vorelin::TfrmAuthSII ventana(sinUso, 76000001, 1, nullptr, rangos);
  bool ok = false;
  QTimer::singleShot(0, [&] {
    for (int i = 0; i < 20; ++i) {
      QApplication::processEvents();
      QThread::msleep(25);
    }
    QPixmap imagen = ventana.screen()->grabWindow(ventana.winId());
    if (imagen.isNull()) imagen = ventana.grab();
    const QString archivo = destino + QStringLiteral("/folios.png");
    ok = imagen.save(archivo, "PNG");
    std::printf("%s %s\n", ok ? "escrita" : "FALLÓ", qPrintable(archivo));
    ventana.reject();
  });
  ventana.exec();
  return ok ? 0 : 1;
}
