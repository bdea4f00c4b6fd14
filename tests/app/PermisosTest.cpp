// The role × action matrix of the main window's permissions, against a transcription of the
// permission tables typed independently of the code (the roles allowed for each action).
#include "app/Globales.h"
#include "app/MainForm.h"
#include "app/Permisos.h"
#include "core/User.h"
#include "platform/dialogs/AyudaModal.h"
#include "platform/dialogs/Dialogos.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

using namespace vorelin;

namespace {

// The five role names. An action mapped to all five is open to every role, and the second test
// expects such actions to be the only ones allowed to a role outside this set.
const std::set<std::string> kTodos = {"Administrador", "Contador", "Sistema", "Agente", "Usuario"};

// Action → the roles (of the five) that may run it.
const std::map<std::string, std::set<std::string>>& Transcripcion() {
  // Built once, on the first call, by an immediately invoked lambda, and shared by every test
  // after that.
  static const std::map<std::string, std::set<std::string>> t = [] {
    std::map<std::string, std::set<std::string>> m;
    const std::set<std::string> soloAdmin = {"Administrador"};
    // Each of these 21 names maps to Administrador alone. The count matches the size that
    // TablesHoldExactlyTheListedNames asserts for TablaAdministrador.
    for (const char* a : {"acCederCredito",
                          "acEditarCotizacion",
                          "acEditarFactura",
                          "acEditarGuiaDespacho",
                          "acEditarReporteCompras",
                          "acEditarReporteFacturaElectronica",
                          "acEditarReporteOrdenDeCompra",
                          "acEditarReporteVentas",
                          "acEditarReporteGuiaDespachoElectronica",
                          "acEditarBoletasSimples",
                          "acExportarDocumentosSeleccionados",
                          "acExportarXML",
                          "acGeneraLibroGuias",
                          "acImportarDTE",
                          "acImportarDTEDesdeRespaldoSII",
                          "acImportarDTEEmitido",
                          "acReporteCompras",
                          "acReporteVentas",
                          "acConfigurarImpuestos",
                          "acActualizarVinculosFacturasFolios",
                          "acVerificacionMasivaEnSII"})
      m[a] = soloAdmin;
    // The only two actions that a Contador shares with the administrator.
    m["acReporteFacturasMensual"] = {"Administrador", "Contador"};
    m["acListadoLibros"] = {"Administrador", "Contador"};
    // The only action that Sistema may run besides the ones open to all roles.
    m["acGetEmailDTE"] = {"Administrador", "Sistema"};
    // Open to every role, so a user with an unknown role still gets these two.
    m["acNuevaFactura"] = kTodos;
    m["acPreferencias"] = kTodos;
    return m;
  }();
  return t;
}

// The permission tables are built before each test and released after it, so no test sees another
// test's permission list.
class PermisosTest : public ::testing::Test {
 protected:
  void SetUp() override { CrearTablasPermisos(); }
  void TearDown() override { LiberarTablasPermisos(); }

