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
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace vorelin;
using namespace vorelin::test;

namespace {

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
    qApp->installEventFilter(this);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Revisar(); });
    FTimer.start(10);
  }
  ~TGuionLogin() override { qApp->removeEventFilter(this); }

  int Mostrado = 0;
  QList<bool> Pare;           // stop picture shown, per showing
  QStringList Mensajes;       // lblMessage, per showing
  QStringList NombresVistos;  // editNombre when shown
  QString TituloPrincipal;    // of the main window, once seen

 protected:
  // Counts the showings: the loop hides and shows the same window without running events.
  bool eventFilter(QObject* Objeto, QEvent* Evento) override {
    if (Evento->type() == QEvent::Show && dynamic_cast<TAuthForm*>(Objeto)) ++FMostrados;
    return false;
  }

 private:
  void Revisar() {
    auto* auth = dynamic_cast<TAuthForm*>(QApplication::activeModalWidget());
    if (auth && auth->isVisible() && FMostrados > Mostrado) {
      const int i = Mostrado++;
      Pare << auth->MuestraPare();
      Mensajes << auth->lblMessage()->text();
      NombresVistos << auth->editNombre()->text();
      const TIntento in = i < FIntentos.size() ? FIntentos[i] : TIntento{{}, {}, false};
      auth->editNombre()->setText(in.Nombre);
      auth->editPassword()->setText(in.Password);
      if (in.Aceptar)
        auth->accept();
      else
        auth->reject();
      return;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == QLatin1String("TMainForm") && w->isVisible()) {
        TituloPrincipal = w->windowTitle();
        w->close();
      }
    }
  }

  QList<TIntento> FIntentos;
  QTimer FTimer;
  int FMostrados = 0;
};

class ArranqueTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    carpeta = TVorelinSetup::GetBasePath() + QStringLiteral("empresa1/");
    ASSERT_TRUE(QDir().mkpath(carpeta));
    TVorelinSetup setup(carpeta);
    setup.SetRut(TRUT(QStringLiteral("76.543.210-3")));
    setup.RazonSocial = QStringLiteral("Comercial Los Aromos Limitada");
    setup.NombreFantasia = QStringLiteral("Aromos");
    setup.SaveIdentity();
    auto s = settingsFor(carpeta);
    s->SaveToDefaultFile();
    insertUser(QStringLiteral("ana"), QStringLiteral("secreto-ana-123"), QStringLiteral("Administrador"));
  }
  void TearDown() override {
    LiberarGlobales();
    AppFixture::TearDown();
  }
  void apuntarA(const QString& host, int port) {
    auto s = settingsFor(carpeta);
    s->Host = host;
    s->Port = port;
    s->SaveToDefaultFile();
  }
  int ejecutar() {
    TMainDataModule dm;
    const int codigo = EjecutarVorelin(*qApp, dm);
    conexionAbiertaAlFinal = dm.MainConnection().isOpen();
    return codigo;
  }

  QString carpeta;
  TDialogosGuionados dialogos;
  bool conexionAbiertaAlFinal = true;
};

TEST_F(ArranqueTest, UnreachableServerShowsOneDialogWithTheCauseAndEnds) {
  apuntarA(QStringLiteral("127.0.0.1"), 1);
  TDialogosEnUso uso(dialogos);
  TGuionLogin guion({});
  EXPECT_NE(ejecutar(), 0);
  EXPECT_EQ(guion.Mostrado, 0);
  EXPECT_TRUE(guion.TituloPrincipal.isEmpty());
  ASSERT_EQ(dialogos.Solicitudes().size(), 1);
  const TTareaDialogo& d = dialogos.Solicitudes().front();
  EXPECT_EQ(d.InstruccionPrincipal, QStringLiteral("No se puede iniciar Vorelin"));
  EXPECT_EQ(d.Icono, TIconoDialogo::Error);
  EXPECT_TRUE(d.Contenido.startsWith(QStringLiteral("Error inicializando Vorelin: \"")))
      << d.Contenido.toStdString();
  EXPECT_TRUE(d.Contenido.endsWith(QLatin1Char('"')));
  EXPECT_TRUE(d.Contenido.contains(QStringLiteral("127.0.0.1"))) << d.Contenido.toStdString();
  EXPECT_FALSE(conexionAbiertaAlFinal);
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
  EXPECT_EQ(guion.Pare, (QList<bool>{false, true, true}));
  EXPECT_EQ(guion.Mensajes.value(0), QStringLiteral("Ingrese sus datos para iniciar sesión"));
  EXPECT_EQ(guion.Mensajes.value(1), QStringLiteral("Nombre de usuario o contraseña incorrecto"));
  EXPECT_EQ(guion.NombresVistos.value(2), QStringLiteral("ana"));  // the name stays between attempts
  ASSERT_EQ(dialogos.Solicitudes().size(), 1);
  EXPECT_EQ(dialogos.Solicitudes()[0].InstruccionPrincipal, QStringLiteral("Inicio de sesión cancelado"));
  EXPECT_EQ(dialogos.Solicitudes()[0].Contenido, QStringLiteral("Número máximo de intentos erróneos"));
  EXPECT_EQ(dialogos.Solicitudes()[0].Icono, TIconoDialogo::Error);
  EXPECT_TRUE(guion.TituloPrincipal.isEmpty());
  EXPECT_FALSE(conexionAbiertaAlFinal);
  EXPECT_EQ(sessionsOnSchema(), 0);
  EXPECT_EQ(CurrentUser(), nullptr);
}

