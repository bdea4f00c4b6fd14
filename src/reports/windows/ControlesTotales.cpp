/*
 * Shows the CalcularTotales rows as read-only widgets at the right edge of a document window's
 * panel: one caption label and one line edit per amount, and a 1-pixel frame for each separator.
 * Column widths come from measuring every caption and amount in both the regular and the bold
 * font. TAnclaDerecha keeps each widget at a fixed distance from the panel's right edge as the
 * panel resizes. TControlesTotales records the widgets so the next build can destroy them first.
 */
#include "reports/windows/ControlesTotales.h"

#include "core/Utils.h"
#include "misc/NumeroEnPalabras.h"
#include "reports/Totales.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>

namespace vorelin {

namespace {

// Keeps a control at the same distance from its panel's right edge when the panel resizes.
class TAnclaDerecha : public QObject {
 public:
  // Parented to the control, so the filter is destroyed with it. The distance is taken at
  // construction, so the control must already have its final geometry; the builder calls this only
  // after setGeometry.
  TAnclaDerecha(QWidget* control, QWidget* panel) : QObject(control), FControl(control) {
    FDistancia = panel->width() - control->x();
    panel->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      auto* panel = static_cast<QWidget*>(watched);
      FControl->move(panel->width() - FDistancia, FControl->y());
    }
    // Returns false so the panel still handles its own resize.
    return false;
  }

 private:
  QWidget* FControl;
  int FDistancia;
};

}  // namespace

void TControlesTotales::Clear() {
  // The QPointer turns to null for a widget that was already destroyed, for example with its
  // panel, and deleting null does nothing.
  for (const QPointer<QWidget>& w : FControles) delete w.data();
  FControles.clear();
}

void CrearControlesTotales(TDocumento& Documento, QWidget* Form, int AvailableHeight, QWidget* DetailControl,
                           int DefaultPanelHeight, TControlesTotales& Controls, QWidget* Panel) {
  Controls.Clear();
  const TTotales filas = CalcularTotales(Documento);
  // Form may be null, in which case the panel's font is used; Panel itself must not be null.
  const QFontMetrics fm(Form ? Form->font() : Panel->font());
  QFont negrita = Form ? Form->font() : Panel->font();
  negrita.setBold(true);
  const QFontMetrics fmNegrita(negrita);
  constexpr int kSeparacion = 20;
  constexpr int kMargenCaja = 12;  // frame and inner margins of a line edit
  // Each column is at least 100 px wide. Widths are measured in both fonts because the last row is
  // drawn in bold.
  int anchoCaption = 100, anchoMonto = 100;
  for (const TLineaTotal& f : filas) {
    if (f.EsSeparador()) continue;
    anchoCaption =
        std::max({anchoCaption, fm.horizontalAdvance(f.Caption), fmNegrita.horizontalAdvance(f.Caption)});
    const QString monto = FormatoMoneda(f.Total);
    anchoMonto = std::max({anchoMonto, fm.horizontalAdvance(monto) + kMargenCaja,
                           fmNegrita.horizontalAdvance(monto) + kMargenCaja});
  }
  // For example, a content width of 600 with captions of 150 and amounts of 120 gives a left edge
  // of 600 − 150 − 20 − 120 = 310. A narrow panel makes this negative.
  const int izquierda = Panel->contentsRect().width() - anchoCaption - kSeparacion - anchoMonto;
  int y = 5;
  for (int i = 0; i < filas.size(); ++i) {
    const TLineaTotal& f = filas[i];
    if (f.EsSeparador()) {
      auto* linea = new QFrame(Panel);
      linea->setObjectName(QStringLiteral("sepTotales_%1").arg(i + 1));
      linea->setFrameShape(QFrame::NoFrame);
      linea->setAutoFillBackground(true);
      QPalette pal = linea->palette();
      pal.setColor(QPalette::Window, Panel->palette().color(QPalette::Dark));
      linea->setPalette(pal);
      linea->setGeometry(izquierda, y, anchoCaption + kSeparacion + anchoMonto, 1);
      linea->show();
      new TAnclaDerecha(linea, Panel);
      Controls.Append(linea);
      y += 3;
      continue;
    }
    const bool ultima = i == filas.size() - 1;
    auto* caja = new QLineEdit(Panel);
    caja->setObjectName(QStringLiteral("edtTotales_%1").arg(i + 1));
    caja->setReadOnly(true);
    caja->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    caja->setText(FormatoMoneda(f.Total));
    // The tooltip spells out the amount in words, after rounding.
    caja->setToolTip(TNumeroEnPalabras::NumeroEnPalabras(RedondearMonto(f.Total)));
    QPalette pal = caja->palette();
    // The box's base colour is set to the panel's background, so the read-only boxes blend into
    // the panel.
    pal.setColor(QPalette::Base, Panel->palette().color(QPalette::Window));
    caja->setPalette(pal);
    caja->setFont(ultima ? negrita : (Form ? Form->font() : Panel->font()));
    caja->setGeometry(izquierda + anchoCaption + kSeparacion, y, anchoMonto, caja->sizeHint().height());
    auto* etiqueta = new QLabel(f.Caption, Panel);
    etiqueta->setObjectName(QStringLiteral("lblTotales_%1").arg(i + 1));
    etiqueta->setToolTip(f.Caption);
    if (ultima) etiqueta->setFont(negrita);
    const int alto = etiqueta->sizeHint().height();
    // Vertically centres the label on its box.
    etiqueta->setGeometry(izquierda, y + (caja->height() - alto) / 2, anchoCaption, alto);
    caja->show();
    etiqueta->show();
    new TAnclaDerecha(caja, Panel);
    new TAnclaDerecha(etiqueta, Panel);
    Controls.Append(etiqueta);
    Controls.Append(caja);
    y += caja->height() + 2;
  }
  // For example, an available height of 500, a default panel height of 120 and rows reaching y =
  // 200 leave the grid 500 − max(120, 220) = 280.
  if (DetailControl)
    DetailControl->resize(DetailControl->width(), AvailableHeight - std::max(DefaultPanelHeight, y + 20));
}

}  // namespace vorelin
