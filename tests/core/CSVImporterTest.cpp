// Delimited lines: splitting with quotes and escapes, the field count check, and the typed
// conversion of each value.
#include "core/CSVImporter.h"

#include <gtest/gtest.h>

using namespace vorelin;

namespace {

// Makes n empty strings. Split fills at most this many slots, so the capacity is the field limit.
QStringList buffer(int n) {
  return QStringList(n);
}

// Split returns the field count n, and mid drops the unused slots. The default capacity of 10 is
// larger than any line in the table below.
QStringList split(const QString& delimiter, const QString& line, int capacity = 10) {
  TCSVLineParser p;
  p.Delimitador = delimiter;
  QStringList values = buffer(capacity);
  const int n = p.Split(line, values);
  return values.mid(0, n);
}

// std::get throws std::bad_variant_access when the value holds another type. A conversion that
// kept its text therefore fails loudly instead of comparing a wrong value.
template <typename T>
T as(const TCSVValor& v) {
  return std::get<T>(v.Valor);
}

}  // namespace

TEST(CSVLineParser, SplitsQuotedAndEscapedFields) {
  // In this table a trailing delimiter adds an empty field, and an empty delimiter returns the
  // whole line. A doubled quote inside quotes yields nothing ("a""b" gives ab). A backslash keeps
  // the next character, and a trailing backslash is dropped.
  const struct {
    const char* delimiter;
    const char* line;
    QStringList expected;
  } cases[] = {
      {";", "a;b;", {"a", "b", ""}},
      {";", "a;b;c", {"a", "b", "c"}},
      {";", ";", {"", ""}},
      {"", "a;b;c", {"a;b;c"}},
      {";;", "a;b", {"a;b"}},
      {";", "\"x;y\"", {"x;y"}},
      {";", "\"a\"\"b\"", {"ab"}},
      {";", "a\\;b", {"a;b"}},
      {";", "a\\\"b", {"a\"b"}},
      {";", "a\"b;c", {"a\"b", "c"}},
      {";", "\"a\"b;c", {"ab", "c"}},
      {";", "\"a\\\"b\";c", {"a\"b\"", "c"}},     // the escape left the quote: the last quote is text
      {";", "\"a\\x;y\";z", {"ax", "y\"", "z"}},  // after an escape the field is plain again
      {";", "ab\\", {"ab"}},
      {";", "\"open;never closed", {"open;never closed"}},
      {"\t", "1\t2\t\t", {"1", "2", "", ""}},
      {",", "12,5", {"12", "5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(split(QString::fromLatin1(c.delimiter), QString::fromLatin1(c.line)), c.expected);
  }
  TCSVLineParser p;
  p.Delimitador = QStringLiteral(";");
  QStringList values{QStringLiteral("old"), QStringLiteral("old")};
  // An empty line gives zero fields, while the line ";" gives two empty ones.
  EXPECT_EQ(p.Split(QString(), values), 0);
  EXPECT_EQ(p.Split(QStringLiteral("x"), values), 1);
  EXPECT_EQ(values, (QStringList{QStringLiteral("x"), QString()}));  // earlier fields are cleared
}

// With capacity 3, "a;b;c" fills the buffer exactly, but the trailing delimiter of "a;b;c;" asks
// for a fourth slot and throws. An empty buffer throws on any field, but an empty line still
// returns 0 without touching it.
TEST(CSVLineParser, TooManyFieldsRaises) {
  TCSVLineParser p;
  p.Delimitador = QStringLiteral(";");
  QStringList values = buffer(3);
  EXPECT_EQ(p.Split(QStringLiteral("a;b;c"), values), 3);
  try {
    p.Split(QStringLiteral("a;b;c;"), values);
    FAIL() << "three delimiters exceed a buffer of three";
  } catch (const ECSVNumeroDeColumnasExcedeMaximo& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Número de columnas excede máximo"));
  }
  QStringList none;
  EXPECT_THROW(p.Split(QStringLiteral("a"), none), ECSVNumeroDeColumnasExcedeMaximo);
  EXPECT_EQ(p.Split(QString(), none), 0);
}

TEST(CSVImporter, CountCheckAndValuesOfTheLastGoodLine) {
  // Each column is given by name, type, width and a flag that, as the later test shows, marks the
  // column as mandatory. Largo is the number of columns.
  TCSVImporter imp({{"A", tcString, 10, false}, {"B", tcCardinal, 10, false}, {"C", tcString, 10, false}});
  imp.SetDelimitador(QStringLiteral(";"));
  EXPECT_EQ(imp.Largo(), 3);
  QStringList values = buffer(imp.Largo());
  // No line has been parsed yet, so even column 0 throws.
  try {
    (void)imp.Valores(0);
    FAIL() << "no values before the first good line";
  } catch (const EArgumentOutOfRangeException& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Número de columna incorrecto"));
  }
  EXPECT_TRUE(imp.Parse(QStringLiteral("x;7;z"), values));
  EXPECT_EQ(as<int64_t>(imp.Valores(1)), 7);
  // A field count that differs from Largo (2 instead of 3) makes Parse return false without
  // replacing the values of the last good line.
  EXPECT_FALSE(imp.Parse(QStringLiteral("only;two"), values));
  EXPECT_EQ(as<QString>(imp.Valores(0)), QStringLiteral("x"));  // previous line still readable
  // With a buffer of exactly Largo slots, Split throws before the count is checked; the values of
  // x;7;z remain.
  EXPECT_THROW(imp.Parse(QStringLiteral("1;2;3;4"), values), ECSVNumeroDeColumnasExcedeMaximo);
  EXPECT_EQ(as<int64_t>(imp.Valores(1)), 7);
  EXPECT_THROW((void)imp.Valores(imp.Largo()), EArgumentOutOfRangeException);
  EXPECT_THROW((void)imp.Valores(-1), EArgumentOutOfRangeException);
  // A larger buffer lets a line with too many fields be counted and refused.
  QStringList wide = buffer(6);
  EXPECT_FALSE(imp.Parse(QStringLiteral("1;2;3;4"), wide));
}

TEST(CSVImporter, ConvertsEachValueByItsColumnType) {
  TCSVImporter imp({{"RUT", tcRUT, 10, false},
                    {"RUT obligatorio", tcRUT, 10, true},
                    {"Cantidad", tcCardinal, 10, false},
                    {"Precio", tcFloat, 10, false},
                    {"Monto", tcCurrency, 18, true},
                    {"Glosa", tcString, 80, true},
                    {"Fecha", tcFecha, 10, false},
                    {"Fecha 2", tcFecha, 10, true}});
  imp.SetDelimitador(QStringLiteral(";"));
  QStringList values = buffer(imp.Largo());

  // The columns map to indices 0 through 7: dotted RUT, plain RUT, "abc" as a cardinal, and "12,5"
  // as both float and currency. Then come an empty mandatory text and one date in each of the two
  // forms.
  ASSERT_TRUE(
      imp.Parse(QStringLiteral("60.803.000-1;76086428-5;abc;12,5;12,5;;31/12/2024;2024-12-31"), values));
  EXPECT_TRUE(imp.Valores(0).Ok);  // the form of a tax identifier; its check digit is not tested
  EXPECT_EQ(as<QString>(imp.Valores(0)), QStringLiteral("60.803.000-1"));
  EXPECT_TRUE(imp.Valores(1).Ok);
  EXPECT_FALSE(imp.Valores(2).Ok);  // does not convert: keeps its text, the rest still converts
  EXPECT_EQ(as<QString>(imp.Valores(2)), QStringLiteral("abc"));
  EXPECT_TRUE(imp.Valores(3).Ok);
  EXPECT_EQ(as<double>(imp.Valores(3)), 12.5);
  EXPECT_TRUE(imp.Valores(4).Ok);
  // The es-CL text 12,5 gives the same currency as the dot-decimal text 12.5.
  EXPECT_EQ(as<Currency>(imp.Valores(4)), Currency::fromString(std::string_view("12.5")));
  EXPECT_TRUE(imp.Valores(5).Ok);  // an empty mandatory text is still a text
  EXPECT_EQ(as<QString>(imp.Valores(5)), QString());
  const QDateTime dec31(QDate(2024, 12, 31), QTime(0, 0));
  // The slash form and the ISO form both give midnight of the same day.
  EXPECT_EQ(as<QDateTime>(imp.Valores(6)), dec31);
  EXPECT_EQ(as<QDateTime>(imp.Valores(7)), dec31);

  // Empty optional values take their type's default; empty mandatory ones fail.
  const QDateTime before = QDateTime::currentDateTime();
  // Column 0 (optional RUT, blank) holds -1 and Ok. Column 1 (mandatory, one blank) fails and
  // keeps " ". Column 2 gives 0. Column 4 (mandatory currency, empty) fails. Column 6 (optional
  // date, blank) takes the current time. Column 7 shows that dashes also separate day, month and
  // year.
  ASSERT_TRUE(imp.Parse(QStringLiteral(" ; ;  ;\t;;x; ;31-12-2024"), values));
  const QDateTime after = QDateTime::currentDateTime();
  EXPECT_TRUE(imp.Valores(0).Ok);
  EXPECT_EQ(as<int64_t>(imp.Valores(0)), -1);
  EXPECT_FALSE(imp.Valores(1).Ok);
  EXPECT_EQ(as<QString>(imp.Valores(1)), QStringLiteral(" "));
  EXPECT_EQ(as<int64_t>(imp.Valores(2)), 0);
  EXPECT_EQ(as<Currency>(imp.Valores(3)), Currency());
  EXPECT_FALSE(imp.Valores(4).Ok);
  EXPECT_TRUE(imp.Valores(6).Ok);
  EXPECT_GE(as<QDateTime>(imp.Valores(6)), before);
  EXPECT_LE(as<QDateTime>(imp.Valores(6)), after);
  EXPECT_EQ(as<QDateTime>(imp.Valores(7)), dec31);

  // Values that do not convert keep their text.
  ASSERT_TRUE(imp.Parse(QStringLiteral("60803000;x;9223372036854775808;12.5;1.234,5;y;31/02/2024;2024-31-12"),
                        values));
  for (int i : {0, 1, 2, 3, 4, 6, 7}) EXPECT_FALSE(imp.Valores(i).Ok) << i;
  EXPECT_EQ(as<QString>(imp.Valores(3)), QStringLiteral("12.5"));
  EXPECT_EQ(as<QString>(imp.Valores(7)), QStringLiteral("2024-31-12"));

  // Integers: sign and digits; blanks around numbers and dates are accepted.
  ASSERT_TRUE(imp.Parse(QStringLiteral(";1-9; -9223372036854775808 ; -0,25 ;-0,0001;y; 1-2-2024 ;2024-02-01"),
                        values));
  EXPECT_EQ(as<int64_t>(imp.Valores(2)), INT64_MIN);
  EXPECT_EQ(as<double>(imp.Valores(3)), -0.25);
  // fromScaled(-1) equals -0,0001, so one scaled unit of Currency is 0.0001.
  EXPECT_EQ(as<Currency>(imp.Valores(4)), Currency::fromScaled(-1));
  EXPECT_EQ(as<QDateTime>(imp.Valores(6)).date(), QDate(2024, 2, 1));
}

TEST(CSVImporter, DatePatternsCompile) {
  EXPECT_TRUE(PatronFechaBarras().isValid());
  EXPECT_TRUE(PatronFechaISO().isValid());
}

// A new file object carries only its name; every counter is zero and there are no records.
TEST(CSVFile, StartsEmpty) {
  TCSVFile f(QStringLiteral("RCV_COMPRA.csv"));
  EXPECT_EQ(f.Filename, QStringLiteral("RCV_COMPRA.csv"));
  EXPECT_EQ(f.Lineas + f.Documentos + f.LineasIncorrectas + f.LineasConError, 0);
  EXPECT_TRUE(f.Registros.empty());
}
