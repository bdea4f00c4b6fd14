/*
 * Builds catalogue items. The default constructor stamps both price moments with the same current
 * time. The full constructor stores each argument as given and leaves the tax list empty.
 */
#include "model/Producto.h"

namespace vorelin {

TProducto::TProducto() {
  // The clock is read once, so both moments are exactly equal.
  const QDateTime ahora = QDateTime::currentDateTime();
  FFechaPrecioCompra = ahora;
  FFechaPrecioVenta = ahora;
}

TProducto::TProducto(int32_t ID, const QString& Codigo, const QString& Descripcion, Currency Stock,
                     Currency PrecioCompra, Currency PrecioVenta, Currency PVP, Currency FactorVenta,
                     const QString& Tipo, const QString& UnidadMedida, const QDateTime& FechaPrecioCompra,
                     const QDateTime& FechaPrecioVenta)
    : FID(ID),
      FCodigo(Codigo),
      FDescripcion(Descripcion),
      FStock(Stock),
      FPrecioCompra(PrecioCompra),
      FPrecioVenta(PrecioVenta),
      FPVP(PVP),
      FFactorVenta(FactorVenta),
      FTipo(Tipo),
      FUnidadMedida(UnidadMedida),
      FFechaPrecioCompra(FechaPrecioCompra),
      FFechaPrecioVenta(FechaPrecioVenta) {}

}  // namespace vorelin
