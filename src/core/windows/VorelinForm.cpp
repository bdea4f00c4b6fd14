/*
 * Builds the ribbon of a top-level window. The constructor sets a document-mode tab widget as the
 * menu widget, AgregarPestana adds tabs that each hold a horizontal row ending in a stretch, and
 * AgregarGrupo inserts a group box of tool buttons into such a row. AgregarGrupo reads the tab's
 * layout as that row, so its tab must come from AgregarPestana.
 */
#include "core/windows/VorelinForm.h"

#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QTabWidget>
#include <QMenu>
#include <QToolButton>

namespace vorelin {

TVorelinForm::TVorelinForm(const QString& Nombre) : QMainWindow(nullptr, Qt::Window) {
  setObjectName(Nombre);
  FRibbon = new QTabWidget(this);
  FRibbon->setObjectName(QStringLiteral("Ribbon"));
  FRibbon->setDocumentMode(true);
  // A fixed vertical policy keeps the ribbon at its size hint while the window grows.
  FRibbon->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setMenuWidget(FRibbon);
}

QWidget* TVorelinForm::AgregarPestana(const QString& Nombre, const QString& Titulo) {
  auto* pestana = new QWidget(FRibbon);
  pestana->setObjectName(Nombre);
  auto* fila = new QHBoxLayout(pestana);
  fila->setContentsMargins(4, 4, 4, 4);
  fila->setSpacing(6);
  fila->addStretch(1);
  FRibbon->addTab(pestana, Titulo);
  return pestana;
}

QGroupBox* TVorelinForm::AgregarGrupo(QWidget* Pestana, const QString& Nombre, const QString& Titulo,
                                      const QList<QAction*>& Acciones) {
  auto* grupo = new QGroupBox(Titulo, Pestana);
  grupo->setObjectName(Nombre);
  grupo->setAlignment(Qt::AlignHCenter);
  auto* botones = new QHBoxLayout(grupo);
  botones->setContentsMargins(4, 2, 4, 2);
  botones->setSpacing(2);
  for (QAction* a : Acciones) {
    if (!a) {
      auto* sep = new QFrame(grupo);
      sep->setFrameShape(QFrame::VLine);
      sep->setFrameShadow(QFrame::Sunken);
      botones->addWidget(sep);
      continue;
    }
    auto* b = new QToolButton(grupo);
    // A button is named "btn" plus its action's name; an action "Guardar" gives "btnGuardar".
    b->setObjectName(QStringLiteral("btn") + a->objectName());
    b->setDefaultAction(a);
    if (a->menu()) b->setPopupMode(QToolButton::InstantPopup);  // a submenu opens on click
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setMinimumWidth(64);
    botones->addWidget(b);
  }
  // Groups sit left to right before the closing stretch.
  auto* fila = static_cast<QHBoxLayout*>(Pestana->layout());
  // count() - 1 is the stretch's index: with two groups already in the row, count is 3 and the new
  // group goes to index 2.
  fila->insertWidget(fila->count() - 1, grupo);
  return grupo;
}

}  // namespace vorelin
