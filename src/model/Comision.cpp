/*
 * Builds commission entries: Add fills a new heap entry and appends it. Entries live on the heap,
 * so the returned reference stays valid after later appends, until Clear or the list's
 * destruction.
 */
#include "model/Comision.h"

namespace vorelin {

TComision& TComisionesYOtrosCargos::Add(TTipoComision TipoMovimiento, const QString& Glosa,
                                        double TasaComision, int64_t ValComNeto, int64_t ValComExe,
                                        int64_t ValComIVA) {
  auto c = std::make_unique<TComision>();
  c->TipoMovimiento = TipoMovimiento;
  c->Glosa = Glosa;
  c->TasaComision = TasaComision;
  c->ValComNeto = ValComNeto;
  c->ValComExe = ValComExe;
  c->ValComIVA = ValComIVA;
  FItems.push_back(std::move(c));
  return *FItems.back();
}

}  // namespace vorelin
