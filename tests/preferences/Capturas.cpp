// Writes a screenshot of the vorelin_ajustes window on a throw-away configuration to the folder
// given as argument. Run under a real X server: see the capturas_ajustes target.
#include "preferences/FormPreferencias.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Tarquelle Facturación - Preferencias"));
  const QString destino = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  QDir().mkpath(destino);
  vorelin::ajustes::TFormPreferencias w;
  if (w.Abrir(home.path() + QStringLiteral("/empresa1")) !=
      vorelin::ajustes::TAjustes::TResultadoApertura::Abierta)
    return 1;
  w.show();
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QThread::msleep(25);
  }
  QPixmap imagen = w.screen()->grabWindow(w.winId());
  if (imagen.isNull()) imagen = w.grab();
  const QString archivo = destino + QStringLiteral("/vorelin_ajustes.png");
  const bool ok = imagen.save(archivo, "PNG");
  std::printf("%s %s\n", ok ? "escrita" : "FALLÓ", qPrintable(archivo));
  return ok ? 0 : 1;
}
