/*
 * Sets up the program-wide state a run needs and then its current user. InicializarSistema fills
 * the globals in a fixed order: setup first, then the document kinds, the SII environment and
 * keys, the settings, the data module's connection and the parameters read over it. The logins go
 * through TUserFactory on that main connection, so InicializarSistema has to have returned true
 * first. AutenticarUsuario takes a name and password directly; SolicitarInicioSesion loops over
 * one login window.
 */
#include "app/Inicio.h"

#include "app/Globales.h"
#include "app/UserFactory.h"
#include "core/Parametros.h"
#include "core/Settings.h"
#include "core/User.h"
#include "core/VorelinSetup.h"
#include "core/VorelinTypes.h"
#include "db/DAOFactura.h"
#include "db/DAOParametros.h"
#include "db/MainDataModule.h"
#include "model/FactoryDocumento.h"
#include "model/TipoDocumento.h"
#include "platform/dialogs/Dialogos.h"
#include "sii/ClavesSII.h"

#include <spdlog/spdlog.h>

namespace vorelin {

QString TituloAplicacion() {
  return QStringLiteral("Vorelin Facturación");
}

QString TituloAplicacionConEmpresa(const QString& NombreFantasia) {
  return TituloAplicacion() + QStringLiteral(" - ") + NombreFantasia;
}

QString TextoErrorInicializacion(const QString& Causa) {
  return QStringLiteral("Error inicializando Vorelin: \"%1\"").arg(Causa);
}

bool InicializarSistema(const QString& ConfigDir) {
  try {
    EstablecerSetup(std::make_unique<TVorelinSetup>(ConfigDir));
    QString err;
    // Initialize reports its failure only through err; the exception carries that text.
    if (!GlobalSetupPrograma()->Initialize(err)) throw EVorelinErrorInicializacion(err);
    spdlog::info("configuration {}", GlobalSetupPrograma()->BasePath().toStdString());

    // The document kinds, the SII environment of this installation and the user the document
    // store records as seller are program-wide; they are set once the setup is known.
    RegistrarClasesDocumento();
    TAmbienteSII ambiente;
    ambiente.Certificacion = GlobalSetupPrograma()->Certificacion;
    ConfigurarAmbienteSII(ambiente);
    // The lambda reads CurrentUser at each call, so the document store sees whoever is logged in
    // later, not the null user of this moment.
    SetProveedorUsuarioDocumentos([]() -> const TUser* { return CurrentUser(); });
    // The SII keys that check the CAFs: the shipped ones unless the installation sets others.
    SetClavesPublicasSII(TClavesSII::Cargar(GlobalSetupPrograma()->BasePath()));

    QString avisos;  // the regional warnings are not used here
    EstablecerSettings(std::make_unique<TSettings>(GlobalSetupPrograma()->BasePath(), avisos));
    GlobalSettings()->LoadFromDefaultFile();

    TMainDataModule& dm = MainDataModule();
    dm.setSettings(GlobalSettings());
    // A connect that fails without raising returns false before the parameters are loaded; the
    // globals set above stay in place.
    if (!dm.DatabaseConnect()) {
      spdlog::warn("database connection not established");
      return false;
    }
    EstablecerParametros(TDAOParametros::Load(dm.MainConnection()));
    spdlog::info("database {} on {}:{} connected", GlobalSettings()->Schema.toStdString(),
                 GlobalSettings()->Host.toStdString(), GlobalSettings()->Port);
    return true;
  } catch (const Exception& e) {
    spdlog::error("initialisation failed: {}", e.message().toStdString());
    throw EVorelinErrorInicializacion(TextoErrorInicializacion(e.message()));
  } catch (const std::exception& e) {
    spdlog::error("initialisation failed: {}", e.what());
    throw EVorelinErrorInicializacion(TextoErrorInicializacion(QString::fromUtf8(e.what())));
  }
}

bool AutenticarUsuario(const QString& Username, const QString& Password) {
  // A refused name or password sets a null user, which also clears any user logged in before.
  EstablecerUsuarioActual(TUserFactory::Load(Username, Password));
  const bool ok = CurrentUser() != nullptr;
  spdlog::info("automation login of {}: {}", Username.toStdString(), ok ? "accepted" : "refused");
  return ok;
}

bool SolicitarInicioSesion(IVentanaInicioSesion& Ventana) {
  // Clearing first makes the loop's condition start true. Example: the window returns null twice,
  // then a user. Attempts 0 and 1 are refused, attempt 2 sets the user and the loop stops. Three
  // nulls end the loop with the attempts exhausted and the first message kept.
  EstablecerUsuarioActual(nullptr);
  QString fallo = QStringLiteral("Número máximo de intentos erróneos");
  // 1 goes with exhaustion, 0 with a cancel; both are passed as they are to MostrarMensaje.
  int icono = 1;
  for (int intento = 0; intento < kIntentosInicioSesion && !CurrentUser(); ++intento) {
    if (!Ventana.Mostrar()) {
      fallo = QStringLiteral("Cancelado por el usuario");
      icono = 0;
      break;
    }
    EstablecerUsuarioActual(Ventana.getUser());
    if (!CurrentUser()) spdlog::warn("login attempt {} refused", intento + 1);
  }
  if (CurrentUser()) {
    spdlog::info("user {} logged in", CurrentUser()->Username.toStdString());
    return true;
  }
  spdlog::warn("login ended: {}", fallo.toStdString());
  MostrarMensaje(fallo, QStringLiteral("Inicio de sesión cancelado"), icono);
  return false;
}

}  // namespace vorelin
