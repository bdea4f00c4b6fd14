// Tax objects: the amount rules of rate and fuel taxes, their texts, equivalence, copying,
// the document kinds they apply to, the grouping key and the credit-share table.
#include "model/Impuesto.h"
#include "model/ImpuestosFactory.h"

#include "ModelTestUtil.h"

#include <QHash>

#include <map>

using namespace vorelin;
using vorelin::test::C;

namespace {

// Builds a rate tax by SII code with the given rate; date and UTM are left empty.
std::unique_ptr<TImpuesto> Porcentaje(int32_t codigo, double tasa) {
  return CrearImpuestoPorCodigoSIIConValores(codigo, QDate(), tasa, 0, Currency());
}

// Builds a fuel tax with a fixed date, so that copies can be checked for keeping it.
std::unique_ptr<TImpuesto> Combustible(int32_t codigo, double fija, double variable, const char* utm) {
  return CrearImpuestoPorCodigoSIIConValores(codigo, QDate(2024, 3, 1), fija, variable, C(utm));
}

}  // namespace

TEST(Impuesto, RateTaxAmountIsAplicarTasaOfTheNet) {
  struct {
    double tasa;
    const char* neto;
    int64_t monto;
  } cases[] = {
      {10, "1005", 101}, {10, "-1005", -101}, {19, "1000", 190}, {19, "1005", 191},
      {10, "0.4", 0},    {10, "5", 1},        {31.5, "100", 32}, {20.5, "10", 2},
  };
  // The first member passed to CalculaMonto is the quantity and the second the net; here the
  // result follows the net alone. Amounts round half away from zero: 10% of 1005 is 100.5 → 101,
  // and of −1005 is −101. Likewise 10% of 5 is 0.5 → 1, 10% of 0.4 is 0.04 → 0, and 19% of 1005 is
  // 190.95 → 191.
  for (const auto& c : cases) {
    const auto imp = Porcentaje(24, c.tasa);
    EXPECT_EQ(imp->CalculaMonto({123.0, C(c.neto)}), c.monto) << c.tasa << " of " << c.neto;
  }
}

TEST(Impuesto, RateTaxWithoutRateRaises) {
  // A rate of zero or below counts as missing; the message names the code and the registry name.
  for (double tasa : {0.0, -1.0}) {
    const auto imp = Porcentaje(24, tasa);
    EXPECT_RAISES_MSG(
        imp->CalculaMonto({1, C("100")}), EVorelinTasaNoEspecificada,
        u"Tasa para impuesto específico 24 (Licores, Piscos, Destilados (Art. 42, letra a)) no especificada");
  }
}

TEST(Impuesto, FuelTaxAmount) {
  struct {
    int32_t codigo;
    double fija, variable;
    const char* utm;
    double litros;
    int64_t monto;
  } cases[] = {
      {28, 1.5, 0, "60000", 1000, 90000},  // 1.5 UTM/m3 × 60 000 × 1 m3
      {28, 1.5, 0, "60000", 100, 9000},
      {28, 0, 0.5, "60000", 1000, 30000},  // a fixed rate of 0 is accepted
      {28, 1.5, 0.25, "60000", 1, 105},    // 105.0
      {28, 1.5, 0, "60000", 0.005, 0},     // 0.45
      {28, 1.5, 0, "60000", 0.0056, 1},    // 0.504
      {51, 1.93, 0, "60000", 1, 115800},   // natural gas: × 1000
      {35, 6, 0, "65000.5", 10, 3900},     // 3900.03
  };
  // The amount is (fixed + variable) × UTM × litres / 1000 × the cubic-metre factor, rounded to a
  // whole number; the net passed in does not change it. For example, (1.5 + 0.25) × 60 000 × 0.001
  // = 105. Natural gas gives 1.93 × 60 000 × 0.001 × 1000 = 115 800, and 0.0056 litres give 0.504,
  // which rounds to 1.
  for (const auto& c : cases) {
    const auto imp = Combustible(c.codigo, c.fija, c.variable, c.utm);
    EXPECT_EQ(imp->CalculaMonto({c.litros, C("123456")}), c.monto) << c.codigo << " " << c.litros;
  }
}

