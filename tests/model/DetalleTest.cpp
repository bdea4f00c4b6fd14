// Document lines: the limits of their texts, the guard on taxes of untaxed lines, the
// percentage conversions and what a copy carries.
#include "model/CalculaDetalle.h"
#include "model/Detalle.h"
#include "model/ImpuestosFactory.h"

#include "ModelTestUtil.h"

using namespace vorelin;
using vorelin::test::C;

namespace {

// A line with fixed amounts and zero percentages; only the code and description vary between
// calls.
TDetalle Linea(const QString& codigo = QStringLiteral("P1"),
               const QString& descripcion = QStringLiteral("Item")) {
  return TDetalle(3, 42, codigo, descripcion, C("2"), C("100"), C("200"), 0, 0, QStringLiteral("UN"));
}

}  // namespace

TEST(Detalle, TextLimits) {
  // 40 characters: two blanks followed by 38 letters.
  const QString codigo40 = QStringLiteral("  ") + QString(38, u'A');
  TDetalle d = Linea(codigo40);
  EXPECT_EQ(d.Codigo(), codigo40);  // the constructor stores the code as given
  d.SetCodigo(codigo40);
  // After the blanks are trimmed, 38 letters remain and the limit of 35 drops three of them.
  EXPECT_EQ(d.Codigo(), QString(35, u'A'));  // trimmed, then cut

  // Each case calls a setter through a member pointer and reads back with the matching getter, so
  // a single loop covers every text limit.
  struct {
    void (TDetalle::*set)(const QString&);
    const QString& (TDetalle::*get)() const;
    QString entrada;
    QString esperado;
  } cases[] = {
      // Descriptions are cut first and trimmed after: the two blanks at 79-80 go.
      {&TDetalle::SetDescripcion, &TDetalle::Descripcion, QString(78, u'x') + QStringLiteral("    mas texto"),
       QString(78, u'x')},
      {&TDetalle::SetDescripcion, &TDetalle::Descripcion, QStringLiteral("\t Vino \r\n"),
       QStringLiteral("Vino")},
      {&TDetalle::SetDescripcionExtendida, &TDetalle::DescripcionExtendida,
       QStringLiteral(" ") + QString(1200, u'y'), QString(999, u'y')},
      {&TDetalle::SetCodigoReemplazo, &TDetalle::CodigoReemplazo, QStringLiteral(" ") + QString(40, u'7'),
       QString(35, u'7')},
      {&TDetalle::SetTipoCodigoReemplazo, &TDetalle::TipoCodigoReemplazo, QStringLiteral("  EAN13 "),
       QStringLiteral("EAN13")},
      {&TDetalle::SetTipoCodigoReemplazo, &TDetalle::TipoCodigoReemplazo, QStringLiteral("ABCDEFGHIJKL"),
       QStringLiteral("ABCDEFGHIJ")},
  };
  // The extended description is cut to 1000 before trimming, so the leading blank costs one y and
  // 999 remain. The replacement code is trimmed first and keeps 35 sevens, and the code type keeps
  // 10 characters.
  for (const auto& c : cases) {
    (d.*c.set)(c.entrada);
    EXPECT_EQ((d.*c.get)(), c.esperado) << c.entrada.toStdString();
  }
  // The constructor passes the description through its setter.
  EXPECT_EQ(Linea(QStringLiteral("P"), QStringLiteral("  Vino  ")).Descripcion(), QStringLiteral("Vino"));
}

// For each untaxed kind set on the line, both ways of adding a tax throw and leave the line's tax
// list empty.
TEST(Detalle, UntaxedLinesRefuseTaxes) {
  for (auto ind : {tifExento, tifNoFacturable, tifGarantiaDepositoEnvases, tifItemNoVenta, tifItemRebajarGuia,
                   tifNoFacturableNegativo}) {
    TDetalle d = Linea();
    TCalculaDetalle::SetExento(d, ind);
    auto imp = CrearImpuestoPorCodigoSII(24);
    EXPECT_RAISES_MSG(d.AgregarImpuesto(std::move(imp)), EVorelinItemExentoNoPuedeTenerImpuestosAdicionales,
                      u"Un item exento no puede tener impuestos adicionales");
    EXPECT_TRUE(d.impuestos().empty());
    EXPECT_NE(imp, nullptr);  // the tax stays with the caller
    EXPECT_THROW(d.AgregarImpuesto(10, 0, Currency(), QDate(), 4),
                 EVorelinItemExentoNoPuedeTenerImpuestosAdicionales);
  }
  TDetalle d = Linea();
  // On an ordinary line the tax is stored, and the returned reference carries the fixed rate 27
  // passed in.
  TImpuesto& agregado = d.AgregarImpuesto(27, 0, Currency(), QDate(), 4);
  EXPECT_EQ(agregado.TasaFija(), 27);
  ASSERT_EQ(d.impuestos().size(), 1u);
  // An id the registry does not hold adds nothing and says so.
  EXPECT_THROW(d.AgregarImpuesto(10, 0, Currency(), QDate(), 999), EVorelinImpuestoDesconocido);
  EXPECT_EQ(d.impuestos().size(), 1u);
}

