#pragma once
// Prepared pages: what a report looks like once its data are in, as positioned primitives in
// millimetres on the page. The renderer draws them on any QPainter (PDF, printer, image);
// pages of several reports can be appended into one (copies of a document in one file).

#include "platform/report/PDF417Barcode.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

class QPainter;

namespace vorelin {

struct TReportFont {
  QString Family = QStringLiteral("DejaVu Sans");
  double Size = 9;  // points
  bool Bold = false;
  bool Italic = false;
  QColor Color = Qt::black;
  bool operator==(const TReportFont&) const = default;
};

struct TReportFrame {
  bool Left = false, Top = false, Right = false, Bottom = false;
  double Width = 0.5;  // points
  QColor Color = Qt::black;
  static TReportFrame All() {
    TReportFrame f;
    f.Left = f.Top = f.Right = f.Bottom = true;
    return f;
  }
  bool Any() const { return Left || Top || Right || Bottom; }
};

struct TPrimitive {
  enum class TKind { Text, Line, Rect, Image, Symbol };
  TKind Kind = TKind::Rect;
  QString Name;   // the object it comes from ("_pagebackground" for the page background)
  QRectF Rect;    // mm on the page
  bool Printable = true;
  TReportFrame Frame;
  QColor Fill;
  // Text
  QString Text;
  TReportFont Font;
  int Flags = 0;  // Qt::Alignment | Qt::TextWordWrap
  // Line: from P1 to P2
  QPointF P1, P2;
  double LineWidth = 0.5;  // points
  QColor LineColor = Qt::black;
  // Image
  QImage Image;
  bool KeepAspect = true;
  bool Center = true;
  // Symbol: the PDF417 modules stretched over Rect
  std::shared_ptr<const TPDF417Matrix> Symbol;
};

struct TPreparedPage {
  QSizeF SizeMm;
  std::vector<TPrimitive> Items;
};

class TPreparedReport {
 public:
  std::vector<TPreparedPage> Pages;
  int PageCount() const { return static_cast<int>(Pages.size()); }
  void Clear() { Pages.clear(); }
  // Appends copies of the other report's pages after this one's.
  void Append(const TPreparedReport& other);
};

// ---- Drawing ------------------------------------------------------------------------------

struct TDrawOptions {
  bool Background = true;       // draw "_pagebackground"
  bool NonPrintable = true;     // draw objects that are not printable (preview)
};

// The family used for a font the system does not have.
const QString& DefaultFontFamily();
void SetDefaultFontFamily(const QString& family);
// The template's family when the system has it, else the default.
QString ResolveFontFamily(const QString& family);
// A font for a paint device whose logical resolution turns points into pixels.
QFont MakeFont(const TReportFont& f);

// Draws one page with the page's top left corner at the painter's origin, `pxPerMm` device
// units per millimetre.
void DrawPreparedPage(QPainter& painter, const TPreparedPage& page, double pxPerMm,
                      const TDrawOptions& options = {});
// The page as an image at that resolution (white background).
QImage RenderPageToImage(const TPreparedPage& page, double dpi, const TDrawOptions& options = {});

// Height in mm that a text needs at the width given in mm (word wrap as the flags say).
double MeasureTextHeightMm(const QString& text, const TReportFont& font, double widthMm, int flags);

}  // namespace vorelin
