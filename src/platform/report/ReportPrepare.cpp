// Preparation: the template's bands, filled with the data sets' records, laid out into pages
// of primitives.

#include "platform/report/Report.h"

#include "base/Currency.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QMap>

#include <cmath>
#include <optional>

namespace vorelin {

namespace {

// Placeholder for the current page number. FormatField returns it, and Run swaps in the real
// number once the page count is known; Run finds candidate texts by the \x01 character it
// contains.
const QString kPageMarker = QStringLiteral("\x01PAGE\x01");
const QString kTotalPagesMarker = QStringLiteral("\x01TOTAL\x01");

// The message of a failure of a data set or of the encoder; data sets may raise any standard
// exception, the system's own carry a Spanish message.
QString Motivo(const std::exception& e) {
  if (const auto* propia = dynamic_cast<const Exception*>(&e)) return propia->message();
  return QString::fromUtf8(e.what());
}

// Maps the object's horizontal and vertical alignment and word wrap onto Qt flags. The same flags
// serve for measuring text height and for drawing the primitive, so the measured and drawn boxes
// agree.
int TextFlags(const TTextObject& t) {
  int f = 0;
  switch (t.HAlign) {
    case THAlign::Left: f |= Qt::AlignLeft; break;
    case THAlign::Center: f |= Qt::AlignHCenter; break;
    case THAlign::Right: f |= Qt::AlignRight; break;
    case THAlign::Justify: f |= Qt::AlignJustify; break;
  }
  switch (t.VAlign) {
    case TVAlign::Top: f |= Qt::AlignTop; break;
    case TVAlign::Center: f |= Qt::AlignVCenter; break;
    case TVAlign::Bottom: f |= Qt::AlignBottom; break;
  }
  if (t.WordWrap) f |= Qt::TextWordWrap;
  return f;
}

// Strips surrounding whitespace and one matching pair of single or double quotes, so 'Nombre'
// gives Nombre, while a value opening with one kind of quote and closing with the other is kept as
// it is.
QString Unquote(QString s) {
  s = s.trimmed();
  if (s.size() >= 2 && (s.front() == u'"' || s.front() == u'\'') && s.back() == s.front()) return s.mid(1, s.size() - 2);
  return s;
}

// Gives a numeric reading for comparisons. Currency is tested first because the type-id switch
// cannot name a custom type; then come the built-in numeric types and bool (true reads as 1).
// Anything else is parsed as text, so "3.5" gives 3.5 and "abc" gives nothing.
std::optional<double> AsNumber(const QVariant& v) {
  if (v.metaType() == QMetaType::fromType<Currency>()) return v.value<Currency>().toDouble();
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
      return v.toDouble();
    default:
      break;
  }
  bool ok = false;
  const double d = v.toString().toDouble(&ok);
  if (ok) return d;
  return std::nullopt;
}

// Runs one preparation over a report. It walks each template page's bands, expands their text
// against the records currently in scope, and places the results as primitives on output pages,
// opening a new page whenever a flow band would pass the footer line.
class TPreparer {
 public:
  explicit TPreparer(TReport& r) : FReport(r) {}

  // Each template page may yield several output pages, all appended to one TPreparedReport that
  // replaces the report's prepared result only at the end.
  void Run() {
    FOut.Clear();
    for (const auto& page : FReport.Pages) RunPage(*page);
    // Page numbers are known only now.
    const QString total = QString::number(FOut.PageCount());
    // Only text primitives containing the marker character are rewritten. With five pages, the
    // page at index 2 gets "3" and every total marker gets "5".
    for (int i = 0; i < FOut.PageCount(); ++i)
      for (TPrimitive& p : FOut.Pages[i].Items)
        if (p.Kind == TPrimitive::TKind::Text && p.Text.contains(u'\x01'))
          p.Text = p.Text.replace(kPageMarker, QString::number(i + 1)).replace(kTotalPagesMarker, total);
    FReport.Prepared() = std::move(FOut);
  }

