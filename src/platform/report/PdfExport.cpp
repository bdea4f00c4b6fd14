/*
 * Renders a prepared report as PDF bytes with QPdfWriter at 1200 dpi and writes them to a file.
 * Render chooses the pages (the current one, a parsed range, or all), sets metadata including a
 * hand-built XMP packet, and sizes each page in whole points. It then draws each page through
 * DrawPreparedPage, scaled from millimetres. Afterwards ReplaceInfoDate rewrites the info
 * dictionary dates in place, so they match the same Clock time used in the XMP. Export renders
 * fully before writing through EscribirArchivoPrivado, and may then open the file through Opener.
 */
#include "platform/report/PdfExport.h"

#include "platform/dialogs/Shell.h"
#include "platform/report/Report.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include "base/ArchivoPrivado.h"

#include <QSaveFile>
#include <QSet>
#include <QTimeZone>

#include <cmath>

namespace vorelin {

namespace {

// Device units per inch; k in Render converts millimetres at about 47.24 units per mm.
constexpr int kResolution = 1200;

QString XmlEscape(const QString& s) {
  // toHtmlEscaped replaces &, <, > and " with entities, which keeps user text from breaking the
  // packet's markup.
  return s.toHtmlEscaped();
}

QString IsoDate(const QDateTime& t) {
  // Re-expressed at its own UTC offset, so the ISO string carries an explicit offset.
  return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate);
}

// The document's XMP packet: title, author, subject, keywords, creator tool, dates and, for
// PDF/A, the conformance level.
QByteArray Xmp(const TPdfExportOptions& o, const QString& creator, const QString& producer, const QDateTime& when) {
  QString x;
  x += QStringLiteral("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n");
  x += QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n");
  x += QStringLiteral("<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n");
  x += QStringLiteral("<dc:format>application/pdf</dc:format>\n");
  // The title is always written, even when empty; author, subject and keywords only when set.
  x += QStringLiteral("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>\n").arg(XmlEscape(o.Title));
  if (!o.Author.isEmpty())
    x += QStringLiteral("<dc:creator><rdf:Seq><rdf:li>%1</rdf:li></rdf:Seq></dc:creator>\n").arg(XmlEscape(o.Author));
  if (!o.Subject.isEmpty())
    x += QStringLiteral("<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:description>\n")
             .arg(XmlEscape(o.Subject));
  x += QStringLiteral("</rdf:Description>\n");
  x += QStringLiteral("<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n");
  x += QStringLiteral("<pdf:Producer>%1</pdf:Producer>\n").arg(XmlEscape(producer));
  if (!o.Keywords.isEmpty()) x += QStringLiteral("<pdf:Keywords>%1</pdf:Keywords>\n").arg(XmlEscape(o.Keywords));
  x += QStringLiteral("</rdf:Description>\n");
  x += QStringLiteral("<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n");
  x += QStringLiteral("<xmp:CreatorTool>%1</xmp:CreatorTool>\n").arg(XmlEscape(creator));
  // A single timestamp fills both the creation and modification dates.
  x += QStringLiteral("<xmp:CreateDate>%1</xmp:CreateDate>\n<xmp:ModifyDate>%1</xmp:ModifyDate>\n").arg(IsoDate(when));
  x += QStringLiteral("</rdf:Description>\n");
  // The PDF/A-1b identification is written only with PDFA on, matching setPdfVersion in Render.
  if (o.PDFA) {
    x += QStringLiteral("<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n");
    x += QStringLiteral("<pdfaid:part>1</pdfaid:part>\n<pdfaid:conformance>B</pdfaid:conformance>\n");
    x += QStringLiteral("</rdf:Description>\n");
  }
  x += QStringLiteral("</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>");
  return x.toUtf8();
}

// Qt writes the information dictionary's dates from its own clock. The replacement has the same
// length (same offset form), so the cross-reference offsets stay valid.
void ReplaceInfoDate(QByteArray& pdf, const char* key, const QDateTime& when) {
  // Only the first occurrence is replaced; a missing key or closing parenthesis leaves the PDF
  // unchanged.
  const QByteArray marker = QByteArray(key) + " (D:";
  const qsizetype at = pdf.indexOf(marker);
  if (at < 0) return;
  const qsizetype start = at + marker.size();
  const qsizetype end = pdf.indexOf(')', start);
  if (end < 0) return;
  const QByteArray old = pdf.mid(start, end - start);
  // Qt's forms: yyyyMMddHHmmss followed by "Z", "+HH'mm'" or "-HH'mm'".
  if (old.size() < 15) return;
  int offset = 0;
  if (old.at(14) == '+' || old.at(14) == '-') {
    if (old.size() < 20) return;
    // For example, "-03'00'" gives (3 × 60 + 0) × 60 = 10800 seconds, negated to −10800.
    offset = (old.mid(15, 2).toInt() * 60 + old.mid(18, 2).toInt()) * 60;
    if (old.at(14) == '-') offset = -offset;
  }
  // The injected time is shown at the offset Qt wrote, so the kept suffix old.mid(14) stays
  // correct.
  const QDateTime local = when.toOffsetFromUtc(offset);
  QByteArray text = local.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + old.mid(14);
  // A different length would shift every later byte, so any mismatch leaves the original date.
  if (text.size() != old.size()) return;
  pdf.replace(start, old.size(), text);
}

}  // namespace

