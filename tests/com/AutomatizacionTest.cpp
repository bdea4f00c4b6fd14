// The automation server as clients meet it. One installation for the whole binary: a schema on
// the test server with three users, a base folder with configurations (and links in and out
// of it), and vorelin registered for activation in a temporary XDG_DATA_HOME.
//
// The bus scenarios run the real program: each starts a private bus of its own
// (dbus-run-session, no service but vorelin), where the first call of a python3-dbus client
// (clientes_automatizacion.py) starts `vorelin --automation`; the client ends it with
// FinalizarSesion and waits for the process. Its sanitizer reports and log are checked here.
// The last tests run the automation start-up and a windows run in this process, on the bus
// this binary runs under.

#include "app/Aplicacion.h"
#include "app/AuthForm.h"
#include "app/Globales.h"
#include "app/InicioAutomatizacion.h"
#include "com/InstalacionAutomatizacion.h"
#include "com/SesionAutomatizacion.h"
#include "com/VorelinValores.h"
#include "core/RUT.h"
#include "core/Settings.h"
#include "core/TextoCOM.h"
#include "core/User.h"
#include "core/VorelinSetup.h"
#include "core/VorelinTypes.h"
#include "db/MainDataModule.h"
#include "platform/dialogs/Dialogos.h"
#include "support/TestDatabase.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

namespace vorelin::test {
namespace {

// Tests the automation server from the client's side against one shared installation, in three
// ways. The AutomatizacionBus fixture registers the program again before each test, then runs one
// named python client scenario inside a private bus. It checks the client's exit code, the absence
// of sanitizer reports, and that the log gained exactly one clean-end line. The middle tests call
// the text decoding, the library's dispatch table, configuration folder resolution and the session
// object directly. The last three run the automation and windows start-ups in this process, driven
// by timers that poll for windows and start an in-loop client.
class TQuitarInstalacion : public ::testing::Environment {
 public:
  // Runs once, after every test of the binary, so the shared installation outlives every fixture.
  void TearDown() override { TInstalacion::Quitar(); }
};
// Registering at namespace scope hands the environment to gtest during static initialization; the
// pointer is kept only so that the call runs.
const auto* const gQuitar = ::testing::AddGlobalTestEnvironment(new TQuitarInstalacion);

// Counts clean-end lines in the shared log. A missing or unreadable log counts as 0, so a scenario
// run after the logs folder was removed still expects 0 before and 1 after.
int FinesEnElRegistro() {
  QFile f(TInstalacion::Una().Base + QStringLiteral("/logs/vorelin.log"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  return static_cast<int>(QString::fromUtf8(f.readAll()).count(QStringLiteral("Vorelin ended with code 0")));
}

class AutomatizacionBus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TInstalacion::Una().Error.isEmpty()) << TInstalacion::Una().Error.toStdString();
    // Registering in every SetUp restores the activation file that the first test removes with
    // --unregister, so the order of the tests does not matter.
    const TCorrida r = Correr(QStringLiteral(VORELIN_BINARIO), {QStringLiteral("--register")}, Entorno());
    ASSERT_EQ(r.Codigo, 0) << r.Errores.toStdString();
  }