 private:
  // One entry per data band being iterated: which data set, and which of its records field
  // references read.
  struct TScope {
    IReportDataSet* DataSet;
    int Record;
  };

  TReport& FReport;
  TPreparedReport FOut;
  // FPage is the template page being run; FCur is the output page being filled, pointing into
  // FOut.Pages, which StartPage extends.
  const TReportPage* FPage = nullptr;
  TPreparedPage* FCur = nullptr;
  // FY is the next free vertical position in the page's units (the page size is stored in
  // millimetres). FBottom is the lowest position flow bands may reach, above the visible page
  // footers.
  double FY = 0;
  double FFlowTop = 0;
  double FBottom = 0;
  // False until the first flow band lands on the current page. PlaceBand breaks pages only once it
  // is true, so a band taller than the free space is placed anyway instead of opening empty pages
  // without end.
  bool FFlowStarted = false;
  // Stack of nested data-band records; the innermost entry wins in CurrentRecord and Resolve.
  std::vector<TScope> FScopes;
  // Page headers and footers of the current template page, plus data-band headers marked to
  // repeat, which StartPage re-places at the top of each new page while their data band runs.
  std::vector<const TReportBand*> FPageHeaders, FPageFooters, FRepeat;

  // ---- Values -------------------------------------------------------------------------------

  int CurrentRecord(IReportDataSet* ds) const {
    // Searches from the innermost scope outward, so a data set iterated at two levels reads its
    // inner record; a data set in no scope reads record 0.
    for (auto it = FScopes.rbegin(); it != FScopes.rend(); ++it)
      if (it->DataSet == ds) return it->Record;
    return 0;
  }

  // Finds the data set and field of an expression; throws EReportError when none answers it.
  std::pair<IReportDataSet*, QString> Resolve(const QString& expression) const {
    // A dotted path whose first part names a data set is read as DataSet.Field, with the rest
    // rejoined by dots: "Clientes.Nombre" gives the Clientes set and field Nombre. Otherwise the
    // whole expression is a field name, looked up first in the scopes from innermost outward, then
    // in every data set of the report in their order.
    const QStringList parts = SplitFieldPath(expression);
    if (parts.size() > 1) {
      if (IReportDataSet* ds = FReport.FindDataSet(parts.first().trimmed())) {
        const QString field = Unquote(QStringList(parts.mid(1)).join(u'.'));
        return {ds, field};
      }
    }
    const QString field = Unquote(expression);
    for (auto it = FScopes.rbegin(); it != FScopes.rend(); ++it)
      if (it->DataSet->HasField(field)) return {it->DataSet, field};
    for (IReportDataSet* ds : FReport.DataSets())
      if (ds->HasField(field)) return {ds, field};
    throw EReportError(QStringLiteral("campo desconocido [%1]").arg(expression));
  }

  QVariant FieldValue(const QString& expression) const {
    auto [ds, field] = Resolve(expression);
    return ds->Value(field, CurrentRecord(ds));
  }

  // Page# and TotalPages# become markers without any field lookup. Otherwise "Total|0.00" gives
  // expression Total with format 0.00, while in "'a|b'" the bar sits inside quotes and is ignored,
  // so the default format applies.
  QString FormatField(const QString& inner, const QString& defaultFormat) const {
    const QString trimmed = inner.trimmed();
    if (trimmed == QLatin1String("Page#")) return kPageMarker;
    if (trimmed == QLatin1String("TotalPages#")) return kTotalPagesMarker;
    // The format follows the last "|" outside quotes.
    int bar = -1;
    QChar quote;
    for (int i = 0; i < inner.size(); ++i) {
      const QChar ch = inner[i];
      if (!quote.isNull()) {
        if (ch == quote) quote = QChar();
      } else if (ch == u'\'' || ch == u'"') {
        quote = ch;
      } else if (ch == u'|') {
        bar = i;
      }
    }
    const QString expr = bar < 0 ? inner : inner.left(bar);
    const QString format = bar < 0 ? defaultFormat : inner.mid(bar + 1).trimmed();
    return FReport.Formatter()(FieldValue(expr.trimmed()), format);
  }