QList<int> ParsePageRange(const QString& range, int pageCount) {
  QList<int> out;
  QSet<int> seen;
  // Spaces are removed first; then only digits, commas and hyphens are allowed.
  const QString text = QString(range).remove(u' ');
  for (QChar ch : text)
    if (!ch.isDigit() && ch != u',' && ch != u'-')
      throw EPdfExportError(QStringLiteral("Rango de páginas inválido: \"%1\"").arg(range));
  for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
    const QStringList ends = part.split(u'-');
    bool ok1 = false, ok2 = false;
    int from = 0, to = 0;
    if (ends.size() == 1) {
      from = to = ends[0].toInt(&ok1);
      ok2 = ok1;
    } else if (ends.size() == 2) {
      // Open ends: "-5" means 1–5, "3-" means 3 to the last page, and "-" alone means all pages;
      // "1-2-3" leaves both flags false and throws.
      from = ends[0].isEmpty() ? 1 : ends[0].toInt(&ok1);
      to = ends[1].isEmpty() ? pageCount : ends[1].toInt(&ok2);
      if (ends[0].isEmpty()) ok1 = true;
      if (ends[1].isEmpty()) ok2 = true;
    }
    // Page 0 and reversed ranges such as "5-3" are refused.
    if (!ok1 || !ok2 || from < 1 || to < from)
      throw EPdfExportError(QStringLiteral("Rango de páginas inválido: \"%1\"").arg(range));
    // Pages past the end are dropped silently: "8-12" on 10 pages gives indices 7..9. Duplicates
    // keep their first position, so "3,1-3" gives 2, 0, 1.
    for (int p = from; p <= std::min(to, pageCount); ++p)
      if (!seen.contains(p - 1)) {
        seen.insert(p - 1);
        out.append(p - 1);
      }
  }
  // For example, "15" on a 10-page report lists nothing and throws.
  if (out.isEmpty()) throw EPdfExportError(QStringLiteral("El rango de páginas \"%1\" no incluye ninguna página").arg(range));
  return out;
}

TPdfExportFilter::TPdfExportFilter()
    : Clock([] { return QDateTime::currentDateTime(); }), Opener([](const QString& f) { return AbrirArchivo(f); }) {}

void TPdfExportFilter::TakeDefaults(const TReport& report) {
  // Fills the title only when none was set.
  if (Options.Title.isEmpty()) Options.Title = report.Name;
}

