/*
 * Builds and copies document lines and guards their tax list. The main constructor stores the
 * given amounts and derives only the subtotal. The copy constructor delegates to it, copies the
 * remaining fields, and clones each tax so the copy owns its own list; CopyFrom does the same on
 * an existing line. Text setters trim and cut to each field's limit. Taxes are appended only to
 * taxed lines, either as ready objects or created by registry id through
 * CrearImpuestoPorIdConValores.
 */
#include "model/Detalle.h"

#include "core/Utils.h"
#include "model/ImpuestosFactory.h"

namespace vorelin {

TDetalle::TDetalle(int32_t Posicion, int32_t ProductoID, const QString& Codigo, const QString& Descripcion,
                   Currency Cantidad, Currency NetoUnitario, Currency Neto, double PorcentajeDescuento,
                   int64_t Descuento, const QString& GlosaTipoUnidad)
    : FPosicion(Posicion),
      FProductoID(ProductoID),
      FCodigo(Codigo),
      FCantidad(Cantidad),
      FNetoUnitario(NetoUnitario),
      FNeto(Neto),
      FUnidadMedida(GlosaTipoUnidad),
      FDescuento(Descuento),
      FPorcentajeDescuento(PorcentajeDescuento) {
  // Descripcion goes through its setter (trim, 80 characters), but Codigo is stored raw. A code
  // longer than 35 characters therefore survives construction.
  SetDescripcion(Descripcion);
  // The subtotal comes from quantity × unit net price, not from Neto. For example, 3 × 1000 gives
  // 3000 whatever Neto holds.
  FSubtotal = FCantidad * FNetoUnitario;
}

// The discount percentage passes through its Currency reading, so the copy holds it rounded to
// four decimals: 12.34567 becomes 12.3457.
TDetalle::TDetalle(const TDetalle& Source)
    : TDetalle(Source.FPosicion, Source.FProductoID, Source.FCodigo, Source.FDescripcion, Source.FCantidad,
               Source.FNetoUnitario, Source.FNeto, Source.PorcentajeDescuento().toDouble(), Source.FDescuento,
               Source.FUnidadMedida) {
  FExento = Source.FExento;
  FCodigoReemplazo = Source.FCodigoReemplazo;
  FTipoCodigoReemplazo = Source.FTipoCodigoReemplazo;
  SetDescripcionExtendida(Source.FDescripcionExtendida);
  FTipoIngreso = Source.FTipoIngreso;
  FTipoDocLiq = Source.FTipoDocLiq;
  FBrutoUnitario = Source.FBrutoUnitario;
  FMontoBruto = Source.FMontoBruto;
  FIVA = Source.FIVA;
  // This overwrites the subtotal the delegated constructor recomputed, so the source's stored
  // value wins even when it differs from quantity × price.
  FSubtotal = Source.FSubtotal;
  FPorcentajeRecargo = Source.FPorcentajeRecargo;
  FRecargo = Source.FRecargo;
  // FImpuestosAdicionales is not copied and stays at its default until TCalculaDetalle sets it.
  CopiarImpuestosDe(Source);
  // The product code object is deep-copied only when the source has one; otherwise the copy keeps
  // nullptr.
  if (Source.FProductoCambioSujeto)
    FProductoCambioSujeto = std::make_unique<TProductoCambioSujeto>(*Source.FProductoCambioSujeto);
}

TDetalle::~TDetalle() = default;

void TDetalle::CopyFrom(const TDetalle& Source) {
  // Without this guard, a self-copy would clear FImpuestos and then clone from the emptied list,
  // losing every tax.
  if (&Source == this) return;
  FPosicion = Source.FPosicion;
  FProductoID = Source.FProductoID;
  FCodigo = Source.FCodigo;
  SetDescripcion(Source.FDescripcion);
  FCantidad = Source.FCantidad;
  FNetoUnitario = Source.FNetoUnitario;
  FNeto = Source.FNeto;
  FPorcentajeDescuento = Source.PorcentajeDescuento().toDouble();
  FDescuento = Source.FDescuento;
  FUnidadMedida = Source.FUnidadMedida;
  FExento = Source.FExento;
  FCodigoReemplazo = Source.FCodigoReemplazo;
  FTipoCodigoReemplazo = Source.FTipoCodigoReemplazo;
  FDescripcionExtendida = Source.FDescripcionExtendida;
  FTipoIngreso = Source.FTipoIngreso;
  FTipoDocLiq = Source.FTipoDocLiq;
  FBrutoUnitario = Source.FBrutoUnitario;
  FMontoBruto = Source.FMontoBruto;
  FIVA = Source.FIVA;
  FSubtotal = Source.FSubtotal;
  // Both percentages are read through Currency here, so they end up rounded to four decimals.
  FPorcentajeRecargo = Source.PorcentajeRecargo().toDouble();
  FRecargo = Source.FRecargo;
  // The sum belongs to the old taxes; the calculator sets it for the new ones.
  FImpuestosAdicionales = Currency();
  FImpuestos.clear();
  CopiarImpuestosDe(Source);
}

void TDetalle::CopiarImpuestosDe(const TDetalle& Source) {
  // This appends to whatever is already held. CopyFrom clears first, and the copy constructor
  // starts with an empty list.
  FImpuestos.reserve(Source.FImpuestos.size());
  for (const auto& imp : Source.FImpuestos) FImpuestos.push_back(imp->Clone());
}

void TDetalle::SetCodigo(const QString& v) {
  // The code is trimmed before the 35-character cut, so leading spaces do not use up the limit.
  FCodigo = Trim(v).left(35);
}
void TDetalle::SetDescripcion(const QString& v) {
  // The description is cut to 80 characters before trimming. A cut that ends in spaces therefore
  // leaves fewer than 80.
  FDescripcion = Trim(v.left(80));
}
void TDetalle::SetCodigoReemplazo(const QString& v) {
  FCodigoReemplazo = Trim(v).left(35);
}
void TDetalle::SetTipoCodigoReemplazo(const QString& v) {
  FTipoCodigoReemplazo = Trim(v).left(10);
}
void TDetalle::SetDescripcionExtendida(const QString& v) {
  FDescripcionExtendida = Trim(v.left(1000));
}

TImpuesto& TDetalle::AgregarImpuesto(std::unique_ptr<TImpuesto>&& Impuesto) {
  // A null tax raises a plain Exception rather than a specific type.
  if (!Impuesto) throw Exception(QStringLiteral("Impuesto no asignado"));
  // Every indicator other than tifAfecto is refused. The rvalue reference is moved from only at
  // push_back, so on a throw the caller still owns the tax.
  if (FExento != tifAfecto)
    throw EVorelinItemExentoNoPuedeTenerImpuestosAdicionales(
        QStringLiteral("Un item exento no puede tener impuestos adicionales"));
  FImpuestos.push_back(std::move(Impuesto));
  return *FImpuestos.back();
}

TImpuesto& TDetalle::AgregarImpuesto(double TasaFija, double TasaVariable, Currency CurrencyValue,
                                     const QDate& DateValue, int32_t Id) {
  std::unique_ptr<TImpuesto> imp =
      CrearImpuestoPorIdConValores(Id, DateValue, TasaFija, TasaVariable, CurrencyValue);
  // A null result from the factory means the id is not registered.
  if (!imp)
    throw EVorelinImpuestoDesconocido(QStringLiteral("Impuesto con id %1 no está registrado").arg(Id));
  return AgregarImpuesto(std::move(imp));
}

int64_t TDetalle::CalculaImpuesto(const TImpuesto& Impuesto) const {
  // The quantity is passed as a double with the line's net amount. The result is returned but not
  // kept in the line.
  return Impuesto.CalculaMonto(TDetalleDesc{FCantidad.toDouble(), FNeto});
}

}  // namespace vorelin
