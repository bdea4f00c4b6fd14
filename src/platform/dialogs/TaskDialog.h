#pragma once
// The task dialog as a Qt Widgets dialog: main instruction, content (simple HTML), main icon,
// one command link per option (results 100 + i), the common OK/Yes/Cancel buttons, an expandable
// details section and a footer with the warning icon. Cancel, Esc and closing give 2.
//
// Object names (tests find the parts by them): "TaskDialog", "lblIcono", "lblInstruccion",
// "lblContenido", "opcion0", "opcion1", ... (QCommandLinkButton: caption as text, note as
// description), "btnAceptar", "btnSi", "btnCancelar", "btnExpandir", "txtDetalles", "lblPieIcono", "lblPie".

#include "platform/dialogs/Dialogos.h"

#include <QDialog>

class QPlainTextEdit;
class QToolButton;

namespace vorelin {

class TTaskDialog : public QDialog {
 public:
  explicit TTaskDialog(const TTareaDialogo& Tarea, QWidget* Parent = nullptr);

  // Esc and the window's close button end the dialog with 2, like Cancel.
  void reject() override;

 private:
  void AlternarDetalles(bool Visible);

  QToolButton* FExpandir = nullptr;
  QPlainTextEdit* FDetalles = nullptr;
};

}  // namespace vorelin
