// The line calculator: worked examples of amounts from quantity and price, ties at the
// fourth decimal, discounts, gross amounts, the net from a gross unit price, and the
// setters and partial refreshes.
#include "model/CalculaDetalle.h"
#include "model/ImpuestosFactory.h"

#include "ModelTestUtil.h"

using namespace vorelin;
using vorelin::test::C;

namespace {

std::unique_ptr<TDetalle> Auto(const char* cantidad, const char* precio) {
  return TCalculaDetalle::CrearDetalleAuto(1, QStringLiteral("P"), QStringLiteral("Producto"), C(cantidad),
                                           C(precio));
}

}  // namespace

TEST(CalculaDetalle, AmountsFromQuantityAndPrice) {
  struct {
    const char* cantidad;
    const char* precio;
    const char* descuento;  // percentage
    const char* subtotal;
    int64_t montoDescuento;
    const char* neto;
    int64_t iva;
    int64_t bruto;
    const char* brutoUnitario;
  } cases[] = {
      {"3", "333.3333", "0", "999.9999", 0, "999.9999", 190, 1190, "396.6667"},
      {"2.5", "0.0001", "0", "0.0002", 0, "0.0002", 0, 0, "0"},    // 0.00025 ties to even
      {"3.5", "0.0001", "0", "0.0004", 0, "0.0004", 0, 0, "0"},    // 0.00035 ties to even
      {"1", "1005", "10", "1005", 101, "904", 172, 1196, "1196"},  // 100.5 rounds up
      {"1", "10000", "10", "10000", 1000, "9000", 1710, 11900,
       "11900"},                                           // gross from the undiscounted subtotal
      {"4", "0.125", "0", "0.5", 0, "0.5", 0, 1, "0.25"},  // 0.5 peso rounds away from zero
      {"1", "-1005", "10", "-1005", -101, "-904", -172, -1196, "-1196"},
      {"7", "142.8571", "12.5", "999.9997", 125, "874.9997", 166, 1190, "170"},
  };
  for (const auto& c : cases) {
    auto d = TCalculaDetalle::CrearDetalleAutoConDescuento(1, QString(), QString(), C(c.cantidad),
                                                           C(c.precio), C(c.descuento));
    SCOPED_TRACE(std::string(c.cantidad) + " x " + c.precio);
    EXPECT_EQ(d->Subtotal(), C(c.subtotal));
    EXPECT_EQ(d->Descuento(), c.montoDescuento);
    EXPECT_EQ(d->Neto(), C(c.neto));
    EXPECT_EQ(d->IVA(), c.iva);
    EXPECT_EQ(d->MontoBruto(), c.bruto);
    EXPECT_EQ(d->BrutoUnitario(), C(c.brutoUnitario));
    EXPECT_EQ(d->Posicion(), 0);
    EXPECT_EQ(d->UnidadMedida(), QString());
  }
}

TEST(CalculaDetalle, SurchargeAndDiscountAmountRules) {
  auto d = Auto("1", "1005");
  TCalculaDetalle::SetRecargo(*d, 10);
  TCalculaDetalle::Refrescar(*d);
  EXPECT_EQ(d->Recargo(), 101);
  EXPECT_EQ(d->Neto(), C("1106"));
  EXPECT_EQ(d->IVA(), 210);  // 210.14

  // A discount set as an amount is replaced by the one computed from the (zero) percentage.
  auto e = Auto("1", "10000");
  TCalculaDetalle::SetDescuentoMonto(*e, 500);
  EXPECT_EQ(e->Descuento(), 500);
  EXPECT_EQ(e->PorcentajeDescuento(), Currency());
  TCalculaDetalle::Refrescar(*e);
  EXPECT_EQ(e->Descuento(), 0);
  EXPECT_EQ(e->Neto(), e->Subtotal());
}

