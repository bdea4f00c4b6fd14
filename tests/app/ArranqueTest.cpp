// The whole windows program run over a real schema: initialisation failure, the three login
// attempts, cancelling, and a login that opens the main window titled with the trade name.
#include "AppFixture.h"

#include "app/Aplicacion.h"
#include "app/AuthForm.h"
#include "app/Globales.h"
#include "core/RUT.h"
#include "core/VorelinSetup.h"
#include "platform/dialogs/AyudaModal.h"
#include "platform/dialogs/Dialogos.h"
#include "platform/dialogs/DialogosQt.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlError.h"
#include "platform/sql/SqlQuery.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/file.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// One scripted answer to a login window; Aceptar false rejects the window instead of accepting it.
struct TIntento {
  QString Nombre;
  QString Password;
  bool Aceptar = true;
};

// Answers every showing of the login window from a script and records what it showed; closes
// the main window once it appears.
class TGuionLogin : public QObject {
 public:
  explicit TGuionLogin(QList<TIntento> Intentos) : FIntentos(std::move(Intentos)) {
    // Filtering at the application level sees the Show events of the login window wherever it is
    // created.
    qApp->installEventFilter(this);
    // The 10 ms timer also fires inside the login window's modal event loop, which is where
    // Revisar answers it.
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Revisar(); });
    FTimer.start(10);
  }
  // The filter is removed with the object, so the application never calls into a destroyed filter.
  ~TGuionLogin() override { qApp->removeEventFilter(this); }

  // Showings answered so far; it trails FMostrados until Revisar catches up.
  int Mostrado = 0;
  QList<bool> Pare;           // stop picture shown, per showing
  QStringList Mensajes;       // lblMessage, per showing
  QStringList NombresVistos;  // editNombre when shown
  QString TituloPrincipal;    // of the main window, once seen

 protected:
  // Counts the showings: the loop hides and shows the same window without running events.
  bool eventFilter(QObject* Objeto, QEvent* Evento) override {
    // The event always continues to its target; the filter only counts.
    if (Evento->type() == QEvent::Show && dynamic_cast<TAuthForm*>(Objeto)) ++FMostrados;
    return false;
  }

 private:
  void Revisar() {
    auto* auth = dynamic_cast<TAuthForm*>(QApplication::activeModalWidget());
    // Answers only when a Show has been counted that is not yet answered, so each showing gets
    // exactly one attempt.
    if (auth && auth->isVisible() && FMostrados > Mostrado) {
      const int i = Mostrado++;
      Pare << auth->MuestraPare();
      Mensajes << auth->lblMessage()->text();
      NombresVistos << auth->editNombre()->text();
      // Past the end of the script the answer is an empty name and a rejection, so a loop that
      // asks more often than scripted ends as a cancellation. In the three-wrong-logins test the
      // fourth scripted entry is never reached because Mostrado stops at 3.
      const TIntento in = i < FIntentos.size() ? FIntentos[i] : TIntento{{}, {}, false};
      auth->editNombre()->setText(in.Nombre);
      auth->editPassword()->setText(in.Password);
      if (in.Aceptar)
        auth->accept();
      else
        auth->reject();
      // Returning here leaves the main-window check to a later tick.
      return;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // The main window is recognised by its object name; closing it lets the program's run return
      // so the test can check the outcome.
      if (w->objectName() == QLatin1String("TMainForm") && w->isVisible()) {
        TituloPrincipal = w->windowTitle();
        w->close();
      }
    }
  }

  QList<TIntento> FIntentos;
  QTimer FTimer;
  // Show events of login windows, counted by eventFilter.
  int FMostrados = 0;
};

class ArranqueTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // Company folder whose identity is saved with a RUT, a legal name and the trade name that the
    // title test expects.
    carpeta = TVorelinSetup::GetBasePath() + QStringLiteral("empresa1/");
    ASSERT_TRUE(QDir().mkpath(carpeta));
    TVorelinSetup setup(carpeta);
    setup.SetRut(TRUT(QStringLiteral("76.543.210-3")));
    setup.RazonSocial = QStringLiteral("Comercial Los Aromos Limitada");
    setup.NombreFantasia = QStringLiteral("Aromos");
    setup.SaveIdentity();
    auto s = settingsFor(carpeta);
    // Saved as the default settings file, which the program's startup reads.
    s->SaveToDefaultFile();
    insertUser(QStringLiteral("ana"), QStringLiteral("secreto-ana-123"), QStringLiteral("Administrador"));
  }
  void TearDown() override {
    // Globals left by the run are freed before the base TearDown drops the schema.
    LiberarGlobales();
    AppFixture::TearDown();
  }
  // Rewrites the default settings with another host and port; the unreachable-server test uses it.
  void apuntarA(const QString& host, int port) {
    auto s = settingsFor(carpeta);
    s->Host = host;
    s->Port = port;
    s->SaveToDefaultFile();
  }
  int ejecutar() {
    TMainDataModule dm;
    // A new data module for each run; whether its main connection is still open is read while dm
    // still exists.
    const int codigo = EjecutarVorelin(*qApp, dm);
    conexionAbiertaAlFinal = dm.MainConnection().isOpen();
    return codigo;
  }

  QString carpeta;
  TDialogosGuionados dialogos;
  // Starts true, so the EXPECT_FALSE checks pass only when a run really closed the connection.
  bool conexionAbiertaAlFinal = true;
};

