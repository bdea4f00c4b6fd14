/*
 * Picks the start mode from the command line and runs the modes that open no window. The register
 * modes write or remove the bus activation entry. The automation run marks the globals and the
 * data module as automation, then publishes TServidorVorelin on the session bus over the
 * process-wide TSesionAutomatizacion. It then runs the event loop until the session's AlFinalizar
 * or the bus watchdog ends it, and tears the state down in a fixed order.
 * TAutomatizacionInteractiva serves that same session from a windows run for as long as the object
 * lives.
 */
#include "app/InicioAutomatizacion.h"

#include "app/Globales.h"
#include "app/Inicio.h"
#include "app/Registro.h"
#include "app/Version.h"
#include "com/SesionAutomatizacion.h"
#include "com/VorelinCOM.h"
#include "core/VorelinSetup.h"
#include "db/MainDataModule.h"
#include "platform/automation/ServicioActivacion.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QFileInfo>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <cstdio>
#include <memory>

namespace vorelin {

namespace {
// How often an automation run checks that its bus is still there.
constexpr int kRevisionBusMs = 2000;
}  // namespace

TModoInicio ModoInicioDesdeArgumentos(const QStringList& Argumentos) {
  // The first recognised argument decides. "--register --automation" gives Registrar; unknown
  // arguments are skipped; no recognised one gives Interactivo.
  for (const QString& a : Argumentos) {
    if (a == QLatin1String("--automation")) return TModoInicio::Automatizacion;
    if (a == QLatin1String("--register")) return TModoInicio::Registrar;
    if (a == QLatin1String("--unregister")) return TModoInicio::Desregistrar;
  }
  return TModoInicio::Interactivo;
}

TModoInicio ModoInicioDesdeArgumentos(int argc, char** argv) {
  QStringList l;
  // Starts at 1 to skip the program's own path; arguments are decoded with the local 8-bit
  // encoding.
  for (int i = 1; i < argc; ++i) l << QString::fromLocal8Bit(argv[i]);
  return ModoInicioDesdeArgumentos(l);
}

void PrepararModoAutomatizacion() {
  // Qt chooses its platform plugin when the application object is built, so this has to run before
  // that.
  qputenv("QT_QPA_PLATFORM", "offscreen");
}

int EjecutarRegistro(TModoInicio Modo) {
  const QString servicio = QString::fromLatin1(kServicioVorelin);
  try {
    if (Modo == TModoInicio::Registrar) {
      // The canonical path resolves links, so the activation entry names the real executable. It
      // needs an existing application object for applicationFilePath.
      const QString programa = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
      const QString archivo = RegistrarServicioDBus(servicio, programa, {QStringLiteral("--automation")});
      std::printf("%s\n", qPrintable(QStringLiteral("Servicio %1 registrado en %2").arg(servicio, archivo)));
    } else {
      // Whether or not a registration existed, the run ends with code 0; only an exception gives
      // 1.
      const bool habia = DesregistrarServicioDBus(servicio);
      std::printf("%s\n",
                  qPrintable(habia ? QStringLiteral("Servicio %1 eliminado").arg(servicio)
                                   : QStringLiteral("El servicio %1 no estaba registrado").arg(servicio)));
    }
    return 0;
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", qPrintable(e.message()));
    return 1;
  }
}

int EjecutarAutomatizacion(QApplication& App, TMainDataModule& DataModule) {
  App.setApplicationDisplayName(TituloAplicacion());
  // Saved so that it can be put back at the end, leaving App as the caller had it.
  const bool cerrarConLaUltimaVentana = App.quitOnLastWindowClosed();
  App.setQuitOnLastWindowClosed(false);  // no window ends this run
  SetMainDataModule(&DataModule);
  EstablecerModoAutomatizacion(true);
  DataModule.setModoAutomatizacion(true);
  ConfigurarRegistro(GetAppDataFolderOrHalt());
  spdlog::info("Vorelin {} starting as automation server", VORELIN_VERSION);

  // Stays 1 when there is no session bus or another process already holds the name, since the loop
  // then never runs.
  int codigo = 1;
  TSesionAutomatizacion& sesion = SesionAutomatizacion();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    spdlog::error("automation: no session bus: {}", bus.lastError().message().toStdString());
  } else {
    // The server lives only in this block; it is withdrawn before it goes out of scope.
    TServidorVorelin servidor(bus, sesion);
    if (!servidor.Publicar()) {
      spdlog::error("automation: another process serves {}", kServicioVorelin);
    } else {
      // FinalizarSesion ends the run once its answer has been sent.
      sesion.AlFinalizar = [&App] {
        // Queued, so the exit is taken from the event loop after the current handler has returned,
        // not from inside the call.
        QMetaObject::invokeMethod(
            &App, [&App] { App.exit(0); }, Qt::QueuedConnection);
      };
      // Polls every kRevisionBusMs (2000 ms); losing the bus ends the loop with code 1.
      QTimer vigia;
      QObject::connect(&vigia, &QTimer::timeout, &App, [&App, &bus] {
        if (bus.isConnected()) return;
        spdlog::warn("automation: the session bus went away");
        App.exit(1);
      });
      vigia.start(kRevisionBusMs);
      codigo = App.exec();
      // The session is process-wide and outlives this call; the callback captures App by
      // reference, so it is cleared before App can go.
      sesion.AlFinalizar = nullptr;
      servidor.Retirar();
    }
  }
  // Exit sequence: the clients' objects with the server, then the globals and the connection.
  sesion.Cerrar();
  LiberarGlobales();
  // The connection is closed only after the globals are freed; the data module itself belongs to
  // the caller, so only the global pointer to it is cleared.
  DataModule.MainConnection().close();
  SetMainDataModule(nullptr);
  spdlog::info("Vorelin ended with code {}", codigo);
  // Flushes the log before the code is returned.
  FinalizarRegistro();
  App.setQuitOnLastWindowClosed(cerrarConLaUltimaVentana);
  return codigo;
}

struct TAutomatizacionInteractiva::TDatos {
  std::unique_ptr<TServidorVorelin> Servidor;
};

// The session is marked interactive even when no server ends up published; the destructor undoes
// it.
TAutomatizacionInteractiva::TAutomatizacionInteractiva() : FDatos(std::make_unique<TDatos>()) {
  SesionAutomatizacion().EstablecerInteractiva(true);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    spdlog::info("automation: no session bus; not serving clients");
    return;
  }
  FDatos->Servidor = std::make_unique<TServidorVorelin>(bus, SesionAutomatizacion());
  if (!FDatos->Servidor->Publicar()) {
    spdlog::info("automation: another process serves {}; this one does not", kServicioVorelin);
    // The name is held elsewhere: the server is dropped and Publicado reports false, while the
    // windows run goes on.
    FDatos->Servidor.reset();
  }
}

TAutomatizacionInteractiva::~TAutomatizacionInteractiva() {
  // Retirar runs only for a server that was published.
  if (FDatos->Servidor) FDatos->Servidor->Retirar();
  FDatos->Servidor.reset();
  // The globals stay for the windows run's own exit sequence.
  SesionAutomatizacion().OlvidarClientes();
  SesionAutomatizacion().EstablecerInteractiva(false);
}

// True only when the bus name was obtained in the constructor.
bool TAutomatizacionInteractiva::Publicado() const {
  return FDatos->Servidor != nullptr;
}

}  // namespace vorelin