TEST(CalculaDetalle, LinesWithTaxes) {
  // Gross amount = rounded subtotal + the taxes (retentions included) + VAT of the subtotal.
  struct {
    int32_t codigo;
    const char* cantidad;
    const char* precio;
    int64_t impuesto;
    int64_t bruto;
  } cases[] = {
      {24, "3", "1000", 945, 3000 + 945 + 570},
      {27, "1", "1005", 101, 1005 + 101 + 191},
      {15, "1", "1000", 190, 1000 + 190 + 190},  // a retention is added like any other tax
  };
  for (const auto& c : cases) {
    auto d = TCalculaDetalle::CrearDetalleAutoConImpuesto(1, QString(), QString(), C(c.cantidad), C(c.precio),
                                                          CrearImpuestoPorCodigoSII(c.codigo));
    EXPECT_EQ(d->impuestos()[0]->Monto(), Currency::fromInt(c.impuesto)) << c.codigo;
    EXPECT_EQ(d->ImpuestosAdicionales(), Currency::fromInt(c.impuesto));
    EXPECT_EQ(d->MontoBruto(), c.bruto) << c.codigo;
  }

  // Two taxes: the second's failure leaves the first updated.
  auto d = Auto("2", "500");
  d->AgregarImpuesto(CrearImpuestoPorCodigoSII(24));
  d->AgregarImpuesto(CrearImpuestoPorCodigoSII(28));  // fuel tax without UTM
  EXPECT_THROW(TCalculaDetalle::Refrescar(*d), EVorelinValorUTMNoEspecificado);
  EXPECT_EQ(d->impuestos()[0]->Monto(), C("315"));
  EXPECT_EQ(d->impuestos()[1]->Monto(), Currency());

  // With a given net in place of the line's.
  auto n = Auto("1", "100");
  n->AgregarImpuesto(CrearImpuestoPorCodigoSII(27));
  EXPECT_EQ(TCalculaDetalle::CalcImpuestosAdicionalesConNeto(*n, 1005), 101);
  EXPECT_EQ(n->impuestos()[0]->Monto(), C("101"));
}

TEST(CalculaDetalle, ExemptLines) {
  auto d = TCalculaDetalle::CrearDetalleAutoExento(1, QString(), QString(), C("3"), C("333.3333"));
  EXPECT_EQ(d->IndicadorExento(), tifExento);
  EXPECT_EQ(d->IVA(), 0);
  EXPECT_EQ(d->MontoBruto(), 1000);

  // Even with a tax (added while taxed) the gross amount of an exempt line is its rounded subtotal.
  auto t = Auto("1", "1000");
  t->AgregarImpuesto(CrearImpuestoPorCodigoSII(24));
  TCalculaDetalle::SetExento(*t, tifNoFacturable);
  TCalculaDetalle::Refrescar(*t);
  EXPECT_EQ(t->IVA(), 0);
  EXPECT_EQ(t->MontoBruto(), 1000);
  EXPECT_EQ(t->ImpuestosAdicionales(), C("315"));
}

TEST(CalculaDetalle, ZeroQuantityKeepsTheGrossUnitPrice) {
  auto d = Auto("2", "500");
  EXPECT_EQ(d->BrutoUnitario(), C("595"));
  EXPECT_EQ(TCalculaDetalle::CalcBrutoUnitario(*d), 595);
  TCalculaDetalle::SetCantidad(*d, Currency());
  TCalculaDetalle::Refrescar(*d);
  EXPECT_EQ(d->Subtotal(), Currency());
  EXPECT_EQ(d->MontoBruto(), 0);
  EXPECT_EQ(d->BrutoUnitario(), C("595"));
  EXPECT_EQ(TCalculaDetalle::CalcBrutoUnitario(*d), 0);
}

TEST(CalculaDetalle, NetFromGrossUnitPrice) {
  struct {
    const char* bruto;
    int32_t codigoImpuesto;  // 0: none
    const char* brutoUnitario;
    const char* netoUnitario;
    int64_t iva;
  } cases[] = {
      {"1190.5", 0, "1190", "1000", 190},       // 1190.5 ties to even
      {"1191.5", 0, "1192", "1001.6807", 190},  // 1191.5 ties to even upwards
      {"1290", 27, "1290", "1000", 190},        // 10 % rate tax: / 1.29
      {"1000", 27, "1000", "775.1938", 147},
      {"1380", 15, "1380", "1000", 190},  // a retention's rate is added to the divisor too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bruto);
    std::unique_ptr<TDetalle> d;
    if (c.codigoImpuesto == 0) {
      d = TCalculaDetalle::CrearDetalleMontoBrutoUnitario(1, QString(), QString(), C("1"), C(c.bruto));
    } else {
      d = Auto("1", "0");
      d->AgregarImpuesto(CrearImpuestoPorCodigoSII(c.codigoImpuesto));
      TCalculaDetalle::SetBrutoUnitario(*d, C(c.bruto));
      TCalculaDetalle::RefrescarNetoDesdeBrutoUnitario(*d);
    }
    EXPECT_EQ(d->NetoUnitario(), C(c.netoUnitario));
    EXPECT_EQ(d->IVA(), c.iva);
    EXPECT_EQ(d->Neto(), C(c.netoUnitario));
    // Refrescar recomputes the gross unit price from the gross amount.
    EXPECT_EQ(d->BrutoUnitario(), Currency::fromInt(d->MontoBruto()));
  }
}

