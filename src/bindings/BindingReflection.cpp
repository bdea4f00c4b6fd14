/*
 * Converts between text and the binding value types. CodeName gives the short name of each
 * TValueCode. ValueText formats a value through xmlvalue, and ValueFromText parses text back into
 * each type. The unsigned 32-bit case is read as 64-bit and then range-checked.
 */
#include "bindings/BindingReflection.h"

#include "platform/xml/XMLErrors.h"
#include "platform/xml/XMLValue.h"

namespace vorelin::bindings {

namespace {
// Hands xmlvalue the UTF-8 bytes together with whether the original text was empty.
std::int64_t readInt64(const QString& text) {
  const QByteArray b = text.toUtf8();
  return xmlvalue::ToInt64(std::string_view(b.constData(), size_t(b.size())), text.isEmpty());
}
}  // namespace

const char* CodeName(TValueCode code) {
  switch (code) {
    case TValueCode::T:
      return "T";
    case TValueCode::S:
      return "S";
    case TValueCode::U32:
      return "U32";
    case TValueCode::I32:
      return "I32";
    case TValueCode::I64:
      return "I64";
    case TValueCode::D:
      return "D";
    // None has no name and ends in the empty string, like any value outside the listed
    // enumerators.
    case TValueCode::None:
      break;
  }
  return "";
}

QString ValueText(const QString& v) {
  return v;
}
QString ValueText(std::uint32_t v) {
  return xmlvalue::FromUInt32(v);
}
QString ValueText(std::int32_t v) {
  // Widened to 64-bit, so 32-bit values are formatted exactly like I64 values.
  return xmlvalue::FromInt64(v);
}
QString ValueText(std::int64_t v) {
  return xmlvalue::FromInt64(v);
}
QString ValueText(double v) {
  return xmlvalue::FromDouble(v);
}

template <>
QString ValueFromText<QString>(const QString& text) {
  return text;
}

template <>
std::uint32_t ValueFromText<std::uint32_t>(const QString& text) {
  const std::int64_t v = readInt64(text);
  // "4294967295" gives 0xFFFFFFFF, while "-1" or "4294967296" raise EVariantOverflowError.
  if (v < 0 || v > 0xFFFFFFFFll) throw EVariantOverflowError("OleStr", "LongWord");
  return std::uint32_t(v);
}

template <>
std::int32_t ValueFromText<std::int32_t>(const QString& text) {
  const QByteArray b = text.toUtf8();
  return xmlvalue::ToInt32(std::string_view(b.constData(), size_t(b.size())), text.isEmpty());
}

template <>
std::int64_t ValueFromText<std::int64_t>(const QString& text) {
  return readInt64(text);
}

template <>
double ValueFromText<double>(const QString& text) {
  return xmlvalue::ToDouble(text);
}

}  // namespace vorelin::bindings
