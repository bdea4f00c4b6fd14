/*
 * Turns the customs codes of TDatosAduanas and TTipoBultos into readable text and totals the
 * package counts. Each code is looked up in its customs code table on every call, so nothing is
 * cached here. The second-currency text also appends its rate and amounts, formatted by
 * FormatoGeneral. FormatoGeneral renders a Currency through a double with std::to_chars and then
 * swaps the decimal point for a comma.
 */
#include "model/DatosAduanas.h"

#include "model/CodigosAduanas.h"

#include <charconv>
#include <string>

namespace vorelin {

namespace {

// The general number format (%g): shortest text with at most 15 significant digits and ","
// as the decimal separator of the Chilean regional settings. Four-decimal money never reaches
// the exponent form.
QString FormatoGeneral(Currency c) {
  const double v = c.toDouble();
  char buf[64];
  // Precision 15 in general format behaves like %g with 15 significant digits and drops trailing
  // zeros. For example, 1234.5000 gives "1234.5", which becomes "1234,5" below, and 1200 gives
  // "1200".
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  std::string s(buf, res.ptr);
  for (char& ch : s)
    if (ch == '.') ch = ',';
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

QString TTipoBultos::TipoBultos() const {
  // A code the package table does not hold yields an empty text. No bracketed code is shown then.
  const TCodigoTipoBultoAduanas* e = ListaTiposBultoAduanas().TryGetValue(CodTpoBultos);
  if (!e) return QString();
  // For example, code 5 with short name "X" and description "Y" gives "[5] - X - Y". A description
  // that is empty or equal to "X" gives "[5] - X". The second arg call fills %2 and %3 together.
  if (!e->Descripcion().isEmpty() && e->Descripcion() != e->Sigla())
    return QStringLiteral("[%1] - %2 - %3").arg(CodTpoBultos).arg(e->Sigla(), e->Descripcion());
  return QStringLiteral("[%1] - %2").arg(CodTpoBultos).arg(e->Sigla());
}

QString TDatosAduanas::NombreClausulaVenta() const {
  // Each name getter returns only the short name of its table's row; descriptions are not used
  // here.
  return ListaClausulaCompraVentaAduanas().ObtenerSiglaDesdeCodigo(CodClauVenta);
}
QString TDatosAduanas::NombreModalidadVenta() const {
  return ListaModalidadVentaAduanas().ObtenerSiglaDesdeCodigo(CodModVenta);
}
QString TDatosAduanas::NombreViaTransporte() const {
  return ListaViasTransporteAduanas().ObtenerSiglaDesdeCodigo(CodViaTransp);
}
QString TDatosAduanas::NombreFormaPago() const {
  return ListaCodigoPagosAduanas().ObtenerSiglaDesdeCodigo(FmaPagExp);
}
QString TDatosAduanas::NombreUnidadMedidaTara() const {
  return ListaUnidadMedidaAduanas().ObtenerSiglaDesdeCodigo(CodUnidMedTara);
}
QString TDatosAduanas::NombrePuertoEmbarque() const {
  return ListaPuertosAduanas().ObtenerSiglaDesdeCodigo(CodPtoEmbarque);
}
QString TDatosAduanas::NombrePuertoDesembarque() const {
  return ListaPuertosAduanas().ObtenerSiglaDesdeCodigo(CodPtoDesemb);
}
QString TDatosAduanas::NombreUnidadPesoBruto() const {
  return ListaUnidadMedidaAduanas().ObtenerSiglaDesdeCodigo(CodUnidPesoBruto);
}
QString TDatosAduanas::NombreUnidadPesoNeto() const {
  return ListaUnidadMedidaAduanas().ObtenerSiglaDesdeCodigo(CodUnidPesoNeto);
}
QString TDatosAduanas::NombrePaisReceptor() const {
  return ListaPaisesAduanas().ObtenerSiglaDesdeCodigo(CodPaisRecep);
}
QString TDatosAduanas::NombrePaisDestino() const {
  return ListaPaisesAduanas().ObtenerSiglaDesdeCodigo(CodPaisDestin);
}
QString TDatosAduanas::NombreTipoMoneda() const {
  return ListaMonedasAduanas().ObtenerSiglaDesdeCodigo(TpoMoneda);
}

QString TDatosAduanas::NombreOtraMoneda() const {
  // A currency code of 0 means no second currency, so the result is empty and the table is not
  // read.
  if (FOtraMoneda.TpoMoneda == 0) return QString();
  const QString nombre = ListaMonedasAduanas().ObtenerSiglaDesdeCodigo(FOtraMoneda.TpoMoneda);
  // A zero rate gives the bare name, even when the two amounts are set.
  if (FOtraMoneda.TpoCambio.isZero()) return nombre;
  // For example, rate 850.5, exempt 0 and total 1200 give "<name> (Tpo. Cambio: 850,5 ) - Monto
  // exento: 0 - Monto Total: 1200".
  return nombre + QStringLiteral(" (Tpo. Cambio: ") + FormatoGeneral(FOtraMoneda.TpoCambio) +
         QStringLiteral(" ) - Monto exento: ") + FormatoGeneral(FOtraMoneda.MntExeOtraMnda) +
         QStringLiteral(" - Monto Total: ") + FormatoGeneral(FOtraMoneda.MntTotOtrMnda);
}

int64_t TDatosAduanas::TotalBultos() const {
  int64_t total = 0;
  // The int32 counts are added into an int64. An empty list gives 0, and negative counts are not
  // rejected, so they lower the total.
  for (const auto& b : FBultos) total += b->CantBultos;
  return total;
}

}  // namespace vorelin
