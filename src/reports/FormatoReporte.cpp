/*
 * Turns a report value into printed text according to a format name. An invalid or null value
 * gives empty text, and "date:" formats use a Spanish (Chile) locale. The numeric formats first
 * convert the value to Currency through AMoneda and print the value's plain toString() when that
 * conversion fails. The remaining names apply case changes to a default text that depends on the
 * value's type.
 */
#include "reports/FormatoReporte.h"

#include "base/Currency.h"
#include "core/Formato.h"
#include "core/Utils.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

namespace vorelin {

namespace {

// Currency values pass through unchanged and integer and floating types are converted. Anything
// else is parsed from its trimmed text, and a false return makes the caller print the raw text.
bool AMoneda(const QVariant& v, Currency& out) {
  if (v.metaType() == QMetaType::fromType<Currency>()) {
    out = v.value<Currency>();
    return true;
  }
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      out = Currency::fromInt(v.toLongLong());
      return true;
    case QMetaType::Double:
    case QMetaType::Float:
      out = Currency::fromDouble(v.toDouble());
      return true;
    default:
      return Currency::tryParse(v.toString().trimmed(), out);
  }
}

}  // namespace

QString FormatoValorReporte(const QVariant& v, const QString& formato) {
  if (!v.isValid() || v.isNull()) return {};
  const QLocale es(QLocale::Spanish, QLocale::Chile);
  if (formato.startsWith(QLatin1String("date:"))) {
    const QString patron = formato.mid(5);
    // A QDateTime keeps its time for the pattern. Any other value goes through toDate, and an
    // invalid date prints empty.
    if (v.typeId() == QMetaType::QDateTime) return es.toString(v.toDateTime(), patron);
    const QDate d = v.toDate();
    return d.isValid() ? es.toString(d, patron) : QString();
  }
  Currency m;
  if (formato == QLatin1String("money") || formato == QLatin1String("moneyZero")) {
    if (!AMoneda(v, m)) return v.toString();
    return FormatoMoneda(m, formato == QLatin1String("moneyZero"));
  }
  if (formato == QLatin1String("number")) return AMoneda(v, m) ? FormatoNumero(m) : v.toString();
  if (formato.startsWith(QLatin1String("decimal:"))) {
    bool ok = false;
    const int n = formato.mid(8).toInt(&ok);
    // Only 0 to 4 decimals are accepted, so "decimal:7" or "decimal:x" prints the raw text.
    if (ok && n >= 0 && n <= 4 && AMoneda(v, m)) return FormatoDecimal(m, n);
    return v.toString();
  }
  if (formato == QLatin1String("quantity")) {
    if (!AMoneda(v, m)) return v.toString();
    // Formatting 1.5 gives "1,5000", then "1,5" once the zeros are trimmed. Formatting 2 gives
    // "2,0000", then "2,", and the comma is chopped to leave "2".
    QString t = FormatoDecimal(m, 4);
    while (t.endsWith(u'0')) t.chop(1);
    if (t.endsWith(u',')) t.chop(1);
    return t;
  }
  QString texto;
  if (v.typeId() == QMetaType::QDate)
    texto = v.toDate().isValid() ? v.toDate().toString(QStringLiteral("dd-MM-yyyy")) : QString();
  else if (v.metaType() == QMetaType::fromType<Currency>())
    texto = FormatoDecimal(v.value<Currency>(), 0);
  else if (v.typeId() == QMetaType::QByteArray)
    texto = QString::fromLatin1(v.toByteArray());
  else
    texto = v.toString();
  if (formato == QLatin1String("upper")) return texto.toUpper();
  if (formato == QLatin1String("lower")) return texto.toLower();
  // A capital follows any character that is not a letter or digit. For example, "OFICINA-CENTRAL
  // 2DA" becomes "Oficina-Central 2da", because the digit clears the flag without being raised
  // itself.
  if (formato == QLatin1String("title")) {
    QString t = texto.toLower();
    bool inicio = true;
    for (QChar& c : t) {
      if (inicio && c.isLetter()) c = c.toUpper();
      inicio = !c.isLetterOrNumber();
    }
    return t;
  }
  return texto;
}

}  // namespace vorelin
