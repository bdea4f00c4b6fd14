// The totals block: the rows of a document as one table of cases, and the same rows built into
// a report (read back from the PDF by pdftotext) and into the controls of a window.

#include "core/Utils.h"
#include "model/CalculaDetalle.h"
#include "model/Factura.h"
#include "model/ImpuestosFactory.h"
#include "platform/report/PdfExport.h"
#include "platform/report/Report.h"
#include "reports/Totales.h"
#include "reports/windows/ControlesTotales.h"
#include "support/TestEnv.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace vorelin::test {
namespace {

// Checks the totals block of a document in three forms: CalcularTotales gives a list of caption
// and amount rows, AgregarTotalizadores turns those rows into text objects of a report, and
// CrearControlesTotales turns them into labels and read-only boxes on a window. Small builders
// make one-line documents (taxed, exempt or carrying a tax code), and Documento initializes, fills
// and refreshes a document of a given class. Casos holds one table of documents with the rows each
// must yield, and the first test compares every case. The report and window tests take the
// withholding case and check that the PDF text, read back with pdftotext, and the window's
// controls show the same rows without their separator. A template lacking either model object is
// refused, with the text passed to AgregarTotalizadores in the message.
Currency P(int64_t pesos) { return Currency::fromInt(pesos); }

// A taxed line of quantity 1 at the given net unit amount, so its net equals neto.
std::unique_ptr<TDetalle> Afecta(int64_t neto) {
  return TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("A"), QStringLiteral("afecto"), Currency::fromInt(1), P(neto));
}
// The same line built as exempt; its amount goes to the Exento row instead of Neto.
std::unique_ptr<TDetalle> Exenta(int64_t neto) {
  return TCalculaDetalle::CrearDetalleAutoExento(0, QStringLiteral("E"), QStringLiteral("exento"), Currency::fromInt(1), P(neto));
}
// A line carrying the tax with the given code and rate; the tax is built with an empty date and
// zero for its other values.
std::unique_ptr<TDetalle> ConImpuesto(int64_t neto, int32_t codigo, double tasa) {
  return TCalculaDetalle::CrearDetalleAutoConImpuesto(0, QStringLiteral("I"), QStringLiteral("impuesto"), Currency::fromInt(1),
                                                       P(neto), CrearImpuestoPorCodigoSIIConValores(codigo, QDate(), tasa, 0, Currency()));
}

// Builds a document of class T, lets preparar add lines, discounts or charges, and returns it
// through its base class so every case can share one factory type.
template <class T>
std::unique_ptr<TDocumento> Documento(const std::function<void(TDocumento&)>& preparar, bool refrescar = true) {
  auto d = std::make_unique<T>();
  // Every case starts from the same initial values and issue date, so the expected rows depend
  // only on what preparar adds.
  d->InicializarValores(nullptr, 19, 0, 0, 0, QDate(2026, 3, 2), QDate());
  preparar(*d);
  // Refrescar recalculates the amounts that CalcularTotales reads; a caller passing false gets the
  // document exactly as preparar left it.
  if (refrescar) d->Refrescar(true);
  return d;
}

// One row of the case table: a name printed on failure, a factory called afresh each time so no
// two tests share a document, and the rows expected in order.
struct TCaso {
  const char* Nombre;
  std::function<std::unique_ptr<TDocumento>()> Crear;
  TTotales Esperado;
};

// Collects brace-initialized rows into a TTotales in the given order, since row order is part of
// what the tests compare.
TTotales Filas(std::initializer_list<TLineaTotal> l) {
  TTotales t;
  for (const auto& f : l) t.append(f);
  return t;
}