  // Copies the literal text between field references and puts each reference's formatted value in
  // its place. The slicing relies on the references coming in text order. A failure in FormatField
  // propagates to the caller.
  QString Expand(const TTextObject& t) const {
    if (!t.Expressions) return t.Text;
    const QList<TFieldRef> fields = FindFields(t.Text);
    if (fields.isEmpty()) return t.Text;
    QString out;
    int pos = 0;
    for (const TFieldRef& f : fields) {
      out += QStringView(t.Text).mid(pos, f.Start - pos);
      out += FormatField(f.Expression, t.Format);
      pos = f.Start + f.Length;
    }
    out += QStringView(t.Text).mid(pos);
    return out;
  }

  // Compares a field's value with the condition's text. Dates compare as ISO text, and an invalid
  // date as empty text. When both sides read as numbers the comparison is numeric, otherwise
  // textual: value 10 against "9" gives 10 > 9, though as text "10" sorts before "9".
  bool Holds(const TReportCondition& c) const {
    const QVariant v = FieldValue(c.Field);
    QString text = v.toString();
    if (v.typeId() == QMetaType::QDate) text = v.toDate().isValid() ? v.toDate().toString(Qt::ISODate) : QString();
    if (v.metaType() == QMetaType::fromType<Currency>()) text = v.value<Currency>().toString();
    if (c.Op == QLatin1String("empty")) return text.trimmed().isEmpty();
    if (c.Op == QLatin1String("notEmpty")) return !text.trimmed().isEmpty();
    int cmp = 0;
    bool okB = false;
    const double b = c.Value.toDouble(&okB);
    const std::optional<double> a = AsNumber(v);
    if (a && okB) {
      cmp = *a < b ? -1 : (*a > b ? 1 : 0);
    } else {
      cmp = QString::compare(text, c.Value);
    }
    if (c.Op == QLatin1String("=")) return cmp == 0;
    if (c.Op == QLatin1String("<>")) return cmp != 0;
    if (c.Op == QLatin1String("<")) return cmp < 0;
    if (c.Op == QLatin1String(">")) return cmp > 0;
    if (c.Op == QLatin1String("<=")) return cmp <= 0;
    // ">=" ends here, as does any operator not matched above.
    return cmp >= 0;
  }

  // A condition that throws is recorded as an error under the given name and hides the element,
  // rather than stopping preparation.
  bool Visible(bool visible, const QList<TReportCondition>& conds, const QString& name) {
    if (!visible) return false;
    for (const auto& c : conds) {
      try {
        if (!Holds(c)) return false;
      } catch (const std::exception& e) {
        FReport.AddError(QStringLiteral("%1: %2").arg(name, Motivo(e)));
        return false;
      }
    }
    return true;
  }

  // ---- Pages ---------------------------------------------------------------------------------

  void RunPage(const TReportPage& page) {
    // The header, footer and repeat lists belong to one template page, so each page starts them
    // afresh.
    FPage = &page;
    FPageHeaders.clear();
    FPageFooters.clear();
    FRepeat.clear();
    std::vector<const TReportBand*> flow;
    for (const auto& b : page.Bands) {
      if (b->Kind == TBandKind::PageHeader) FPageHeaders.push_back(b.get());
      else if (b->Kind == TBandKind::PageFooter) FPageFooters.push_back(b.get());
      else flow.push_back(b.get());
    }
    // One output page is started even when no flow band produces output.
    StartPage();
    for (const TReportBand* b : Ordered(flow)) RunFlowBand(*b, flow);
    FinishPage();
  }

