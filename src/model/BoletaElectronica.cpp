/*
 * Implements the receipt's name, its refusal of SII state, its net and total computation, and
 * access to its XML. With gross entry, the total is built from the taxed lines' gross amounts
 * instead of the usual chain.
 */
#include "model/BoletaElectronica.h"

#include "core/VorelinTypes.h"

namespace vorelin {

QString TBoletaElectronica::getNombreDocumento() const {
  return NombreTipoDocumento(tdBoletaElectronica);
}

void TBoletaElectronica::SetEstadoSIIDTE(TEstadoDocumentoSII) {
  throw EVorelinOperacionNoSoportada(QStringLiteral("SetEstadoSIIDTE: no soportado"));
}

int64_t TBoletaElectronica::CalcNeto() {
  FNeto = FAfecto;
  return FNeto;
}

int64_t TBoletaElectronica::Refrescar(bool Recalcular) {
  // The taxed-part sums use the Afecto of the previous computation.
  CalcDescuentosAfectos();
  CalcDescuentosExentos();
  CalcRecargosAfectos();
  CalcRecargosExentos();
  CalcExento();
  // With gross amounts, no tax table or non-billable amount is refreshed. The total is exempt plus
  // the taxed lines' gross. For example, a gross of 11 900 gives VAT 11 900 − round(10 000) = 1
  // 900.
  if (FMontosBrutos) {
    CalcAfecto();
    CalcNeto();
    int64_t bruto = 0;
    for (const auto& d : FItems)
      if (d->IndicadorExento() == tifAfecto) bruto += d->MontoBruto();
    FTotal = FExento + bruto;
    // Receipts are entered gross at 19 % whatever rate the document holds.
    FIVA = bruto - RedondearMonto(static_cast<double>(bruto) / 1.19);
  } else {
    // On the net-entry path, Recalcular only affects the tax table refresh.
    CalcAfecto();
    CalcNeto();
    CalcIVA();
    RefrescarTablaImpuestos(Recalcular);
    CalcMontoNoFacturable();
    CalcTotal();
  }
  return FTotal;
}

std::unique_ptr<QBuffer> TBoletaElectronica::XmlStream() const {
  if (!FDTE) throw Exception(QString::fromUtf8("Documento Electrónico no cargado"));
  return FDTE->getStream();
}

}  // namespace vorelin