  // One entry per transcribed action, all with the same caption "caption". They come in std::map
  // key order, which is alphabetical.
  static QList<TAccionPermiso> Acciones() {
    QList<TAccionPermiso> lista;
    for (const auto& [nombre, roles] : Transcripcion())
      lista.append({QString::fromStdString(nombre), QStringLiteral("caption")});
    return lista;
  }
};

// For each role, an action is expected to be allowed exactly when that role appears in the
// action's set of allowed roles.
TEST_F(PermisosTest, RoleByActionMatrixMatchesTheTables) {
  for (const char* rol : {"Administrador", "Contador", "Sistema", "Agente", "Usuario"}) {
    // The tables are rebuilt for each role because applying an action that is already listed
    // throws (see PermissionsKeepNameAndCaptionAndRefuseDuplicates).
    LiberarTablasPermisos();
    CrearTablasPermisos();
    TUser u(1, QStringLiteral("u"), QString::fromLatin1(rol), QStringLiteral("U"), 1, QString());
    AplicarPermisos(&u, Acciones());
    for (const auto& [accion, roles] : Transcripcion())
      EXPECT_EQ(TienePermisoAccion(&u, QString::fromStdString(accion)), roles.count(rol) == 1)
          << rol << " / " << accion;
  }
}

TEST_F(PermisosTest, OtherRolesAndCaseVariantsGetOnlyTheUnlistedActions) {
  // Role matching is exact. Lower case, upper case, a trailing space, an empty string and an
  // unknown role all count as an unlisted role, so each of them gets only acNuevaFactura and
  // acPreferencias.
  for (const char* rol : {"administrador", "ADMINISTRADOR", "contador", "Sistema ", "", "Gerente"}) {
    LiberarTablasPermisos();
    CrearTablasPermisos();
    TUser u(1, QStringLiteral("u"), QString::fromUtf8(rol), QStringLiteral("U"), 1, QString());
    AplicarPermisos(&u, Acciones());
    for (const auto& [accion, roles] : Transcripcion())
      EXPECT_EQ(TienePermisoAccion(&u, QString::fromStdString(accion)), roles == kTodos)
          << rol << " / " << accion;
  }
}

// A role's table is not the set that the role may run. TablaContador lists acReporteCompras and
// acReporteVentas, yet the matrix test expects a Contador to be refused both.
TEST_F(PermisosTest, TablesHoldExactlyTheListedNames) {
  EXPECT_EQ(TablaAdministrador().size(), 21);
  EXPECT_EQ(TablaContador(),
            (QSet<QString>{QStringLiteral("acReporteCompras"), QStringLiteral("acReporteVentas"),
                           QStringLiteral("acReporteFacturasMensual"), QStringLiteral("acListadoLibros")}));
  EXPECT_EQ(TablaSistema(), QSet<QString>{QStringLiteral("acGetEmailDTE")});
}

TEST_F(PermisosTest, NoUserRefusesEverythingAndUnlistedActionsAreAllowed) {
  // The verdicts are computed once, here, for an administrator.
  TUser admin(1, QStringLiteral("a"), QStringLiteral("Administrador"), QStringLiteral("A"), 1, QString());
  AplicarPermisos(&admin, Acciones());
  // With no user, every action is refused: one open to all roles, one for the administrator only,
  // and one that is not listed at all.
  EXPECT_FALSE(TienePermisoAccion(nullptr, QStringLiteral("acNuevaFactura")));
  EXPECT_FALSE(TienePermisoAccion(nullptr, QStringLiteral("acCederCredito")));
  EXPECT_FALSE(TienePermisoAccion(nullptr, QStringLiteral("acNoExiste")));
  TUser agente(2, QStringLiteral("b"), QStringLiteral("Agente"), QStringLiteral("B"), 1, QString());
  // Verdicts were made for the administrator; the user asked is not consulted.
  EXPECT_TRUE(TienePermisoAccion(&agente, QStringLiteral("acCederCredito")));
  // Any non-null user is allowed an action name that is absent from the permission list.
  EXPECT_TRUE(TienePermisoAccion(&agente, QStringLiteral("acNoExiste")));
}

TEST_F(PermisosTest, PermissionsKeepNameAndCaptionAndRefuseDuplicates) {
  TUser u(1, QStringLiteral("u"), QStringLiteral("Agente"), QStringLiteral("U"), 1, QString());
  // An Agente applies a single permission that carries a real caption.
  AplicarPermisos(&u, {{QStringLiteral("acCederCredito"), QStringLiteral("Ceder Crédito")}});
  ASSERT_NE(ListaPermisos(), nullptr);
  const TPermiso* p = ListaPermisos()->value(QStringLiteral("acCederCredito"));
  ASSERT_NE(p, nullptr);
  // The entry is found by its action name, which is also kept as its path.
  EXPECT_EQ(p->FPath, QStringLiteral("acCederCredito"));
  EXPECT_EQ(p->FCaption, QStringLiteral("Ceder Crédito"));
  // Marked disabled, because the user is an Agente and acCederCredito is transcribed as
  // administrator-only.
  EXPECT_TRUE(p->FDeshabilitado);
  // Applying an action that is already listed throws Exception, even when the caption is empty.
  EXPECT_THROW(AplicarPermisos(&u, {{QStringLiteral("acCederCredito"), QString()}}), Exception);
  LiberarTablasPermisos();
  // After the tables are released, ListaPermisos returns null.
  EXPECT_EQ(ListaPermisos(), nullptr);
  // Without the list every action is allowed to a user.
  EXPECT_TRUE(TienePermisoAccion(&u, QStringLiteral("acCederCredito")));
}

// A refused action runs nothing and says why, with the information icon and the footer that
// points to the administrator; an allowed one runs without a word.
TEST_F(PermisosTest, RefusedActionShowsTheMessageAndRunsNothing) {
  // A Contador: refused acGetEmailDTE and acReporteCompras, allowed acListadoLibros and
  // acNuevaFactura.
  TUser contador(1, QStringLiteral("c"), QStringLiteral("Contador"), QStringLiteral("C"), 1, QString());
  AplicarPermisos(&contador, Acciones());
  // dialogos collects the dialog requests that the code would show, and the test reads them back
  // through Solicitudes().
  TDialogosGuionados dialogos;
  TDialogosEnUso uso(dialogos);
  struct {
    const TUser* usuario;
    const char* accion;
    bool corre;
  } casos[] = {
      {&contador, "acGetEmailDTE", false},  {&contador, "acReporteCompras", false},
      {&contador, "acListadoLibros", true}, {&contador, "acNuevaFactura", true},
      {nullptr, "acNuevaFactura", false},
  };
  for (const auto& c : casos) {
    // Cleared on each pass, so the single request counted below belongs to this case.
    dialogos.Limpiar();
    bool corrio = false;
    // Both the return value and whether the callback ran must equal corre.
    EXPECT_EQ(EjecutarConPermiso(c.usuario, QString::fromLatin1(c.accion), [&] { corrio = true; }), c.corre)
        << c.accion;
    EXPECT_EQ(corrio, c.corre) << c.accion;
    if (c.corre) {
      // An allowed action produces no dialog request at all.
      EXPECT_TRUE(dialogos.Solicitudes().isEmpty()) << c.accion;
      continue;
    }
    // A refusal produces exactly one request, with the fields checked below.
    ASSERT_EQ(dialogos.Solicitudes().size(), 1) << c.accion;
    const TTareaDialogo& d = dialogos.Solicitudes().front();
    EXPECT_EQ(d.InstruccionPrincipal, QStringLiteral("Operación no permitida"));
    EXPECT_EQ(
        d.Contenido,
        QStringLiteral("Su usuario no cuenta con los privilegios necesarios para realizar esta operación"));
    EXPECT_EQ(d.Icono, TIconoDialogo::Informacion);
    EXPECT_EQ(d.Pie, QStringLiteral("Un administrador puede cambiar privilegios en Permisos del Sistema"));
    EXPECT_TRUE(d.BotonAceptar);
  }
}

// The main window's own actions go through the same check: without a user the preferences
// action is disabled, and running it anyway shows the refusal instead of the dialog.
TEST(MainFormPermisos, ActionRunAgainstThePermissionShowsTheRefusal) {
  // With no current user, acPreferencias starts disabled.
  EstablecerUsuarioActual(nullptr);
  TDialogosGuionados dialogos;
  TDialogosEnUso uso(dialogos);
  bool abierta = false;
  // Any modal widget that opens is recorded and closed at once, so abierta stays false only if the
  // preferences dialog never appears.
  auto guardia = test::AlMostrarseModal([&](QWidget* w) {
    abierta = true;
    w->close();
  });
  {
    // Scoped, so the window is destroyed before the dialog requests are checked.
    TMainForm principal;
    auto* accion = principal.findChild<QAction*>(QStringLiteral("acPreferencias"));
    ASSERT_NE(accion, nullptr);
    EXPECT_FALSE(accion->isEnabled());
    // Forcing the action on reaches the permission check inside its handler, which the disabled
    // state alone would never test.
    accion->setEnabled(true);
    accion->trigger();
  }
  EXPECT_FALSE(abierta);
  ASSERT_EQ(dialogos.Solicitudes().size(), 1);
  EXPECT_EQ(dialogos.Solicitudes().front().InstruccionPrincipal, QStringLiteral("Operación no permitida"));
}

}  // namespace

