/*
 * Draws prepared pages with a QPainter and measures text for them, with positions in millimetres
 * scaled by a pixels-per-millimetre factor `k`. DrawPreparedPage goes through a page's primitives
 * in order. It skips non-printable items and the page background when the options say so, fills
 * each rectangle, draws the content, then draws the frame over it. Fonts come from MakeFont, which
 * replaces a family the system lacks with a process-wide default. Text is measured on a 1200 dpi
 * device so that heights agree with the PDF layout, and RenderPageToImage reuses the same drawing
 * path on a white image.
 */
#include "platform/report/PreparedReport.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>

namespace vorelin {

// The pages are copied, but Symbol matrices are shared through their shared_ptr rather than
// duplicated.
void TPreparedReport::Append(const TPreparedReport& other) {
  Pages.insert(Pages.end(), other.Pages.begin(), other.Pages.end());
}

namespace {

QString& DefaultFamilyStorage() {
  static QString family = QStringLiteral("DejaVu Sans");
  return family;
}

// A paint device at 1200 dpi for measuring, so that measures match the PDF.
const QImage& MeasureDevice() {
  static const QImage device = [] {
    QImage img(1, 1, QImage::Format_Mono);
    // 1200 / 0.0254 rounds to 47244 dots per metre; QFontMetricsF takes its point-to-pixel scale
    // from this resolution.
    const int dpm = qRound(1200 / 0.0254);
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    return img;
  }();
  return device;
}

// One point is 25.4/72 mm. For example, 0.5 pt at 1200 dpi (k ≈ 47.24) gives about 8.33 px.
double PtToPx(double pt, double pxPerMm) { return pt * 25.4 / 72.0 * pxPerMm; }

QRectF ToPx(const QRectF& mm, double k) {
  return QRectF(mm.left() * k, mm.top() * k, mm.width() * k, mm.height() * k);
}

void DrawFrame(QPainter& p, const TReportFrame& f, const QRectF& r, double k) {
  if (!f.Any()) return;
  QPen pen(f.Color);
  // The 0.5 px floor keeps thin rules visible at low resolutions. At 96 dpi, 0.1 pt works out to
  // about 0.13 px and is raised to 0.5.
  pen.setWidthF(std::max(PtToPx(f.Width, k), 0.5));
  pen.setCapStyle(Qt::SquareCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // A full frame is one rectangle, so its corners join. Single sides use square caps, which extend
  // half a pen width past each end so that adjacent sides still meet.
  if (f.Left && f.Top && f.Right && f.Bottom) {
    p.drawRect(r);
    return;
  }
  if (f.Top) p.drawLine(r.topLeft(), r.topRight());
  if (f.Bottom) p.drawLine(r.bottomLeft(), r.bottomRight());
  if (f.Left) p.drawLine(r.topLeft(), r.bottomLeft());
  if (f.Right) p.drawLine(r.topRight(), r.bottomRight());
}

}  // namespace

const QString& DefaultFontFamily() {
  return DefaultFamilyStorage();
}

void SetDefaultFontFamily(const QString& family) {
  DefaultFamilyStorage() = family;
}

QString ResolveFontFamily(const QString& family) {
  static QHash<QString, bool> known;
  auto it = known.find(family);
  // Absent families are cached too, so each name reaches QFontDatabase only once. The default
  // family is read on every call, so changing it still takes effect.
  if (it == known.end()) it = known.insert(family, QFontDatabase::hasFamily(family));
  return it.value() ? family : DefaultFontFamily();
}

QFont MakeFont(const TReportFont& f) {
  QFont font(ResolveFontFamily(f.Family));
  // A size of zero or below falls back to 9 pt, the TReportFont default.
  font.setPointSizeF(f.Size > 0 ? f.Size : 9);
  font.setBold(f.Bold);
  font.setItalic(f.Italic);
  font.setHintingPreference(QFont::PreferNoHinting);
  // No shaping: ligatures ("fi" as one glyph) would come back from the PDF's text as other
  // characters, and printed documents are searched and copied from.
  font.setStyleStrategy(QFont::PreferNoShaping);
  return font;
}

double MeasureTextHeightMm(const QString& text, const TReportFont& font, double widthMm, int flags) {
  const QFontMetricsF fm(MakeFont(font), &MeasureDevice());
  const double k = 1200 / 25.4;
  // The 1e7 px height leaves wrapping limited only by the width. For example, 50 mm is about 2362
  // px; the resulting height is divided by k to give millimetres.
  const QRectF r = fm.boundingRect(QRectF(0, 0, widthMm * k, 1e7), flags, text);
  return r.height() / k;
}

void DrawPreparedPage(QPainter& p, const TPreparedPage& page, double k, const TDrawOptions& options) {
  // save/restore keeps the per-item pens, fonts and render hints (including image smoothing) from
  // reaching the caller's painter.
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  for (const TPrimitive& it : page.Items) {
    if (!it.Printable && !options.NonPrintable) continue;
    if (it.Name == QLatin1String("_pagebackground") && !options.Background) continue;
    const QRectF r = ToPx(it.Rect, k);
    // The fill goes under the content. Lines are stroked from P1 to P2 and get no fill.
    if (it.Fill.isValid() && it.Kind != TPrimitive::TKind::Line) p.fillRect(r, it.Fill);
    switch (it.Kind) {
      case TPrimitive::TKind::Text: {
        p.setFont(MakeFont(it.Font));
        p.setPen(it.Font.Color);
        p.drawText(r, it.Flags, it.Text);
        break;
      }
      case TPrimitive::TKind::Line: {
        QPen pen(it.LineColor);
        pen.setWidthF(std::max(PtToPx(it.LineWidth, k), 0.5));
        p.setPen(pen);
        p.drawLine(QPointF(it.P1.x() * k, it.P1.y() * k), QPointF(it.P2.x() * k, it.P2.y() * k));
        break;
      }
      case TPrimitive::TKind::Image: {
        if (it.Image.isNull()) break;
        QRectF target = r;
        if (it.KeepAspect) {
          // For example, a 400×200 image in a 60×60 mm box scales to 60×30 mm. With Center set, it
          // is then moved down 15 mm.
          QSizeF s = QSizeF(it.Image.size()).scaled(r.size(), Qt::KeepAspectRatio);
          target = QRectF(r.topLeft(), s);
          if (it.Center) target.moveCenter(r.center());
        }
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(target, it.Image);
        break;
      }
      case TPrimitive::TKind::Symbol:
        // A missing matrix draws nothing, but the frame below is still drawn.
        if (it.Symbol) DrawPDF417Matrix(p, *it.Symbol, r);
        break;
      case TPrimitive::TKind::Rect:
        break;
    }
    // The frame is drawn last so borders sit over fills, images and symbols.
    DrawFrame(p, it.Frame, r, k);
  }
  p.restore();
}

QImage RenderPageToImage(const TPreparedPage& page, double dpi, const TDrawOptions& options) {
  const double k = dpi / 25.4;
  // qMax(1, …) keeps the image non-empty for a zero-sized page. A4 at 96 dpi gives 794×1123 px.
  QImage img(qMax(1, qRound(page.SizeMm.width() * k)), qMax(1, qRound(page.SizeMm.height() * k)),
             QImage::Format_RGB32);
  const int dpm = qRound(dpi / 0.0254);
  img.setDotsPerMeterX(dpm);
  img.setDotsPerMeterY(dpm);
  // The image's contents start undefined, so it is filled white before drawing.
  img.fill(Qt::white);
  QPainter p(&img);
  DrawPreparedPage(p, page, k, options);
  return img;
}

}  // namespace vorelin
