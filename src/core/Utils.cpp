/*
 * Implements the helpers with a few private pieces shared among them: forEachCodePoint walks
 * surrogate pairs for ToAnsi and SplitWords, kCp1252High serves both directions of the
 * Windows-1252 conversion, readDigits and windowYear feed TryParseFecha and ParsePeriodo, and
 * conversionError and openError build the Spanish exception messages. TempFilePath keeps one
 * private folder for the process behind a mutex, and the temporary-name functions build on it.
 */
#include "core/Utils.h"

#include "core/Formato.h"
#include "core/VorelinTypes.h"
#include "platform/crypto/Borrado.h"
#include "platform/crypto/Digest.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>
#include <QUuid>

#include <array>
#include <mutex>

namespace vorelin {

namespace {

// Controls such as tab, CR, LF and NUL count as blank; U+00A0 and other Unicode spaces do not.
bool blank(QChar c) {
  return c.unicode() <= 0x20;
}

// Calls f(code point, index of its first unit, units) for each code point; a lone surrogate
// is passed as U+FFFD.
template <typename F>
void forEachCodePoint(QStringView s, F f) {
  // For "a" followed by a character outside the BMP, f gets (0x61, 0, 1) and then (that code
  // point, 1, 2).
  for (qsizetype i = 0; i < s.size();) {
    const QChar c = s[i];
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
      f(QChar::surrogateToUcs4(c, s[i + 1]), i, 2);
      i += 2;
    } else {
      f(c.isSurrogate() ? char32_t(0xFFFD) : char32_t(c.unicode()), i, 1);
      ++i;
    }
  }
}

[[noreturn]] void conversionError(const QString& text, const char* what) {
  throw EConvertError(QStringLiteral("'%1' no es %2 válido").arg(text, QString::fromUtf8(what)));
}

[[noreturn]] void openError(const QString& fileName, const QString& reason) {
  throw EFOpenError(QStringLiteral("No se puede abrir el archivo \"%1\": %2").arg(fileName, reason));
}

// Windows-1252 code points of the bytes 0x80..0x9F; the five undefined bytes map to the C1
// control of the same value, as Windows does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char encodeCp1252(char32_t cp) {
  // Code points below 0x80 and from 0xA0 to 0xFF are their own byte (é, U+00E9, gives 0xE9); the
  // rest are looked up in the table, whose index plus 0x80 is the byte.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (size_t i = 0; i < kCp1252High.size(); ++i)
    if (kCp1252High[i] == cp) return static_cast<char>(0x80 + i);
  // A code point in none of those ranges, including U+0080..U+009F values absent from the table,
  // gives one "?".
  return '?';
}

const QString kMeses[] = {
    QStringLiteral("enero"),   QStringLiteral("febrero"),   QStringLiteral("marzo"),
    QStringLiteral("abril"),   QStringLiteral("mayo"),      QStringLiteral("junio"),
    QStringLiteral("julio"),   QStringLiteral("agosto"),    QStringLiteral("septiembre"),
    QStringLiteral("octubre"), QStringLiteral("noviembre"), QStringLiteral("diciembre")};
const QString kDias[] = {QStringLiteral("lunes"),  QStringLiteral("martes"),  QStringLiteral("miércoles"),
                         QStringLiteral("jueves"), QStringLiteral("viernes"), QStringLiteral("sábado"),
                         QStringLiteral("domingo")};

// Up to `max` ASCII digits starting at i; returns the count read.
int readDigits(QStringView t, qsizetype& i, int max, int& value) {
  // i is left just past the last digit read, so the caller can test the next character; with max 4
  // on "2015-03" it returns 4, value 2015, i 4.
  int n = 0;
  value = 0;
  while (i < t.size() && n < max && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) {
    value = value * 10 + (t[i].unicode() - '0');
    ++i;
    ++n;
  }
  return n;
}

// The year lands in the century of start = current year − 50, plus 100 when it falls before start,
// so results run from start to start + 99; with start 1975, 80 gives 1980 and 30 gives 1930, then
// 2030.
int windowYear(int year) {
  const int current = QDate::currentDate().year();
  const int start = current - 50;
  year += start / 100 * 100;
  if (year < start) year += 100;
  return year;
}

}  // namespace

