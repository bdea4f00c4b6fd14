// The report engine: templates refused with the place of their fault, objects found, added
// and removed on a copy, preparation of bands over data sets, and the PDF as poppler sees it.

#include "ReportTestUtil.h"

#include "base/Currency.h"

#include <QFile>

#include <stdexcept>
#include <QRegularExpression>

namespace vorelin::test {
namespace {

// Each bad template must throw EReportTemplateError whose message holds both the place and the
// problem. The place is a JSON path such as pages[0].bands[0].objects[0], followed by the object's
// name in quotes, or "byte" when the text is not JSON at all.
TEST(ReportTemplate, BadTemplatesAreRefusedNamingThePlace) {
  QString profundo = QStringLiteral("Documento");
  // The path is "Documento" followed by 300 ".Nivel" parts, 301 levels in all, as the first
  // message about depth reports.
  for (int i = 0; i < 300; ++i) profundo += QStringLiteral(".Nivel");
  // %1 takes one object inside a summary band of height 10.
  const QString objeto = QStringLiteral(R"({"kind":"summary","height":10,"objects":[%1]})");
  struct TCaso {
    QByteArray Json;
    QString Lugar;
    QString Problema;
  };
  // The deep path is refused when the template loads, both as a bracketed field in a text and as a
  // stamp's field, not later while preparing. Unknown keys, a missing dataSet, an unparsable
  // colour, an unknown operator and a paper that is too small are refused in the same way.
  const std::vector<TCaso> casos = {
      {"<?xml version=\"1.0\"?><frxReport/>", QStringLiteral("byte"), QStringLiteral("no es JSON")},
      {R"({"format":"other-report/3","pages":[]})", QStringLiteral("format"), QStringLiteral("\"other-report/3\" no reconocido")},
      {R"({"name":"x","pages":[]})", QStringLiteral("format"), QStringLiteral("falta la marca de formato")},
      {R"({"format":"vorelin-report/1","pages":[]})", QStringLiteral("pages"), QStringLiteral("no tiene páginas")},
      {Plantilla(objeto.arg(R"({"type":"gauge","name":"g1"})")), QStringLiteral("pages[0].bands[0].objects[0] (\"g1\")"),
       QStringLiteral("tipo de objeto desconocido \"gauge\"")},
      {Plantilla(objeto.arg(R"({"type":"text","name":"t1","width":-3,"height":5})")),
       QStringLiteral("pages[0].bands[0].objects[0] (\"t1\")"), QStringLiteral("\"width\" no puede ser negativo")},
      {Plantilla(R"({"kind":"summary","name":"resumen","height":-1})"), QStringLiteral("pages[0].bands[0] (\"resumen\")"),
       QStringLiteral("\"height\" no puede ser negativo")},
      {Plantilla(objeto.arg(QStringLiteral(R"({"type":"text","name":"hondo","text":"[%1]"})").arg(profundo))),
       QStringLiteral("(\"hondo\")"), QStringLiteral("tiene 301 niveles")},
      {Plantilla(objeto.arg(R"({"type":"pdf417","name":"p","field":")" + profundo + R"("})")),
       QStringLiteral("(\"p\")"), QStringLiteral("niveles")},
      {Plantilla(objeto.arg(R"({"type":"text","name":"t","colour":"#ff0000"})")), QStringLiteral("(\"t\")"),
       QStringLiteral("clave desconocida \"colour\"")},
      {Plantilla(R"({"kind":"masterData","name":"lineas","height":5})"), QStringLiteral("(\"lineas\")"),
       QStringLiteral("necesita \"dataSet\"")},
      {Plantilla(objeto.arg(R"({"type":"rect","name":"r","fill":"rojo"})")), QStringLiteral("(\"r\")"),
       QStringLiteral("no es un color")},
      {Plantilla(R"({"kind":"summary","height":5,"visibleIf":{"field":"a","op":"~"}})"),
       QStringLiteral("pages[0].bands[0].visibleIf[0]"), QStringLiteral("operador desconocido")},
      {Plantilla(QStringLiteral(), 100, 5), QStringLiteral("pages[0].paper"), QStringLiteral("al menos 10")},
  };
  for (const TCaso& c : casos) {
    try {
      TReport::LoadFromJson(c.Json);
      // ADD_FAILURE keeps the loop going, so one accepted template does not hide the later cases;
      // the first 120 bytes identify which one was accepted.
      ADD_FAILURE() << "accepted: " << c.Json.left(120).toStdString();
    } catch (const EReportTemplateError& e) {
      EXPECT_TRUE(e.message().contains(c.Lugar)) << e.message().toStdString();
      EXPECT_TRUE(e.message().contains(c.Problema)) << e.message().toStdString();
    }
  }
}

// A small invoice-like template: page header, a master band, lines with their header, the
// references band that has no records, a summary and a page footer with page numbers.
QByteArray PlantillaFactura(double alturaLinea = 6) {
  // %1 is the height of the lines band and of its three objects. A field is written as [name], a
  // filter follows "|", and a field may also be written with its data set and its name in quotes.
  return Plantilla(QStringLiteral(R"(
    {"kind":"pageHeader","name":"cabecera","height":12,"objects":[
      {"type":"text","name":"titulo","left":0,"top":0,"width":120,"height":8,"text":"[Documento.Emisor.RazonSocial|upper]",
       "font":{"family":"DejaVu Sans","size":12,"bold":true}}]},
    {"kind":"masterData","name":"maestro","dataSet":"frxMasterDataSet","height":10,"objects":[
      {"type":"text","name":"folio","left":0,"top":0,"width":80,"height":6,"text":"Número: [Documento.NumeroDeFolio]"},
      {"type":"text","name":"vence","left":90,"top":0,"width":80,"height":6,"text":"Vence: [Documento.FechaVencimiento|date:dd-MM-yyyy]",
       "visibleIf":{"field":"Documento.FechaVencimiento","op":"notEmpty"}}]},
    {"kind":"header","name":"headerLineas","for":"lineas","height":6,"repeatOnNewPage":true,"objects":[
      {"type":"text","name":"hCodigo","left":0,"top":0,"width":30,"height":6,"text":"Código"}]},
    {"kind":"detailData","name":"lineas","dataSet":"frxDetailDataSet","height":%1,"canGrow":true,"objects":[
      {"type":"text","name":"codigo","left":0,"top":0,"width":30,"height":%1,"text":"[Codigo]"},
      {"type":"text","name":"descripcion","left":30,"top":0,"width":60,"height":%1,"text":"[frxDetailDataSet.\"Descripcion\"]","canGrow":true},
      {"type":"text","name":"precio","left":150,"top":0,"width":30,"height":%1,"text":"[Precio]","hAlign":"right"}]},
    {"kind":"header","name":"headerReferencias","for":"referencias","height":6,"objects":[
      {"type":"text","name":"hRef","left":0,"top":0,"width":60,"height":6,"text":"Referencias"}]},
    {"kind":"detailData","name":"referencias","dataSet":"frxReferencesDataSet","height":6,"objects":[
      {"type":"text","name":"folioRef","left":0,"top":0,"width":60,"height":6,"text":"[Folio]"}]},
    {"kind":"summary","name":"resumen","height":8,"objects":[
      {"type":"text","name":"fin","left":0,"top":0,"width":60,"height":6,"text":"Fin del documento"}]},
    {"kind":"pageFooter","name":"pie","height":10,"objects":[
      {"type":"text","name":"pagina","left":0,"top":2,"width":60,"height":6,"text":"Página [Page#] de [TotalPages#]"}]}
  )")
                       .arg(alturaLinea));
}

struct TDatosFactura {
  // Each set's name is the one the template's bands and fields refer to.
  TTableDataSet Master{QStringLiteral("frxMasterDataSet")};
  // Lineas and Referencias get their field names when they are built; Referencias never receives a
  // row.
  TTableDataSet Lineas{QStringLiteral("frxDetailDataSet"), {QStringLiteral("Codigo"), QStringLiteral("Descripcion"), QStringLiteral("Precio")}};
  TTableDataSet Referencias{QStringLiteral("frxReferencesDataSet"), {QStringLiteral("Folio")}};
  // When vence is left out it is a null QDate, which the notEmpty condition on "vence" treats as
  // empty, so the first case shows no "Vence:" text.
  explicit TDatosFactura(int lineas, QDate vence = {}) {
    Master.AddRow({{QStringLiteral("Documento.Emisor.RazonSocial"), QStringLiteral("Servicios Ñuñoa SpA")},
                   {QStringLiteral("Documento.NumeroDeFolio"), 1500},
                   {QStringLiteral("Documento.FechaVencimiento"), vence}});
    for (int i = 1; i <= lineas; ++i)
      Lineas.AddRow({{QStringLiteral("Codigo"), QStringLiteral("P%1").arg(i)},
                     {QStringLiteral("Descripcion"), QStringLiteral("Artículo %1").arg(i)},
                     {QStringLiteral("Precio"), QVariant::fromValue(Currency::fromInt(i * 1000))}});
  }
  void Registrar(TReport& r) {
    r.RegisterDataSet(&Master);
    r.RegisterDataSet(&Lineas);
    r.RegisterDataSet(&Referencias);
  }
};

// The texts are kept in the order they were placed, so comparing lists checks the order as well as
// the content.
QStringList Textos(const TPreparedPage& p) {
  QStringList out;
  for (const TPrimitive& it : p.Items)
    if (it.Kind == TPrimitive::TKind::Text) out << it.Text;
  return out;
}

TEST(ReportPreparation, BandsOverDataSetsPageBreaksAndConditions) {
  // One loaded template is cloned for each case, so every case starts from the same objects.
  auto plantilla = Cargar(PlantillaFactura());
  {
    // Two lines, no references, no due date.
    auto r = plantilla->Clone();
    TDatosFactura datos(2);
    datos.Registrar(*r);
    ASSERT_TRUE(r->Prepare());
    ASSERT_EQ(r->Prepared().PageCount(), 1);
    const QStringList t = Textos(r->Prepared().Pages[0]);
    // The title is uppercased by the |upper filter. The lines header appears once. The references
    // header is missing because its set has no rows. The footer already knows the total of 1 page.
    EXPECT_EQ(t, (QStringList{QStringLiteral("SERVICIOS ÑUÑOA SPA"), QStringLiteral("Número: 1500"), QStringLiteral("Código"),
                              QStringLiteral("P1"), QStringLiteral("Artículo 1"), QStringLiteral("1000"), QStringLiteral("P2"),
                              QStringLiteral("Artículo 2"), QStringLiteral("2000"), QStringLiteral("Fin del documento"),
                              QStringLiteral("Página 1 de 1")}))
        << t.join(u'|').toStdString();
  }
  {
    // Enough lines for three pages: the lines header repeats, the page numbers count all
    // pages, the due date shows when there is one.
    auto r = plantilla->Clone();
    // 90 lines of 6 mm do not fit on one letter page; they need exactly three.
    TDatosFactura datos(90, QDate(2026, 4, 1));
    datos.Registrar(*r);
    ASSERT_TRUE(r->Prepare());
    const int n = r->Prepared().PageCount();
    ASSERT_EQ(n, 3);
    for (int i = 0; i < n; ++i) {
      const QStringList t = Textos(r->Prepared().Pages[i]);
      // repeatOnNewPage puts the lines header on every page, and only once per page.
      EXPECT_EQ(t.count(QStringLiteral("Código")), 1) << "page " << i + 1;
      // TotalPages# is known only after every page is laid out, yet page 1 already reads "de 3".
      EXPECT_TRUE(t.contains(QStringLiteral("Página %1 de 3").arg(i + 1))) << t.join(u'|').toStdString();
      // Nothing is placed over the page footer.
      for (const TPrimitive& p : r->Prepared().Pages[i].Items) {
        if (p.Name != QLatin1String("pagina")) {
          // The limit takes the footer's 10 mm height and another 10 mm off the 279.4 mm page
          // height; 1e-6 allows for rounding.
          EXPECT_LE(p.Rect.bottom(), 279.4 - 10 - 10 + 1e-6) << p.Name.toStdString();
        }
      }
    }
    EXPECT_TRUE(Textos(r->Prepared().Pages[0]).contains(QStringLiteral("Vence: 01-04-2026")));
    // The last generated line lands on the last page, so no line is lost at a page break.
    EXPECT_TRUE(Textos(r->Prepared().Pages[2]).contains(QStringLiteral("P90")));
  }
  {
    // A description of three lines grows its band; the next band starts below it.
    auto r = plantilla->Clone();
    TDatosFactura datos(0);
    // CRLF separates lines, so the description is three lines high and its canGrow band grows past
    // 6 mm.
    datos.Lineas.AddRow({{QStringLiteral("Codigo"), QStringLiteral("A")},
                         {QStringLiteral("Descripcion"), QStringLiteral("uno\r\ndos\r\ntres")},
                         {QStringLiteral("Precio"), 1}});
    // Row B gives only Codigo; its other fields are simply absent.
    datos.Lineas.AddRow({{QStringLiteral("Codigo"), QStringLiteral("B")}});
    datos.Registrar(*r);
    ASSERT_TRUE(r->Prepare());
    double altoA = 0, topB = 0, topA = 0;
    for (const TPrimitive& p : r->Prepared().Pages[0].Items) {
      if (p.Name == QLatin1String("descripcion") && p.Text.startsWith(QLatin1String("uno"))) altoA = p.Rect.height(), topA = p.Rect.top();
      if (p.Name == QLatin1String("codigo") && p.Text == QLatin1String("B")) topB = p.Rect.top();
    }
    EXPECT_GT(altoA, 9.0) << "three lines of 9 pt need more than 9 mm";
    // B's band begins where A's grown band ends, so the grown height, not the band's 6 mm, sets
    // the next top.
    EXPECT_NEAR(topB, topA + altoA, 0.01);
  }
  {
    // An unknown field is an error of the object; silent preparation goes on.
    auto r = plantilla->Clone();
    r->SilentMode = true;
    TDatosFactura datos(1);
    datos.Registrar(*r);
    // "FIN" finds the object "fin" without regard to case; its text is replaced on this copy only.
    static_cast<TTextObject*>(r->FindObject(QStringLiteral("FIN")))->Text = QStringLiteral("[Documento.NoExiste]");
    // The sets are registered again in another order, and the references set is left out; lookup
    // is by name, and the test only requires the fin error to be among the errors.
    r->ClearDataSets();
    r->RegisterDataSet(&datos.Lineas);
    r->RegisterDataSet(&datos.Master);
    EXPECT_FALSE(r->Prepare());
    // The error uses the object's name as it is written in the template, not the case it was
    // looked up with.
    EXPECT_TRUE(r->Errors().contains(QStringLiteral("fin: campo desconocido [Documento.NoExiste]"))) << r->Errors().join(u'\n').toStdString();
  }
}

// A data set whose values fail as a store's or a document's might.
class TDatosQueFallan : public IReportDataSet {
 public:
  QString Name() const override { return QStringLiteral("frxMasterDataSet"); }
  int RecordCount() const override { return 1; }
  // Every field claims to exist, so each failure comes from Value and not from a missing field.
  bool HasField(const QString&) const override { return true; }
  QVariant Value(const QString& field, int) const override {
    // The stamp's field throws the report's own exception type; every other field throws
    // std::out_of_range, an exception from outside the report.
    if (field == QLatin1String("Documento.TimbreSII_Impresion")) throw EReportError(QStringLiteral("Documento Electrónico no cargado"));
    throw std::out_of_range("índice fuera de rango");
  }
};

TEST(ReportPreparation, FailingValuesAreErrorsOfTheirObjects) {
  auto r = Cargar(Plantilla(R"({"kind":"summary","height":40,"objects":[
      {"type":"text","name":"texto","left":0,"top":0,"width":50,"height":5,"text":"[Documento.Neto]"},
      {"type":"pdf417","name":"PDF4171","left":0,"top":5,"width":90,"height":36,"field":"Documento.TimbreSII_Impresion"}]})"));
  TDatosQueFallan datos;
  r->RegisterDataSet(&datos);
  r->SilentMode = true;
  // Both kinds of exception become "name: message" errors instead of stopping preparation, listed
  // in the order of the objects in the band.
  EXPECT_FALSE(r->Prepare());
  EXPECT_EQ(r->Errors(), (QStringList{QStringLiteral("texto: índice fuera de rango"),
                                      QStringLiteral("PDF4171: Documento Electrónico no cargado")}));
  EXPECT_EQ(r->Prepared().PageCount(), 1) << "the rest of the report is prepared";
}

TEST(ReportPreparation, ObjectsOnACopyLeaveTheTemplateAlone) {
  auto plantilla = Cargar(PlantillaFactura());
  // The template's JSON is saved first, so any change that reaches the template through the copy
  // will show.
  const QByteArray antes = plantilla->SaveToJson();
  auto copia = plantilla->Clone();
  // The lookup uses the name in capitals, so this finds "descripcion" only if names compare
  // without letter case.
  ASSERT_NE(copia->FindObject(QStringLiteral("DESCRIPCION")), nullptr) << "names compare without letter case";
  ASSERT_NE(copia->FindBand(QStringLiteral("HEADERlineas")), nullptr);
  // RemoveObject returns true when it found and removed the object.
  EXPECT_TRUE(copia->RemoveObject(copia->FindObject(QStringLiteral("precio"))));
  auto nuevo = std::make_unique<TTextObject>();
  nuevo->Name = QStringLiteral("agregado");
  nuevo->Text = QStringLiteral("CEDIBLE");
  // AddObject takes the unique_ptr, so the band owns the new object from here on.
  copia->FindBand(QStringLiteral("resumen"))->AddObject(std::move(nuevo));
  EXPECT_EQ(copia->FindObject(QStringLiteral("precio")), nullptr);
  EXPECT_NE(copia->FindObject(QStringLiteral("agregado")), nullptr);
  // The template's JSON is unchanged, so Clone copied the bands and objects instead of sharing
  // them.
  EXPECT_EQ(plantilla->SaveToJson(), antes);
  EXPECT_NE(plantilla->FindObject(QStringLiteral("precio")), nullptr);
  EXPECT_EQ(plantilla->FindObject(QStringLiteral("agregado")), nullptr);
  // What is written reads back to the same template.
  EXPECT_EQ(Cargar(copia->SaveToJson())->SaveToJson(), copia->SaveToJson());
}

TEST(ReportPreparation, CrossTabSumsByRowAndColumn) {
  auto r = Cargar(Plantilla(R"({"kind":"summary","name":"resumen","height":8,"canGrow":true,"objects":[
      {"type":"crossTab","name":"ventas","left":0,"top":0,"width":120,"height":10,"rowHeight":5,
       "dataSet":"ventas","rowField":"Mes","columnField":"Tipo","valueField":"Neto","totalCaption":"Total"}]},
     {"kind":"summary","name":"fin","height":5,"objects":[{"type":"text","name":"finTexto","left":0,"top":0,"width":50,"height":5,"text":"fin"}]})"));
  TTableDataSet ventas(QStringLiteral("ventas"));
  // Each call adds one sale with its month, type and net amount.
  const auto fila = [&](const char* mes, const char* tipo, int neto) {
    ventas.AddRow({{QStringLiteral("Mes"), QString::fromUtf8(mes)}, {QStringLiteral("Tipo"), QString::fromUtf8(tipo)},
                   {QStringLiteral("Neto"), QVariant::fromValue(Currency::fromInt(neto))}});
  };
  fila("enero", "FE", 100);
  fila("enero", "NCE", -30);
  fila("febrero", "FE", 50);
  // The second enero FE row adds to the first: 100 + 25 = 125.
  fila("enero", "FE", 25);
  r->RegisterDataSet(&ventas);
  ASSERT_TRUE(r->Prepare());
  // The first cell (top-left) is empty. Row totals are 125 − 30 = 95 and 50. Column totals are 175
  // and −30, with 145 in the corner. febrero has no NCE sale, so its cell is empty rather than 0.
  EXPECT_EQ(Textos(r->Prepared().Pages[0]),
            (QStringList{QString(), QStringLiteral("FE"), QStringLiteral("NCE"), QStringLiteral("Total"),  //
                         QStringLiteral("enero"), QStringLiteral("125"), QStringLiteral("-30"), QStringLiteral("95"),
                         QStringLiteral("febrero"), QStringLiteral("50"), QString(), QStringLiteral("50"),
                         QStringLiteral("Total"), QStringLiteral("175"), QStringLiteral("-30"), QStringLiteral("145"),
                         QStringLiteral("fin")}));
  double finTop = 0;
  for (const TPrimitive& p : r->Prepared().Pages[0].Items)
    if (p.Name == QLatin1String("finTexto")) finTop = p.Rect.top();
  // The first band starts at 10. The table's four rows (header, enero, febrero, total) of 5 mm
  // each grow the band from 8 to 20 mm, so the next band starts at 30.
  EXPECT_DOUBLE_EQ(finTop, 10 + 4 * 5) << "the band grew to the table's four rows";
}

TEST(ReportPdf, WhatPopplerSees) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto plantilla = Cargar(PlantillaFactura());
  plantilla->Pages[0]->BackgroundColor = QColor(QStringLiteral("#ffe0e0"));
  // A family that does not exist must not make the export fail.
  static_cast<TTextObject*>(plantilla->FindObject(QStringLiteral("fin")))->Font.Family = QStringLiteral("Fuente Que No Existe");

