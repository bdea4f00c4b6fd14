#pragma once
// Derives the amounts of a document line from one another: subtotal from quantity and unit
// price, discount and surcharge from their percentages, net amount, VAT (19 %), the amounts
// of the line's taxes and their sum, the gross amount and gross unit price; and the net unit
// price from a gross unit price. Stateless: every operation is a class method.
//
// Money results are rounded to four decimals with ties to even; peso amounts go through
// RedondearMonto and AplicarTasa (ties away from zero).

#include "base/Currency.h"
#include "base/Exception.h"
#include "model/Detalle.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace vorelin {

// An operation that this kind of line does not support.
VORELIN_DECLARE_EXCEPTION(ENotSupportedException, Exception);
// A combination of values for which the computation is not implemented.
VORELIN_DECLARE_EXCEPTION(ENotImplemented, Exception);

class TCalculaDetalle {
 public:
  static constexpr double TasaIVA = 19.0;

  // ---- Computations (change nothing unless noted) ----
  static Currency CalcSubtotal(const TDetalle& d);
  static int64_t CalcDescuento(const TDetalle& d);
  static int64_t CalcRecargo(const TDetalle& d);
  static Currency CalcPrecioNeto(const TDetalle& d);
  static int64_t CalcIVA(const TDetalle& d);
  // Stores each tax's amount in its Monto.
  static int64_t CalcImpuestosAdicionales(TDetalle& d);
  static int64_t CalcImpuestosAdicionalesConNeto(TDetalle& d, int64_t Neto);
  static int64_t CalcMontoBruto(const TDetalle& d);
  static int64_t CalcBrutoUnitario(const TDetalle& d);

  // ---- Refreshes ----
  static void Refrescar(TDetalle& d);
  static void RefrescarSubtotal(TDetalle& d);
  static void RefrescarIVA(TDetalle& d);
  static void RefrescarSumasImpuestos(TDetalle& d);
  static void RefrescaBrutoDesdeNeto(TDetalle& d);
  // Subtotal, tax sum and gross values only: the stored discount, net, VAT and tax amounts stand.
  static void RefrescarValoresVolatiles(TDetalle& d);
  static void RefrescarNetoDesdeBrutoUnitario(TDetalle& d);

  // ---- Setters (store, recompute nothing) ----
  static void SetCantidad(TDetalle& d, Currency Cantidad);
  static void SetNetoUnitario(TDetalle& d, Currency NetoUnitario);
  static void SetMontoNeto(TDetalle& d, Currency Neto);
  static void SetIVA(TDetalle& d, int64_t IVA);
  static void SetImpuestosAdicionales(TDetalle& d, int64_t Impuestos);
  static void SetMontoBruto(TDetalle& d, int64_t Bruto);
  static void SetExento(TDetalle& d, TIndicadorFacturacionExencion Exento);
  static void SetDescuento(TDetalle& d, double PorcentajeDescuento);
  static void SetRecargo(TDetalle& d, double PorcentajeRecargo);
  // Discount as an amount; the percentage becomes 0 (so Refrescar sets the amount to 0).
  static void SetDescuentoMonto(TDetalle& d, int64_t Descuento);
  // Rounded to whole pesos, ties to even.
  static void SetBrutoUnitario(TDetalle& d, Currency Bruto);
  static void SetMontoBrutoUnitario(TDetalle& d, int64_t Bruto);

  // ---- Factory methods (position 0, empty unit of measure; the caller owns the line) ----
  static std::unique_ptr<TDetalle> CrearDetalleAuto(int32_t ProductoID, const QString& Codigo,
                                                    const QString& Descripcion, Currency Cantidad,
                                                    Currency NetoUnitario);
  static std::unique_ptr<TDetalle> CrearDetalleAutoConDescuento(int32_t ProductoID, const QString& Codigo,
                                                                const QString& Descripcion, Currency Cantidad,
                                                                Currency NetoUnitario,
                                                                Currency PorcentajeDescuento);
  // The line takes the tax (on failure it stays with the caller).
  static std::unique_ptr<TDetalle> CrearDetalleAutoConImpuesto(int32_t ProductoID, const QString& Codigo,
                                                               const QString& Descripcion, Currency Cantidad,
                                                               Currency NetoUnitario,
                                                               std::unique_ptr<TImpuesto>&& Impuesto);
  static std::unique_ptr<TDetalle> CrearDetalleAutoExento(int32_t ProductoID, const QString& Codigo,
                                                          const QString& Descripcion, Currency Cantidad,
                                                          Currency NetoUnitario);
  static std::unique_ptr<TDetalle> CrearDetalleMontoBrutoUnitario(int32_t ProductoID, const QString& Codigo,
                                                                  const QString& Descripcion,
                                                                  Currency Cantidad, Currency BrutoUnitario);
};

}  // namespace vorelin
