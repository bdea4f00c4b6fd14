#pragma once
// Conversions between the text of an XML node and the value kinds of the bindings.
// Independent of the process locale: a document reads the same on every machine.
//
// Node values: the text of a node, where the empty text is null. A null value converts to no
// kind; the errors name the variant types "Null", "OleStr", "Int64" and "Integer".

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorelin::xmlvalue {

// Integer reading, in this order: a decimal integer with an optional sign (blanks around it
// ignored); else a decimal number with "." as separator and an optional exponent, rounded to
// the nearest integer with ties to even; else the words True/False in any letter case (1, 0).
// `isNull` marks the empty node value.
std::int64_t ToInt64(std::string_view utf8, bool isNull);
std::int32_t ToInt32(std::string_view utf8, bool isNull);
// The low 32 bits of ToInt64, as the 32-bit unsigned members read.
std::uint32_t ToUInt32Low(std::string_view utf8, bool isNull);
// A node value as a string; null fails (Null into OleStr).
QString ToOleStr(std::string_view utf8, bool isNull);

// Floating-point text: blank text (white space and control characters) reads 0; the whole
// text NaN, INF or -INF in any letter case reads those values; else a number with "." as
// separator and an optional exponent, with spaces (no other white space) around it. Other
// text raises EConvertError.
double ToDouble(const QString& text);
// NaN, INF, -INF, or plain decimal notation with up to 15 significant digits (never an
// exponent: the SII schemas type these values xs:decimal).
QString FromDouble(double value);

QString FromInt64(std::int64_t value);
QString FromUInt32(std::uint32_t value);

// Same rules for QString input (used by list values and callers holding a QString).
inline std::int64_t ToInt64(const std::optional<QString>& v) {
  const QByteArray b = v ? v->toUtf8() : QByteArray();
  return ToInt64(std::string_view(b.constData(), b.size()), !v || v->isEmpty());
}

}  // namespace vorelin::xmlvalue