  // Title bands first, summaries last, the rest in template order.
  static std::vector<const TReportBand*> Ordered(const std::vector<const TReportBand*>& flow) {
    // With template order Header, Summary, ReportTitle, MasterData, the result is ReportTitle,
    // Header, MasterData, Summary.
    std::vector<const TReportBand*> out;
    for (const TReportBand* b : flow)
      if (b->Kind == TBandKind::ReportTitle) out.push_back(b);
    for (const TReportBand* b : flow)
      if (b->Kind != TBandKind::ReportTitle && b->Kind != TBandKind::Summary) out.push_back(b);
    for (const TReportBand* b : flow)
      if (b->Kind == TBandKind::Summary) out.push_back(b);
    return out;
  }

  void StartPage() {
    FOut.Pages.emplace_back();
    FCur = &FOut.Pages.back();
    FCur->SizeMm = QSizeF(FPage->PaperWidth, FPage->PaperHeight);
    // A background primitive is added only when a colour or an image is set. With an image it
    // becomes an Image stretched over the whole sheet with aspect not kept; otherwise it is a
    // filled Rect.
    if (FPage->BackgroundColor.isValid() || !FPage->BackgroundImage.isEmpty()) {
      TPrimitive bg;
      bg.Kind = FPage->BackgroundImage.isEmpty() ? TPrimitive::TKind::Rect : TPrimitive::TKind::Image;
      bg.Name = QStringLiteral("_pagebackground");
      bg.Rect = QRectF(0, 0, FPage->PaperWidth, FPage->PaperHeight);
      bg.Fill = FPage->BackgroundColor;
      if (!FPage->BackgroundImage.isEmpty()) {
        bg.Image = QImage::fromData(FPage->BackgroundImage);
        bg.KeepAspect = false;
      }
      FCur->Items.push_back(std::move(bg));
    }
    // Page headers are placed outside the flow, from the top margin down. FBottom reserves room
    // for the footers visible at this moment, judged against the records now in scope.
    FY = FPage->MarginTop;
    double footer = 0;
    for (const TReportBand* b : FPageFooters)
      if (Visible(b->Visible, b->VisibleIf, b->Name)) footer += b->Height;
    FBottom = FPage->PaperHeight - FPage->MarginBottom - footer;
    for (const TReportBand* b : FPageHeaders) PlaceBand(*b, false);
    FFlowTop = FY;
    FFlowStarted = false;
    // Repeated data-band headers go after the page headers; because flow is false, they do not
    // mark the flow as started.
    for (const TReportBand* b : FRepeat) PlaceBand(*b, false);
  }

  // Footer visibility is evaluated again here, against the current scopes. The footers are stacked
  // from their total height above the bottom margin, so the last one ends on it.
  void FinishPage() {
    double footer = 0;
    for (const TReportBand* b : FPageFooters)
      if (Visible(b->Visible, b->VisibleIf, b->Name)) footer += b->Height;
    FY = FPage->PaperHeight - FPage->MarginBottom - footer;
    for (const TReportBand* b : FPageFooters) PlaceBand(*b, false);
  }

  // ---- Bands ---------------------------------------------------------------------------------

  static bool IsData(const TReportBand& b) { return b.Kind == TBandKind::MasterData || b.Kind == TBandKind::DetailData; }

  void RunFlowBand(const TReportBand& b, const std::vector<const TReportBand*>& siblings) {
    // Header and footer bands tied to a data band through For are placed by RunDataBand around its
    // records; without For they flow like any other band.
    if ((b.Kind == TBandKind::Header || b.Kind == TBandKind::Footer) && !b.For.isEmpty()) return;  // with its data band
    if (IsData(b)) {
      RunDataBand(b, siblings);
      return;
    }
    PlaceBand(b, true);
  }

