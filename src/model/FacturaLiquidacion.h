#pragma once
// The settlement invoice (liquidación factura, kind 16) and its electronic class (kind 17,
// SII code 43): an agent settles documents of a principal, one line per settled document,
// and deducts its commissions and other charges from the total. Lines may be negative and
// their tax amounts are never recomputed.

#include "base/Exception.h"
#include "model/Documento.h"
#include "model/DocumentoElectronico.h"

#include <memory>

namespace vorelin {

VORELIN_DECLARE_EXCEPTION(EVorelinLiquidacionFacturaItemDoc, Exception);

class TLiquidacionFactura : public TDocumento {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdLiquidacionFactura; }
  // Accepts negative lines.
  void RevisaDetalleAlAgregar(const TDetalle&) override {}
  // A line without the kind of the settled document (TipoDocLiq > 0) raises
  // EVorelinLiquidacionFacturaItemDoc and stays with the caller.
  TDetalle& Add(std::unique_ptr<TDetalle>&& detalle) override;
  // Always rebuilds the summary from the amounts the line taxes hold.
  void RefrescarTablaImpuestos(bool Recalcular) override;

  // A new paper settlement (also for an electronic one) that reverses this one: a new copy
  // without folio dated today, referring to this settlement with "Corrige montos de
  // liquidación", with every line amount, tax and commission negated. This settlement is
  // not changed; the caller owns the result.
  std::unique_ptr<TLiquidacionFactura> CrearAnulacion() const;
};

class TLiquidacionFacturaElectronica : public TDocumentoConParteElectronica<TLiquidacionFactura> {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdLiquidacionFacturaElectronica; }
  int32_t TipoDTE() const override { return 43; }
};

}  // namespace vorelin
