#pragma once
// Base of the stand-alone windows with a ribbon (company editor, line editor, document window,
// the windows with an SII session, document search). Each is a top-level window of its own
// (its own taskbar entry, never owned by the main window, so it can go behind it).
//
// The ribbon is a QTabWidget ("Ribbon") of tabs, each a row of tool groups (QGroupBox) whose
// buttons show actions of the window's one action registry.

#include "core/windows/RegistroAcciones.h"

#include <QMainWindow>

class QGroupBox;
class QTabWidget;

namespace vorelin {

class TVorelinForm : public QMainWindow {
 public:
  explicit TVorelinForm(const QString& Nombre);

  TRegistroAcciones& Acciones() { return FAcciones; }
  QTabWidget* Ribbon() const { return FRibbon; }

  // Adds a ribbon tab (objectName Nombre) and returns it.
  QWidget* AgregarPestana(const QString& Nombre, const QString& Titulo);
  // Adds a tool group to a tab with one button per action (in order); null entries are separators.
  QGroupBox* AgregarGrupo(QWidget* Pestana, const QString& Nombre, const QString& Titulo,
                          const QList<QAction*>& Acciones);

 private:
  TRegistroAcciones FAcciones{this};
  QTabWidget* FRibbon;
};

}  // namespace vorelin