  void RunDataBand(const TReportBand& b, const std::vector<const TReportBand*>& siblings) {
    // Only the band's own Visible flag is checked here; its VisibleIf conditions are tested per
    // record below, once the record is in scope.
    if (!Visible(b.Visible, {}, b.Name)) return;
    IReportDataSet* ds = FReport.FindDataSet(b.DataSet);
    if (!ds) {
      FReport.AddError(QStringLiteral("%1: conjunto de datos desconocido \"%2\"").arg(b.Name, b.DataSet));
      return;
    }
    int n = 0;
    try {
      n = ds->RecordCount();
    } catch (const std::exception& e) {
      FReport.AddError(QStringLiteral("%1: %2").arg(b.Name, Motivo(e)));
      return;
    }
    // An empty data set places nothing, not even its headers and footers.
    if (n <= 0) return;
    std::vector<const TReportBand*> headers, footers;
    // Headers and footers are matched by name, ignoring case, among the same siblings list; a band
    // with an empty name gets none.
    for (const TReportBand* s : siblings)
      if (s->For.compare(b.Name, Qt::CaseInsensitive) == 0 && !b.Name.isEmpty()) {
        if (s->Kind == TBandKind::Header) headers.push_back(s);
        else if (s->Kind == TBandKind::Footer) footers.push_back(s);
      }
    for (const TReportBand* h : headers) {
      PlaceBand(*h, true);
      // While the records run, StartPage also puts a repeating header on every new page. It is
      // removed once the records are done, so later pages no longer carry it.
      if (h->RepeatOnNewPage) FRepeat.push_back(h);
    }
    std::vector<const TReportBand*> kids;
    for (const auto& c : b.Children) kids.push_back(c.get());
    // Each record is pushed as the innermost scope before the band and its children are placed, so
    // their field references read this record. Children run with their own list as siblings, so
    // nested headers and footers pair with nested data bands.
    for (int rec = 0; rec < n; ++rec) {
      FScopes.push_back({ds, rec});
      if (Visible(true, b.VisibleIf, b.Name)) {
        PlaceBand(b, true);
        for (const TReportBand* k : kids) RunFlowBand(*k, kids);
      }
      FScopes.pop_back();
    }
    for (const TReportBand* h : headers)
      if (h->RepeatOnNewPage) FRepeat.erase(std::remove(FRepeat.begin(), FRepeat.end(), h), FRepeat.end());
    for (const TReportBand* f : footers) PlaceBand(*f, true);
  }

  // Computes a band's height and, as a side output, each visible object's expanded text, which
  // Emit reuses instead of evaluating expressions again. Hidden objects are left out and never
  // emitted; a text whose expansion fails is recorded and emitted empty. Band height 10 with a
  // text at Top 4 needing 12 gives max(10, 4 + 12) = 16. A cross-tab with 3 rows at RowHeight 5
  // needs 25.
  double BandHeight(const TReportBand& b, std::vector<std::pair<const TReportObject*, QString>>& texts) {
    double h = b.Height;
    for (const auto& o : b.Objects()) {
      if (!Visible(o->Visible, o->VisibleIf, o->Name)) continue;
      if (o->Kind() == TReportObject::TKind::Text) {
        const auto& t = static_cast<const TTextObject&>(*o);
        QString text;
        try {
          text = Expand(t).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        } catch (const std::exception& e) {
          FReport.AddError(QStringLiteral("%1: %2").arg(o->Name, Motivo(e)));
        }
        if (b.CanGrow && t.CanGrow && !text.isEmpty()) {
          const double need = MeasureTextHeightMm(text, t.Font, t.Width, TextFlags(t));
          h = std::max(h, t.Top + std::max(t.Height, need));
        }
        texts.emplace_back(o.get(), text);
      } else {
        texts.emplace_back(o.get(), QString());
        if (o->Kind() == TReportObject::TKind::CrossTab && b.CanGrow) {
          h = std::max(h, o->Top + CrossTabHeight(static_cast<const TCrossTabObject&>(*o)));
        }
      }
    }
    return h;
  }

