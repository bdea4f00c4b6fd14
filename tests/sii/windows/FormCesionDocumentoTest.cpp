// The credit-assignment wizard offscreen: its controls, each page's Next enabled only with valid
// input, and the upload page's buttons after an accepted and after a refused upload. The store,
// the AEC and the upload are in-memory operations and the session's authenticator is scripted:
// what they do is tested with the presenter against the store and the fake SII.

#include "sii/windows/FormCesionDocumento.h"

#include "core/VorelinSetup.h"
#include "core/VorelinTypes.h"
#include "model/FactoryDocumento.h"
#include "platform/dialogs/Dialogos.h"
#include "sii/windows/SesionGuionada.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWizard>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// SeleccionarEmpresa moves Elegida out and leaves it null, so every pick needs Elegida set again
// first, and a second click without that receives null.
class TServiciosPrueba : public IServiciosCesion {
 public:
  std::unique_ptr<TEmpresa> Elegida;
  std::unique_ptr<TEmpresa> SeleccionarEmpresa(const QString&, const QString&) override {
    return std::move(Elegida);
  }
  bool EditarEmpresa(const TEmpresa&) override { return false; }
  bool EmailValido(const QString& Direccion) override {
    static const QRegularExpression correo(QStringLiteral("^[^@\\s]+@[^@\\s.]+(\\.[^@\\s.]+)+$"));
    return correo.match(Direccion).hasMatch();
  }
};

// The legal name contains "<Ltda>" so the test can check that the assignee label shows it as plain
// text rather than markup.
std::unique_ptr<TEmpresa> Factoring() {
  auto e = std::make_unique<TEmpresa>(96555555, QStringLiteral("Ñandú"),
                                      QString::fromUtf8("Factoring Ñandú <Ltda>"),
                                      QStringLiteral("Factoring"), QStringLiteral("op@factoring.cl"),
                                      QStringLiteral("+56 2 2999 0000"), QString());
  e->AddDireccion(QString::fromUtf8("Huérfanos 1160"), QStringLiteral("Santiago"), QStringLiteral("Santiago"),
                  QStringLiteral("Chile"));
  return e;
}

class FormCesionDocumentoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = new QTemporaryDir();
    PrepararAlmacen(Dir->path(), QStringLiteral("7880442-4"));
  }
  static void TearDownTestSuite() { delete Dir; }

  void SetUp() override {
    // Settings go under the suite's temporary folder, so anything the windows write to their
    // configuration stays inside it.
    qputenv("XDG_CONFIG_HOME", (Dir->path() + QStringLiteral("/config")).toLocal8Bit());
    RegistrarClasesDocumento();
    Usuario.Email = QStringLiteral("jperez@prueba.cl");
    Setup.SetRut(TRUT(97975000));
    // Each test gets a fresh invoice with folio 60, issuer 97975000 and debtor 77777777; the
    // debtor's RUT is the one the first test picks to provoke "Cesionario no elegible".
    Factura = CrearDocumento(tdFacturaElectronica);
    Factura->SetEmisor(std::make_unique<TEmpresa>(97975000, QStringLiteral("Prueba"),
                                                  QStringLiteral("RUT DE PRUEBA"), QString(), QString(),
                                                  QString(), QString()));
    Factura->SetCliente(std::make_unique<TEmpresa>(77777777, QStringLiteral("Deudor"),
                                                   QStringLiteral("EMPRESA LTDA"), QString(), QString(),
                                                   QString(), QString()));
    Factura->SetNumeroDeFolio(60);
    Ops.LeerEmpresa = [](int32_t) { return std::make_unique<TEmpresa>(); };
    Ops.GenerarAEC = [](const TDocumento&, const TEmpresa&, const QString& Archivo) {
      QFile f(Archivo);
      return f.open(QIODevice::WriteOnly) && f.write("<AEC/>") == 6;
    };
    // The upload records the address it was given and the cursor shape at that moment, reports 40
    // and then 100 of 100, and returns Resultado as it stands when called, so a test may change
    // Resultado before the upload runs.
    Ops.Enviar = [this](const QString&, const QString& Email, const TProgresoEnvioCesion& Progreso) {
      EmailEnviado = Email;
      CursorDuranteEnvio =
          QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor;
      Progreso(100, 40);
      Progreso(100, 100);
      return Resultado;
    };
    // Records the assignee RUT and identifier as "rut/identifier"; an empty Guardado means nothing
    // was stored.
    Ops.GuardarTrackIDCesion = [this](const TDocumento&, int32_t Rut, int64_t TrackID) {
      Guardado = QStringLiteral("%1/%2").arg(Rut).arg(TrackID);
    };
    Ops.CarpetaCesiones = [this] { return Carpeta.path(); };
    // A fixed clock keeps anything that depends on the current time the same on every run.
    Ops.Ahora = [] { return QDateTime(QDate(2024, 5, 20), QTime(11, 22, 33)); };
    // Every test starts from an accepted upload with identifier 4000000001 and overrides these
    // fields before the upload when it needs a refusal.
    Resultado.Estado = 0;
    Resultado.IdentificadorEnvio = 4000000001;
  }

  // By default the authenticator holds a single token, so the login on the upload page succeeds at
  // the first attempt; the window is shown, so visibility checks hold.
  std::unique_ptr<TFormCesionDocumento> Ventana(const QStringList& Respuestas = {
                                                    TAutenticadorGuionado::Token(QStringLiteral("TK"))}) {
    auto auth = std::make_unique<TAutenticadorGuionado>(Usuario, std::make_shared<TSinPausa>());
    auth->Respuestas = Respuestas;
    auto w = std::make_unique<TFormCesionDocumento>(std::make_unique<TSII_Session>(Usuario, std::move(auth)),
                                                    Usuario, Setup, *Factura, nullptr, Ops);
    w->show();
    return w;
  }
  // Finds a control by object name and, when it is absent, records a non-fatal failure naming it
  // and returns null.
  template <class W>
  static W* Control(QWidget& w, const char* Nombre) {
    W* c = w.findChild<W*>(QString::fromLatin1(Nombre));
    EXPECT_NE(c, nullptr) << Nombre;
    return c;
  }
  static QAbstractButton* Boton(TFormCesionDocumento& w, QWizard::WizardButton B) {
    return w.Asistente()->button(B);
  }
  // Next must be enabled before it is clicked; being a fatal assertion inside a helper, a failure
  // returns only from this helper, not from the test.
  static void Siguiente(TFormCesionDocumento& w) {
    ASSERT_TRUE(Boton(w, QWizard::NextButton)->isEnabled());
    QTest::mouseClick(Boton(w, QWizard::NextButton), Qt::LeftButton);
  }
  // Welcome, the assignee, the declaration accepted: the generated page is shown.
  void HastaEnvioListo(TFormCesionDocumento& w) {
    // Wizard ids run from 0 on the welcome page to 4 on the upload page, and 3 is the page shown
    // after the AEC file is generated.
    Siguiente(w);
    Servicios.Elegida = Factoring();
    QTest::mouseClick(Control<QPushButton>(w, "btnCambiarCliente"), Qt::LeftButton);
    Siguiente(w);
    QTest::mouseClick(Control<QCheckBox>(w, "chkDeclaracionJurada"), Qt::LeftButton);
    Siguiente(w);
    ASSERT_EQ(w.Asistente()->currentId(), 3);
  }

  static inline QTemporaryDir* Dir = nullptr;
  TUser Usuario{
      1, QStringLiteral("jperez"), QStringLiteral("admin"), QString::fromUtf8("Juan Pérez"), 7880442, {}};
  TVorelinSetup Setup;
  std::unique_ptr<TDocumento> Factura;
  QTemporaryDir Carpeta;
  TOperacionesCesion Ops;
  TResultadoEnvioCesion Resultado;
  QString EmailEnviado;
  Qt::CursorShape CursorDuranteEnvio = Qt::ArrowCursor;
  QString Guardado;
  TServiciosPrueba Servicios;
  // Installs Servicios while the fixture is built and keeps the returned previous services;
  // Servicios is declared first, so it exists by then, and TearDown puts the previous services
  // back.
  IServiciosCesion* ServiciosAnteriores = EstablecerServiciosCesion(&Servicios);
  TDialogosGuionados Dialogos;
  // Declared after Dialogos, so it is built after it and torn down before it.
  TDialogosEnUso Uso{Dialogos};

  void TearDown() override { EstablecerServiciosCesion(ServiciosAnteriores); }
};