TEST_F(ArranqueTest, UnreachableServerShowsOneDialogWithTheCauseAndEnds) {
  // Nothing is expected to listen on port 1, so connecting fails before any login window is shown.
  apuntarA(QStringLiteral("127.0.0.1"), 1);
  TDialogosEnUso uso(dialogos);
  TGuionLogin guion({});
  EXPECT_NE(ejecutar(), 0);
  // The login window never appeared, and no main window was seen either.
  EXPECT_EQ(guion.Mostrado, 0);
  EXPECT_TRUE(guion.TituloPrincipal.isEmpty());
  ASSERT_EQ(dialogos.Solicitudes().size(), 1);
  const TTareaDialogo& d = dialogos.Solicitudes().front();
  EXPECT_EQ(d.InstruccionPrincipal, QStringLiteral("No se puede iniciar Vorelin"));
  EXPECT_EQ(d.Icono, TIconoDialogo::Error);
  // The cause is quoted: a fixed prefix, a closing quote, and the unreachable host somewhere in
  // between.
  EXPECT_TRUE(d.Contenido.startsWith(QStringLiteral("Error inicializando Vorelin: \"")))
      << d.Contenido.toStdString();
  EXPECT_TRUE(d.Contenido.endsWith(QLatin1Char('"')));
  EXPECT_TRUE(d.Contenido.contains(QStringLiteral("127.0.0.1"))) << d.Contenido.toStdString();
  EXPECT_FALSE(conexionAbiertaAlFinal);
  // The logs folder exists even though startup failed.
  EXPECT_TRUE(QFileInfo(TVorelinSetup::GetBasePath() + QStringLiteral("logs")).isDir());
}

TEST_F(ArranqueTest, ThreeWrongLoginsShowTheMessagesAndCloseTheConnection) {
  TDialogosEnUso uso(dialogos);
  TGuionLogin guion({{QStringLiteral("ana"), QStringLiteral("mala-1")},
                     {QStringLiteral("ana"), QStringLiteral("mala-2")},
                     {QStringLiteral("ana"), QStringLiteral("mala-3")},
                     {QStringLiteral("ana"), QStringLiteral("secreto-ana-123")}});
  EXPECT_NE(ejecutar(), 0);
  EXPECT_EQ(guion.Mostrado, 3);  // no fourth attempt
  // The stop picture is off on the first showing and on after each wrong attempt.
  EXPECT_EQ(guion.Pare, (QList<bool>{false, true, true}));
  EXPECT_EQ(guion.Mensajes.value(0), QStringLiteral("Ingrese sus datos para iniciar sesión"));
  EXPECT_EQ(guion.Mensajes.value(1), QStringLiteral("Nombre de usuario o contraseña incorrecto"));
  EXPECT_EQ(guion.NombresVistos.value(2), QStringLiteral("ana"));  // the name stays between attempts
  ASSERT_EQ(dialogos.Solicitudes().size(), 1);
  // The third failure produces exactly one error dialog and no fourth login window.
  EXPECT_EQ(dialogos.Solicitudes()[0].InstruccionPrincipal, QStringLiteral("Inicio de sesión cancelado"));
  EXPECT_EQ(dialogos.Solicitudes()[0].Contenido, QStringLiteral("Número máximo de intentos erróneos"));
  EXPECT_EQ(dialogos.Solicitudes()[0].Icono, TIconoDialogo::Error);
  EXPECT_TRUE(guion.TituloPrincipal.isEmpty());
  EXPECT_FALSE(conexionAbiertaAlFinal);
  // Zero server sessions shows the program's connection was closed on the server as well, not only
  // in the client.
  EXPECT_EQ(sessionsOnSchema(), 0);
  // No user is left logged in after the failed attempts.
  EXPECT_EQ(CurrentUser(), nullptr);
}

