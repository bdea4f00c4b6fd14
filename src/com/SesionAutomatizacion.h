#pragma once
// The automation session: the process globals (setup, settings, parameters, current user) after
// a successful login, and the connections that share it.
//
// - No session: a login initialises the configuration and the user; a failed one leaves no
//   globals behind.
// - A session open: a valid login of its user in its configuration joins it; any other login is
//   refused with a message that names the open session. The globals are never replaced under
//   the clients that use them.
// - When the last connection of the session has left, its globals are freed (and the database
//   connection closed); the next login starts afresh.
// - In a program a user started, the user's login is the session: the window holds it for the
//   whole run, and every connection acts as that user without logging in.
// A connection that has not joined acts as nobody in a program started for automation.

#include <QString>

#include <functional>
#include <set>

namespace vorelin {

class TUser;

class TSesionAutomatizacion {
 public:
  // The whole login of a client, messages included (the texts are used as given).
  [[nodiscard]] bool IniciarSesionEx(const QString& Cliente, const QString& Username, const QString& Password,
                                     QString& Mensaje, const QString& ConfigDir);
  // The user the calls of that connection act as; null when it has none.
  TUser* UsuarioDe(const QString& Cliente) const;
  void ClienteSalio(const QString& Cliente);

  // Set while the window of a program a user started holds the session.
  void EstablecerInteractiva(bool Valor) { FInteractiva = Valor; }
  bool Interactiva() const { return FInteractiva; }

  // FinalizarSesion: in a program started for automation, asks the start-up to end the run
  // once the call has been answered; otherwise nothing.
  void Finalizar();
  std::function<void()> AlFinalizar;

  // Frees the globals of a session no window holds (the end of the run).
  void Cerrar();
  bool TieneClientes() const { return !FClientes.empty(); }
  void OlvidarClientes() { FClientes.clear(); }

 private:
  bool FInteractiva = false;
  std::set<QString> FClientes;
};

// The process's session.
TSesionAutomatizacion& SesionAutomatizacion();

// The configuration folder named by an automation client, as a canonical path with a trailing
// "/": a folder of the base folder (by name, or by a path that leads there). Empty stays empty
// (the setup chooses). Anything else raises EVorelinErrorInicializacion with the
// initialisation failure text, before anything is read.
QString ResolverCarpetaConfiguracion(const QString& ConfigDir);

}  // namespace vorelin