  // Three copies of a document appended into one report.
  TPreparedReport tres;
  // Each copy prepares one page; Append places the three copies one after the other in one
  // three-page report.
  for (int i = 0; i < 3; ++i) {
    auto copia = plantilla->Clone();
    TDatosFactura datos(2);
    datos.Registrar(*copia);
    ASSERT_TRUE(copia->Prepare());
    tres.Append(copia->Prepared());
  }
  const QString pdf = dir.filePath(QStringLiteral("tres.pdf"));
  {
    TPdfExportFilter f;
    f.Options.Silent = true;
    f.Options.PDFA = true;
    f.Options.Title = QStringLiteral("Factura Electrónica 1500");
    f.Options.Author = QStringLiteral("Servicios Ñuñoa SpA");
    f.Options.Subject = QStringLiteral("Documento tributario");
    f.Options.Keywords = QStringLiteral("DTE 33");
    f.Options.Background = false;
    bool abierto = false;
    // The Opener only records whether it was called, so a silent export can be shown to open
    // nothing.
    f.Opener = [&](const QString&) { return abierto = true; };
    // A fixed Clock makes the creation date in both the Info dictionary and the XMP predictable.
    f.Clock = [] { return QDateTime(QDate(2026, 3, 2), QTime(10, 15, 42), Qt::UTC); };
    f.Export(tres, pdf);
    EXPECT_FALSE(abierto) << "a silent export opens nothing";
  }
  const QString info = PdfInfo(pdf);
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n")))) << info.toStdString();
  // 612 × 792 points is 8.5 × 11 inches, the 215.9 × 279.4 mm paper of the template.
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+612 x 792 pts \\(letter\\)")))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Factura Electrónica 1500")))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Creator:\\s+Vorelin")))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("CreationDate:.*10:15:42 2026")))) << info.toStdString();
  const QString meta = PdfInfo(pdf, {QStringLiteral("-meta")});
  // With the PDFA option, the XMP declares PDF/A part 1, conformance B.
  EXPECT_TRUE(meta.contains(QStringLiteral("<pdfaid:part>1</pdfaid:part>"))) << meta.toStdString();
  EXPECT_TRUE(meta.contains(QStringLiteral("<pdfaid:conformance>B</pdfaid:conformance>")));
  EXPECT_TRUE(meta.contains(QStringLiteral("Servicios Ñuñoa SpA")));
  // The Subject option goes into the XMP as dc:description.
  EXPECT_TRUE(meta.contains(QStringLiteral("<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Documento tributario")));
  EXPECT_TRUE(meta.contains(QStringLiteral("<pdf:Keywords>DTE 33</pdf:Keywords>")));
  EXPECT_TRUE(meta.contains(QStringLiteral("<xmp:CreateDate>2026-03-02T10:15:42Z</xmp:CreateDate>")));

  // Every font embedded; the unknown family fell back to the default one.
  const auto fonts = runCommand(QStringLiteral("pdffonts"), {pdf});
  ASSERT_EQ(fonts.exitCode, 0);
  // pdffonts prints two header lines before the first font, and mid(2) skips them.
  const QStringList lineas = QString::fromUtf8(fonts.out).split(u'\n', Qt::SkipEmptyParts).mid(2);
  ASSERT_FALSE(lineas.isEmpty());
  for (const QString& l : lineas) {
    // Each line's fields after the type and encoding are emb, sub, uni and the object number; the
    // pattern requires emb to be "yes".
    EXPECT_TRUE(l.contains(QRegularExpression(QStringLiteral("\\s+yes\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+$")))) << l.toStdString();
    // Every font is DejaVu Sans, including the one the unknown family fell back to.
    EXPECT_TRUE(l.contains(QStringLiteral("DejaVuSans"))) << l.toStdString();
  }
  // Page 2 holds the second copy, and its text layer has each line exactly once.
  EXPECT_EQ(PdfText(pdf, 2).count(QStringLiteral("Artículo 1")), 1);

  // The page background only with Background set.
  for (bool fondo : {false, true}) {
    TPdfExportFilter f;
    f.Options.Silent = true;
    f.Options.Background = fondo;
    // "2" exports only the second page of the three.
    f.Options.PageRange = QStringLiteral("2");
    const QString uno = dir.filePath(QStringLiteral("fondo-%1.pdf").arg(fondo));
    f.Export(tres, uno);
    EXPECT_TRUE(PdfInfo(uno).contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
    const QImage img(Rasterizar(uno, 1, 20));
    // At 20 dpi, pixel (2,2) lies in the page margin: white without the background, tinted with
    // it.
    EXPECT_EQ(img.pixelColor(2, 2) == QColor(255, 255, 255), !fondo) << fondo;
  }
}

