#pragma once
// Document kinds for the document tests: the real classes under the names those tests use,
// and a minimal guide that keeps its motive and dispatch kind through CopyHeader as the real
// guide does.

#include "model/DocumentoElectronico.h"
#include "model/FactoryDocumento.h"
#include "model/Factura.h"
#include "model/FacturaExportacion.h"
#include "model/NotaCredito.h"

namespace vorelin::test {

// The plain kinds are the real classes.
using TFacturaPrueba = TFacturaVenta;
using TCotizacionPrueba = TCotizacion;
using TNotaCreditoPrueba = TNotaCredito;
using TFacturaElectronicaPrueba = TFacturaElectronica;
using TFacturaExportacionElectronicaPrueba = TFacturaExportacionElectronica;

// A guide whose motive and dispatch kind are plain fields, for the factory's copy tests.
class TGuiaPrueba : public TDocumento {
 public:
  QString getNombreDocumento() const override { return QString::fromUtf8("Guía de despacho"); }
  TTipoDocumento TipoDocumentoID() const override { return tdGuiaDespacho; }
  QString GetDescripcionMotivoGuia() const override {
    return MotivoGuia == 7 ? QString::fromUtf8("Guía de devolución") : QString();
  }
  void CopyHeader(const TDocumento& Source, bool NewDoc) override {
    TDocumento::CopyHeader(Source, NewDoc);
    if (const auto* g = dynamic_cast<const TGuiaPrueba*>(&Source)) {
      MotivoGuia = g->MotivoGuia;
      TipoDespacho = g->TipoDespacho;
    }
  }
  int MotivoGuia = 0;
  int TipoDespacho = 0;
};

class TGuiaElectronicaPrueba : public TDocumentoConParteElectronica<TGuiaPrueba> {
 public:
  QString getNombreDocumento() const override { return QString::fromUtf8("Guía de Despacho Electrónica"); }
  TTipoDocumento TipoDocumentoID() const override { return tdGuiaDespachoElectronica; }
  int32_t TipoDTE() const override { return 52; }
};

// Registers the kinds above for one test and forgets them afterwards.
struct TRegistroPrueba {
  TRegistroPrueba() {
    RegistrarClaseDocumento<TFacturaPrueba>(tdFactura);
    RegistrarClaseDocumento<TCotizacionPrueba>(tdCotizacion);
    RegistrarClaseDocumento<TNotaCreditoPrueba>(tdNotaCredito);
    RegistrarClaseDocumento<TFacturaElectronicaPrueba>(tdFacturaElectronica);
    RegistrarClaseDocumento<TFacturaExportacionElectronicaPrueba>(tdFacturaExportacionElectronica);
    RegistrarClaseDocumento<TGuiaPrueba>(tdGuiaDespacho);
    RegistrarClaseDocumento<TGuiaElectronicaPrueba>(tdGuiaDespachoElectronica);
  }
  ~TRegistroPrueba() { OlvidarClasesDocumento(); }
};

}  // namespace vorelin::test
