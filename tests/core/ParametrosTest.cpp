/*
 * Checks TParametros defaults and the range rules of its IVA and RUT setters. It then tests
 * TPreferenciasLocales, a single shared instance loaded from PreferenciasLocales.xml in the folder
 * of the global setup. The fixture makes a new setup on a temporary folder for each test and calls
 * Finalizar before and after. Each Load therefore reads the file afresh instead of reusing an
 * instance left by an earlier test.
 */
#include "core/Parametros.h"

#include "core/PreferenciasLocales.h"
#include "core/VorelinSetup.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vorelin;

namespace {

TEST(Parametros, DefaultsAndRangeRules) {
  TParametros p;
  EXPECT_EQ(p.IVA(), 19.0);
  EXPECT_EQ(p.rut(), nullptr);
  EXPECT_EQ(p.getRUTAsInteger(), 0);
  EXPECT_EQ(p.DireccionRegionalSII, "");
  EXPECT_EQ(p.CasillaDTE, "");
  EXPECT_FALSE(p.RecibeFacturasDeCompra);
  EXPECT_EQ(p.CodigoRetencionFacturaCompra, 0);
  EXPECT_EQ(p.MaxItems, 25);
  EXPECT_EQ(p.PaginaBoletas, "");
  EXPECT_FALSE(p.EmiteFacturaExentaTerritorioPreferencial);

  // IVA: a value is kept only when 0 < value < 99; the previous rate stays otherwise.
  struct TCase {
    double value;
    double expected;
  };
  // 99 is refused but 98.99 is kept, and NaN and infinity are refused, so the rate stays at the
  // default 19.
  for (const TCase& c :
       {TCase{10, 10}, TCase{150, 19}, TCase{0, 19}, TCase{-5, 19}, TCase{99, 19}, TCase{98.99, 98.99},
        TCase{0.01, 0.01}, TCase{std::nan(""), 19}, TCase{std::numeric_limits<double>::infinity(), 19}}) {
    TParametros q;
    q.setIVA(c.value);
    EXPECT_EQ(q.IVA(), c.expected) << c.value;
  }

  // RUT: a number outside 1..99999999 gives an empty identifier.
  struct TRutCase {
    int32_t value;
    const char* text;
  };
  // An out-of-range number still leaves a non-null identifier, which prints as "-".
  for (const TRutCase& c :
       {TRutCase{60803000, "60.803.000-K"}, TRutCase{0, "-"}, TRutCase{100000000, "-"}, TRutCase{-3, "-"}}) {
    TParametros q;
    q.setRUT(c.value);
    ASSERT_NE(q.rut(), nullptr);
    EXPECT_EQ(q.rut()->AsString(), c.text) << c.value;
  }
  TParametros q;
  TRUT mine("11.111.111-1");
  q.setRUT(mine);
  EXPECT_EQ(q.getRUTAsInteger(), 11111111);
  // setRUT keeps its own copy rather than a pointer to the caller's object.
  EXPECT_NE(q.rut(), &mine);
}

class PreferenciasLocalesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setup = std::make_unique<TVorelinSetup>(dir.path() + "/");
    setup->AutorizadoDesde = QDate(2019, 3, 17);
    SetGlobalSetup(setup.get());
    TPreferenciasLocales::Finalizar();
  }
  void TearDown() override {
    TPreferenciasLocales::Finalizar();
    SetGlobalSetup(nullptr);
  }
  QTemporaryDir dir;
  std::unique_ptr<TVorelinSetup> setup;
};