TEST(ReportPdf, AFailedExportLeavesNoFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString destino = dir.filePath(QStringLiteral("existente.pdf"));
  writeFile(destino, "contenido anterior");
  TPdfExportFilter f;
  f.Options.Silent = true;
  TPreparedReport vacio;
  // An empty prepared report cannot be exported, and the file already at the path keeps its
  // content.
  EXPECT_THROW(f.Export(vacio, destino), EPdfExportError);
  EXPECT_EQ(readFile(destino), QByteArray("contenido anterior"));

  auto r = Cargar(PlantillaFactura());
  TDatosFactura datos(1);
  datos.Registrar(*r);
  ASSERT_TRUE(r->Prepare());
  // The range is out of bounds for a one-page report, so the export throws before anything is
  // written.
  f.Options.PageRange = QStringLiteral("7-9");
  EXPECT_THROW(f.Export(r->Prepared(), destino), EPdfExportError);
  EXPECT_EQ(readFile(destino), QByteArray("contenido anterior"));
  f.Options.PageRange.clear();
  const QString sinCarpeta = dir.filePath(QStringLiteral("no-existe/doc.pdf"));
  // When the target folder does not exist, the export fails and no file is made.
  EXPECT_THROW(f.Export(r->Prepared(), sinCarpeta), EPdfExportError);
  EXPECT_FALSE(QFile::exists(sinCarpeta));
  // The only file left in the folder is the one that was there before, so a failed export leaves
  // nothing behind.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("existente.pdf")});
}

