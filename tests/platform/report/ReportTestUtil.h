#pragma once
// Shared helpers of the report engine tests: small templates, the TED fixture, PDF checks by
// poppler's tools and a private temporary folder.

#include "platform/report/PdfExport.h"
#include "platform/report/Report.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vorelin::test {

inline QByteArray TedFixture() { return readFile(fixturesDir() + QStringLiteral("/report/ted-nunoa.xml")); }

// A one-page template: paper and bands given as JSON text.
inline QByteArray Plantilla(const QString& bands, double w = 215.9, double h = 279.4) {
  return QStringLiteral(R"({"format":"vorelin-report/1","name":"prueba","pages":[{"paper":{"width":%1,"height":%2},
    "margins":{"left":10,"top":10,"right":10,"bottom":10},"bands":[%3]}]})")
      .arg(w)
      .arg(h)
      .arg(bands)
      .toUtf8();
}

inline std::unique_ptr<TReport> Cargar(const QByteArray& json) { return TReport::LoadFromJson(json); }

// Writes the PDF of a prepared report silently, with a fixed clock; no viewer is opened.
inline void EscribirPdf(const TPreparedReport& r, const QString& file, bool pdfa = true) {
  TPdfExportFilter f;
  f.Options.Silent = true;
  f.Options.OpenAfterExport = false;
  f.Options.PDFA = pdfa;
  f.Options.Title = QStringLiteral("Prueba");
  f.Clock = [] { return QDateTime(QDate(2026, 3, 2), QTime(10, 15, 42), Qt::UTC); };
  f.Opener = [](const QString&) -> bool { ADD_FAILURE() << "a silent export opened a viewer"; return false; };
  f.Export(r, file);
}

// pdftoppm of one page into a PNG (or PBM with mono); returns the image file. `crop` (mm on the
// page) limits the rendering to that area.
inline QString Rasterizar(const QString& pdf, int page, int dpi, bool mono = false, QRectF crop = {}) {
  const QString base = pdf + QStringLiteral("-p%1-%2").arg(page).arg(dpi);
  QStringList args{QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), QString::number(page),
                   QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile")};
  if (!crop.isNull()) {
    const double k = dpi / 25.4;
    args << QStringLiteral("-x") << QString::number(qRound(crop.x() * k)) << QStringLiteral("-y")
         << QString::number(qRound(crop.y() * k)) << QStringLiteral("-W") << QString::number(qRound(crop.width() * k))
         << QStringLiteral("-H") << QString::number(qRound(crop.height() * k));
  }
  if (mono) args << QStringLiteral("-mono");
  else args << QStringLiteral("-png");
  args << pdf << base;
  const auto r = runCommand(QStringLiteral("pdftoppm"), args);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  return base + (mono ? QStringLiteral(".pbm") : QStringLiteral(".png"));
}

inline QByteArray LeerPdf417(const QString& image) {
  const auto r = runCommand(QStringLiteral("ZXingReader"),
                            {QStringLiteral("-format"), QStringLiteral("PDF417"), QStringLiteral("-bytes"), image});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  return r.out;
}

inline QString PdfInfo(const QString& pdf, const QStringList& extra = {}) {
  const auto r = runCommand(QStringLiteral("pdfinfo"), QStringList(extra) << pdf);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  return QString::fromUtf8(r.out);
}

inline QString PdfText(const QString& pdf, int page = 0) {
  QStringList args{QStringLiteral("-layout")};
  if (page > 0) args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
  args << pdf << QStringLiteral("-");
  const auto r = runCommand(QStringLiteral("pdftotext"), args);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  return QString::fromUtf8(r.out);
}

}  // namespace vorelin::test
