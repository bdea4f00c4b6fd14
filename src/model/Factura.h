#pragma once
// The document kinds without rules of their own (invoice, quotation, purchase order, import
// declaration, electronic invoice), the purchase invoice with its line rule, and the exempt
// invoices, which accept only exempt lines and compute no VAT.
//
// Class tree (kind, SII code):
//   TFacturaVenta (1)  ─ TFacturaExenta (13) ─ TFacturaExentaTerritorioPreferencial (29)
//                                            └ TFacturaExportacion (21, FacturaExportacion.h)
//   TFacturaElectronica (7, 33) ─ TFacturaExentaElectronica (12, 34)
//   TFacturaCompra (3) ─ TFacturaCompraElectronica (11, 46)
//   TCotizacion (2), TOrdenCompra (5), TDeclaracionIngreso (14)
// The other kinds: GuiaDespacho.h, NotaCredito.h, FacturaLiquidacion.h, BoletaElectronica.h.

#include "base/Exception.h"
#include "model/Documento.h"
#include "model/DocumentoElectronico.h"

namespace vorelin {

VORELIN_DECLARE_EXCEPTION(EVorelinDetalleFacturaCompraRequiereCPCS, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinDetalleFacturaCompraRequiereImpuesto, Exception);

class TFacturaVenta : public TDocumento {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdFactura; }
};

class TCotizacion : public TDocumento {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdCotizacion; }
};

class TOrdenCompra : public TDocumento {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdOrdenCompra; }
};

class TDeclaracionIngreso : public TDocumento {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdDeclaracionIngreso; }
};

class TFacturaElectronica : public TDocumentoConParteElectronica<TDocumento> {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdFacturaElectronica; }
  int32_t TipoDTE() const override { return 33; }
};

// Every line must carry a VAT retention; a 19 % retention that requires a change-of-taxpayer
// product code needs the code object with a total or partial code.
class TFacturaCompra : public TDocumento {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdFacturaCompra; }
  // Refuses the line (it stays with the caller) with EVorelinDetalleFacturaCompraRequiereImpuesto
  // or EVorelinDetalleFacturaCompraRequiereCPCS; then the base checks and adds it.
  TDetalle& Add(std::unique_ptr<TDetalle>&& detalle) override;
};

class TFacturaCompraElectronica : public TDocumentoConParteElectronica<TFacturaCompra> {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdFacturaCompraElectronica; }
  int32_t TipoDTE() const override { return 46; }
};

// Raises EVorelinFacturaExentaNoPuedeRecibirItemsNoExentos unless the line is exempt or not
// billable.
void RevisarLineaFacturaExenta(const TDetalle& detalle);

// The exempt rules shared by the paper and the electronic exempt invoices: only exempt or
// non-billable lines, and every VAT amount (net, taxed, VAT, withheld, common-use, credit and
// non-recoverable) is 0 after each computation.
template <class Base>
class TConReglasExentas : public Base {
 public:
  TDetalle& Add(std::unique_ptr<TDetalle>&& detalle) override {
    RevisarLineaFacturaExenta(*detalle);
    return Base::Add(std::move(detalle));
  }
  int64_t CalcNeto() override { return this->FNeto = 0; }
  int64_t CalcAfecto() override {
    this->FSubtotalAfecto = Currency();
    return this->FAfecto = 0;
  }
  int64_t CalcIVA() override { return this->FIVA = 0; }
  int64_t CalcIVARetenido() override { return this->FIVARetenido = 0; }
  int64_t CalcIVAUsoComun() override { return this->FIVAUsoComun = 0; }
  int64_t CalcCreditoIVAUsoComun() override { return this->FCreditoIVAUsoComun = 0; }
  int64_t CalcIVANoRecuperable() override { return this->FIVANoRecuperable = 0; }
};

// Its VAT rate reads 0 whatever was stored.
class TFacturaExenta : public TConReglasExentas<TFacturaVenta> {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdFacturaExenta; }
  double GetPorcentajeIVA() const override { return 0; }
  void SetPorcentajeIVA(double) override { TDocumento::SetPorcentajeIVA(0); }
};

class TFacturaExentaTerritorioPreferencial : public TFacturaExenta {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdFacturaExentaTerritorioPreferencial; }
};

// Keeps whatever VAT rate is set (the factory starts it at 0).
class TFacturaExentaElectronica : public TConReglasExentas<TFacturaElectronica> {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdFacturaExentaElectronica; }
  int32_t TipoDTE() const override { return 34; }
  // Clears the additional taxes, the withheld VAT and its rate, then raises
  // EVorelinFacturaExentaNoPuedeTenerImpuestos when a line carries a tax. The tax summary is
  // not rebuilt.
  void RefrescaTotalesImpuestos() override;
};

}  // namespace vorelin
