/*
 * Builds the withholding groups in one pass over the document's lines. Each line with a
 * change-of-taxpayer code adds its rounded net to the entry for its code and rate, and the first
 * line of a pair creates that entry.
 */
#include "model/Retenciones.h"

#include "model/Documento.h"

namespace vorelin {

TListadoRetenciones ObtenerRetenciones(const TDocumento& Documento) {
  TListadoRetenciones lista;
  for (const auto& d : Documento.Items()) {
    const TProductoCambioSujeto* cpcs = d->CPCS();
    if (!cpcs) continue;
    // The partial code wins when it is non-zero. For example, partial 0 and total 15 give 15.
    const int32_t codigo = cpcs->CodigoCambioSujetoParcial() != 0 ? cpcs->CodigoCambioSujetoParcial()
                                                                  : cpcs->CodigoCambioSujetoTotal();
    // A single such line aborts the whole list.
    if (codigo == 0)
      throw EVorelinImpuestoCPCSInvalido(
          QString::fromUtf8("CPCS en detalle no contiene código de impuesto válido"));
    // The same code at different rates gives separate entries.
    const QString clave = QStringLiteral("%1_%2").arg(codigo).arg(cpcs->Tasa());
    // Each line is rounded before summing, so a group's amount is a sum of rounded nets.
    const int64_t monto = RedondearMonto(d->Neto());
    auto it = lista.find(clave);
    if (it != lista.end())
      it->FMonto += monto;
    else
      lista.insert(clave, TItemRetenciones{codigo, cpcs->Tasa(), monto});
  }
  return lista;
}

}  // namespace vorelin
