/*
 * Implements TRUT. A text is matched against a pattern, stripped of every character except digits,
 * hyphens and K, then matched again to take the number and check digit. A number is range-checked
 * and given its computed digit. DigitoVerificadorRUT computes the digit for construction,
 * validation and SetAsInteger.
 */
#include "core/RUT.h"

#include "core/VorelinTypes.h"

namespace vorelin {

namespace {

// QRegularExpression objects are reentrant, not thread-safe: each thread compiles its own.
const QRegularExpression& parsePattern() {
  thread_local const QRegularExpression re(
      QStringLiteral(R"(^\s*(\d{1,9}|\d{0,3}\.?\d{0,3}\.?\d{1,3})\s*-\s*([\dKk])\s*$)"));
  return re;
}

// A hyphen right after a class escape is not a range in PCRE2; it goes last here.
const QRegularExpression& cleanPattern() {
  thread_local const QRegularExpression re(QStringLiteral(R"([^\dKk-])"));
  return re;
}

// "1.234.567" for 1234567; the empty text for 0 (the number part of an empty identifier).
QString groupThousands(int64_t n) {
  // Digits are split from the left with a first group of one to three: the seven digits of 1234567
  // give "1", ".234", ".567"; -1 gives "-1", hence AsString's "-1-". The unsigned magnitude keeps
  // INT64_MIN from overflowing.
  if (n == 0) return QString();
  const bool negative = n < 0;
  const uint64_t mag = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const QString digits = QString::number(mag);
  QString out;
  out.reserve(digits.size() + digits.size() / 3 + 1);
  const qsizetype first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out += digits.left(first);
  for (qsizetype i = first; i < digits.size(); i += 3) {
    out += QLatin1Char('.');
    out += digits.mid(i, 3);
  }
  return negative ? QLatin1Char('-') + out : out;
}

}  // namespace

QString DigitoVerificadorRUT(int64_t numero) {
  if (numero < 0) throw EConvertError(QStringLiteral("'%1' no es un número de RUT válido").arg(numero));
  int64_t sum = 0;
  int weight = 2;
  int64_t n = numero;
  // Digits from the right take weights 2 to 7 in turn: for 60803000 the sum is 15 + 56 + 18 = 89,
  // and 89 mod 11 = 1 gives "K". The do-loop runs once for 0, giving "0".
  do {
    sum += (n % 10) * weight;
    n /= 10;
    weight = weight == 7 ? 2 : weight + 1;
  } while (n > 0);
  const int r = static_cast<int>(sum % 11);
  if (r == 0) return QStringLiteral("0");
  if (r == 1) return QStringLiteral("K");
  return QString::number(11 - r);
}

TRUT::TRUT(const QString& rut) : FRUT(-1) {
  Parse(rut);
}

TRUT::TRUT(int32_t rut) {
  if (IsRUT(rut)) {
    FRUT = rut;
    FDV = DigitoValidador();
  }
}

void TRUT::Parse(const QString& rut) {
  // The raw text is matched first, so junk fails before cleaning: " 60.803.000 - k " passes,
  // cleans to "60803000-k", and gives 60803000 with check digit "K".
  if (!parsePattern().match(rut).hasMatch()) return;
  QString cleaned = rut;
  cleaned.remove(cleanPattern());
  const QRegularExpressionMatch m = parsePattern().match(cleaned);
  if (!m.hasMatch()) return;
  // After cleaning, group 1 is at most nine digits: it always fits.
  bool ok = false;
  const int32_t number = m.captured(1).toInt(&ok);
  if (!ok) return;
  FRUT = number;
  FDV = m.captured(2).toUpper();
}

void TRUT::SetAsInteger(int32_t value) {
  // The digit is computed before either field changes, which is what keeps the object unchanged
  // when this raises.
  QString dv = DigitoVerificadorRUT(value);
  FRUT = value;
  FDV = std::move(dv);
}

QString TRUT::DigitoValidador() const {
  return DigitoVerificadorRUT(FRUT);
}

QString TRUT::AsString() const {
  return groupThousands(FRUT) + QLatin1Char('-') + FDV;
}

QString TRUT::AsStringDTE() const {
  return QString::number(FRUT) + QLatin1Char('-') + FDV;
}

bool TRUT::Valid() const {
  // FRUT > 0 is tested before DigitoValidador, so the -1 left by a failed parse yields false
  // rather than a raise.
  return !FDV.isEmpty() && FRUT > 0 && DigitoValidador() == FDV;
}

bool TRUT::IsRUT(int32_t rut) {
  return rut >= 1 && rut <= 99999999;
}

bool TRUT::IsRUT(const QString& rut) {
  return TRUT(rut).Valid();
}

int32_t TRUT::RutAsInteger(const QString& rut) {
  return TRUT(rut).FRUT;
}

QString TRUT::RutAsString(int32_t rut) {
  return TRUT(rut).AsString();
}

QString TRUT::RutAsStringFormatoDTE(int32_t rut) {
  return TRUT(rut).AsStringDTE();
}

const QRegularExpression& TRUT::PatronValido() {
  return parsePattern();
}

const QRegularExpression& TRUT::PatronLimpieza() {
  return cleanPattern();
}

}  // namespace vorelin