// ---- Trimming ----------------------------------------------------------------------------

QString Trim(const QString& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.mid(b, e - b);
}

QString TrimLeft(const QString& s) {
  qsizetype b = 0;
  while (b < s.size() && blank(s[b])) ++b;
  return s.mid(b);
}

QString TrimRight(const QString& s) {
  qsizetype e = s.size();
  while (e > 0 && blank(s[e - 1])) --e;
  return s.left(e);
}

// ---- Streams and files -------------------------------------------------------------------

std::unique_ptr<QBuffer> FileToMemoryStream(const QString& fileName) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) openError(fileName, f.errorString());
  auto stream = std::make_unique<QBuffer>();
  stream->open(QIODevice::ReadWrite);
  constexpr qint64 kChunk = 1048576;
  // An empty read ends the loop both at end of file and on a read error, which is why the error is
  // checked after it.
  while (true) {
    const QByteArray chunk = f.read(kChunk);
    if (chunk.isEmpty()) break;
    stream->write(chunk);
  }
  if (f.error() != QFileDevice::NoError) openError(fileName, f.errorString());
  return stream;
}

std::unique_ptr<QBuffer> StringToStream(const QString& text) {
  auto stream = std::make_unique<QBuffer>();
  // The data is set before opening, so the position starts at 0.
  stream->setData(ToAnsi(text));
  stream->open(QIODevice::ReadWrite);
  return stream;
}

QString StreamToString(QIODevice* stream) {
  if (!stream) return QString();
  // Seeking first makes the result independent of where the caller left the position.
  stream->seek(0);
  return FromAnsi(stream->readAll());
}

QByteArray ToAnsi(QStringView text) {
  QByteArray out;
  // One byte per unit is reserved; a surrogate pair becomes a single byte, so the result may be
  // shorter.
  out.reserve(text.size());
  forEachCodePoint(text, [&](char32_t cp, qsizetype, int) { out += encodeCp1252(cp); });
  return out;
}

QString FromAnsi(QByteArrayView bytes) {
  // Exactly one character per byte; only 0x80..0x9F go through the table, every other byte is its
  // own code point.
  QString out(bytes.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[i] = (b >= 0x80 && b <= 0x9F) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
  }
  return out;
}

// ---- Encoding detection ------------------------------------------------------------------

bool HasUTF8BOM(const QString& fileName) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) openError(fileName, f.errorString());
  const QByteArray head = f.read(3);
  // A file shorter than three bytes compares unequal and gives false.
  return head == QByteArrayView("\xEF\xBB\xBF", 3);
}

bool LooksLikeUTF8(const QString& fileName) {
  QFile f(fileName);
  if (!f.exists() || !f.open(QIODevice::ReadOnly)) return false;
  qint64 utf8 = 0, foreign = 0;
  while (true) {
    const QByteArray block = f.read(128);
    if (block.isEmpty()) break;
    // Only pairs whose second byte is 0x80..0xBF count: a first byte of 0xC0 or above scores for
    // UTF-8, an ASCII first byte scores foreign, and 0x80..0xBF scores neither; C3 A9 scores
    // UTF-8, 61 A9 foreign. Pairs straddling two blocks are not examined.
    for (qsizetype i = 0; i + 1 < block.size(); ++i) {
      const auto x = static_cast<unsigned char>(block[i]);
      const auto y = static_cast<unsigned char>(block[i + 1]);
      if (y < 0x80 || y > 0xBF) continue;
      if (x >= 0xC0)
        ++utf8;
      else if (x < 0x80)
        ++foreign;
    }
  }
  // An empty file, or one with no such pairs, gives 0 > 0, false.
  return utf8 > foreign;
}

bool IsUTF8File(const QString& fileName) {
  return HasUTF8BOM(fileName) || LooksLikeUTF8(fileName);
}

// ---- Temporary files and identifiers -----------------------------------------------------

