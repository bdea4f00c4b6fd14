#pragma once
// Small shared helpers: trimming, streams and files, text encoding detection,
// temporary files and identifiers, Spanish date and amount texts, fixed-format number and
// date parsing, and hexadecimal digests of texts and files.
//
// Failures: parsing functions raise EConvertError on text that does not fit their form;
// functions that open files raise EFOpenError (an EInOutError) when they cannot.

#include "base/Currency.h"

#include <QBuffer>
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <vector>

class QIODevice;

namespace vorelin {

// ---- Trimming (every character <= U+0020 counts as blank) ------------------

QString Trim(const QString& s);
QString TrimLeft(const QString& s);
QString TrimRight(const QString& s);

// ---- Streams and files -------------------------------------------------------------------

// The whole file in a new memory stream (open read-write), positioned at its end.
std::unique_ptr<QBuffer> FileToMemoryStream(const QString& fileName);
// A new stream holding the text in the ANSI code page (Windows-1252), positioned at 0.
std::unique_ptr<QBuffer> StringToStream(const QString& text);
// The whole content of the stream from position 0, decoded from Windows-1252; the empty
// text for nullptr. The stream's position is left at its end.
QString StreamToString(QIODevice* stream);

// Windows-1252, the code page of Spanish Windows installations, which older data and files use. Characters it
// cannot hold become "?" (one per code point).
QByteArray ToAnsi(QStringView text);
QString FromAnsi(QByteArrayView bytes);

// Deletes every object of the list from the last to the first, then empties the list.
template <typename T>
void FreeListObjects(std::vector<T*>& list) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    delete *it;
    *it = nullptr;
  }
  list.clear();
}

// ---- Encoding detection ------------------------------------------------------------------

// The first three bytes are EF BB BF. Raises EFOpenError when the file cannot be opened.
bool HasUTF8BOM(const QString& fileName);
// UTF-8 pairs outnumber foreign pairs, counted inside blocks of 128 bytes; false when the
// file does not exist.
bool LooksLikeUTF8(const QString& fileName);
bool IsUTF8File(const QString& fileName);

// ---- Temporary files and identifiers -----------------------------------------------------

// A new GUID as 32 upper-case hexadecimal digits.
QString NewGUIDHex();
// `fileName` (its directory part dropped) inside the process's private temporary folder
// (mode 0700, created on first use, removed when the program ends). Raises EInOutError when
// the folder cannot be created.
QString TempFilePath(const QString& fileName);
// TempFilePath of a new GUID's 32 digits; NewTempFileNameExt appends `ext` (".xml").
QString NewTempFileName();
QString NewTempFileNameExt(const QString& ext);

// ---- Texts for people (Spanish, es-CL) ---------------------------------------------------

// Money without decimals ("$ 1.235", "-$ 5"); exactly 0 gives "-" unless MostrarCero.
// A double is first stored into a four-decimal money value.
QString FormatoMoneda(double monto, bool MostrarCero = false);
QString FormatoMoneda(Currency monto, bool MostrarCero = false);
// Grouped by thousands, no decimals ("1.235").
QString FormatoNumero(double monto);
QString FormatoNumero(Currency monto);

// "lunes, 5 de enero de 2015".
QString FechaLarga(QDate fecha);
// Larga: "5 de enero de 2015"; otherwise "05-01-2015".
QString FormatoFecha(bool Larga, QDate fecha);
// "enero 2015".
QString FormatoMesAnio(QDate fecha);
// "Desde el domingo 4 hasta el  lunes 5 de enero de 2015" and the longer forms.
QString TextoRangoFechas(QDate Desde, QDate Hasta);
// Spanish names, lower case; month 1..12, day of week 1 (Monday)..7 as QDate gives it.
QString NombreMes(int mes);
QString NombreDia(int diaSemana);

// The first character upper-cased when it is an ASCII letter a-z.
QString Capitalizar(const QString& text);
// Maximal runs of letters and digits (any script); everything else separates words.
QStringList SplitWords(const QString& text);
// Removes CR and LF, then turns every run of two or more white-space characters into one blank.
void NormalizarEspacios(QString& text);

// ---- Fixed-format numbers and dates (independent of any locale) ------------------------

// Rounded to two decimals with at least three integer digits: 5.5 → "005.50", 2048.5 →
// "2048.50". The value is first stored into a four-decimal money value.
QString FormatoDecimalXML(double value);
// An XML Schema dateTime (or date) in local time; an offset or "Z" is converted to local.
QDateTime XMLTextToDateTime(const QString& text);
// yyyy-mm-dd, dd-mm-yyyy and yyyy-mm (first day of the month).
QDate ParseFechaISO(const QString& text);
QDate ParseFechaDMY(const QString& text);
QDate ParsePeriodo(const QString& text);
// "." decimal point; blanks around the number allowed; no grouping.
double StrToFloatXML(const QString& text);
Currency StrToCurrXML(const QString& text);
// The whole text is an optional sign, digits, an optional fraction and an optional exponent.
bool IsNumeric(const QString& text);

// Reads day, month and year separated by `separador` (day first, or year first when
// `anioPrimero`). Day and month take one or two digits; a year of one or two digits is
// placed within 50 years before or after the current one. No blanks. False on anything else
// or on a date that does not exist.
[[nodiscard]] bool TryParseFecha(QStringView text, QChar separador, bool anioPrimero, QDate& out);

QDate PrimerDiaDelMes(QDate fecha);
// Swaps the dates when Hasta < Desde, then widens them to the first and last day of their months.
void AjustarRangoMeses(QDate& Desde, QDate& Hasta);

// ---- Digests -----------------------------------------------------------------------------

// Upper-case hexadecimal SHA-256 of the text's UTF-16LE bytes (no terminator, no BOM).
QString HashString(const QString& text);
// Upper-case hexadecimal SHA-1 of the file's content; raises EFOpenError when it cannot be read.
QString HashFile(const QString& fileName);

// The patterns NormalizarEspacios uses (exposed so that tests can check they compile).
const QRegularExpression& PatronSaltosDeLinea();
const QRegularExpression& PatronEspaciosRepetidos();

}  // namespace vorelin