// Each call builds new factories; the tests below index into the result by position, so the paper
// invoice must stay second and the withholding case third.
std::vector<TCaso> Casos() {
  return {
      {"exempt electronic invoice: Exento and Total only",
       [] { return Documento<TFacturaExentaElectronica>([](TDocumento& d) { d.Add(Exenta(1000)); }); },
       Filas({{QStringLiteral("Exento"), P(1000)}, {QStringLiteral("Total"), P(1000)}})},
      {"paper invoice at 19 %",
       [] { return Documento<TFacturaVenta>([](TDocumento& d) { d.Add(Afecta(1000)); }); },
       Filas({{QStringLiteral("Neto"), P(1000)}, {QStringLiteral("19% IVA"), P(190)}, {QStringLiteral("Total"), P(1190)}})},
      {"VAT withheld in full",
       [] { return Documento<TFacturaElectronica>([](TDocumento& d) { d.Add(ConImpuesto(1000, 15, 19)); }); },
       Filas({{QStringLiteral("Neto"), P(1000)},
              {QStringLiteral("19% IVA a retener"), P(190)},
              {QStringLiteral("-"), P(0)},
              {QStringLiteral("="), P(1190)},
              {QStringLiteral("Menos: 19% IVA retenido"), P(190)},
              {QStringLiteral("Total"), P(1000)}})},
      {"10 % of the 19 % withheld",
       [] {
         // Code 30 at rate 10 on 10000: 1000 is withheld and 900 of the 1900 VAT is not, 11900 is
         // the gross before the withheld 1000 is subtracted, leaving a Total of 10900.
         return Documento<TFacturaElectronica>([](TDocumento& d) { d.Add(ConImpuesto(10000, 30, 10)); });
       },
       Filas({{QStringLiteral("Neto"), P(10000)},
              {QStringLiteral("10% IVA a retener"), P(1000)},
              {QStringLiteral("9% no retenido"), P(900)},
              {QStringLiteral("-"), P(0)},
              {QStringLiteral("="), P(11900)},
              {QStringLiteral("Menos: 10% IVA retenido"), P(1000)},
              {QStringLiteral("Total"), P(10900)}})},
      {"exempt discounts only",
       [] {
         return Documento<TFacturaExentaElectronica>([](TDocumento& d) {
           d.Add(Exenta(1000));
           // A fixed 100 discount on the exempt part: 1000 - 100 = 900 becomes both the Exento and
           // the Total row, after a row listing the discount.
           d.AddDescuento(tpdMontoFijo, P(100), QStringLiteral("promoción"), tixExento);
         });
       },
       Filas({{QStringLiteral("Descuentos Exentos"), P(100)}, {QStringLiteral("Exento"), P(900)}, {QStringLiteral("Total"), P(900)}})},
      {"non-billable amounts end with Monto período",
       [] {
         return Documento<TFacturaElectronica>([](TDocumento& d) {
           d.Add(Afecta(1000));
           auto nf = Exenta(500);
           // The 500 line is switched to non-billable after it is created: it is listed on its
           // own, stays out of the Total of 1190 and is added back in Monto período, 1190 + 500 =
           // 1690.
           TCalculaDetalle::SetExento(*nf, tifNoFacturable);
           d.Add(std::move(nf));
         });
       },
       Filas({{QStringLiteral("Neto"), P(1000)},
              {QStringLiteral("19% IVA"), P(190)},
              {QStringLiteral("Monto no facturable"), P(500)},
              {QStringLiteral("Total"), P(1190)},
              {QStringLiteral("Monto período"), P(1690)}})},
      {"VAT not recoverable",
       [] {
         auto d = Documento<TFacturaVenta>([](TDocumento& d) { d.Add(Afecta(1000)); });
         // Applied after the document was refreshed; only the caption of the VAT row changes,
         // while the amounts stay 190 and 1190.
         TModificaIVANoRecuperable::ModificaIVANoRecuperable(*d, 2);
         return d;
       },
       Filas({{QStringLiteral("Neto"), P(1000)}, {QStringLiteral("19% IVA (no recuperable)"), P(190)}, {QStringLiteral("Total"), P(1190)}})},
      {"an additional tax by its printable rate and name",
       [] { return Documento<TFacturaElectronica>([](TDocumento& d) { d.Add(ConImpuesto(1000, 27, 10)); }); },
       Filas({{QStringLiteral("Neto"), P(1000)},
              {QStringLiteral("19% IVA"), P(190)},
              {TasaImprimibleCodigoSII(27) + QStringLiteral(" Bebidas analcohólicas y minerales con edulcorante"), P(100)},
              {QStringLiteral("Total"), P(1290)}})},
      {"commissions",
       [] {
         return Documento<TFacturaVenta>([](TDocumento& d) {
           d.Add(Afecta(10000));
           // The commission row reports net 1000, exempt 50 and VAT 190; all three are subtracted
           // from the document's 11900, giving a Total of 10660.
           d.ComisionesYOtrosCargos().Add(tcComision, QStringLiteral("c"), 1, 1000, 50, 0);
         });
       },
       Filas({{QStringLiteral("Neto"), P(10000)},
              {QStringLiteral("19% IVA"), P(1900)},
              {QStringLiteral("Neto comisiones"), P(1000)},
              {QStringLiteral("Exento comisiones"), P(50)},
              {QStringLiteral("IVA comisiones"), P(190)},
              {QStringLiteral("Total"), P(10000 + 1900 - 1000 - 50 - 190)}})},
  };
}

