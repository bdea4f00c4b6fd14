// The PDF417 stamp: setter rules, the automatic error level, failures that must clear the
// symbol, and the printed stamp read back by an independent decoder (ZXingReader) from
// poppler's rendering of the PDF.

#include "ReportTestUtil.h"
#include "platform/report/PDF417Barcode.h"

#include <QPainter>

#include <functional>

namespace vorelin::test {
namespace {

// Bytes that only byte compaction can hold: 5 codewords per 6 bytes, one latch codeword.
QByteArray Binarios(int n) {
  // Every byte is in 0x80..0xFF. Because 37 and 128 share no factor, any 128 consecutive bytes are
  // all different: i = 0 gives 0x80, i = 1 gives 0xA5, i = 2 gives 0xCA.
  QByteArray b(n, '\0');
  for (int i = 0; i < n; ++i) b[i] = static_cast<char>(0x80 + (i * 37) % 128);
  return b;
}

// Each case starts from a new barcode, applies one change and reads one value back. A setter given
// a value out of range leaves the default in place rather than clamping it: level 9 leaves 0, not
// 8, and line height 11 leaves 3, not 10. The last case passes poFixedColumn to Configure, so the
// 7 columns asked for become DataColumns.
TEST(PDF417Barcode, SetterRulesAndAutomaticLevel) {
  struct TCaso {
    const char* Nombre;
    std::function<void(TPDF417Barcode&)> Aplicar;
    std::function<int(const TPDF417Barcode&)> Leer;
    int Esperado;
  };
  // Between them, the automatic cases bracket each step of the level: it rises between 37 and 42,
  // between 152 and 162, and between 317 and 327 data codewords. Each count is 5 per 6 bytes plus
  // two more codewords, for example 42 bytes → 7 × 5 + 2 = 37.
  const std::vector<TCaso> casos = {
      {"ErrorLevel 9", [](auto& b) { b.SetErrorLevel(9); }, [](auto& b) { return b.ErrorLevel(); }, 0},
      {"ErrorLevel -1", [](auto& b) { b.SetErrorLevel(-1); }, [](auto& b) { return b.ErrorLevel(); }, 0},
      {"ErrorLevel 8", [](auto& b) { b.SetErrorLevel(8); }, [](auto& b) { return b.ErrorLevel(); }, 8},
      {"LineHeight 0", [](auto& b) { b.SetLineHeight(0); }, [](auto& b) { return b.LineHeight(); }, 3},
      {"LineHeight 11", [](auto& b) { b.SetLineHeight(11); }, [](auto& b) { return b.LineHeight(); }, 3},
      {"LineHeight 10", [](auto& b) { b.SetLineHeight(10); }, [](auto& b) { return b.LineHeight(); }, 10},
      {"DotSize 0", [](auto& b) { b.SetDotSize(0); }, [](auto& b) { return b.DotSize(); }, 1},
      {"DotSize 4", [](auto& b) { b.SetDotSize(4); }, [](auto& b) { return b.DotSize(); }, 4},
      {"FixedColumn -5", [](auto& b) { b.SetFixedColumn(-5); }, [](auto& b) { return b.FixedColumn(); }, 0},
      {"FixedRow -5", [](auto& b) { b.SetFixedRow(-5); }, [](auto& b) { return b.FixedRow(); }, 0},
      // The automatic level counts data codewords: 42 bytes are 37 (level 2), 48 are 42 (3),
      // 180 are 152 (3), 192 are 162 (4), 378 are 317 (4), 390 are 327 (5).
      {"auto, 42 bytes", [](auto& b) { b.SetData(Binarios(42)); }, [](auto& b) { return b.Matrix().ErrorLevel; }, 2},
      {"auto, 48 bytes", [](auto& b) { b.SetData(Binarios(48)); }, [](auto& b) { return b.Matrix().ErrorLevel; }, 3},
      {"auto, 180 bytes", [](auto& b) { b.SetData(Binarios(180)); }, [](auto& b) { return b.Matrix().ErrorLevel; }, 3},
      {"auto, 192 bytes", [](auto& b) { b.SetData(Binarios(192)); }, [](auto& b) { return b.Matrix().ErrorLevel; }, 4},
      {"auto, 378 bytes", [](auto& b) { b.SetData(Binarios(378)); }, [](auto& b) { return b.Matrix().ErrorLevel; }, 4},
      {"auto, 390 bytes", [](auto& b) { b.SetData(Binarios(390)); }, [](auto& b) { return b.Matrix().ErrorLevel; }, 5},
      {"fixed level 5 without the automatic option",
       [](auto& b) {
         // With the options cleared, the level is not chosen from the data, so the 5 set next
         // holds even for 42 bytes, where the automatic level would be 2.
         b.SetOptions(PDF417OptionsNone);
         b.SetErrorLevel(5);
         b.SetData(Binarios(42));
       },
       [](auto& b) { return b.Matrix().ErrorLevel; }, 5},
      {"fixed columns", [](auto& b) { b.Configure(Binarios(100), static_cast<int>(TPDF417Option::poFixedColumn), 5, 7, 0); },
       [](auto& b) { return b.Matrix().DataColumns; }, 7},
  };
  // A fresh barcode per case keeps one case's setters from changing another's default.
  for (const auto& c : casos) {
    TPDF417Barcode b;
    c.Aplicar(b);
    EXPECT_EQ(c.Leer(b), c.Esperado) << c.Nombre;
  }
}

TEST(PDF417Barcode, EmptyAndOversizedDataLeaveNoSymbol) {
  TPDF417Barcode b;
  b.SetData(Binarios(100));
  // A symbol must exist first; otherwise the Empty checks below could not tell a cleared symbol
  // from one that was never built.
  ASSERT_FALSE(b.Matrix().Empty());

  // Empty data: no symbol, no failure, a 1 × 1 bitmap.
  b.SetData(QByteArray());
  EXPECT_TRUE(b.Matrix().Empty());
  // With no symbol, the bitmap is 1 × 1 rather than 0 × 0.
  EXPECT_EQ(b.BitmapWidth(), 1);
  EXPECT_EQ(b.BitmapHeight(), 1);
  // Empty data is not an error, so LastError stays empty.
  EXPECT_TRUE(b.LastError().isEmpty());

  // Data too large for one symbol, and data over the encoder's byte limit: the earlier symbol
  // is gone and the message is the encoder's rule.
  for (int n : {2000, TPDF417Barcode::MaxDataBytes + 1}) {
    // A good symbol is rebuilt on each round, so each oversize attempt starts from a non-empty
    // matrix.
    b.SetData(Binarios(100));
    ASSERT_FALSE(b.Matrix().Empty());
    try {
      // 2000 binary bytes compact to more than 1660 codewords, over the 928 one PDF417 symbol can
      // hold. ADD_FAILURE rather than FAIL lets the loop go on to the second size.
      b.SetData(Binarios(n));
      ADD_FAILURE() << n << " bytes were accepted";
    } catch (const EPDF417TextTooBig& e) {
      EXPECT_EQ(e.message(), QStringLiteral("The text is too big"));
    }
    // The old matrix is cleared even though SetData threw, and LastError keeps the message, so a
    // caller that catches and goes on still sees both.
    EXPECT_TRUE(b.Matrix().Empty()) << n;
    EXPECT_EQ(b.LastError(), QStringLiteral("The text is too big"));
  }
}

// With zoom 0 and no automatic mode, nothing is drawn and DrawTo returns false. A zoom z gives
// DotSize × z pixels per module: 1 → 2 and 3 → 6. The automatic mode scales from the device
// resolution; the cases give 2 pixels at 96 dpi and 6 at 300 dpi.
TEST(PDF417Barcode, DrawToUsesZoomOrTheDevicesResolution) {
  TPDF417Barcode b;
  b.SetData(Binarios(60));
  b.SetDotSize(2);
  const TPDF417Matrix& m = b.Matrix();
  struct TCaso {
    int Zoom;
    bool Auto;
    int Dpi;
    bool Dibuja;
    int PixelesPorModulo;
  };
  for (const TCaso& c : {TCaso{0, false, 96, false, 0}, TCaso{1, false, 96, true, 2}, TCaso{3, false, 96, true, 6},
                         TCaso{0, true, 300, true, 6}, TCaso{0, true, 96, true, 2}}) {
    // The image leaves room for up to 8 pixels per module, plus a 10-pixel margin on each side; 3
    // is the default line height in modules.
    QImage img(m.Columns * 8 + 20, m.Rows * 3 * 8 + 20, QImage::Format_RGB32);
    // DrawTo's automatic mode reads the device's resolution, which QImage stores in dots per
    // metre: 300 dpi is about 11811.
    img.setDotsPerMeterX(qRound(c.Dpi / 0.0254));
    img.setDotsPerMeterY(qRound(c.Dpi / 0.0254));
    img.fill(Qt::white);
    QPainter p(&img);
    EXPECT_EQ(b.DrawTo(p, 10, 10, c.Zoom, c.Auto), c.Dibuja) << c.Zoom << " " << c.Auto;
    p.end();
    // When nothing was drawn, the image stays white and there is nothing to measure.
    if (!c.Dibuja) continue;
    // The start pattern begins with 8 dark modules; the symbol is Columns modules wide.
    int x = 10;
    while (x < img.width() && qGray(img.pixel(x, 10)) < 128) ++x;
    // The dark run along row 10 is the start pattern's first bar, 8 modules wide, so zoom 3 with
    // DotSize 2 gives 48 pixels.
    EXPECT_EQ(x - 10, 8 * c.PixelesPorModulo) << c.Zoom << " " << c.Auto << " " << c.Dpi;
    int y = 10;
    while (y < img.height() && qGray(img.pixel(10, y)) < 128) ++y;
    // Column 10 is dark on every row because each row begins with the start pattern, so the run
    // down it spans Rows × 3 modules.
    EXPECT_EQ(y - 10, m.Rows * 3 * c.PixelesPorModulo) << "rows are LineHeight modules high";
  }
}

// The stamp object's frame sizes as the document templates use them.
QByteArray PlantillaTimbres() {
  // The page template takes four values: %1 and %2 are the paper's width and height in mm, %3 is
  // the stamp's width, and %4 is both the band's height and the stamp's height.
  const QString pagina = QStringLiteral(R"({"paper":{"width":%1,"height":%2},"margins":{"left":5,"top":5,"right":5,"bottom":5},
    "bands":[{"kind":"masterData","dataSet":"frxMasterDataSet","height":%4,"objects":[
      {"type":"pdf417","name":"PDF4171","left":2,"top":2,"width":%3,"height":%4,
       "dataSet":"frxMasterDataSet","field":"Documento.TimbreSII_Impresion","locked":true}]}]})");
  // The first page is letter size (215.9 × 279.4) with a 90 × 36 frame; the second is 80 × 200
  // with a 68 × 40 frame.
  return QStringLiteral(R"({"format":"vorelin-report/1","name":"timbres","pages":[%1,%2]})")
      .arg(pagina.arg(215.9).arg(279.4).arg(90).arg(36), pagina.arg(80).arg(200).arg(68).arg(40))
      .toUtf8();
}

TEST(PDF417Object, StampReadsBackExactlyFromBothFrames) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray ted = TedFixture();
  ASSERT_TRUE(ted.contains("\xD1U\xD1OA"));  // Latin-1 "ÑUÑOA"

