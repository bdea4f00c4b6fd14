// Writes screenshots of the re-send window (during the upload, after an accepted and after a
// refused upload) to the folder given as argument. Run under a real X server (xvfb-run,
// QT_QPA_PLATFORM=xcb): see the capturas_reenvio target. The upload is scripted.

#include "sii/windows/FormReenviarDTE.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdio>
#include <functional>

using namespace vorelin;

namespace {

// Enviar runs whatever Accion holds and LastError returns Texto, so each run decides both the
// outcome and the message. Progreso passes the totals to OnClientProgress when it is set, with a
// null sender and a cancel flag that is not read afterwards.
class TReenvioGuionado : public IReenvioDTE {
 public:
  std::function<bool(TReenvioGuionado&)> Accion;
  QString Texto;
  bool Enviar() override { return Accion(*this); }
  QString LastError() const override { return Texto; }
  void Progreso(int64_t Total, int64_t Current) {
    bool cancelar = false;
    if (OnClientProgress) OnClientProgress(nullptr, Total, Current, cancelar);
  }
};

void Esperar() {
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QThread::msleep(25);
  }
}

bool Capturar(QWidget& w, const QString& archivo) {
  Esperar();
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
  // The script is owned by the window, so its raw pointer is taken before the move in order to set
  // Accion afterwards; Accion refers to ventana by reference and is valid only while that window
  // lives.
  const auto ejecutar = [&](const QString& nombre, std::function<bool(TReenvioGuionado&, TFormReenviarDTE&)> accion) {
    auto r = std::make_unique<TReenvioGuionado>();
    TReenvioGuionado* guion = r.get();
    TFormReenviarDTE ventana(nullptr, std::move(r));
    guion->Accion = [&](TReenvioGuionado& g) { return accion(g, ventana); };
    ventana.show();
    Esperar();
    // The capture is evaluated before ok, so every capture runs even after an earlier one has
    // failed, and ok stays false once any capture fails.
    ok = Capturar(ventana, QDir(destino).filePath(nombre)) && ok;
  };
  ejecutar(QStringLiteral("reenvio-enviando.png"), [&](TReenvioGuionado& g, TFormReenviarDTE& v) {
    // 30000 of 48000 bytes are reported and the window is captured straight away, before the
    // action returns its result, which yields the in-progress image.
    g.Progreso(48000, 30000);
    ok = Capturar(v, QDir(destino).filePath(QStringLiteral("reenvio-en-curso.png"))) && ok;
    g.Texto = QString::fromUtf8("Documento enviado con éxito");
    return true;
  });
  ejecutar(QStringLiteral("reenvio-rechazado.png"), [](TReenvioGuionado& g, TFormReenviarDTE&) {
    g.Progreso(48000, 48000);
    g.Texto = QString::fromUtf8(
        "<b>Error enviando documento</b><br><br>Ha ocurrido un error desconocido:<br><br>La conexión con el "
        "servidor palena.sii.cl se cortó antes de completar la respuesta<br><br>Por favor, guarde el documento "
        "como borrador e inténtelo más tarde.");
    return false;
  });
  return ok ? 0 : 1;
}