// Runs every case through CalcularTotales and compares the whole list of rows with its expected
// list.
TEST(CalcularTotales, RowsOfEachKindOfDocument) {
  for (const TCaso& c : Casos()) {
    auto d = c.Crear();
    const TTotales t = CalcularTotales(*d);
    EXPECT_EQ(t, c.Esperado) << c.Nombre;
    // On a mismatch each computed row is printed as caption = amount, because the equality failure
    // alone does not show the rows.
    if (t != c.Esperado)
      for (const auto& f : t) ADD_FAILURE() << c.Nombre << ": " << f.Caption.toStdString() << " = " << f.Total.toStdString();
  }
}

// A letter page whose footer holds the two hidden models, as the document templates do.
QByteArray PlantillaModelos(const QString& izq, const QString& der, const QString& extra = {}) {
  // Two hidden text objects in the page footer, named by izq and der, serve as models; the right
  // one carries the DejaVu Sans 9 font and the #203040 colour that the generated amounts must
  // take. The header band headerTotales starts hidden with height 2, and extra is spliced in after
  // the second model to add more footer objects.
  return QStringLiteral(R"({"format":"vorelin-report/1","name":"totales","pages":[{"paper":{"width":215.9,"height":279.4},
    "bands":[
     {"kind":"header","name":"headerTotales","height":2,"visible":false,"objects":[]},
     {"kind":"pageFooter","name":"pie","height":70,"objects":[
      {"type":"text","name":"%1","left":110,"top":4,"width":45,"height":5,"text":"Monto Neto:","visible":false,"hAlign":"right"},
      {"type":"text","name":"%2","left":160,"top":4,"width":35,"height":5,"text":"Documento.Neto","visible":false,"hAlign":"right",
       "font":{"family":"DejaVu Sans","size":9,"color":"#203040"}}%3]}]}]})")
      .arg(izq, der, extra)
      .toUtf8();
}

// Returns the report's objects whose name starts with prefijo, in the order AllObjects yields
// them; the match is case-sensitive, and every match is treated as a text object.
std::vector<const TTextObject*> Generados(const TReport& r, const QString& prefijo) {
  std::vector<const TTextObject*> out;
  for (TReportObject* o : r.AllObjects())
    if (o->Name.startsWith(prefijo)) out.push_back(static_cast<const TTextObject*>(o));
  return out;
}