  TTableDataSet master(QStringLiteral("frxMasterDataSet"));
  master.AddRow({{QStringLiteral("Documento.TimbreSII_Impresion"), ted}});
  auto report = Cargar(PlantillaTimbres());
  report->RegisterDataSet(&master);
  report->SilentMode = true;
  // One master row over a template of two pages must give two pages, each with its own stamp.
  ASSERT_TRUE(report->Prepare()) << report->Errors().join(u'\n').toStdString();
  ASSERT_EQ(report->Prepared().PageCount(), 2);
  const QString pdf = dir.filePath(QStringLiteral("timbres.pdf"));
  EscribirPdf(report->Prepared(), pdf);

  struct TMarco {
    int Pagina;
    double AnchoMm, AltoMm;
  };
  for (const TMarco m : {TMarco{1, 90, 36}, TMarco{2, 68, 40}}) {
    for (int dpi : {300, 600}) {
      // The frame and a quiet zone of several millimetres around it.
      const QByteArray leido = LeerPdf417(Rasterizar(pdf, m.Pagina, dpi, false, QRectF(0, 0, m.AnchoMm + 20, m.AltoMm + 20)));
      // Only byte-exact equality shows that the Latin-1 bytes survived encoding, the PDF,
      // poppler's rendering and decoding.
      EXPECT_EQ(leido, ted) << "page " << m.Pagina << " at " << dpi << " dpi";
    }
    // Module size measured on poppler's 1200 dpi bitmap: the symbol's bounding box over the
    // module counts of the symbol that was drawn.
    const TPrimitive* simbolo = nullptr;
    // The stamp is the page's primitive that has a Symbol; that symbol gives the module counts
    // used below.
    for (const TPrimitive& p : report->Prepared().Pages[m.Pagina - 1].Items)
      if (p.Symbol) simbolo = &p;
    ASSERT_NE(simbolo, nullptr);
    // The frame starts 7 mm in (margin 5 plus left 2), so rendering from 3 mm to AnchoMm + 11 mm
    // leaves about 4 mm of white on each side.
    const QImage bits(Rasterizar(pdf, m.Pagina, 1200, true, QRectF(3, 3, m.AnchoMm + 8, m.AltoMm + 8)));
    ASSERT_FALSE(bits.isNull());
    ASSERT_EQ(bits.format(), QImage::Format_Mono);
    // In a mono image, palette index 0 can be either black or white, so the dark index is chosen
    // from its colour.
    const int negro = qGray(bits.color(0)) < 128 ? 0 : 1;
    // The sentinels start past the image's edges, so the first dark pixel sets all four bounds.
    int x0 = bits.width(), x1 = -1, y0 = bits.height(), y1 = -1;
    for (int y = 0; y < bits.height(); ++y) {
      for (int x = 0; x < bits.width(); ++x)
        if (bits.pixelIndex(x, y) == negro) {
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    }
    // 1200 dpi is 1200 / 25.4 ≈ 47.24 pixels per mm.
    const double pxPorMm = 1200 / 25.4;
    const double anchoModuloMm = (x1 - x0 + 1) / pxPorMm / simbolo->Symbol->Columns;
    const double altoFilaMm = (y1 - y0 + 1) / pxPorMm / simbolo->Symbol->Rows;
    // The symbol fills the frame to 0.1 mm in both directions, so module width and row height are
    // scaled separately to the frame's shape.
    EXPECT_NEAR((x1 - x0 + 1) / pxPorMm, m.AnchoMm, 0.1) << "the symbol fills the frame's width";
    EXPECT_NEAR((y1 - y0 + 1) / pxPorMm, m.AltoMm, 0.1) << "the symbol fills the frame's height";
    // Whatever the frame, a module is kept at 0.17 mm wide or more.
    EXPECT_GE(anchoModuloMm, 0.17) << m.AnchoMm << " x " << m.AltoMm;
    // A row stays between 2.5 and 3.6 module widths high, near the 3:1 line height, even when the
    // frame's shape stretches it.
    EXPECT_GT(altoFilaMm / anchoModuloMm, 2.5) << m.AnchoMm << " x " << m.AltoMm;
    EXPECT_LT(altoFilaMm / anchoModuloMm, 3.6) << m.AnchoMm << " x " << m.AltoMm;
    EXPECT_EQ(simbolo->Symbol->ErrorLevel, 5);
  }
}

TEST(PDF417Object, TextGoesInAsLatin1AndOneCopyServesManyDocuments) {
  // The same template copy prepares two documents; the second's stamp is too big. Its page
  // must carry no symbol (not the first document's) and the error names the object.
  const QByteArray json = Plantilla(QStringLiteral(R"({"kind":"masterData","dataSet":"frxMasterDataSet","height":40,"objects":[
      {"type":"pdf417","name":"PDF4171","left":0,"top":0,"width":90,"height":36,"frame":{"lines":"all"},
       "dataSet":"frxMasterDataSet","field":"Documento.TimbreSII_Impresion"}]})"));
  // Clone gives a copy that is prepared twice below, so nothing from the first preparation may
  // leak into the second.
  auto plantilla = Cargar(json);
  auto copia = plantilla->Clone();
  copia->SilentMode = true;

