#pragma once
// Commissions and other charges of a settlement invoice (the SII's Comisiones element).
// Amounts are whole pesos, kept in 64 bits: a commission value is not bounded by 32 bits.

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace vorelin {

enum TTipoComision : uint8_t {
  tcComision = 0,
  tcOtrosCargos = 1,
};

struct TComision {
  TTipoComision TipoMovimiento = tcComision;
  QString Glosa;
  double TasaComision = 0;  // percent
  int64_t ValComNeto = 0;
  int64_t ValComExe = 0;
  int64_t ValComIVA = 0;
};

// Owns its entries.
class TComisionesYOtrosCargos {
 public:
  using TLista = std::vector<std::unique_ptr<TComision>>;

  // Appends a new entry with these values (nothing is checked) and returns it.
  TComision& Add(TTipoComision TipoMovimiento, const QString& Glosa, double TasaComision, int64_t ValComNeto,
                 int64_t ValComExe, int64_t ValComIVA);

  int Count() const { return static_cast<int>(FItems.size()); }
  TComision& operator[](int i) { return *FItems.at(static_cast<size_t>(i)); }
  const TComision& operator[](int i) const { return *FItems.at(static_cast<size_t>(i)); }
  void Clear() { FItems.clear(); }
  TLista::const_iterator begin() const { return FItems.begin(); }
  TLista::const_iterator end() const { return FItems.end(); }

 private:
  TLista FItems;
};

}  // namespace vorelin
