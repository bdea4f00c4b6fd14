#pragma once
// Accumulators that merge the lines of the dispatch guides going into one invoice, so that
// the invoice carries one line per product. The ordinary one merges lines whose code, net
// unit price and taxes agree; the extended one merges lines of the same code and taxes
// whatever their prices, sums the tax amounts, derives the unit price from net amount and
// quantity, groups the two fuel taxes (codes 28 and 35) by code alone and writes each tax's
// amount into the line's extended description. An accumulator owns its merged lines; the
// lines given to Add are only read.

#include "model/Detalle.h"

#include <memory>
#include <vector>

namespace vorelin {

class TAgrupamientoDetalle;

// Walks the merged lines in order: starts before the first one, MoveNext advances and says
// whether a line is current, and it stays at the end once it has passed it.
class TEnumeradorDetalle {
 public:
  explicit TEnumeradorDetalle(const TAgrupamientoDetalle& Lista) : FLista(Lista) {}
  bool MoveNext();
  TDetalle& Current() const;

 private:
  const TAgrupamientoDetalle& FLista;
  int FIndice = -1;
};

class TAgrupamientoDetalle {
 public:
  using TLista = std::vector<std::unique_ptr<TDetalle>>;

  TAgrupamientoDetalle() = default;
  virtual ~TAgrupamientoDetalle() = default;
  TAgrupamientoDetalle(const TAgrupamientoDetalle&) = delete;
  TAgrupamientoDetalle& operator=(const TAgrupamientoDetalle&) = delete;

  // Merges one line into the first merged line it matches, or appends a copy of it.
  virtual void Add(const TDetalle& detalle);

  int Count() const { return static_cast<int>(FLista.size()); }
  // Outside 0..Count-1 raises EArgumentOutOfRangeException.
  TDetalle& Items(int Index) const;
  // Replaces (and frees) the merged line at Index.
  void SetItems(int Index, std::unique_ptr<TDetalle> Value);
  TEnumeradorDetalle GetEnumerator() const { return TEnumeradorDetalle(*this); }
  TLista::const_iterator begin() const { return FLista.begin(); }
  TLista::const_iterator end() const { return FLista.end(); }

 protected:
  // Whether a tax of a merged line takes Otro of an incoming line as its partner.
  virtual bool AceptaComoPar(const TImpuesto& Impuesto, const TImpuesto& Otro) const;
  // The partner of Impuesto among Otros: the first it accepts; nullptr when none.
  const TImpuesto* Par(const TImpuesto& Impuesto, const TDetalle& Otros) const;
  // Same tax count, and both without taxes or every tax of Existente with a partner.
  bool CoincidenImpuestos(const TDetalle& Existente, const TDetalle& Nuevo) const;

  TLista FLista;
};

class TAgrupamientoDetalleAgresivo : public TAgrupamientoDetalle {
 public:
  void Add(const TDetalle& detalle) override;
  // Sets each tax's variable rate to 0 and replaces the extended description by
  // "name: amount" per tax, with "(prom.lt: average)" per unit for fuel taxes, joined by ", ".
  void ModificaDescripcionExtraImpuestoAgregado(TDetalle& detalle) const;

 protected:
  // Also the two fuel taxes of the same code, whatever their rates and UTM values.
  bool AceptaComoPar(const TImpuesto& Impuesto, const TImpuesto& Otro) const override;
};

}  // namespace vorelin
