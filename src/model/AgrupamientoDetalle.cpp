/*
 * Accumulates document detail lines, merging each new line into an equal one already held or
 * appending a copy of it. The ordinary accumulator merges lines only when code, unit net price and
 * taxes all match, and adds up quantity and net. The extended one ignores the unit price, also
 * pairs fuel taxes by their code alone, and adds up tax amounts. It then derives the unit price
 * from the new totals and rewrites each line's tax description. Par and CoincidenImpuestos are
 * shared; AceptaComoPar is the point where the two differ. The enumerator walks the held lines
 * through Items.
 */
#include "model/AgrupamientoDetalle.h"

#include "core/Utils.h"
#include "core/VorelinTypes.h"
#include "model/CalculaDetalle.h"

#include <QStringList>

namespace vorelin {

namespace {

constexpr int32_t CodigoCombustibleDiesel = 28;
constexpr int32_t CodigoCombustibleGasolina = 35;

}  // namespace

// ---- Enumerator -------------------------------------------------------------------------

bool TEnumeradorDetalle::MoveNext() {
  // The index stops at Count and goes no further, so calling MoveNext again after it has returned
  // false stays false. Current there would throw from Items.
  if (FIndice < FLista.Count()) ++FIndice;
  return FIndice < FLista.Count();
}

TDetalle& TEnumeradorDetalle::Current() const {
  return FLista.Items(FIndice);
}

// ---- Ordinary accumulator ---------------------------------------------------------------

TDetalle& TAgrupamientoDetalle::Items(int Index) const {
  // Out-of-range indexes, negative ones included, raise instead of reaching the vector.
  if (Index < 0 || Index >= Count())
    throw EArgumentOutOfRangeException(QStringLiteral("Argument out of range"));
  return *FLista[static_cast<size_t>(Index)];
}

void TAgrupamientoDetalle::SetItems(int Index, std::unique_ptr<TDetalle> Value) {
  if (Index < 0 || Index >= Count())
    throw EArgumentOutOfRangeException(QStringLiteral("Argument out of range"));
  FLista[static_cast<size_t>(Index)] = std::move(Value);
}

bool TAgrupamientoDetalle::AceptaComoPar(const TImpuesto& Impuesto, const TImpuesto& Otro) const {
  return Impuesto.AgrupableCon(Otro);
}

const TImpuesto* TAgrupamientoDetalle::Par(const TImpuesto& Impuesto, const TDetalle& Otros) const {
  // Returns the first tax of Otros that pairs with Impuesto, or null when none does.
  for (const auto& u : Otros.impuestos())
    if (AceptaComoPar(Impuesto, *u)) return u.get();
  return nullptr;
}

bool TAgrupamientoDetalle::CoincidenImpuestos(const TDetalle& Existente, const TDetalle& Nuevo) const {
  // Equal counts are required, so a line carrying one extra tax is never merged.
  if (Existente.impuestos().size() != Nuevo.impuestos().size()) return false;
  for (const auto& t : Existente.impuestos())
    if (!Par(*t, Nuevo)) return false;
  return true;
}

void TAgrupamientoDetalle::Add(const TDetalle& detalle) {
  // The first matching line takes the new one; lines added earlier without a match stay separate.
  for (const auto& e : FLista) {
    if (e->Codigo() != detalle.Codigo() || e->NetoUnitario() != detalle.NetoUnitario() ||
        !CoincidenImpuestos(*e, detalle))
      continue;
    TCalculaDetalle::SetCantidad(*e, e->Cantidad() + detalle.Cantidad());
    TCalculaDetalle::SetMontoNeto(*e, e->Neto() + detalle.Neto());
    TCalculaDetalle::SetImpuestosAdicionales(*e, TCalculaDetalle::CalcImpuestosAdicionales(*e));
    return;
  }
  // A new line gets a copy; the caller's detail is not kept or modified.
  auto nueva = std::make_unique<TDetalle>(detalle);
  QStringList descripciones;
  for (const auto& t : nueva->impuestos()) descripciones << t->Descripcion();
  nueva->SetDescripcionExtendida(descripciones.join(QStringLiteral(", ")));
  TCalculaDetalle::SetImpuestosAdicionales(*nueva, TCalculaDetalle::CalcImpuestosAdicionales(*nueva));
  FLista.push_back(std::move(nueva));
}

// ---- Extended accumulator ---------------------------------------------------------------

bool TAgrupamientoDetalleAgresivo::AceptaComoPar(const TImpuesto& Impuesto, const TImpuesto& Otro) const {
  // The fuel codes pair whenever the codes match, even where AgrupableCon refuses.
  if (Impuesto.AgrupableCon(Otro)) return true;
  const int32_t codigo = Impuesto.Codigo();
  return (codigo == CodigoCombustibleDiesel || codigo == CodigoCombustibleGasolina) &&
         Otro.Codigo() == codigo;
}

void TAgrupamientoDetalleAgresivo::Add(const TDetalle& detalle) {
  for (const auto& e : FLista) {
    // The unit price is not compared here; it is recomputed from the totals below.
    if (e->Codigo() != detalle.Codigo() || !CoincidenImpuestos(*e, detalle)) continue;
    for (const auto& t : e->impuestos()) {
      // Never null: CoincidenImpuestos has just found a pair for every tax of e.
      const TImpuesto* u = Par(*t, detalle);
      TModificaImpuesto::SetMontoImpuesto(*t, RedondearMonto(t->Monto() + u->Monto()));
    }
    // Example: 10 units with net 5000 merged with 5 units with net 3000 give 15 units with net
    // 8000, and a unit price of 8000/15.
    TCalculaDetalle::SetCantidad(*e, e->Cantidad() + detalle.Cantidad());
    TCalculaDetalle::SetMontoNeto(*e, e->Neto() + detalle.Neto());
    // Lines that cancel out (a return against a delivery) leave no quantity to divide by:
    // the unit price then stays what it was.
    if (!e->Cantidad().isZero()) TCalculaDetalle::SetNetoUnitario(*e, e->Neto() / e->Cantidad());
    // Subtotal, then tax sums, then gross from net: each step reads the values the previous one
    // set.
    TCalculaDetalle::RefrescarSubtotal(*e);
    TCalculaDetalle::RefrescarSumasImpuestos(*e);
    TCalculaDetalle::RefrescaBrutoDesdeNeto(*e);
    ModificaDescripcionExtraImpuestoAgregado(*e);
    return;
  }
  // Rounds the copied additional-tax total so that it matches the rounded sums produced by later
  // merges.
  auto nueva = std::make_unique<TDetalle>(detalle);
  ModificaDescripcionExtraImpuestoAgregado(*nueva);
  TCalculaDetalle::SetImpuestosAdicionales(*nueva, RedondearMonto(detalle.ImpuestosAdicionales()));
  FLista.push_back(std::move(nueva));
}

void TAgrupamientoDetalleAgresivo::ModificaDescripcionExtraImpuestoAgregado(TDetalle& detalle) const {
  QString texto;
  for (const auto& t : detalle.impuestos()) {
    // Every tax loses its variable rate, since merged amounts no longer follow a single rate.
    TModificaImpuesto::SetTasaVariable(*t, 0);
    if (!texto.isEmpty()) texto += QStringLiteral(", ");
    // Only fuel-specific taxes show an average per unit beside their total.
    if (dynamic_cast<const TImpuestoEspecificoCombustibles*>(t.get())) {
      // Without quantity there is no average per unit; it then reads as zero ("-").
      const Currency promedio = detalle.Cantidad().isZero() ? Currency() : t->Monto() / detalle.Cantidad();
      texto += QStringLiteral("%1: %2 (prom.lt: %3)")
                   .arg(t->NombreAsignado(), FormatoMoneda(t->Monto()), FormatoMoneda(promedio));
    } else {
      texto += QStringLiteral("%1: %2").arg(t->NombreAsignado(), FormatoMoneda(t->Monto()));
    }
  }
  detalle.SetDescripcionExtendida(texto);
}

}  // namespace vorelin