TEST_F(ArranqueTest, CancelledLoginShowsTheInformationMessage) {
  TDialogosEnUso uso(dialogos);
  // Rejecting the very first showing counts as a cancellation by the user.
  TGuionLogin guion({{QStringLiteral("ana"), QString(), false}});
  EXPECT_NE(ejecutar(), 0);
  EXPECT_EQ(guion.Mostrado, 1);
  ASSERT_EQ(dialogos.Solicitudes().size(), 1);
  EXPECT_EQ(dialogos.Solicitudes()[0].Contenido, QStringLiteral("Cancelado por el usuario"));
  // A cancellation is reported with the information icon, while the other failures use the error
  // icon.
  EXPECT_EQ(dialogos.Solicitudes()[0].Icono, TIconoDialogo::Informacion);
  EXPECT_EQ(sessionsOnSchema(), 0);
}

TEST_F(ArranqueTest, RightLoginOpensTheMainWindowTitledWithTheTradeName) {
  TDialogosEnUso uso(dialogos);
  TGuionLogin guion({{QStringLiteral("ana"), QStringLiteral("mala")},
                     {QStringLiteral("ana"), QStringLiteral("secreto-ana-123")}});
  // One wrong attempt followed by a right one still starts normally, with exit code 0 after two
  // showings.
  EXPECT_EQ(ejecutar(), 0);
  EXPECT_EQ(guion.Mostrado, 2);
  // The title joins the program's name with the trade name saved in SetUp.
  EXPECT_EQ(guion.TituloPrincipal, QStringLiteral("Vorelin Facturación - Aromos"));
  EXPECT_TRUE(dialogos.Solicitudes().isEmpty());
  // The exit sequence freed the globals and closed the connection.
  EXPECT_EQ(CurrentUser(), nullptr);
  EXPECT_EQ(GlobalSettings(), nullptr);
  EXPECT_EQ(GlobalSetup(), nullptr);
  EXPECT_FALSE(conexionAbiertaAlFinal);
  EXPECT_EQ(sessionsOnSchema(), 0);
  // The log holds the run but never a password.
  QByteArray log;
  // Every file in the logs folder is joined, so a password written to any of them would be found.
  for (const QFileInfo& f :
       QDir(TVorelinSetup::GetBasePath() + QStringLiteral("logs")).entryInfoList(QDir::Files))
    log += readFile(f.filePath());
  EXPECT_TRUE(log.contains("logged in"));
  EXPECT_FALSE(log.contains("secreto-ana-123"));
  // An empty needle is contained in any byte array, so the check runs only when the database
  // password is non-empty.
  if (!schema->coordinates().password.isEmpty()) {
    EXPECT_FALSE(log.contains(schema->coordinates().password.toUtf8()));
  }
}

// A lost connection asks the windows user with the real dialog: the plain question, no icon,
// "Sí" and "Cancelar". "Sí" reconnects and the statement goes on; "Cancelar" and Esc leave it
// failed.
class ReconexionTest : public ConnectedFixture {
 protected:
  // The second session kills the main connection's server session, so the next statement on it
  // finds the connection lost.
  void matarSesion() { sql(QStringLiteral("KILL %1").arg(dm->MainConnection().serverConnectionId())); }
  void consultar() {
    // Any statement will do; open throws ESqlError when the user declines to reconnect.
    TSqlQuery q(dm->MainConnection(), QStringLiteral("SELECT COUNT(*) AS n FROM usuarios"));
    q.open();
  }
  TDialogosQt qt;
};

