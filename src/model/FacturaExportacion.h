#pragma once
// The export invoice (kind 21) and its electronic class (kind 24, SII code 110): exempt
// invoices whose customs data must be complete before issuing.

#include "base/Exception.h"
#include "model/DocumentoElectronico.h"
#include "model/Factura.h"

namespace vorelin {

VORELIN_DECLARE_EXCEPTION(EVorelinDatosFacturaExportacionIncorrectos, Exception);

class TFacturaExportacion : public TFacturaExenta {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdFacturaExportacion; }
  // Checks currency, service indicator, transport way and ports (not for hotel services),
  // sale modality, clause and clause total (exports of goods only), and raises
  // EVorelinDatosFacturaExportacionIncorrectos with every failed rule's message, in this
  // order, joined by CR LF " - ".
  void ValidarParaEmision() override;
};

class TFacturaExportacionElectronica : public TDocumentoConParteElectronica<TFacturaExportacion> {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdFacturaExportacionElectronica; }
  int32_t TipoDTE() const override { return 110; }
};

}  // namespace vorelin
