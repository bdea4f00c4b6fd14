/*
 * Implements copying, comparison and amount calculation for line taxes, the helpers that set their
 * private fields, a hash for tax grouping keys, and the per-company tax credit factors. A copy is
 * made by creating an empty object of the same class, filling its applicable document list, then
 * assigning the fields. Rate taxes take a percentage of the line's net. Fuel taxes are driven by
 * the UTM value, litres and a cubic-metre factor. The company slots behind the credit factors live
 * in one process-wide value guarded by a mutex; EstablecerEmpresasFactorCredito sets it and
 * TablaFactorCredito reads it.
 */
#include "model/Impuesto.h"

#include "core/Formato.h"
#include "core/Utils.h"

#include <QHashFunctions>

#include <mutex>

namespace vorelin {

// ---- TImpuesto ---------------------------------------------------------------------------

std::unique_ptr<TImpuesto> TImpuesto::Clone() const {
  // NuevaInstancia yields an empty object of this tax's own class.
  std::unique_ptr<TImpuesto> copia = NuevaInstancia();
  // Assign does not copy the document list, so the copy builds its own here.
  copia->InicializarValores();
  copia->Assign(*this);
  return copia;
}

// Name, amount and id are not compared. Taxes with the same code, rates and UTM value count as
// equivalent even when their amounts differ.
bool TImpuesto::Equivalente(const TImpuesto& Other) const {
  return Codigo() == Other.Codigo() && TasaFija() == Other.TasaFija() &&
         TasaVariable() == Other.TasaVariable() && ValorUTM() == Other.ValorUTM();
}

void TImpuesto::Assign(const TImpuesto& Source) {
  // A source without an assigned name passes its registry name on as the assigned name.
  FNombreAsignado = Source.NombreAsignado();
  FNombre = Source.FNombre;
  FMonto = Source.FMonto;
  FId = Source.FId;
  FCodigo = Source.FCodigo;
  FTasaFija = Source.FTasaFija;
  FTasaVariable = Source.FTasaVariable;
  FValorUTM = Source.FValorUTM;
  FDate = Source.FDate;
}

void TImpuesto::InicializarValores() {
  FListaTipoDocumentos = DocumentosAplicables();
}

bool TImpuesto::AplicaADocumento(int32_t TipoDTE) const {
  // The list is built on first use when InicializarValores was not called, then reused.
  if (!FListaTipoDocumentos) FListaTipoDocumentos = DocumentosAplicables();
  return FListaTipoDocumentos->contains(TipoDTE);
}

// ---- Rate taxes --------------------------------------------------------------------------

void TImpuestoTasa::Assign(const TImpuesto& Source) {
  // A source that is not a rate tax is refused before any field is copied, so the target stays as
  // it was.
  if (dynamic_cast<const TImpuestoTasa*>(&Source) == nullptr)
    throw EVorelinAsignandoImpuestoIncorrecto(QStringLiteral("Impuesto incompatible para copiar"));
  TImpuesto::Assign(Source);
}

int64_t TImpuestoTasa::CalculaMonto(const TDetalleDesc& Detalle) const {
  // A rate of zero or below raises instead of giving 0.
  if (FTasaFija > 0) return AplicarTasa(Detalle.Neto, FTasaFija);
  throw EVorelinTasaNoEspecificada(
      QStringLiteral("Tasa para impuesto específico %1 (%2) no especificada").arg(Codigo()).arg(Nombre()));
}

QString TImpuestoTasa::Descripcion() const {
  return FormatoDecimal(FTasaFija, 2, false) + u' ' + Nombre();
}

QString TImpuestoTasa::GetTasaImprimible() const {
  return FormatoDecimal(FTasaFija, 2, false) + u'%';
}

QList<int32_t> TImpuestoTasaFacturaVenta::DocumentosAplicables() const {
  return CrearLista({30, 33, 55, 56, 60, 61});
}
std::unique_ptr<TImpuesto> TImpuestoTasaFacturaVenta::NuevaInstancia() const {
  return std::unique_ptr<TImpuesto>(new TImpuestoTasaFacturaVenta());
}

QList<int32_t> TImpuestoRetenidoFacturaCompraCambioSujeto::DocumentosAplicables() const {
  return CrearLista({45, 46, 55, 56, 60, 61});
}
std::unique_ptr<TImpuesto> TImpuestoRetenidoFacturaCompraCambioSujeto::NuevaInstancia() const {
  return std::unique_ptr<TImpuesto>(new TImpuestoRetenidoFacturaCompraCambioSujeto());
}

QList<int32_t> TImpuestoRetenidoFacturaCompraSinCPCS::DocumentosAplicables() const {
  return CrearLista({45, 46, 55, 56, 60, 61});
}
std::unique_ptr<TImpuesto> TImpuestoRetenidoFacturaCompraSinCPCS::NuevaInstancia() const {
  return std::unique_ptr<TImpuesto>(new TImpuestoRetenidoFacturaCompraSinCPCS());
}

// ---- Fuel taxes --------------------------------------------------------------------------

TImpuestoEspecificoCombustibles::TImpuestoEspecificoCombustibles(double TasaFija, double TasaVariable,
                                                                 Currency ValorUTM, const QDate& FechaUTM) {
  FTasaFija = TasaFija;
  FTasaVariable = TasaVariable;
  FValorUTM = ValorUTM;
  FDate = FechaUTM;
  FFactorMetrosCubicos = 1;
}

std::unique_ptr<TImpuesto> TImpuestoEspecificoCombustibles::NuevaInstancia() const {
  return std::unique_ptr<TImpuesto>(new TImpuestoEspecificoCombustibles());
}

QList<int32_t> TImpuestoEspecificoCombustibles::DocumentosAplicables() const {
  return CrearLista({30, 33, 55, 56, 60, 61});
}

void TImpuestoEspecificoCombustibles::Assign(const TImpuesto& Source) {
  TImpuesto::Assign(Source);
  // The cubic-metre factor is copied only from a fuel tax source. Assigned from any other tax, the
  // target keeps its own factor.
  if (const auto* c = dynamic_cast<const TImpuestoEspecificoCombustibles*>(&Source))
    FFactorMetrosCubicos = c->FFactorMetrosCubicos;
}

int64_t TImpuestoEspecificoCombustibles::CalculaMonto(const TDetalleDesc& Detalle) const {
  if (FValorUTM <= Currency())
    throw EVorelinValorUTMNoEspecificado(
        QStringLiteral("Para calcular impuesto Diesel se necesita obtener el valor de la UTM actualizado"));
  // A fixed rate of 0 is accepted; only a negative one raises.
  if (FTasaFija < 0)
    throw EVorelinFactorUTMNoEspecificado(
        QStringLiteral("Para calcular impuesto a combustibles se necesita obtener la tasa fija"));
  // Left to right in extended precision on the scaled UTM value; litres / 1000 = cubic metres.
  long double v = static_cast<long double>(FTasaFija) + static_cast<long double>(FTasaVariable);
  // For example, a fixed rate of 1.5, a variable rate of 0.5, a UTM value of 60000 and 2000 litres
  // with factor 1 give 2.0 × 60000 × 2000 / 1000 = 240000 before rounding.
  v = v * static_cast<long double>(FValorUTM.scaled());
  v = v * static_cast<long double>(Detalle.Cantidad);
  v = v / 1000.0L;
  v = v * static_cast<long double>(FFactorMetrosCubicos);
  v = v / static_cast<long double>(Currency::Scale);
  return RedondearMonto(static_cast<double>(v));
}

QString TImpuestoEspecificoCombustibles::Descripcion() const {
  const QString utm = FormatoMoneda(FValorUTM);
  // With the default factor 1 the text ends in "x m3". A factor of 1000 gives "x 1000m3".
  const QString factor = FFactorMetrosCubicos == 1 ? QString() : QString::number(FFactorMetrosCubicos);
  return QStringLiteral("(Tasa fija: %1 + Variable: %2) x UTM (%3) x %4m3")
      .arg(FormatoDecimal(FTasaFija, 2, false), FormatoDecimal(FTasaVariable, 4, false), utm, factor);
}

// ---- Field setters -----------------------------------------------------------------------

void TAsignaCamposAImpuesto::AsignaId(TImpuesto& Imp, int32_t Id, int32_t Codigo, const QString& Nombre) {
  Imp.FId = Id;
  Imp.FCodigo = Codigo;
  Imp.FNombre = Nombre;
}

void TAsignaCamposAImpuesto::AsignaFactorM3(TImpuestoEspecificoCombustibles& Imp, int32_t Factor) {
  Imp.FFactorMetrosCubicos = Factor;
}

void TModificaImpuesto::SetMontoImpuesto(TImpuesto& Imp, int64_t Monto) {
  Imp.SetMonto(Currency::fromInt(Monto));
}
void TModificaImpuesto::SetTasaFija(TImpuesto& Imp, double NuevaTasa) {
  Imp.FTasaFija = NuevaTasa;
}
void TModificaImpuesto::SetTasaVariable(TImpuesto& Imp, double NuevaTasa) {
  Imp.FTasaVariable = NuevaTasa;
}

size_t qHash(const TClaveAgrupacionImpuesto& k, size_t seed) noexcept {
  // 0.0 and -0.0 compare equal, so they must hash alike.
  const double f = k.TasaFija == 0 ? 0.0 : k.TasaFija;
  const double v = k.TasaVariable == 0 ? 0.0 : k.TasaVariable;
  return qHashMulti(seed, k.Codigo, f, v, k.ValorUTM.scaled());
}

// ---- Tax credit shares -------------------------------------------------------------------

namespace {

std::mutex& MutexEmpresas() {
  static std::mutex m;
  return m;
}

TEmpresasFactorCredito& Empresas() {
  static TEmpresasFactorCredito e;
  return e;
}

}  // namespace

void EstablecerEmpresasFactorCredito(const TEmpresasFactorCredito& e) {
  // Replaces all company slots at once under the lock.
  const std::lock_guard lock(MutexEmpresas());
  Empresas() = e;
}

QList<TFactorCreditoEntrada> TablaFactorCredito() {
  TEmpresasFactorCredito e;
  {
    // The slots are copied under the lock and the table is built from that copy, so a concurrent
    // update is never seen half applied.
    const std::lock_guard lock(MutexEmpresas());
    e = Empresas();
  }
  // The table is rebuilt on every call from the current slots, so a change made by
  // EstablecerEmpresasFactorCredito shows in the next lookup.
  return {
      {e.EmpresaA, 15, 1.0}, {e.EmpresaA, 28, 1.0}, {e.EmpresaA, 41, 1.0},
      {e.EmpresaB, 15, 1.0}, {e.EmpresaC, 19, 1.0}, {e.EmpresaD, 28, 0.31},
  };
}

double FactorCreditoImpuesto(int32_t Rut, int32_t /*TipoDocumento*/, int32_t CodigoImpuesto) {
  // A Rut of 0 returns 0 before the table is searched, so it never matches a slot that holds 0.
  if (Rut == 0) return 0;
  // The first entry whose Rut and tax code both match gives the factor; no match gives 0.
  for (const TFactorCreditoEntrada& f : TablaFactorCredito())
    if (f.Rut == Rut && f.CodigoImpuesto == CodigoImpuesto) return f.Factor;
  return 0;
}

}  // namespace vorelin
