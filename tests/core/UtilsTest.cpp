// Shared helpers: trimming, streams, encodings, temporary files, Spanish texts, fixed-format
// parsing, and digests checked against the system's own sha256sum and sha1sum.
#include "core/Utils.h"
#include "core/VorelinTypes.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorelin;
using vorelin::test::runCommand;
using vorelin::test::writeFile;

namespace {

// First field of "<hex>  <file>" in upper case.
QString sumOf(const QString& program, const QString& path) {
  // sha256sum and sha1sum print the digest, two spaces and the path. The text before the first
  // space is upper-cased to match the helpers' output.
  const auto r = runCommand(program, {path});
  EXPECT_EQ(r.exitCode, 0) << program.toStdString() << ": " << r.err.toStdString();
  return QString::fromLatin1(r.out.left(r.out.indexOf(' '))).toUpper();
}

}  // namespace

TEST(Utils, TrimStripsEveryControlAndBlank) {
  // The literal is split after \x20 so that the following 'a' is not read as part of the hex
  // escape.
  const QString s = QString::fromUtf16(
      u"\x01\t\n \x20"
      "a b"
      "\r\x1F ");
  // Every character up to U+0020 counts as blank, so \x01 and \x1F go as well as the tab and the
  // newline. TrimLeft and TrimRight each strip one end only.
  EXPECT_EQ(Trim(s), QStringLiteral("a b"));
  EXPECT_EQ(TrimLeft(s), QString::fromUtf16(u"a b\r\x1F "));
  EXPECT_EQ(TrimRight(s), QString::fromUtf16(u"\x01\t\n  a b"));
  // Non-breaking space and other Unicode blanks are above U+0020 and stay.
  EXPECT_EQ(Trim(QString::fromUtf16(u"\u00A0x\u2003")), QString::fromUtf16(u"\u00A0x\u2003"));
  // All-blank input and null input both give a null QString.
  EXPECT_EQ(Trim(QStringLiteral("   ")), QString());
  EXPECT_EQ(Trim(QString()), QString());
}

TEST(Utils, HashStringIsSha256OfUtf16LeBytes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The last text holds a character outside the BMP, which QString stores as two UTF-16 code
  // units.
  const QString texts[] = {QStringLiteral("abc"), QString(), QString::fromUtf16(u"usuarioContraseña€"),
                           QString::fromUtf16(u"\U0001F600 \u00FF")};
  for (const QString& t : texts) {
    QByteArray le;
    // Each code unit is written low byte then high byte, which is UTF-16LE. A surrogate pair
    // becomes two separate units, four bytes in all.
    for (QChar c : t) {
      le += static_cast<char>(c.unicode() & 0xFF);
      le += static_cast<char>(c.unicode() >> 8);
    }
    const QString path = dir.filePath(QStringLiteral("text.bin"));
    writeFile(path, le);
    const QString h = HashString(t);
    EXPECT_EQ(h.size(), 64);
    EXPECT_EQ(h, sumOf(QStringLiteral("sha256sum"), path)) << t.toStdString();
  }
  // A second check writes "abc" with its zero high bytes by hand, independent of the loop's
  // conversion.
  EXPECT_EQ(HashString(QStringLiteral("abc")), sumOf(QStringLiteral("sha256sum"), [&] {
              const QString p = dir.filePath(QStringLiteral("abc.bin"));
              writeFile(p, QByteArray("a\0b\0c\0", 6));
              return p;
            }()));
  // An empty string gives no bytes, so the expected value is the standard SHA-256 of zero bytes.
  EXPECT_EQ(HashString(QString()),
            QStringLiteral("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"));
}

