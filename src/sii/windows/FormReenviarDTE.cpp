/*
 * Builds the re-send dialog's labels, bars and button in one column and starts the upload once, on
 * the first show, through a zero-delay timer. The presenter calls AlCambiar to redraw the window,
 * and calls ProcesarEventos to keep it painting while it works. Refrescar copies the presenter's
 * state into the two bars, the outcome label and the close button. closeEvent and reject both ask
 * PuedeCerrar before the window may go. ReenviarDocumento builds a TReenviarDTE and runs the
 * dialog modally, and OperacionReenvio wraps it without an owner.
 */
#include "sii/windows/FormReenviarDTE.h"

#include "platform/dialogs/Dialogos.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace vorelin {

namespace {

// Rich text with word wrap, so the presenter's HTML texts render and long ones break across lines.
QLabel* Etiqueta(const QString& Nombre, const QString& Html, QWidget* Padre) {
  auto* l = new QLabel(Html, Padre);
  l->setObjectName(Nombre);
  l->setTextFormat(Qt::RichText);
  l->setWordWrap(true);
  return l;
}

}  // namespace

TFormReenviarDTE::TFormReenviarDTE(QWidget* AOwner, std::unique_ptr<IReenvioDTE> Reenvio)
    : QDialog(AOwner), FPresentador(std::make_unique<TPresentadorReenvio>(std::move(Reenvio))) {
  setObjectName(QStringLiteral("FormReenviarDTE"));
  setWindowTitle(TPresentadorReenvio::Titulo());
  auto* capas = new QVBoxLayout(this);
  FlblSesion = Etiqueta(QStringLiteral("lblIniciandoSesion"), TPresentadorReenvio::TextoSesion(), this);
  FpbSesion = new QProgressBar(this);
  FpbSesion->setObjectName(QStringLiteral("pbIniciandoSesion"));
  FpbSesion->setTextVisible(false);
  FlblEnvioDTE = Etiqueta(QStringLiteral("lblEnviandoDTE"), TPresentadorReenvio::TextoEnvio(), this);
  FpbEnvio = new QProgressBar(this);
  FpbEnvio->setObjectName(QStringLiteral("pbEnviando"));
  FlblEnviando = Etiqueta(QStringLiteral("lblEnviando"), QString(), this);
  FlblEnviando->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The filter lets eventFilter catch double clicks on this label.
  FlblEnviando->installEventFilter(this);
  FlblEnviando->setToolTip(QStringLiteral("Doble clic para copiar el texto"));
  FbtnCerrar = new QPushButton(QStringLiteral("Cerrar"), this);
  FbtnCerrar->setObjectName(QStringLiteral("btnCerrar"));
  connect(FbtnCerrar, &QPushButton::clicked, this, [this] { close(); });
  capas->addWidget(FlblSesion);
  capas->addWidget(FpbSesion);
  capas->addWidget(FlblEnvioDTE);
  capas->addWidget(FpbEnvio);
  capas->addWidget(FlblEnviando, 1);
  auto* botones = new QHBoxLayout;
  botones->addStretch(1);
  botones->addWidget(FbtnCerrar);
  capas->addLayout(botones);

  // AlCambiar redraws after each presenter change; ProcesarEventos skips user input, so clicks and
  // keys are not handled while the presenter pumps events mid-upload.
  FPresentador->AlCambiar = [this] { Refrescar(); };
  FPresentador->ProcesarEventos = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
  resize(460, 240);
  // First draw at construction, so the controls match the presenter's state before the window is
  // shown.
  Refrescar();
}

TFormReenviarDTE::~TFormReenviarDTE() = default;

