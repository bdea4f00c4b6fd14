// The dialogs interface without windows: what the three dialogs ask of the implementation,
// the options text, the scripted and automation implementations, and the exception guard.

#include "platform/dialogs/Dialogos.h"

#include "base/Exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorelin {
namespace {

TEST(ParsearOpciones, CaptionsNotesAndLineSeparators) {
  struct Caso {
    QString Opciones;
    QList<TOpcionDialogo> Esperado;
  };
  const Caso casos[] = {
      {QStringLiteral("Grabar como borrador\nAsignar folio a documento para imprimir"),
       {{QStringLiteral("Grabar como borrador"), {}},
        {QStringLiteral("Asignar folio a documento para imprimir"), {}}}},
      // A run of LF and CR is one separator; the first backslash-n splits caption and note.
      {QStringLiteral("Eliminar producto y toda su información de inventario\\nEsta operación no se puede "
                      "deshacer\n\rNo eliminar producto"),
       {{QStringLiteral("Eliminar producto y toda su información de inventario"),
         QStringLiteral("Esta operación no se puede deshacer")},
        {QStringLiteral("No eliminar producto"), {}}}},
      // Later backslash-n pairs in the note are line breaks; CRLF and blank lines separate too.
      {QStringLiteral("\r\nUno\\nlinea 1\\nlinea 2\r\n\r\nDos\\n\r\n"),
       {{QStringLiteral("Uno"), QStringLiteral("linea 1\nlinea 2")}, {QStringLiteral("Dos"), {}}}},
      {QString(), {}},
      {QStringLiteral("\r\n\n"), {}},
  };
  for (const Caso& c : casos) EXPECT_EQ(ParsearOpciones(c.Opciones), c.Esperado) << c.Opciones.toStdString();
}

TEST(Preguntar, AsksWithQuestionIconCancelAndOneLinkPerOption) {
  TDialogosGuionados guion;
  TDialogosEnUso uso(guion);
  guion.Responder(101);
  EXPECT_EQ(Preguntar(QStringLiteral("Guardar documento"), QStringLiteral("¿Qué desea hacer?\\nElija"),
                      QStringLiteral("Grabar como borrador\nAsignar folio a documento para imprimir"),
                      QStringLiteral("Pie\\nsegunda")),
            101);
  ASSERT_EQ(guion.Solicitudes().size(), 1);
  const TTareaDialogo& t = guion.Solicitudes().first();
  EXPECT_EQ(t.InstruccionPrincipal, QStringLiteral("Guardar documento"));
  EXPECT_EQ(t.Contenido, QStringLiteral("¿Qué desea hacer?\nElija"));
  EXPECT_EQ(t.Icono, TIconoDialogo::Pregunta);
  EXPECT_TRUE(t.BotonCancelar);
  EXPECT_FALSE(t.BotonAceptar);
  EXPECT_EQ(t.Opciones.size(), 2);
  EXPECT_EQ(t.Pie, QStringLiteral("Pie\nsegunda"));
  EXPECT_TRUE(t.TextoExpandir.isEmpty());

  // Nothing queued: the scripted implementation answers like Cancel.
  EXPECT_EQ(Preguntar(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("A")), kResultadoCancelar);
}

TEST(Preguntar, NoOptionsReturnsMinusOneWithoutAsking) {
  TDialogosGuionados guion;
  TDialogosEnUso uso(guion);
  guion.Responder(100);
  EXPECT_EQ(Preguntar(QStringLiteral("T"), QStringLiteral("M"), QString(), QString()), -1);
  EXPECT_EQ(Preguntar(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("\r\n"), QString()), -1);
  EXPECT_TRUE(guion.Solicitudes().isEmpty());
}

TEST(MostrarMensaje, IconFooterAndDetailsExpander) {
  TDialogosGuionados guion;
  TDialogosEnUso uso(guion);
  MostrarMensaje(QStringLiteral("Falló\\nla operación"), QStringLiteral("Error"), 1);
  MostrarMensaje(QStringLiteral("Listo"), QStringLiteral("Aviso"), 0, QStringLiteral("Pie"),
                 QStringLiteral("detalle\\nmás"));
  ASSERT_EQ(guion.Solicitudes().size(), 2);
  const TTareaDialogo& error = guion.Solicitudes()[0];
  EXPECT_EQ(error.Icono, TIconoDialogo::Error);
  EXPECT_EQ(error.Contenido, QStringLiteral("Falló\nla operación"));
  EXPECT_TRUE(error.BotonAceptar);
  EXPECT_FALSE(error.BotonCancelar);
  EXPECT_TRUE(error.Pie.isEmpty());
  EXPECT_TRUE(error.TextoExpandir.isEmpty());
  EXPECT_TRUE(error.Opciones.isEmpty());
  const TTareaDialogo& info = guion.Solicitudes()[1];
  EXPECT_EQ(info.Icono, TIconoDialogo::Informacion);
  EXPECT_EQ(info.Pie, QStringLiteral("Pie"));
  EXPECT_EQ(info.TextoExpandir, QStringLiteral("Más información"));
  EXPECT_EQ(info.Detalles, QStringLiteral("detalle\nmás"));
}

TEST(MostrarError, ExpanderOnlyWithBothTextAndDetails) {
  TDialogosGuionados guion;
  TDialogosEnUso uso(guion);
  MostrarError(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("Más información..."),
               QStringLiteral("D"));
  MostrarError(QStringLiteral("T"), QStringLiteral("M"), QString(), QStringLiteral("D"));
  MostrarError(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("Más información..."), QString());
  ASSERT_EQ(guion.Solicitudes().size(), 3);
  EXPECT_EQ(guion.Solicitudes()[0].TextoExpandir, QStringLiteral("Más información..."));
  EXPECT_EQ(guion.Solicitudes()[0].Detalles, QStringLiteral("D"));
  for (int i : {1, 2}) {
    EXPECT_TRUE(guion.Solicitudes()[i].TextoExpandir.isEmpty());
    EXPECT_TRUE(guion.Solicitudes()[i].Detalles.isEmpty());
    EXPECT_EQ(guion.Solicitudes()[i].Icono, TIconoDialogo::Error);
    EXPECT_TRUE(guion.Solicitudes()[i].Pie.isEmpty());
  }
}

TEST(SeleccionarDirectorio, EmptiedFirstAndLeftEmptyOnCancel) {
  TDialogosGuionados guion;
  TDialogosEnUso uso(guion);
  QString dir = QStringLiteral("/anterior");
  SeleccionarDirectorio(nullptr, QStringLiteral("/inicio"), dir);
  EXPECT_TRUE(dir.isEmpty());
  guion.ResponderDirectorio(QStringLiteral("/elegido"));
  SeleccionarDirectorio(nullptr, QStringLiteral("/otro"), dir);
  EXPECT_EQ(dir, QStringLiteral("/elegido"));
  EXPECT_EQ(guion.DirectoriosIniciales(), (QStringList{QStringLiteral("/inicio"), QStringLiteral("/otro")}));
}

TEST(Dialogos, DefaultIsTheAutomationSinkAndGuardsRestore) {
  EXPECT_NE(dynamic_cast<TDialogosSinVentana*>(&Dialogos()), nullptr);
  EXPECT_EQ(Preguntar(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("A\nB")), kResultadoCancelar);
  QString dir = QStringLiteral("x");
  SeleccionarDirectorio(nullptr, QStringLiteral("/"), dir);
  EXPECT_TRUE(dir.isEmpty());
  {
    TDialogosGuionados externo;
    TDialogosEnUso usoExterno(externo);
    {
      TDialogosGuionados interno;
      TDialogosEnUso usoInterno(interno);
      EXPECT_EQ(&Dialogos(), &interno);
    }
    EXPECT_EQ(&Dialogos(), &externo);
  }
  EXPECT_NE(dynamic_cast<TDialogosSinVentana*>(&Dialogos()), nullptr);
}

TEST(EjecutarProtegido, ShowsEveryExceptionAsAnErrorMessage) {
  TDialogosGuionados guion;
  TDialogosEnUso uso(guion);
  EjecutarProtegido([] { throw Exception(QStringLiteral("Folio <b>duplicado</b>")); });
  EjecutarProtegido([] { throw std::runtime_error("bad <input> & more"); });
  EjecutarProtegido([] { throw 42; });
  bool corrio = false;
  EjecutarProtegido([&] { corrio = true; });
  EXPECT_TRUE(corrio);
  // A wrapped slot with arguments.
  auto slot = Protegido([](int n) {
    if (n > 0) throw Exception(QStringLiteral("n=%1").arg(n));
  });
  slot(3);
  slot(0);

  ASSERT_EQ(guion.Solicitudes().size(), 4);
  for (const TTareaDialogo& t : guion.Solicitudes()) EXPECT_EQ(t.Icono, TIconoDialogo::Error);
  // The system's own messages carry simple HTML; other exception texts are escaped.
  EXPECT_EQ(guion.Solicitudes()[0].Contenido, QStringLiteral("Folio <b>duplicado</b>"));
  EXPECT_EQ(guion.Solicitudes()[1].Contenido, QStringLiteral("bad &lt;input&gt; &amp; more"));
  EXPECT_EQ(guion.Solicitudes()[2].Contenido, QStringLiteral("Error desconocido"));
  EXPECT_EQ(guion.Solicitudes()[3].Contenido, QStringLiteral("n=3"));
}

TEST(EscaparHtml, MarkupAndLineBreaks) {
  EXPECT_EQ(EscaparHtml(QStringLiteral("<script>\"a\" & 'b'\nc")),
            QStringLiteral("&lt;script&gt;&quot;a&quot; &amp; 'b'<br>c"));
}

}  // namespace
}  // namespace vorelin