QString NewGUIDHex() {
  // Id128 gives the digits without braces or hyphens, in lower case, so they are upper-cased.
  return QString::fromLatin1(QUuid::createUuid().toByteArray(QUuid::Id128).toUpper());
}

QString TempFilePath(const QString& fileName) {
  // One private folder per process: names in a shared temporary folder could be claimed
  // by another user first.
  static std::mutex guard;
  static std::unique_ptr<QTemporaryDir> dir;
  std::lock_guard lock(guard);
  // Created under the lock on the first call; when creation fails nothing is kept and the next
  // call tries again.
  if (!dir) {
    auto d = std::make_unique<QTemporaryDir>();
    if (!d->isValid())
      throw EInOutError(QStringLiteral("No se pudo crear la carpeta temporal: %1").arg(d->errorString()));
    dir = std::move(d);
  }
  // Only the name part is kept, so "../x" and "/tmp/x" both give x inside the folder.
  return dir->filePath(QFileInfo(fileName).fileName());
}

QString NewTempFileName() {
  return TempFilePath(NewGUIDHex());
}

QString NewTempFileNameExt(const QString& ext) {
  return NewTempFileName() + ext;
}

// ---- Texts for people --------------------------------------------------------------------

QString FormatoMoneda(double monto, bool MostrarCero) {
  return FormatoMoneda(Currency::fromDouble(monto), MostrarCero);
}

QString FormatoMoneda(Currency monto, bool MostrarCero) {
  // Only an amount equal to zero is replaced by "-"; every other one, negative included, goes to
  // FormatoPesos without decimals.
  if (monto.isZero() && !MostrarCero) return QStringLiteral("-");
  return FormatoPesos(monto, 0);
}

QString FormatoNumero(double monto) {
  return FormatoDecimal(monto, 0, true);
}

QString FormatoNumero(Currency monto) {
  return FormatoDecimal(monto, 0, true);
}

QString NombreMes(int mes) {
  return mes >= 1 && mes <= 12 ? kMeses[mes - 1] : QString();
}

QString NombreDia(int diaSemana) {
  return diaSemana >= 1 && diaSemana <= 7 ? kDias[diaSemana - 1] : QString();
}

QString FechaLarga(QDate fecha) {
  if (!fecha.isValid()) return QString();
  return NombreDia(fecha.dayOfWeek()) + QStringLiteral(", ") + FormatoFecha(true, fecha);
}

QString FormatoFecha(bool Larga, QDate fecha) {
  if (!fecha.isValid()) return QString();
  if (Larga)
    return QStringLiteral("%1 de %2 de %3")
        .arg(fecha.day())
        .arg(NombreMes(fecha.month()))
        .arg(fecha.year(), 4, 10, QLatin1Char('0'));
  return QStringLiteral("%1-%2-%3")
      .arg(fecha.day(), 2, 10, QLatin1Char('0'))
      .arg(fecha.month(), 2, 10, QLatin1Char('0'))
      .arg(fecha.year(), 4, 10, QLatin1Char('0'));
}

QString FormatoMesAnio(QDate fecha) {
  if (!fecha.isValid()) return QString();
  return NombreMes(fecha.month()) + QLatin1Char(' ') +
         QStringLiteral("%1").arg(fecha.year(), 4, 10, QLatin1Char('0'));
}

QString TextoRangoFechas(QDate Desde, QDate Hasta) {
  const auto full = [](QDate d) {
    return QLatin1Char(' ') + NombreDia(d.dayOfWeek()) + QLatin1Char(' ') + FormatoFecha(true, d);
  };
  // Three forms by how much the dates share: the same month gives "domingo 4", the same year adds
  // " de enero" and a leading blank, different years the full date of Desde. full always begins
  // with a blank, hence the two blanks after "hasta el".
  QString d;
  if (Desde.year() == Hasta.year() && Desde.month() == Hasta.month())
    d = NombreDia(Desde.dayOfWeek()) + QLatin1Char(' ') + QString::number(Desde.day());
  else if (Desde.year() == Hasta.year())
    d = QLatin1Char(' ') + NombreDia(Desde.dayOfWeek()) + QLatin1Char(' ') + QString::number(Desde.day()) +
        QStringLiteral(" de ") + NombreMes(Desde.month());
  else
    d = full(Desde);
  return QStringLiteral("Desde el ") + d + QStringLiteral(" hasta el ") + full(Hasta);
}

