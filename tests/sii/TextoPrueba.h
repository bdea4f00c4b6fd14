#pragma once
// Amounts and texts of the engine tests written as literals (UTF-8 source text).

#include "base/Currency.h"

#include <QString>

#include <string_view>

namespace vorelin::test {

inline Currency C(const char* text) {
  return Currency::fromString(std::string_view(text));
}
inline QString Q(const char* utf8) {
  return QString::fromUtf8(utf8);
}

}  // namespace vorelin::test