TEST(Impuesto, FuelTaxRefusesMissingUTMAndNegativeFixedRate) {
  // The UTM check comes first, also for a quantity of 0.
  for (const char* utm : {"0", "-1"}) {
    // UTM values of 0 and −1 are both refused.
    const auto imp = Combustible(28, 1.5, 0, utm);
    EXPECT_RAISES_MSG(imp->CalculaMonto({0, Currency()}), EVorelinValorUTMNoEspecificado,
                      u"Para calcular impuesto Diesel se necesita obtener el valor de la UTM actualizado");
  }
  // A fixed rate just below zero is refused, whereas 0 passes (see the third fuel case).
  const auto negativo = Combustible(28, -0.01, 0, "60000");
  EXPECT_RAISES_MSG(negativo->CalculaMonto({10, Currency()}), EVorelinFactorUTMNoEspecificado,
                    u"Para calcular impuesto a combustibles se necesita obtener la tasa fija");
}

TEST(Impuesto, TextsUseTwoDecimalsWithAComma) {
  struct {
    int32_t codigo;
    double tasa;
    const char16_t* descripcion;
    const char16_t* imprimible;
  } cases[] = {
      {15, 19, u"19,00 IVA retenido total", u"19,00%"},
      {24, 31.5, u"31,50 Licores, Piscos, Destilados (Art. 42, letra a)", u"31,50%"},
      {25, 20.125, u"20,13 Vinos (Art. 42, letra c)", u"20,13%"},
      {27, 1234.5, u"1234,50 Bebidas analcohólicas y minerales con edulcorante", u"1234,50%"},
  };
  // Rates print with two decimals and a comma and no thousands separator (1234,50); 20.125 shows
  // as 20,13. The description puts the rate before the registry name.
  for (const auto& c : cases) {
    const auto imp = Porcentaje(c.codigo, c.tasa);
    EXPECT_EQ(imp->Descripcion(), QString::fromUtf16(c.descripcion));
    EXPECT_EQ(imp->TasaImprimible(), QString::fromUtf16(c.imprimible));
  }
}

TEST(Impuesto, FuelDescriptions) {
  // The fixed rate shows two decimals and the variable rate four (0.12345 → 0,1235). The UTM
  // appears as a whole number with a dot for thousands (61234.6 → 61.235), and the unit is m3 or
  // 1000m3 depending on the cubic-metre factor.
  EXPECT_EQ(Combustible(28, 1.5, 0.12345, "60000")->Descripcion(),
            QStringLiteral("(Tasa fija: 1,50 + Variable: 0,1235) x UTM ($ 60.000) x m3"));
  EXPECT_EQ(Combustible(51, 1.93, 0, "61234.6")->Descripcion(),
            QStringLiteral("(Tasa fija: 1,93 + Variable: 0,0000) x UTM ($ 61.235) x 1000m3"));
  // A UTM value of zero is shown as "-".
  EXPECT_EQ(CrearImpuestoPorCodigoSII(28)->Descripcion(),
            QStringLiteral("(Tasa fija: 1,50 + Variable: 0,0000) x UTM (-) x m3"));
  // Fuel taxes have no printable rate.
  EXPECT_EQ(CrearImpuestoPorCodigoSII(28)->TasaImprimible(), QString());
}

TEST(Impuesto, EquivalenceComparesCodeRatesAndUTMExactly) {
  const auto a = Combustible(28, 1.5, 0.1, "60000");
  const auto mismo = Combustible(28, 1.5, 0.1, "60000");
  TModificaImpuesto::SetMontoImpuesto(*mismo, 777);  // amount, date and names do not count
  mismo->SetNombreAsignado(QStringLiteral("Otro nombre"));
  EXPECT_TRUE(a->Equivalente(*mismo));
  EXPECT_TRUE(a->AgrupableCon(*mismo));

  const auto otraUTM = Combustible(28, 1.5, 0.1, "60000.0001");
  // Equivalence is exact: a UTM higher by 0.0001, a variable rate higher by 0.0000001 or another
  // code each break it.
  EXPECT_FALSE(a->Equivalente(*otraUTM));
  EXPECT_FALSE(a->AgrupableCon(*otraUTM));
  EXPECT_FALSE(a->Equivalente(*Combustible(28, 1.5, 0.1000001, "60000")));
  EXPECT_FALSE(a->Equivalente(*Combustible(35, 1.5, 0.1, "60000")));

  // Registry ids 10, 11 and 14 share code 35: the same code and values are equivalent.
  const auto g10 = CrearImpuestoPorIdConValores(10, QDate(), 6, 0, C("1"));
  // The dates differ as well, and that does not count either.
  const auto g14 = CrearImpuestoPorIdConValores(14, QDate(2020, 1, 1), 6, 0, C("1"));
  EXPECT_TRUE(g10->Equivalente(*g14));
}

