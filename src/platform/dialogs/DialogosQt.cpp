/*
 * Implements the dialog interface with modal Qt Widgets dialogs over the active window. Task
 * dialogs run through TTaskDialog, and folder choice runs through a directory-only QFileDialog
 * whose first selected path is returned.
 */
#include "platform/dialogs/DialogosQt.h"

#include "platform/dialogs/TaskDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

namespace vorelin {

int TDialogosQt::MostrarTarea(const TTareaDialogo& Tarea) {
  TTaskDialog dlg(Tarea, QApplication::activeWindow());
  return dlg.exec();
}

QString TDialogosQt::ElegirDirectorio(QObject* Owner, const QString& InicialDir) {
  QWidget* padre = qobject_cast<QWidget*>(Owner);
  if (!padre) padre = QApplication::activeWindow();
  QFileDialog dlg(padre, QStringLiteral("Seleccione directorio"), InicialDir);
  dlg.setObjectName(QStringLiteral("SeleccionarDirectorio"));
  dlg.setFileMode(QFileDialog::Directory);
  dlg.setOption(QFileDialog::ShowDirsOnly, true);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setLabelText(QFileDialog::Accept, QStringLiteral("Seleccionar"));
  // Cancel or closing gives an empty string, as does an accepted dialog with no selection.
  if (dlg.exec() != QDialog::Accepted) return {};
  const QStringList elegidos = dlg.selectedFiles();
  return elegidos.isEmpty() ? QString() : elegidos.first();
}

}  // namespace vorelin
