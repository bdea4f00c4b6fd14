#include "misc/NumeroEnPalabras.h"

#include <QStringList>

#include <vector>

namespace vorelin {

namespace {

const char* const kUnidades[30] = {"cero",        "uno",        "dos",         "tres",       "cuatro",
                                   "cinco",       "seis",       "siete",       "ocho",       "nueve",
                                   "diez",        "once",       "doce",        "trece",      "catorce",
                                   "quince",      "dieciséis",  "diecisiete",  "dieciocho",  "diecinueve",
                                   "veinte",      "veintiuno",  "veintidós",   "veintitrés", "veinticuatro",
                                   "veinticinco", "veintiséis", "veintisiete", "veintiocho", "veintinueve"};
const char* const kDecenas[10] = {"",          "",        "",        "treinta", "cuarenta",
                                  "cincuenta", "sesenta", "setenta", "ochenta", "noventa"};
const char* const kCentenas[10] = {"",           "cien",        "doscientos",  "trescientos", "cuatrocientos",
                                   "quinientos", "seiscientos", "setecientos", "ochocientos", "novecientos"};
// Stem of the name of each group of three digits; a 64-bit magnitude has at most seven.
// The odd positions above the thousands ("mil mill", "mil bill") are named through the
// even position below them.
const char* const kRaices[7] = {"", "mil", "mill", "mil mill", "bill", "mil bill", "trill"};

QString u(const char* s) {
  return QString::fromUtf8(s);
}

// Words of 1..999.
QString centenas(unsigned r) {
  if (r < 30) return u(kUnidades[r]);
  const unsigned h = r / 100, t = r % 100;
  QStringList pieces;
  if (h > 0) pieces << (h == 1 && t > 0 ? QStringLiteral("ciento") : u(kCentenas[h]));
  if (t > 0) {
    if (t < 30) {
      pieces << u(kUnidades[t]);
    } else {
      pieces << u(kDecenas[t / 10]);
      if (t % 10 > 0) pieces << QStringLiteral("y") << u(kUnidades[t % 10]);
    }
  }
  return pieces.join(QLatin1Char(' '));
}

// Words of each group of the magnitude, least significant first.
std::vector<QString> grupos(uint64_t n) {
  if (n == 0) return {QStringLiteral("cero")};
  if (n == 1) return {QStringLiteral("uno")};
  std::vector<QString> out;
  while (n > 0) {
    const unsigned r = static_cast<unsigned>(n % 1000);
    const size_t c = out.size();
    QString words;
    if (r == 1 && c > 0) {
      words = c % 2 == 1 ? QString() : QStringLiteral("un");  // "mil", not "un mil"; "un millón"
    } else if (r > 0) {
      words = centenas(r);
      if (c > 0 && words.endsWith(QLatin1String("uno"))) {
        words.chop(3);
        words += words.endsWith(QLatin1String("veinti")) ? u("ún") : QStringLiteral("un");
      }
    }
    out.push_back(words);
    n /= 1000;
  }
  return out;
}

}  // namespace

QString TNumeroEnPalabras::NumeroEnPalabras(int64_t numero) {
  // The magnitude as unsigned, so that the minimum of the range has one too.
  const uint64_t magnitude = numero < 0 ? 0 - static_cast<uint64_t>(numero) : static_cast<uint64_t>(numero);
  const std::vector<QString> groups = grupos(magnitude);
  const size_t k = groups.size();

  QString result;
  const auto append = [&result](const QString& piece) {
    if (!result.isEmpty() && !result.endsWith(QLatin1Char(' '))) result += QLatin1Char(' ');
    result += piece;
  };
  // Numeric value of each group, least significant first.
  std::vector<uint64_t> values;
  for (uint64_t n = magnitude; n > 0; n /= 1000) values.push_back(n % 1000);
  values.resize(k, 0);

  for (size_t i = 0; i < k; ++i) {
    const size_t g = k - 1 - i;
    const uint64_t q = values[g];
    append(groups[g]);
    QString name;
    if (g % 2 == 1) {
      // Thousands of a long-scale unit say "mil" only; the unit's name follows the group
      // below it: "dos mil quinientos millones", "mil millones".
      if (q != 0) {
        name = QStringLiteral("mil");
        if (g >= 3 && values[g - 1] == 0)
          name += QLatin1Char(' ') + u(kRaices[g - 1]) + QStringLiteral("ones");
      }
    } else if (g >= 2) {
      const bool thousandsAbove = g + 1 < k && values[g + 1] != 0;
      if (q != 0) name = u(kRaices[g]) + (q == 1 && !thousandsAbove ? u("ón") : QStringLiteral("ones"));
    }
    append(name);
  }
  result = result.trimmed();
  return numero < 0 ? QStringLiteral("menos ") + result : result;
}

}  // namespace vorelin