  // A flow band breaks to a new page when it would end below FBottom, with a small tolerance so a
  // band ending exactly on the line still fits; non-flow bands never break. Objects are placed
  // from the left margin and the band's top, then FY moves down by the band's height.
  void PlaceBand(const TReportBand& b, bool flow) {
    if (!Visible(b.Visible, b.VisibleIf, b.Name)) return;
    std::vector<std::pair<const TReportObject*, QString>> objs;
    const double h = BandHeight(b, objs);
    if (flow && FY + h > FBottom + 1e-6 && FFlowStarted) {
      FinishPage();
      StartPage();
    }
    if (flow) FFlowStarted = true;
    const double left = FPage->MarginLeft;
    for (const auto& [o, text] : objs) Emit(*o, text, left, FY);
    FY += h;
  }

  // ---- Objects -------------------------------------------------------------------------------

  TPrimitive Base(const TReportObject& o, double x, double y) const {
    TPrimitive p;
    p.Name = o.Name;
    p.Rect = QRectF(x + o.Left, y + o.Top, o.Width, o.Height);
    p.Printable = o.Printable;
    p.Frame = o.Frame;
    p.Fill = o.Fill;
    return p;
  }

  void Emit(const TReportObject& o, const QString& text, double x, double y) {
    switch (o.Kind()) {
      case TReportObject::TKind::Text: {
        const auto& t = static_cast<const TTextObject&>(o);
        TPrimitive p = Base(o, x, y);
        p.Kind = TPrimitive::TKind::Text;
        p.Text = text;
        p.Font = t.Font;
        p.Flags = TextFlags(t);
        // The height is measured again with the primitive's flags, so the drawn box fits wrapped
        // text when both object and band can grow.
        if (t.CanGrow && o.Band() && o.Band()->CanGrow)
          p.Rect.setHeight(std::max(o.Height, MeasureTextHeightMm(text, t.Font, t.Width, p.Flags)));
        FCur->Items.push_back(std::move(p));
        break;
      }
      case TReportObject::TKind::Line: {
        const auto& l = static_cast<const TLineObject&>(o);
        TPrimitive p = Base(o, x, y);
        p.Kind = TPrimitive::TKind::Line;
        // Lines carry no frame. The line joins opposite corners of the object's box, so a
        // horizontal line has Height 0.
        p.Frame = TReportFrame();
        p.P1 = QPointF(x + o.Left, y + o.Top);
        p.P2 = QPointF(x + o.Left + o.Width, y + o.Top + o.Height);
        p.LineWidth = l.LineWidth;
        p.LineColor = l.Color;
        FCur->Items.push_back(std::move(p));
        break;
      }
      case TReportObject::TKind::Rect: {
        TPrimitive p = Base(o, x, y);
        p.Kind = TPrimitive::TKind::Rect;
        FCur->Items.push_back(std::move(p));
        break;
      }
      case TReportObject::TKind::Picture: {
        const auto& pic = static_cast<const TPictureObject&>(o);
        TPrimitive p = Base(o, x, y);
        p.Kind = TPrimitive::TKind::Image;
        p.KeepAspect = pic.KeepAspect;
        p.Center = pic.Center;
        QByteArray bytes = pic.ImageData;
        // A data field replaces the embedded image. A value that is not a byte array yields no
        // image, and a failed lookup keeps the embedded bytes.
        if (!pic.DataField.isEmpty()) {
          try {
            const QString expr = pic.DataSet.isEmpty() ? pic.DataField : pic.DataSet + u'.' + pic.DataField;
            const QVariant v = FieldValue(expr);
            bytes = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
          } catch (const std::exception& e) {
            FReport.AddError(QStringLiteral("%1: %2").arg(o.Name, Motivo(e)));
          }
        }
        if (!bytes.isEmpty()) p.Image = QImage::fromData(bytes);
        FCur->Items.push_back(std::move(p));
        break;
      }
      case TReportObject::TKind::CrossTab:
        EmitCrossTab(static_cast<const TCrossTabObject&>(o), x, y);
        break;
      case TReportObject::TKind::PDF417:
        // SetBarcodeData changes the object, hence the const cast here.
        EmitPDF417(const_cast<TPDF417Object&>(static_cast<const TPDF417Object&>(o)), x, y);
        break;
    }
  }

