// The tax kinds registry: its fixed order and ids, first-match lookups, default and given
// values, and the lookups by SII code used by the books and printouts.
#include "model/ImpuestosFactory.h"

#include "ModelTestUtil.h"

using namespace vorelin;
using vorelin::test::C;

namespace {

// Lists the concrete tax classes a registry entry can produce.
enum class Clase { Venta, SinCPCS, CambioSujeto, Combustible };

// Tries the three classes in turn; anything else must be a fuel tax. If it is not, the EXPECT_NE
// records a failure and Combustible is still returned.
Clase ClaseDe(const TImpuesto& imp) {
  if (dynamic_cast<const TImpuestoTasaFacturaVenta*>(&imp)) return Clase::Venta;
  if (dynamic_cast<const TImpuestoRetenidoFacturaCompraSinCPCS*>(&imp)) return Clase::SinCPCS;
  if (dynamic_cast<const TImpuestoRetenidoFacturaCompraCambioSujeto*>(&imp)) return Clase::CambioSujeto;
  EXPECT_NE(dynamic_cast<const TImpuestoEspecificoCombustibles*>(&imp), nullptr);
  return Clase::Combustible;
}

}  // namespace

TEST(ImpuestosFactory, RegistrationOrderIdsCodesNamesClassesAndRates) {
  struct {
    int32_t id, codigo;
    const char16_t* nombre;
    Clase clase;
    double tasa;
  } esperado[] = {
      {1, 18, u"IVA Anticipado Carne", Clase::Venta, 5},
      {2, 19, u"Iva Anticipado Harina", Clase::Venta, 12},
      {3, 23, u"Art. 37 Letras a, b, c (Oro, platino, marfil, joyas, piedras preciosas, pieles finas)",
       Clase::Venta, 15},
      {4, 24, u"Licores, Piscos, Destilados (Art. 42, letra a)", Clase::Venta, 31.5},
      {5, 25, u"Vinos (Art. 42, letra c)", Clase::Venta, 20.5},
      {6, 26, u"Cervezas y bebidas alcohólicas", Clase::Venta, 20.5},
      {7, 27, u"Bebidas analcohólicas y minerales con edulcorante", Clase::Venta, 10},
      {8, 271, u"Bebidas analcohólicas y minerales con elevado contenido de azúcares", Clase::Venta, 18},
      {9, 28, u"Impuesto específico Diesel", Clase::Combustible, 1.5},
      {10, 35, u"Impuesto específico gasolina", Clase::Combustible, 6},
      {11, 35, u"Impuesto Gasolina 93", Clase::Combustible, 6},
      {12, 51, u"Impuesto gas natural comprimido, Art.1°, Ley N°20.052", Clase::Combustible, 1.93},
      {13, 52, u"Impuesto gas licuado de petróleo; Art 1°, Ley N° 20.052", Clase::Combustible, 6},
      {14, 35, u"Impuesto Gasolina 97", Clase::Combustible, 6},
      {17, 14, u"IVA de margen de comercialización", Clase::Venta, 19},
      {15, 15, u"IVA retenido total", Clase::SinCPCS, 19},
      {18, 30, u"IVA Retenido legumbres", Clase::CambioSujeto, 10},
      {19, 31, u"IVA Retenido silvestres", Clase::CambioSujeto, 19},
      {20, 32, u"IVA Retenido ganado", Clase::CambioSujeto, 8},
      {21, 33, u"IVA Retenido madera", Clase::CambioSujeto, 8},
      {22, 34, u"IVA Retenido trigo", Clase::CambioSujeto, 4},
      {23, 36, u"IVA Retenido arroz", Clase::CambioSujeto, 10},
      {24, 37, u"IVA Retenido hidrobiológicas", Clase::CambioSujeto, 10},
      {25, 38, u"IVA Retenido chatarra", Clase::SinCPCS, 19},
      {26, 39, u"IVA Retenido PPA", Clase::SinCPCS, 19},
      {16, 41, u"IVA retenido construcción", Clase::SinCPCS, 19},
      {27, 47, u"IVA retenido cartones", Clase::SinCPCS, 19},
      {28, 48, u"IVA Retenido frambuesas", Clase::CambioSujeto, 14},
      {29, 17, u"IVA Anticipado Faenamiento Carnes", Clase::Venta, 5},
  };
  // Registry order is not id order: id 17 comes 15th and id 16 comes 26th, and code 35 appears
  // under ids 10, 11 and 14.
  const QList<TImpuestoDesc> lista = ListaImpuestosRegistrados();
  ASSERT_EQ(lista.size(), 29);
  for (int i = 0; i < 29; ++i) {
    const auto& e = esperado[i];
    EXPECT_EQ(lista[i].Id, e.id) << "row " << i + 1;
    EXPECT_EQ(lista[i].Codigo, e.codigo) << "row " << i + 1;
    EXPECT_EQ(lista[i].Nombre, QString::fromUtf16(e.nombre)) << "row " << i + 1;

    // Each default tax carries only its fixed rate: variable rate 0, no UTM, no valid date and a
    // zero amount. Only the change-of-subject retentions require CPCS.
    const auto imp = CrearImpuestoPorId(e.id);
    ASSERT_TRUE(imp);
    EXPECT_EQ(imp->Id(), e.id);
    EXPECT_EQ(imp->Codigo(), e.codigo);
    EXPECT_EQ(ClaseDe(*imp), e.clase) << "id " << e.id;
    EXPECT_EQ(imp->TasaFija(), e.tasa) << "id " << e.id;
    EXPECT_EQ(imp->TasaVariable(), 0);
    EXPECT_EQ(imp->ValorUTM(), Currency());
    EXPECT_FALSE(imp->Fecha().isValid());
    EXPECT_TRUE(imp->Monto().isZero());
    EXPECT_EQ(imp->RequiereCPCS(), e.clase == Clase::CambioSujeto);
  }
}