QByteArray TPdfExportFilter::Render(const TPreparedReport& report) const {
  if (report.PageCount() == 0) throw EPdfExportError(QStringLiteral("El reporte no tiene páginas que exportar"));
  QList<int> pages;
  // Priority: the current page only, then a non-blank range, then all pages; CurrentPage is
  // 1-based and the indices are 0-based.
  if (Options.CurrentPageOnly) {
    if (Options.CurrentPage < 1 || Options.CurrentPage > report.PageCount())
      throw EPdfExportError(QStringLiteral("La página actual %1 no existe").arg(Options.CurrentPage));
    pages.append(Options.CurrentPage - 1);
  } else if (!Options.PageRange.trimmed().isEmpty()) {
    pages = ParsePageRange(Options.PageRange, report.PageCount());
  } else {
    for (int i = 0; i < report.PageCount(); ++i) pages.append(i);
  }

  // One timestamp feeds both the XMP packet and the info dictionary dates.
  const QDateTime when = Clock ? Clock() : QDateTime::currentDateTime();
  const QString creator = Options.Creator.isEmpty() ? ApplicationName : Options.Creator;
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    writer.setCreator(creator);
    writer.setTitle(Options.Title);
    if (Options.PDFA) writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
    TPdfExportOptions meta = Options;
    // Only the copy gets the fallback author; Options stays unchanged.
    if (meta.Author.isEmpty()) meta.Author = ApplicationName;
    writer.setDocumentXmpMetadata(Xmp(meta, creator, ApplicationName, when));
    auto pageSize = [](const QSizeF& mm) {
      // Whole points, truncated, with a tolerance for the millimetre values of common papers
      // (215.9 mm is exactly 612 pt).
      const int w = static_cast<int>(std::floor(mm.width() * 72.0 / 25.4 + 1e-6));
      // For example, A4's 297 mm is 841.89 pt and becomes 841; ExactMatch keeps the size as given.
      const int h = static_cast<int>(std::floor(mm.height() * 72.0 / 25.4 + 1e-6));
      return QPageSize(QSize(w, h), QString(), QPageSize::ExactMatch);
    };
    // Zero margins make the report's coordinates start at the page edge.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // The first size is set before begin; later pages set theirs before newPage.
    writer.setPageSize(pageSize(report.Pages[pages.first()].SizeMm));
    QPainter painter;
    if (!painter.begin(&writer)) throw EPdfExportError(QStringLiteral("No se pudo iniciar el documento PDF"));
    TDrawOptions draw;
    draw.Background = Options.Background;
    draw.NonPrintable = Options.ExportNonPrintable;
    const double k = kResolution / 25.4;
    bool first = true;
    for (int index : pages) {
      const TPreparedPage& page = report.Pages[index];
      if (!first) {
        writer.setPageSize(pageSize(page.SizeMm));
        if (!writer.newPage()) throw EPdfExportError(QStringLiteral("No se pudo agregar una página al PDF"));
      }
      first = false;
      DrawPreparedPage(painter, page, k, draw);
    }
    // end completes the document into the buffer before bytes is checked and patched.
    if (!painter.end()) throw EPdfExportError(QStringLiteral("No se pudo terminar el documento PDF"));
  }
  if (bytes.isEmpty()) throw EPdfExportError(QStringLiteral("El documento PDF quedó vacío"));
  // Patched after Qt's output, so the info dates match the XMP time instead of Qt's clock.
  ReplaceInfoDate(bytes, "/CreationDate", when);
  ReplaceInfoDate(bytes, "/ModDate", when);
  return bytes;
}

void TPdfExportFilter::Export(const TPreparedReport& report, const QString& fileName) const {
  if (fileName.isEmpty()) throw EPdfExportError(QStringLiteral("No se indicó el archivo PDF"));
  // Rendering finishes before the file is touched, so a rendering failure never reaches
  // EscribirArchivoPrivado.
  const QByteArray bytes = Render(report);
  QString error;
  if (!EscribirArchivoPrivado(fileName, bytes, error))
    throw EPdfExportError(QStringLiteral("No se puede escribir el archivo \"%1\": %2").arg(fileName, error));
  // The file is written: a desktop that cannot show it is no failure of the export.
  if (Options.OpenAfterExport && !Options.Silent && Opener) (void)Opener(fileName);
}

}  // namespace vorelin
