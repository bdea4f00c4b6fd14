#pragma once
// The electronic receipt (boleta electrónica, kind 27, SII code 39) of a sale to a final
// consumer. It holds an electronic part but does not expose it (RefDTE is nullptr; code that
// needs it takes a copy with CloneDTE) and keeps no SII state. Its totals are simpler: with
// gross entry the VAT comes from the gross amount with the fixed factor 1.19, and the net
// amount ignores global discounts and surcharges on the taxed part.

#include "model/Documento.h"
#include "model/DocumentoElectronico.h"

#include <QBuffer>

#include <cstdint>
#include <memory>

namespace vorelin {

class TBoletaElectronica : public TDocumentoConParteElectronica<TDocumento> {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdBoletaElectronica; }
  int32_t TipoDTE() const override { return 39; }
  TDocumentoElectronico* RefDTE() const override { return nullptr; }
  // Raises EVorelinOperacionNoSoportada.
  void SetEstadoSIIDTE(TEstadoDocumentoSII Estado) override;
  // Neto := Afecto.
  int64_t CalcNeto() override;
  int64_t Refrescar(bool Recalcular) override;

  // Stores the total the receipt was issued with; nothing is computed.
  void AjustaTotal(int64_t total) { FTotal = total; }
  // A new stream with the receipt's XML (owned by the caller); without an electronic part
  // raises "Documento Electrónico no cargado".
  std::unique_ptr<QBuffer> XmlStream() const;
};

}  // namespace vorelin