  // A private bus of its own, with only the registered vorelin to start; the scenario runs in it.
  TCorrida Escenario(const QString& Nombre, bool AdmitirOtrosUsuarios = false,
                     const QProcessEnvironment& Extra = {}) {
    const TInstalacion& i = TInstalacion::Una();
    const QString conf = i.Raiz.filePath(QStringLiteral("bus-%1.conf").arg(Nombre));
    // The servicedir is the folder where --register writes the activation file, so the bus starts
    // the registered binary on the first call. The optional allow user="*" rule lets a client of
    // another uid connect, which the otro_uid scenario needs.
    writeFile(
        conf,
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n  <type>session</type>\n  <keep_umask/>\n"
                       "  <listen>unix:tmpdir=/tmp</listen>\n  <auth>EXTERNAL</auth>\n"
                       "  <servicedir>%1/dbus-1/services</servicedir>\n"
                       "  <policy context=\"default\">\n%2"
                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                       "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n"
                       "</busconfig>\n")
            .arg(i.Datos, AdmitirOtrosUsuarios ? QStringLiteral("    <allow user=\"*\"/>\n") : QString())
            .toUtf8());
    QProcessEnvironment env = Entorno();
    // Extra is laid over the common environment, so its keys win on duplicates.
    for (const QString& k : Extra.keys()) env.insert(k, Extra.value(k));
    // Counted before the run, so the check below asks for exactly one new clean end, whatever
    // earlier scenarios logged.
    const int fines = FinesEnElRegistro();
    // dbus-run-session starts the bus, runs the python client as its child with the scenario name
    // as argument, and ends the bus when the client exits; the exit code it returns is the
    // client's.
    TCorrida r = Correr(
        QStringLiteral("dbus-run-session"),
        {QStringLiteral("--config-file=") + conf, QStringLiteral("--"), kPython, kScript, Nombre}, env);
    EXPECT_EQ(r.Codigo, 0) << r.Salida.toStdString() << r.Errores.toStdString();
    // The server's own output reaches the bus's standard error.
    EXPECT_FALSE(r.Errores.contains(QStringLiteral("Sanitizer"))) << r.Errores.toStdString();
    EXPECT_FALSE(r.Errores.contains(QStringLiteral("runtime error"))) << r.Errores.toStdString();
    EXPECT_EQ(FinesEnElRegistro(), fines + 1) << "the server did not log its end with code 0";
    return r;
  }
};

TEST_F(AutomatizacionBus, RegisterWritesTheActivationFileAndTheFirstCallStartsTheServer) {
  const QString archivo =
      TInstalacion::Una().Datos + QStringLiteral("/dbus-1/services/cl.tarquelle.VorelinSrv.service");
  // Comparing against canonicalFilePath means a relative or symlinked build path still has to
  // match the absolute path written in the file.
  const QString programa = QFileInfo(QStringLiteral(VORELIN_BINARIO)).canonicalFilePath();
  EXPECT_EQ(
      QString::fromUtf8(readFile(archivo)),
      QStringLiteral("[D-BUS Service]\nName=cl.tarquelle.VorelinSrv\nExec=%1 --automation\n").arg(programa));
  EXPECT_TRUE(QFileInfo(programa).isAbsolute());

  // Removing the logs folder first shows that the server's own start-up creates it again.
  QDir(TInstalacion::Una().Base + QStringLiteral("/logs")).removeRecursively();
  Escenario(QStringLiteral("arranque"));
  EXPECT_TRUE(QFileInfo(TInstalacion::Una().Base + QStringLiteral("/logs")).isDir());

  const TCorrida quitar =
      Correr(QStringLiteral(VORELIN_BINARIO), {QStringLiteral("--unregister")}, Entorno());
  EXPECT_EQ(quitar.Codigo, 0);
  EXPECT_FALSE(QFile::exists(archivo));
  // A second unregister finds no file, yet still ends with 0 and reports that it was not
  // registered.
  const TCorrida otraVez =
      Correr(QStringLiteral(VORELIN_BINARIO), {QStringLiteral("--unregister")}, Entorno());
  EXPECT_EQ(otraVez.Codigo, 0);
  EXPECT_TRUE(otraVez.Salida.contains(QStringLiteral("no estaba registrado")))
      << otraVez.Salida.toStdString();
}

TEST_F(AutomatizacionBus, SessionsOpenOnlyInAConfigurationOfTheBaseFolder) {
  Escenario(QStringLiteral("sesiones"));
}

TEST_F(AutomatizacionBus, ValueAndDocumentObjectsKeepWhatTheClientPuts) {
  Escenario(QStringLiteral("objetos"));
}

TEST_F(AutomatizacionBus, BadInputIsRefusedAndTheNextCallServed) {
  Escenario(QStringLiteral("entradas"));
}

TEST_F(AutomatizacionBus, ClientsShareOneSessionAndNeverEachOthersObjects) {
  Escenario(QStringLiteral("dos_clientes"));
}

