/*
 * Builds one shared test installation on the first call to TInstalacion::Una, inside a temporary
 * tree. It sets this process's XDG config and data variables, loads a schema file into a fresh
 * test schema, inserts the kUsuarios accounts, and writes company configurations whose settings
 * point at that schema. Entorno copies the same paths into a child-process environment. Correr
 * runs a program to completion with timeouts and collects its exit code and output. TClienteEnLoop
 * starts the Python client inside the Qt event loop and reads its result afterwards. Entorno calls
 * Una, so the first use of either helper creates the installation.
 */
#pragma once
// The installation the automation tests share (made on first use): a schema on the test server
// with three users, a base folder with configurations (and links in and out of it), and the
// runs of client scripts, against a server started on a bus or against this process's server.

#include "core/Settings.h"
#include "core/User.h"
#include "core/VorelinSetup.h"
#include "support/TestDatabase.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace vorelin::test {

// TClienteEnLoop runs this script by default; the scenario name is passed as its only argument.
inline const QString kScript = QStringLiteral(VORELIN_TEST_SOURCE_DIR "/tests/com/clientes_automatizacion.py");
inline const QString kContrato = QStringLiteral(VORELIN_TEST_SOURCE_DIR "/src/com/cl.tarquelle.VorelinSrv.xml");
inline const QString kReadme = QStringLiteral(VORELIN_TEST_SOURCE_DIR "/src/com/README.md");
// Only TClienteEnLoop::Iniciar uses this interpreter; Correr takes its program from the caller.
inline const QString kPython = QStringLiteral("/usr/bin/python3");

// One row of the usuarios table; Clave is never stored as text, only through TUser::getDigest
// together with Nombre.
struct TUsuarioPrueba {
  QString Nombre;
  QString Clave;
  QString Rol;
};
// The third account has non-ASCII letters in both name and password, so UTF-8 text passes through
// the digest and the insert.
inline const QList<TUsuarioPrueba> kUsuarios = {
    {QStringLiteral("ana"), QStringLiteral("secreto-ana-123"), QStringLiteral("Administrador")},
    {QStringLiteral("bruno"), QStringLiteral("clave-bruno-456"), QStringLiteral("Usuario")},
    {QStringLiteral("Ñuñoa"), QStringLiteral("contraseña-ñuñoa"), QStringLiteral("Contador")},
};

// The installation every test of this binary shares, made on first use.
class TInstalacion {
 public:
  // The constructor does all the work, so the first caller pays for it. A failed insert does not
  // throw; its text is appended to Error, which callers must check.
  static TInstalacion& Una() {
    if (!gUna) gUna.reset(new TInstalacion);
    return *gUna;
  }
  // Drops the schema and the folders while the application object still exists.
  static void Quitar() { gUna.reset(); }

  // Declared first, so it exists before the constructor body builds paths in it, and it is
  // destroyed after Esquema.
  QTemporaryDir Raiz;
  std::unique_ptr<TTestSchema> Esquema;
  QString Config;   // XDG_CONFIG_HOME
  QString Datos;    // XDG_DATA_HOME
  QString Base;     // the base folder, without trailing "/"
  // Set to Raiz/otra/empresa3, which lies outside Base; Base/enlace-fuera links to it.
  QString Fuera;    // a configuration outside the base folder
  QString Runtime;  // XDG_RUNTIME_DIR
  // Gets the error text of each failed INSERT appended; it stays empty when all rows go in.
  QString Error;    // what went wrong while making it

 private:
  static inline std::unique_ptr<TInstalacion> gUna;

