// Merging the lines of dispatch guides and grouping the guides into invoices.

#include "model/AgruparGuias.h"
#include "model/CalculaDetalle.h"
#include "model/GuiaDespacho.h"
#include "model/ImpuestosFactory.h"

#include "ClasesDocumentoFixture.h"
#include "ModelTestUtil.h"

#include <map>

using namespace vorelin;
using vorelin::test::C;
using vorelin::test::EmpresaDe;
using vorelin::test::Q;

namespace {

// Builds a line at position 1 with description producto through CrearDetalleAuto, parsing quantity
// and price from text with C so that values such as 1.0001 keep their four decimals.
std::unique_ptr<TDetalle> Linea(const char* codigo, const char* cantidad, const char* precio) {
  return TCalculaDetalle::CrearDetalleAuto(1, QString::fromUtf8(codigo), QStringLiteral("producto"),
                                           C(cantidad), C(precio));
}

// Builds a tax by code with the given rate and no date or UTM value; these tests use codes 24, 25
// and 26 only to tell taxes apart.
std::unique_ptr<TImpuesto> Tasa(int32_t codigo, double tasa) {
  return CrearImpuestoPorCodigoSIIConValores(codigo, QDate(), tasa, 0, Currency());
}
// Builds a code 28 tax dated 2024-01-01 with a fixed UTM amount and a UTM value; the worked
// numbers below give rate × UTM × litres / 1000, so 1 × 50000 × 100 / 1000 = 5000.
std::unique_ptr<TImpuesto> Diesel(double fija, const char* utm) {
  return CrearImpuestoPorCodigoSIIConValores(28, QDate(2024, 1, 1), fija, 0, C(utm));
}

// Attaches every tax and then calls Refrescar, so the line reaches an accumulator with its tax
// amounts already computed.
std::unique_ptr<TDetalle> ConImpuestos(std::unique_ptr<TDetalle> d,
                                       std::vector<std::unique_ptr<TImpuesto>> imps) {
  for (auto& i : imps) d->AgregarImpuesto(std::move(i));
  TCalculaDetalle::Refrescar(*d);
  return d;
}
// The fold expression moves each unique_ptr into the vector in argument order, because an
// initializer_list cannot hold move-only elements.
template <class... T>
std::vector<std::unique_ptr<TImpuesto>> Imps(T&&... t) {
  std::vector<std::unique_ptr<TImpuesto>> v;
  (v.push_back(std::forward<T>(t)), ...);
  return v;
}

}  // namespace

// ---- Accumulators -----------------------------------------------------------------------