TEST(ImpuestosFactory, FirstMatchWins) {
  const auto por35 = CrearImpuestoPorCodigoSII(35);
  // Lookup by code stops at the first registered entry, so 35 gives id 10 and not 11 or 14, while
  // lookup by id 14 still reaches its own name.
  EXPECT_EQ(por35->Id(), 10);
  EXPECT_EQ(por35->Nombre(), QStringLiteral("Impuesto específico gasolina"));
  const auto id14 = CrearImpuestoPorId(14);
  EXPECT_EQ(id14->Codigo(), 35);
  EXPECT_EQ(id14->Nombre(), QStringLiteral("Impuesto Gasolina 97"));

  // A registry of our own with a duplicated id: the first entry answers.
  TImpuestosFactory f;
  // Creation methods receive date, fixed rate, variable rate and UTM. This one passes only the
  // fixed rate t on, which shows that the registered rate (1 or 2) reaches the tax.
  const TImpuestosFactoryMethod venta = [](const QDate&, double t, double,
                                           Currency) -> std::unique_ptr<TImpuesto> {
    return TImpuesto::Crear<TImpuestoTasaFacturaVenta>(t);
  };
  f.RegistrarImpuesto(7, 100, QStringLiteral("primero"), venta, 1, 0, Currency(), QDate());
  f.RegistrarImpuesto(7, 101, QStringLiteral("segundo"), venta, 2, 0, Currency(), QDate());
  // With id 7 duplicated, lookup by id returns the first entry. The second stays reachable by its
  // own code 101, with rate 2, and an unregistered id returns nullptr.
  EXPECT_EQ(f.CrearImpuestoDesdeId(7)->Nombre(), QStringLiteral("primero"));
  EXPECT_EQ(f.CrearImpuestoDesdeCodigoSII(101)->Nombre(), QStringLiteral("segundo"));
  EXPECT_EQ(f.CrearImpuestoDesdeCodigoSII(101)->TasaFija(), 2);
  EXPECT_EQ(f.CrearImpuestoDesdeId(8), nullptr);
}

