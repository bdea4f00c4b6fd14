#pragma once
// The main window shown after a successful login. For now it holds what the program can
// already do: the back-stage entries for the preferences dialogs and the logged-in user in
// the status bar. Its actions are subject to the user's permissions.

#include "core/windows/VorelinForm.h"

#include <functional>

class QLabel;

namespace vorelin {

class TMainForm : public TVorelinForm {
 public:
  TMainForm();
  ~TMainForm() override;

 private:
  // Runs an action only when the user may (the message otherwise).
  void Ejecutar(const QString& Accion, const std::function<void()>& Hacer);
  void ActualizarPermisos();
  // The status bar's user panel from the current user.
  void MostrarUsuario();

  QLabel* FUsuario = nullptr;
  int FSuscripcionUsuario = 0;
};

}  // namespace vorelin