TEST(AgrupamientoDetalleTest, OrdinaryMergesOnlyEqualCodePriceAndTaxes) {
  // An empty accumulator: its enumerator returns false on every call and Items(0) throws instead
  // of reading past the end.
  TAgrupamientoDetalle g;
  EXPECT_EQ(g.Count(), 0);
  auto e = g.GetEnumerator();
  EXPECT_FALSE(e.MoveNext());
  EXPECT_FALSE(e.MoveNext());
  EXPECT_THROW(g.Items(0), EArgumentOutOfRangeException);

  const auto a2 = Linea("A", "2", "1000");
  g.Add(*Linea("A", "2", "1000"));
  g.Add(*Linea("A", "3", "1000"));
  // Same code, same price and no taxes, so 2 + 3 merge into one line with quantity 5 and net 5 ×
  // 1000 = 5000.
  ASSERT_EQ(g.Count(), 1);
  EXPECT_EQ(g.Items(0).Cantidad(), C("5"));
  EXPECT_EQ(g.Items(0).Neto(), C("5000"));
  g.Add(*Linea("A", "1", "1100"));  // another price
  g.Add(*Linea("a", "1", "1000"));  // codes are case-sensitive
  // The price of 1100 and the lowercase code each open their own line, giving A at 1000, A at 1100
  // and a at 1000.
  EXPECT_EQ(g.Count(), 3);

  // Taxes: same count and a partner for each; the merged line's taxes are recomputed.
  g.Add(*ConImpuestos(Linea("B", "1", "1000"), Imps(Tasa(24, 31.5))));
  g.Add(*ConImpuestos(Linea("B", "1", "1000"), Imps(Tasa(24, 31.5))));
  ASSERT_EQ(g.Count(), 4);
  EXPECT_EQ(g.Items(3).Cantidad(), C("2"));
  // The rate of 31.5 is applied to the merged net of 2000, which gives 630, and is not simply
  // copied from one of the lines.
  EXPECT_EQ(g.Items(3).ImpuestosAdicionales(), C("630"));
  EXPECT_EQ(g.Items(3).impuestos().front()->Monto(), C("630"));
  EXPECT_EQ(g.Items(3).DescripcionExtendida(), g.Items(3).impuestos().front()->Descripcion());
  g.Add(*Linea("B", "1", "1000"));                                                      // no taxes
  g.Add(*ConImpuestos(Linea("B", "1", "1000"), Imps(Tasa(24, 31.5), Tasa(25, 20.5))));  // two taxes
  g.Add(*ConImpuestos(Linea("B", "1", "1000"), Imps(Tasa(24, 20))));                    // another rate
  // Indices 3 to 6 are B with one tax, B with none, B with two taxes and B at rate 20; no two of
  // them agree in taxes.
  EXPECT_EQ(g.Count(), 7);
  // First tax has a partner, the second none: no merge.
  g.Add(*ConImpuestos(Linea("B", "1", "1000"), Imps(Tasa(24, 31.5), Tasa(26, 20.5))));
  // The new line is index 7. Its second tax has code 26 and the two-tax line has code 25, so the
  // two do not merge.
  EXPECT_EQ(g.Count(), 8);
  // Items(5) is the line with two taxes; its extended description joins the descriptions of its
  // taxes with a comma and a space.
  EXPECT_EQ(g.Items(5).DescripcionExtendida(), g.Items(5).impuestos()[0]->Descripcion() +
                                                   QStringLiteral(", ") +
                                                   g.Items(5).impuestos()[1]->Descripcion());

  // The enumerator walks them in order and stays at the end.
  int n = 0;
  auto it = g.GetEnumerator();
  while (it.MoveNext()) {
    // Current returns the stored line itself, so its address matches Items(n) for the same
    // position.
    EXPECT_EQ(&it.Current(), &g.Items(n));
    ++n;
  }
  EXPECT_EQ(n, 8);
  EXPECT_FALSE(it.MoveNext());
  // Replacing a line frees the old one.
  g.SetItems(0, Linea("Z", "1", "1"));
  EXPECT_EQ(g.Items(0).Codigo(), QStringLiteral("Z"));
  // The given lines are never modified.
  EXPECT_EQ(a2->Cantidad(), C("2"));
}

TEST(AgrupamientoDetalleTest, ExtendedMergesWhateverThePrice) {
  // The extended accumulator merges by code whatever the price: the net is 2000 + 3300 = 5300 and
  // the unit price is 5300 / 5 = 1060.
  TAgrupamientoDetalleAgresivo g;
  g.Add(*Linea("A", "2", "1000"));
  g.Add(*Linea("A", "3", "1100"));
  ASSERT_EQ(g.Count(), 1);
  EXPECT_EQ(g.Items(0).Cantidad(), C("5"));
  EXPECT_EQ(g.Items(0).Neto(), C("5300"));
  EXPECT_EQ(g.Items(0).NetoUnitario(), C("1060"));
  EXPECT_EQ(g.Items(0).Subtotal(), C("5300"));
  EXPECT_TRUE(g.Items(0).DescripcionExtendida().isEmpty());
  // Unit price rounded to four decimals.
  g.Add(*Linea("B", "3", "1"));
  // 3 × 1 + 3 × 1.0001 = 6.0003 over a quantity of 6.
  g.Add(*Linea("B", "3", "1.0001"));
  EXPECT_EQ(g.Items(1).NetoUnitario(), C("1.0000"));  // 6.0003 / 6 = 1.00005 → ties to even

  // Other taxes must agree in rate.
  g.Add(*ConImpuestos(Linea("C", "1", "1000"), Imps(Tasa(24, 31.5))));
  // Rates of 31.5 and 20 differ, so the C lines stay apart, leaving A, B and two C lines.
  g.Add(*ConImpuestos(Linea("C", "1", "1000"), Imps(Tasa(24, 20))));
  EXPECT_EQ(g.Count(), 4);
}