  // The order matters: both XDG variables are set before GetBasePath is called, and the schema
  // exists before Configuracion copies its coordinates into each settings file.
  TInstalacion() {
    Config = Raiz.filePath(QStringLiteral("config"));
    Datos = Raiz.filePath(QStringLiteral("data"));
    Runtime = Raiz.filePath(QStringLiteral("runtime"));
    QDir().mkpath(Runtime);
    // Owner-only read, write and search, the mode given to the runtime folder that child processes
    // get as XDG_RUNTIME_DIR.
    QFile::setPermissions(Runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_CONFIG_HOME", Config.toUtf8());
    qputenv("XDG_DATA_HOME", Datos.toUtf8());
    // This comes after the qputenv calls, so GetBasePath already runs with the XDG variables
    // pointing into Raiz.
    Base = QDir(TVorelinSetup::GetBasePath()).canonicalPath();
    Esquema = std::make_unique<TTestSchema>(QStringLiteral("com"));
    // Loaded before the inserts, which need the usuarios table this file creates.
    Esquema->runSqlFile(QStringLiteral(VORELIN_TEST_SOURCE_DIR "/db/schema-37.sql"));
    {
      // Kept inside the braces so db and every query are destroyed before removeDatabase below; Qt
      // reports a connection as still in use if they outlive it.
      QSqlDatabase db = Esquema->open(QStringLiteral("com_usuarios"));
      for (const auto& u : kUsuarios) {
        QSqlQuery q(db);
        // All three accounts get the same fixed values: active flag 1 and RUT 11111111. Each full
        // name is "Nombre de " followed by the user name.
        q.prepare(
            QStringLiteral("INSERT INTO usuarios (usuario_nombre, usuario_nombre_completo, usuario_digest, "
                           "usuario_activo, usuario_rut, usuario_rol) VALUES (?, ?, ?, 1, 11111111, ?)"));
        q.addBindValue(u.Nombre);
        q.addBindValue(QStringLiteral("Nombre de ") + u.Nombre);
        // The digest mixes name and password, so a client must log in with the exact pair listed
        // in kUsuarios.
        q.addBindValue(TUser::getDigest(u.Nombre, u.Clave));
        q.addBindValue(u.Rol);
        if (!q.exec()) Error += q.lastError().text();
      }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("com_usuarios"));
    Configuracion(Base + QStringLiteral("/empresa1"), QStringLiteral("Aromos"));
    Configuracion(Base + QStringLiteral("/empresa2"), QStringLiteral("Boldos"));
    Configuracion(Config + QStringLiteral("/fuera"), QStringLiteral("Vecina"));  // base/../fuera
    Fuera = Raiz.filePath(QStringLiteral("otra/empresa3"));
    Configuracion(Fuera, QStringLiteral("Lejana"));
    // alias links to a folder inside the base folder, and enlace-fuera links to one outside it.
    // The return values of QFile::link are not checked.
    QFile::link(Base + QStringLiteral("/empresa1"), Base + QStringLiteral("/alias"));
    QFile::link(Fuera, Base + QStringLiteral("/enlace-fuera"));
  }

  // Every company gets the same RUT and only a different name. The settings file receives the test
  // schema's host, port, user, password and schema name. Both classes are given the folder with a
  // trailing '/'.
  void Configuracion(const QString& Carpeta, const QString& Nombre) {
    QDir().mkpath(Carpeta);
    TVorelinSetup setup(Carpeta + QLatin1Char('/'));
    setup.SetRut(TRUT(QStringLiteral("76.543.210-3")));
    setup.RazonSocial = Nombre + QStringLiteral(" Limitada");
    setup.NombreFantasia = Nombre;
    setup.SaveIdentity();
    QString avisos;
    TSettings s(Carpeta + QLatin1Char('/'), avisos);
    s.Host = Esquema->coordinates().host;
    s.Port = Esquema->coordinates().port;
    s.Username = Esquema->coordinates().user;
    s.Password = Esquema->coordinates().password;
    s.Schema = Esquema->name();
    s.SaveToDefaultFile();
  }
};


// Codigo stays -1 when the program cannot start or does not exit normally, as after a crash or
// after the kill on timeout.
struct TCorrida {
  int Codigo = -1;
  QString Salida;
  QString Errores;
};

// Calling this creates the installation if it does not exist yet. It starts from the full system
// environment and overrides only these six variables.
inline QProcessEnvironment Entorno() {
  const TInstalacion& i = TInstalacion::Una();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), i.Config);
  env.insert(QStringLiteral("XDG_DATA_HOME"), i.Datos);
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), i.Runtime);
  env.insert(QStringLiteral("VORELIN_CONTRATO"), kContrato);
  env.insert(QStringLiteral("VORELIN_BASE"), i.Base);
  env.insert(QStringLiteral("VORELIN_FUERA"), i.Fuera);
  return env;
}

// Waits up to 10 s for the start and EsperaMs for the end (by default 300000 ms, five minutes). On
// timeout the process is killed, Errores begins with "timed out" and stderr follows it. A process
// that never started returns before any output is read.
inline TCorrida Correr(const QString& Programa, const QStringList& Args, const QProcessEnvironment& Env,
                int EsperaMs = 300000) {
  QProcess p;
  p.setProcessEnvironment(Env);
  p.start(Programa, Args);
  TCorrida r;
  if (!p.waitForStarted(10000)) {
    r.Errores = QStringLiteral("cannot start ") + Programa;
    return r;
  }
  if (!p.waitForFinished(EsperaMs)) {
    p.kill();
    p.waitForFinished();
    r.Errores = QStringLiteral("timed out");
  }
  if (p.exitStatus() == QProcess::NormalExit) r.Codigo = p.exitCode();
  r.Salida = QString::fromUtf8(p.readAllStandardOutput());
  r.Errores += QString::fromUtf8(p.readAllStandardError());
  return r;
}


// Runs a client script against this process's server once the event loop runs; a failed client
// ends the loop (code 3) instead of leaving it waiting.
class TClienteEnLoop {
 public:
  explicit TClienteEnLoop(QString Escenario, QString Script = kScript)
      : FEscenario(std::move(Escenario)), FScript(std::move(Script)) {
    // The environment is fixed when the object is built; UsarEntorno replaces it and only takes
    // effect if called before Iniciar.
    FProceso.setProcessEnvironment(Entorno());
    QObject::connect(&FProceso, &QProcess::finished, [this](int Codigo) {
      Terminado = true;
      // A zero exit leaves the loop running, so the test must end it itself. A nonzero exit makes
      // the pending exec return 3 five seconds later.
      if (Codigo != 0) QTimer::singleShot(5000, qApp, [] { qApp->exit(3); });
    });
  }
  // Kills and reaps a client still running, so the QProcess member is never destroyed with a live
  // child.
  ~TClienteEnLoop() {
    if (FProceso.state() != QProcess::NotRunning) {
      FProceso.kill();
      FProceso.waitForFinished();
    }
  }
  void UsarEntorno(const QProcessEnvironment& Env) { FProceso.setProcessEnvironment(Env); }
  void Iniciar() { FProceso.start(kPython, {FScript, FEscenario}); }
  // Waits at most 60 s. The code is -1 unless the process exited normally, and both streams are
  // read in full only after the wait.
  TCorrida Resultado() {
    FProceso.waitForFinished(60000);
    return {FProceso.exitStatus() == QProcess::NormalExit ? FProceso.exitCode() : -1,
            QString::fromUtf8(FProceso.readAllStandardOutput()),
            QString::fromUtf8(FProceso.readAllStandardError())};
  }
  // Set by the finished handler, so it changes only when that signal is delivered, by the event
  // loop or during a wait call.
  bool Terminado = false;

 private:
  QString FEscenario;
  QString FScript;
  QProcess FProceso;
};


}  // namespace vorelin::test