namespace {

// The back-stage entries of the electronic-invoicing configuration are on the main window in
// their order, and running one goes through the window's guarded path (here: no configuration
// is active, which is reported instead of reaching the folio window).
TEST(MainFormAcciones, ElectronicInvoicingEntriesAreReachable) {
  // An administrator, so the permission check passes and the result depends on the guarded path
  // alone.
  EstablecerUsuarioActual(std::make_unique<TUser>(1, QStringLiteral("ana"), QStringLiteral("Administrador"),
                                                  QStringLiteral("Ana"), 11111111, QStringLiteral("1")));
  TDialogosGuionados dialogos;
  TDialogosEnUso uso(dialogos);
  {
    TMainForm principal;
    QStringList nombres;
    // nombres follows the order in which findChildren returns the actions, and the indexes below
    // compare that order.
    for (QAction* a : principal.findChildren<QAction*>()) nombres << a->objectName();
    const qsizetype pref = nombres.indexOf(QStringLiteral("acPreferencias"));
    const qsizetype fe = nombres.indexOf(QStringLiteral("acConfigurarFacturaElectronica"));
    const qsizetype vinc = nombres.indexOf(QStringLiteral("acActualizarVinculosFacturasFolios"));
    const qsizetype loc = nombres.indexOf(QStringLiteral("acPreferenciasLocales"));
    // indexOf returns -1 for a missing name. Only pref is asserted to be at least 0, but the chain
    // of less-than checks then forces fe, vinc and loc to be present as well.
    ASSERT_GE(pref, 0);
    EXPECT_LT(pref, fe);
    EXPECT_LT(fe, vinc);
    EXPECT_LT(vinc, loc);
    auto* accion = principal.findChild<QAction*>(QStringLiteral("acConfigurarFacturaElectronica"));
    ASSERT_NE(accion, nullptr);
    EXPECT_TRUE(accion->isEnabled());
    // No configuration is active, so the single request says so instead of the folio window
    // opening.
    accion->trigger();
  }
  // The user is cleared after the window has been destroyed, so later tests start without one.
  EstablecerUsuarioActual(nullptr);
  ASSERT_EQ(dialogos.Solicitudes().size(), 1);
  EXPECT_TRUE(dialogos.Solicitudes().front().Contenido.contains(QStringLiteral("No hay una configuración activa")))
      << dialogos.Solicitudes().front().Contenido.toStdString();
}

}  // namespace