QString Capitalizar(const QString& text) {
  if (text.isEmpty()) return text;
  QString out = text;
  // Only ASCII a-z changes; "árbol" is returned as it is.
  if (out[0] >= QLatin1Char('a') && out[0] <= QLatin1Char('z')) out[0] = QChar(out[0].unicode() - 'a' + 'A');
  return out;
}

QStringList SplitWords(const QString& text) {
  QStringList words;
  QString current;
  forEachCodePoint(text, [&](char32_t cp, qsizetype at, int units) {
    if (QChar::isLetterOrNumber(cp)) {
      // The code point's own units are copied, so a surrogate pair stays whole; a lone surrogate
      // arrives as U+FFFD, which is no letter, and splits the word.
      current += QStringView(text).mid(at, units);
    } else if (!current.isEmpty()) {
      words << current;
      current.clear();
    }
  });
  if (!current.isEmpty()) words << current;
  return words;
}

const QRegularExpression& PatronSaltosDeLinea() {
  thread_local const QRegularExpression re(QStringLiteral(R"([\r\n])"));
  return re;
}

const QRegularExpression& PatronEspaciosRepetidos() {
  thread_local const QRegularExpression re(QStringLiteral(R"([\t\s]{2,})"));
  return re;
}

void NormalizarEspacios(QString& text) {
  // Line breaks are removed, not replaced, so "a\nb" becomes "ab"; afterwards a single tab stays a
  // tab and "a \t b" becomes "a b".
  text.remove(PatronSaltosDeLinea());
  text.replace(PatronEspaciosRepetidos(), QStringLiteral(" "));
}

// ---- Fixed-format numbers and dates ------------------------------------------------------

QString FormatoDecimalXML(double value) {
  return FormatFloat(QStringLiteral("000.00"), Currency::fromDouble(value), SeparadoresXML);
}

QDateTime XMLTextToDateTime(const QString& text) {
  thread_local const QRegularExpression re(QStringLiteral(
      R"(^(-?\d{4,})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?)?(Z|[+-]\d{2}:\d{2})?$)"));
  // The text is trimmed before matching; a date with no time gives midnight, and a zone may follow
  // a bare date too.
  const QRegularExpressionMatch m = re.match(Trim(text));
  if (!m.hasMatch()) conversionError(text, "una fecha y hora");
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  QTime time(0, 0);
  if (m.capturedLength(4) > 0) {
    // The fraction is padded or cut to three digits, so ".5" gives 500 ms and ".123456" gives 123
    // (cut, not rounded).
    const QString frac = (m.captured(7) + QStringLiteral("000")).left(3);
    time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), frac.toInt());
  }
  if (!date.isValid() || !time.isValid()) conversionError(text, "una fecha y hora");
  const QString zone = m.captured(8);
  if (zone.isEmpty()) return QDateTime(date, time);
  int offset = 0;
  if (zone != QLatin1String("Z")) {
    // "-03:00" gives (3·60 + 0)·60 = 10800 seconds, negated to −10800.
    offset = (zone.mid(1, 2).toInt() * 60 + zone.mid(4, 2).toInt()) * 60;
    if (zone[0] == QLatin1Char('-')) offset = -offset;
  }
  return QDateTime(date, time, Qt::OffsetFromUTC, offset).toLocalTime();
}

bool TryParseFecha(QStringView t, QChar separador, bool anioPrimero, QDate& out) {
  qsizetype i = 0;
  int a = 0, b = 0, c = 0;
  const int na = readDigits(t, i, anioPrimero ? 4 : 2, a);
  if (na == 0 || i >= t.size() || t[i] != separador) return false;
  ++i;
  if (readDigits(t, i, 2, b) == 0 || i >= t.size() || t[i] != separador) return false;
  ++i;
  const int nc = readDigits(t, i, anioPrimero ? 2 : 4, c);
  // Trailing text or blanks fail here; so does a five-digit year in last place, as reading stops
  // at four digits.
  if (nc == 0 || i != t.size()) return false;
  int year = anioPrimero ? a : c;
  const int yearDigits = anioPrimero ? na : nc;
  const int day = anioPrimero ? c : a;
  // Only one- and two-digit years are windowed: "5-1-15" gives a year in the window, while a
  // three-digit "015" is taken as year 15.
  if (yearDigits <= 2) year = windowYear(year);
  const QDate d(year, b, day);
  // QDate rejects impossible days such as 31-02, so out is written only on success.
  if (!d.isValid()) return false;
  out = d;
  return true;
}