TEST_F(ArranqueTest, CancelledLoginShowsTheInformationMessage) {
  TDialogosEnUso uso(dialogos);
  TGuionLogin guion({{QStringLiteral("ana"), QString(), false}});
  EXPECT_NE(ejecutar(), 0);
  EXPECT_EQ(guion.Mostrado, 1);
  ASSERT_EQ(dialogos.Solicitudes().size(), 1);
  EXPECT_EQ(dialogos.Solicitudes()[0].Contenido, QStringLiteral("Cancelado por el usuario"));
  EXPECT_EQ(dialogos.Solicitudes()[0].Icono, TIconoDialogo::Informacion);
  EXPECT_EQ(sessionsOnSchema(), 0);
}

TEST_F(ArranqueTest, RightLoginOpensTheMainWindowTitledWithTheTradeName) {
  TDialogosEnUso uso(dialogos);
  TGuionLogin guion({{QStringLiteral("ana"), QStringLiteral("mala")},
                     {QStringLiteral("ana"), QStringLiteral("secreto-ana-123")}});
  EXPECT_EQ(ejecutar(), 0);
  EXPECT_EQ(guion.Mostrado, 2);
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
  for (const QFileInfo& f :
       QDir(TVorelinSetup::GetBasePath() + QStringLiteral("logs")).entryInfoList(QDir::Files))
    log += readFile(f.filePath());
  EXPECT_TRUE(log.contains("logged in"));
  EXPECT_FALSE(log.contains("secreto-ana-123"));
  if (!schema->coordinates().password.isEmpty()) {
    EXPECT_FALSE(log.contains(schema->coordinates().password.toUtf8()));
  }
}

// A lost connection asks the windows user with the real dialog: the plain question, no icon,
// "Sí" and "Cancelar". "Sí" reconnects and the statement goes on; "Cancelar" and Esc leave it
// failed.
class ReconexionTest : public ConnectedFixture {
 protected:
  void matarSesion() {
    sql(QStringLiteral("KILL %1").arg(dm->MainConnection().serverConnectionId()));
  }
  void consultar() {
    TSqlQuery q(dm->MainConnection(), QStringLiteral("SELECT COUNT(*) AS n FROM usuarios"));
    q.open();
  }
  TDialogosQt qt;
};

TEST_F(ReconexionTest, QuestionIsThePlainMessageWithYesAndCancel) {
  TDialogosEnUso uso(qt);
  InstalarPreguntaReconexion(*dm);
  matarSesion();
  auto si = test::AlMostrarseModal([](QWidget* d) {
    EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("lblIcono")), nullptr);
    EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("lblInstruccion")), nullptr);
    auto* contenido = d->findChild<QLabel*>(QStringLiteral("lblContenido"));
    ASSERT_NE(contenido, nullptr);
    EXPECT_EQ(contenido->text(), QStringLiteral("La conexión con el servidor se ha perdido, ¿desea reconectar?"));
    EXPECT_EQ(d->findChild<QPushButton*>(QStringLiteral("btnAceptar")), nullptr);
    auto* cancelar = d->findChild<QPushButton*>(QStringLiteral("btnCancelar"));
    auto* boton = d->findChild<QPushButton*>(QStringLiteral("btnSi"));
    ASSERT_NE(cancelar, nullptr);
    ASSERT_NE(boton, nullptr);
    EXPECT_EQ(boton->text(), QStringLiteral("Sí"));
    EXPECT_TRUE(boton->isDefault());
    QTest::mouseClick(boton, Qt::LeftButton);
  });
  EXPECT_NO_THROW(consultar());
  EXPECT_TRUE(si->Respondida());
  EXPECT_EQ(dm->MainConnection().reconnectCount(), 1);

  // Declined, by the button or by Esc: the statement fails, and the next one asks again.
  matarSesion();
  const std::function<void(QWidget*)> negativas[] = {
      [](QWidget* d) { QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btnCancelar")), Qt::LeftButton); },
      [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); },
  };
  for (const auto& negativa : negativas) {
    auto no = test::AlMostrarseModal(negativa);
    EXPECT_THROW(consultar(), ESqlError);
    EXPECT_TRUE(no->Respondida());
  }
  EXPECT_EQ(dm->MainConnection().reconnectCount(), 1);
}

}  // namespace
