// Writes a screenshot of the vorelin_ajustes window on a throw-away configuration to the folder
// given as argument. Run under a real X server: see the capturas_ajustes target.
#include "core/RUT.h"
#include "core/Settings.h"
#include "core/VorelinSetup.h"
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
  // One configuration in the throw-away base folder, which the window then opens at once.
  const QString carpeta = vorelin::TVorelinSetup::GetBasePath() + QStringLiteral("empresa1/");
  QDir().mkpath(carpeta);
  vorelin::TVorelinSetup setup(carpeta);
  setup.SetRut(vorelin::TRUT(QStringLiteral("76.543.210-3")));
  setup.NombreFantasia = QStringLiteral("Empresa de Prueba");
  setup.SaveIdentity();
  QString avisos;
  vorelin::TSettings settings(carpeta, avisos);
  settings.SaveToDefaultFile();
  vorelin::ajustes::TFormPreferencias w;
  if (w.Abrir() != vorelin::ajustes::TAjustes::TResultadoApertura::Abierta) return 1;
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