TEST_F(ReconexionTest, QuestionIsThePlainMessageWithYesAndCancel) {
  TDialogosEnUso uso(qt);
  // Hooks the reconnection question to dm; without it no question would be asked.
  InstalarPreguntaReconexion(*dm);
  matarSesion();
  // The callback runs when the question appears modally; the returned object records whether it
  // was answered.
  auto si = test::AlMostrarseModal([](QWidget* d) {
    EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("lblIcono")), nullptr);
    EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("lblInstruccion")), nullptr);
    auto* contenido = d->findChild<QLabel*>(QStringLiteral("lblContenido"));
    ASSERT_NE(contenido, nullptr);
    EXPECT_EQ(contenido->text(),
              QStringLiteral("La conexión con el servidor se ha perdido, ¿desea reconectar?"));
    // Neither an icon, an instruction line nor an Aceptar button is present, only the content
    // label and the two buttons.
    EXPECT_EQ(d->findChild<QPushButton*>(QStringLiteral("btnAceptar")), nullptr);
    auto* cancelar = d->findChild<QPushButton*>(QStringLiteral("btnCancelar"));
    auto* boton = d->findChild<QPushButton*>(QStringLiteral("btnSi"));
    ASSERT_NE(cancelar, nullptr);
    ASSERT_NE(boton, nullptr);
    EXPECT_EQ(boton->text(), QStringLiteral("Sí"));
    // As the default button, "Sí" is also what Enter would press.
    EXPECT_TRUE(boton->isDefault());
    QTest::mouseClick(boton, Qt::LeftButton);
  });
  EXPECT_NO_THROW(consultar());
  EXPECT_TRUE(si->Respondida());
  // One accepted question gives exactly one reconnection.
  EXPECT_EQ(dm->MainConnection().reconnectCount(), 1);

  // Declined, by the button or by Esc: the statement fails, and the next one asks again.
  matarSesion();
  // The two ways of declining are tried in turn against the same lost connection.
  const std::function<void(QWidget*)> negativas[] = {
      [](QWidget* d) {
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btnCancelar")), Qt::LeftButton);
      },
      [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); },
  };
  for (const auto& negativa : negativas) {
    auto no = test::AlMostrarseModal(negativa);
    // Each refusal fails the statement and leaves the connection lost, so the second pass is asked
    // again.
    EXPECT_THROW(consultar(), ESqlError);
    EXPECT_TRUE(no->Respondida());
  }
  // Still one: neither refusal reconnected.
  EXPECT_EQ(dm->MainConnection().reconnectCount(), 1);
}

// A company sets up its own configuration with the installation tool: every field checked with
// a clear message, nothing written when one is wrong, the file owner-only and read back by the
// program's setup field by field; the program then starts on it with the trade name in its
// title.
class IdentidadTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The company folder is not created here; the tool's "empresa" command writes into it.
    carpeta = TVorelinSetup::GetBasePath() + QStringLiteral("aromos");
  }
  void TearDown() override {
    LiberarGlobales();
    AppFixture::TearDown();
  }
  TCommandResult herramienta(const QStringList& args, const QByteArray& entrada = {}) {
    // Runs the configuration tool with a 30 s limit, giving entrada on its standard input.
    return runCommand(QStringLiteral(VORELIN_CONFIG_DB_BIN), args, entrada, 30000);
  }
  TCommandResult empresa(const QStringList& opciones) {
    // The folder always comes right after the subcommand, followed by the options.
    return herramienta(QStringList{QStringLiteral("empresa"), carpeta} + opciones);
  }
  QString archivo() const { return carpeta + QStringLiteral("/empresa.xml"); }
  std::unique_ptr<TVorelinSetup> leer() {
    auto s = std::make_unique<TVorelinSetup>();
    QString err;
    // A failed read is recorded with its message, but the object is returned anyway so the test
    // can go on.
    EXPECT_TRUE(s->Initialize(carpeta, err)) << err.toStdString();
    return s;
  }

  QString carpeta;
};

// Option and value side by side.
// clang-format off
const QStringList kEmpresaCompleta = {
    QStringLiteral("--rut"), QStringLiteral("76.543.210-3"),
    QStringLiteral("--razon-social"), QStringLiteral("Comercial Los Aromos Limitada"),
    QStringLiteral("--nombre-fantasia"), QStringLiteral("Aromos & Cía"),
    QStringLiteral("--giro"), QStringLiteral("Venta al por menor de artículos de ferretería"),
    QStringLiteral("--direccion"), QStringLiteral("Av. Los Aromos 1234, of. 5"),
    QStringLiteral("--comuna"), QStringLiteral("Ñuñoa"),
    QStringLiteral("--ciudad"), QStringLiteral("Santiago"),
    QStringLiteral("--pais"), QStringLiteral("Chile"),
    QStringLiteral("--email"), QStringLiteral("dte@aromos.cl"),
    QStringLiteral("--fono"), QStringLiteral("+56 2 2345 6789"),
    QStringLiteral("--website"), QStringLiteral("https://aromos.cl"),
    QStringLiteral("--oficina-sii"), QStringLiteral("SANTIAGO ORIENTE"),
    QStringLiteral("--numero-resolucion"), QStringLiteral("80"),
    QStringLiteral("--fecha-resolucion"), QStringLiteral("2014-08-22"),
    QStringLiteral("--autorizado-desde=2014-09-01"),
    QStringLiteral("--emite-dte"), QStringLiteral("sí"),
    QStringLiteral("--certificacion"), QStringLiteral("no"),
    QStringLiteral("--documentos"), QStringLiteral("33, 34 56,61"),
    QStringLiteral("--actividades"), QStringLiteral("475201,466302"),
};
// clang-format on