TEST_F(AutomatizacionBus, AnotherUidIsRefusedEveryCall) {
  // Running a client as uid 65534 needs root; without it the test is skipped rather than failed.
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a client as another uid";
  // true adds the allow-user rule, so the other uid gets through the bus and is refused by the
  // server itself, as its log line shows.
  const TCorrida r = Escenario(QStringLiteral("otro_uid"), true);
  QFile f(TInstalacion::Una().Base + QStringLiteral("/logs/vorelin.log"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(QStringLiteral("of uid 65534 refused")));
}

TEST_F(AutomatizacionBus, TheReadmeExampleRunsAsWritten) {
  const QString readme = QString::fromUtf8(readFile(kReadme));
  // The lazy .*? with DotMatchesEverythingOption captures only the first python block of the
  // README, up to its closing fence.
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("```python\n(.*?)```"),
                                                       QRegularExpression::DotMatchesEverythingOption)
                                        .match(readme);
  ASSERT_TRUE(m.hasMatch());
  const QString ejemplo = TInstalacion::Una().Raiz.filePath(QStringLiteral("ejemplo.py"));
  writeFile(ejemplo, m.captured(1).toUtf8());
  QProcessEnvironment extra;
  extra.insert(QStringLiteral("VORELIN_EJEMPLO"), ejemplo);
  // The example reads its script path, credentials and configuration from these variables.
  extra.insert(QStringLiteral("VORELIN_USUARIO"), kUsuarios[0].Nombre);
  extra.insert(QStringLiteral("VORELIN_CLAVE"), kUsuarios[0].Clave);
  extra.insert(QStringLiteral("VORELIN_CONFIGURACION"), QStringLiteral("empresa1"));
  const TCorrida r = Escenario(QStringLiteral("ejemplo"), false, extra);
  EXPECT_TRUE(r.Salida.contains(QStringLiteral("líneas: 1"))) << r.Salida.toStdString();
  // empresa1 does not issue electronic documents (EmisionTest.cpp issues with it).
  EXPECT_TRUE(r.Salida.contains(QStringLiteral("Usuario actual (ana) no puede emitir documentos electrónicos")))
      << r.Salida.toStdString();
}

// --- In this process -------------------------------------------------------------------------

TEST(TextoCOM, UnpacksUtf8PackedIntoUtf16AndLeavesEveryOtherTextAlone) {
  // Units are read low byte first; e.g. 0x91C3 gives bytes C3 91, the start of "Ñ". The rows show
  // that a trailing zero pad is dropped, while a zero byte inside, a surrogate or invalid UTF-8
  // leaves the text as it came.
  const struct {
    QString Entrada;
    QString Salida;
  } filas[] = {
      {QString(QChar(0xB1C3)), QStringLiteral("ñ")},                     // bytes C3 B1
      {QStringLiteral("\u00C3\u00B1"), QStringLiteral("\u00C3\u00B1")},  // C3 00 B1 00: not UTF-8
      {QStringLiteral("ana"), QStringLiteral("ana")},                    // plain ASCII
      {QStringLiteral("Ñuñoa"), QStringLiteral("Ñuñoa")},                // ordinary text
      {QString(), QString()},
      // "Ñuñoa" in UTF-8 is 7 bytes: the last unit is padded with a zero byte.
      {QString::fromUtf16(u"\u91C3\uC375\u6FB1\u0061"), QStringLiteral("Ñuñoa")},
      {QString::fromUtf16(u"\u0061\uB1C3"), QString::fromUtf16(u"\u0061\uB1C3")},  // a zero byte inside
      {QString::fromUtf16(u"\uBFED\u00BF"), QString::fromUtf16(u"\uBFED\u00BF")},  // ED BF BF: a surrogate
  };
  for (const auto& f : filas) EXPECT_EQ(DecodificarTextoCOM(f.Entrada), f.Salida) << f.Entrada.toStdString();
}