TEST(AgrupamientoDetalleTest, ExtendedFuelTaxesMergeByCodeAndDescribeTheAverage) {
  const QString nombre = Q(u"Impuesto específico Diesel");
  TAgrupamientoDetalleAgresivo g;
  // 1 UTM/m3 × 50.000 × 100 litres / 1000 = 5.000.
  g.Add(*ConImpuestos(Linea("DIESEL", "100", "800"), Imps(Diesel(1, "50000"))));
  ASSERT_EQ(g.Count(), 1);
  EXPECT_EQ(g.Items(0).DescripcionExtendida(), nombre + Q(u": $ 5.000 (prom.lt: $ 50)"));
  EXPECT_EQ(g.Items(0).ImpuestosAdicionales(), C("5000"));

  // Other rate and UTM value: merged by code, amounts summed (1,5 × 60.000 × 50 / 1000 = 4.500).
  g.Add(*ConImpuestos(Linea("DIESEL", "50", "820"), Imps(Diesel(1.5, "60000"))));
  ASSERT_EQ(g.Count(), 1);
  const TDetalle& e = g.Items(0);
  EXPECT_EQ(e.Cantidad(), C("150"));
  // The nets add up: 100 × 800 + 50 × 820 = 80000 + 41000 = 121000.
  EXPECT_EQ(e.Neto(), C("121000"));
  // The tax amounts add up: 5000 + 4500 = 9500.
  EXPECT_EQ(e.impuestos().front()->Monto(), C("9500"));
  EXPECT_EQ(e.ImpuestosAdicionales(), C("9500"));
  // After merging lines whose rates differ, the merged tax reads a variable rate of 0.
  EXPECT_EQ(e.impuestos().front()->TasaVariable(), 0);
  // The per-litre average is 9500 / 150 = 63.33, shown as 63.
  EXPECT_EQ(e.DescripcionExtendida(), nombre + Q(u": $ 9.500 (prom.lt: $ 63)"));

  // The ordinary accumulator keeps them apart.
  TAgrupamientoDetalle o;
  o.Add(*ConImpuestos(Linea("DIESEL", "100", "800"), Imps(Diesel(1, "50000"))));
  o.Add(*ConImpuestos(Linea("DIESEL", "100", "800"), Imps(Diesel(1.5, "60000"))));
  // The ordinary accumulator needs equal taxes, and rates of 1 and 1.5 differ, so it keeps two
  // lines.
  EXPECT_EQ(o.Count(), 2);
}

TEST(AgrupamientoDetalleTest, ExtendedMergeToZeroQuantityDoesNotDivideByZero) {
  TAgrupamientoDetalleAgresivo g;
  g.Add(*ConImpuestos(Linea("DIESEL", "100", "800"), Imps(Diesel(1, "50000"))));
  // Quantities of 100 and -100 cancel, leaving quantity 0 and a net of 80000 − 80000 = 0.
  g.Add(*ConImpuestos(Linea("DIESEL", "-100", "800"), Imps(Diesel(1, "50000"))));
  ASSERT_EQ(g.Count(), 1);
  const TDetalle& e = g.Items(0);
  EXPECT_EQ(e.Cantidad(), Currency());
  EXPECT_EQ(e.Neto(), Currency());
  // The unit price is not recomputed as net / quantity when the quantity is zero, so it stays at
  // 800.
  EXPECT_EQ(e.NetoUnitario(), C("800"));  // kept
  EXPECT_EQ(e.impuestos().front()->Monto(), Currency());
  // With a zero total, both the amount and the per-litre average are shown as "-".
  EXPECT_EQ(e.DescripcionExtendida(), Q(u"Impuesto específico Diesel: - (prom.lt: -)"));
}

// ---- Grouping guides into invoices ------------------------------------------------------

