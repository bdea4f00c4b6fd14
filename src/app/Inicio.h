#pragma once
// Initialisation of the installation and the logins, shared by the interactive start and the
// automation session opening.

#include "base/Exception.h"

#include <QString>

#include <chrono>
#include <memory>

namespace vorelin {

class TUser;

// "Vorelin Facturación" and, after a login, "Vorelin Facturación - " + trade name.
QString TituloAplicacion();
QString TituloAplicacionConEmpresa(const QString& NombreFantasia);
// "Error inicializando Vorelin: \"<cause>\"".
QString TextoErrorInicializacion(const QString& Causa);

// Creates the setup for ConfigDir (empty: the setup chooses), the settings from its
// "vorelin.cfg", connects the program-wide data module and loads the parameters. True when
// connected and loaded; false when the connection was cancelled without an error. Every
// failure raises EVorelinErrorInicializacion with TextoErrorInicializacion of its cause.
bool InicializarSistema(const QString& ConfigDir);

// Sets the current user to the active user with that name and password; true when found.
bool AutenticarUsuario(const QString& Username, const QString& Password);

// The login window as the login loop sees it: one object serves every attempt.
class IVentanaInicioSesion {
 public:
  virtual ~IVentanaInicioSesion() = default;
  // Shows the window modally; true when the user pressed "Iniciar sesión".
  virtual bool Mostrar() = 0;
  // The user of the typed name and password, or null (the window then shows the failure).
  virtual std::unique_ptr<TUser> getUser() = 0;
  // The login name typed (for the log of a refusal; the password never leaves the window).
  virtual QString NombreIngresado() const = 0;
};

inline constexpr int kIntentosInicioSesion = 3;

// The wait after a refused login. The program's own waits without blocking its windows; tests
// put a clock of theirs in place (TEsperaInicioSesionEnUso) so that nothing really sleeps.
class IEsperaInicioSesion {
 public:
  virtual ~IEsperaInicioSesion() = default;
  virtual void Esperar(std::chrono::milliseconds Tiempo) = 0;
};
IEsperaInicioSesion& EsperaInicioSesion();
class TEsperaInicioSesionEnUso {
 public:
  explicit TEsperaInicioSesionEnUso(IEsperaInicioSesion& Espera);
  ~TEsperaInicioSesionEnUso();
  TEsperaInicioSesionEnUso(const TEsperaInicioSesionEnUso&) = delete;
  TEsperaInicioSesionEnUso& operator=(const TEsperaInicioSesionEnUso&) = delete;

 private:
  IEsperaInicioSesion* FAnterior;
};
// The wait after the n-th refusal of one login (from 1): 1 s, doubling each time.
std::chrono::milliseconds EsperaTrasRechazo(int Rechazo);

// At most three attempts; sets the current user. Each refusal is logged with the login name
// (never the password) and followed by its wait (1, 2, 4 s). On cancel or three failures shows
// "Cancelado por el usuario" or "Número máximo de intentos erróneos" under
// "Inicio de sesión cancelado" and returns false.
bool SolicitarInicioSesion(IVentanaInicioSesion& Ventana);

}  // namespace vorelin
