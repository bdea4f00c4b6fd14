/*
 * Presents the login state of one user's SII session. IniciarSesion and RenovarSesion run the
 * session's call through Ejecutar, which keeps any failure text and notifies AlCambiarEstado.
 * TextoEstado then renders the state as escaped HTML.
 */
#include "sii/PresentadorAuthSii.h"

#include "platform/dialogs/Dialogos.h"

namespace vorelin {

TPresentadorAuthSii::TPresentadorAuthSii(const TUser& Usuario, std::shared_ptr<IPausaSII> Pausa)
    : FSesionSii(CrearSesionSII(Usuario, std::move(Pausa))) {}

TPresentadorAuthSii::TPresentadorAuthSii(std::unique_ptr<TSII_Session> Sesion)
    : FSesionSii(std::move(Sesion)) {}

// The listener is notified on success and failure alike; a failure's message is kept for
// TextoEstado, and the exception is rethrown.
bool TPresentadorAuthSii::Ejecutar(const std::function<bool()>& Accion) {
  FUltimoError.clear();
  try {
    const bool r = Accion();
    if (AlCambiarEstado) AlCambiarEstado();
    return r;
  } catch (const Exception& e) {
    FUltimoError = e.message();
    if (AlCambiarEstado) AlCambiarEstado();
    throw;
  }
}

bool TPresentadorAuthSii::IniciarSesion() {
  return Ejecutar([this] { return FSesionSii->Authenticated(); });
}

bool TPresentadorAuthSii::RenovarSesion() {
  return Ejecutar([this] { return FSesionSii->Renew(); });
}

QString TPresentadorAuthSii::TextoEstado() const {
  const TUser& u = FSesionSii->Usuario();
  const QString nombre = u.NombreCompleto.isEmpty() ? u.Username : u.NombreCompleto;
  if (Conectado())
    return QStringLiteral("<b>Sesión iniciada en el SII</b> como %1 (RUT %2)")
        .arg(EscaparHtml(nombre), EscaparHtml(u.rut().AsString()));
  QString texto = QStringLiteral("<b>Sin sesión en el SII</b>");
  // This presenter's last failure takes precedence over the session's own status text.
  const QString motivo = !FUltimoError.isEmpty() ? FUltimoError : FSesionSii->Auth().Status();
  if (!motivo.isEmpty()) texto += QStringLiteral("<br>") + EscaparHtml(motivo);
  return texto;
}

}  // namespace vorelin
