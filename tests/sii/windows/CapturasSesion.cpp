// Writes screenshots of the SII-session window base, logged out after a refusal and logged in,
// to the folder given as argument. Run under a real X server (xvfb-run, QT_QPA_PLATFORM=xcb):
// see the capturas_sesion_sii target.

#include "sii/windows/FormAuthSii.h"
#include "sii/windows/SesionGuionada.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// Each window is sized to 720 by 240 and raised before events are pumped for about half a second,
// so both captures come out the same size and on top.
bool Capturar(QWidget& w, const QString& archivo) {
  w.resize(720, 240);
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
  QTemporaryDir dir;
  PrepararAlmacen(dir.path(), QStringLiteral("7880442-4"));
  const TUser usuario(1, QStringLiteral("jperez"), QStringLiteral("admin"), QStringLiteral("Juan Pérez"),
                      7880442, {});
  bool ok = true;

  // The authenticator's address is written to auth before ownership moves into the session, so its
  // answers can still be scripted once the window holds it.
  auto sesion = [&](TAutenticadorGuionado*& auth) {
    auto a = std::make_unique<TAutenticadorGuionado>(usuario, std::make_shared<TSinPausa>());
    auth = a.get();
    return std::make_unique<TSII_Session>(usuario, std::move(a));
  };
  TAutenticadorGuionado* auth = nullptr;
  TFormAuthSii fuera(QStringLiteral("frmCesion"), sesion(auth));
  fuera.setWindowTitle(QStringLiteral("Cesión de documentos"));
  // Five refusals carrying an HTML-escaped gloss are queued, so the login started next meets only
  // refusals and the window is captured logged out.
  for (int i = 0; i < 5; ++i)
    auth->Respuestas.append(TAutenticadorGuionado::Rechazo(
        QStringLiteral("11"), QStringLiteral("&lt;b&gt;Servicio bloqueado&lt;/b&gt;")));
  fuera.Presentador().IniciarSesion();
  ok &= Capturar(fuera, QDir(destino).filePath(QStringLiteral("sesion-sii-sin-sesion.png")));
  // The first window is hidden so it does not cover the second one when that is grabbed.
  fuera.hide();

  TFormAuthSii dentro(QStringLiteral("frmCesion"), sesion(auth));
  dentro.setWindowTitle(QStringLiteral("Cesión de documentos"));
  // sesion(auth) has just repointed auth at the second window's authenticator, so this single
  // token answer is all that window's login sees.
  auth->Respuestas = {TAutenticadorGuionado::Token(QStringLiteral("TK"))};
  dentro.Presentador().IniciarSesion();
  ok &= Capturar(dentro, QDir(destino).filePath(QStringLiteral("sesion-sii-iniciada.png")));
  return ok ? 0 : 1;
}