// The summary and its list are handed out only by ObtenerDocumentos; their members are served
// from the same table as every other object.
TEST(ResumenDocumento, AnswersThroughItsInterfaceAndTheListsOne) {
  // Each interface in the library lists its members by name, and Invocar takes an interface and a
  // member's index.
  const TBibliotecaAutomatizacion& b = BibliotecaVorelinSrv();
  auto lista = std::make_shared<TVorelinListaDocumentos>();
  // Folio 4294967296 is 2^32, so reading it back as int64 shows that the 64-bit value is kept
  // whole. Total and IVA are built from scaled values and read back as those same scaled int64
  // numbers, including the negative -19.
  lista->Add(std::make_shared<TVorelinResumenDocumento>(
      7, QStringLiteral("33"), 4294967296LL, TFechaOLE{45351.75}, 76543210, Currency::fromScaled(12345678),
      Currency::fromScaled(-19)));
  // Returns the member's index within the interface's Miembros, or -1 when no member has that
  // name.
  auto miembro = [&](int Interfaz, const char* Nombre) {
    const auto& ms = b.Interfaces[static_cast<size_t>(Interfaz)].Miembros;
    for (size_t k = 0; k < ms.size(); ++k)
      if (QLatin1String(ms[k].Nombre) == QLatin1String(Nombre)) return static_cast<int>(k);
    return -1;
  };
  // The list answers only for its own interface; asking it for the taxes interface gives false.
  ASSERT_TRUE(b.Implementa(*lista, kInterfazIVorelinListaDocumentos));
  EXPECT_FALSE(b.Implementa(*lista, kInterfazIVorelinImpuestos));
  // Invocar appends its results to s, so s is cleared before each call and the first result is
  // read with at(0).
  std::vector<TValorAutomatizacion> s;
  b.Invocar(*lista, kInterfazIVorelinListaDocumentos, miembro(kInterfazIVorelinListaDocumentos, "Count"),
            TOperacionAutomatizacion::Leer, {}, s);
  EXPECT_EQ(std::get<int32_t>(s.at(0)), 1);
  s.clear();
  // Item takes its index as an int32 argument; 0 is the only valid index in a list of one.
  const std::vector<TValorAutomatizacion> indice{TValorAutomatizacion(std::in_place_type<int32_t>, 0)};
  b.Invocar(*lista, kInterfazIVorelinListaDocumentos, miembro(kInterfazIVorelinListaDocumentos, "Item"),
            TOperacionAutomatizacion::Llamar, indice, s);
  const TObjetoAutomatizacionPtr resumen = std::get<TObjetoAutomatizacionPtr>(s.at(0));
  // Item hands out the summary as an object reference, and its members are reached through the
  // same Invocar as any object's.
  ASSERT_TRUE(resumen && b.Implementa(*resumen, kInterfazIVorelinResumenDocumento));
  const struct {
    const char* Nombre;
    TValorAutomatizacion Valor;
  } filas[] = {
      {"ID", int32_t{7}},
      {"TipoDocumento", QStringLiteral("33")},
      {"Folio", int64_t{4294967296LL}},
      {"RutEmisor", int32_t{76543210}},
      {"FechaEmision", 45351.75},
      {"Total", int64_t{12345678}},
      {"IVA", int64_t{-19}},
  };
  for (const auto& f : filas) {
    s.clear();
    b.Invocar(*resumen, kInterfazIVorelinResumenDocumento,
              miembro(kInterfazIVorelinResumenDocumento, f.Nombre), TOperacionAutomatizacion::Leer, {}, s);
    // The variant must hold the row's alternative, so a wrong type fails as well; e.g. RutEmisor
    // is int32 while Folio is int64.
    EXPECT_EQ(s.at(0), f.Valor) << f.Nombre;
  }
  s.clear();
  const std::vector<TValorAutomatizacion> fuera{TValorAutomatizacion(std::in_place_type<int32_t>, 1)};
  // Index 1 on a list of one must throw; reaching ADD_FAILURE means it did not.
  try {
    b.Invocar(*lista, kInterfazIVorelinListaDocumentos, miembro(kInterfazIVorelinListaDocumentos, "Item"),
              TOperacionAutomatizacion::Llamar, fuera, s);
    ADD_FAILURE() << "Item(1) of a list of one";
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), QStringLiteral("List index out of bounds (1)"));
  }
}