TEST(Utils, HashFileIsSha1OfTheWholeFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The file is 3 MiB plus 17 bytes of a 251-byte cycle. Since 1048576 = 251·4177 + 149,
  // consecutive 1 MiB blocks start at different points of the cycle.
  QByteArray big(3 * 1048576 + 17, '\0');
  for (qsizetype i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131 + 7) % 251);
  // The sizes cover empty, tiny, exactly 1 MiB, and a size past three whole MiB.
  const QByteArray contents[] = {QByteArray(), QByteArray("abc"), QByteArray(1048576, 'x'), big};
  int n = 0;
  for (const QByteArray& c : contents) {
    const QString path = dir.filePath(QStringLiteral("f%1.bin").arg(n++));
    writeFile(path, c);
    const QString h = HashFile(path);
    EXPECT_EQ(h.size(), 40);
    EXPECT_EQ(h, sumOf(QStringLiteral("sha1sum"), path)) << c.size();
  }
  // A missing file raises EFOpenError whose message contains the file name.
  try {
    (void)HashFile(dir.filePath(QStringLiteral("missing.bin")));
    FAIL() << "a missing file must raise";
  } catch (const EFOpenError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("missing.bin")));
  }
}

TEST(Utils, StreamsAndAnsiText) {
  const QString text = QString::fromUtf16(u"Año € “ok” \u0161 \u4E2D \U0001F600");
  auto stream = StringToStream(text);
  // Characters that have a single-byte ANSI code are written as that byte. The CJK character and
  // the emoji become '?', the emoji's surrogate pair giving one '?' rather than two, and reading
  // back yields '?' for both.
  EXPECT_EQ(stream->data(), QByteArray("A\xF1o \x80 \x93ok\x94 \x9A ? ?"));
  EXPECT_EQ(StreamToString(stream.get()), QString::fromUtf16(u"Año € “ok” \u0161 ? ?"));
  // A null stream reads as an empty string.
  EXPECT_EQ(StreamToString(nullptr), QString());
  // Every byte decodes and the defined ones encode back.
  QByteArray all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(ToAnsi(FromAnsi(all)), all);

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("m.bin"));
  QByteArray data(1048576 + 3, 'q');
  data[0] = 'A';
  writeFile(path, data);
  // The whole 1 MiB + 3 byte file is loaded, and the position is left at its end rather than
  // rewound.
  auto mem = FileToMemoryStream(path);
  EXPECT_EQ(mem->data(), data);
  EXPECT_EQ(mem->pos(), data.size());
  EXPECT_THROW(FileToMemoryStream(dir.filePath(QStringLiteral("no"))), EFOpenError);

  // FreeListObjects deletes each pointed-to object, here ints from new, and then empties the list.
  std::vector<int*> list{new int(1), new int(2)};
  FreeListObjects(list);
  EXPECT_TRUE(list.empty());
}

TEST(Utils, EncodingDetection) {
  QTemporaryDir dir;
  const auto file = [&](const char* name, const QByteArray& bytes) {
    const QString p = dir.filePath(QString::fromLatin1(name));
    writeFile(p, bytes);
    return p;
  };
  const QString ascii = file("ascii.txt", "factura;123;abc\n");
  const QString bomAscii = file("bom.txt", QByteArray("\xEF\xBB\xBF") + "factura");
  const QString utf8 = file("utf8.txt", QString::fromUtf16(u"Año, señor, camión").toUtf8());
  const QString latin1 = file("latin1.txt", QByteArray("A\xF1o se\xF1or cami\xF3n"));
  const QString empty = file("empty.txt", QByteArray());
  // Pairs across a block boundary are not counted: the only pair sits at bytes 127/128.
  const QString split = file("split.txt", QByteArray(127, 'a') + "\xC3\xB1");

  // The cases expect pure ASCII not to count as UTF-8, since it has no multi-byte sequence.
  // IsUTF8File is true when a BOM is present or when LooksLikeUTF8 holds.
  EXPECT_FALSE(LooksLikeUTF8(ascii));
  EXPECT_FALSE(IsUTF8File(ascii));
  EXPECT_TRUE(HasUTF8BOM(bomAscii));
  EXPECT_TRUE(IsUTF8File(bomAscii));
  EXPECT_TRUE(LooksLikeUTF8(utf8));
  EXPECT_TRUE(IsUTF8File(utf8));
  EXPECT_FALSE(HasUTF8BOM(utf8));
  // In Latin-1 a byte such as 0xF1 is followed by 'o', which is no valid UTF-8 sequence, so the
  // file is not taken as UTF-8.
  EXPECT_FALSE(LooksLikeUTF8(latin1));
  EXPECT_FALSE(HasUTF8BOM(empty));
  EXPECT_FALSE(LooksLikeUTF8(empty));
  EXPECT_FALSE(LooksLikeUTF8(split));
  // A missing file makes LooksLikeUTF8 return false, while HasUTF8BOM raises EInOutError.
  EXPECT_FALSE(LooksLikeUTF8(dir.filePath(QStringLiteral("none"))));
  EXPECT_THROW((void)HasUTF8BOM(dir.filePath(QStringLiteral("none"))), EInOutError);
}

