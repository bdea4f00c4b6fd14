// The totals computation of a document, as one table of cases.

#include "model/CalculaDetalle.h"
#include "model/ImpuestosFactory.h"
#include "model/Retenciones.h"

#include "DocumentosPrueba.h"
#include "ModelTestUtil.h"

#include <functional>
#include <optional>

using namespace vorelin;
using vorelin::test::C;
using vorelin::test::Q;

namespace {

// Each helper returns a one-unit line whose net amount is parsed from text, so fractional amounts
// can test rounding.
std::unique_ptr<TDetalle> Afecta(const char* neto) {
  return TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("A"), QStringLiteral("afecto"), C("1"), C(neto));
}
std::unique_ptr<TDetalle> Exenta(const char* neto) {
  return TCalculaDetalle::CrearDetalleAutoExento(0, QStringLiteral("E"), QStringLiteral("exento"), C("1"),
                                                 C(neto));
}
std::unique_ptr<TDetalle> ConIndicador(const char* neto, TIndicadorFacturacionExencion i) {
  auto d = Exenta(neto);
  TCalculaDetalle::SetExento(*d, i);
  return d;
}
std::unique_ptr<TDetalle> ConImpuesto(const char* neto, int32_t codigo, double tasa) {
  // The tax is built from its code and rate; the empty date and the zero argument are the same for
  // every case.
  auto imp = CrearImpuestoPorCodigoSIIConValores(codigo, QDate(), tasa, 0, Currency());
  return TCalculaDetalle::CrearDetalleAutoConImpuesto(0, QStringLiteral("I"), QStringLiteral("impuesto"),
                                                      C("1"), C(neto), std::move(imp));
}
std::unique_ptr<TDetalle> Bruta(const char* bruto) {
  auto d = Afecta("0");
  // Only whole units of the gross amount are kept, on a line whose net amount is 0.
  TCalculaDetalle::SetMontoBruto(*d, C(bruto).truncUnits());
  return d;
}

// Every field is optional, and a case is checked only on the fields it sets.
struct Esperado {
  std::optional<Currency> SubtotalAfecto, SubtotalExento, DescuentosExentos;
  std::optional<int64_t> Afecto, Neto, Exento, IVA, IVAUsoComun, CreditoIVAUsoComun, IVARetenido,
      IVANoRecuperable, ImpuestosAdicionales, IVAComisiones, MontoNoFacturable, Total,
      TotalIncluyeIVARetenido;
  std::optional<Currency> MntExeOtraMnda, MntTotOtrMnda;
};

// recalcular is passed to each Refrescar call, and refrescos is how many times the case is
// refreshed before checking.
struct Caso {
  const char* nombre;
  std::function<void(TDocumento&)> preparar;
  Esperado e;
  bool recalcular = true;
  int refrescos = 1;
};

}  // namespace