// Each row gives a ConfigDir as a client would pass it and the folder it must resolve to, with a
// trailing slash. Names are taken relative to the base folder. An absolute path, a link or a ".."
// is accepted only when it ends in a folder directly inside the base.
TEST(CarpetaConfiguracion, OnlyAFolderDirectlyInsideTheBaseFolder) {
  const TInstalacion& i = TInstalacion::Una();
  ASSERT_TRUE(i.Error.isEmpty()) << i.Error.toStdString();
  const QString empresa1 = i.Base + QStringLiteral("/empresa1/");
  const struct {
    QString ConfigDir;
    QString Carpeta;  // empty: refused
  } filas[] = {
      {QStringLiteral("empresa1"), empresa1},
      {QStringLiteral("empresa1/"), empresa1},
      {i.Base + QStringLiteral("/empresa1"), empresa1},
      {QStringLiteral("alias"), empresa1},  // a link inside, to a folder inside
      {QStringLiteral("empresa2/../empresa1"), empresa1},
      {QStringLiteral("../fuera"), {}},
      {QStringLiteral("enlace-fuera"), {}},
      {i.Fuera, {}},
      {QStringLiteral("."), {}},
      {i.Base, {}},
      {QStringLiteral("logs"), i.Base + QStringLiteral("/logs/")},  // a folder of the base: its setup decides
      {QStringLiteral("empresa1/sub"), {}},
      {QStringLiteral("no-existe"), {}},
  };
  // The logs row needs that folder to exist; an existing direct subfolder resolves even without a
  // configuration in it.
  QDir().mkpath(i.Base + QStringLiteral("/logs"));
  for (const auto& f : filas) {
    if (f.Carpeta.isEmpty()) {
      try {
        // A refused name throws EVorelinErrorInicializacion, whose message quotes the ConfigDir
        // exactly as it was given.
        ResolverCarpetaConfiguracion(f.ConfigDir);
        ADD_FAILURE() << "accepted " << f.ConfigDir.toStdString();
      } catch (const EVorelinErrorInicializacion& e) {
        EXPECT_TRUE(
            e.message().startsWith(QStringLiteral("Error inicializando Vorelin: \"La configuración \"") +
                                   f.ConfigDir + QLatin1Char('"')))
            << e.message().toStdString();
      }
    } else {
      EXPECT_EQ(ResolverCarpetaConfiguracion(f.ConfigDir), f.Carpeta) << f.ConfigDir.toStdString();
    }
  }
  // An empty name means no configuration: it resolves to an empty string, with no exception.
  EXPECT_EQ(ResolverCarpetaConfiguracion(QString()), QString());
}