TEST_F(IdentidadTest, EveryFieldIsCheckedAndAGoodIdentityReadsBackFieldByField) {
  // The full option list uses both the "--option value" form and the "--option=value" form, and
  // both are accepted.
  const auto r = empresa(kEmpresaCompleta);
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("Aromos")) << r.out.toStdString();
  // Mode 600 means the owner can read and write and no one else has any access.
  EXPECT_EQ(runCommand(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%a"), archivo()})
                .out.trimmed(),
            QByteArray("600"));
  const auto s = leer();
  // The DTE form of the RUT has no thousands dots.
  EXPECT_EQ(s->rut().AsStringDTE(), QStringLiteral("76543210-3"));
  EXPECT_EQ(s->RazonSocial, QStringLiteral("Comercial Los Aromos Limitada"));
  EXPECT_EQ(s->NombreFantasia, QStringLiteral("Aromos & Cía"));
  EXPECT_EQ(s->Giro, QStringLiteral("Venta al por menor de artículos de ferretería"));
  EXPECT_EQ(s->Direccion, QStringLiteral("Av. Los Aromos 1234, of. 5"));
  EXPECT_EQ(s->Comuna, QStringLiteral("Ñuñoa"));
  EXPECT_EQ(s->Ciudad, QStringLiteral("Santiago"));
  EXPECT_EQ(s->Pais, QStringLiteral("Chile"));
  EXPECT_EQ(s->Email, QStringLiteral("dte@aromos.cl"));
  EXPECT_EQ(s->Fono, QStringLiteral("+56 2 2345 6789"));
  EXPECT_EQ(s->Website, QStringLiteral("https://aromos.cl"));
  EXPECT_EQ(s->OficinaSII, QStringLiteral("SANTIAGO ORIENTE"));
  EXPECT_EQ(s->NumeroResolucion, 80);
  EXPECT_EQ(s->FechaResolucion, QDate(2014, 8, 22));
  EXPECT_EQ(s->AutorizadoDesde, QDate(2014, 9, 1));
  EXPECT_TRUE(s->EmiteFacturasElectronicas);
  EXPECT_FALSE(s->Certificacion);
  // Commas and spaces both separate codes, so "33, 34 56,61" becomes four codes in the order
  // given.
  EXPECT_EQ(s->DocumentosAutorizados, (QList<int32_t>{33, 34, 56, 61}));
  EXPECT_EQ(s->CodigoActividadEconomica(0), 475201);
  EXPECT_EQ(s->CodigoActividadEconomica(1), 466302);
  // An index past the two activities given reads as 0.
  EXPECT_EQ(s->CodigoActividadEconomica(2), 0);
  // Snapshot of the good file, compared after every rejected run.
  const QByteArray bueno = readFile(archivo());

  // Each bad value is named with its field; nothing is written, the good file stays as it was.
  struct {
    QStringList opciones;
    const char* mensaje;
  } malos[] = {
      {{QStringLiteral("--rut"), QStringLiteral("76.543.210-4")},
       "RUT (--rut): «76.543.210-4» no es válido: el dígito verificador de 76.543.210 es 3"},
      {{QStringLiteral("--rut"), QStringLiteral("setenta")}, "RUT (--rut): «setenta» no es un RUT"},
      {{
           QStringLiteral("--rut="),
       },
       "RUT (--rut): falta; es obligatorio"},
      {{QStringLiteral("--razon-social"), QStringLiteral(" ")},
       "RazonSocial (--razon-social): falta; es obligatorio"},
      {{QStringLiteral("--razon-social"), QString(101, QLatin1Char('x'))},
       "RazonSocial (--razon-social): tiene 101 caracteres; el SII admite a lo más 100"},
      {{QStringLiteral("--giro"), QStringLiteral("Ventas\nvarias")},
       "Giro (--giro): no puede tener saltos de línea"},
      {{QStringLiteral("--comuna"), QStringLiteral("Pedro Aguirre Cerda Sur")},
       "Comuna (--comuna): tiene 23 caracteres; el SII admite a lo más 20"},
      {{QStringLiteral("--email"), QStringLiteral("dte.aromos.cl")},
       "Email (--email): «dte.aromos.cl» no es una dirección de correo"},
      {{QStringLiteral("--fono"), QStringLiteral("22345678 anexo 5")},
       "Fono (--fono): «22345678 anexo 5» solo puede tener dígitos"},
      {{QStringLiteral("--numero-resolucion"), QStringLiteral("1000000")},
       "NumeroResolucion (--numero-resolucion): 1000000 está fuera del rango 0 a 999999"},
      {{QStringLiteral("--numero-resolucion"), QStringLiteral("-3")},
       "NumeroResolucion (--numero-resolucion): «-3» no es un número entero"},
      {{QStringLiteral("--fecha-resolucion"), QStringLiteral("22-08-2014")},
       "FechaResolucion (--fecha-resolucion): «22-08-2014» no es una fecha AAAA-MM-DD"},
      {{QStringLiteral("--fecha-resolucion"), QStringLiteral("2014-02-30")},
       "FechaResolucion (--fecha-resolucion): «2014-02-30» no es una fecha"},
      {{QStringLiteral("--fecha-resolucion"), QString()},
       "FechaResolucion (--fecha-resolucion): falta; es obligatoria cuando la empresa emite documentos "
       "electrónicos"},
      {{QStringLiteral("--autorizado-desde"), QStringLiteral("1999-12-31")},
       "AutorizadoDesde (--autorizado-desde): 1999-12-31 está fuera del rango que acepta el SII"},
      {{QStringLiteral("--emite-dte"), QStringLiteral("quizás")},
       "EmiteFacturasElectronicas (--emite-dte): «quizás» no es sí o no"},
      {{QStringLiteral("--documentos"), QStringLiteral("33,30")},
       "DocumentosAutorizados (--documentos): 30 no es un documento tributario electrónico"},
      {{QStringLiteral("--documentos"), QStringLiteral("33,61,33")},
       "DocumentosAutorizados (--documentos): el código 33 está repetido"},
      {{QStringLiteral("--documentos"), QStringLiteral("33,FE")},
       "DocumentosAutorizados (--documentos): «FE» no es un código numérico"},
      {{QStringLiteral("--actividades"), QStringLiteral("1,2,3,4,5,6,7")},
       "ActividadesEconomicas (--actividades): tiene 7 códigos; caben a lo más 6"},
      {{QStringLiteral("--actividades"), QStringLiteral("4752010")},
       "ActividadesEconomicas (--actividades): 4752010 no es un código de actividad económica"},
  };
  // Each bad option comes after the full list, so it replaces the good value given earlier for the
  // same field. An empty "--rut=" counts as a missing RUT, not as a usage error.
  for (const auto& m : malos) {
    const auto r2 = empresa(kEmpresaCompleta + m.opciones);
    EXPECT_EQ(r2.exitCode, 1) << m.mensaje;
    const QString err = QString::fromUtf8(r2.err);
    // The message names the field and its option, followed by the reason.
    EXPECT_TRUE(err.contains(QString::fromUtf8(m.mensaje))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("no se escribió nada"))) << err.toStdString();
    // The file is byte for byte the same as before, so a rejected value writes nothing at all.
    EXPECT_EQ(readFile(archivo()), bueno) << m.mensaje;
  }
  // Unknown options and a missing value are usage errors.
  EXPECT_EQ(empresa({QStringLiteral("--razon"), QStringLiteral("X")}).exitCode, 2);
  EXPECT_EQ(empresa({QStringLiteral("--giro")}).exitCode, 2);
  EXPECT_EQ(readFile(archivo()), bueno);
}