namespace {

// RutA and RutB are the ones the factory knows; RutM is used only as a principal.
constexpr int32_t RutA = 11111111;
constexpr int32_t RutB = 22222222;
constexpr int32_t RutM = 33333333;

// Returns a filled company for RutA or RutB and a default TEmpresa for any other value, and counts
// each lookup in Lecturas so tests can check how many were made.
class TEmpresasEnMemoria : public IEmpresaFactory {
 public:
  std::unique_ptr<TEmpresa> GetEmpresa(int32_t RUT) override {
    ++Lecturas;
    if (RUT == RutA || RUT == RutB) return EmpresaDe(RUT, QStringLiteral("Giro"), QStringLiteral("Calle 1"));
    return std::make_unique<TEmpresa>();
  }
  int Lecturas = 0;
};

class AgruparGuiasTest : public test::ClasesDocumentoTest {
 protected:
  // A guide with one line per code (quantity 1, price 100).
  void Guia(int32_t receptor, int64_t folio, std::initializer_list<const char*> codigos,
            int32_t mandante = 0) {
    auto g = CrearDocumento(tdGuiaDespachoElectronica);
    g->SetNumeroDeFolio(folio);
    // The ID is folio + 1000, so folio 1 is expected as DocumentoReferidoID 1001 in the invoice's
    // reference.
    g->SetID(static_cast<int32_t>(folio) + 1000);
    g->SetFecha(QDate(2024, 6, 1));
    for (const char* c : codigos) g->Add(Linea(c, "1", "100"));
    registros.push_back(std::make_unique<TRegistroDocumento>(receptor, mandante, tdGuiaDespachoElectronica,
                                                             folio, std::move(g)));
  }
  // Codes F<folio>-<i> are all distinct, so no lines merge and the line counts add up exactly.
  void GuiaDeLineas(int32_t receptor, int64_t folio, int lineas) {
    auto g = CrearDocumento(tdGuiaDespachoElectronica);
    g->SetNumeroDeFolio(folio);
    for (int i = 0; i < lineas; ++i)
      g->Add(Linea(QStringLiteral("F%1-%2").arg(folio).arg(i).toUtf8().constData(), "1", "100"));
    registros.push_back(
        std::make_unique<TRegistroDocumento>(receptor, 0, tdGuiaDespachoElectronica, folio, std::move(g)));
  }
  TDocListOwned Agrupar(int maxGuias = 40, int maxLineas = 60, bool electronicas = true) {
    // The false selects the ordinary accumulator, as the last test shows; the invoices are dated
    // 2024-06-30.
    TAgruparGuias a(&emisor, false, maxGuias, maxLineas, empresas);
    return a.CrearListadoDocumentos(registros, electronicas, QDate(2024, 6, 30));
  }
  static QStringList Folios(const TDocumento& d) {
    QStringList f;
    // Collects the DocRef of each attachment in order, which holds the folio of each grouped
    // guide.
    for (const auto& r : d.Attachments()) f << r->DocRef();
    return f;
  }

  TEmpresa emisor{76000000, QStringLiteral("Emisor"), QString(), QString(), QString(), QString(), QString()};
  // Shared so that tests can read Lecturas after grouping.
  std::shared_ptr<TEmpresasEnMemoria> empresas = std::make_shared<TEmpresasEnMemoria>();
  TListaRegistrosDocumento registros;
};

}  // namespace

// Consecutive guides of the same receiver go into one invoice; a change of receiver closes that
// invoice.
TEST_F(AgruparGuiasTest, OneInvoicePerRunOfReceiver) {
  Guia(RutA, 1, {"X"});
  Guia(RutA, 2, {"Y"});
  Guia(RutB, 3, {"Z"});
  const auto facturas = Agrupar();
  ASSERT_EQ(facturas.size(), 2u);
  EXPECT_EQ(Folios(*facturas[0]), QStringList({QStringLiteral("1"), QStringLiteral("2")}));
  EXPECT_EQ(Folios(*facturas[1]), QStringList({QStringLiteral("3")}));
  const TDocumento& f = *facturas[0];
  EXPECT_EQ(f.TipoDocumentoID(), tdFacturaElectronica);
  EXPECT_EQ(f.Fecha(), QDate(2024, 6, 30));
  // The invoice comes back with ID -1.
  EXPECT_EQ(f.ID(), -1);
  EXPECT_EQ(f.Cliente()->Rut(), RutA);
  ASSERT_NE(f.Emisor(), nullptr);
  // Each invoice gets its own issuer object: it is neither the given emisor nor the one held by
  // the other invoice.
  EXPECT_NE(f.Emisor(), &emisor);
  EXPECT_NE(f.Emisor(), facturas[1]->Emisor());
  EXPECT_EQ(f.Emisor()->Rut(), 76000000);
  const TAttachment& r = *f.Attachments().front();
  EXPECT_EQ(r.TipoDocRef(), QStringLiteral("52"));
  EXPECT_EQ(r.RazonReferencia(), Q(u"Facturación masiva"));
  EXPECT_EQ(r.FechaReferencia(), QDate(2024, 6, 1));
  EXPECT_EQ(r.DocumentoReferidoID(), 1001);
  EXPECT_EQ(f.NumeroLineas(), 2);
  // Two lines of 1 × 100 make a net of 200; the IVA of 38 is 19 % of 200, and 200 + 38 = 238.
  EXPECT_EQ(f.Neto(), 200);
  EXPECT_EQ(f.IVA(), 38);
  EXPECT_EQ(f.Total(), 238);
  // The records keep their guides.
  EXPECT_EQ(registros[0]->FGuia->NumeroLineas(), 1);
}