QDate ParseFechaISO(const QString& text) {
  QDate d;
  if (!TryParseFecha(text, QLatin1Char('-'), true, d)) conversionError(text, "una fecha");
  return d;
}

QDate ParseFechaDMY(const QString& text) {
  QDate d;
  if (!TryParseFecha(text, QLatin1Char('-'), false, d)) conversionError(text, "una fecha");
  return d;
}

QDate ParsePeriodo(const QString& text) {
  qsizetype i = 0;
  int year = 0, month = 0;
  const QStringView t(text);
  // Exactly four year digits and one or two month digits: "2015-3" gives the first of March 2015,
  // while "15-03" and "2015-03-01" fail.
  if (readDigits(t, i, 4, year) == 4 && i < t.size() && t[i] == QLatin1Char('-')) {
    ++i;
    if (readDigits(t, i, 2, month) > 0 && i == t.size()) {
      const QDate d(year, month, 1);
      if (d.isValid()) return d;
    }
  }
  conversionError(text, "un período");
}

double StrToFloatXML(const QString& text) {
  double v = 0;
  if (!ParseDouble(QStringView(Trim(text)), v)) conversionError(text, "un número");
  return v;
}

Currency StrToCurrXML(const QString& text) {
  Currency c;
  const QString t = Trim(text);
  // Money values in files never use an exponent; Currency reads plain decimals only.
  if (t.contains(QLatin1Char(',')) || !Currency::tryParse(t, c, '.')) conversionError(text, "un monto");
  return c;
}

bool IsNumeric(const QString& text) {
  double v = 0;
  return ParseDouble(text, v);
}

QDate PrimerDiaDelMes(QDate fecha) {
  return QDate(fecha.year(), fecha.month(), 1);
}

void AjustarRangoMeses(QDate& Desde, QDate& Hasta) {
  // Swapping first keeps the widening right: 15-03 to 10-01 of one year becomes 01-01 to 31-03.
  if (Hasta < Desde) std::swap(Desde, Hasta);
  Desde = PrimerDiaDelMes(Desde);
  Hasta = QDate(Hasta.year(), Hasta.month(), Hasta.daysInMonth());
}

// ---- Digests -----------------------------------------------------------------------------

QString HashString(const QString& text) {
  // Each unit is written low byte first, giving UTF-16LE; a surrogate pair is hashed as its two
  // units, and the empty text hashes zero bytes.
  QByteArray bytes;
  bytes.reserve(text.size() * 2);
  for (QChar c : text) {
    bytes += static_cast<char>(c.unicode() & 0xFF);
    bytes += static_cast<char>(c.unicode() >> 8);
  }
  const QString digest = QString::fromLatin1(TDigest::hash(TDigest::Algorithm::Sha256, bytes).toHex().toUpper());
  BorrarSecreto(bytes);  // the text may hold a password (user digests)
  return digest;
}

QString HashFile(const QString& fileName) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) openError(fileName, f.errorString());
  // Files use SHA-1, unlike the SHA-256 of texts, and are read in 1 MiB chunks so the whole file
  // is never held in memory.
  TDigest d(TDigest::Algorithm::Sha1);
  constexpr qint64 kChunk = 1048576;
  while (true) {
    const QByteArray chunk = f.read(kChunk);
    if (chunk.isEmpty()) break;
    d.update(chunk);
  }
  if (f.error() != QFileDevice::NoError) openError(fileName, f.errorString());
  return QString::fromLatin1(d.final().toHex().toUpper());
}

}  // namespace vorelin
