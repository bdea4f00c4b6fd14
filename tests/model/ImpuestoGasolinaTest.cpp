// Fuel lines worked back from a gross amount: fuel taxes, the net after taking them and the
// VAT out, unit prices, and the quantity a gross amount buys.
#include "model/CalculaDetalle.h"
#include "model/ImpuestoGasolinaHelper.h"
#include "model/ImpuestosFactory.h"

#include "ModelTestUtil.h"

using namespace vorelin;
using vorelin::test::C;

namespace {

// Builds a line with only a quantity and no prices. By default it carries a diesel tax of code 28
// with a fixed rate of 1.5 UTM, no variable rate and a UTM of 60 000; a codigo of 0 leaves the
// line without taxes.
std::unique_ptr<TDetalle> LineaCombustible(const char* litros, int32_t codigo = 28, double fija = 1.5,
                                           double variable = 0, const char* utm = "60000") {
  auto linea = std::make_unique<TDetalle>(0, 0, QString(), QStringLiteral("Diesel"), C(litros), Currency(),
                                          Currency(), 0, 0, QString());
  if (codigo != 0)
    linea->AgregarImpuesto(CrearImpuestoPorCodigoSIIConValores(codigo, QDate(), fija, variable, C(utm)));
  return linea;
}

}  // namespace

TEST(ImpuestoGasolina, FuelCodes) {
  // Among codes 0 to 299, only 28, 35, 51 and 52 count as fuel taxes.
  for (int c = 0; c < 300; ++c)
    EXPECT_EQ(TImpuestoGasolinaHelper::EsImpuestoCombustibles(c), c == 28 || c == 35 || c == 51 || c == 52)
        << c;
}

TEST(ImpuestoGasolina, NetFromGrossAmount) {
  struct {
    const char* litros;
    int32_t codigo;  // 0: the line has no taxes
    double fija, variable;
    int64_t bruto;
    int64_t impuesto;
    const char* neto;
    int64_t iva;
    const char* netoUnitario;
    const char* brutoUnitario;
  } cases[] = {
      {"100", 28, 1.5, 0, 100000, 9000, "76470.5882", 14529, "764.7059", "1000"},
      {"100", 0, 0, 0, 119000, 0, "100000", 19000, "1000", "1190"},
      {"2", 0, 0, 0, 1190, 0, "1000", 190, "500", "595"},
      {"4", 0, 0, 0, 1190, 0, "1000", 190, "250", "298"},  // 297.5 ties to even
      {"6", 0, 0, 0, 1190, 0, "1000", 190, "166.6667", "198"},
      {"40", 35, 6, 0.5, 50000, 15600, "28907.5630", 5493, "722.6891", "1250"},
      {"-10", 28, 1.5, 0, -10000, -900, "-7647.0588", -1453, "764.7059",
       "1000"},  // a negative quantity is taken
  };
  // First case traced: 100 litres are 0.1 m3, so the tax is 1.5 × 60 000 × 0.1 = 9000. The net is
  // (100 000 − 9000) / 1.19 = 76470.5882, the unit net is 764.7059 and the unit gross is 100 000 /
  // 100 = 1000. For code 35, (6 + 0.5) × 60 000 × 0.04 = 15 600. Unit gross prices are whole
  // numbers (1190 / 6 = 198.33 gives 198), while unit nets keep four decimals. In the negative
  // case both net and quantity are negative, so the unit prices stay positive.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bruto) + " for " + c.litros);
    auto d = LineaCombustible(c.litros, c.codigo, c.fija, c.variable);
    // CalcularNeto returns the net and also writes the net, VAT, unit prices and tax amount into
    // the line.
    const Currency neto = TImpuestoGasolinaHelper::CalcularNeto(*d, c.bruto);
    EXPECT_EQ(neto, C(c.neto));
    EXPECT_EQ(d->Neto(), C(c.neto));
    EXPECT_EQ(d->IVA(), c.iva);
    EXPECT_EQ(d->NetoUnitario(), C(c.netoUnitario));
    EXPECT_EQ(d->BrutoUnitario(), C(c.brutoUnitario));
    if (c.codigo != 0) {
      EXPECT_EQ(d->impuestos()[0]->Monto(), Currency::fromInt(c.impuesto));
    }
    // Subtotal and gross amount are left for the caller.
    EXPECT_EQ(d->Subtotal(), Currency());
    EXPECT_EQ(d->MontoBruto(), 0);
  }
}