TEST(ReportPdf, PageRanges) {
  struct TCaso {
    QString Rango;
    QList<int> Paginas;
  };
  // Ranges give zero-based page indices. "3-" runs to the last page. A repeat is dropped, and the
  // order of first mention is kept ("2,2,1" gives 1 then 0). An end past the count is cut back
  // ("9-40" gives pages 8 and 9).
  for (const TCaso& c : {TCaso{QStringLiteral("1,3,5-7"), {0, 2, 4, 5, 6}}, TCaso{QStringLiteral("3-"), {2, 3, 4, 5, 6, 7, 8, 9}},
                         TCaso{QStringLiteral("2,2,1"), {1, 0}}, TCaso{QStringLiteral("9-40"), {8, 9}}})
    EXPECT_EQ(ParsePageRange(c.Rango, 10), c.Paginas) << c.Rango.toStdString();
  // A range with no page inside the count ("11-12") is refused, unlike "9-40", as are a reversed
  // range, page 0, a letter and a ";" separator.
  for (const QString& malo : {QStringLiteral("a"), QStringLiteral("3-1"), QStringLiteral("0"), QStringLiteral("11-12"), QStringLiteral("1;2")})
    EXPECT_THROW(ParsePageRange(malo, 10), EPdfExportError) << malo.toStdString();
}

}  // namespace
}  // namespace vorelin::test