TEST_F(IdentidadTest, OneOptionChangesOnlyItsFieldAndAFileIsReadWhole) {
  // The least a company gives: its RUT and legal name, which is also its trade name.
  ASSERT_EQ(empresa({QStringLiteral("--rut"), QStringLiteral("96.790.240-3"),
                     QStringLiteral("--razon-social"), QStringLiteral("Servicios Quillay S.A.")})
                .exitCode,
            0);
  {
    const auto s = leer();
    // With no trade name given, it takes the legal name; the unset fields keep their empty
    // defaults.
    EXPECT_EQ(s->NombreFantasia, QStringLiteral("Servicios Quillay S.A."));
    EXPECT_FALSE(s->EmiteFacturasElectronicas);
    EXPECT_EQ(s->NumeroResolucion, 0);
    EXPECT_TRUE(s->DocumentosAutorizados.isEmpty());
  }
  // Only the trade name is passed this time; the checks below show that the RUT and the legal name
  // keep their earlier values.
  ASSERT_EQ(empresa({QStringLiteral("--nombre-fantasia"), QStringLiteral("Quillay")}).exitCode, 0);
  {
    const auto s = leer();
    EXPECT_EQ(s->NombreFantasia, QStringLiteral("Quillay"));
    EXPECT_EQ(s->RazonSocial, QStringLiteral("Servicios Quillay S.A."));
    // AsString gives the dotted form, unlike AsStringDTE above.
    EXPECT_EQ(s->rut().AsString(), QStringLiteral("96.790.240-3"));
  }

  // A file as the README shows it replaces the identity; options still win over it.
  const QString fuente = home.path() + QStringLiteral("/mi-empresa.xml");
  writeFile(
      fuente,
      QByteArray(
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Empresa>\n"
          "  <RUT>76543210-3</RUT>\n  <RazonSocial>Comercial Los Aromos Limitada</RazonSocial>\n"
          "  <NombreFantasia>Aromos</NombreFantasia>\n  <Certificacion>true</Certificacion>\n"
          "  <DocumentosAutorizados><TipoDTE>33</TipoDTE><TipoDTE>52</TipoDTE></DocumentosAutorizados>\n"
          "  <ActividadesEconomicas><Acteco>505000</Acteco></ActividadesEconomicas>\n</Empresa>\n"));
  // The identity comes from the file, while the giro option given alongside it wins over the
  // file's value.
  ASSERT_EQ(
      empresa({QStringLiteral("--desde"), fuente, QStringLiteral("--giro"), QStringLiteral("Combustibles")})
          .exitCode,
      0);
  {
    const auto s = leer();
    EXPECT_EQ(s->NombreFantasia, QStringLiteral("Aromos"));
    EXPECT_EQ(s->Giro, QStringLiteral("Combustibles"));
    EXPECT_TRUE(s->Certificacion);
    EXPECT_EQ(s->DocumentosAutorizados, (QList<int32_t>{33, 52}));
    EXPECT_TRUE(s->ContieneActeco(505000));
  }
  const QByteArray bueno = readFile(archivo());

  struct {
    const char* contenido;
    const char* mensaje;
  } malos[] = {
      {"<!DOCTYPE Empresa [<!ENTITY x \"y\">]><Empresa><RUT>76543210-3</RUT></Empresa>",
       "tiene una declaración DOCTYPE, que no se admite"},
      {"<Compania><RUT>76543210-3</RUT></Compania>", "el elemento raíz debe ser <Empresa>, no <Compania>"},
      {"<Empresa><RUT>76543210-3</RUT><RazonSocail>X</RazonSocail></Empresa>",
       "<RazonSocail> no es un campo de la empresa"},
      {"<Empresa><RUT>76543210-3</RUT><RUT>1-9</RUT></Empresa>", "<RUT> aparece más de una vez"},
      {"<Empresa><DocumentosAutorizados><Tipo>33</Tipo></DocumentosAutorizados></Empresa>",
       "<DocumentosAutorizados> solo admite elementos <TipoDTE>, no <Tipo>"},
      {"<Empresa><RUT>76543210-3</RUT>", "no es un XML válido"},
      {"<Empresa><RUT>76543210-3</RUT><RazonSocial>A</RazonSocial><Certificacion>talvez</Certificacion></"
       "Empresa>",
       "Certificacion (--certificacion): «talvez» no es sí o no"},
  };
  // Each bad file is imported in turn, must fail with exit 1 and the expected message, and must
  // leave the good file unchanged.
  for (const auto& m : malos) {
    writeFile(fuente, QByteArray(m.contenido));
    const auto r = empresa({QStringLiteral("--desde"), fuente});
    EXPECT_EQ(r.exitCode, 1) << m.contenido;
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(QString::fromUtf8(m.mensaje))) << r.err.toStdString();
    EXPECT_EQ(readFile(archivo()), bueno) << m.contenido;
  }
}

