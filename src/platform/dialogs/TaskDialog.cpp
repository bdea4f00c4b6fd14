/*
 * Builds all of the task dialog's widgets once, in the constructor, from a TTareaDialogo; each
 * optional part is created only when its text or flag is set. The dialog's exits end with done()
 * and a result code: command links give kPrimeraOpcionDialogo plus their index, the common buttons
 * give their own codes, and Esc or closing give the cancel code through reject(). The expander and
 * the details are kept as members because AlternarDetalles changes them after construction.
 */
#include "platform/dialogs/TaskDialog.h"

#include <QApplication>
#include <QCommandLinkButton>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorelin {

namespace {

// Maps the requested icon to the style's standard message-box icon; Ninguno gives a null icon,
// which makes the constructor leave out the icon label.
QIcon IconoEstandar(TIconoDialogo Icono, const QStyle* Estilo) {
  switch (Icono) {
    case TIconoDialogo::Informacion:
      return Estilo->standardIcon(QStyle::SP_MessageBoxInformation);
    case TIconoDialogo::Advertencia:
      return Estilo->standardIcon(QStyle::SP_MessageBoxWarning);
    case TIconoDialogo::Error:
      return Estilo->standardIcon(QStyle::SP_MessageBoxCritical);
    case TIconoDialogo::Pregunta:
      return Estilo->standardIcon(QStyle::SP_MessageBoxQuestion);
    case TIconoDialogo::Ninguno:
      break;
  }
  return {};
}

// Content is simple HTML; plain line breaks in it still break lines.
QString ContenidoEnHtml(const QString& Contenido) {
  QString r = Contenido;
  // CRLF is replaced before bare LF; in the other order "a\r\nb" would become "a\r<br>b" with a
  // stray carriage return instead of "a<br>b".
  r.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
  r.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  return r;
}

}  // namespace

