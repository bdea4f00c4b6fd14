// Writes a screenshot of the login window (second attempt, as after a wrong password) to the
// folder given as argument. Run under a real X server: see the capturas_app target.
#include "app/AuthForm.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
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
  bool ok = false;
  vorelin::TAuthForm login;
  login.editNombre()->setText(QStringLiteral("ana"));
  login.editPassword()->setText(QStringLiteral("xxxxxxxx"));
  login.lblMessage()->setText(QStringLiteral("Nombre de usuario o contraseña incorrecto"));
  QTimer::singleShot(0, [&] {
    for (int i = 0; i < 20; ++i) {
      QApplication::processEvents();
      QThread::msleep(25);
    }
    QPixmap imagen = login.screen()->grabWindow(login.winId());
    if (imagen.isNull()) imagen = login.grab();
    const QString archivo = destino + QStringLiteral("/login.png");
    ok = imagen.save(archivo, "PNG");
    std::printf("%s %s\n", ok ? "escrita" : "FALLÓ", qPrintable(archivo));
    login.reject();
  });
  login.exec();
  return ok ? 0 : 1;
}