void TFormReenviarDTE::Refrescar() {
  const TPresentadorReenvio& p = *FPresentador;
  if (p.SesionEnCurso()) {
    FpbSesion->setRange(0, 0);  // moving marquee
  } else {
    FpbSesion->setRange(0, 1);
    // Once the session is made, the bar is full while sending or when finished, and empty
    // otherwise.
    FpbSesion->setValue(p.Enviando() || p.Terminado() ? 1 : 0);
  }
  FlblEnvioDTE->setVisible(p.EnvioVisible());
  FpbEnvio->setVisible(p.EnvioVisible());
  if (p.EnvioVisible()) {
    // The bar counts kilobytes, so that files of any size fit its int range.
    const auto kb = [](int64_t b) { return static_cast<int>(std::min<int64_t>(b / 1024 + 1, INT_MAX)); };
    // Adding one rounds up and keeps the range non-empty: 0 bytes gives 1 and 2048 gives 3; the
    // min caps the position, so 5000 sent of 3000 shows 5 clamped to 3.
    FpbEnvio->setRange(0, kb(p.BarraMaximo()));
    FpbEnvio->setValue(std::min(kb(p.BarraPosicion()), kb(p.BarraMaximo())));
  }
  // Compared first, so an unchanged outcome neither resets the label nor resizes the window on
  // each refresh.
  if (FlblEnviando->text() != p.Resultado()) {
    FlblEnviando->setText(p.Resultado());
    // A long outcome (an upload error report) grows the window instead of being cut.
    if (!p.Resultado().isEmpty()) resize(width(), std::max(height(), sizeHint().height()));
  }
  FbtnCerrar->setEnabled(p.CerrarHabilitado());
}

void TFormReenviarDTE::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // FIniciado keeps a second show, after a hide, from starting another upload.
  if (FIniciado) return;
  FIniciado = true;
  // Centres on the owner's top-level window rather than on the owner widget itself.
  if (parentWidget()) move(parentWidget()->window()->geometry().center() - rect().center());
  // The upload starts once the window is on screen.
  QTimer::singleShot(0, this, [this] { Enviar(); });
}

void TFormReenviarDTE::Enviar() {
  // The wait cursor spans the whole presenter run; Refrescar afterwards shows its final state.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  EjecutarProtegido([this] { FPresentador->Enviar(); });
  QApplication::restoreOverrideCursor();
  Refrescar();
}

void TFormReenviarDTE::closeEvent(QCloseEvent* Event) {
  // Ignoring the event keeps the window open; the Cerrar button's close() also comes through here.
  if (!FPresentador->PuedeCerrar()) {
    Event->ignore();
    return;
  }
  QDialog::closeEvent(Event);
}

void TFormReenviarDTE::reject() {
  // Esc and the title bar's close button: refused while the upload runs.
  if (FPresentador->PuedeCerrar()) QDialog::reject();
}

bool TFormReenviarDTE::eventFilter(QObject* Objeto, QEvent* Event) {
  if (Objeto == FlblEnviando && Event->type() == QEvent::MouseButtonDblClick) {
    // The label holds HTML, so it is parsed to copy plain text without tags; returning true
    // consumes the double click.
    QTextDocument texto;
    texto.setHtml(FlblEnviando->text());
    QApplication::clipboard()->setText(texto.toPlainText());
    return true;
  }
  return QDialog::eventFilter(Objeto, Event);
}

void ReenviarDocumento(QWidget* AOwner, TDocumento& Documento, TSqlConnection& Conn, const TUser& Usuario,
                       const TVorelinSetup& Setup) {
  // The dialog lives on the stack; exec blocks until it is closed.
  TFormReenviarDTE ventana(AOwner, std::make_unique<TReenviarDTE>(Conn, Documento, Usuario, Setup));
  ventana.exec();
}

std::function<void(TDocumento&)> OperacionReenvio(TSqlConnection& Conn, const TUser& Usuario,
                                                  const TVorelinSetup& Setup) {
  // Captured by reference: Conn, Usuario and Setup must outlive the returned function.
  return [&Conn, &Usuario, &Setup](TDocumento& Documento) {
    ReenviarDocumento(nullptr, Documento, Conn, Usuario, Setup);
  };
}

}  // namespace vorelin
