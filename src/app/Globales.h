#pragma once
// The process globals of the main program: the setup, the settings, the company parameters
// and the current user (one instance each, owned here), and the automation mode flag.
// Only the start-up code, the logins and LiberarGlobales replace them; everything else reads.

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

bool ModoAutomatizacion();
void EstablecerModoAutomatizacion(bool Valor);

// Frees the setup, the settings, the parameters and the current user, in that order.
void LiberarGlobales();

}  // namespace vorelin