  TTableDataSet doc1(QStringLiteral("frxMasterDataSet"));
  doc1.AddRow({{QStringLiteral("Documento.TimbreSII_Impresion"), QStringLiteral("Ñuñoa €")}});
  copia->RegisterDataSet(&doc1);
  ASSERT_TRUE(copia->Prepare());
  // The lambda returns the symbol of the primitive named PDF4171 on the first page, or nullptr
  // when that page has none.
  const auto simbolo = [](const TReport& r) -> std::shared_ptr<const TPDF417Matrix> {
    for (const TPrimitive& p : r.Prepared().Pages.at(0).Items)
      if (p.Name == QLatin1String("PDF4171")) return p.Symbol;
    return nullptr;
  };
  ASSERT_NE(simbolo(*copia), nullptr);
  // The expected matrix is encoded directly at level 5 with the object's own DataColumns, so
  // comparing Bits tests only how the text was turned into bytes. If the object is not found, 0
  // columns are used.
  const TPDF417Matrix esperado =
      EncodePDF417(QByteArray("\xD1u\xF1oa ?"), 5, copia->FindObject(QStringLiteral("pdf4171"))
                                                       ? static_cast<TPDF417Object*>(copia->FindObject(QStringLiteral("pdf4171")))
                                                             ->Barcode()
                                                             .Matrix()
                                                             .DataColumns
                                                       : 0);
  EXPECT_EQ(simbolo(*copia)->Bits, esperado.Bits) << "ñ as its single Latin-1 byte, € as ?";

