// The role × action matrix of the main window's permissions, against a transcription of the
// permission tables typed independently of the code (the roles allowed for each action).
#include "app/Permisos.h"
#include "core/User.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace vorelin;

namespace {

const std::set<std::string> kTodos = {"Administrador", "Contador", "Sistema", "Agente", "Usuario"};

// Action → the roles (of the five) that may run it.
const std::map<std::string, std::set<std::string>>& Transcripcion() {
  static const std::map<std::string, std::set<std::string>> t = [] {
    std::map<std::string, std::set<std::string>> m;
    const std::set<std::string> soloAdmin = {"Administrador"};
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
    m["acReporteFacturasMensual"] = {"Administrador", "Contador"};
    m["acListadoLibros"] = {"Administrador", "Contador"};
    m["acGetEmailDTE"] = {"Administrador", "Sistema"};
    m["acNuevaFactura"] = kTodos;
    m["acPreferencias"] = kTodos;
    return m;
  }();
  return t;
}

class PermisosTest : public ::testing::Test {
 protected:
  void SetUp() override { CrearTablasPermisos(); }
  void TearDown() override { LiberarTablasPermisos(); }

  static QList<TAccionPermiso> Acciones() {
    QList<TAccionPermiso> lista;
    for (const auto& [nombre, roles] : Transcripcion())
      lista.append({QString::fromStdString(nombre), QStringLiteral("caption")});
    return lista;
  }
};

TEST_F(PermisosTest, RoleByActionMatrixMatchesTheTables) {
  for (const char* rol : {"Administrador", "Contador", "Sistema", "Agente", "Usuario"}) {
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

TEST_F(PermisosTest, TablesHoldExactlyTheListedNames) {
  EXPECT_EQ(TablaAdministrador().size(), 21);
  EXPECT_EQ(TablaContador(),
            (QSet<QString>{QStringLiteral("acReporteCompras"), QStringLiteral("acReporteVentas"),
                           QStringLiteral("acReporteFacturasMensual"), QStringLiteral("acListadoLibros")}));
  EXPECT_EQ(TablaSistema(), QSet<QString>{QStringLiteral("acGetEmailDTE")});
}

TEST_F(PermisosTest, NoUserRefusesEverythingAndUnlistedActionsAreAllowed) {
  TUser admin(1, QStringLiteral("a"), QStringLiteral("Administrador"), QStringLiteral("A"), 1, QString());
  AplicarPermisos(&admin, Acciones());
  EXPECT_FALSE(TienePermisoAccion(nullptr, QStringLiteral("acNuevaFactura")));
  EXPECT_FALSE(TienePermisoAccion(nullptr, QStringLiteral("acCederCredito")));
  EXPECT_FALSE(TienePermisoAccion(nullptr, QStringLiteral("acNoExiste")));
  TUser agente(2, QStringLiteral("b"), QStringLiteral("Agente"), QStringLiteral("B"), 1, QString());
  // Verdicts were made for the administrator; the user asked is not consulted.
  EXPECT_TRUE(TienePermisoAccion(&agente, QStringLiteral("acCederCredito")));
  EXPECT_TRUE(TienePermisoAccion(&agente, QStringLiteral("acNoExiste")));
}

TEST_F(PermisosTest, PermissionsKeepNameAndCaptionAndRefuseDuplicates) {
  TUser u(1, QStringLiteral("u"), QStringLiteral("Agente"), QStringLiteral("U"), 1, QString());
  AplicarPermisos(&u, {{QStringLiteral("acCederCredito"), QStringLiteral("Ceder Crédito")}});
  ASSERT_NE(ListaPermisos(), nullptr);
  const TPermiso* p = ListaPermisos()->value(QStringLiteral("acCederCredito"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->FPath, QStringLiteral("acCederCredito"));
  EXPECT_EQ(p->FCaption, QStringLiteral("Ceder Crédito"));
  EXPECT_TRUE(p->FDeshabilitado);
  EXPECT_THROW(AplicarPermisos(&u, {{QStringLiteral("acCederCredito"), QString()}}), Exception);
  LiberarTablasPermisos();
  EXPECT_EQ(ListaPermisos(), nullptr);
  // Without the list every action is allowed to a user.
  EXPECT_TRUE(TienePermisoAccion(&u, QStringLiteral("acCederCredito")));
}

}  // namespace
