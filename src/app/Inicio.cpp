#include "app/Inicio.h"

#include "app/Globales.h"
#include "app/Registro.h"
#include "app/UserFactory.h"
#include "core/Parametros.h"
#include "core/PreferenciasLocales.h"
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

#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <algorithm>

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
    if (!GlobalSetupPrograma()->Initialize(err)) throw EVorelinErrorInicializacion(err);
    spdlog::info("configuration {}", GlobalSetupPrograma()->BasePath().toStdString());

    // The document kinds, the SII environment of this installation and the user the document
    // store records as seller are program-wide; they are set once the setup is known.
    RegistrarClasesDocumento();
    TAmbienteSII ambiente;
    ambiente.Certificacion = GlobalSetupPrograma()->Certificacion;
    ConfigurarAmbienteSII(ambiente);
    SetProveedorUsuarioDocumentos([]() -> const TUser* { return CurrentUser(); });
    // The SII keys that check the CAFs: the shipped ones unless the installation sets others.
    SetClavesPublicasSII(TClavesSII::Cargar(GlobalSetupPrograma()->BasePath()));

    QString avisos;  // the regional warnings are not used here
    EstablecerSettings(std::make_unique<TSettings>(GlobalSetupPrograma()->BasePath(), avisos));
    GlobalSettings()->LoadFromDefaultFile();

    TMainDataModule& dm = MainDataModule();
    dm.setSettings(GlobalSettings());
    // The server's CA from this configuration's own local preferences (read here, so that an
    // automation session on another configuration does not keep the first one's).
    TPreferenciasLocales locales(GlobalSetupPrograma());
    if (QFile::exists(locales.DefaultFilename())) locales.ReadFrom(locales.DefaultFilename());
    dm.setCertificadoServidor(locales.ArchivoCertificadoServidorBaseDatos());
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
  EstablecerUsuarioActual(TUserFactory::Load(Username, Password));
  const bool ok = CurrentUser() != nullptr;
  if (ok)
    spdlog::info("automation login of user \"{}\" accepted", TextoRegistro(Username));
  else
    spdlog::warn("automation login of user \"{}\" refused", TextoRegistro(Username));
  return ok;
}

namespace {

// Waits on a timer while the event loop goes on (windows repaint; user input waits).
class TEsperaReal : public IEsperaInicioSesion {
 public:
  void Esperar(std::chrono::milliseconds Tiempo) override {
    QEventLoop bucle;
    QTimer::singleShot(Tiempo, &bucle, &QEventLoop::quit);
    bucle.exec(QEventLoop::ExcludeUserInputEvents);
  }
};

TEsperaReal gEsperaReal;
IEsperaInicioSesion* gEspera = &gEsperaReal;

}  // namespace

IEsperaInicioSesion& EsperaInicioSesion() {
  return *gEspera;
}

TEsperaInicioSesionEnUso::TEsperaInicioSesionEnUso(IEsperaInicioSesion& Espera) : FAnterior(gEspera) {
  gEspera = &Espera;
}

TEsperaInicioSesionEnUso::~TEsperaInicioSesionEnUso() {
  gEspera = FAnterior;
}

std::chrono::milliseconds EsperaTrasRechazo(int Rechazo) {
  return std::chrono::seconds(1) * (1 << std::clamp(Rechazo - 1, 0, 10));
}

bool SolicitarInicioSesion(IVentanaInicioSesion& Ventana) {
  EstablecerUsuarioActual(nullptr);
  QString fallo = QStringLiteral("Número máximo de intentos erróneos");
  int icono = 1;
  for (int intento = 0; intento < kIntentosInicioSesion && !CurrentUser(); ++intento) {
    if (!Ventana.Mostrar()) {
      fallo = QStringLiteral("Cancelado por el usuario");
      icono = 0;
      break;
    }
    EstablecerUsuarioActual(Ventana.getUser());
    if (!CurrentUser()) {
      // Each refusal costs more time: guessing passwords through the window becomes slow.
      spdlog::warn("login attempt {} refused for user \"{}\"", intento + 1, TextoRegistro(Ventana.NombreIngresado()));
      EsperaInicioSesion().Esperar(EsperaTrasRechazo(intento + 1));
    }
  }
  if (CurrentUser()) {
    spdlog::info("user \"{}\" logged in", TextoRegistro(CurrentUser()->Username));
    return true;
  }
  spdlog::warn("login ended: {}", fallo.toStdString());
  MostrarMensaje(fallo, QStringLiteral("Inicio de sesión cancelado"), icono);
  return false;
}

}  // namespace vorelin
