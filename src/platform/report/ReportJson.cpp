// Reading and writing templates in the "vorelin-report/1" JSON format (README.md).

#include "platform/report/Report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>

namespace vorelin {

namespace {

// Upper bound on the magnitude of any number read through TReader::Num. It applies to every
// numeric key, including font size before that value's own 400 limit.
constexpr double kMaxMm = 10000;
// Deepest child band level accepted. Page bands start at nesting 0 and the check rejects only
// nesting above this value, so nine levels in total can be read.
constexpr int kMaxBandNesting = 8;

// Every parse error ends here. The message joins the location path built by the callers (such as
// pages[0].bands[1].objects[2]) with the problem. The exception aborts the whole load, so
// LoadFromJson returns no partially read report.
[[noreturn]] void Fail(const QString& place, const QString& problem) {
  throw EReportTemplateError(QStringLiteral("Plantilla de reporte inválida: %1: %2").arg(place, problem));
}

// Wraps one JSON object together with its location path. Its keys are checked on construction: any
// key not in the allowed list fails at once, so misspelt keys are rejected rather than ignored.
// The typed getters return the default only when the key is absent. A present key of the wrong
// type fails, and this includes an explicit null.
class TReader {
 public:
  TReader(const QJsonObject& o, QString place, QStringList allowed) : FObj(o), FPlace(std::move(place)) {
    for (auto it = o.begin(); it != o.end(); ++it)
      if (!allowed.contains(it.key())) Fail(FPlace, QStringLiteral("clave desconocida \"%1\"").arg(it.key()));
  }
  const QString& Place() const { return FPlace; }
  bool Has(const char* key) const { return FObj.contains(QLatin1String(key)); }

  QString Str(const char* key, const QString& def = {}) const {
    const QJsonValue v = FObj.value(QLatin1String(key));
    if (v.isUndefined()) return def;
    if (!v.isString()) Fail(FPlace, QStringLiteral("\"%1\" debe ser texto").arg(QLatin1String(key)));
    return v.toString();
  }
  // Only JSON true and false are accepted, so 0, 1 or the string "true" fail.
  bool Bool(const char* key, bool def) const {
    const QJsonValue v = FObj.value(QLatin1String(key));
    if (v.isUndefined()) return def;
    if (!v.isBool()) Fail(FPlace, QStringLiteral("\"%1\" debe ser true o false").arg(QLatin1String(key)));
    return v.toBool();
  }
  // Checks run in order: the value must be a finite number, then must not be negative when
  // nonNegative is set, then must lie within kMaxMm. For example, -5 with nonNegative fails as
  // negative, and 20000 fails as out of range. The default is returned without these checks.
  double Num(const char* key, double def, bool nonNegative = false) const {
    const QJsonValue v = FObj.value(QLatin1String(key));
    if (v.isUndefined()) return def;
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
      Fail(FPlace, QStringLiteral("\"%1\" debe ser un número").arg(QLatin1String(key)));
    const double d = v.toDouble();
    if (nonNegative && d < 0)
      Fail(FPlace, QStringLiteral("\"%1\" no puede ser negativo (%2)").arg(QLatin1String(key)).arg(d));
    if (std::abs(d) > kMaxMm) Fail(FPlace, QStringLiteral("\"%1\" fuera de rango (%2)").arg(QLatin1String(key)).arg(d));
    return d;
  }
  // An absent key gives an empty object. Callers can therefore build a TReader on the result
  // unconditionally, and every key then falls back to its default.
  QJsonObject Obj(const char* key) const {
    const QJsonValue v = FObj.value(QLatin1String(key));
    if (v.isUndefined()) return {};
    if (!v.isObject()) Fail(FPlace, QStringLiteral("\"%1\" debe ser un objeto").arg(QLatin1String(key)));
    return v.toObject();
  }
  // An absent key gives an empty array, so callers cannot tell a missing list from an empty one.
  QJsonArray Arr(const char* key) const {
    const QJsonValue v = FObj.value(QLatin1String(key));
    if (v.isUndefined()) return {};
    if (!v.isArray()) Fail(FPlace, QStringLiteral("\"%1\" debe ser una lista").arg(QLatin1String(key)));
    return v.toArray();
  }
  // Requires both a colour that Qt can parse and a leading '#'. Named colours such as "red" are
  // therefore rejected even though QColor accepts them. A present non-string value fails inside
  // Str. An absent key yields the default, which may be an invalid QColor.
  QColor Color(const char* key, const QColor& def) const {
    if (!Has(key)) return def;
    const QString s = Str(key);
    const QColor c = QColor::fromString(s);
    if (!c.isValid() || !s.startsWith(u'#'))
      Fail(FPlace, QStringLiteral("\"%1\" no es un color #rrggbb: \"%2\"").arg(QLatin1String(key), s));
    return c;
  }
  // Decoding aborts on any invalid Base64 character. The result then tests false and becomes a
  // load error. An absent key gives an empty array.
  QByteArray Base64(const char* key) const {
    if (!Has(key)) return {};
    const auto r = QByteArray::fromBase64Encoding(Str(key).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r) Fail(FPlace, QStringLiteral("\"%1\" no es Base64 válido").arg(QLatin1String(key)));
    return *r;
  }

