#pragma once
// The rules of the windows that talk to the SII on the user's behalf through several steps (the
// credit-assignment wizard, the mass invoicing of dispatch guides): one SII session of the
// logged-in user for as long as the window exists, logged in lazily, and the text of the label
// that shows its state. The window (sii/windows/FormAuthSii.h) only shows it.

#include "core/User.h"
#include "sii/SII_Session.h"

#include <QString>

#include <functional>
#include <memory>

namespace vorelin {

class TPresentadorAuthSii {
 public:
  // The session of the user (CrearSesionSII); raises EVorelinCertificadoNoEncontrado when the user
  // has no certificate.
  explicit TPresentadorAuthSii(const TUser& Usuario, std::shared_ptr<IPausaSII> Pausa = {});
  // A session made by the caller, owned from now on.
  explicit TPresentadorAuthSii(std::unique_ptr<TSII_Session> Sesion);

  // The session descendants use for Authenticated, Token and Certificate; never freed by them.
  TSII_Session& SesionSii() { return *FSesionSii; }

  // Logs in when not yet logged in (Authenticated). A failure is kept for the label and raised.
  bool IniciarSesion();
  // Asks for a new seed and token (Renew); failures as in IniciarSesion.
  bool RenovarSesion();

  bool Conectado() const { return FSesionSii->LoggedIn(); }
  // Rich text of the session label; every text that comes from outside (the SII's answers, the
  // user's name) is escaped.
  QString TextoEstado() const;

  // Called after every change of the state.
  std::function<void()> AlCambiarEstado;

 private:
  bool Ejecutar(const std::function<bool()>& Accion);

  std::unique_ptr<TSII_Session> FSesionSii;
  QString FUltimoError;
};

}  // namespace vorelin
