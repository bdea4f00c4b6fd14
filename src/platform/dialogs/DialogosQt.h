#pragma once
// The dialogs of the windows program: task dialogs and the folder chooser as Qt Widgets
// dialogs, modal over the active window. The program installs one at start-up with
// `EstablecerDialogos` (or `TDialogosEnUso`).

#include "platform/dialogs/Dialogos.h"

namespace vorelin {

class TDialogosQt : public IDialogos {
 public:
  int MostrarTarea(const TTareaDialogo& Tarea) override;
  // Existing folders only, titled "Seleccione directorio", accept button "Seleccionar".
  QString ElegirDirectorio(QObject* Owner, const QString& InicialDir) override;
};

}  // namespace vorelin
