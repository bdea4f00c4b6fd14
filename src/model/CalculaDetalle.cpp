/*
 * Computes line amounts in a chain where each step reads fields that earlier steps stored.
 * Refrescar sets the subtotal first, then discount and surcharge from it, then the net from those
 * three, then the additional taxes and VAT from the net, and the gross values last. The
 * gross-to-net path inverts the rates into a net unit price and then runs the same chain. The
 * factories build a bare line, adjust it and refresh it.
 */
#include "model/CalculaDetalle.h"

namespace vorelin {

namespace {

bool EsAfecto(const TDetalle& d) {
  return d.IndicadorExento() == tifAfecto;
}

// Peso amount of a percentage (as money) of the subtotal: scaled percentage × (scaled
// subtotal / 100) / 100 000 000 in extended precision, rounded to a double, then to pesos.
int64_t MontoPorcentaje(Currency porcentaje, Currency subtotal) {
  // Assuming four-decimal scaling, this equals percentage × subtotal / 100. For example, 10 % of
  // 12 345 gives 1 234.5, which RedondearMonto rounds to 1 235.
  const long double v = static_cast<long double>(porcentaje.scaled()) *
                        (static_cast<long double>(subtotal.scaled()) / 100.0L) / 100000000.0L;
  return RedondearMonto(static_cast<double>(v));
}

int64_t SumarImpuestos(TDetalle& d, const TDetalleDesc& desc) {
  int64_t suma = 0;
  for (const auto& imp : d.impuestos()) {
    // Each tax amount is stored as whole pesos before it is added. The returned sum therefore
    // matches what RefrescarSumasImpuestos later recomputes from the stored amounts.
    const int64_t monto = imp->CalculaMonto(desc);
    imp->SetMonto(Currency::fromInt(monto));
    suma += RedondearMonto(imp->Monto());
  }
  return suma;
}

}  // namespace

Currency TCalculaDetalle::CalcSubtotal(const TDetalle& d) {
  return d.Cantidad() * d.NetoUnitario();
}

// Reads the stored Subtotal, so the subtotal must be refreshed first; the same holds for
// CalcRecargo.
int64_t TCalculaDetalle::CalcDescuento(const TDetalle& d) {
  return MontoPorcentaje(d.PorcentajeDescuento(), d.Subtotal());
}

int64_t TCalculaDetalle::CalcRecargo(const TDetalle& d) {
  return MontoPorcentaje(d.PorcentajeRecargo(), d.Subtotal());
}

// Discount and surcharge are whole pesos, while the net keeps the subtotal's decimals. For
// example, 1 234.5678 − 123 + 0 gives 1 111.5678.
Currency TCalculaDetalle::CalcPrecioNeto(const TDetalle& d) {
  return d.Subtotal() - Currency::fromInt(d.Descuento()) + Currency::fromInt(d.Recargo());
}

// Exempt lines get no VAT; otherwise 19 % is applied to the stored net.
int64_t TCalculaDetalle::CalcIVA(const TDetalle& d) {
  return EsAfecto(d) ? AplicarTasa(d.Neto(), TasaIVA) : 0;
}

int64_t TCalculaDetalle::CalcImpuestosAdicionales(TDetalle& d) {
  return SumarImpuestos(d, TDetalleDesc{d.Cantidad().toDouble(), d.Neto()});
}

// Uses the given net instead of the line's own, but still overwrites each tax's stored amount with
// the result.
int64_t TCalculaDetalle::CalcImpuestosAdicionalesConNeto(TDetalle& d, int64_t Neto) {
  return SumarImpuestos(d, TDetalleDesc{d.Cantidad().toDouble(), Currency::fromInt(Neto)});
}

int64_t TCalculaDetalle::CalcMontoBruto(const TDetalle& d) {
  // From the subtotal before discount and surcharge.
  const int64_t r = RedondearMonto(d.Subtotal());
  // Exempt lines' gross is the rounded subtotal alone. Taxed lines add the stored tax sum and 19 %
  // of the rounded subtotal, for example 10 000 + 500 + 1 900 = 12 400.
  if (!EsAfecto(d)) return r;
  return r + RedondearMonto(d.ImpuestosAdicionales()) + AplicarTasa(Currency::fromInt(r), TasaIVA);
}

int64_t TCalculaDetalle::CalcBrutoUnitario(const TDetalle& d) {
  // A zero quantity yields 0 instead of dividing.
  if (d.Cantidad().isZero()) return 0;
  return RedondearMonto(Currency::fromInt(d.MontoBruto()) / d.Cantidad());
}

// RefrescaBrutoDesdeNeto reads the tax sum just stored, so it must stay last.
void TCalculaDetalle::Refrescar(TDetalle& d) {
  d.FSubtotal = CalcSubtotal(d);
  d.FDescuento = CalcDescuento(d);
  d.FRecargo = CalcRecargo(d);
  d.FNeto = CalcPrecioNeto(d);
  d.FImpuestosAdicionales = Currency::fromInt(CalcImpuestosAdicionales(d));
  d.FIVA = CalcIVA(d);
  RefrescaBrutoDesdeNeto(d);
}

void TCalculaDetalle::RefrescarSubtotal(TDetalle& d) {
  d.FSubtotal = CalcSubtotal(d);
}

void TCalculaDetalle::RefrescarIVA(TDetalle& d) {
  d.FIVA = CalcIVA(d);
}

void TCalculaDetalle::RefrescarSumasImpuestos(TDetalle& d) {
  int64_t suma = 0;
  for (const auto& imp : d.impuestos()) suma += RedondearMonto(imp->Monto());
  d.FImpuestosAdicionales = Currency::fromInt(suma);
}

// With zero or negative quantity, the gross unit price keeps its previous value. Unlike
// CalcBrutoUnitario, it is not rounded to pesos.
void TCalculaDetalle::RefrescaBrutoDesdeNeto(TDetalle& d) {
  d.FMontoBruto = CalcMontoBruto(d);
  if (d.Cantidad() > Currency()) d.FBrutoUnitario = Currency::fromInt(d.FMontoBruto) / d.Cantidad();
}

void TCalculaDetalle::RefrescarValoresVolatiles(TDetalle& d) {
  d.FSubtotal = CalcSubtotal(d);
  RefrescarSumasImpuestos(d);
  RefrescaBrutoDesdeNeto(d);
}

// Only taxed lines whose taxes are all fixed-rate can be inverted; the gross is divided by 1 + (19
// + fixed rates)/100. For example, a gross unit of 1 190 with no taxes gives a net unit of 1 000,
// and 1 290 with one 10 % rate also gives 1 000.
void TCalculaDetalle::RefrescarNetoDesdeBrutoUnitario(TDetalle& d) {
  if (!EsAfecto(d))
    throw ENotSupportedException(QStringLiteral("No se puede crear item con monto bruto si es exento"));
  double suma = TasaIVA;
  for (const auto& imp : d.impuestos()) {
    if (dynamic_cast<const TImpuestoTasa*>(imp.get()) == nullptr)
      throw ENotImplemented(
          QStringLiteral("Neto desde bruto con impuesto \"%1\" no soportado").arg(imp->Nombre()));
    suma += imp->TasaFija();
  }
  // Checked after the taxes, so a line with both an unsupported tax and a discount reports the
  // tax.
  if (!d.PorcentajeDescuento().isZero())
    throw ENotImplemented(QStringLiteral("Neto desde bruto con descuento no soportado"));
  d.FNetoUnitario = d.BrutoUnitario().divDouble(1 + suma / 100);
  // Rebuilds every amount from the new net unit price. When the quantity is positive, this also
  // replaces the gross unit price with the one derived back from the net.
  Refrescar(d);
}

void TCalculaDetalle::SetCantidad(TDetalle& d, Currency v) {
  d.FCantidad = v;
}
void TCalculaDetalle::SetNetoUnitario(TDetalle& d, Currency v) {
  d.FNetoUnitario = v;
}
void TCalculaDetalle::SetMontoNeto(TDetalle& d, Currency v) {
  d.FNeto = v;
}
void TCalculaDetalle::SetIVA(TDetalle& d, int64_t v) {
  d.FIVA = v;
}
void TCalculaDetalle::SetImpuestosAdicionales(TDetalle& d, int64_t v) {
  d.FImpuestosAdicionales = Currency::fromInt(v);
}
void TCalculaDetalle::SetMontoBruto(TDetalle& d, int64_t v) {
  d.FMontoBruto = v;
}
void TCalculaDetalle::SetExento(TDetalle& d, TIndicadorFacturacionExencion v) {
  d.FExento = v;
}
void TCalculaDetalle::SetDescuento(TDetalle& d, double v) {
  d.FPorcentajeDescuento = v;
}
void TCalculaDetalle::SetRecargo(TDetalle& d, double v) {
  d.FPorcentajeRecargo = v;
}

void TCalculaDetalle::SetDescuentoMonto(TDetalle& d, int64_t v) {
  d.FDescuento = v;
  d.FPorcentajeDescuento = 0;
}

void TCalculaDetalle::SetBrutoUnitario(TDetalle& d, Currency v) {
  // Ties go to the even peso: 1 190.5 becomes 1 190 and 1 191.5 becomes 1 192.
  SetMontoBrutoUnitario(d, RoundTiesToEven(v.toLongDouble()));
}

void TCalculaDetalle::SetMontoBrutoUnitario(TDetalle& d, int64_t v) {
  d.FBrutoUnitario = Currency::fromInt(v);
}

namespace {
std::unique_ptr<TDetalle> Nuevo(int32_t productoID, const QString& codigo, const QString& descripcion,
                                Currency cantidad, Currency netoUnitario, double porcentajeDescuento) {
  return std::make_unique<TDetalle>(0, productoID, codigo, descripcion, cantidad, netoUnitario, Currency(),
                                    porcentajeDescuento, 0, QString());
}
}  // namespace

std::unique_ptr<TDetalle> TCalculaDetalle::CrearDetalleAuto(int32_t ProductoID, const QString& Codigo,
                                                            const QString& Descripcion, Currency Cantidad,
                                                            Currency NetoUnitario) {
  auto d = Nuevo(ProductoID, Codigo, Descripcion, Cantidad, NetoUnitario, 0);
  Refrescar(*d);
  return d;
}

std::unique_ptr<TDetalle> TCalculaDetalle::CrearDetalleAutoConDescuento(
    int32_t ProductoID, const QString& Codigo, const QString& Descripcion, Currency Cantidad,
    Currency NetoUnitario, Currency PorcentajeDescuento) {
  auto d = Nuevo(ProductoID, Codigo, Descripcion, Cantidad, NetoUnitario, PorcentajeDescuento.toDouble());
  Refrescar(*d);
  return d;
}

std::unique_ptr<TDetalle> TCalculaDetalle::CrearDetalleAutoConImpuesto(
    int32_t ProductoID, const QString& Codigo, const QString& Descripcion, Currency Cantidad,
    Currency NetoUnitario, std::unique_ptr<TImpuesto>&& Impuesto) {
  auto d = Nuevo(ProductoID, Codigo, Descripcion, Cantidad, NetoUnitario, 0);
  // Added before Refrescar so the tax amount, the tax sum and the gross include it.
  d->AgregarImpuesto(std::move(Impuesto));
  Refrescar(*d);
  return d;
}

std::unique_ptr<TDetalle> TCalculaDetalle::CrearDetalleAutoExento(int32_t ProductoID, const QString& Codigo,
                                                                  const QString& Descripcion,
                                                                  Currency Cantidad, Currency NetoUnitario) {
  auto d = Nuevo(ProductoID, Codigo, Descripcion, Cantidad, NetoUnitario, 0);
  // Set before Refrescar so the VAT comes out 0 and the gross is the rounded subtotal.
  d->FExento = tifExento;
  Refrescar(*d);
  return d;
}

std::unique_ptr<TDetalle> TCalculaDetalle::CrearDetalleMontoBrutoUnitario(int32_t ProductoID,
                                                                          const QString& Codigo,
                                                                          const QString& Descripcion,
                                                                          Currency Cantidad,
                                                                          Currency BrutoUnitario) {
  // The net unit price starts at zero and is derived from the gross. Lines the inversion does not
  // support raise before the line is returned.
  auto d = Nuevo(ProductoID, Codigo, Descripcion, Cantidad, Currency(), 0);
  SetBrutoUnitario(*d, BrutoUnitario);
  RefrescarNetoDesdeBrutoUnitario(*d);
  return d;
}

}  // namespace vorelin