TEST(CalculaDetalle, NetFromGrossRefusals) {
  auto exento = TCalculaDetalle::CrearDetalleAutoExento(1, QString(), QString(), C("1"), C("0"));
  EXPECT_RAISES_MSG(TCalculaDetalle::RefrescarNetoDesdeBrutoUnitario(*exento), ENotSupportedException,
                    u"No se puede crear item con monto bruto si es exento");

  auto combustible = Auto("1", "0");
  combustible->AgregarImpuesto(CrearImpuestoPorCodigoSIIConValores(28, QDate(), 1.5, 0, C("60000")));
  EXPECT_RAISES_MSG(TCalculaDetalle::RefrescarNetoDesdeBrutoUnitario(*combustible), ENotImplemented,
                    u"Neto desde bruto con impuesto \"Impuesto específico Diesel\" no soportado");

  auto descuento =
      TCalculaDetalle::CrearDetalleAutoConDescuento(1, QString(), QString(), C("1"), C("100"), C("5"));
  TCalculaDetalle::SetBrutoUnitario(*descuento, C("119"));
  EXPECT_RAISES_MSG(TCalculaDetalle::RefrescarNetoDesdeBrutoUnitario(*descuento), ENotImplemented,
                    u"Neto desde bruto con descuento no soportado");
  EXPECT_EQ(descuento->NetoUnitario(), C("100"));  // unchanged
}

TEST(CalculaDetalle, VolatileRefreshKeepsStoredAmounts) {
  // As after reading a stored line: net, VAT, discount and tax amounts stand as stored.
  TDetalle d(1, 0, QString(), QString(), C("2"), C("500"), C("950"), 5, 50, QString());
  d.AgregarImpuesto(CrearImpuestoPorCodigoSII(24));
  TModificaImpuesto::SetMontoImpuesto(*d.impuestos()[0], 300);
  TCalculaDetalle::SetIVA(d, 181);
  TCalculaDetalle::RefrescarValoresVolatiles(d);
  EXPECT_EQ(d.Subtotal(), C("1000"));
  EXPECT_EQ(d.Neto(), C("950"));
  EXPECT_EQ(d.Descuento(), 50);
  EXPECT_EQ(d.IVA(), 181);
  EXPECT_EQ(d.impuestos()[0]->Monto(), C("300"));
  EXPECT_EQ(d.ImpuestosAdicionales(), C("300"));
  EXPECT_EQ(d.MontoBruto(), 1000 + 300 + 190);
  EXPECT_EQ(d.BrutoUnitario(), C("745"));
}

TEST(CalculaDetalle, SettersStoreWithoutRecomputing) {
  auto d = Auto("1", "100");
  TCalculaDetalle::SetNetoUnitario(*d, C("200"));
  TCalculaDetalle::SetMontoNeto(*d, C("150.5"));
  TCalculaDetalle::SetImpuestosAdicionales(*d, 12);
  TCalculaDetalle::SetMontoBruto(*d, 999);
  TCalculaDetalle::SetMontoBrutoUnitario(*d, 998);
  EXPECT_EQ(d->Subtotal(), C("100"));
  EXPECT_EQ(d->Neto(), C("150.5"));
  EXPECT_EQ(d->ImpuestosAdicionales(), C("12"));
  EXPECT_EQ(d->MontoBruto(), 999);
  EXPECT_EQ(d->BrutoUnitario(), C("998"));
  TCalculaDetalle::RefrescarSubtotal(*d);
  TCalculaDetalle::RefrescarIVA(*d);
  EXPECT_EQ(d->Subtotal(), C("200"));
  EXPECT_EQ(d->IVA(), 29);  // 28.595 of the stored net
}
