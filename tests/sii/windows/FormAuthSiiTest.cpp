// The base of the windows that hold an SII session, offscreen, with a scripted authenticator.

#include "sii/windows/FormAuthSii.h"

#include "core/VorelinTypes.h"
#include "platform/dialogs/Dialogos.h"
#include "sii/windows/SesionGuionada.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// The store is prepared once for the whole suite in a temporary folder that is deleted at
// teardown. Each test gets its own scripted dialogs, installed through Uso, so every dialog
// request lands in Dialogos.Solicitudes().
class FormAuthSiiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = new QTemporaryDir();
    PrepararAlmacen(Dir->path(), QStringLiteral("7880442-4"));
  }
  static void TearDownTestSuite() { delete Dir; }

  // A window whose session logs in through a scripted authenticator; Auth stays reachable.
  std::unique_ptr<TFormAuthSii> Ventana() {
    // Auth is set before ownership moves, and stays valid only while the returned window lives.
    auto auth = std::make_unique<TAutenticadorGuionado>(Usuario, std::make_shared<TSinPausa>());
    Auth = auth.get();
    return std::make_unique<TFormAuthSii>(QStringLiteral("frmCesion"),
                                          std::make_unique<TSII_Session>(Usuario, std::move(auth)));
  }
  // The label is dereferenced without a null check; the first test asserts that it exists.
  static QString Etiqueta(TFormAuthSii& w) {
    return w.findChild<QLabel*>(QStringLiteral("lblSesionSii"))->text();
  }
  static QAction* Iniciar(TFormAuthSii& w) {
    return w.Acciones().Accion(QStringLiteral("acIniciarSesionSii"));
  }

  static inline QTemporaryDir* Dir = nullptr;
  // The display name holds "<Ñuñoa>" so the tests can check that it reaches the rich-text label
  // escaped as &lt;Ñuñoa&gt;.
  const TUser Usuario{1,
                      QStringLiteral("jperez"),
                      QStringLiteral("admin"),
                      QStringLiteral("Juan Pérez <Ñuñoa>"),
                      7880442,
                      QString()};
  TAutenticadorGuionado* Auth = nullptr;
  TDialogosGuionados Dialogos;
  TDialogosEnUso Uso{Dialogos};
};

TEST_F(FormAuthSiiTest, LoggedOutThenLoggedInWithTheirLabels) {
  auto w = Ventana();
  ASSERT_NE(Iniciar(*w), nullptr);
  auto* etiqueta = w->findChild<QLabel*>(QStringLiteral("lblSesionSii"));
  ASSERT_NE(etiqueta, nullptr);
  EXPECT_EQ(etiqueta->textFormat(), Qt::RichText);
  EXPECT_EQ(Etiqueta(*w), QStringLiteral("<b>Sin sesión en el SII</b>"));
  EXPECT_TRUE(Iniciar(*w)->isEnabled());

  // Five refusals: logged out, the SII's gloss shown as text, never as markup.
  for (int i = 0; i < 5; ++i)
    Auth->Respuestas.append(TAutenticadorGuionado::Rechazo(
        QStringLiteral("11"), QStringLiteral("&lt;i&gt;Bloqueado&lt;/i&gt; &amp; más")));
  // After five refusals the label adds the state and the gloss, and the gloss's entities stay
  // escaped instead of being turned into markup.
  Iniciar(*w)->trigger();
  EXPECT_FALSE(w->SesionSii().LoggedIn());
  EXPECT_EQ(Etiqueta(*w),
            QStringLiteral("<b>Sin sesión en el SII</b><br>El SII no entregó el token (estado 11: "
                           "&lt;i&gt;Bloqueado&lt;/i&gt; &amp; más)"));
  EXPECT_TRUE(Iniciar(*w)->isEnabled());

  // A single token answer replaces the queue, so the second trigger logs in, shows the user with
  // RUT 7880442 formatted as 7.880.442-4, and disables the action.
  Auth->Respuestas = {TAutenticadorGuionado::Token(QStringLiteral("TK1"))};
  Iniciar(*w)->trigger();
  EXPECT_TRUE(w->SesionSii().LoggedIn());
  EXPECT_EQ(w->SesionSii().Token(), QStringLiteral("TK1"));
  EXPECT_EQ(
      Etiqueta(*w),
      QStringLiteral("<b>Sesión iniciada en el SII</b> como Juan Pérez &lt;Ñuñoa&gt; (RUT 7.880.442-4)"));
  EXPECT_FALSE(Iniciar(*w)->isEnabled());
  // Neither the refusals nor the login raised any dialog.
  EXPECT_TRUE(Dialogos.Solicitudes().isEmpty());
}

TEST_F(FormAuthSiiTest, LoginFailureIsShownAndLabelled) {
  auto w = Ventana();
  // A failing seed ends the login with exactly one error dialog, and the same text, with its angle
  // brackets escaped, is added to the label.
  Auth->FallaSemilla = QStringLiteral("La conexión con el servidor <palena.sii.cl> se cortó");
  Iniciar(*w)->trigger();
  ASSERT_EQ(Dialogos.Solicitudes().size(), 1);
  EXPECT_EQ(Dialogos.Solicitudes()[0].Icono, TIconoDialogo::Error);
  EXPECT_EQ(Etiqueta(*w), QStringLiteral("<b>Sin sesión en el SII</b><br>La conexión con el servidor "
                                         "&lt;palena.sii.cl&gt; se cortó"));
}

// Building the window for a user without a certificate must throw before any top-level widget is
// left behind; the message formats 11111111 as 11.111.111-1.
TEST_F(FormAuthSiiTest, UserWithoutCertificateGetsNoWindow) {
  const int antes = QApplication::topLevelWidgets().size();
  const TUser sinCertificado(2, QStringLiteral("otro"), QStringLiteral("admin"), QStringLiteral("Otro"),
                             11111111, {});
  try {
    TFormAuthSii w(QStringLiteral("frmCesion"), sinCertificado);
    ADD_FAILURE() << "window created";
  } catch (const EVorelinCertificadoNoEncontrado& e) {
    EXPECT_EQ(e.message(), QStringLiteral("No hay certificado para usuario 11.111.111-1"));
  }
  EXPECT_EQ(QApplication::topLevelWidgets().size(), antes);
}

}  // namespace