TEST(DocumentoTotalesTest, Casos) {
  const Caso casos[] = {
      {"una linea afecta de 1000",
       [](TDocumento& d) { d.Add(Afecta("1000")); },
       {.Afecto = 1000, .Neto = 1000, .IVA = 190, .Total = 1190}},
      {"redondeo de medios pesos",
       [](TDocumento& d) {
         // Each half peso rounds up on its own line, so two halves give 1 instead of 0.5 + 0.5
         // rounded.
         d.Add(Afecta("0.5"));
         d.Add(Afecta("0.5"));
         d.Add(Exenta("0.5"));
         d.Add(Exenta("0.5"));
       },
       {.SubtotalAfecto = C("1"), .SubtotalExento = C("2"), .Afecto = 1, .Exento = 2}},
      {"montos brutos al 19",
       [](TDocumento& d) {
         d.SetMontosBrutos(true);
         // With gross amounts, 1190 / 1.19 = 1000 net and 190 IVA.
         d.Add(Bruta("1190"));
       },
       {.SubtotalAfecto = C("1000.0000"), .Afecto = 1000, .IVA = 190, .Total = 1190}},
      {"montos brutos siempre con 1,19 aunque la tasa sea 10",
       [](TDocumento& d) {
         // The gross amount is still divided by 1.19 at a rate of 10: 1190 / 1.19 = 1000 net, but
         // IVA is 10 % of 1000 = 100.
         d.SetPorcentajeIVA(10);
         d.SetMontosBrutos(true);
         d.Add(Bruta("1190"));
       },
       {.SubtotalAfecto = C("1000"), .Afecto = 1000, .IVA = 100, .Total = 1100}},
      {"descuento exento de 10 % estable tras varios refrescos",
       [](TDocumento& d) {
         d.Add(Exenta("600"));
         d.Add(Exenta("400"));
         // 10 % of the 1000 exempt subtotal is 100, leaving 900; refreshing four times shows the
         // discount is not applied again to an already discounted amount.
         d.AddDescuento(tpdPorcentaje, C("10"), QString(), tixExento);
       },
       {.SubtotalExento = C("1000"), .DescuentosExentos = C("100"), .Exento = 900, .Total = 900},
       true,
       4},
      {"IVA de uso comun",
       [](TDocumento& d) {
         d.Add(Afecta("1000"));
         // With common use, the 190 of IVA moves into IVAUsoComun, and the credit is 190 × 0.5 =
         // 95.
         d.SetUsoComun(true);
         d.SetFactorProporcionalidad(0.5);
       },
       {.Neto = 1000, .IVA = 0, .IVAUsoComun = 190, .CreditoIVAUsoComun = 95, .Total = 1190}},
      {"neto negativo: IVA negativo, sin uso comun",
       [](TDocumento& d) {
         d.Add(Afecta("100"));
         // 100 - 300 gives a net of -200, and the IVA follows it to -38.
         d.AddDescuento(tpdMontoFijo, C("300"), QString(), tixAfecto);
       },
       {.Neto = -200, .IVA = -38, .IVAUsoComun = 0, .Total = -238}},
      {"neto negativo con uso comun",
       [](TDocumento& d) {
         d.Add(Afecta("100"));
         d.AddDescuento(tpdMontoFijo, C("300"), QString(), tixAfecto);
         // With a negative net, common use gives no common-use IVA and no credit, and IVA is 0
         // too, so the total is just -200.
         d.SetUsoComun(true);
         d.SetFactorProporcionalidad(1);
       },
       {.Neto = -200, .IVA = 0, .IVAUsoComun = 0, .CreditoIVAUsoComun = 0, .Total = -200}},
      {"recargo afecto en porcentaje",
       [](TDocumento& d) {
         d.Add(Afecta("1000"));
         // 5 % of 1000 gives a net of 1050, and 19 % of that is 199.5, which rounds to 200.
         d.AddRecargo(tpdPorcentaje, C("5"), QString(), tixAfecto);
       },
       {.Neto = 1050, .IVA = 200, .Total = 1250}},
      {"comisiones al 19 fijo aunque la tasa sea 10",
       [](TDocumento& d) {
         d.SetPorcentajeIVA(10);
         d.Add(Afecta("10000"));
         // Commission IVA is 19 % of the 1000 in the commission, 190, even though the document's
         // rate is 10; the expected total subtracts the 1000 and the 50 besides.
         d.ComisionesYOtrosCargos().Add(tcComision, QStringLiteral("c"), 1, 1000, 50, 0);
       },
       {.IVA = 1000, .IVAComisiones = 190, .Total = 10000 + 1000 - 1000 - 50 - 190}},
      {"impuesto adicional agrupado y recalculado sobre la suma",
       [](TDocumento& d) {
         // Recalculated on the grouped sum, 10 % of 666 is 66.6, which rounds to 67.
         d.Add(ConImpuesto("333", 27, 10));
         d.Add(ConImpuesto("333", 27, 10));
       },
       {.Neto = 666, .IVA = 127, .ImpuestosAdicionales = 67, .Total = 666 + 127 + 67}},
      {"impuesto adicional sin recalcular: suma de las lineas",
       [](TDocumento& d) {
         // Without recalculation each line keeps its own 33.3 rounded to 33, giving 66.
         d.Add(ConImpuesto("333", 27, 10));
         d.Add(ConImpuesto("333", 27, 10));
       },
       {.ImpuestosAdicionales = 66, .Total = 666 + 127 + 66},
       false},
      {"retencion total del IVA",
       [](TDocumento& d) { d.Add(ConImpuesto("1000", 15, 19)); },
       {.IVA = 190, .IVARetenido = 190, .ImpuestosAdicionales = 0, .Total = 1000}},
      {"IVA no recuperable",
       [](TDocumento& d) {
         d.Add(Afecta("1000"));
         TModificaIVANoRecuperable::ModificaIVANoRecuperable(d, 2);
       },
       {.IVA = 0, .IVANoRecuperable = 190, .Total = 1190}},
      {"no facturables y lineas fuera de las sumas",
       [](TDocumento& d) {
         d.Add(Afecta("1000"));
         // The two non-billable lines net to 500 - 200 = 300, and the other three indicators leave
         // their lines out of the exempt sum as well.
         d.Add(ConIndicador("500", tifNoFacturable));
         d.Add(ConIndicador("200", tifNoFacturableNegativo));
         d.Add(ConIndicador("700", tifItemNoVenta));
         d.Add(ConIndicador("700", tifGarantiaDepositoEnvases));
         d.Add(ConIndicador("700", tifItemRebajarGuia));
       },
       {.SubtotalExento = C("0"), .Afecto = 1000, .Exento = 0, .MontoNoFacturable = 300, .Total = 1190}},
      {"segunda moneda",
       [](TDocumento& d) {
         d.Add(Exenta("1000"));
         d.DatosAduanas().OtraMoneda().TpoMoneda = 13;
         // 1000 × 0.0011 = 1.1 in the second currency.
         d.DatosAduanas().OtraMoneda().TpoCambio = C("0.0011");
       },
       {.Exento = 1000, .Total = 1000, .MntExeOtraMnda = C("1.1"), .MntTotOtrMnda = C("1.1")}},
      {"montos sobre 32 bits",
       [](TDocumento& d) { d.Add(Afecta("20000000000")); },
       {.Neto = 20000000000LL,
        .IVA = 3800000000LL,
        .Total = 23800000000LL,
        .TotalIncluyeIVARetenido = 23800000000LL}},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nombre);
    test::TFacturaPrueba d;
    d.InicializarValores(nullptr, 19, 0, 0, 0, QDate(), QDate());
    k.preparar(d);
    int64_t total = 0;
    for (int i = 0; i < k.refrescos; ++i) total = d.Refrescar(k.recalcular);
    // Refrescar returns the same total the getter reports.
    EXPECT_EQ(total, d.Total());
    const Esperado& e = k.e;
    if (e.SubtotalAfecto) {
      EXPECT_EQ(d.SubtotalAfecto(), *e.SubtotalAfecto);
    }
    if (e.SubtotalExento) {
      EXPECT_EQ(d.SubtotalExento(), *e.SubtotalExento);
    }
    if (e.DescuentosExentos) {
      EXPECT_EQ(d.DescuentosExentos(), *e.DescuentosExentos);
    }
    if (e.Afecto) {
      EXPECT_EQ(d.Afecto(), *e.Afecto);
    }
    if (e.Neto) {
      EXPECT_EQ(d.Neto(), *e.Neto);
    }
    if (e.Exento) {
      EXPECT_EQ(d.Exento(), *e.Exento);
    }
    if (e.IVA) {
      EXPECT_EQ(d.IVA(), *e.IVA);
    }
    if (e.IVAUsoComun) {
      EXPECT_EQ(d.IVAUsoComun(), *e.IVAUsoComun);
    }
    if (e.CreditoIVAUsoComun) {
      EXPECT_EQ(d.CreditoIVAUsoComun(), *e.CreditoIVAUsoComun);
    }
    if (e.IVARetenido) {
      EXPECT_EQ(d.IVARetenido(), *e.IVARetenido);
    }
    if (e.IVANoRecuperable) {
      EXPECT_EQ(d.IVANoRecuperable(), *e.IVANoRecuperable);
    }
    if (e.ImpuestosAdicionales) {
      EXPECT_EQ(d.ImpuestosAdicionales(), *e.ImpuestosAdicionales);
    }
    if (e.IVAComisiones) {
      EXPECT_EQ(d.IVAComisiones(), *e.IVAComisiones);
    }
    if (e.MontoNoFacturable) {
      EXPECT_EQ(d.MontoNoFacturable(), *e.MontoNoFacturable);
    }
    if (e.Total) {
      EXPECT_EQ(d.Total(), *e.Total);
    }
    if (e.TotalIncluyeIVARetenido) {
      EXPECT_EQ(d.TotalIncluyeIVARetenido(), *e.TotalIncluyeIVARetenido);
    }
    if (e.MntExeOtraMnda) {
      EXPECT_EQ(d.DatosAduanas().OtraMoneda().MntExeOtraMnda, *e.MntExeOtraMnda);
    }
    if (e.MntTotOtrMnda) {
      EXPECT_EQ(d.DatosAduanas().OtraMoneda().MntTotOtrMnda, *e.MntTotOtrMnda);
    }
  }
}