TEST(Utils, GuidsAndPrivateTemporaryFiles) {
  // The result is 32 upper-case hex characters, and two calls differ.
  const QString g = NewGUIDHex();
  EXPECT_EQ(g.size(), 32);
  for (QChar c : g)
    EXPECT_TRUE((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                (c >= QLatin1Char('A') && c <= QLatin1Char('F')));
  EXPECT_NE(NewGUIDHex(), g);

  // The temporary name has a 32-character base and the given extension. The file itself is not
  // created, and its folder exists with no group or other permission bits.
  const QString name = NewTempFileNameExt(QStringLiteral(".xml"));
  const QFileInfo info(name);
  EXPECT_TRUE(name.endsWith(QStringLiteral(".xml")));
  EXPECT_EQ(info.completeBaseName().size(), 32);
  EXPECT_FALSE(info.exists());
  const QFileInfo folder(info.absolutePath());
  EXPECT_TRUE(folder.isDir());
  EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
            QFile::Permissions());
  // NewTempFileName uses the same private folder.
  EXPECT_EQ(QFileInfo(NewTempFileName()).absolutePath(), info.absolutePath());
  // A name never leaves the private folder.
  EXPECT_EQ(QFileInfo(TempFilePath(QStringLiteral("../../etc/x.pdf"))).absoluteFilePath(),
            QDir(info.absolutePath()).filePath(QStringLiteral("x.pdf")));
}

