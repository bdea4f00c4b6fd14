/*
 * Edits, looks up and copies report templates, and parses [field] expressions in text. Bands own
 * their objects through unique_ptr and stamp each added object with a back-pointer, which
 * TReport::RemoveObject uses to find the owning band. Clone rebuilds this tree at each level, so a
 * copy's objects point at the copy's bands. Name lookups walk AllBands depth-first in page order,
 * so the first case-insensitive match wins. FindFields locates bracketed expressions and
 * SplitFieldPath breaks one into dotted parts.
 */
#include "platform/report/Report.h"

#include "base/Currency.h"

#include <QDate>
#include <QDateTime>

namespace vorelin {

// ---- Objects, bands, pages ---------------------------------------------------------------------

std::unique_ptr<TReportObject> TPDF417Object::Clone() const {
  // The copy also carries FBarcode, so the clone keeps the encoded symbol; its band pointer is
  // reset when a band adopts it.
  auto copia = std::make_unique<TPDF417Object>(*this);
  return copia;
}

void TPDF417Object::SetBarcodeData(const QByteArray& bytes) {
  if (bytes.isEmpty()) {
    // Zero columns with no data leaves no symbol, so only the frame is drawn.
    FBarcode.Configure(QByteArray(), static_cast<int>(TPDF417Option::poFixedColumn), kErrorLevel, 0, 0);
    return;
  }
  try {
    const int columnas = ColumnsForFrame(bytes, kErrorLevel, Width, Height);
    FBarcode.Configure(bytes, static_cast<int>(TPDF417Option::poFixedColumn), kErrorLevel, columnas, 0);
  } catch (const Exception&) {
    // No symbol of earlier data may stay behind.
    FBarcode.Configure(QByteArray(), static_cast<int>(TPDF417Option::poFixedColumn), kErrorLevel, 0, 0);
    // The symbol is cleared before the original exception is rethrown to the caller.
    throw;
  }
}

TReportObject& TReportBand::AddObject(std::unique_ptr<TReportObject> object) {
  // The back-pointer is set before storing, so Band() is correct as soon as the object is added.
  object->FBand = this;
  FObjects.push_back(std::move(object));
  // The object lives on the heap, so this reference stays valid when the vector grows, until the
  // object is removed.
  return *FObjects.back();
}

bool TReportBand::RemoveObject(const TReportObject* object) {
  for (auto it = FObjects.begin(); it != FObjects.end(); ++it)
    if (it->get() == object) {
      // Erasing destroys the object, so any pointer to it dangles afterwards.
      FObjects.erase(it);
      return true;
    }
  return false;
}

std::unique_ptr<TReportBand> TReportBand::Clone() const {
  auto b = std::make_unique<TReportBand>();
  b->Kind = Kind;
  b->Name = Name;
  b->Height = Height;
  b->Visible = Visible;
  b->VisibleIf = VisibleIf;
  b->DataSet = DataSet;
  b->For = For;
  b->RepeatOnNewPage = RepeatOnNewPage;
  b->CanGrow = CanGrow;
  for (const auto& o : FObjects) b->AddObject(o->Clone());
  // Children are cloned recursively, so nested detail bands and their objects are copied too.
  for (const auto& c : Children) b->Children.push_back(c->Clone());
  return b;
}

std::unique_ptr<TReportPage> TReportPage::Clone() const {
  auto p = std::make_unique<TReportPage>();
  p->Name = Name;
  p->PaperWidth = PaperWidth;
  p->PaperHeight = PaperHeight;
  p->MarginLeft = MarginLeft;
  p->MarginTop = MarginTop;
  p->MarginRight = MarginRight;
  p->MarginBottom = MarginBottom;
  p->BackgroundColor = BackgroundColor;
  p->BackgroundImage = BackgroundImage;
  for (const auto& b : Bands) p->Bands.push_back(b->Clone());
  return p;
}

// ---- Report --------------------------------------------------------------------------------------

std::unique_ptr<TReport> TReport::Clone() const {
  auto r = std::make_unique<TReport>();
  r->Name = Name;
  r->Description = Description;
  r->Author = Author;
  r->FileName = FileName;
  for (const auto& p : Pages) r->Pages.push_back(p->Clone());
  // Data set pointers are shared with the original, not duplicated. Prepared pages and errors
  // start empty.
  r->FDataSets = FDataSets;
  r->FFormatter = FFormatter;
  r->SilentMode = SilentMode;
  return r;
}

namespace {

// Pre-order: each band comes right before its children, which come before its next sibling.
void CollectBands(const std::vector<std::unique_ptr<TReportBand>>& bands, std::vector<TReportBand*>& out) {
  for (const auto& b : bands) {
    out.push_back(b.get());
    CollectBands(b->Children, out);
  }
}

}  // namespace

std::vector<TReportBand*> TReport::AllBands() const {
  std::vector<TReportBand*> out;
  for (const auto& p : Pages) CollectBands(p->Bands, out);
  return out;
}

std::vector<TReportObject*> TReport::AllObjects() const {
  std::vector<TReportObject*> out;
  for (TReportBand* b : AllBands())
    for (const auto& o : b->Objects()) out.push_back(o.get());
  return out;
}

TReportObject* TReport::FindObject(const QString& name) const {
  for (TReportObject* o : AllObjects())
    if (o->Name.compare(name, Qt::CaseInsensitive) == 0) return o;
  return nullptr;
}

TReportBand* TReport::FindBand(const QString& name) const {
  for (TReportBand* b : AllBands())
    if (b->Name.compare(name, Qt::CaseInsensitive) == 0) return b;
  return nullptr;
}

bool TReport::RemoveObject(const TReportObject* object) {
  // A null or unattached object returns false without walking the bands.
  if (!object || !object->Band()) return false;
  for (TReportBand* b : AllBands())
    if (b == object->Band()) return b->RemoveObject(object);
  return false;
}

void TReport::RegisterDataSet(IReportDataSet* dataSet) {
  // Null and already registered sets are ignored; registration order is kept for FindDataSet.
  if (dataSet && !FDataSets.contains(dataSet)) FDataSets.append(dataSet);
}

IReportDataSet* TReport::FindDataSet(const QString& name) const {
  for (IReportDataSet* d : FDataSets)
    if (d->Name().compare(name, Qt::CaseInsensitive) == 0) return d;
  return nullptr;
}

void TReport::AddError(const QString& error) {
  FErrors.append(error);
  // The error is recorded before throwing, so Errors() also holds it in non-silent mode.
  if (!SilentMode) throw EReportError(error);
}

// ---- Field expressions ---------------------------------------------------------------------------

QStringList SplitFieldPath(const QString& expression) {
  QStringList parts;
  QString current;
  QChar quote;
  int depth = 0;
  // For example, "Doc.Lines['a.b'].Total" splits into "Doc", "Lines['a.b']" and "Total". An empty
  // expression gives one empty part.
  for (QChar ch : expression) {
    if (!quote.isNull()) {
      current += ch;
      // Only the same quote character closes, so the other kind is literal inside.
      if (ch == quote) quote = QChar();
      continue;
    }
    if (ch == u'\'' || ch == u'"') {
      quote = ch;
      current += ch;
    } else if (ch == u'[') {
      ++depth;
      current += ch;
    } else if (ch == u']') {
      --depth;
      current += ch;
    } else if (ch == u'.' && depth == 0) {
      parts.append(current);
      current.clear();
    } else {
      current += ch;
    }
  }
  parts.append(current);
  return parts;
}

QList<TFieldRef> FindFields(const QString& text) {
  QList<TFieldRef> out;
  int i = 0;
  const int n = static_cast<int>(text.size());
  while (i < n) {
    if (text[i] != u'[') {
      ++i;
      continue;
    }
    int depth = 0;
    QChar quote;
    int j = i;
    for (; j < n; ++j) {
      const QChar ch = text[j];
      if (!quote.isNull()) {
        if (ch == quote) quote = QChar();
        continue;
      }
      // At depth 1 a quote is ordinary text, so "[O'Brien]" is one field. Inside ['x]'] the quoted
      // "]" does not close.
      if (ch == u'\'' && depth > 1) {  // quotes only inside an inner index: ['key']
        quote = ch;
      } else if (ch == u'[') {
        ++depth;
      } else if (ch == u']') {
        if (--depth == 0) break;
      }
    }
    // Scanning stops altogether here, so no field after an unclosed "[" is found.
    if (j >= n) break;  // an unclosed bracket is literal text
    // For example, "A [B] C" yields start 2, length 3 and expression "B".
    out.append({i, j - i + 1, text.mid(i + 1, j - i - 1)});
    i = j + 1;
  }
  return out;
}

QString DefaultValueFormatter(const QVariant& value, const QString& format) {
  QString text;
  // "date:dd-MM-yyyy" formats a date with the text after "date:". A plain date falls back to ISO
  // yyyy-MM-dd.
  if (value.typeId() == QMetaType::QDate && format.startsWith(QLatin1String("date:"))) {
    text = value.toDate().toString(format.mid(5));
  } else if (value.typeId() == QMetaType::QDateTime && format.startsWith(QLatin1String("date:"))) {
    text = value.toDateTime().toString(format.mid(5));
  } else if (value.typeId() == QMetaType::QDate) {
    text = value.toDate().toString(Qt::ISODate);
  } else if (value.metaType() == QMetaType::fromType<Currency>()) {
    text = value.value<Currency>().toString();
  } else if (value.typeId() == QMetaType::QByteArray) {
    // Each byte becomes one Latin-1 character.
    text = QString::fromLatin1(value.toByteArray());
  } else {
    text = value.toString();
  }
  // Only "upper" and "lower" act here; other formats such as "money" leave the text as converted.
  if (format == QLatin1String("upper")) return text.toUpper();
  if (format == QLatin1String("lower")) return text.toLower();
  return text;
}

}  // namespace vorelin