TEST(DocumentoTotalesTest, InconsistentRetentionsStopTheComputation) {
  test::TFacturaPrueba d;
  d.InicializarValores(nullptr, 19, 0, 0, 0, QDate(), QDate());
  d.Add(Afecta("1000"));
  EXPECT_EQ(d.Refrescar(true), 1190);
  // Two retention lines with different rates, 19 then 10, are inconsistent.
  d.Add(ConImpuesto("1000", 15, 19));
  d.Add(ConImpuesto("1000", 30, 10));
  EXPECT_RAISES_MSG(
      d.Refrescar(true), FVorelinRetencionInconsistente,
      u"Factura de compra no puede tener distintos tipos de retenciones  (actual: 19,00% - nuevo: 10,00%)");
  // The first retention line seen has already set 19 when the second raises.
  EXPECT_EQ(d.PorcentajeIVARetenido(), 19);
  // The total stays at the 1190 from the earlier refresh.
  EXPECT_EQ(d.Total(), 1190);  // the steps after the summary did not run
  EXPECT_EQ(d.ImpuestosAdicionales(), 0);
}

TEST(DocumentoTotalesTest, RetentionGroupsOfProductCodes) {
  // Builds an afecto line with a CPCS entry whose partial code, total code and rate are given.
  const auto conCPCS = [](const char* neto, int32_t parcial, int32_t total, int32_t tasa) {
    auto d = Afecta(neto);
    auto c = std::make_unique<TProductoCambioSujeto>();
    c->SetCodigoCambioSujetoParcial(parcial);
    c->SetCodigoCambioSujetoTotal(total);
    c->SetTasa(tasa);
    d->SetCPCS(std::move(c));
    return d;
  };
  test::TFacturaPrueba d;
  d.InicializarValores(nullptr, 19, 0, 0, 0, QDate(), QDate());
  d.Add(conCPCS("100.5", 0, 15, 19));
  d.Add(conCPCS("200.4", 0, 15, 19));
  d.Add(conCPCS("300", 15, 0, 10));
  d.Add(Afecta("999"));
  const TListadoRetenciones r = ObtenerRetenciones(d);
  ASSERT_EQ(r.size(), 2);
  // Lines are grouped under the key "code_rate" with their rounded amounts: 100.5 becomes 101 and
  // 200.4 becomes 200, adding to 301.
  EXPECT_EQ(r.value(QStringLiteral("15_19")).FMonto, 101 + 200);
  EXPECT_EQ(r.value(QStringLiteral("15_10")).FMonto, 300);
  // The retained IVA adds up the groups: 19 % of 301, plus 10 % of 300, which is 30.
  EXPECT_EQ(d.CalcIVARetenido(), AplicarTasa(C("301"), 19) + 30);

  // A CPCS entry with both codes 0 has no valid tax code, so listing retentions raises and a full
  // refresh raises the same error.
  d.Add(conCPCS("1", 0, 0, 19));
  EXPECT_RAISES_MSG(ObtenerRetenciones(d), EVorelinImpuestoCPCSInvalido,
                    u"CPCS en detalle no contiene código de impuesto válido");
  EXPECT_THROW(d.Refrescar(true), EVorelinImpuestoCPCSInvalido);
}