TEST(Impuesto, GroupingKeyKeepsRatesApart) {
  // Rates that agree to two decimals must not fall into one group.
  const auto a = Porcentaje(24, 10.0001);
  const auto b = Porcentaje(24, 10.0004);
  const auto a2 = Porcentaje(24, 10.0001);
  EXPECT_FALSE(a->AgrupableCon(*b));
  const auto ka = TClaveAgrupacionImpuesto::De(*a);
  const auto kb = TClaveAgrupacionImpuesto::De(*b);
  EXPECT_FALSE(ka == kb);
  EXPECT_TRUE(ka == TClaveAgrupacionImpuesto::De(*a2));

  // The key must work both as a std::map key (ordering) and as a QHash key (hashing and equality).
  // The three taxes fall into two groups, with a and a2 together.
  std::map<TClaveAgrupacionImpuesto, int> ordenado;
  QHash<TClaveAgrupacionImpuesto, int> hash;
  for (const TImpuesto* imp : {a.get(), b.get(), a2.get()}) {
    ++ordenado[TClaveAgrupacionImpuesto::De(*imp)];
    ++hash[TClaveAgrupacionImpuesto::De(*imp)];
  }
  EXPECT_EQ(ordenado.size(), 2u);
  EXPECT_EQ(ordenado[ka], 2);
  EXPECT_EQ(hash.size(), 2);
  EXPECT_EQ(hash.value(kb), 1);

  // The key also tells fuel taxes apart by their UTM value, like AgrupableCon.
  EXPECT_FALSE(TClaveAgrupacionImpuesto::De(*Combustible(28, 1.5, 0, "60000")) ==
               TClaveAgrupacionImpuesto::De(*Combustible(28, 1.5, 0, "60001")));
}

TEST(Impuesto, AssignAndClone) {
  const auto fuente = Combustible(51, 1.93, 0.2, "60000");
  TModificaImpuesto::SetMontoImpuesto(*fuente, 1234);
  // Clone keeps the concrete class, the natural-gas factor of 1000, the registry id 12, and the
  // amount, rates, UTM and date.
  const auto copia = fuente->Clone();
  ASSERT_NE(dynamic_cast<TImpuestoEspecificoCombustibles*>(copia.get()), nullptr);
  EXPECT_EQ(static_cast<TImpuestoEspecificoCombustibles&>(*copia).FactorMetrosCubicos(), 1000);
  EXPECT_EQ(copia->Id(), 12);
  EXPECT_EQ(copia->Codigo(), 51);
  EXPECT_EQ(copia->Nombre(), fuente->Nombre());
  EXPECT_EQ(copia->Monto(), C("1234"));
  EXPECT_EQ(copia->TasaFija(), 1.93);
  EXPECT_EQ(copia->TasaVariable(), 0.2);
  EXPECT_EQ(copia->ValorUTM(), C("60000"));
  EXPECT_EQ(copia->Fecha(), QDate(2024, 3, 1));
  // A fuel tax is not a retention, so it applies to document code 33 (see
  // DocumentsEachKindAppliesTo).
  EXPECT_TRUE(copia->AplicaADocumento(33));
  // The registry name travels on as the assigned name.
  EXPECT_EQ(copia->NombreAsignado(), fuente->Nombre());

  const auto retencion = CrearImpuestoPorCodigoSII(15);
  const auto copiaRet = retencion->Clone();
  // The code-15 retention clones into its own class and keeps its default rate of 19.
  EXPECT_NE(dynamic_cast<TImpuestoRetenidoFacturaCompraSinCPCS*>(copiaRet.get()), nullptr);
  EXPECT_TRUE(copiaRet->Retencion());
  EXPECT_EQ(copiaRet->TasaFija(), 19);

  // A rate tax only takes values from another rate tax, and raises before copying anything.
  EXPECT_RAISES_MSG(retencion->Assign(*fuente), EVorelinAsignandoImpuestoIncorrecto,
                    u"Impuesto incompatible para copiar");
  EXPECT_EQ(retencion->Codigo(), 15);
  EXPECT_EQ(retencion->TasaFija(), 19);
  const auto venta = Porcentaje(24, 27);
  // Assign copies code and rate from another rate tax but keeps the receiving object's class, so a
  // code-24 tax still reports itself as a retention.
  retencion->Assign(*venta);
  EXPECT_EQ(retencion->Codigo(), 24);
  EXPECT_EQ(retencion->TasaFija(), 27);
  EXPECT_TRUE(retencion->Retencion());  // the class does not change
}

