// The one place that binds every document kind to its class.

#include "model/BoletaElectronica.h"
#include "model/FactoryDocumento.h"
#include "model/Factura.h"
#include "model/FacturaExportacion.h"
#include "model/FacturaLiquidacion.h"
#include "model/GuiaDespacho.h"
#include "model/NotaCredito.h"

namespace vorelin {

// Each class is registered under a kind value; TFacturaVenta, for example, goes under tdFactura.
void RegistrarClasesDocumento() {
  RegistrarClaseDocumento<TFacturaVenta>(tdFactura);
  RegistrarClaseDocumento<TCotizacion>(tdCotizacion);
  RegistrarClaseDocumento<TFacturaCompra>(tdFacturaCompra);
  RegistrarClaseDocumento<TGuiaDespacho>(tdGuiaDespacho);
  RegistrarClaseDocumento<TOrdenCompra>(tdOrdenCompra);
  // The eight note classes of NotaCredito.h are registered here under the same kinds their
  // TipoDocumentoID returns, for example TNotaDebito under tdNotaDebito.
  RegistrarClaseDocumento<TNotaCredito>(tdNotaCredito);
  RegistrarClaseDocumento<TFacturaElectronica>(tdFacturaElectronica);
  RegistrarClaseDocumento<TNotaCreditoElectronica>(tdNotaCreditoElectronica);
  RegistrarClaseDocumento<TNotaDebito>(tdNotaDebito);
  RegistrarClaseDocumento<TNotaDebitoElectronica>(tdNotaDebitoElectronica);
  RegistrarClaseDocumento<TFacturaCompraElectronica>(tdFacturaCompraElectronica);
  RegistrarClaseDocumento<TFacturaExentaElectronica>(tdFacturaExentaElectronica);
  RegistrarClaseDocumento<TFacturaExenta>(tdFacturaExenta);
  RegistrarClaseDocumento<TDeclaracionIngreso>(tdDeclaracionIngreso);
  RegistrarClaseDocumento<TGuiaDespachoElectronica>(tdGuiaDespachoElectronica);
  RegistrarClaseDocumento<TLiquidacionFactura>(tdLiquidacionFactura);
  RegistrarClaseDocumento<TLiquidacionFacturaElectronica>(tdLiquidacionFacturaElectronica);
  RegistrarClaseDocumento<TFacturaExportacion>(tdFacturaExportacion);
  RegistrarClaseDocumento<TNotaDebitoExportacion>(tdNotaDebitoExportacion);
  RegistrarClaseDocumento<TNotaCreditoExportacion>(tdNotaCreditoExportacion);
  RegistrarClaseDocumento<TFacturaExportacionElectronica>(tdFacturaExportacionElectronica);
  RegistrarClaseDocumento<TNotaDebitoExportacionElectronica>(tdNotaDebitoExportacionElectronica);
  RegistrarClaseDocumento<TNotaCreditoExportacionElectronica>(tdNotaCreditoExportacionElectronica);
  RegistrarClaseDocumento<TBoletaElectronica>(tdBoletaElectronica);
  RegistrarClaseDocumento<TFacturaExentaTerritorioPreferencial>(tdFacturaExentaTerritorioPreferencial);
}

}  // namespace vorelin