TEST_F(FormCesionDocumentoTest, EachPageEnablesNextOnlyWithValidInput) {
  auto w = Ventana();
  EXPECT_EQ(w->windowTitle(),
            QString::fromUtf8("Cesión de Crédito de Documentos Electrónicos - Factura electrónica N° 60"));
  for (const char* nombre : {"wzCesion", "page1Bienvenida", "page2SeleccionCesionario",
                             "page3DeclaracionJurada", "page4GenerarAEC", "page5EnviarAEC", "lblSesionSii"})
    EXPECT_NE(w->findChild<QWidget*>(QLatin1String(nombre)), nullptr) << nombre;
  EXPECT_EQ(Boton(*w, QWizard::BackButton)->text(), QString::fromUtf8("< &Atrás"));
  EXPECT_EQ(Boton(*w, QWizard::NextButton)->text(), QStringLiteral("&Siguiente >"));
  EXPECT_EQ(Boton(*w, QWizard::FinishButton)->text(), QStringLiteral("&Finalizar"));
  EXPECT_EQ(Boton(*w, QWizard::CancelButton)->objectName(), QStringLiteral("btnCancelar"));

  // Welcome.
  EXPECT_FALSE(Boton(*w, QWizard::BackButton)->isEnabled());
  Siguiente(*w);

  // The assignee: nothing chosen, then the debtor (refused), then an eligible one.
  EXPECT_EQ(w->Asistente()->currentId(), 1);
  EXPECT_FALSE(Boton(*w, QWizard::NextButton)->isEnabled());
  EXPECT_EQ(Control<QLabel>(*w, "lblCesionarioRazonSocial")->text(), QString::fromUtf8("<Vacío>"));
  // A company with the debtor's own RUT 77777777 is refused with exactly one dialog, and Next
  // stays off.
  Servicios.Elegida =
      std::make_unique<TEmpresa>(77777777, QStringLiteral("D"), QStringLiteral("EMPRESA LTDA"), QString(),
                                 QStringLiteral("a@b.cl"), QStringLiteral("2"), QString());
  QTest::mouseClick(Control<QPushButton>(*w, "btnCambiarCliente"), Qt::LeftButton);
  EXPECT_FALSE(Boton(*w, QWizard::NextButton)->isEnabled());
  ASSERT_EQ(Dialogos.Solicitudes().size(), 1);
  EXPECT_EQ(Dialogos.Solicitudes()[0].InstruccionPrincipal, QStringLiteral("Cesionario no elegible"));
  Servicios.Elegida = Factoring();
  QTest::mouseClick(Control<QPushButton>(*w, "btnCambiarCliente"), Qt::LeftButton);
  EXPECT_TRUE(Boton(*w, QWizard::NextButton)->isEnabled());
  EXPECT_EQ(Control<QLabel>(*w, "lblCesionarioRazonSocial")->text(),
            QString::fromUtf8("Factoring Ñandú <Ltda>"));
  EXPECT_EQ(Control<QLabel>(*w, "lblCesionarioRazonSocial")->textFormat(), Qt::PlainText);
  // 96555555 is shown with thousands dots and its check digit, 2.
  EXPECT_EQ(Control<QLabel>(*w, "lblCesionarioRut")->text(), QStringLiteral("96.555.555-2"));
  EXPECT_EQ(Control<QLabel>(*w, "lblCesionarioComuna")->text(), QStringLiteral("Santiago"));
  Siguiente(*w);

  // The declaration: Next only with the box ticked and a valid address; an invalid one turns the
  // edit box light red.
  auto* correo = Control<QLineEdit>(*w, "editEmail");
  auto* marca = Control<QCheckBox>(*w, "chkDeclaracionJurada");
  EXPECT_EQ(correo->text(), QStringLiteral("jperez@prueba.cl"));
  EXPECT_TRUE(
      Control<QLabel>(*w, "lblDeclaracionJurada")
          ->text()
          .startsWith(QString::fromUtf8("Se declara bajo juramento que Juan Pérez, RUT 7.880.442-4")));
  EXPECT_FALSE(Boton(*w, QWizard::NextButton)->isEnabled());
  QTest::mouseClick(marca, Qt::LeftButton);
  EXPECT_TRUE(Boton(*w, QWizard::NextButton)->isEnabled());
  // An invalid address turns the edit box's base colour to light red (255, 206, 206).
  const QColor rojo(255, 206, 206);
  EXPECT_NE(correo->palette().color(QPalette::Base), rojo);
  correo->selectAll();
  QTest::keyClicks(correo, QStringLiteral("jperez@"));
  EXPECT_FALSE(Boton(*w, QWizard::NextButton)->isEnabled());
  EXPECT_EQ(correo->palette().color(QPalette::Base), rojo);
  EXPECT_TRUE(Control<QLabel>(*w, "lblEmailInvalido")->isVisible());
  QTest::keyClicks(correo, QStringLiteral("otro.cl"));
  EXPECT_TRUE(Boton(*w, QWizard::NextButton)->isEnabled());
  EXPECT_NE(correo->palette().color(QPalette::Base), rojo);
  // Unticking the declaration turns Next off even with a valid address, so both conditions are
  // needed; it is ticked again before going on.
  QTest::mouseClick(marca, Qt::LeftButton);
  EXPECT_FALSE(Boton(*w, QWizard::NextButton)->isEnabled());
  QTest::mouseClick(marca, Qt::LeftButton);
  Siguiente(*w);

  // Generated: the file written in the folder, Next on.
  EXPECT_EQ(w->Asistente()->currentId(), 3);
  // The file name is built from the issuer RUT with its check digit and folio 60.
  EXPECT_TRUE(QFile::exists(Carpeta.path() + QStringLiteral("/cesion-97975000-5_60.xml")));
  EXPECT_TRUE(Control<QLabel>(*w, "lblGenerado")
                  ->text()
                  .startsWith(QStringLiteral("El documento ya ha sido generado")));
  Siguiente(*w);

  // Uploaded and stored: Finish only.
  EXPECT_EQ(w->Asistente()->currentId(), 4);
  // The upload received the edited address and ran under the wait cursor, and the assignee RUT
  // 96555555 was stored together with identifier 4000000001.
  EXPECT_EQ(EmailEnviado, QStringLiteral("jperez@otro.cl"));
  EXPECT_EQ(CursorDuranteEnvio, Qt::WaitCursor);
  EXPECT_EQ(Guardado, QStringLiteral("96555555/4000000001"));
  EXPECT_EQ(Control<QLabel>(*w, "lblIniciandoSesion")->text(),
            QString::fromUtf8("Sesión iniciada con éxito."));
  EXPECT_EQ(Control<QLabel>(*w, "lblEnviandoAEC")->text(),
            QString::fromUtf8("Envío finalizado correctamente."));
  EXPECT_TRUE(Control<QLabel>(*w, "lblEnviandoAEC")->isVisible());
  EXPECT_EQ(
      Control<QLabel>(*w, "lblResultadoEnvio")->text(),
      QString::fromUtf8("El SII recibió el AEC con el identificador de envío <b>4000000001</b>. El Registro "
                        "Electrónico de Cesión de Créditos informará el resultado de la cesión a "
                        "jperez@otro.cl."));
  EXPECT_FALSE(Control<QPlainTextEdit>(*w, "memoLog")->isVisible());
  EXPECT_FALSE(Boton(*w, QWizard::BackButton)->isEnabled());
  EXPECT_FALSE(Boton(*w, QWizard::CancelButton)->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the arrow again
  ASSERT_TRUE(Boton(*w, QWizard::FinishButton)->isEnabled());
  QTest::mouseClick(Boton(*w, QWizard::FinishButton), Qt::LeftButton);
  EXPECT_EQ(w->Resultado(), QDialog::Accepted);
  EXPECT_FALSE(w->isVisible());
  // Once finished, the window still exposes the assignee that was chosen.
  EXPECT_EQ(w->Cesionario()->Rut(), 96555555);
}

// A refused upload or a failed login ends with Cancel, never Finish, and says why.
TEST_F(FormCesionDocumentoTest, FailedStepOffersCancelOnly) {
  {
    // State 7 refuses the upload; the error text reaches the result label, and no identifier is
    // stored, so Guardado stays empty.
    Resultado.Estado = 7;
    Resultado.Error = QStringLiteral("Esquema inválido (error en documento XML)");
    auto w = Ventana();
    HastaEnvioListo(*w);
    Siguiente(*w);
    EXPECT_FALSE(Boton(*w, QWizard::FinishButton)->isEnabled());
    EXPECT_TRUE(Boton(*w, QWizard::CancelButton)->isEnabled());
    EXPECT_TRUE(Control<QLabel>(*w, "lblResultadoEnvio")->isVisible());
    EXPECT_EQ(
        Control<QLabel>(*w, "lblResultadoEnvio")->text(),
        QString::fromUtf8("<b>El SII no aceptó el AEC</b><br><br>Esquema inválido (error en documento XML)"));
    EXPECT_EQ(Control<QLabel>(*w, "lblEnviandoAEC")->text(),
              QString::fromUtf8("No se pudo enviar el AEC al Registro Electrónico de Cesión de Créditos."));
    EXPECT_TRUE(Guardado.isEmpty());
    QTest::mouseClick(Boton(*w, QWizard::CancelButton), Qt::LeftButton);
    EXPECT_EQ(w->Resultado(), QDialog::Rejected);
  }
  {
    // With five refusals the login fails, so the upload is never called. EmailEnviado was set by
    // the first block, which is why it is cleared before the second block runs.
    QStringList rechazos;
    for (int i = 0; i < 5; ++i)
      rechazos << TAutenticadorGuionado::Rechazo(QStringLiteral("11"), QStringLiteral("Bloqueado"));
    auto w = Ventana(rechazos);
    EmailEnviado.clear();
    HastaEnvioListo(*w);
    Siguiente(*w);
    EXPECT_EQ(Control<QLabel>(*w, "lblIniciandoSesion")->text(),
              QString::fromUtf8("No se ha podido iniciar sesión en el SII. Por favor, intente más tarde."));
    EXPECT_FALSE(Control<QLabel>(*w, "lblEnviandoAEC")->isVisible());
    EXPECT_TRUE(EmailEnviado.isEmpty());
    EXPECT_TRUE(Boton(*w, QWizard::CancelButton)->isEnabled());
    EXPECT_FALSE(Boton(*w, QWizard::FinishButton)->isEnabled());
  }
}

// Shown modally, the window returns what the wizard ended with.
TEST_F(FormCesionDocumentoTest, ModalRunReturnsTheWizardsResult) {
  // Ejecutar blocks in a modal loop, so the clicks are queued with a zero timer and run inside
  // that loop; tying the timer to the window drops it if the window is gone first.
  for (const bool finalizar : {true, false}) {
    SCOPED_TRACE(finalizar ? "Finalizar" : "Cancelar");
    auto w = Ventana();
    QTimer::singleShot(0, w.get(), [&] {
      if (finalizar) {
        HastaEnvioListo(*w);
        Siguiente(*w);
        QTest::mouseClick(Boton(*w, QWizard::FinishButton), Qt::LeftButton);
      } else {
        QTest::mouseClick(Boton(*w, QWizard::CancelButton), Qt::LeftButton);
      }
    });
    EXPECT_EQ(w->Ejecutar(), finalizar ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_FALSE(w->isVisible());
  }
}

TEST_F(FormCesionDocumentoTest, UserWithoutCertificateGetsNoWindow) {
  const TUser sinCertificado(2, QStringLiteral("otro"), QStringLiteral("admin"), QStringLiteral("Otro"),
                             11111111, {});
  const int antes = QApplication::topLevelWidgets().size();
  // This constructor takes no session, and for a user without a certificate it must throw without
  // leaving any top-level widget behind.
  EXPECT_THROW(TFormCesionDocumento(sinCertificado, Setup, *Factura, nullptr, Ops),
               EVorelinCertificadoNoEncontrado);
  EXPECT_EQ(QApplication::topLevelWidgets().size(), antes);
}

}  // namespace
