#pragma once
// Base of the ribbon windows that talk to the SII on the user's behalf: it holds the window's
// SII session (TPresentadorAuthSii) for as long as the window exists, a ribbon tab "SII" with
// the action acIniciarSesionSii, and the label lblSesionSii in the status bar that shows
// whether the session is logged in. Descendants use SesionSii() and never free it.
//
// Creating the window raises, and then no window exists, when the user has no certificate.

#include "core/windows/VorelinForm.h"
#include "sii/PresentadorAuthSii.h"

class QAction;
class QLabel;

namespace vorelin {

class TFormAuthSii : public TVorelinForm {
 public:
  TFormAuthSii(const QString& Nombre, const TUser& Usuario, std::shared_ptr<IPausaSII> Pausa = {});
  // With a session made by the caller (tests, windows that share the way they log in).
  TFormAuthSii(const QString& Nombre, std::unique_ptr<TSII_Session> Sesion);

  TSII_Session& SesionSii() { return FPresentador.SesionSii(); }
  TPresentadorAuthSii& Presentador() { return FPresentador; }
  // Shows the session's state as it stands.
  void RefrescarEstadoSesion();

 private:
  void CrearControles();

  TPresentadorAuthSii FPresentador;
  QLabel* FEtiquetaSesion = nullptr;
  QAction* FAccionIniciar = nullptr;
};

}  // namespace vorelin