TEST_F(PreferenciasLocalesTest, DefaultsWithoutFile) {
  TPreferenciasLocales& p = TPreferenciasLocales::Load();
  EXPECT_EQ(p.DefaultFilename(), dir.path() + "/PreferenciasLocales.xml");
  EXPECT_EQ(p.Sucursal, 0);
  EXPECT_EQ(p.LimiteOmnilist, 10000000);
  EXPECT_EQ(p.AntiguedadDespliegueDocumentos, 1);
  // With AutorizadoDesde on 17 March 2019, the default start date is the first day of that month
  // at midnight.
  EXPECT_EQ(p.FechaInicioVorelin(), QDateTime(QDate(2019, 3, 1), QTime(0, 0)));
  EXPECT_EQ(p.FormaDePago, 0);
  EXPECT_EQ(p.TextoBoletasSimples, "");
  EXPECT_EQ(p.ServidorAutenticacion, "");
  // A second Load returns the same object until Finalizar drops it.
  EXPECT_EQ(&TPreferenciasLocales::Load(), &p);
}

TEST_F(PreferenciasLocalesTest, SaveAndReadBackEveryProperty) {
  TPreferenciasLocales& p = TPreferenciasLocales::Load();
  p.Sucursal = 4;
  p.LimiteOmnilist = 500;
  p.SetFechaInicioVorelin(QDateTime(QDate(2020, 7, 1), QTime(0, 0)));
  p.AntiguedadDespliegueDocumentos = 3;
  p.CuentaCargoExportacionBrindaMarCompras = "1-01";
  p.CuentaCargoExportacionBrindaMarVentas = "<2&3>";
  p.FormaDePago = 2;
  p.TextoBoletasSimples = QString::fromUtf8("Venta en mesón");
  p.CodigosCombustibles = "93;97,DI";
  p.ServidorAutenticacion = "https://maullin.sii.cl";
  // Save writes the file, and after Finalizar the next Load reads it back. The "<2&3>" and
  // non-ASCII values show markup characters and UTF-8 survive the round trip.
  TPreferenciasLocales::Save();
  TPreferenciasLocales::Finalizar();
  TPreferenciasLocales& r = TPreferenciasLocales::Load();
  EXPECT_NE(&r, nullptr);
  EXPECT_EQ(r.Sucursal, 4);
  EXPECT_EQ(r.LimiteOmnilist, 500);
  EXPECT_EQ(r.FechaInicioVorelin(), QDateTime(QDate(2020, 7, 1), QTime(0, 0)));
  EXPECT_EQ(r.AntiguedadDespliegueDocumentos, 3);
  EXPECT_EQ(r.CuentaCargoExportacionBrindaMarCompras, "1-01");
  EXPECT_EQ(r.CuentaCargoExportacionBrindaMarVentas, "<2&3>");
  EXPECT_EQ(r.FormaDePago, 2);
  EXPECT_EQ(r.TextoBoletasSimples, QString::fromUtf8("Venta en mesón"));
  EXPECT_EQ(r.CodigosCombustibles, "93;97,DI");
  EXPECT_EQ(r.ServidorAutenticacion, "https://maullin.sii.cl");
  auto doc = vorelin::test::readFile(r.DefaultFilename());
  EXPECT_TRUE(doc.contains("<Configuration>"));
}

TEST_F(PreferenciasLocalesTest, PartialOrDamagedFiles) {
  // A missing element takes its default, while a present one is read.
  vorelin::test::writeFile(dir.path() + "/PreferenciasLocales.xml",
                           "<Configuration><Sucursal>7</Sucursal></Configuration>");
  TPreferenciasLocales& p = TPreferenciasLocales::Load();
  EXPECT_EQ(p.Sucursal, 7);
  EXPECT_EQ(p.LimiteOmnilist, 10000000);
  EXPECT_EQ(p.FechaInicioVorelin(), QDateTime(QDate(2019, 3, 1), QTime(0, 0)));
  TPreferenciasLocales::Finalizar();
  vorelin::test::writeFile(dir.path() + "/PreferenciasLocales.xml", "<Configuration><Sucursal>7</Suc");
  // A truncated file gives all defaults, so Sucursal is 0 rather than the 7 it began with.
  EXPECT_EQ(TPreferenciasLocales::Load().Sucursal, 0);
}

}  // namespace
