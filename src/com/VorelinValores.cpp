/*
 * Constructors and factory methods of the value holders. A detail line starts with its own two
 * empty collections, and NuevoImpuesto and NuevoCodigo append a new item and return the same
 * object, so the client's later setters show in the collection.
 */
#include "com/VorelinValores.h"

namespace vorelin {

TVorelinLineaDetalle::TVorelinLineaDetalle()
    : FImpuestos(std::make_shared<TVorelinImpuestos>()),
      FCodigos(std::make_shared<TVorelinCodigosDetalle>()) {}

std::shared_ptr<IVorelinImpuesto> TVorelinLineaDetalle::NuevoImpuesto() {
  auto impuesto = std::make_shared<TVorelinImpuesto>();
  FImpuestos->Add(impuesto);
  return impuesto;
}

std::shared_ptr<IVorelinCodigoDetalle> TVorelinLineaDetalle::NuevoCodigo() {
  auto codigo = std::make_shared<TVorelinCodigoDetalle>();
  FCodigos->Add(codigo);
  return codigo;
}

TVorelinResumenDocumento::TVorelinResumenDocumento(int32_t ID, QString Tipo, int64_t Folio, TFechaOLE Fecha,
                                                   int32_t RutEmisor, Currency Total, Currency IVA)
    : FID(ID),
      FTipoDocumento(std::move(Tipo)),
      FFolio(Folio),
      FRutEmisor(RutEmisor),
      FFechaEmision(Fecha),
      FTotal(Total),
      FIVA(IVA) {}

}  // namespace vorelin
