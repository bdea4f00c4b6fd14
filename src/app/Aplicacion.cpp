/*
 * Runs the windows program around the application object and data module it is given. It first
 * registers the data module globally, turns automation off, installs the reconnect question and
 * the report windows, and starts the log. Next it runs initialisation and login through a login
 * window that exists only for that step. After a successful login it shows the main window and
 * runs the message loop. In every case it then frees the globals, closes the connection, clears
 * the global data module and ends the log, in that order.
 */
#include "app/Aplicacion.h"

#include "app/AuthForm.h"
#include "app/Globales.h"
#include "app/Inicio.h"
#include "app/InicioAutomatizacion.h"
#include "app/MainForm.h"
#include "app/Registro.h"
#include "app/Version.h"
#include "core/VorelinSetup.h"
#include "db/MainDataModule.h"
#include "reports/ReportsModule.h"
#include "reports/windows/VentanasReportes.h"
#include "platform/dialogs/Dialogos.h"

#include <QApplication>

#include <spdlog/spdlog.h>

#include <memory>

namespace vorelin {

bool PreguntarReconexion(const QString& Mensaje) {
  TTareaDialogo t;
  t.Contenido = EscaparHtml(Mensaje);
  t.Icono = TIconoDialogo::Ninguno;
  t.BotonSi = true;
  t.BotonCancelar = true;
  // Any result other than kResultadoSi, including Cancelar or closing the dialog, means do not
  // reconnect.
  return Dialogos().MostrarTarea(t) == kResultadoSi;
}

void InstalarPreguntaReconexion(TMainDataModule& DataModule) {
  DataModule.setPreguntaReconexion(PreguntarReconexion);
}

bool IniciarAplicacion(IVentanaInicioSesion& Ventana) {
  try {
    // The login is asked only when InicializarSistema returns true; an exception from either step
    // ends in the message below and false.
    return InicializarSistema(QString()) && SolicitarInicioSesion(Ventana);
  } catch (const Exception& e) {
    MostrarMensaje(e.message(), QStringLiteral("No se puede iniciar Vorelin"), 1);
  } catch (const std::exception& e) {
    // Unlike Exception's message, the standard exception's text is escaped before it is shown.
    MostrarMensaje(EscaparHtml(QString::fromUtf8(e.what())), QStringLiteral("No se puede iniciar Vorelin"),
                   1);
  }
  return false;
}

int EjecutarVorelin(QApplication& App, TMainDataModule& DataModule) {
  App.setApplicationDisplayName(TituloAplicacion());
  SetMainDataModule(&DataModule);
  EstablecerModoAutomatizacion(false);
  DataModule.setModoAutomatizacion(false);
  InstalarPreguntaReconexion(DataModule);
  InstalarVentanasReportes();

  ConfigurarRegistro(GetAppDataFolderOrHalt());
  spdlog::info("Vorelin {} starting", VORELIN_VERSION);

  int codigo = 0;
  bool iniciado = false;
  {
    // Kept in its own block so the login window is destroyed before the main window is created.
    TAuthForm login;
    iniciado = IniciarAplicacion(login);
  }
  if (iniciado) {
    // The company name is read only after a successful initialisation and login, so the title
    // gains it only here.
    App.setApplicationDisplayName(TituloAplicacionConEmpresa(GlobalSetupPrograma()->NombreFantasia));
    TAutomatizacionInteractiva automatizacion;  // clients act as the user who logged in
    auto principal = std::make_unique<TMainForm>();
    principal->show();
    codigo = App.exec();
    // The main window is destroyed here, while the globals and the connection freed below still
    // exist.
    principal.reset();
  } else {
    codigo = 1;
  }
  // Exit sequence: the globals in order, then the connection.
  LiberarGlobales();
  LiberarReportsModule();
  DataModule.MainConnection().close();
  SetMainDataModule(nullptr);
  spdlog::info("Vorelin ended with code {}", codigo);
  // Last, so the exit line just above still reaches the log.
  FinalizarRegistro();
  return codigo;
}

}  // namespace vorelin
