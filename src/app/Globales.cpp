/*
 * Holds the program-wide objects in file-local unique_ptrs and hands out raw pointers to them. The
 * setters take ownership, and for the setup and the parameters they also register the pointer with
 * core's own globals. A map of numbered callbacks lets windows follow changes of the current user.
 */
#include "app/Globales.h"

#include "core/Parametros.h"
#include "core/Settings.h"
#include "core/User.h"
#include "core/VorelinSetup.h"

#include <map>

namespace vorelin {

namespace {
std::unique_ptr<TVorelinSetup> GSetup;
std::unique_ptr<TSettings> GSettings;
std::unique_ptr<TParametros> GParametros;
std::unique_ptr<TUser> GUsuario;
bool GModoAutomatizacion = false;
// Keys are subscription handles that only grow, so a handle is never reused, and the callbacks run
// in ascending handle order.
std::map<int, std::function<void()>> GAvisosUsuario;
int GUltimaSuscripcion = 0;
}  // namespace

TVorelinSetup* GlobalSetupPrograma() {
  return GSetup.get();
}
TSettings* GlobalSettings() {
  return GSettings.get();
}
TParametros* GlobalParametrosPrograma() {
  return GParametros.get();
}
TUser* CurrentUser() {
  return GUsuario.get();
}

void EstablecerSetup(std::unique_ptr<TVorelinSetup> Setup) {
  // Core code reads the setup through its own pointer: it never outlives the object.
  SetGlobalSetup(Setup.get());
  GSetup = std::move(Setup);
}

void EstablecerSettings(std::unique_ptr<TSettings> Settings) {
  GSettings = std::move(Settings);
}

void EstablecerParametros(std::unique_ptr<TParametros> Parametros) {
  // As with the setup, core's pointer is set before ownership moves here; the assignment frees the
  // previous instance after core already points at the new one.
  SetGlobalParametros(Parametros.get());
  GParametros = std::move(Parametros);
}

void EstablecerUsuarioActual(std::unique_ptr<TUser> Usuario) {
  GUsuario = std::move(Usuario);
  // Subscribers are notified even when the new user is null.
  AvisarCambioUsuarioActual();
}

int SuscribirCambioUsuarioActual(std::function<void()> Aviso) {
  GAvisosUsuario.emplace(++GUltimaSuscripcion, std::move(Aviso));
  return GUltimaSuscripcion;
}

void CancelarSuscripcionUsuarioActual(int Suscripcion) {
  GAvisosUsuario.erase(Suscripcion);
}

void AvisarCambioUsuarioActual() {
  // A copy: an aviso may subscribe or cancel while the list runs.
  const auto avisos = GAvisosUsuario;
  for (const auto& [id, aviso] : avisos) aviso();
}

bool ModoAutomatizacion() {
  return GModoAutomatizacion;
}
void EstablecerModoAutomatizacion(bool Valor) {
  GModoAutomatizacion = Valor;
}

void LiberarGlobales() {
  // Core's pointers are cleared before each object is freed, so core never holds a pointer to a
  // deleted setup or deleted parameters.
  SetGlobalSetup(nullptr);
  GSetup.reset();
  GSettings.reset();
  SetGlobalParametros(nullptr);
  GParametros.reset();
  GUsuario.reset();
}

}  // namespace vorelin