TEST(ImpuestosFactory, CubicMetreFactor) {
  const auto gas = CrearImpuestoPorCodigoSII(51);
  const auto diesel = CrearImpuestoPorCodigoSII(28);
  ASSERT_TRUE(dynamic_cast<TImpuestoEspecificoCombustibles*>(gas.get()));
  // Only natural gas (code 51) multiplies by 1000; diesel uses 1.
  EXPECT_EQ(static_cast<TImpuestoEspecificoCombustibles&>(*gas).FactorMetrosCubicos(), 1000);
  EXPECT_EQ(static_cast<TImpuestoEspecificoCombustibles&>(*diesel).FactorMetrosCubicos(), 1);
  // Given values keep the factor of the kind.
  const auto gasConValores = CrearImpuestoPorCodigoSIIConValores(51, QDate(2024, 1, 1), 2, 0, C("60000"));
  EXPECT_EQ(static_cast<TImpuestoEspecificoCombustibles&>(*gasConValores).FactorMetrosCubicos(), 1000);
}

TEST(ImpuestosFactory, GivenValuesReplaceTheDefaults) {
  // A rate tax keeps only the given fixed rate and drops date, variable rate and UTM, whereas a
  // fuel tax keeps all four.
  const auto ila = CrearImpuestoPorIdConValores(4, QDate(2024, 5, 1), 27, 3, C("1"));
  EXPECT_EQ(ila->TasaFija(), 27);
  EXPECT_FALSE(ila->Fecha().isValid());  // rate taxes ignore the other values
  EXPECT_EQ(ila->TasaVariable(), 0);
  const auto diesel = CrearImpuestoPorIdConValores(9, QDate(2024, 5, 1), 1.2, 0.3, C("65000"));
  EXPECT_EQ(diesel->TasaFija(), 1.2);
  EXPECT_EQ(diesel->TasaVariable(), 0.3);
  EXPECT_EQ(diesel->ValorUTM(), C("65000"));
  EXPECT_EQ(diesel->Fecha(), QDate(2024, 5, 1));
  EXPECT_TRUE(diesel->NombreAsignado() == diesel->Nombre());
}

TEST(ImpuestosFactory, DefaultFuelTaxHasNoUTM) {
  const auto diesel = CrearImpuestoPorCodigoSII(28);
  // The default UTM is zero, so working out an amount raises until a UTM is given.
  EXPECT_THROW(diesel->CalculaMonto({100, Currency()}), EVorelinValorUTMNoEspecificado);
}

TEST(ImpuestosFactory, UnregisteredAndRetentionLookups) {
  // Codes between registered ones that have no entry (16, 29, 40) behave like 0 and 99: no tax,
  // not a retention and no printable rate.
  for (int codigo : {0, 99, 16, 29, 40}) {
    EXPECT_EQ(CrearImpuestoPorCodigoSII(codigo), nullptr) << codigo;
    EXPECT_EQ(CrearImpuestoPorCodigoSIIConValores(codigo, QDate(), 1, 0, Currency()), nullptr);
    EXPECT_FALSE(EsRetencionCodigoSII(codigo));
    EXPECT_EQ(TasaImprimibleCodigoSII(codigo), QString());
  }
  // Ids run from 1 to 29, so 30 and 0 find nothing.
  EXPECT_EQ(CrearImpuestoPorId(30), nullptr);
  EXPECT_EQ(CrearImpuestoPorIdConValores(0, QDate(), 1, 0, Currency()), nullptr);

  // The thirteen retention codes are exactly those of the SinCPCS and change-of-subject entries in
  // the registry table above.
  const QList<int> retenciones = {15, 30, 31, 32, 33, 34, 36, 37, 38, 39, 41, 47, 48};
  for (const TImpuestoDesc& d : ListaImpuestosRegistrados())
    EXPECT_EQ(EsRetencionCodigoSII(d.Codigo), retenciones.contains(d.Codigo)) << d.Codigo;

  EXPECT_EQ(TasaImprimibleCodigoSII(15), QStringLiteral("19,00%"));
  EXPECT_EQ(TasaImprimibleCodigoSII(24), QStringLiteral("31,50%"));
  // A fuel code has no printable rate, unlike rate codes, which print with two decimals and a
  // comma.
  EXPECT_EQ(TasaImprimibleCodigoSII(28), QString());
}