TEST(ImpuestoGasolina, FuelTaxesSumAndRefusals) {
  // 1000 litres of diesel give 1.5 × 60 000 × 1 = 90 000. Code 51 with a fixed rate of 0.001 gives
  // 0.001 × 60 000 × 1 m3 × 1000 = 60 000, because natural gas uses a factor of 1000; the helper
  // adds both.
  auto d = LineaCombustible("1000");
  d->AgregarImpuesto(CrearImpuestoPorCodigoSIIConValores(51, QDate(), 0.001, 0, C("60000")));
  EXPECT_EQ(TImpuestoGasolinaHelper::CalcularImpuestosGasolina(*d), 90000 + 60000);

  auto venta = LineaCombustible("10");
  venta->AgregarImpuesto(CrearImpuestoPorCodigoSII(24));
  // Code 24 is not a fuel tax, so the call raises. By then the fuel tax already holds 900 (1.5 ×
  // 60 000 × 0.01 m3), while the net stays zero.
  EXPECT_RAISES_MSG(TImpuestoGasolinaHelper::CalcularNeto(*venta, 10000), EVorelinImpuestoNoSoportado,
                    u"Impuesto específico no soportado: 24 (Licores, Piscos, Destilados (Art. 42, letra a))");
  EXPECT_EQ(venta->impuestos()[0]->Monto(), C("900"));  // the fuel tax before it was updated
  EXPECT_EQ(venta->Neto(), Currency());

  // A quantity of zero is refused before any tax amount is worked out, so the tax stays zero.
  auto cero = LineaCombustible("0");
  EXPECT_RAISES_MSG(TImpuestoGasolinaHelper::CalcularNeto(*cero, 10000), EVorelinCantidadNoPuedeSerCero,
                    u"Cantidad en producto no puede ser menor o igual que cero");
  EXPECT_EQ(cero->impuestos()[0]->Monto(), Currency());  // no tax computed

  // A UTM of 0 and a negative fixed rate each raise their own error.
  auto sinUTM = LineaCombustible("10", 28, 1.5, 0, "0");
  EXPECT_THROW(TImpuestoGasolinaHelper::CalcularNeto(*sinUTM, 10000), EVorelinValorUTMNoEspecificado);
  auto negativa = LineaCombustible("10", 28, -1, 0, "60000");
  EXPECT_THROW(TImpuestoGasolinaHelper::CalcularImpuestosGasolina(*negativa),
               EVorelinFactorUTMNoEspecificado);
}

TEST(ImpuestoGasolina, RefreshAfterNetKeepsTheComputedAmounts) {
  auto d = LineaCombustible("100");
  TImpuestoGasolinaHelper::CalcularNeto(*d, 100000);
  TCalculaDetalle::RefrescarValoresVolatiles(*d);
  // The refresh keeps the net from CalcularNeto and fills in the rest. The subtotal is the
  // quantity times the four-decimal unit net, at two decimals. The gross 76 471 + 9000 + 14 529
  // gives back the 100 000 the net was worked from.
  EXPECT_EQ(d->Subtotal(), C("76470.59"));  // 100 × 764.7059
  EXPECT_EQ(d->Neto(), C("76470.5882"));
  EXPECT_EQ(d->IVA(), 14529);
  EXPECT_EQ(d->ImpuestosAdicionales(), C("9000"));
  EXPECT_EQ(d->MontoBruto(), 76471 + 9000 + 14529);
}

TEST(ImpuestoGasolina, QuantityFromUnitPrice) {
  struct {
    int64_t bruto;
    const char* unitario;
    const char* cantidad;
  } cases[] = {
      {20000, "1000", "20"}, {10000, "1234", "8.1037"},  // 8.10372...
      {1, "3", "0.3333"},    {1, "0.0003", "3333.3333"}, {5, "0.0004", "12500"}, {-10000, "1234", "-8.1037"},
  };
  // The quantity is gross divided by unit price at four decimals, e.g. 10 000 / 1234 = 8.1037 and
  // 1 / 0.0003 = 3333.3333; a negative gross gives a negative quantity.
  const auto d = LineaCombustible("1");
  for (const auto& c : cases)
    EXPECT_EQ(TImpuestoGasolinaHelper::CalcularCantidadDesdePrecioBrutoYUnitario(*d, c.bruto, C(c.unitario)),
              C(c.cantidad))
        << c.bruto << " / " << c.unitario;
  // A zero unit price raises instead of dividing.
  EXPECT_RAISES_MSG(TImpuestoGasolinaHelper::CalcularCantidadDesdePrecioBrutoYUnitario(*d, 100, Currency()),
                    EVorelinValorUnitarioNoPuedeSerCero, u"Valor unitario no puede ser cero");
}
