#pragma once
// Dispatch guides: the paper guide (kind 4) and the electronic one (kind 15, SII code 52).
// Besides the common data a guide states why the goods move (transfer motive, the SII's
// IndTraslado) and who carries them (dispatch kind, TipoDespacho); both are 0 until the
// window sets them, so a new guide cannot be issued. It may point to the paper invoice that
// covers the goods, found among its references.

#include "model/Documento.h"
#include "model/DocumentoElectronico.h"
#include "model/IDocumentoFactory.h"

#include <cstdint>
#include <memory>

namespace vorelin {

// The ordinal is the SII code; 0 means not set.
enum TMotivoGuia : uint8_t {
  mgNinguno = 0,
  mgVenta = 1,
  mgVentaPorEfectuar = 2,
  mgConsignacion = 3,
  mgEntregaGratuita = 4,
  mgTrasladoInterno = 5,
  mgOtrosTrasladosNoVenta = 6,
  mgDevolucion = 7,
  mgTrasladoExportacion = 8,
  mgVentaExportacion = 9,
};

// The ordinal is the SII code; 0 means not set.
enum TTipoDespacho : uint8_t {
  tdpNinguno = 0,
  tdpPorCuentaReceptor = 1,
  tdpPorCuentaEmisorACliente = 2,
  tdpPorCuentaEmisorOtrasInstalaciones = 3,
};

// Texts of the motives 1..9 and dispatch kinds 1..3; empty for other values.
QString TextoMotivoGuia(TMotivoGuia Motivo);
QString TextoTipoDespacho(TTipoDespacho Tipo);

class TGuiaDespacho : public TDocumento {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdGuiaDespacho; }
  QString GetDescripcionMotivoGuia() const override;
  QString GetDescripcionTipoDespacho() const override;
  // The base copy; from a guide of either class also its motive and dispatch kind.
  void CopyHeader(const TDocumento& Source, bool NewDoc) override;
  // ERangeError "Valor de Tipo de Despacho incorrecto" when the motive is not an internal
  // transfer and the dispatch kind is not 1..3; then "Valor de Motivo Guía incorrecto" for a
  // motive outside 1..9.
  void ValidarParaEmision() override;

  // The covering invoice: the last reference of type exactly "30" or "32" is recorded in the
  // guide (type, folio, date) and the invoice is read from the store (nullptr when it is not
  // stored or the guide has no such reference; then the guide is unchanged). A folio text
  // that is not a number raises EConvertError. The caller owns the result.
  std::unique_ptr<TDocumento> getFactura(IDocumentoFactory& Factory);

  TMotivoGuia MotivoGuia() const { return FMotivoGuia; }
  void SetMotivoGuia(TMotivoGuia v) { FMotivoGuia = v; }
  TTipoDespacho TipoDespacho() const { return FTipoDespacho; }
  void SetTipoDespacho(TTipoDespacho v) { FTipoDespacho = v; }
  int32_t FolioFacturaReferida() const { return FFolioFacturaReferida; }
  void SetFolioFacturaReferida(int32_t v) { FFolioFacturaReferida = v; }
  const QDate& FechaFacturaReferida() const { return FFechaFacturaReferida; }
  void SetFechaFacturaReferida(const QDate& v) { FFechaFacturaReferida = v; }

 private:
  TMotivoGuia FMotivoGuia = mgNinguno;
  TTipoDespacho FTipoDespacho = tdpNinguno;
  int32_t FFolioFacturaReferida = 0;
  int32_t FTipoFacturaReferida = 0;  // SII code of the covering invoice (30 or 32)
  QDate FFechaFacturaReferida;
};

class TGuiaDespachoElectronica : public TDocumentoConParteElectronica<TGuiaDespacho> {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdGuiaDespachoElectronica; }
  int32_t TipoDTE() const override { return 52; }
};

}  // namespace vorelin
