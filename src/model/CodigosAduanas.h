#pragma once
// Customs code tables of export documents: currencies, export payment forms, sale
// modalities, sale clauses, transport ways, ports, units of measure, package kinds and
// countries. Each table maps an integer code to an entry with a short name (`Sigla`) and a
// description. The nine program-wide tables are built once, on first use, and are read-only
// afterwards, so readers on any thread need no lock.

#include "base/Exception.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorelin {

// Adding a code that a table already holds.
VORELIN_DECLARE_EXCEPTION(EVorelinCodigoAduanasDuplicado, Exception);

class TCodigoAduanas {
 public:
  // The description comes before the short name.
  TCodigoAduanas(int32_t Codigo, QString Descripcion, QString Sigla)
      : FCodigo(Codigo), FSigla(std::move(Sigla)), FDescripcion(std::move(Descripcion)) {}
  virtual ~TCodigoAduanas() = default;

  int32_t Codigo() const { return FCodigo; }
  const QString& Sigla() const { return FSigla; }
  const QString& Descripcion() const { return FDescripcion; }

 private:
  int32_t FCodigo;
  QString FSigla;
  QString FDescripcion;
};

class TMonedaAduanas : public TCodigoAduanas {
 public:
  using TCodigoAduanas::TCodigoAduanas;
};
class TCodigoPagoAduanas : public TCodigoAduanas {
 public:
  using TCodigoAduanas::TCodigoAduanas;
};
class TModalidadVentaAduanas : public TCodigoAduanas {
 public:
  using TCodigoAduanas::TCodigoAduanas;
};
class TClausulaCompraVentaAduanas : public TCodigoAduanas {
 public:
  using TCodigoAduanas::TCodigoAduanas;
};
class TViasTransporteAduanas : public TCodigoAduanas {
 public:
  using TCodigoAduanas::TCodigoAduanas;
};
class TPuertoAduanas : public TCodigoAduanas {
 public:
  using TCodigoAduanas::TCodigoAduanas;
};
class TUnidadMedidaAduanas : public TCodigoAduanas {
 public:
  using TCodigoAduanas::TCodigoAduanas;
};
class TCodigoTipoBultoAduanas : public TCodigoAduanas {
 public:
  using TCodigoAduanas::TCodigoAduanas;
};
class TPaisAduanas : public TCodigoAduanas {
 public:
  using TCodigoAduanas::TCodigoAduanas;
};

namespace aduanas_detail {
bool SiglaIgualAscii(const QString& a, const QString& b);
bool DescripcionEmpiezaCon(const QString& descripcion, const QString& prefijo);
QString MensajeCodigoDuplicado(int32_t Codigo);
}  // namespace aduanas_detail

// A dictionary from code to entry that owns its entries. Enumeration and the searches by
// text follow the order in which the entries were added.
template <class T>
class TListaCodigoAduanas {
 public:
  TListaCodigoAduanas() = default;
  TListaCodigoAduanas(const TListaCodigoAduanas&) = delete;
  TListaCodigoAduanas& operator=(const TListaCodigoAduanas&) = delete;
  virtual ~TListaCodigoAduanas() = default;

  // Takes ownership of the entry; raises EVorelinCodigoAduanasDuplicado when the code is
  // already present (the table is then unchanged and the entry is freed).
  void Add(int32_t Codigo, std::unique_ptr<T> Entrada) {
    if (FIndice.contains(Codigo))
      throw EVorelinCodigoAduanasDuplicado(aduanas_detail::MensajeCodigoDuplicado(Codigo));
    FIndice.emplace(Codigo, FEntradas.size());
    FEntradas.emplace_back(Codigo, std::move(Entrada));
  }

  // The entry of a code, or nullptr.
  const T* TryGetValue(int32_t Codigo) const {
    const auto it = FIndice.find(Codigo);
    return it == FIndice.end() ? nullptr : FEntradas[it->second].second.get();
  }
  bool ContainsKey(int32_t Codigo) const { return FIndice.contains(Codigo); }

  QList<int32_t> Keys() const {
    QList<int32_t> r;
    r.reserve(static_cast<qsizetype>(FEntradas.size()));
    for (const auto& [codigo, entrada] : FEntradas) r.append(codigo);
    return r;
  }
  int Count() const { return static_cast<int>(FEntradas.size()); }

  // (code, entry) pairs.
  auto begin() const { return FEntradas.cbegin(); }
  auto end() const { return FEntradas.cend(); }

  // The short name of a code; empty when the code is not in the table.
  QString ObtenerSiglaDesdeCodigo(int32_t Codigo) const {
    const T* e = TryGetValue(Codigo);
    return e ? e->Sigla() : QString();
  }

  // The code of the first entry whose short name equals Sigla with a to z upper-cased (other
  // letters must match exactly; no trimming); -1 when none matches.
  int32_t ObtenerCodigoDesdeSigla(const QString& Sigla) const {
    for (const auto& [codigo, entrada] : FEntradas)
      if (aduanas_detail::SiglaIgualAscii(entrada->Sigla(), Sigla)) return codigo;
    return -1;
  }

  // The code of the first entry whose description begins with Descripcion, ignoring case;
  // -1 when none matches. The empty text matches the first entry.
  int32_t ObtenerCodigoDesdeDescripcion(const QString& Descripcion) const {
    for (const auto& [codigo, entrada] : FEntradas)
      if (aduanas_detail::DescripcionEmpiezaCon(entrada->Descripcion(), Descripcion)) return codigo;
    return -1;
  }

 private:
  std::vector<std::pair<int32_t, std::unique_ptr<T>>> FEntradas;
  std::unordered_map<int32_t, size_t> FIndice;
};

class TListaCodigoPagosAduanas : public TListaCodigoAduanas<TCodigoPagoAduanas> {};
class TListaPuertosAduanas : public TListaCodigoAduanas<TPuertoAduanas> {};
class TListaPaisesAduanas : public TListaCodigoAduanas<TPaisAduanas> {};
class TListaTiposBultoAduanas : public TListaCodigoAduanas<TCodigoTipoBultoAduanas> {};

// The program-wide tables.
const TListaCodigoAduanas<TMonedaAduanas>& ListaMonedasAduanas();
const TListaCodigoPagosAduanas& ListaCodigoPagosAduanas();
const TListaCodigoAduanas<TModalidadVentaAduanas>& ListaModalidadVentaAduanas();
const TListaCodigoAduanas<TClausulaCompraVentaAduanas>& ListaClausulaCompraVentaAduanas();
const TListaCodigoAduanas<TViasTransporteAduanas>& ListaViasTransporteAduanas();
const TListaPuertosAduanas& ListaPuertosAduanas();
const TListaCodigoAduanas<TUnidadMedidaAduanas>& ListaUnidadMedidaAduanas();
const TListaTiposBultoAduanas& ListaTiposBultoAduanas();
const TListaPaisesAduanas& ListaPaisesAduanas();

// Code of a currency name (a to z compared without case); -1 when unknown.
int32_t ObtenerCodigoMonedaDesdeSigla(const QString& Sigla);
// Currency name of a code; empty when unknown.
QString ObtenerSiglaMoneda(int32_t Codigo);
// Port name of a code; empty when unknown.
QString ObtenerSiglaPuerto(int32_t Codigo);

}  // namespace vorelin
