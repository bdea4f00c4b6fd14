#pragma once
// Minimal document kinds for the document tests: they give the name and kind, and the guide
// keeps its motive and dispatch kind through CopyHeader as the kind classes do. The real kind
// classes live with their own rules and tests.

#include "model/DocumentoElectronico.h"
#include "model/FactoryDocumento.h"

namespace vorelin::test {

class TFacturaPrueba : public TDocumento {
 public:
  QString getNombreDocumento() const override { return QStringLiteral("Factura"); }
  TTipoDocumento TipoDocumentoID() const override { return tdFactura; }
};

class TCotizacionPrueba : public TDocumento {
 public:
  QString getNombreDocumento() const override { return QString::fromUtf8("Cotización"); }
  TTipoDocumento TipoDocumentoID() const override { return tdCotizacion; }
};

class TNotaCreditoPrueba : public TDocumento {
 public:
  QString getNombreDocumento() const override { return QString::fromUtf8("Nota de crédito"); }
  TTipoDocumento TipoDocumentoID() const override { return tdNotaCredito; }
};

class TFacturaElectronicaPrueba : public TDocumentoConParteElectronica<TDocumento> {
 public:
  QString getNombreDocumento() const override { return QString::fromUtf8("Factura electrónica"); }
  TTipoDocumento TipoDocumentoID() const override { return tdFacturaElectronica; }
  int32_t TipoDTE() const override { return 33; }
};

class TFacturaExportacionElectronicaPrueba : public TDocumentoConParteElectronica<TDocumento> {
 public:
  QString getNombreDocumento() const override {
    return QString::fromUtf8("Factura de Exportación Electrónica");
  }
  TTipoDocumento TipoDocumentoID() const override { return tdFacturaExportacionElectronica; }
  int32_t TipoDTE() const override { return 110; }
};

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
