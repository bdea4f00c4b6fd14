// The re-send window offscreen: its controls, closing refused while the upload runs, the outcome
// shown afterwards (also after an exception), progress, and the outcome copied by a double click.
// The upload is scripted: what TReenviarDTE does is tested against the store and the fake SII.

#include "sii/windows/FormReenviarDTE.h"

#include "base/Exception.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace vorelin;

namespace {

// An upload whose course the test writes.
class TReenvioGuionado : public IReenvioDTE {
 public:
  std::function<bool(TReenvioGuionado&)> Accion;
  QString Texto;
  bool Enviar() override { return Accion(*this); }
  QString LastError() const override { return Texto; }
  void Progreso(int64_t Total, int64_t Current) {
    bool cancelar = false;
    if (OnClientProgress) OnClientProgress(nullptr, Total, Current, cancelar);
  }
};

struct TVentana {
  explicit TVentana(std::function<bool(TReenvioGuionado&)> Accion) {
    auto r = std::make_unique<TReenvioGuionado>();
    Reenvio = r.get();
    r->Accion = std::move(Accion);
    Ventana = std::make_unique<TFormReenviarDTE>(nullptr, std::move(r));
  }
  template <class T>
  T* Control(const char* Nombre) const {
    return Ventana->findChild<T*>(QLatin1String(Nombre));
  }
  // Shows the window and lets the upload run.
  void Mostrar() {
    Ventana->show();
    for (int i = 0; i < 20 && !Ventana->Presentador().Terminado(); ++i) QApplication::processEvents();
  }
  TReenvioGuionado* Reenvio = nullptr;
  std::unique_ptr<TFormReenviarDTE> Ventana;
};

TEST(FormReenviarDTETest, ClosingIsRefusedWhileTheUploadRuns) {
  bool visibleDurante = false, cerrarDurante = true, enviandoVisible = false;
  int maximo = -1;
  TVentana v([&](TReenvioGuionado& r) {
    // The session is being made: the upload's label and bar are hidden yet.
    visibleDurante = v.Control<QLabel>("lblEnviandoDTE")->isVisible();
    r.Progreso(20480, 10240);
    enviandoVisible = v.Control<QLabel>("lblEnviandoDTE")->isVisible() &&
                      v.Control<QProgressBar>("pbEnviando")->isVisible();
    maximo = v.Control<QProgressBar>("pbEnviando")->maximum();
    cerrarDurante = v.Control<QPushButton>("btnCerrar")->isEnabled();
    // Neither the close button of the title bar nor Esc closes the window now.
    v.Ventana->close();
    QTest::keyClick(v.Ventana.get(), Qt::Key_Escape);
    EXPECT_TRUE(v.Ventana->isVisible());
    r.Texto = QString::fromUtf8("Documento enviado con éxito");
    return true;
  });
  EXPECT_EQ(v.Ventana->windowTitle(), QStringLiteral("Reenviando Documento al SII"));
  EXPECT_EQ(v.Control<QLabel>("lblIniciandoSesion")->text(),
            QString::fromUtf8("Iniciando sesión en el Servicio de Impuestos Internos..."));
  EXPECT_EQ(v.Control<QLabel>("lblEnviandoDTE")->text(),
            QString::fromUtf8("Enviando DTE al Servicio de Impuestos Internos..."));
  ASSERT_TRUE(v.Control<QProgressBar>("pbIniciandoSesion"));
  ASSERT_TRUE(v.Control<QLabel>("lblEnviando"));
  EXPECT_EQ(v.Control<QPushButton>("btnCerrar")->text(), QStringLiteral("Cerrar"));
  v.Mostrar();
  EXPECT_FALSE(visibleDurante);
  EXPECT_TRUE(enviandoVisible);
  EXPECT_EQ(maximo, 21);  // kilobytes
  EXPECT_FALSE(cerrarDurante);
  EXPECT_TRUE(v.Ventana->Presentador().Aceptado());
  EXPECT_EQ(v.Control<QLabel>("lblEnviando")->text(), QString::fromUtf8("Documento enviado con éxito"));
  EXPECT_TRUE(v.Control<QPushButton>("btnCerrar")->isEnabled());
  v.Control<QPushButton>("btnCerrar")->click();
  EXPECT_FALSE(v.Ventana->isVisible());
}

TEST(FormReenviarDTETest, OutcomeOfARefusedUploadOrAnExceptionIsShownAndCopied) {
  struct TCaso {
    const char* nombre;
    std::function<bool(TReenvioGuionado&)> accion;
    const char* html;
    const char* plano;
  };
  const TCaso casos[] = {
      {"rechazado",
       [](TReenvioGuionado& r) {
         r.Texto = QStringLiteral("<b>Error enviando documento</b><br><br>Esquema inválido");
         return false;
       },
       "<b>Error enviando documento</b><br><br>Esquema inválido", "Error enviando documento\n\nEsquema inválido"},
      {"excepción",
       [](TReenvioGuionado&) -> bool { throw Exception(QStringLiteral("Falla <interna>")); },
       "Falla &lt;interna&gt;", "Falla <interna>"},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    TVentana v(c.accion);
    v.Mostrar();
    EXPECT_FALSE(v.Ventana->Presentador().Aceptado());
    QLabel* resultado = v.Control<QLabel>("lblEnviando");
    EXPECT_EQ(resultado->text(), QString::fromUtf8(c.html));
    EXPECT_TRUE(v.Control<QPushButton>("btnCerrar")->isEnabled());
    QTest::mouseDClick(resultado, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8(c.plano));
    v.Ventana->close();
    EXPECT_FALSE(v.Ventana->isVisible());
  }
}

}  // namespace