TEST(Utils, SpanishTextsForPeople) {
  // Zero prints "-" unless the second argument asks for "$ 0". 0.4 is not zero before rounding, so
  // it prints "$ 0". Halves round up, so 1234567.5 gives 1.234.568. Negative amounts put the sign
  // before "$".
  EXPECT_EQ(FormatoMoneda(0.0), QStringLiteral("-"));
  EXPECT_EQ(FormatoMoneda(0.0, true), QStringLiteral("$ 0"));
  EXPECT_EQ(FormatoMoneda(0.00004), QStringLiteral("-"));  // stored as money first: exactly 0
  EXPECT_EQ(FormatoMoneda(0.4), QStringLiteral("$ 0"));
  EXPECT_EQ(FormatoMoneda(1234567.5), QStringLiteral("$ 1.234.568"));
  EXPECT_EQ(FormatoMoneda(-1234.0), QStringLiteral("-$ 1.234"));
  EXPECT_EQ(FormatoMoneda(Currency::fromInt(19000)), QStringLiteral("$ 19.000"));
  // FormatoNumero rounds the same way without a symbol: 1234567.4 gives 1.234.567.
  EXPECT_EQ(FormatoNumero(1234567.4), QStringLiteral("1.234.567"));
  EXPECT_EQ(FormatoNumero(Currency::fromInt(-1000)), QStringLiteral("-1.000"));

  const QDate jan5(2015, 1, 5);  // a Monday
  EXPECT_EQ(FechaLarga(jan5), QStringLiteral("lunes, 5 de enero de 2015"));
  EXPECT_EQ(FormatoFecha(true, jan5), QStringLiteral("5 de enero de 2015"));
  EXPECT_EQ(FormatoFecha(false, jan5), QStringLiteral("05-01-2015"));
  EXPECT_EQ(FormatoMesAnio(QDate(2024, 9, 30)), QStringLiteral("septiembre 2024"));
  // Within one month the first date gives only the weekday and day. Different months of one year
  // add the first date's month, and different years add both years. The double spaces in the
  // expected texts are part of the output being checked.
  EXPECT_EQ(TextoRangoFechas(QDate(2015, 1, 4), jan5),
            QStringLiteral("Desde el domingo 4 hasta el  lunes 5 de enero de 2015"));
  EXPECT_EQ(TextoRangoFechas(QDate(2015, 1, 4), QDate(2015, 3, 4)),
            QStringLiteral("Desde el  domingo 4 de enero hasta el  miércoles 4 de marzo de 2015"));
  EXPECT_EQ(TextoRangoFechas(QDate(2014, 12, 31), jan5),
            QStringLiteral("Desde el  miércoles 31 de diciembre de 2014 hasta el  lunes 5 de enero de 2015"));

  EXPECT_EQ(Capitalizar(QStringLiteral("chile")), QStringLiteral("Chile"));
  // A leading ñ stays lower case.
  EXPECT_EQ(Capitalizar(QString::fromUtf16(u"ñandú")), QString::fromUtf16(u"ñandú"));
  EXPECT_EQ(Capitalizar(QString()), QString());
  // Hyphens, commas, underscores, blanks and the no-break space split words. Accented letters and
  // digits stay together, as in "año2024", and a text of separators alone gives an empty list.
  EXPECT_EQ(SplitWords(QStringLiteral(" factura-exenta, 21 ")),
            (QStringList{QStringLiteral("factura"), QStringLiteral("exenta"), QStringLiteral("21")}));
  EXPECT_EQ(SplitWords(QString::fromUtf16(u"camión_Ñuñoa\u00A0año2024")),
            (QStringList{QString::fromUtf16(u"camión"), QString::fromUtf16(u"Ñuñoa"),
                         QString::fromUtf16(u"año2024")}));
  EXPECT_TRUE(SplitWords(QStringLiteral(" ,;- ")).isEmpty());

  QString s = QStringLiteral("Línea uno\r\nlínea\t\tdos   tres \t cuatro\n");
  // Line breaks are removed without a space, so "uno" and "línea" join. Runs of spaces and tabs
  // become one space, and the trailing newline goes.
  NormalizarEspacios(s);
  EXPECT_EQ(s, QStringLiteral("Línea unolínea dos tres cuatro"));
  EXPECT_TRUE(PatronSaltosDeLinea().isValid());
  EXPECT_TRUE(PatronEspaciosRepetidos().isValid());
}

TEST(Utils, FixedFormatNumbers) {
  // The output has at least three integer digits and exactly two decimals: 5.5 gives "005.50",
  // 2048.5 keeps four digits, 0.125 rounds to "000.13", and the sign goes before the padding.
  EXPECT_EQ(FormatoDecimalXML(5.5), QStringLiteral("005.50"));
  EXPECT_EQ(FormatoDecimalXML(19), QStringLiteral("019.00"));
  EXPECT_EQ(FormatoDecimalXML(2048.5), QStringLiteral("2048.50"));
  EXPECT_EQ(FormatoDecimalXML(0.125), QStringLiteral("000.13"));
  EXPECT_EQ(FormatoDecimalXML(-5.5), QStringLiteral("-005.50"));

  // Only a dot is a decimal mark. Surrounding blanks and an exponent are accepted, while commas, a
  // bare "e" and "nan" raise EConvertError.
  EXPECT_EQ(StrToFloatXML(QStringLiteral("2048.5")), 2048.5);
  EXPECT_EQ(StrToCurrXML(QStringLiteral("2048.5")), Currency::fromString(std::string_view("2048.5")));
  EXPECT_EQ(StrToFloatXML(QStringLiteral(" -1e-3 ")), -0.001);
  for (const char* bad : {"abc", "", "2,5", "1.234,5", "1e", "nan"}) {
    EXPECT_THROW((void)StrToFloatXML(QString::fromLatin1(bad)), EConvertError) << bad;
    EXPECT_THROW((void)StrToCurrXML(QString::fromLatin1(bad)), EConvertError) << bad;
  }
  // The message quotes the rejected text.
  try {
    (void)StrToFloatXML(QStringLiteral("abc"));
  } catch (const EConvertError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("'abc'")));
  }
  EXPECT_TRUE(IsNumeric(QStringLiteral("-12.5e+3")));
  EXPECT_TRUE(IsNumeric(QStringLiteral("7")));
  // IsNumeric allows no blanks, no hex prefix and no leading exponent.
  for (const char* no : {"", " 7", "7 ", "1,5", "1.5.5", "e5", "0x1F", "12abc"})
    EXPECT_FALSE(IsNumeric(QString::fromLatin1(no))) << no;
}