TEST(AgregarTotalizadores, SameRowsInThePdfAndInTheWindow) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::vector<TCaso> casos = Casos();
  // The withholding case has six rows, one of them the "-" separator, so five caption and amount
  // pairs are expected.
  const TCaso& retencion = casos[2];
  auto doc = retencion.Crear();
  const TTotales filas = CalcularTotales(*doc);

  // Models in another letter case; objects of an earlier build still in the template.
  auto plantilla = TReport::LoadFromJson(PlantillaModelos(
      QStringLiteral("MODELLEFT"), QStringLiteral("ModelRight"),
      QStringLiteral(R"(,{"type":"text","name":"dynlblTotales_9","left":0,"top":0,"width":40,"height":5,"text":"viejo"},
                        {"type":"text","name":"MEMOTOTALES_9","left":0,"top":6,"width":40,"height":5,"text":"viejo"})")));
  // Built on a clone so the loaded template can be checked afterwards for being left as it was.
  auto copia = plantilla->Clone();
  AgregarTotalizadores(*copia, *doc);
  // Building twice must leave one set: otherwise the counts below would reach ten, and the
  // template's leftover dynlblTotales_9 must also be gone for the caption count to be five.
  AgregarTotalizadores(*copia, *doc);  // a second build replaces the first
  const auto captions = Generados(*copia, QStringLiteral("dynlblTotales_"));
  const auto montos = Generados(*copia, QStringLiteral("memoTotales_"));
  ASSERT_EQ(captions.size(), 5u) << "one pair per row that is not a separator";
  ASSERT_EQ(montos.size(), 5u);
  for (size_t i = 0; i < captions.size(); ++i) {
    // Only the last pair, the Total row, is bold; every amount takes the colour of the right
    // model.
    EXPECT_EQ(captions[i]->Font.Bold, i + 1 == captions.size());
    EXPECT_EQ(montos[i]->Font.Bold, i + 1 == montos.size());
    EXPECT_EQ(montos[i]->Font.Color, QColor(QStringLiteral("#203040")));
  }
  // Six rows give the names _1 to _6 although only five pairs exist, since the separator uses a
  // number too.
  EXPECT_EQ(captions.back()->Name, QStringLiteral("dynlblTotales_6")) << "numbered over all rows, separators too";
  EXPECT_TRUE(montos[1]->Frame.Bottom) << "the separator draws a line under the row before it";
  EXPECT_EQ(montos[1]->Frame.Color, QColor(QStringLiteral("#203040")));
  // The separator takes no height of its own: the "=" caption starts exactly where the amount
  // above it ends.
  EXPECT_DOUBLE_EQ(captions[2]->Top, montos[1]->Top + montos[1]->Height);
  const TReportBand* cabecera = copia->FindBand(QStringLiteral("headerTotales"));
  EXPECT_TRUE(cabecera->Visible);
  // The header band is shown and sized to 6 * 5 + 2 * 4 = 38, counting all six rows including the
  // separator.
  EXPECT_DOUBLE_EQ(cabecera->Height, 6 * 5 + 2 * 4);
  EXPECT_EQ(plantilla->FindObject(QStringLiteral("dynlblTotales_1")), nullptr) << "the template itself is untouched";

  // Prepare lays the report out into pages, and the PDF filter writes those prepared pages with
  // Silent set.
  ASSERT_TRUE(copia->Prepare());
  const QString pdf = dir.filePath(QStringLiteral("totales.pdf"));
  TPdfExportFilter f;
  f.Options.Silent = true;
  f.Export(copia->Prepared(), pdf);
  // With -layout each caption and its amount share one text line; empty lines are dropped and runs
  // of blanks collapsed below, so each line reads caption, space, amount.
  const auto texto = runCommand(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  ASSERT_EQ(texto.exitCode, 0);
  QStringList lineasPdf;
  for (const QString& l : QString::fromUtf8(texto.out).split(u'\n'))
    if (!l.trimmed().isEmpty()) lineasPdf << l.simplified();
  // The PDF lines must equal the non-separator rows in order, each amount formatted by
  // FormatoMoneda with its second argument true.
  QStringList esperadas;
  for (const TLineaTotal& t : filas)
    if (!t.EsSeparador()) esperadas << t.Caption + u' ' + FormatoMoneda(t.Total, true);
  EXPECT_EQ(lineasPdf, esperadas) << QString::fromUtf8(texto.out).toStdString();
  // pdffonts lists the fonts embedded in the PDF; the bold face appears only if some row was drawn
  // bold.
  const auto fuentes = runCommand(QStringLiteral("pdffonts"), {pdf});
  EXPECT_TRUE(fuentes.out.contains("DejaVuSans-Bold")) << "the last row is bold";

  // The window version: the same rows, last in bold; a second build leaves one set.
  QWidget form;
  form.resize(700, 600);
  form.show();
  QWidget panel(&form);
  panel.resize(400, 200);
  panel.show();
  QWidget detalle(&form);
  detalle.resize(400, 100);
  TControlesTotales controles;
  // Called twice with the same TControlesTotales; the counts below prove the second call replaces
  // what the first created rather than adding to it.
  CrearControlesTotales(*doc, &form, 500, &detalle, 150, controles, &panel);
  CrearControlesTotales(*doc, &form, 500, &detalle, 150, controles, &panel);
  const QList<QLineEdit*> cajas = panel.findChildren<QLineEdit*>();
  const QList<QLabel*> etiquetas = panel.findChildren<QLabel*>();
  ASSERT_EQ(cajas.size(), 5);
  ASSERT_EQ(etiquetas.size(), 5);
  // Five labels, five boxes and one control for the separator line make 11.
  EXPECT_EQ(controles.Count(), 11) << "five pairs and the separator line";
  QStringList enVentana;
  for (int i = 0; i < cajas.size(); ++i) {
    enVentana << etiquetas[i]->text() + u' ' + cajas[i]->text();
    EXPECT_TRUE(cajas[i]->isReadOnly());
    EXPECT_EQ(cajas[i]->font().bold(), i == cajas.size() - 1);
    EXPECT_EQ(etiquetas[i]->font().bold(), i == cajas.size() - 1);
    // QRect::right() is left + width - 1, so right() + 1 equal to the content width means the box
    // touches the panel's right edge.
    EXPECT_EQ(cajas[i]->geometry().right() + 1, panel.contentsRect().width()) << "flush with the panel's right edge";
  }
  // The window text uses FormatoMoneda with its default second argument, unlike the PDF lines
  // above.
  QStringList esperadasVentana;
  for (const TLineaTotal& t : filas)
    if (!t.EsSeparador()) esperadasVentana << t.Caption + u' ' + FormatoMoneda(t.Total);
  EXPECT_EQ(enVentana, esperadasVentana);
  EXPECT_EQ(cajas.last()->toolTip(), QStringLiteral("mil"));
  // Anchored right: a wider panel keeps the boxes at its right edge.
  panel.resize(600, 200);
  // After the panel is widened to 600 the last box's right edge moves with it, which a one-time
  // placement at fixed coordinates would not do.
  EXPECT_EQ(cajas.last()->geometry().right() + 1, 600);
  // The rows' height is the last box's bottom edge plus one, plus a margin of 2.
  const int alturaFilas = cajas.last()->geometry().bottom() + 1 + 2;
  // detalle gets 500 minus the larger of 150 and the rows' height plus 20: with rows ending at
  // 101, alturaFilas is 104, 124 < 150, and detalle becomes 350.
  EXPECT_EQ(detalle.height(), 500 - std::max(150, alturaFilas + 20));
}

// Each pair drops one of the two models by name, so the refusal is checked for a missing left
// model and for a missing right model separately.
TEST(AgregarTotalizadores, TemplateWithoutModelsIsRefused) {
  auto doc = Casos()[1].Crear();
  for (const auto& [izq, der] : {std::pair{QStringLiteral("modelLeft"), QStringLiteral("otro")},
                                 std::pair{QStringLiteral("otro"), QStringLiteral("modelRight")}}) {
    auto r = TReport::LoadFromJson(PlantillaModelos(izq, der));
    try {
      // The third argument must appear in the refusal message after its fixed opening sentence; a
      // call that returns is reported as a failure naming the missing model.
      AgregarTotalizadores(*r, *doc, QStringLiteral("soporte@vorelin.cl"));
      ADD_FAILURE() << "accepted without " << (izq == QLatin1String("otro") ? "modelLeft" : "modelRight");
    } catch (const EVorelinFaltanEtiquetasModelo& e) {
      EXPECT_TRUE(e.message().startsWith(QStringLiteral("Faltan etiquetas modelo para totalizadores."))) << e.message().toStdString();
      EXPECT_TRUE(e.message().contains(QStringLiteral("soporte@vorelin.cl")));
    }
  }
}

}  // namespace
}  // namespace vorelin::test