TEST(SesionAutomatizacion, OneSessionForItsUserUntilItsLastClientLeaves) {
  ASSERT_TRUE(TInstalacion::Una().Error.isEmpty());
  TMainDataModule dm;
  // The session uses the data module's main connection. It is set before any opening and cleared
  // at the end, so later tests start without one.
  SetMainDataModule(&dm);
  const auto& ana = kUsuarios[0];
  const auto& bruno = kUsuarios[1];
  // True only when no setup, settings, parameters or current user remain and the main connection
  // is closed, as before any session.
  auto sinGlobales = [&] {
    return !GlobalSetupPrograma() && !GlobalSettings() && !GlobalParametrosPrograma() && !CurrentUser() &&
           !dm.MainConnection().isOpen();
  };
  // The bus unique names below identify clients; the session keeps its users by them.
  TSesionAutomatizacion s;
  QString msg;

  // Failed openings leave nothing behind.
  EXPECT_FALSE(s.IniciarSesionEx(QStringLiteral(":1.1"), ana.Nombre, QStringLiteral("mala"), msg,
                                 QStringLiteral("empresa1")));
  EXPECT_EQ(msg, QStringLiteral("Información de usuario incorrecta"));
  EXPECT_TRUE(sinGlobales());
  // A configuration outside the base folder throws instead of returning false, and it too leaves
  // no globals behind.
  EXPECT_THROW(
      (void)s.IniciarSesionEx(QStringLiteral(":1.1"), ana.Nombre, ana.Clave, msg, QStringLiteral("../fuera")),
      EVorelinErrorInicializacion);
  EXPECT_TRUE(sinGlobales());

  // Open; the same user in the same configuration joins; nobody else replaces anything.
  ASSERT_TRUE(
      s.IniciarSesionEx(QStringLiteral(":1.1"), ana.Nombre, ana.Clave, msg, QStringLiteral("empresa1")));
  // Kept to show that clients who join reuse the same setup and user objects.
  TVorelinSetup* const setup = GlobalSetupPrograma();
  TUser* const usuario = CurrentUser();
  // "alias" is a link to empresa1, so it counts as the same configuration, and the same user
  // joins.
  EXPECT_TRUE(s.IniciarSesionEx(QStringLiteral(":1.2"), ana.Nombre, ana.Clave, msg, QStringLiteral("alias")));
  // While a session is open, another user is refused; the message names the open session's user
  // and configuration.
  EXPECT_FALSE(
      s.IniciarSesionEx(QStringLiteral(":1.3"), bruno.Nombre, bruno.Clave, msg, QStringLiteral("empresa1")));
  EXPECT_TRUE(msg.contains(QStringLiteral("\"ana\"")) && msg.contains(QStringLiteral("\"empresa1\"")))
      << msg.toStdString();
  // The same user in a different configuration is refused too.
  EXPECT_FALSE(
      s.IniciarSesionEx(QStringLiteral(":1.3"), ana.Nombre, ana.Clave, msg, QStringLiteral("empresa2")));
  EXPECT_EQ(GlobalSetupPrograma(), setup);
  EXPECT_EQ(CurrentUser(), usuario);
  EXPECT_EQ(s.UsuarioDe(QStringLiteral(":1.2")), usuario);
  EXPECT_EQ(s.UsuarioDe(QStringLiteral(":1.3")), nullptr);

  // Freed only when its last client has left.
  s.ClienteSalio(QStringLiteral(":1.1"));
  s.ClienteSalio(QStringLiteral(":1.3"));
  EXPECT_EQ(GlobalSetupPrograma(), setup);
  EXPECT_TRUE(dm.MainConnection().isOpen());
  s.ClienteSalio(QStringLiteral(":1.2"));
  EXPECT_TRUE(sinGlobales());

  // Then another user may open one; a window holds its session past its clients.
  ASSERT_TRUE(
      s.IniciarSesionEx(QStringLiteral(":1.3"), bruno.Nombre, bruno.Clave, msg, QStringLiteral("empresa2")));
  EXPECT_EQ(CurrentUser()->Username, bruno.Nombre);
  // While the session is interactive, any client, even :1.9 that never opened, gets the session's
  // user, and the session survives its clients leaving.
  s.EstablecerInteractiva(true);
  EXPECT_EQ(s.UsuarioDe(QStringLiteral(":1.9")), CurrentUser());
  s.ClienteSalio(QStringLiteral(":1.3"));
  EXPECT_NE(CurrentUser(), nullptr);
  // Once it is no longer interactive, Cerrar frees everything.
  s.EstablecerInteractiva(false);
  s.Cerrar();
  EXPECT_TRUE(sinGlobales());
  SetMainDataModule(nullptr);
}

TEST(ProgramaAutomatizacion, RunsWithoutAWindowAndEndsWithCodeZeroAfterFinalizarSesion) {
  ASSERT_TRUE(TInstalacion::Una().Error.isEmpty());
  TClienteEnLoop cliente(QStringLiteral("finalizar_sin_sesion"));
  bool ventana = false;
  // Polled every 5 ms for the whole run, so even a briefly shown top-level window is seen.
  QTimer revision;
  QObject::connect(&revision, &QTimer::timeout,
                   [&] { ventana = ventana || !QApplication::topLevelWidgets().isEmpty(); });
  revision.start(5);
  // A zero-delay singleShot fires only once EjecutarAutomatizacion has entered its event loop, so
  // the client calls a server that is already up.
  QTimer::singleShot(0, qApp, [&] { cliente.Iniciar(); });
  int codigo = -1;
  {
    // Scoped so the data module is destroyed before the checks, as on program exit.
    TMainDataModule dm;
    codigo = EjecutarAutomatizacion(*qApp, dm);
  }
  // Resets the process-wide automation mode that the run set, so later tests run as normal.
  EstablecerModoAutomatizacion(false);
  // Waits for the client, then returns its exit code and output.
  const TCorrida r = cliente.Resultado();
  EXPECT_EQ(codigo, 0);
  EXPECT_EQ(r.Codigo, 0) << r.Salida.toStdString() << r.Errores.toStdString();
  EXPECT_TRUE(r.Salida.contains(QStringLiteral("FinalizarSesion answered")));
  EXPECT_FALSE(ventana);
  EXPECT_EQ(CurrentUser(), nullptr);
}

