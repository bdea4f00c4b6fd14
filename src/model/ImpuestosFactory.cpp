/*
 * Fills and searches the tax registry. Registration appends items to a vector, and each lookup
 * scans it in order; the first item whose code or id matches builds the tax through its stored
 * creation function and then gets its id, code and name stamped on it. The overloads with values
 * hand the caller's date, rates and UTM to that function in place of the item's defaults. The
 * program-wide registry is a function-local static filled once by RegistrarImpuestos, and every
 * free function here goes through it.
 */
#include "model/ImpuestosFactory.h"

namespace vorelin {

void TImpuestosFactory::RegistrarImpuesto(int32_t Id, int32_t Codigo, const QString& Nombre,
                                          TImpuestosFactoryMethod Method, double TasaFija,
                                          double TasaVariable, Currency ValorUTM, const QDate& Fecha) {
  // The braces follow the struct's member order, with the date before the rates, not the order of
  // the parameters.
  FImpuestos.push_back({Id, Codigo, Nombre, std::move(Method), Fecha, TasaFija, TasaVariable, ValorUTM});
}

namespace {

// Stops at the first match. The values come from valores when it is given and from the matched
// item otherwise, while the identity always comes from the matched item. Returns nullptr when
// nothing matches.
template <class Match>
std::unique_ptr<TImpuesto> Buscar(const std::vector<TImpuestosFactoryItem>& items, Match match,
                                  const TImpuestosFactoryItem* valores) {
  for (const TImpuestosFactoryItem& it : items) {
    if (!match(it)) continue;
    // Example: a lookup of code 35 matches id 10 first, so ids 11 and 14 are never returned by a
    // code lookup.
    const TImpuestosFactoryItem& v = valores ? *valores : it;
    std::unique_ptr<TImpuesto> imp = it.Metodo(v.FDate, v.FFloat1, v.FFloat2, v.FCurrency);
    // The creation functions take no identity, so it is stamped on the tax after construction.
    TAsignaCamposAImpuesto::AsignaId(*imp, it.Id, it.Codigo, it.Nombre);
    return imp;
  }
  return nullptr;
}

// Only the four value fields are filled; Buscar reads nothing else from this item, so its id,
// code, name and function stay default.
TImpuestosFactoryItem Valores(const QDate& fecha, double f1, double f2, Currency c) {
  TImpuestosFactoryItem v;
  v.FDate = fecha;
  v.FFloat1 = f1;
  v.FFloat2 = f2;
  v.FCurrency = c;
  return v;
}

}  // namespace

std::unique_ptr<TImpuesto> TImpuestosFactory::CrearImpuestoDesdeCodigoSII(int32_t Codigo) const {
  return Buscar(
      FImpuestos, [Codigo](const TImpuestosFactoryItem& it) { return it.Codigo == Codigo; }, nullptr);
}

// All four values replace the defaults, the rate included: a fixed rate of 0 gives a tax with rate
// 0, not the registered one.
std::unique_ptr<TImpuesto> TImpuestosFactory::CrearImpuestoDesdeCodigoSII(int32_t Codigo, const QDate& FDate,
                                                                          double FFloat1, double FFloat2,
                                                                          Currency FCurrency) const {
  const TImpuestosFactoryItem v = Valores(FDate, FFloat1, FFloat2, FCurrency);
  return Buscar(
      FImpuestos, [Codigo](const TImpuestosFactoryItem& it) { return it.Codigo == Codigo; }, &v);
}

std::unique_ptr<TImpuesto> TImpuestosFactory::CrearImpuestoDesdeId(int32_t Id) const {
  return Buscar(
      FImpuestos, [Id](const TImpuestosFactoryItem& it) { return it.Id == Id; }, nullptr);
}

std::unique_ptr<TImpuesto> TImpuestosFactory::CrearImpuestoDesdeId(int32_t Id, const QDate& FDate,
                                                                   double FFloat1, double FFloat2,
                                                                   Currency FCurrency) const {
  const TImpuestosFactoryItem v = Valores(FDate, FFloat1, FFloat2, FCurrency);
  return Buscar(
      FImpuestos, [Id](const TImpuestosFactoryItem& it) { return it.Id == Id; }, &v);
}

void RegistrarImpuestos(TImpuestosFactory& F) {
  // The rate kinds read only the fixed rate and ignore the date, the variable rate and the UTM;
  // the fuel kinds pass all four on.
  const TImpuestosFactoryMethod venta = [](const QDate&, double tasa, double,
                                           Currency) -> std::unique_ptr<TImpuesto> {
    return TImpuesto::Crear<TImpuestoTasaFacturaVenta>(tasa);
  };
  const TImpuestosFactoryMethod sinCPCS = [](const QDate&, double tasa, double,
                                             Currency) -> std::unique_ptr<TImpuesto> {
    return TImpuesto::Crear<TImpuestoRetenidoFacturaCompraSinCPCS>(tasa);
  };
  const TImpuestosFactoryMethod cambioSujeto = [](const QDate&, double tasa, double,
                                                  Currency) -> std::unique_ptr<TImpuesto> {
    return TImpuesto::Crear<TImpuestoRetenidoFacturaCompraCambioSujeto>(tasa);
  };
  const TImpuestosFactoryMethod combustible = [](const QDate& fecha, double fija, double variable,
                                                 Currency utm) -> std::unique_ptr<TImpuesto> {
    return TImpuesto::Crear<TImpuestoEspecificoCombustibles>(fija, variable, utm, fecha);
  };
  const TImpuestosFactoryMethod combustibleMilM3 = [](const QDate& fecha, double fija, double variable,
                                                      Currency utm) -> std::unique_ptr<TImpuesto> {
    // The factor is set after Crear has already run InicializarValores, so only the natural gas
    // kind (code 51) gets 1000; every other fuel kind keeps the default factor of 1.
    auto imp = TImpuesto::Crear<TImpuestoEspecificoCombustibles>(fija, variable, utm, fecha);
    TAsignaCamposAImpuesto::AsignaFactorM3(*imp, 1000);
    return imp;
  };

  // Every kind is registered with a variable rate of 0, an empty UTM value and an invalid date as
  // defaults, so a fuel tax created without values carries only its fixed rate.
  const auto reg = [&F](int32_t id, int32_t codigo, const char16_t* nombre, const TImpuestosFactoryMethod& m,
                        double tasa) {
    F.RegistrarImpuesto(id, codigo, QString::fromUtf16(nombre), m, tasa, 0, Currency(), QDate());
  };

  // Registration order is not id order; the ids are stored keys and must stay as they are.
  reg(1, 18, u"IVA Anticipado Carne", venta, 5);
  reg(2, 19, u"Iva Anticipado Harina", venta, 12);
  reg(3, 23, u"Art. 37 Letras a, b, c (Oro, platino, marfil, joyas, piedras preciosas, pieles finas)", venta,
      15);
  reg(4, 24, u"Licores, Piscos, Destilados (Art. 42, letra a)", venta, 31.5);
  reg(5, 25, u"Vinos (Art. 42, letra c)", venta, 20.5);
  reg(6, 26, u"Cervezas y bebidas alcohólicas", venta, 20.5);
  reg(7, 27, u"Bebidas analcohólicas y minerales con edulcorante", venta, 10);
  reg(8, 271, u"Bebidas analcohólicas y minerales con elevado contenido de azúcares", venta, 18);
  reg(9, 28, u"Impuesto específico Diesel", combustible, 1.5);
  reg(10, 35, u"Impuesto específico gasolina", combustible, 6);
  // Code 35 is registered three times (ids 10, 11 and 14); the kinds with ids 11 and 14 can only
  // be reached by id.
  reg(11, 35, u"Impuesto Gasolina 93", combustible, 6);
  reg(12, 51, u"Impuesto gas natural comprimido, Art.1°, Ley N°20.052", combustibleMilM3, 1.93);
  reg(13, 52, u"Impuesto gas licuado de petróleo; Art 1°, Ley N° 20.052", combustible, 6);
  reg(14, 35, u"Impuesto Gasolina 97", combustible, 6);
  // Id 17 is registered before id 15, and id 16 comes later under code 41; the lookups depend on
  // the codes and ids, not on their position.
  reg(17, 14, u"IVA de margen de comercialización", venta, 19);
  reg(15, 15, u"IVA retenido total", sinCPCS, 19);
  reg(18, 30, u"IVA Retenido legumbres", cambioSujeto, 10);
  reg(19, 31, u"IVA Retenido silvestres", cambioSujeto, 19);
  reg(20, 32, u"IVA Retenido ganado", cambioSujeto, 8);
  reg(21, 33, u"IVA Retenido madera", cambioSujeto, 8);
  reg(22, 34, u"IVA Retenido trigo", cambioSujeto, 4);
  reg(23, 36, u"IVA Retenido arroz", cambioSujeto, 10);
  reg(24, 37, u"IVA Retenido hidrobiológicas", cambioSujeto, 10);
  reg(25, 38, u"IVA Retenido chatarra", sinCPCS, 19);
  reg(26, 39, u"IVA Retenido PPA", sinCPCS, 19);
  reg(16, 41, u"IVA retenido construcción", sinCPCS, 19);
  reg(27, 47, u"IVA retenido cartones", sinCPCS, 19);
  reg(28, 48, u"IVA Retenido frambuesas", cambioSujeto, 14);
  reg(29, 17, u"IVA Anticipado Faenamiento Carnes", venta, 5);
}

const TImpuestosFactory& ImpuestosFactory() {
  struct TRegistro {
    TImpuestosFactory F;
    TRegistro() { RegistrarImpuestos(F); }
  };
  // Built on the first call under the language's once-only initialisation of local statics, and
  // handed out only as const, so nothing can register afterwards.
  static const TRegistro registro;
  return registro.F;
}

std::unique_ptr<TImpuesto> CrearImpuestoPorCodigoSII(int32_t Codigo) {
  return ImpuestosFactory().CrearImpuestoDesdeCodigoSII(Codigo);
}

std::unique_ptr<TImpuesto> CrearImpuestoPorId(int32_t Id) {
  return ImpuestosFactory().CrearImpuestoDesdeId(Id);
}

std::unique_ptr<TImpuesto> CrearImpuestoPorCodigoSIIConValores(int32_t Codigo, const QDate& Fecha,
                                                               double TasaFija, double TasaVariable,
                                                               Currency ValorUTM) {
  return ImpuestosFactory().CrearImpuestoDesdeCodigoSII(Codigo, Fecha, TasaFija, TasaVariable, ValorUTM);
}

std::unique_ptr<TImpuesto> CrearImpuestoPorIdConValores(int32_t Id, const QDate& Fecha, double TasaFija,
                                                        double TasaVariable, Currency ValorUTM) {
  return ImpuestosFactory().CrearImpuestoDesdeId(Id, Fecha, TasaFija, TasaVariable, ValorUTM);
}

QList<TImpuestoDesc> ListaImpuestosRegistrados() {
  QList<TImpuestoDesc> r;
  // Reads the registry items directly, without creating any tax.
  for (const TImpuestosFactoryItem& it : ImpuestosFactory().Items()) r.append({it.Id, it.Codigo, it.Nombre});
  return r;
}

bool EsRetencionCodigoSII(int32_t Codigo) {
  // A whole tax is created just to answer; an unregistered code gives nullptr and therefore false.
  const auto imp = CrearImpuestoPorCodigoSII(Codigo);
  return imp && imp->Retencion();
}

QString TasaImprimibleCodigoSII(int32_t Codigo) {
  const auto imp = CrearImpuestoPorCodigoSII(Codigo);
  // An unregistered code gives an empty text rather than an error.
  return imp ? imp->TasaImprimible() : QString();
}

}  // namespace vorelin