// Percentages given as double are held as money with four decimals, so 12.34567 rounds to 12.3457.
TEST(Detalle, PercentagesReadAsMoney) {
  TDetalle d(0, 0, QString(), QString(), C("1"), C("1000"), C("1000"), 12.34567, 0, QString());
  EXPECT_EQ(d.PorcentajeDescuento(), C("12.3457"));
  TCalculaDetalle::SetRecargo(d, 2.00005);  // a tie at the fifth decimal goes to even
  EXPECT_EQ(d.PorcentajeRecargo(), C("2"));
  // The copy constructor keeps the rounded value.
  const TDetalle copia(d);
  EXPECT_EQ(copia.PorcentajeDescuento(), C("12.3457"));
}

// 3 units at 1000 give subtotal and net 3000, IVA 570 (19% of 3000) and 945 for the added tax.
TEST(Detalle, CopyCarriesValuesTaxesAndProductCode) {
  auto d = TCalculaDetalle::CrearDetalleAutoConImpuesto(7, QStringLiteral("COD"), QStringLiteral("Pisco"),
                                                        C("3"), C("1000"), CrearImpuestoPorCodigoSII(24));
  d->SetDescripcionExtendida(QStringLiteral("Botella 750 cc"));
  d->SetUnidadMedida(QStringLiteral("BOT"));
  d->SetTipoDocLiq(33);
  d->SetTipoIngreso(tpiFacturaExportacion);
  auto cpcs = std::make_unique<TProductoCambioSujeto>();
  cpcs->SetCodigo(1);
  cpcs->SetCodigoCambioSujetoTotal(30);
  cpcs->SetProducto(QStringLiteral("Legumbres"));
  cpcs->SetTasa(19);
  d->SetCPCS(std::move(cpcs));
  TCalculaDetalle::SetRecargo(*d, 1.23456);

  const TDetalle copia(*d);
  EXPECT_EQ(copia.Codigo(), d->Codigo());
  EXPECT_EQ(copia.Descripcion(), d->Descripcion());
  EXPECT_EQ(copia.DescripcionExtendida(), d->DescripcionExtendida());
  EXPECT_EQ(copia.UnidadMedida(), QStringLiteral("BOT"));
  EXPECT_EQ(copia.Cantidad(), C("3"));
  EXPECT_EQ(copia.Subtotal(), C("3000"));
  EXPECT_EQ(copia.Neto(), C("3000"));
  EXPECT_EQ(copia.IVA(), 570);
  EXPECT_EQ(copia.MontoBruto(), d->MontoBruto());
  EXPECT_EQ(copia.BrutoUnitario(), d->BrutoUnitario());
  EXPECT_EQ(copia.TipoDocLiq(), 33);
  EXPECT_EQ(copia.TipoIngreso(), tpiFacturaExportacion);
  EXPECT_EQ(copia.PorcentajeRecargo(), d->PorcentajeRecargo());
  ASSERT_EQ(copia.impuestos().size(), 1u);
  // Taxes are copied into new objects rather than shared with the source.
  EXPECT_NE(copia.impuestos()[0].get(), d->impuestos()[0].get());
  EXPECT_EQ(copia.impuestos()[0]->Monto(), C("945"));
  EXPECT_EQ(copia.ImpuestosAdicionales(), Currency());  // until refreshed
  ASSERT_NE(copia.CPCS(), nullptr);
  // The product code object is copied as well, so the two lines do not share it.
  EXPECT_NE(copia.CPCS(), d->CPCS());
  EXPECT_EQ(copia.CPCS()->CodigoCambioSujetoTotal(), 30);
  EXPECT_EQ(copia.CPCS()->Producto(), QStringLiteral("Legumbres"));

  // CopyFrom replaces values and taxes and leaves the target's product code alone.
  TDetalle destino = Linea();
  destino.AgregarImpuesto(CrearImpuestoPorCodigoSII(25));
  destino.AgregarImpuesto(CrearImpuestoPorCodigoSII(26));
  // The target's two taxes, 25 and 26, are replaced by a copy of the source's tax 24. CPCS stays
  // null because Linea sets none.
  destino.CopyFrom(*d);
  EXPECT_EQ(destino.Codigo(), QStringLiteral("COD"));
  EXPECT_EQ(destino.Subtotal(), C("3000"));
  ASSERT_EQ(destino.impuestos().size(), 1u);
  EXPECT_EQ(destino.impuestos()[0]->Codigo(), 24);
  EXPECT_EQ(destino.CPCS(), nullptr);
}
