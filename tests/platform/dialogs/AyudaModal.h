#pragma once
// Answering modal dialogs in widget tests: a function that runs once the next modal window is
// shown (the code under test is blocked in exec() meanwhile). The answer is withdrawn when the
// returned guard goes out of scope, so a dialog that never came cannot fire into a later test.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace vorelin::test {

class TRespuestaModal {
 public:
  explicit TRespuestaModal(std::function<void(QWidget*)> Responder) : FResponder(std::move(Responder)) {
    FTimer->setInterval(10);
    QObject::connect(FTimer.get(), &QTimer::timeout, FTimer.get(), [this] { Revisar(); });
    FTimer->start();
  }
  TRespuestaModal(const TRespuestaModal&) = delete;
  TRespuestaModal& operator=(const TRespuestaModal&) = delete;
  bool Respondida() const { return FRespondida; }

 private:
  void Revisar() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible()) {
      FTimer->stop();
      FRespondida = true;
      FResponder(modal);
    } else if (++FIntentos > 1000) {  // about 10 s: give up rather than hang
      FTimer->stop();
    }
  }

  std::function<void(QWidget*)> FResponder;
  std::unique_ptr<QTimer> FTimer = std::make_unique<QTimer>();
  int FIntentos = 0;
  bool FRespondida = false;
};

// Usage: `auto r = AlMostrarseModal([](QWidget* dlg) { ... });` then run the code that shows it.
[[nodiscard]] inline std::unique_ptr<TRespuestaModal> AlMostrarseModal(
    std::function<void(QWidget*)> Responder) {
  return std::make_unique<TRespuestaModal>(std::move(Responder));
}

}  // namespace vorelin::test