TEST_F(AgruparGuiasTest, ReceiverAppearingAgainStartsANewInvoice) {
  Guia(RutA, 1, {"X"});
  Guia(RutB, 2, {"X"});
  Guia(RutA, 3, {"X"});
  // Non-electronic grouping yields tdFactura, and each of the three invoices looks up its client
  // once, for three reads.
  const auto facturas = Agrupar(40, 60, false);
  ASSERT_EQ(facturas.size(), 3u);
  EXPECT_EQ(facturas[0]->TipoDocumentoID(), tdFactura);
  EXPECT_EQ(facturas[2]->Cliente()->Rut(), RutA);
  EXPECT_EQ(empresas->Lecturas, 3);
}

// The principal RUT also splits runs: guide 1 has principal M and guides 2 and 3 have 0; the X
// lines of guides 2 and 3 merge into quantity 2.
TEST_F(AgruparGuiasTest, PrincipalSeparatesInvoices) {
  Guia(RutA, 1, {"X"}, RutM);
  Guia(RutA, 2, {"X"});
  Guia(RutA, 3, {"X"});
  const auto facturas = Agrupar();
  ASSERT_EQ(facturas.size(), 2u);
  EXPECT_EQ(facturas[0]->RUTMandante(), RutM);
  EXPECT_EQ(Folios(*facturas[0]), QStringList({QStringLiteral("1")}));
  EXPECT_EQ(facturas[1]->RUTMandante(), 0);
  EXPECT_EQ(Folios(*facturas[1]), QStringList({QStringLiteral("2"), QStringLiteral("3")}));
  // Their lines merged into one.
  ASSERT_EQ(facturas[1]->NumeroLineas(), 1);
  EXPECT_EQ(facturas[1]->Items().front()->Cantidad(), C("2"));
}

TEST_F(AgruparGuiasTest, MaximumOfGuidesSplitsFiveIntoTwoTwoOne) {
  for (int64_t f = 1; f <= 5; ++f) Guia(RutA, f, {"X"});
  // With at most 2 guides per invoice, five guides split as 2, 2 and 1.
  const auto facturas = Agrupar(2);
  ASSERT_EQ(facturas.size(), 3u);
  EXPECT_EQ(facturas[0]->Attachments().size(), 2u);
  EXPECT_EQ(facturas[1]->Attachments().size(), 2u);
  EXPECT_EQ(Folios(*facturas[2]), QStringList({QStringLiteral("5")}));
}

TEST_F(AgruparGuiasTest, LineLimitIsCheckedAfterWholeGuides) {
  GuiaDeLineas(RutA, 1, 20);
  GuiaDeLineas(RutA, 2, 10);
  GuiaDeLineas(RutA, 3, 1);
  // With a limit of 25, guide 2 raises the count from 20 to 30, yet it is kept whole in the
  // invoice; only guide 3 starts a new one.
  const auto facturas = Agrupar(40, 25);
  ASSERT_EQ(facturas.size(), 2u);
  EXPECT_EQ(facturas[0]->NumeroLineas(), 30);
  EXPECT_EQ(Folios(*facturas[1]), QStringList({QStringLiteral("3")}));
}

TEST_F(AgruparGuiasTest, GuidesWithoutNewLines) {
  Guia(RutA, 1, {"X", "Y"});
  // This guide still counts as an attachment, even though it adds no line.
  Guia(RutA, 2, {"Y", "X"});  // merges completely into the first guide's lines
  Guia(RutB, 3, {});
  Guia(RutB, 4, {});
  const auto facturas = Agrupar();
  // Guides 3 and 4 have no lines, so receiver B's invoice would have none and is dropped.
  ASSERT_EQ(facturas.size(), 1u);  // receiver B's invoice has no lines: not listed
  EXPECT_EQ(facturas[0]->Attachments().size(), 2u);
  EXPECT_EQ(facturas[0]->NumeroLineas(), 2);

  registros.clear();
  // With no records at all, the result is an empty list.
  EXPECT_TRUE(Agrupar().empty());
}

TEST_F(AgruparGuiasTest, ExtendedAccumulatorWhenAsked) {
  // The second constructor argument alone decides which accumulator CrearAgrupamiento returns.
  TAgruparGuias ordinario(&emisor, false, 1, 1, empresas);
  TAgruparGuias extendido(&emisor, true, 1, 1, empresas);
  EXPECT_EQ(dynamic_cast<TAgrupamientoDetalleAgresivo*>(ordinario.CrearAgrupamiento().get()), nullptr);
  EXPECT_NE(dynamic_cast<TAgrupamientoDetalleAgresivo*>(extendido.CrearAgrupamiento().get()), nullptr);
}