TEST(ProgramaAutomatizacion, ServesOnlyWhenTheNameIsFree) {
  ASSERT_TRUE(TInstalacion::Una().Error.isEmpty());
  const QString servicio = QStringLiteral("cl.tarquelle.VorelinSrv");
  // A separate connection named ocupante owns the service name first, so both start-ups below find
  // it taken.
  QDBusConnection ocupante =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("ocupante"));
  ASSERT_TRUE(ocupante.registerService(servicio));
  {
    // A windows run goes on without serving; an automation run has nothing to do and ends.
    TAutomatizacionInteractiva interactiva;
    EXPECT_FALSE(interactiva.Publicado());
    TMainDataModule dm;
    // With the name taken, an automation run ends at once with 1.
    EXPECT_EQ(EjecutarAutomatizacion(*qApp, dm), 1);
    EstablecerModoAutomatizacion(false);
  }
  // Once the name is released and that connection is closed, a new interactive object publishes.
  ocupante.unregisterService(servicio);
  QDBusConnection::disconnectFromBus(QStringLiteral("ocupante"));
  TAutomatizacionInteractiva interactiva;
  EXPECT_TRUE(interactiva.Publicado());
}

TEST(ProgramaInteractivo, FinalizarSesionLeavesTheWindowAndAnotherUsersLoginIsRefused) {
  ASSERT_TRUE(TInstalacion::Una().Error.isEmpty());
  TDialogosGuionados dialogos;
  // The configuration chooser: empresa1.
  dialogos.Responder([](const TTareaDialogo& t) {
    for (int k = 0; k < t.Opciones.size(); ++k)
      if (t.Opciones[k].Texto == QLatin1String("empresa1")) return kPrimeraOpcionDialogo + k;
    return kResultadoCancelar;
  });
  TDialogosEnUso uso(dialogos);
  TClienteEnLoop cliente(QStringLiteral("interactivo"));
  bool iniciado = false;
  bool ventanaTrasElCliente = false;
  QTimer guion;
  // Every 10 ms the script does one thing. It fills and accepts the login form while that form is
  // the active modal. It starts the client the first time the main window is visible. When it sees
  // the window again after the client finished, it records that the window outlived
  // FinalizarSesion and closes it.
  QObject::connect(&guion, &QTimer::timeout, [&] {
    if (auto* auth = dynamic_cast<TAuthForm*>(QApplication::activeModalWidget()); auth && auth->isVisible()) {
      auth->editNombre()->setText(kUsuarios[0].Nombre);
      auth->editPassword()->setText(kUsuarios[0].Clave);
      auth->accept();
      return;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() != QLatin1String("TMainForm") || !w->isVisible()) continue;
      if (!iniciado) {
        iniciado = true;
        cliente.Iniciar();
      } else if (cliente.Terminado) {
        ventanaTrasElCliente = true;
        w->close();
      }
    }
  });
  guion.start(10);
  int codigo = -1;
  {
    TMainDataModule dm;
    // The windows run returns only after the script closes the main window.
    codigo = EjecutarVorelin(*qApp, dm);
  }
  const TCorrida r = cliente.Resultado();
  EXPECT_EQ(r.Codigo, 0) << r.Salida.toStdString() << r.Errores.toStdString();
  EXPECT_TRUE(ventanaTrasElCliente) << "the main window did not outlive FinalizarSesion";
  EXPECT_EQ(codigo, 0);
  // Closing the window also ends the session that the login opened.
  EXPECT_EQ(CurrentUser(), nullptr);
}

}  // namespace
}  // namespace vorelin::test
