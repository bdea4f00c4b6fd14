/*
 * Splits a delimited line into a caller-sized buffer with a four-state machine, then converts each
 * field by the type of its column in the layout. Parse calls Split first and converts only when
 * the field count equals the layout length, so Valores keeps the values of the last line that
 * matched. Empty optional fields get a default for their type. Fields that fail to convert keep
 * their text with Ok false.
 */
#include "core/CSVImporter.h"

#include "core/Formato.h"
#include "core/RUT.h"
#include "core/Utils.h"

#include <QRegularExpression>

namespace vorelin {

const QRegularExpression& PatronFechaBarras() {
  // Each thread compiles its own copy on first use, so the returned reference is never shared
  // between threads.
  thread_local const QRegularExpression re(QStringLiteral(R"(^\d\d/\d\d/\d\d\d\d)"));
  return re;
}

const QRegularExpression& PatronFechaISO() {
  thread_local const QRegularExpression re(QStringLiteral(R"(^\d\d\d\d-\d\d-\d\d)"));
  return re;
}

int TCSVLineParser::Split(const QString& Input, QStringList& Values) const {
  if (Input.isEmpty()) return 0;
  // A buffer without room for one field is too small for any line.
  if (Values.isEmpty())
    throw ECSVNumeroDeColumnasExcedeMaximo(QStringLiteral("Número de columnas excede máximo"));
  // Slots this line never reaches would otherwise keep fields of an earlier, longer line.
  for (QString& v : Values) v.clear();

  // Start is the beginning of a field, and only there does a quote open quoting. Example with ',':
  // `a,"b,c"` gives "a" and then "b,c", and returns 2. After a closing quote the state is Start
  // again, so `"ab""c"` yields abc.
  enum class State { Start, Plain, Quoted, Escape };
  State state = State::Start;
  qsizetype field = 0;
  const bool hasDelimiter = Delimitador.size() == 1;
  const QChar delimiter = hasDelimiter ? Delimitador[0] : QChar();
  const auto isDelimiter = [&](QChar c) { return hasDelimiter && c == delimiter; };
  const auto advance = [&] {
    // With three slots, the third delimiter raises, because the next field would be past the last
    // slot.
    if (field + 1 >= Values.size())
      throw ECSVNumeroDeColumnasExcedeMaximo(QStringLiteral("Número de columnas excede máximo"));
    ++field;
  };

  for (QChar c : Input) {
    switch (state) {
      case State::Start:
      case State::Plain:
        if (isDelimiter(c)) {
          advance();
          state = State::Start;
        } else if (state == State::Start && c == QLatin1Char('"')) {
          state = State::Quoted;
        } else if (c == QLatin1Char('\\')) {
          state = State::Escape;
        } else {
          Values[field] += c;
          state = State::Plain;
        }
        break;
      case State::Quoted:
        if (c == QLatin1Char('"'))
          state = State::Start;
        else if (c == QLatin1Char('\\'))
          state = State::Escape;
        else
          Values[field] += c;
        break;
      case State::Escape:
        Values[field] += c;
        state = State::Plain;
        break;
    }
  }
  // The count is delimiters plus one, so a trailing delimiter adds an empty last field. A lone
  // backslash at the end stores nothing.
  return static_cast<int>(field + 1);
}

TCSVImporter::TCSVImporter(TListaColumnasCSV Definicion) : FDefinicion(std::move(Definicion)) {}

bool TCSVImporter::Parse(const QString& Input, QStringList& Values) {
  for (QString& v : Values) v.clear();
  const int n = FParser.Split(Input, Values);
  // On a count mismatch, FValores is left holding the previous matching line.
  if (n != Largo()) return false;
  std::vector<TCSVValor> valores;
  valores.reserve(FDefinicion.size());
  for (int i = 0; i < Largo(); ++i)
    valores.push_back(Convertir(FDefinicion[static_cast<size_t>(i)], Values[i]));
  FValores = std::move(valores);
  return true;
}

const TCSVValor& TCSVImporter::Valores(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= FValores.size())
    throw EArgumentOutOfRangeException(QStringLiteral("Número de columna incorrecto"));
  return FValores[static_cast<size_t>(i)];
}

TCSVValor TCSVImporter::Convertir(const TColumnaCSV& columna, const QString& campo) const {
  const QString limpio = Trim(campo);
  // A required field that is empty goes on to normal conversion, so an empty tcString still
  // succeeds. An empty optional tcFecha takes the current moment.
  if (limpio.isEmpty() && !columna.Obligatoria) {
    switch (columna.TipoColumna) {
      case tcRUT:
        return {int64_t(-1), true};
      case tcCardinal:
        return {int64_t(0), true};
      case tcFloat:
      case tcCurrency:
        return {Currency(), true};
      case tcString:
        return {QString(), true};
      case tcFecha:
        return {QDateTime::currentDateTime(), true};
    }
  }
  // A failed value keeps the untrimmed field.
  const TCSVValor fallo{campo, false};
  switch (columna.TipoColumna) {
    case tcRUT:
      // The RUT is judged on the untrimmed text and is Ok only when its number is positive.
      return {campo, TRUT::RutAsInteger(campo) > 0};
    case tcCardinal: {
      int64_t v = 0;
      return ParseInt64(limpio, v) ? TCSVValor{v, true} : fallo;
    }
    case tcFloat: {
      double v = 0;
      return TryParseDecimalCL(campo, v) ? TCSVValor{v, true} : fallo;
    }
    case tcCurrency: {
      Currency v;
      return TryParseCurrencyCL(campo, v) ? TCSVValor{v, true} : fallo;
    }
    case tcString:
      return {campo, true};
    case tcFecha: {
      QDate d;
      bool ok;
      // Picks the form by which pattern matches the start of the trimmed text. The flag is set
      // only for the yyyy-mm-dd form, and anything else is tried with '-' as the separator.
      if (PatronFechaBarras().match(limpio).hasMatch())
        ok = TryParseFecha(limpio, QLatin1Char('/'), false, d);
      else if (PatronFechaISO().match(limpio).hasMatch())
        ok = TryParseFecha(limpio, QLatin1Char('-'), true, d);
      else
        ok = TryParseFecha(limpio, QLatin1Char('-'), false, d);
      return ok ? TCSVValor{QDateTime(d, QTime(0, 0)), true} : fallo;
    }
  }
  // Reached only for a type value outside the enumerators.
  return fallo;
}

}  // namespace vorelin