  // The sets are cleared before a new set is registered under the same name, so the copy reads the
  // new row and not the old one.
  copia->ClearDataSets();
  TTableDataSet doc2(QStringLiteral("frxMasterDataSet"));
  doc2.AddRow({{QStringLiteral("Documento.TimbreSII_Impresion"), Binarios(3000)}});
  copia->RegisterDataSet(&doc2);
  // 3000 binary bytes are beyond one symbol, so silent preparation returns false.
  EXPECT_FALSE(copia->Prepare());
  // The page shows no symbol at all; the symbol built for the first document is not reused.
  EXPECT_EQ(simbolo(*copia), nullptr);
  ASSERT_EQ(copia->Errors().size(), 1);
  // The error is the object's name, a colon and the encoder's message, and it appears only once.
  EXPECT_EQ(copia->Errors().first(), QStringLiteral("PDF4171: The text is too big"));
  // The frame is still drawn.
  bool marco = false;
  // The frame is drawn even though the stamp failed.
  for (const TPrimitive& p : copia->Prepared().Pages.at(0).Items) marco |= p.Name == QLatin1String("PDF4171") && p.Frame.Any();
  EXPECT_TRUE(marco);

  // Not silent: the same failure raises.
  copia->SilentMode = false;
  EXPECT_THROW(copia->Prepare(), EReportError);

  // Empty data: an empty frame and no error.
  copia->ClearDataSets();
  TTableDataSet vacio(QStringLiteral("frxMasterDataSet"));
  vacio.AddRow({{QStringLiteral("Documento.TimbreSII_Impresion"), QByteArray()}});
  copia->RegisterDataSet(&vacio);
  // Unlike the oversized text, an empty stamp is not a failure, so Prepare returns true.
  EXPECT_TRUE(copia->Prepare());
  EXPECT_EQ(simbolo(*copia), nullptr);
}

}  // namespace
}  // namespace vorelin::test