 private:
  QJsonObject FObj;
  QString FPlace;
};

// Only the part before the first '|' is treated as the field path; anything after it is not
// checked here. The path is split by SplitFieldPath and rejected when it has more than
// kMaxFieldDepth parts. The error quotes at most the first 40 characters of the expression.
void CheckExpression(const QString& expr, const QString& place) {
  const QStringList parts = SplitFieldPath(expr.section(u'|', 0, 0));
  if (parts.size() > kMaxFieldDepth)
    Fail(place, QStringLiteral("el campo \"[%1…]\" tiene %2 niveles (máximo %3)")
                    .arg(expr.left(40))
                    .arg(parts.size())
                    .arg(kMaxFieldDepth));
}

// Validates each field reference that FindFields locates in the text. A single over-deep path in
// any placeholder fails the whole load.
void CheckText(const QString& text, const QString& place) {
  for (const TFieldRef& f : FindFields(text)) CheckExpression(f.Expression, place);
}

// Family and size start from TReportFont's defaults, so absent keys keep them. Size must then be
// above 0 and at most 400. An explicit 0 passes Num's non-negative check but fails here. Bold and
// italic default to false and colour to black, whatever the struct itself holds.
TReportFont ReadFont(const QJsonObject& o, const QString& place) {
  TReader r(o, place, {QStringLiteral("family"), QStringLiteral("size"), QStringLiteral("bold"),
                       QStringLiteral("italic"), QStringLiteral("color")});
  TReportFont f;
  f.Family = r.Str("family", f.Family);
  f.Size = r.Num("size", f.Size, true);
  if (f.Size <= 0 || f.Size > 400) Fail(place, QStringLiteral("tamaño de letra fuera de rango (%1)").arg(f.Size));
  f.Bold = r.Bool("bold", false);
  f.Italic = r.Bool("italic", false);
  f.Color = r.Color("color", Qt::black);
  return f;
}

// The "lines" key is read directly rather than through TReader because it may be either the string
// "all" or an array. Any other string, or a number, falls to the error. Array entries that are not
// strings read as empty strings and fail as unknown lines. Repeated sides are harmless. When
// "lines" is absent, the sides keep the struct defaults.
TReportFrame ReadFrame(const QJsonObject& o, const QString& place) {
  TReader r(o, place, {QStringLiteral("lines"), QStringLiteral("width"), QStringLiteral("color")});
  TReportFrame f;
  const QJsonValue lines = o.value(QLatin1String("lines"));
  if (lines.isString() && lines.toString() == QLatin1String("all")) {
    f = TReportFrame::All();
  } else if (lines.isArray()) {
    for (const QJsonValue& v : lines.toArray()) {
      const QString s = v.toString();
      if (s == QLatin1String("left")) f.Left = true;
      else if (s == QLatin1String("top")) f.Top = true;
      else if (s == QLatin1String("right")) f.Right = true;
      else if (s == QLatin1String("bottom")) f.Bottom = true;
      else Fail(place, QStringLiteral("línea de marco desconocida \"%1\"").arg(s));
    }
  } else if (!lines.isUndefined()) {
    Fail(place, QStringLiteral("\"lines\" debe ser \"all\" o una lista"));
  }
  // Width keeps the struct default when absent and, like every Num value, must be non-negative and
  // within kMaxMm.
  f.Width = r.Num("width", f.Width, true);
  f.Color = r.Color("color", Qt::black);
  return f;
}

// Accepts a single condition object or an array of them and normalises both to a list. An absent
// value yields no conditions. A present non-object, non-array value, including null, fails.
QList<TReportCondition> ReadConditions(const QJsonValue& v, const QString& place) {
  QList<TReportCondition> out;
  if (v.isUndefined()) return out;
  QJsonArray items;
  if (v.isObject()) items.append(v);
  else if (v.isArray()) items = v.toArray();
  else Fail(place, QStringLiteral("\"visibleIf\" debe ser una condición o una lista de condiciones"));
  // Operator names are matched exactly and with case, so "notempty" or "==" fail. The operator
  // defaults to "=" when absent.
  static const QStringList ops = {QStringLiteral("="),  QStringLiteral("<>"), QStringLiteral("<"),
                                  QStringLiteral(">"),  QStringLiteral("<="), QStringLiteral(">="),
                                  QStringLiteral("empty"), QStringLiteral("notEmpty")};
  for (int i = 0; i < items.size(); ++i) {
    // Each condition gets its own location with its index, such as the object's place followed by
    // .visibleIf[1].
    const QString p = QStringLiteral("%1.visibleIf[%2]").arg(place).arg(i);
    if (!items[i].isObject()) Fail(p, QStringLiteral("la condición debe ser un objeto"));
    TReader r(items[i].toObject(), p, {QStringLiteral("field"), QStringLiteral("op"), QStringLiteral("value")});
    TReportCondition c;
    c.Field = r.Str("field");
    c.Op = r.Str("op", QStringLiteral("="));
    const QJsonValue val = items[i].toObject().value(QLatin1String("value"));
    // A numeric value is stored as text with 17 significant digits so the double survives
    // unchanged; for example, 0.1 becomes "0.10000000000000001". Any other type goes through Str.
    // A string is kept, an absent value becomes empty, and a boolean or object fails.
    c.Value = val.isDouble() ? QString::number(val.toDouble(), 'g', 17) : r.Str("value");
    if (c.Field.isEmpty()) Fail(p, QStringLiteral("falta \"field\""));
    if (!ops.contains(c.Op)) Fail(p, QStringLiteral("operador desconocido \"%1\"").arg(c.Op));
    // The field path is depth-checked like any other expression, but the comparison value is not
    // checked.
    CheckExpression(c.Field, p);
    out.append(c);
  }
  return out;
}

// An empty string, which is what Str returns for an absent key, means left. Names match with case,
// and any unlisted name fails. No return follows the last line because Fail never returns.
THAlign ReadHAlign(const QString& s, const QString& place) {
  if (s.isEmpty() || s == QLatin1String("left")) return THAlign::Left;
  if (s == QLatin1String("center")) return THAlign::Center;
  if (s == QLatin1String("right")) return THAlign::Right;
  if (s == QLatin1String("justify")) return THAlign::Justify;
  Fail(place, QStringLiteral("alineación desconocida \"%1\"").arg(s));
}

// Same rules as ReadHAlign: an empty string means top, matching is case-sensitive, and anything
// else fails.
TVAlign ReadVAlign(const QString& s, const QString& place) {
  if (s.isEmpty() || s == QLatin1String("top")) return TVAlign::Top;
  if (s == QLatin1String("center")) return TVAlign::Center;
  if (s == QLatin1String("bottom")) return TVAlign::Bottom;
  Fail(place, QStringLiteral("alineación vertical desconocida \"%1\"").arg(s));
}

// Keys that every object type accepts. ReadObject appends each type's own keys to a copy of this
// list before building its TReader, and a rect accepts only these.
const QStringList kCommonObjectKeys = {
    QStringLiteral("type"),     QStringLiteral("name"),    QStringLiteral("left"),      QStringLiteral("top"),
    QStringLiteral("width"),    QStringLiteral("height"),  QStringLiteral("visible"),   QStringLiteral("visibleIf"),
    QStringLiteral("printable"), QStringLiteral("locked"), QStringLiteral("frame"),     QStringLiteral("fill")};

// Type and name are taken without validation first so the location can include the name, for
// example objects[3] ("total"). A non-string type reads as empty and is reported as missing. Each
// type branch builds a TReader with its full key list, which rejects unknown keys, and reads the
// type's own fields. The shared geometry and display fields are read afterwards, in the same way
// for all types.
std::unique_ptr<TReportObject> ReadObject(const QJsonValue& v, const QString& basePlace) {
  if (!v.isObject()) Fail(basePlace, QStringLiteral("el objeto debe ser un objeto JSON"));
  const QJsonObject o = v.toObject();
  const QString type = o.value(QLatin1String("type")).toString();
  const QString name = o.value(QLatin1String("name")).toString();
  const QString place = name.isEmpty() ? basePlace : QStringLiteral("%1 (\"%2\")").arg(basePlace, name);
  QStringList keys = kCommonObjectKeys;
  std::unique_ptr<TReportObject> obj;
  if (type == QLatin1String("text")) {
    keys << QStringLiteral("text") << QStringLiteral("font") << QStringLiteral("hAlign") << QStringLiteral("vAlign")
         << QStringLiteral("wordWrap") << QStringLiteral("canGrow") << QStringLiteral("expressions")
         << QStringLiteral("format");
    TReader r(o, place, keys);
    auto t = std::make_unique<TTextObject>();
    t->Text = r.Str("text");
    // The font is read only when present; otherwise the object keeps TTextObject's default font
    // rather than ReadFont's defaults.
    if (r.Has("font")) t->Font = ReadFont(r.Obj("font"), place + QStringLiteral(".font"));
    t->HAlign = ReadHAlign(r.Str("hAlign"), place);
    t->VAlign = ReadVAlign(r.Str("vAlign"), place);
    // Word wrap and expressions default to on, while growing defaults to off.
    t->WordWrap = r.Bool("wordWrap", true);
    t->CanGrow = r.Bool("canGrow", false);
    t->Expressions = r.Bool("expressions", true);
    t->Format = r.Str("format");
    // Placeholders are scanned only when expressions are on. With them off, the text is not
    // checked at all.
    if (t->Expressions) CheckText(t->Text, place);
    obj = std::move(t);
  } else if (type == QLatin1String("picture")) {
    keys << QStringLiteral("image") << QStringLiteral("dataSet") << QStringLiteral("field")
         << QStringLiteral("keepAspect") << QStringLiteral("center");
    TReader r(o, place, keys);
    auto p = std::make_unique<TPictureObject>();
    p->ImageData = r.Base64("image");
    p->DataSet = r.Str("dataSet");
    p->DataField = r.Str("field");
    p->KeepAspect = r.Bool("keepAspect", true);
    p->Center = r.Bool("center", true);
    // Embedded bytes must decode as an image when the template is loaded. An absent image skips
    // this check.
    if (!p->ImageData.isEmpty() && QImage::fromData(p->ImageData).isNull())
      Fail(place, QStringLiteral("la imagen no es PNG ni JPEG legible"));
    // The field path is depth-checked whether or not a data set is named.
    CheckExpression(p->DataField, place);
    obj = std::move(p);
  } else if (type == QLatin1String("line")) {
    keys << QStringLiteral("lineWidth") << QStringLiteral("color");
    TReader r(o, place, keys);
    auto l = std::make_unique<TLineObject>();
    l->LineWidth = r.Num("lineWidth", l->LineWidth, true);
    l->Color = r.Color("color", Qt::black);
    obj = std::move(l);
  } else if (type == QLatin1String("rect")) {
    // A rect has no keys of its own, but the TReader is still built so that unknown keys are
    // rejected.
    TReader r(o, place, keys);
    obj = std::make_unique<TRectObject>();
  } else if (type == QLatin1String("crossTab")) {
    keys << QStringLiteral("dataSet") << QStringLiteral("rowField") << QStringLiteral("columnField")
         << QStringLiteral("valueField") << QStringLiteral("format") << QStringLiteral("font")
         << QStringLiteral("rowHeight") << QStringLiteral("totalCaption");
    TReader r(o, place, keys);
    auto c = std::make_unique<TCrossTabObject>();
    c->DataSet = r.Str("dataSet");
    c->RowField = r.Str("rowField");
    c->ColumnField = r.Str("columnField");
    c->ValueField = r.Str("valueField");
    c->Format = r.Str("format");
    if (r.Has("font")) c->Font = ReadFont(r.Obj("font"), place + QStringLiteral(".font"));
    c->RowHeight = r.Num("rowHeight", c->RowHeight, true);
    c->TotalCaption = r.Str("totalCaption", c->TotalCaption);
    // All four names are required here. Picture and pdf417 objects, by contrast, accept an empty
    // data set and field.
    if (c->DataSet.isEmpty() || c->RowField.isEmpty() || c->ColumnField.isEmpty() || c->ValueField.isEmpty())
      Fail(place, QStringLiteral("la tabla cruzada necesita dataSet, rowField, columnField y valueField"));
    // Num already refuses negatives, so this catches an explicit 0. It also checks the struct
    // default when the key is absent.
    if (c->RowHeight <= 0) Fail(place, QStringLiteral("\"rowHeight\" debe ser mayor que cero"));
    obj = std::move(c);
  } else if (type == QLatin1String("pdf417")) {
    keys << QStringLiteral("dataSet") << QStringLiteral("field") << QStringLiteral("data") << QStringLiteral("hAlign")
         << QStringLiteral("font");
    TReader r(o, place, keys);
    auto b = std::make_unique<TPDF417Object>();
    b->DataSet = r.Str("dataSet");
    b->DataField = r.Str("field");
    b->Data = r.Str("data");
    // The same alignment names as text objects apply. Absent means left.
    b->HorizontalAlign = ReadHAlign(r.Str("hAlign"), place);
    if (r.Has("font")) b->Font = ReadFont(r.Obj("font"), place + QStringLiteral(".font"));
    CheckExpression(b->DataField, place);
    obj = std::move(b);
  } else if (type.isEmpty()) {
    Fail(place, QStringLiteral("falta el tipo de objeto (\"type\")"));
  } else {
    Fail(place, QStringLiteral("tipo de objeto desconocido \"%1\"").arg(type));
  }
  // The type branch has already validated every key, so this reader allows exactly the keys that
  // are present. It only provides typed access to the common fields. Control reaches here only for
  // a known type, because the other branches call Fail, which never returns; obj is therefore
  // never null.
  TReader r(o, place, QStringList(o.keys()));
  obj->Name = name;
  obj->Left = r.Num("left", 0);
  obj->Top = r.Num("top", 0);
  obj->Width = r.Num("width", 0, true);
  obj->Height = r.Num("height", 0, true);
  obj->Visible = r.Bool("visible", true);
  // visibleIf goes through ReadConditions because its value may be an object or an array, and
  // TReader has no getter for that.
  obj->VisibleIf = ReadConditions(o.value(QLatin1String("visibleIf")), place);
  obj->Printable = r.Bool("printable", true);
  obj->Locked = r.Bool("locked", false);
  // Frame and fill are replaced only when present. Otherwise the object keeps the defaults its own
  // constructor set.
  if (r.Has("frame")) obj->Frame = ReadFrame(r.Obj("frame"), place + QStringLiteral(".frame"));
  obj->Fill = r.Color("fill", obj->Fill);
  return obj;
}

// Case-sensitive lookup in a fixed table. Its names must stay in step with BandKindName so that
// saved templates load back.
TBandKind ReadBandKind(const QString& s, const QString& place) {
  static const QList<QPair<QString, TBandKind>> kinds = {
      {QStringLiteral("reportTitle"), TBandKind::ReportTitle}, {QStringLiteral("pageHeader"), TBandKind::PageHeader},
      {QStringLiteral("header"), TBandKind::Header},           {QStringLiteral("masterData"), TBandKind::MasterData},
      {QStringLiteral("detailData"), TBandKind::DetailData},   {QStringLiteral("footer"), TBandKind::Footer},
      {QStringLiteral("summary"), TBandKind::Summary},         {QStringLiteral("pageFooter"), TBandKind::PageFooter}};
  for (const auto& k : kinds)
    if (k.first == s) return k.second;
  Fail(place, s.isEmpty() ? QStringLiteral("falta el tipo de banda (\"kind\")")
                          : QStringLiteral("tipo de banda desconocido \"%1\"").arg(s));
}

// Inverse of the ReadBandKind table. The empty fallback after the switch is reached only for a
// value outside the listed enumerators.
QString BandKindName(TBandKind k) {
  switch (k) {
    case TBandKind::ReportTitle: return QStringLiteral("reportTitle");
    case TBandKind::PageHeader: return QStringLiteral("pageHeader");
    case TBandKind::Header: return QStringLiteral("header");
    case TBandKind::MasterData: return QStringLiteral("masterData");
    case TBandKind::DetailData: return QStringLiteral("detailData");
    case TBandKind::Footer: return QStringLiteral("footer");
    case TBandKind::Summary: return QStringLiteral("summary");
    case TBandKind::PageFooter: return QStringLiteral("pageFooter");
  }
  return {};
}

// Recursive reader for a band and its child bands. nesting is the depth, 0 for page bands, and it
// is checked before anything else. Data bands (masterData and detailData) must name a data set and
// are the only kinds allowed child bands. Other kinds may still carry a "dataSet" or "for" value,
// which is stored without checks.
std::unique_ptr<TReportBand> ReadBand(const QJsonValue& v, const QString& basePlace, int nesting) {
  if (nesting > kMaxBandNesting) Fail(basePlace, QStringLiteral("bandas anidadas más de %1 niveles").arg(kMaxBandNesting));
  if (!v.isObject()) Fail(basePlace, QStringLiteral("la banda debe ser un objeto JSON"));
  const QJsonObject o = v.toObject();
  const QString name = o.value(QLatin1String("name")).toString();
  const QString place = name.isEmpty() ? basePlace : QStringLiteral("%1 (\"%2\")").arg(basePlace, name);
  TReader r(o, place,
            {QStringLiteral("kind"), QStringLiteral("name"), QStringLiteral("height"), QStringLiteral("visible"),
             QStringLiteral("visibleIf"), QStringLiteral("dataSet"), QStringLiteral("for"),
             QStringLiteral("repeatOnNewPage"), QStringLiteral("canGrow"), QStringLiteral("objects"),
             QStringLiteral("bands")});
  auto b = std::make_unique<TReportBand>();
  // An absent kind reaches ReadBandKind as an empty string and fails with the missing-kind
  // message.
  b->Kind = ReadBandKind(r.Str("kind"), place);
  b->Name = name;
  b->Height = r.Num("height", 0, true);
  b->Visible = r.Bool("visible", true);
  b->VisibleIf = ReadConditions(o.value(QLatin1String("visibleIf")), place);
  b->DataSet = r.Str("dataSet");
  b->For = r.Str("for");
  b->RepeatOnNewPage = r.Bool("repeatOnNewPage", false);
  b->CanGrow = r.Bool("canGrow", false);
  const bool esDatos = b->Kind == TBandKind::MasterData || b->Kind == TBandKind::DetailData;
  if (esDatos && b->DataSet.isEmpty()) Fail(place, QStringLiteral("una banda de datos necesita \"dataSet\""));
  // Objects are read before child bands, so an error in this band's own objects is reported before
  // a misplaced or faulty child band.
  const QJsonArray objs = r.Arr("objects");
  for (int i = 0; i < objs.size(); ++i)
    b->AddObject(ReadObject(objs[i], QStringLiteral("%1.objects[%2]").arg(place).arg(i)));
  const QJsonArray kids = r.Arr("bands");
  if (!kids.isEmpty() && !esDatos) Fail(place, QStringLiteral("solo las bandas de datos tienen bandas hijas"));
  for (int i = 0; i < kids.size(); ++i)
    b->Children.push_back(ReadBand(kids[i], QStringLiteral("%1.bands[%2]").arg(place).arg(i), nesting + 1));
  return b;
}

// ---- Writing -----------------------------------------------------------------------------------

QString ColorText(const QColor& c) { return c.name(QColor::HexRgb); }

// Family and size are always written. Bold, italic and colour are written only when they differ
// from the values ReadFont assumes when they are absent (false, false, black), so reloading gives
// the same font.
QJsonObject WriteFont(const TReportFont& f) {
  QJsonObject o;
  o[QLatin1String("family")] = f.Family;
  o[QLatin1String("size")] = f.Size;
  if (f.Bold) o[QLatin1String("bold")] = true;
  if (f.Italic) o[QLatin1String("italic")] = true;
  if (f.Color != QColor(Qt::black)) o[QLatin1String("color")] = ColorText(f.Color);
  return o;
}

// Writes "all" when all four sides are set. Otherwise it writes an array of the set sides in left,
// top, right, bottom order, which may be empty. Width is always written, and colour only when it
// is not black.
QJsonObject WriteFrame(const TReportFrame& f) {
  QJsonObject o;
  if (f.Left && f.Top && f.Right && f.Bottom) {
    o[QLatin1String("lines")] = QStringLiteral("all");
  } else {
    QJsonArray a;
    if (f.Left) a.append(QStringLiteral("left"));
    if (f.Top) a.append(QStringLiteral("top"));
    if (f.Right) a.append(QStringLiteral("right"));
    if (f.Bottom) a.append(QStringLiteral("bottom"));
    o[QLatin1String("lines")] = a;
  }
  o[QLatin1String("width")] = f.Width;
  if (f.Color != QColor(Qt::black)) o[QLatin1String("color")] = ColorText(f.Color);
  return o;
}

// Always writes an array, even for a single condition, and always writes the value as a string. A
// number read from the template therefore comes back as its 17-digit text. Conditions using empty
// or notEmpty omit the value key.
QJsonValue WriteConditions(const QList<TReportCondition>& cs) {
  QJsonArray a;
  for (const auto& c : cs) {
    QJsonObject o;
    o[QLatin1String("field")] = c.Field;
    o[QLatin1String("op")] = c.Op;
    if (c.Op != QLatin1String("empty") && c.Op != QLatin1String("notEmpty")) o[QLatin1String("value")] = c.Value;
    a.append(o);
  }
  return a;
}

// These names must match exactly what ReadHAlign accepts.
QString HAlignName(THAlign a) {
  switch (a) {
    case THAlign::Left: return QStringLiteral("left");
    case THAlign::Center: return QStringLiteral("center");
    case THAlign::Right: return QStringLiteral("right");
    case THAlign::Justify: return QStringLiteral("justify");
  }
  return {};
}

QString VAlignName(TVAlign a) {
  switch (a) {
    case TVAlign::Top: return QStringLiteral("top");
    case TVAlign::Center: return QStringLiteral("center");
    case TVAlign::Bottom: return QStringLiteral("bottom");
  }
  return {};
}

// Dispatches on Kind() and downcasts with static_cast, so Kind() must report the object's real
// class. Type-specific keys are written first, then the common ones. Most values equal to the
// reader's defaults are left out.
QJsonObject WriteObject(const TReportObject& obj) {
  QJsonObject o;
  switch (obj.Kind()) {
    case TReportObject::TKind::Text: {
      const auto& t = static_cast<const TTextObject&>(obj);
      o[QLatin1String("type")] = QStringLiteral("text");
      o[QLatin1String("text")] = t.Text;
      // Text and cross tab objects always write their full font, even when it matches the default.
      o[QLatin1String("font")] = WriteFont(t.Font);
      if (t.HAlign != THAlign::Left) o[QLatin1String("hAlign")] = HAlignName(t.HAlign);
      if (t.VAlign != TVAlign::Top) o[QLatin1String("vAlign")] = VAlignName(t.VAlign);
      if (!t.WordWrap) o[QLatin1String("wordWrap")] = false;
      if (t.CanGrow) o[QLatin1String("canGrow")] = true;
      if (!t.Expressions) o[QLatin1String("expressions")] = false;
      if (!t.Format.isEmpty()) o[QLatin1String("format")] = t.Format;
      break;
    }
    case TReportObject::TKind::Picture: {
      const auto& p = static_cast<const TPictureObject&>(obj);
      o[QLatin1String("type")] = QStringLiteral("picture");
      if (!p.ImageData.isEmpty()) o[QLatin1String("image")] = QString::fromLatin1(p.ImageData.toBase64());
      if (!p.DataSet.isEmpty()) o[QLatin1String("dataSet")] = p.DataSet;
      if (!p.DataField.isEmpty()) o[QLatin1String("field")] = p.DataField;
      if (!p.KeepAspect) o[QLatin1String("keepAspect")] = false;
      if (!p.Center) o[QLatin1String("center")] = false;
      break;
    }
    case TReportObject::TKind::Line: {
      const auto& l = static_cast<const TLineObject&>(obj);
      o[QLatin1String("type")] = QStringLiteral("line");
      o[QLatin1String("lineWidth")] = l.LineWidth;
      if (l.Color != QColor(Qt::black)) o[QLatin1String("color")] = ColorText(l.Color);
      break;
    }
    case TReportObject::TKind::Rect:
      o[QLatin1String("type")] = QStringLiteral("rect");
      break;
    case TReportObject::TKind::CrossTab: {
      const auto& c = static_cast<const TCrossTabObject&>(obj);
      // A cross tab writes all four names plus row height and total caption unconditionally, since
      // the reader requires the names to be non-empty.
      o[QLatin1String("type")] = QStringLiteral("crossTab");
      o[QLatin1String("dataSet")] = c.DataSet;
      o[QLatin1String("rowField")] = c.RowField;
      o[QLatin1String("columnField")] = c.ColumnField;
      o[QLatin1String("valueField")] = c.ValueField;
      if (!c.Format.isEmpty()) o[QLatin1String("format")] = c.Format;
      o[QLatin1String("font")] = WriteFont(c.Font);
      o[QLatin1String("rowHeight")] = c.RowHeight;
      o[QLatin1String("totalCaption")] = c.TotalCaption;
      break;
    }
    case TReportObject::TKind::PDF417: {
      const auto& b = static_cast<const TPDF417Object&>(obj);
      o[QLatin1String("type")] = QStringLiteral("pdf417");
      if (!b.DataSet.isEmpty()) o[QLatin1String("dataSet")] = b.DataSet;
      if (!b.DataField.isEmpty()) o[QLatin1String("field")] = b.DataField;
      if (!b.Data.isEmpty()) o[QLatin1String("data")] = b.Data;
      if (b.HorizontalAlign != THAlign::Left) o[QLatin1String("hAlign")] = HAlignName(b.HorizontalAlign);
      break;
    }
  }
  if (!obj.Name.isEmpty()) o[QLatin1String("name")] = obj.Name;
  // Geometry is always written, even when zero, while the flags are written only when they differ
  // from the reader's defaults.
  o[QLatin1String("left")] = obj.Left;
  o[QLatin1String("top")] = obj.Top;
  o[QLatin1String("width")] = obj.Width;
  o[QLatin1String("height")] = obj.Height;
  if (!obj.Visible) o[QLatin1String("visible")] = false;
  if (!obj.VisibleIf.isEmpty()) o[QLatin1String("visibleIf")] = WriteConditions(obj.VisibleIf);
  if (!obj.Printable) o[QLatin1String("printable")] = false;
  if (obj.Locked) o[QLatin1String("locked")] = true;
  // A rect always writes its frame. Any other kind writes it only when Any() reports a set side.
  const bool frameDefault = obj.Kind() == TReportObject::TKind::Rect ? false : !obj.Frame.Any();
  if (!frameDefault) o[QLatin1String("frame")] = WriteFrame(obj.Frame);
  // An invalid fill colour produces no fill key. Reading such a template back leaves the object's
  // default fill.
  if (obj.Fill.isValid()) o[QLatin1String("fill")] = ColorText(obj.Fill);
  return o;
}

// Mirrors ReadBand. Kind, height and the objects array (possibly empty) are always written, and
// "bands" only when the band has children. Recursion follows the child tree depth-first.
QJsonObject WriteBand(const TReportBand& b) {
  QJsonObject o;
  o[QLatin1String("kind")] = BandKindName(b.Kind);
  if (!b.Name.isEmpty()) o[QLatin1String("name")] = b.Name;
  o[QLatin1String("height")] = b.Height;
  if (!b.Visible) o[QLatin1String("visible")] = false;
  if (!b.VisibleIf.isEmpty()) o[QLatin1String("visibleIf")] = WriteConditions(b.VisibleIf);
  if (!b.DataSet.isEmpty()) o[QLatin1String("dataSet")] = b.DataSet;
  if (!b.For.isEmpty()) o[QLatin1String("for")] = b.For;
  if (b.RepeatOnNewPage) o[QLatin1String("repeatOnNewPage")] = true;
  if (b.CanGrow) o[QLatin1String("canGrow")] = true;
  QJsonArray objs;
  for (const auto& obj : b.Objects()) objs.append(WriteObject(*obj));
  o[QLatin1String("objects")] = objs;
  if (!b.Children.empty()) {
    QJsonArray kids;
    for (const auto& c : b.Children) kids.append(WriteBand(*c));
    o[QLatin1String("bands")] = kids;
  }
  return o;
}

}  // namespace

// Validation runs in a fixed order. First comes JSON syntax, with the byte offset of the parse
// error as the location. Then the root must be an object, and then the format tag must equal
// kReportFormatTag exactly, before any other key is looked at. A missing tag and a wrong tag give
// different messages. Any failure throws EReportTemplateError through Fail, so a returned report
// has passed every check.
std::unique_ptr<TReport> TReport::LoadFromJson(const QByteArray& json) {
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
  if (err.error != QJsonParseError::NoError)
    Fail(QStringLiteral("byte %1").arg(err.offset), QStringLiteral("no es JSON (%1)").arg(err.errorString()));
  if (!doc.isObject()) Fail(QStringLiteral("raíz"), QStringLiteral("la plantilla debe ser un objeto JSON"));
  const QJsonObject root = doc.object();
  const QJsonValue tag = root.value(QLatin1String("format"));
  // A non-string tag reads as empty and so does not match. The message shows the value in
  // QVariant's text form, so a number tag appears as its digits.
  if (tag.toString() != QLatin1String(kReportFormatTag))
    Fail(QStringLiteral("format"), tag.isUndefined()
                                       ? QStringLiteral("falta la marca de formato \"%1\"").arg(QLatin1String(kReportFormatTag))
                                       : QStringLiteral("formato \"%1\" no reconocido (se espera \"%2\")")
                                             .arg(tag.toVariant().toString(), QLatin1String(kReportFormatTag)));
  TReader r(root, QStringLiteral("raíz"),
            {QStringLiteral("format"), QStringLiteral("name"), QStringLiteral("description"), QStringLiteral("author"),
             QStringLiteral("fileName"), QStringLiteral("pages")});
  auto report = std::make_unique<TReport>();
  report->Name = r.Str("name");
  report->Description = r.Str("description");
  report->Author = r.Str("author");
  report->FileName = r.Str("fileName");
  // At least one page is required. An absent "pages" key and an empty list both fail here.
  const QJsonArray pages = r.Arr("pages");
  if (pages.isEmpty()) Fail(QStringLiteral("pages"), QStringLiteral("la plantilla no tiene páginas"));
  for (int i = 0; i < pages.size(); ++i) {
    const QString place = QStringLiteral("pages[%1]").arg(i);
    if (!pages[i].isObject()) Fail(place, QStringLiteral("la página debe ser un objeto JSON"));
    TReader pr(pages[i].toObject(), place,
               {QStringLiteral("name"), QStringLiteral("paper"), QStringLiteral("margins"), QStringLiteral("background"),
                QStringLiteral("bands")});
    auto page = std::make_unique<TReportPage>();
    page->Name = pr.Str("name");
    {
      // An absent "paper" or "margins" object becomes an empty object, so every size falls back to
      // TReportPage's defaults. The checks then run on the resulting values. Each paper side must
      // be at least 10, and the margins must leave a positive printable width and height. For
      // example, a page 210 wide with 105 + 105 side margins fails, because the sum equals the
      // width.
      TReader paper(pr.Obj("paper"), place + QStringLiteral(".paper"), {QStringLiteral("width"), QStringLiteral("height")});
      page->PaperWidth = paper.Num("width", page->PaperWidth, true);
      page->PaperHeight = paper.Num("height", page->PaperHeight, true);
      if (page->PaperWidth < 10 || page->PaperHeight < 10)
        Fail(place + QStringLiteral(".paper"), QStringLiteral("el papel debe medir al menos 10 × 10 mm"));
    }
    {
      TReader m(pr.Obj("margins"), place + QStringLiteral(".margins"),
                {QStringLiteral("left"), QStringLiteral("top"), QStringLiteral("right"), QStringLiteral("bottom")});
      page->MarginLeft = m.Num("left", page->MarginLeft, true);
      page->MarginTop = m.Num("top", page->MarginTop, true);
      page->MarginRight = m.Num("right", page->MarginRight, true);
      page->MarginBottom = m.Num("bottom", page->MarginBottom, true);
      if (page->MarginLeft + page->MarginRight >= page->PaperWidth ||
          page->MarginTop + page->MarginBottom >= page->PaperHeight)
        Fail(place + QStringLiteral(".margins"), QStringLiteral("los márgenes no dejan espacio en la página"));
    }
    {
      TReader bg(pr.Obj("background"), place + QStringLiteral(".background"),
                 {QStringLiteral("color"), QStringLiteral("image")});
      // An absent colour yields an invalid QColor, which SaveToJson treats as having no background
      // colour.
      page->BackgroundColor = bg.Color("color", QColor());
      page->BackgroundImage = bg.Base64("image");
    }
    const QJsonArray bands = pr.Arr("bands");
    // Page bands start at nesting 0. A page with no bands is accepted.
    for (int j = 0; j < bands.size(); ++j)
      page->Bands.push_back(ReadBand(bands[j], QStringLiteral("%1.bands[%2]").arg(place).arg(j), 0));
    report->Pages.push_back(std::move(page));
  }
  return report;
}

// Writes the format tag and name always, and the other report texts only when non-empty. Paper and
// margins are always written in full. The background is written only when it has a valid colour or
// image bytes. Key order within each object follows QJsonObject's sorted keys rather than the
// order of these assignments.
QByteArray TReport::SaveToJson() const {
  QJsonObject root;
  root[QLatin1String("format")] = QLatin1String(kReportFormatTag);
  root[QLatin1String("name")] = Name;
  if (!Description.isEmpty()) root[QLatin1String("description")] = Description;
  if (!Author.isEmpty()) root[QLatin1String("author")] = Author;
  if (!FileName.isEmpty()) root[QLatin1String("fileName")] = FileName;
  QJsonArray pages;
  for (const auto& p : Pages) {
    QJsonObject o;
    if (!p->Name.isEmpty()) o[QLatin1String("name")] = p->Name;
    o[QLatin1String("paper")] = QJsonObject{{QStringLiteral("width"), p->PaperWidth}, {QStringLiteral("height"), p->PaperHeight}};
    o[QLatin1String("margins")] = QJsonObject{{QStringLiteral("left"), p->MarginLeft},
                                              {QStringLiteral("top"), p->MarginTop},
                                              {QStringLiteral("right"), p->MarginRight},
                                              {QStringLiteral("bottom"), p->MarginBottom}};
    if (p->BackgroundColor.isValid() || !p->BackgroundImage.isEmpty()) {
      QJsonObject bg;
      if (p->BackgroundColor.isValid()) bg[QLatin1String("color")] = ColorText(p->BackgroundColor);
      if (!p->BackgroundImage.isEmpty()) bg[QLatin1String("image")] = QString::fromLatin1(p->BackgroundImage.toBase64());
      o[QLatin1String("background")] = bg;
    }
    QJsonArray bands;
    for (const auto& b : p->Bands) bands.append(WriteBand(*b));
    o[QLatin1String("bands")] = bands;
    pages.append(o);
  }
  root[QLatin1String("pages")] = pages;
  // Indented output keeps saved templates readable. LoadFromJson accepts it just as it accepts
  // compact JSON.
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

}  // namespace vorelin
