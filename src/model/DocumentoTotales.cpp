// The totals computation of TDocumento: a fixed sequence of virtual steps, so that a kind can
// replace single steps. Money sums are exact; peso amounts come from RedondearMonto (ties away
// from zero) and AplicarTasa. Lines marked as deposit guarantees, non-sale items or guide
// deductions enter no sum: every sum selects the indicators it adds.

#include "core/Formato.h"
#include "model/Documento.h"
#include "model/Retenciones.h"

#include <map>
#include <vector>

namespace vorelin {

namespace {

// A group of equal line taxes while the summary is rebuilt.
struct TAuxCalcImp {
  // Sum of the nets of every line that carries a tax of this group.
  Currency Neto;
  // Sum of the quantities of those lines. It is the base of the recalculated group amount.
  Currency Cantidad;
  const TImpuesto* Imp = nullptr;  // the first tax of the group, not owned
  // Sum of the rounded line amounts. With Recalcular it is replaced by the tax of the summed base.
  int64_t Monto = 0;
};

}  // namespace

// The order of the steps is needed. The discount sums read FAfecto and the rounded exempt lines.
// CalcNeto reads the discounts. The VAT steps read FNeto. CalcIVARetenido sets FIVARetenido, but
// RefrescarTablaImpuestos then overwrites it through SumarTablaImpuestos, so CalcTotal uses the
// retentions of the tax table.
int64_t TDocumento::Refrescar(bool Recalcular) {
  CalcAfecto();
  CalcDescuentosAfectos();
  CalcDescuentosExentos();
  CalcRecargosAfectos();
  CalcRecargosExentos();
  CalcExento();
  CalcNeto();
  CalcIVA();
  CalcIVARetenido();
  CalcIVAUsoComun();
  CalcCreditoIVAUsoComun();
  RefrescarTablaImpuestos(Recalcular);
  CalcIVANoRecuperable();
  CalcComisiones();
  CalcMontoNoFacturable();
  CalcTotal();
  TOtraMoneda& otra = FDatosAduanas->OtraMoneda();
  // The other-currency amounts are converted only when an exchange rate is set; otherwise they
  // keep their earlier values. For example, FExento 1000 at a rate of 0.5 gives 500.
  if (!otra.TpoCambio.isZero()) {
    otra.MntExeOtraMnda = Currency::fromInt(FExento) * otra.TpoCambio;
    otra.MntTotOtrMnda = Currency::fromInt(FTotal) * otra.TpoCambio;
  }
  return FTotal;
}

// The line tax amounts stay as stored instead of being recomputed from quantity and net.
int64_t TDocumento::RefrescarSinRecalcularImpuestos() {
  const int64_t total = Refrescar(false);
  SumarTablaImpuestos();
  return total;
}

// Only the four discount and surcharge sums are updated. FExento, FNeto and the totals are left as
// they were until the next Refrescar.
void TDocumento::ActualizaDescuentos() {
  CalcDescuentosAfectos();
  CalcDescuentosExentos();
  CalcRecargosAfectos();
  CalcRecargosExentos();
}

int64_t TDocumento::CalcAfecto() {
  FSubtotalAfecto = Currency();
  // In gross mode the gross amounts of taxed lines are summed and the net is taken out of them.
  // For example, a gross total of 1190 gives a subtotal of 1000.
  if (FMontosBrutos) {
    int64_t bruto = 0;
    for (const auto& d : FItems)
      if (d->IndicadorExento() == tifAfecto) bruto += d->MontoBruto();
    // The gross amounts always carry 19 % VAT, whatever rate the document holds.
    FSubtotalAfecto = Currency::fromInt(bruto).divDouble(1.19);
  } else {
    for (const auto& d : FItems)
      if (d->IndicadorExento() == tifAfecto) FSubtotalAfecto += d->Neto();
  }
  FAfecto = RedondearMonto(FSubtotalAfecto);
  return FAfecto;
}

Currency TDocumento::SumaExentosRedondeados() const {
  Currency suma;
  // Each exempt line is rounded before it is summed. Two lines of 10.5 give 11 + 11 = 22, not the
  // 21 that rounding their sum of 21 would give.
  for (const auto& d : FItems)
    if (d->IndicadorExento() == tifExento) suma += Currency::fromInt(RedondearMonto(d->Neto()));
  return suma;
}

void TDocumento::CalcDescuentosAfectos() {
  FDescuentosAfectos = SumaDescuentos(FDescuentos, tixAfecto, Currency::fromInt(FAfecto));
}
void TDocumento::CalcDescuentosExentos() {
  FDescuentosExentos = SumaDescuentos(FDescuentos, tixExento, SumaExentosRedondeados());
}
void TDocumento::CalcRecargosAfectos() {
  FRecargosAfectos = SumaDescuentos(FRecargos, tixAfecto, Currency::fromInt(FAfecto));
}
void TDocumento::CalcRecargosExentos() {
  FRecargosExentos = SumaDescuentos(FRecargos, tixExento, SumaExentosRedondeados());
}

int64_t TDocumento::CalcExento() {
  FSubtotalExento = SumaExentosRedondeados();
  // Exempt amount = round(rounded exempt lines − exempt discounts + exempt surcharges).
  FExento = RedondearMonto(FSubtotalExento - FDescuentosExentos + FRecargosExentos);
  return FExento;
}

int64_t TDocumento::CalcNeto() {
  FNeto = RedondearMonto(Currency::fromInt(FAfecto) - FDescuentosAfectos + FRecargosAfectos);
  return FNeto;
}

int64_t TDocumento::CalcIVA() {
  FIVA = 0;
  // VAT is zero when the net is zero, when the document is of common use (that goes to
  // CalcIVAUsoComun) or when a non-recoverable code is set (that goes to CalcIVANoRecuperable). A
  // negative net still gets VAT here.
  if (FNeto != 0 && !FUsoComun && FCodigoIVANoRecuperable <= 0)
    FIVA = AplicarTasa(Currency::fromInt(FNeto), PorcentajeIVA());
  return FIVA;
}

int64_t TDocumento::CalcIVARetenido() {
  int64_t total = 0;
  const TListadoRetenciones grupos = ObtenerRetenciones(*this);
  for (const TItemRetenciones& g : grupos) total += AplicarTasa(Currency::fromInt(g.FMonto), g.FTasa);
  FIVARetenido = total;
  return FIVARetenido;
}

int64_t TDocumento::CalcIVAUsoComun() {
  FIVAUsoComun = 0;
  if (FNeto > 0 && FUsoComun) FIVAUsoComun = AplicarTasa(Currency::fromInt(FNeto), PorcentajeIVA());
  return FIVAUsoComun;
}

int64_t TDocumento::CalcCreditoIVAUsoComun() {
  FCreditoIVAUsoComun = 0;
  // The credit is the VAT of the net scaled by the proportionality factor and then rounded. For
  // example, if AplicarTasa gives 190 and the factor is 0.6, the credit is 114.
  if (FNeto > 0 && FUsoComun)
    FCreditoIVAUsoComun =
        RedondearMonto(static_cast<double>(AplicarTasa(Currency::fromInt(FNeto), PorcentajeIVA())) *
                       FFactorProporcionalidad);
  return FCreditoIVAUsoComun;
}

// Line taxes are grouped by TClaveAgrupacionImpuesto, but table entries are keyed by tax code.
// Groups with different keys and the same code therefore add into one entry, which takes its name,
// rate and retention flag from the first such group.
void TDocumento::RefrescarTablaImpuestos(bool Recalcular) {
  FTablaImpuestos.clear();
  // Groups in the order they are first met, so the walk below is reproducible.
  std::vector<TAuxCalcImp> grupos;
  std::map<TClaveAgrupacionImpuesto, size_t> indice;
  for (const auto& d : FItems) {
    for (const auto& imp : d->impuestos()) {
      // With Recalcular, each line's tax amount is recomputed from that line's quantity and net
      // and stored on the tax itself, so the later sums read the new value.
      if (Recalcular)
        imp->SetMonto(
            Currency::fromInt(imp->CalculaMonto(TDetalleDesc{d->Cantidad().toDouble(), d->Neto()})));
      const auto clave = TClaveAgrupacionImpuesto::De(*imp);
      auto it = indice.find(clave);
      if (it == indice.end()) {
        it = indice.emplace(clave, grupos.size()).first;
        grupos.push_back(TAuxCalcImp{Currency(), Currency(), imp.get(), 0});
      }
      TAuxCalcImp& g = grupos[it->second];
      g.Neto += d->Neto();
      g.Cantidad += d->Cantidad();
      // Line amounts are rounded one by one, as exempt lines are.
      g.Monto += RedondearMonto(imp->Monto());
    }
  }
  for (TAuxCalcImp& g : grupos) {
    // The tax of the summed base replaces the sum of the line amounts.
    if (Recalcular) g.Monto = g.Imp->CalculaMonto(TDetalleDesc{g.Cantidad.toDouble(), g.Neto});
    auto& entrada = FTablaImpuestos[g.Imp->Codigo()];
    if (!entrada) {
      entrada = std::make_unique<TResumenImpuesto>();
      entrada->Codigo = g.Imp->Codigo();
      entrada->Retencion = g.Imp->Retencion();
      entrada->Tasa = g.Imp->TasaFija();
      entrada->Nombre = g.Imp->Nombre();
    }
    entrada->Monto += g.Monto;
  }
  SumarTablaImpuestos();
}

// Non-retention entries add up to the additional taxes and retention entries to the retained VAT.
// FPorcentajeIVARetenido is not reset here: a rate set by an earlier refresh stays in force, and
// any retention entry with a different rate raises.
void TDocumento::SumarTablaImpuestos() {
  int64_t adicionales = 0;
  int64_t retenido = 0;
  for (const auto& [codigo, r] : FTablaImpuestos) {
    if (!r->Retencion) {
      adicionales += r->Monto;
      continue;
    }
    retenido += r->Monto;
    if (FPorcentajeIVARetenido == 0) {
      SetPorcentajeIVARetenido(r->Tasa);
    } else if (FPorcentajeIVARetenido != r->Tasa) {
      throw FVorelinRetencionInconsistente(
          QStringLiteral(
              "Factura de compra no puede tener distintos tipos de retenciones  (actual: %1% - nuevo: %2%)")
              .arg(FormatoDecimal(FPorcentajeIVARetenido, 2, false), FormatoDecimal(r->Tasa, 2, false)));
    }
  }
  FImpuestosAdicionales = adicionales;
  FIVARetenido = retenido;
}

int64_t TDocumento::CalcIVANoRecuperable() {
  FIVANoRecuperable = 0;
  if (FCodigoIVANoRecuperable > 0)
    FIVANoRecuperable = RedondearMonto(static_cast<double>(FNeto) * PorcentajeIVA() / 100.0);
  return FIVANoRecuperable;
}

void TDocumento::CalcComisiones() {
  int64_t neto = 0;
  int64_t exento = 0;
  // Net and exempt commission values are summed as given, without rounding.
  for (const auto& c : *FComisionesYOtrosCargos) {
    neto += c->ValComNeto;
    exento += c->ValComExe;
  }
  FNetoComisiones = neto;
  FExentoComisiones = exento;
  // Commissions always carry 19 % VAT, whatever rate the document holds.
  FIVAComisiones = AplicarTasa(Currency::fromInt(neto), 19);
}

int64_t TDocumento::CalcMontoNoFacturable() {
  int64_t monto = 0;
  for (const auto& d : FItems) {
    // NoFacturable lines add their rounded net and NoFacturableNegativo lines subtract it.
    // FMontoNoFacturable does not enter CalcTotal.
    if (d->IndicadorExento() == tifNoFacturable)
      monto += RedondearMonto(d->Neto());
    else if (d->IndicadorExento() == tifNoFacturableNegativo)
      monto -= RedondearMonto(d->Neto());
  }
  FMontoNoFacturable = monto;
  return FMontoNoFacturable;
}

int64_t TDocumento::CalcTotal() {
  // For example, net 1000, exempt 200, VAT 190 and nothing else give 1390. Commissions and their
  // VAT are subtracted.
  FTotal = FNeto + FExento + FIVA + FIVAUsoComun + FIVANoRecuperable - FIVARetenido + FImpuestosAdicionales -
           FNetoComisiones - FExentoComisiones - FIVAComisiones;
  return FTotal;
}

}  // namespace vorelin
