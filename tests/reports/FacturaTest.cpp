// The invoice fixture end to end: template, data sets, totals and stamp into a PDF that
// poppler reads as a person would, with the stamp decoded by ZXingReader.

#include "FacturaPrueba.h"

#include "core/Utils.h"
#include "platform/report/PdfExport.h"
#include "support/TestEnv.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorelin::test {
namespace {

// Builds the invoice fixture from the number 6 and the TED bytes read from the fixtures folder,
// and prepares it into a single page. It exports that page as PDF/A and then checks it twice: once
// as text through pdftotext, and once as the stamp that ZXingReader decodes from a 300 dpi
// rendering, which must match the TED byte for byte.
TEST(FacturaPdf, HeaderLinesTotalsAndStamp) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray ted = readFile(fixturesDir() + QStringLiteral("/report/ted-nunoa.xml"));
  auto plantilla = TReport::LoadFromJson(LeerFixtureReporte(QStringLiteral("factura-prueba.json")));
  TFacturaPrueba factura(6, ted);
  auto r = factura.Preparar(*plantilla);
  r->SilentMode = true;
  // Errors() is joined into the failure message so that a preparation that fails shows its reasons
  // instead of a bare false.
  ASSERT_TRUE(r->Prepare()) << r->Errors().join(u'\n').toStdString();
  ASSERT_EQ(r->Prepared().PageCount(), 1);
  const QString pdf = dir.filePath(QStringLiteral("factura.pdf"));
  TPdfExportFilter f;
  f.Options.Silent = true;
  f.Options.PDFA = true;
  f.Export(r->Prepared(), pdf);

  // -layout keeps each printed row on one text line, which the regular expressions below rely on;
  // "-" sends the text to standard output so it lands in texto.out.
  const auto texto = runCommand(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  ASSERT_EQ(texto.exitCode, 0);
  const QString t = QString::fromUtf8(texto.out);
  for (const QString& s : {QStringLiteral("SERVICIOS DE PRUEBA ÑUÑOA SPA"), QStringLiteral("R.U.T.: 76.543.210-3"),
                           QStringLiteral("FACTURA ELECTRÓNICA"), QStringLiteral("Número: 1500"),
                           QStringLiteral("S.I.I. SANTIAGO ORIENTE"), QStringLiteral("Fecha Emisión"),
                           QStringLiteral("Verifique documento: www.sii.cl"), QStringLiteral("20-02-2026")})
    EXPECT_TRUE(t.contains(s)) << s.toStdString() << "\n" << t.toStdString();
  // A line: unit price, quantity, no discount, amount, es-CL money.
  EXPECT_TRUE(t.contains(QRegularExpression(QStringLiteral("SRV-102\\s+Impresión en vinilo adhesivo\\s+\\$ 19\\.850\\s+2\\s+-\\s+\\$ 39\\.700"))))
      << t.toStdString();
  // The totals block in order, each row on its own line.
  QStringList filas;
  // The expected rows come from the same totals calculation and es-CL money format the report
  // uses, so they follow the document's amounts rather than fixed numbers.
  for (const TLineaTotal& l : CalcularTotales(factura.Documento)) filas << l.Caption + u' ' + FormatoMoneda(l.Total, true);
  qsizetype desde = 0;
  for (const QString& fila : filas) {
    const QRegularExpression re(QRegularExpression::escape(fila).replace(QStringLiteral("\\ "), QStringLiteral("\\s+")));
    const auto m = re.match(t, desde);
    ASSERT_TRUE(m.hasMatch()) << fila.toStdString() << "\n" << t.toStdString();
    // Searching from where the previous row ended makes the rows match only in the order
    // CalcularTotales gives them.
    desde = m.capturedEnd();
  }
  EXPECT_EQ(readFile(pdf).count("/Subtype /Image"), 0) << "the stamp is drawn as vector rectangles";
  // With -singlefile pdftoppm writes f.png with no page suffix, which is the name ZXingReader is
  // given next.
  const auto leido = runCommand(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
                                                             QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("f"))});
  ASSERT_EQ(leido.exitCode, 0);
  const auto zx = runCommand(QStringLiteral("ZXingReader"), {QStringLiteral("-format"), QStringLiteral("PDF417"),
                                                              QStringLiteral("-bytes"), dir.filePath(QStringLiteral("f.png"))});
  // -bytes prints the decoded symbol as raw bytes, so it compares directly with the TED file's
  // contents.
  EXPECT_EQ(zx.out, ted);
}

}  // namespace
}  // namespace vorelin::test