TEST(Utils, FixedFormatDates) {
  // A "YYYY-MM" period gives the first day of that month. ISO and day-month-year dates each accept
  // only their own order, and impossible days such as 2024-02-30 are rejected.
  EXPECT_EQ(ParsePeriodo(QStringLiteral("2024-02")), QDate(2024, 2, 1));
  EXPECT_EQ(ParseFechaISO(QStringLiteral("2024-12-31")), QDate(2024, 12, 31));
  EXPECT_EQ(ParseFechaDMY(QStringLiteral("31-12-2024")), QDate(2024, 12, 31));
  EXPECT_THROW((void)ParseFechaISO(QStringLiteral("31-12-2024")), EConvertError);
  for (const char* bad : {"", "2024-13-01", "2024-02-30", "2024/12/31", "2024-12-31T00:00", "x"})
    EXPECT_THROW((void)ParseFechaISO(QString::fromLatin1(bad)), EConvertError) << bad;
  for (const char* bad : {"2024-13", "2024", "24-01", "2024-1x", "2024-00"})
    EXPECT_THROW((void)ParsePeriodo(QString::fromLatin1(bad)), EConvertError) << bad;
  EXPECT_THROW((void)ParseFechaDMY(QStringLiteral("2024-12-31")), EConvertError);

  EXPECT_EQ(PrimerDiaDelMes(QDate(2024, 2, 29)), QDate(2024, 2, 1));
  QDate desde(2024, 3, 20), hasta(2024, 2, 3);
  // A reversed range is put in order and widened to whole months: 20 March and 3 February become 1
  // February to 31 March.
  AjustarRangoMeses(desde, hasta);
  EXPECT_EQ(desde, QDate(2024, 2, 1));
  EXPECT_EQ(hasta, QDate(2024, 3, 31));

  const QDateTime plain = XMLTextToDateTime(QStringLiteral("2024-05-06T07:08:09"));
  EXPECT_EQ(plain, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
  // With "Z" or an offset the instant is kept but returned in local time. -04:00 adds four hours,
  // so 07:08:09.250 becomes 11:08:09.250 UTC. A date alone means midnight local time.
  const QDateTime utc = XMLTextToDateTime(QStringLiteral("2024-05-06T07:08:09Z"));
  EXPECT_EQ(utc.toUTC(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
  EXPECT_EQ(utc.timeSpec(), Qt::LocalTime);
  const QDateTime offset = XMLTextToDateTime(QStringLiteral("2024-05-06T07:08:09.250-04:00"));
  EXPECT_EQ(offset.toUTC(), QDateTime(QDate(2024, 5, 6), QTime(11, 8, 9, 250), Qt::UTC));
  EXPECT_EQ(XMLTextToDateTime(QStringLiteral("2024-05-06")), QDateTime(QDate(2024, 5, 6), QTime(0, 0)));
  // Seconds are required, the separator must be "T", and hours past 23 are rejected.
  for (const char* bad : {"", "2024-05-06T25:00:00", "06-05-2024", "2024-05-06T07:08", "2024-05-06 07:08:09"})
    EXPECT_THROW((void)XMLTextToDateTime(QString::fromLatin1(bad)), EConvertError) << bad;
}