// The example of "Configurar su empresa" in the README is a file the tool accepts as it stands.
TEST_F(IdentidadTest, TheReadmeExampleIsAccepted) {
  const QString readme = QString::fromUtf8(readFile(sourceDir() + QStringLiteral("/README.md")));
  // The first xml block after the section heading is taken as the example.
  const qsizetype seccion = readme.indexOf(QStringLiteral("## Configurar su empresa"));
  ASSERT_GE(seccion, 0);
  const qsizetype inicio = readme.indexOf(QStringLiteral("```xml\n"), seccion);
  ASSERT_GE(inicio, 0);
  const qsizetype fin = readme.indexOf(QStringLiteral("```"), inicio + 7);
  ASSERT_GT(fin, inicio);
  const QString fuente = home.path() + QStringLiteral("/ejemplo.xml");
  // The offset 7 is the length of the opening fence together with its newline, so the text runs
  // from inicio + 7 up to the closing fence, with length fin − inicio − 7.
  writeFile(fuente, readme.mid(inicio + 7, fin - inicio - 7).toUtf8());
  const auto r = empresa({QStringLiteral("--desde"), fuente});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const auto s = leer();
  EXPECT_EQ(s->NombreFantasia, QStringLiteral("Aromos"));
  EXPECT_EQ(s->Comuna, QStringLiteral("Ñuñoa"));
  EXPECT_EQ(s->DocumentosAutorizados, (QList<int32_t>{33, 34, 56, 61}));
  EXPECT_TRUE(s->ContieneActeco(475201));
}