TEST(Impuesto, AssignedName) {
  const auto imp = CrearImpuestoPorCodigoSII(24);
  // Until a name is set, the assigned name is the registry name; setting one leaves Nombre as it
  // was.
  EXPECT_EQ(imp->NombreAsignado(), imp->Nombre());
  imp->SetNombreAsignado(QStringLiteral("ILA licores"));
  EXPECT_EQ(imp->NombreAsignado(), QStringLiteral("ILA licores"));
  EXPECT_EQ(imp->Nombre(), QStringLiteral("Licores, Piscos, Destilados (Art. 42, letra a)"));
}

TEST(Impuesto, DocumentsEachKindAppliesTo) {
  const int codigosDocumento[] = {30, 33, 34, 39, 45, 46, 52, 55, 56, 60, 61, 110};
  for (const TImpuestoDesc& d : ListaImpuestosRegistrados()) {
    const auto imp = CrearImpuestoPorId(d.Id);
    const bool retencion = imp->Retencion();
    // Expected rule, checked for every registered kind: codes 55, 56, 60 and 61 take every tax; 45
    // and 46 take only retentions; 30 and 33 only non-retentions; 34, 39, 52 and 110 take none.
    for (int doc : codigosDocumento) {
      bool esperado;
      if (doc == 55 || doc == 56 || doc == 60 || doc == 61)
        esperado = true;
      else if (doc == 45 || doc == 46)
        esperado = retencion;
      else if (doc == 30 || doc == 33)
        esperado = !retencion;
      else
        esperado = false;
      EXPECT_EQ(imp->AplicaADocumento(doc), esperado) << "id " << d.Id << " doc " << doc;
    }
  }
}

TEST(Impuesto, CreditShareTable) {
  // No companies configured: nothing matches, not even the tax identifier 0.
  EstablecerEmpresasFactorCredito({});
  EXPECT_EQ(FactorCreditoImpuesto(0, 46, 15), 0.0);

  // The factor depends only on company and tax code, since each case is checked with document
  // kinds 33, 46 and 0. Companies or codes not in the table give 0.
  EstablecerEmpresasFactorCredito({76000001, 76000002, 76000003, 76000004});
  struct {
    int32_t rut, codigo;
    double factor;
  } cases[] = {
      {76000001, 15, 1.0},  {76000001, 28, 1.0}, {76000001, 41, 1.0}, {76000001, 19, 0.0},
      {76000002, 15, 1.0},  {76000002, 28, 0.0}, {76000003, 19, 1.0}, {76000003, 15, 0.0},
      {76000004, 28, 0.31}, {76000004, 15, 0.0}, {12345678, 15, 0.0}, {0, 15, 0.0},
  };
  for (const auto& c : cases) {
    for (int tipoDoc : {33, 46, 0})
      EXPECT_EQ(FactorCreditoImpuesto(c.rut, tipoDoc, c.codigo), c.factor) << c.rut << "/" << c.codigo;
  }
  // The table holds 6 entries, one for each nonzero case above.
  EXPECT_EQ(TablaFactorCredito().size(), 6);
  // The company list is shared state, so it is emptied again for later tests.
  EstablecerEmpresasFactorCredito({});
}
