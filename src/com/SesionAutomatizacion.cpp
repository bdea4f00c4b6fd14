/*
 * Runs the process's automation session. It resolves the configuration folder a client names, and
 * it logs a client in either by opening the globals or by joining the session already open.
 * FClientes records which connections have joined, and the globals are freed when the last of them
 * leaves. IniciarSesionEx is the only place a client is added to FClientes; ClienteSalio and
 * Cerrar are the only places clients are removed.
 */
#include "com/SesionAutomatizacion.h"

#include "app/Globales.h"
#include "app/Inicio.h"
#include "app/UserFactory.h"
#include "core/User.h"
#include "core/VorelinSetup.h"
#include "core/VorelinTypes.h"
#include "db/MainDataModule.h"
#include "sii/AlmacenBoletas.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <spdlog/spdlog.h>

#include <memory>

namespace vorelin {

namespace {

// The canonical form ends in "/" so it compares equal to what ResolverCarpetaConfiguracion
// returns. A folder that no longer resolves gives "", which never matches a non-empty folder.
QString Canonica(const QString& Carpeta) {
  const QString c = QDir(Carpeta).canonicalPath();
  return c.isEmpty() ? c : c + QLatin1Char('/');
}

QString TextoSesionAbierta() {
  const QString carpeta =
      GlobalSetupPrograma() ? QDir(GlobalSetupPrograma()->BasePath()).dirName() : QString();
  return QStringLiteral(
             "Vorelin tiene abierta la sesión del usuario \"%1\" en la configuración \"%2\": sólo ese "
             "usuario, en "
             "esa configuración, puede unirse a ella")
      .arg(CurrentUser()->Username, carpeta);
}

}  // namespace

QString ResolverCarpetaConfiguracion(const QString& ConfigDir) {
  if (ConfigDir.isEmpty()) return {};
  // Both paths are compared in canonical form, so a name, a relative path and an absolute path or
  // link to the same folder all resolve alike.
  const QString base = QDir(TVorelinSetup::GetBasePath()).canonicalPath();
  const QString ruta = QDir::isAbsolutePath(ConfigDir) ? ConfigDir : base + QLatin1Char('/') + ConfigDir;
  const QString canonica = QDir(ruta).canonicalPath();
  if (canonica.isEmpty() || !QFileInfo(canonica).isDir())
    throw EVorelinErrorInicializacion(
        TextoErrorInicializacion(QStringLiteral("La configuración \"%1\" no existe").arg(ConfigDir)));
  // Only a direct subfolder of the base passes. With base /opt/v, "empresa" gives /opt/v/empresa/,
  // while "." is the base itself and "a/b" has parent /opt/v/a, so both of those are refused.
  if (canonica == base || QFileInfo(canonica).absolutePath() != base)
    throw EVorelinErrorInicializacion(TextoErrorInicializacion(
        QStringLiteral("La configuración \"%1\" no es una carpeta de %2").arg(ConfigDir, base)));
  return canonica + QLatin1Char('/');
}

bool TSesionAutomatizacion::IniciarSesionEx(const QString& Cliente, const QString& Username,
                                            const QString& Password, QString& Mensaje,
                                            const QString& ConfigDir) {
  Mensaje.clear();
  const QString carpeta = ResolverCarpetaConfiguracion(ConfigDir);

  // With a session open, the globals stay as they are. An empty ConfigDir joins whatever
  // configuration is open; a named one must be the open one.
  if (TUser* actual = CurrentUser()) {
    // Join the open session, or leave it alone.
    if (!carpeta.isEmpty() && carpeta != Canonica(GlobalSetupPrograma()->BasePath())) {
      Mensaje = TextoSesionAbierta();
      return false;
    }
    // Credentials are checked by loading the user and comparing its ID with the current user's, so
    // a valid login of a different user is refused as well.
    const std::unique_ptr<TUser> usuario = TUserFactory::Load(Username, Password);
    if (usuario && usuario->ID == actual->ID) {
      FClientes.insert(Cliente);
      spdlog::info("automation: {} joined the session of {}", Cliente.toStdString(),
                   actual->Username.toStdString());
      return true;
    }
    spdlog::warn("automation: login of {} into the open session refused", Cliente.toStdString());
    // A failed load under the open user's own name (compared without case) is reported as wrong
    // credentials; every other refusal names the open session.
    if (!usuario && Username.compare(actual->Username, Qt::CaseInsensitive) == 0) {
      Mensaje = QStringLiteral("Información de usuario incorrecta");
    } else {
      Mensaje = TextoSesionAbierta();
    }
    return false;
  }

  // A failed opening leaves nothing behind.
  bool abierta = false;
  // The guard runs on every exit from here, including exceptions from InicializarSistema or
  // AutenticarUsuario. It calls Cerrar unless abierta was set after both steps succeeded.
  const auto limpiar = qScopeGuard([&] {
    if (!abierta) Cerrar();
  });
  if (!InicializarSistema(carpeta)) return false;
  if (!AutenticarUsuario(Username, Password)) {
    Mensaje = QStringLiteral("Información de usuario incorrecta");
    return false;
  }
  abierta = true;
  FClientes.insert(Cliente);
  spdlog::info("automation: {} opened a session", Cliente.toStdString());
  return true;
}

TUser* TSesionAutomatizacion::UsuarioDe(const QString& Cliente) const {
  TUser* u = CurrentUser();
  if (!u) return nullptr;
  // In an interactive program every connection acts as the window's user; otherwise only the
  // connections recorded by a successful IniciarSesionEx do.
  return FInteractiva || FClientes.count(Cliente) ? u : nullptr;
}

void TSesionAutomatizacion::ClienteSalio(const QString& Cliente) {
  // Leaving closes the session only when this client had joined, it was the last one, and no
  // window holds the session. For example, with A and B joined, A leaving keeps the session open,
  // and B leaving afterwards calls Cerrar.
  if (FClientes.erase(Cliente) == 0 || !FClientes.empty() || FInteractiva) return;
  spdlog::info("automation: the last client of the session left");
  Cerrar();
}

void TSesionAutomatizacion::Finalizar() {
  // Nothing happens unless the program runs in automation mode and a callback has been installed
  // in AlFinalizar.
  if (ModoAutomatizacion() && AlFinalizar) AlFinalizar();
}

void TSesionAutomatizacion::Cerrar() {
  // Clients are forgotten even in an interactive program, where the window's globals are kept.
  FClientes.clear();
  if (FInteractiva) return;
  LiberarGlobales();
  // The receipt store works on a connection of its own to the session's database.
  FinalizarAlmacenBoletasEmitidas();
  // Cerrar can run after an initialisation that stopped before any data module existed, hence the
  // check.
  if (HasMainDataModule()) MainDataModule().MainConnection().close();
}

TSesionAutomatizacion& SesionAutomatizacion() {
  // A function-local static: it is built on the first call and shared by every caller for the rest
  // of the run.
  static TSesionAutomatizacion sesion;
  return sesion;
}

}  // namespace vorelin