  // Encodes the symbol from a data field or from the object's fixed data. When the field lookup
  // fails, the encoder is given empty data. The matrix is attached only when non-empty, so a
  // failed or empty encoding leaves a Symbol primitive without a matrix.
  void EmitPDF417(TPDF417Object& b, double x, double y) {
    TPrimitive p = Base(b, x, y);
    p.Kind = TPrimitive::TKind::Symbol;
    QByteArray bytes;
    bool ok = true;
    try {
      if (!b.DataField.isEmpty()) {
        const QString expr = b.DataSet.isEmpty() ? b.DataField : b.DataSet + u'.' + b.DataField;
        const QVariant v = FieldValue(expr);
        // Text goes into the symbol as ISO-8859-1; characters outside it become "?".
        bytes = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toLatin1();
      } else {
        bytes = b.Data.toLatin1();
      }
    } catch (const std::exception& e) {
      ok = false;
      FReport.AddError(QStringLiteral("%1: %2").arg(b.Name, Motivo(e)));
    }
    try {
      b.SetBarcodeData(ok ? bytes : QByteArray());
    } catch (const std::exception& e) {
      FReport.AddError(QStringLiteral("%1: %2").arg(b.Name, Motivo(e)));
    }
    if (!b.Barcode().Matrix().Empty()) p.Symbol = std::make_shared<TPDF417Matrix>(b.Barcode().Matrix());
    FCur->Items.push_back(std::move(p));
  }

  // ---- Cross-tab ---------------------------------------------------------------------------

  struct TCrossData {
    // Row and column captions in first-appearance order; Cells is keyed by their indices.
    QStringList Rows, Cols;
    QMap<QPair<int, int>, QVariant> Cells;  // sums
  };

  // Sums two values, with an invalid QVariant as the empty start. If either side is Currency the
  // sum is Currency, so Currency 1.50 plus 2 gives Currency 3.50; otherwise it is a double, so
  // invalid plus 5 gives 5.0.
  static QVariant Add(const QVariant& a, const QVariant& b) {
    const bool money = a.metaType() == QMetaType::fromType<Currency>() || b.metaType() == QMetaType::fromType<Currency>();
    if (money) {
      auto cur = [](const QVariant& v) {
        if (!v.isValid()) return Currency();
        if (v.metaType() == QMetaType::fromType<Currency>()) return v.value<Currency>();
        return Currency::fromDouble(v.toDouble());
      };
      return QVariant::fromValue(cur(a) + cur(b));
    }
    if (!a.isValid()) return QVariant(b.toDouble());
    return QVariant(a.toDouble() + b.toDouble());
  }

  // Groups the data set's records by the formatted row and column values and sums ValueField per
  // pair. Records whose row and column text match fall into one cell, whatever their raw values. A
  // missing data set throws, and failures from the data set propagate.
  TCrossData CrossData(const TCrossTabObject& c) {
    TCrossData d;
    IReportDataSet* ds = FReport.FindDataSet(c.DataSet);
    if (!ds) throw EReportError(QStringLiteral("conjunto de datos desconocido \"%1\"").arg(c.DataSet));
    const int n = ds->RecordCount();
    for (int i = 0; i < n; ++i) {
      const QString r = FReport.Formatter()(ds->Value(c.RowField, i), QString());
      const QString col = FReport.Formatter()(ds->Value(c.ColumnField, i), QString());
      if (!d.Rows.contains(r)) d.Rows.append(r);
      if (!d.Cols.contains(col)) d.Cols.append(col);
      const QPair<int, int> key(d.Rows.indexOf(r), d.Cols.indexOf(col));
      d.Cells[key] = Add(d.Cells.value(key), ds->Value(c.ValueField, i));
    }
    return d;
  }

