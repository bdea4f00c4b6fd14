/*
 * Fills the nine customs tables from static row data on the first call to any accessor, and
 * answers the shared code and name lookups. Every accessor goes through Tablas, so all tables are
 * built together in declaration order. A duplicate code in the data raises from Add during that
 * first call.
 */
#include "model/CodigosAduanas.h"

#include "model/CodigosAduanasDatos.h"

namespace vorelin {

namespace aduanas_detail {

namespace {
// Maps only a to z, so accented and other non-ASCII letters must match exactly, whatever the
// locale.
QChar MayusculaAscii(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') ? QChar(static_cast<char16_t>(u - (u'a' - u'A'))) : c;
}
}  // namespace

bool SiglaIgualAscii(const QString& a, const QString& b) {
  // Different lengths fail at once: "usd" matches "USD", but "USD " does not.
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (MayusculaAscii(a[i]) != MayusculaAscii(b[i])) return false;
  return true;
}

bool DescripcionEmpiezaCon(const QString& descripcion, const QString& prefijo) {
  // A prefix longer than the description never matches. Case is ignored here by Qt's comparison,
  // not by the a-to-z rule of SiglaIgualAscii.
  return prefijo.size() <= descripcion.size() && descripcion.startsWith(prefijo, Qt::CaseInsensitive);
}

QString MensajeCodigoDuplicado(int32_t Codigo) {
  return QStringLiteral("Código de aduanas %1 duplicado").arg(Codigo);
}

}  // namespace aduanas_detail

namespace {

template <class T, class L>
void Llenar(L& lista, std::span<const aduanas::TFilaAduanas> filas) {
  // Each row's code is both the table key and the entry's code. Description and short name are
  // read from UTF-16 data in the constructor's order.
  for (const auto& f : filas)
    lista.Add(f.Codigo,
              std::make_unique<T>(f.Codigo, QString::fromUtf16(f.Descripcion), QString::fromUtf16(f.Sigla)));
}

// All nine tables, built together in their fixed order the first time any is asked for.
struct TTablasAduanas {
  TListaCodigoAduanas<TMonedaAduanas> Monedas;
  TListaCodigoPagosAduanas Pagos;
  TListaCodigoAduanas<TModalidadVentaAduanas> Modalidades;
  TListaCodigoAduanas<TClausulaCompraVentaAduanas> Clausulas;
  TListaCodigoAduanas<TViasTransporteAduanas> Vias;
  TListaPuertosAduanas Puertos;
  TListaCodigoAduanas<TUnidadMedidaAduanas> Unidades;
  TListaTiposBultoAduanas Bultos;
  TListaPaisesAduanas Paises;

  TTablasAduanas() {
    Llenar<TMonedaAduanas>(Monedas, aduanas::Monedas);
    Llenar<TCodigoPagoAduanas>(Pagos, aduanas::Pagos);
    Llenar<TModalidadVentaAduanas>(Modalidades, aduanas::Modalidades);
    Llenar<TClausulaCompraVentaAduanas>(Clausulas, aduanas::Clausulas);
    Llenar<TViasTransporteAduanas>(Vias, aduanas::Vias);
    Llenar<TPuertoAduanas>(Puertos, aduanas::Puertos);
    Llenar<TUnidadMedidaAduanas>(Unidades, aduanas::Unidades);
    Llenar<TCodigoTipoBultoAduanas>(Bultos, aduanas::Bultos);
    Llenar<TPaisAduanas>(Paises, aduanas::Paises);
  }
};

const TTablasAduanas& Tablas() {
  // Built once under the language's rule for function-local statics, so concurrent first calls
  // wait for a single construction. If the construction throws, a later call tries again.
  static const TTablasAduanas tablas;
  return tablas;
}

}  // namespace

const TListaCodigoAduanas<TMonedaAduanas>& ListaMonedasAduanas() {
  return Tablas().Monedas;
}
const TListaCodigoPagosAduanas& ListaCodigoPagosAduanas() {
  return Tablas().Pagos;
}
const TListaCodigoAduanas<TModalidadVentaAduanas>& ListaModalidadVentaAduanas() {
  return Tablas().Modalidades;
}
const TListaCodigoAduanas<TClausulaCompraVentaAduanas>& ListaClausulaCompraVentaAduanas() {
  return Tablas().Clausulas;
}
const TListaCodigoAduanas<TViasTransporteAduanas>& ListaViasTransporteAduanas() {
  return Tablas().Vias;
}
const TListaPuertosAduanas& ListaPuertosAduanas() {
  return Tablas().Puertos;
}
const TListaCodigoAduanas<TUnidadMedidaAduanas>& ListaUnidadMedidaAduanas() {
  return Tablas().Unidades;
}
const TListaTiposBultoAduanas& ListaTiposBultoAduanas() {
  return Tablas().Bultos;
}
const TListaPaisesAduanas& ListaPaisesAduanas() {
  return Tablas().Paises;
}

int32_t ObtenerCodigoMonedaDesdeSigla(const QString& Sigla) {
  return ListaMonedasAduanas().ObtenerCodigoDesdeSigla(Sigla);
}
QString ObtenerSiglaMoneda(int32_t Codigo) {
  return ListaMonedasAduanas().ObtenerSiglaDesdeCodigo(Codigo);
}
QString ObtenerSiglaPuerto(int32_t Codigo) {
  return ListaPuertosAduanas().ObtenerSiglaDesdeCodigo(Codigo);
}

}  // namespace vorelin
