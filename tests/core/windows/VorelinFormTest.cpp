// The ribbon base window and its action registry.

#include "core/windows/VorelinForm.h"

#include "base/Exception.h"
#include "platform/dialogs/Dialogos.h"

#include <QAction>
#include <QGroupBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vorelin {
namespace {

// Builds a ribbon window with one tab and one group, then checks the widget tree, the action
// registry lookups, the triggering of actions and the rejection of duplicate names.
TEST(VorelinForm, RibbonTabsGroupsAndActionsByName) {
  TDialogosGuionados guion;
  // While uso is alive, the window's dialogs go to guion, which records each request so the test
  // can read the error message instead of a dialog blocking.
  TDialogosEnUso uso(guion);
  TVorelinForm w(QStringLiteral("FormEmpresa"));
  int guardados = 0;
  // Crear registers the action under its object name with a caption, a handler and an optional
  // shortcut, and returns the action so it can be placed in groups.
  QAction* guardar = w.Acciones().Crear(
      QStringLiteral("acGuardar"), QStringLiteral("Guardar"), [&] { ++guardados; }, QKeySequence::Save);
  QAction* cerrar = w.Acciones().Crear(QStringLiteral("acCerrar"), QStringLiteral("Cerrar"),
                                       [] { throw Exception(QStringLiteral("No se puede cerrar")); });
  QWidget* inicio = w.AgregarPestana(QStringLiteral("tabInicio"), QStringLiteral("Inicio"));
  // The group gets the two actions with a nullptr entry between them; Todas below still lists only
  // the two actions.
  w.AgregarGrupo(inicio, QStringLiteral("grpArchivo"), QStringLiteral("Archivo"), {guardar, nullptr, cerrar});

  EXPECT_EQ(w.objectName(), QStringLiteral("FormEmpresa"));
  EXPECT_TRUE(w.isWindow());
  // The window is top-level with no parent, even though it was built with only a name.
  EXPECT_EQ(w.parentWidget(), nullptr);
  auto* ribbon = w.findChild<QTabWidget*>(QStringLiteral("Ribbon"));
  ASSERT_NE(ribbon, nullptr);
  EXPECT_EQ(ribbon->count(), 1);
  EXPECT_EQ(ribbon->tabText(0), QStringLiteral("Inicio"));
  auto* grupo = w.findChild<QGroupBox*>(QStringLiteral("grpArchivo"));
  ASSERT_NE(grupo, nullptr);
  EXPECT_EQ(grupo->title(), QStringLiteral("Archivo"));
  EXPECT_EQ(w.findChild<QAction*>(QStringLiteral("acGuardar")), guardar);
  EXPECT_EQ(w.Acciones().Accion(QStringLiteral("acCerrar")), cerrar);
  EXPECT_EQ(w.Acciones().Accion(QStringLiteral("acNoExiste")), nullptr);
  // Todas returns the actions in creation order, and a lookup of an unknown name gives nullptr
  // instead of throwing.
  EXPECT_EQ(w.Acciones().Todas(), (QList<QAction*>{guardar, cerrar}));

  // Shown before the click so the tool button can receive the mouse event.
  w.show();
  // Each ribbon button is named "btn" followed by its action's name.
  auto* boton = grupo->findChild<QToolButton*>(QStringLiteral("btnacGuardar"));
  ASSERT_NE(boton, nullptr);
  QTest::mouseClick(boton, Qt::LeftButton);
  EXPECT_EQ(guardados, 1);
  // An action that fails shows its message instead of letting the exception loose.
  cerrar->trigger();
  ASSERT_EQ(guion.Solicitudes().size(), 1);
  EXPECT_EQ(guion.Solicitudes().first().Contenido, QStringLiteral("No se puede cerrar"));

  // Reusing a registered name throws, even with a different caption.
  EXPECT_THROW(w.Acciones().Crear(QStringLiteral("acGuardar"), QStringLiteral("Otra")), Exception);
}

}  // namespace
}  // namespace vorelin