TTaskDialog::TTaskDialog(const TTareaDialogo& Tarea, QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("TaskDialog"));
  setWindowTitle(Tarea.Titulo.isEmpty() ? QGuiApplication::applicationDisplayName() : Tarea.Titulo);
  setSizeGripEnabled(false);

  auto* raiz = new QVBoxLayout(this);
  raiz->setSpacing(10);

  // Main area: icon beside the instruction, the content and the command links.
  auto* principal = new QHBoxLayout;
  principal->setSpacing(14);
  const QIcon icono = IconoEstandar(Tarea.Icono, style());
  if (!icono.isNull()) {
    auto* lblIcono = new QLabel(this);
    lblIcono->setObjectName(QStringLiteral("lblIcono"));
    lblIcono->setPixmap(icono.pixmap(32, 32));
    lblIcono->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    principal->addWidget(lblIcono, 0, Qt::AlignTop);
  }
  auto* textos = new QVBoxLayout;
  textos->setSpacing(8);
  if (!Tarea.InstruccionPrincipal.isEmpty()) {
    auto* lbl = new QLabel(Tarea.InstruccionPrincipal, this);
    lbl->setObjectName(QStringLiteral("lblInstruccion"));
    lbl->setTextFormat(Qt::PlainText);
    lbl->setWordWrap(true);
    QFont f = lbl->font();
    // Scales the instruction font relative to the platform font, e.g. 10 pt becomes 13.5 pt.
    f.setPointSizeF(f.pointSizeF() * 1.35);
    lbl->setFont(f);
    lbl->setStyleSheet(QStringLiteral("color: #1f3c88;"));
    textos->addWidget(lbl);
  }
  if (!Tarea.Contenido.isEmpty()) {
    auto* lbl = new QLabel(this);
    lbl->setObjectName(QStringLiteral("lblContenido"));
    lbl->setTextFormat(Qt::RichText);
    lbl->setText(ContenidoEnHtml(Tarea.Contenido));
    lbl->setWordWrap(true);
    // Text can be selected with the mouse for copying; no other text interaction is enabled.
    lbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbl->setOpenExternalLinks(false);
    textos->addWidget(lbl);
  }
  for (qsizetype i = 0; i < Tarea.Opciones.size(); ++i) {
    const TOpcionDialogo& o = Tarea.Opciones[i];
    auto* enlace = new QCommandLinkButton(o.Texto, o.Nota, this);
    enlace->setObjectName(QStringLiteral("opcion%1").arg(i));
    // The result is offset by the option's index: the third option (i = 2) ends the dialog with
    // kPrimeraOpcionDialogo + 2, which the caller of exec() receives.
    const int resultado = kPrimeraOpcionDialogo + static_cast<int>(i);
    connect(enlace, &QCommandLinkButton::clicked, this, [this, resultado] { done(resultado); });
    textos->addWidget(enlace);
  }
  principal->addLayout(textos, 1);
  raiz->addLayout(principal);

  // Expander and the details it shows.
  if (!Tarea.TextoExpandir.isEmpty() && !Tarea.Detalles.isEmpty()) {
    FExpandir = new QToolButton(this);
    FExpandir->setObjectName(QStringLiteral("btnExpandir"));
    FExpandir->setText(Tarea.TextoExpandir);
    FExpandir->setCheckable(true);
    FExpandir->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FExpandir->setArrowType(Qt::RightArrow);
    FExpandir->setAutoRaise(true);
    FDetalles = new QPlainTextEdit(Tarea.Detalles, this);
    FDetalles->setObjectName(QStringLiteral("txtDetalles"));
    FDetalles->setReadOnly(true);
    FDetalles->setMinimumHeight(120);
    FDetalles->setVisible(false);
    connect(FExpandir, &QToolButton::toggled, this, [this](bool v) { AlternarDetalles(v); });
    raiz->addWidget(FExpandir, 0, Qt::AlignLeft);
    raiz->addWidget(FDetalles);
  }

  // Common buttons.
  if (Tarea.BotonAceptar || Tarea.BotonSi || Tarea.BotonCancelar) {
    auto* botones = new QDialogButtonBox(this);
    if (Tarea.BotonSi) {
      QPushButton* si = botones->addButton(QStringLiteral("Sí"), QDialogButtonBox::YesRole);
      si->setObjectName(QStringLiteral("btnSi"));
      // Yes takes the default (Enter) and the focus only when there is no OK button; when both
      // exist, OK below claims them.
      si->setDefault(!Tarea.BotonAceptar);
      if (!Tarea.BotonAceptar) si->setFocus();
      connect(si, &QPushButton::clicked, this, [this] { done(kResultadoSi); });
    }
    if (Tarea.BotonAceptar) {
      QPushButton* ok = botones->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
      ok->setObjectName(QStringLiteral("btnAceptar"));
      ok->setDefault(true);
      ok->setFocus();
      connect(ok, &QPushButton::clicked, this, [this] { done(kResultadoAceptar); });
    }
    if (Tarea.BotonCancelar) {
      QPushButton* cancelar = botones->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
      cancelar->setObjectName(QStringLiteral("btnCancelar"));
      // Keeps Cancel from becoming the default button when it gets focus, so Enter still goes to
      // Yes or OK.
      cancelar->setAutoDefault(false);
      connect(cancelar, &QPushButton::clicked, this, [this] { done(kResultadoCancelar); });
    }
    raiz->addWidget(botones);
  }

  // Footer with the warning icon.
  if (!Tarea.Pie.isEmpty()) {
    auto* linea = new QFrame(this);
    linea->setFrameShape(QFrame::HLine);
    linea->setFrameShadow(QFrame::Sunken);
    raiz->addWidget(linea);
    auto* pie = new QHBoxLayout;
    auto* lblPieIcono = new QLabel(this);
    lblPieIcono->setObjectName(QStringLiteral("lblPieIcono"));
    // The footer always shows the warning icon at 16×16, whatever Tarea.Icono is.
    lblPieIcono->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    auto* lblPie = new QLabel(Tarea.Pie, this);
    lblPie->setObjectName(QStringLiteral("lblPie"));
    lblPie->setTextFormat(Qt::PlainText);
    lblPie->setWordWrap(true);
    pie->addWidget(lblPieIcono, 0, Qt::AlignTop);
    pie->addWidget(lblPie, 1);
    raiz->addLayout(pie);
  }

  setMinimumWidth(460);
}

// Replaces QDialog's reject, which would end with QDialog::Rejected, so Esc and the close button
// return the same code as the Cancel button.
void TTaskDialog::reject() {
  done(kResultadoCancelar);
}

// Flips the arrow to match, and adjustSize lets the window grow to fit the shown details and
// shrink back when they are hidden.
void TTaskDialog::AlternarDetalles(bool Visible) {
  FExpandir->setArrowType(Visible ? Qt::DownArrow : Qt::RightArrow);
  FDetalles->setVisible(Visible);
  adjustSize();
}

}  // namespace vorelin