namespace {

// The template designer is reached from "Editar plantillas"; each entry keeps its own
// permission: a user of role "Usuario" gets the refusal and no designer.
TEST(MainFormAcciones, TemplateEntriesCarryTheirPermissions) {
  // Role Usuario, which the transcription refuses every acEditar action.
  EstablecerUsuarioActual(std::make_unique<TUser>(2, QStringLiteral("beto"), QStringLiteral("Usuario"),
                                                  QStringLiteral("Beto"), 22222222, QStringLiteral("2")));
  TDialogosGuionados dialogos;
  TDialogosEnUso uso(dialogos);
  {
    TMainForm principal;
    auto* menu = principal.findChild<QMenu*>(QStringLiteral("mnuEditarPlantillas"));
    ASSERT_NE(menu, nullptr);
    // Nine entries, as many as the acEditar names in the administrator-only list above.
    EXPECT_EQ(menu->actions().size(), 9);
    auto* factura = principal.findChild<QAction*>(QStringLiteral("acEditarFactura"));
    ASSERT_NE(factura, nullptr);
    EXPECT_FALSE(factura->isEnabled());
    // Forced on so that triggering it reaches the refusal in the handler.
    factura->setEnabled(true);
    factura->trigger();
  }
  EstablecerUsuarioActual(nullptr);
  ASSERT_EQ(dialogos.Solicitudes().size(), 1);
  EXPECT_EQ(dialogos.Solicitudes().front().InstruccionPrincipal, QStringLiteral("Operación no permitida"));
}

}  // namespace
