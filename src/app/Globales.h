#pragma once
// The process globals of the main program: the setup, the settings, the company parameters
// and the current user (one instance each, owned here), and the automation mode flag.
// Only the start-up code, the logins and LiberarGlobales replace them; everything else reads.

#include <functional>
#include <memory>

namespace vorelin {

class TParametros;
class TSettings;
class TUser;
class TVorelinSetup;

TVorelinSetup* GlobalSetupPrograma();  // the same object as core's GlobalSetup()
TSettings* GlobalSettings();
TParametros* GlobalParametrosPrograma();  // the same object as core's GlobalParametros()
TUser* CurrentUser();

// Each replaces (and frees) the earlier instance.
void EstablecerSetup(std::unique_ptr<TVorelinSetup> Setup);
void EstablecerSettings(std::unique_ptr<TSettings> Settings);
void EstablecerParametros(std::unique_ptr<TParametros> Parametros);
void EstablecerUsuarioActual(std::unique_ptr<TUser> Usuario);

// Windows that show the current user register here to follow it: Aviso runs after the current
// user is replaced and after its own record was saved with new values. The handle removes it.
int SuscribirCambioUsuarioActual(std::function<void()> Aviso);
void CancelarSuscripcionUsuarioActual(int Suscripcion);
void AvisarCambioUsuarioActual();

bool ModoAutomatizacion();
void EstablecerModoAutomatizacion(bool Valor);

// Frees the setup, the settings, the parameters and the current user, in that order.
void LiberarGlobales();

}  // namespace vorelin