TEST_F(IdentidadTest, TheProgramStartsOnTheConfigurationWithItsTradeNameInTheTitle) {
  const auto escrita =
      herramienta({QStringLiteral("write"), carpeta, schema->coordinates().host,
                   QString::number(schema->coordinates().port), schema->name(), schema->coordinates().user},
                  schema->coordinates().password.toUtf8() + '\n');
  ASSERT_EQ(escrita.exitCode, 0) << escrita.err.toStdString();
  ASSERT_EQ(empresa(kEmpresaCompleta).exitCode, 0);
  insertUser(QStringLiteral("ana"), QStringLiteral("secreto-ana-123"), QStringLiteral("Administrador"));
  TDialogosGuionados dialogos;
  TDialogosEnUso uso(dialogos);
  TGuionLogin guion({{QStringLiteral("ana"), QStringLiteral("secreto-ana-123")}});
  TMainDataModule dm;
  // The program is run directly on the written configuration, without ArranqueTest's prepared
  // settings.
  EXPECT_EQ(EjecutarVorelin(*qApp, dm), 0);
  // The "&" in the trade name reaches the title unchanged.
  EXPECT_EQ(guion.TituloPrincipal, QStringLiteral("Vorelin Facturación - Aromos & Cía"));
  EXPECT_TRUE(dialogos.Solicitudes().isEmpty());
}

// While one ./run holds the base folder, a second one ends at once with a Spanish message: it
// builds nothing and leaves the private server's port file (and everything else) as it was.
TEST(RunScript, SecondRunStopsAtOnceAndTouchesNothing) {
  QTemporaryDir home;
  const QString base = home.path() + QStringLiteral("/Tarquelle");
  ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/mariadb")));
  ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/Local")));
  const QString puerto = base + QStringLiteral("/mariadb/port");
  // A port file and a marker file stand for a base folder already in use; later checks show the
  // port file is never touched.
  writeFile(puerto, QByteArray("43210\n"));
  writeFile(base + QStringLiteral("/Local/.mariadb-privada"), QByteArray());
  // Its modification time is taken before the run so any rewrite can be detected, even one with
  // the same content.
  const QDateTime antes = QFileInfo(puerto).lastModified();

  // The first run's lock, held here.
  const int fd =
      ::open(QFile::encodeName(base + QStringLiteral("/.run.lock")).constData(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  // An exclusive, non-blocking flock on the lock file stands for a first run that is still going.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
  // The build folder points into the temporary folder, so its absence afterwards shows nothing was
  // built.
  env.insert(QStringLiteral("VORELIN_RUN_BUILD_DIR"), home.path() + QStringLiteral("/build"));
  p.setProcessEnvironment(env);
  // A run that got past the lock would build for minutes: the time limit ends it.
  p.start(QStringLiteral("timeout"), {QStringLiteral("-k"), QStringLiteral("2"), QStringLiteral("20"),
                                      QStringLiteral("bash"), sourceDir() + QStringLiteral("/run")});
  // 30 s covers the 20 s limit plus the 2 s before the kill, so the wait ends after timeout has
  // stopped the script.
  ASSERT_TRUE(p.waitForFinished(30000));
  ::close(fd);
  const QString err = QString::fromUtf8(p.readAllStandardError());
  // Exit 1 comes from the script itself, which stopped at the lock, and not from the time limit.
  EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("ya hay un ./run en ejecución con la carpeta ") + base))
      << err.toStdString();
  EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
  EXPECT_EQ(readFile(puerto), QByteArray("43210\n"));
  EXPECT_EQ(QFileInfo(puerto).lastModified(), antes);
  EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/mariadb/mysqld.pid")));
  // No build folder was created, so the second run stopped before building anything.
  EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/build")));
}

}  // namespace