  double CrossTabHeight(const TCrossTabObject& c) {
    try {
      const TCrossData d = CrossData(c);
      // One header row and one total row besides the data rows.
      return c.RowHeight * (d.Rows.size() + 2);
    } catch (const std::exception&) {
      return c.Height;  // the failure is recorded when the object is emitted
    }
  }

  void EmitCrossTab(const TCrossTabObject& c, double x, double y) {
    TCrossData d;
    try {
      d = CrossData(c);
    } catch (const std::exception& e) {
      FReport.AddError(QStringLiteral("%1: %2").arg(c.Name, Motivo(e)));
      return;
    }
    const int cols = static_cast<int>(d.Cols.size()) + 2;  // row captions, values, total
    // With Width 120 and four distinct columns there are six equal columns of 20.
    const double w = c.Width / cols;
    // Every cell is a framed text primitive. Row 0 holds the column captions, rows 1 to n the
    // data, and row n + 1 the totals.
    auto cell = [&](int row, int col, const QString& text, bool bold, int align) {
      TPrimitive p;
      p.Kind = TPrimitive::TKind::Text;
      p.Name = c.Name;
      p.Rect = QRectF(x + c.Left + col * w, y + c.Top + row * c.RowHeight, w, c.RowHeight);
      p.Printable = c.Printable;
      p.Frame = TReportFrame::All();
      p.Frame.Width = 0.3;
      p.Text = text;
      p.Font = c.Font;
      p.Font.Bold = bold;
      p.Flags = align | Qt::AlignVCenter;
      FCur->Items.push_back(std::move(p));
    };
    const auto fmt = [&](const QVariant& v) { return FReport.Formatter()(v, c.Format); };
    cell(0, 0, QString(), true, Qt::AlignLeft);
    for (int j = 0; j < d.Cols.size(); ++j) cell(0, j + 1, d.Cols[j], true, Qt::AlignHCenter);
    cell(0, cols - 1, c.TotalCaption, true, Qt::AlignHCenter);
    std::vector<QVariant> colTotals(d.Cols.size());
    QVariant grand;
    for (int i = 0; i < d.Rows.size(); ++i) {
      cell(i + 1, 0, d.Rows[i], true, Qt::AlignLeft);
      QVariant rowTotal;
      for (int j = 0; j < d.Cols.size(); ++j) {
        const QVariant v = d.Cells.value(QPair<int, int>(i, j));
        // Empty cells stay blank and add nothing to the totals.
        if (v.isValid()) {
          rowTotal = Add(rowTotal, v);
          colTotals[j] = Add(colTotals[j], v);
        }
        cell(i + 1, j + 1, v.isValid() ? fmt(v) : QString(), false, Qt::AlignRight);
      }
      grand = Add(grand, rowTotal);
      cell(i + 1, cols - 1, fmt(rowTotal), true, Qt::AlignRight);
    }
    const int last = static_cast<int>(d.Rows.size()) + 1;
    cell(last, 0, c.TotalCaption, true, Qt::AlignLeft);
    for (int j = 0; j < d.Cols.size(); ++j) cell(last, j + 1, fmt(colTotals[j]), true, Qt::AlignRight);
    cell(last, cols - 1, fmt(grand), true, Qt::AlignRight);
  }
};

}  // namespace

// Errors are collected, not thrown, so preparation runs to the end; true means no error was
// recorded along the way.
bool TReport::Prepare() {
  FErrors.clear();
  FPrepared.Clear();
  TPreparer(*this).Run();
  return FErrors.isEmpty();
}

}  // namespace vorelin
