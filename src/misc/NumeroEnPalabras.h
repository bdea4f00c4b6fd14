#pragma once
// Spanish cardinal of a 64-bit integer in lower case, long scale (millón, mil millones,
// billón, trillón), as printed documents state their totals:
//   2021 → "dos mil veintiuno", 21000 → "veintiún mil", 1000000 → "un millón",
//   2500000000 → "dos mil quinientos millones", -5 → "menos cinco". The whole 64-bit
//   range is named, its minimum included.

#include <QString>

#include <cstdint>

namespace vorelin {

class TNumeroEnPalabras {
 public:
  TNumeroEnPalabras() = delete;
  static QString NumeroEnPalabras(int64_t numero);
};

}  // namespace vorelin
