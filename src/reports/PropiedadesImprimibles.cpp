/*
 * Describes which values of the model objects a report template may print, as tables of named
 * properties with type-erased readers. Each Clase* function builds its TClaseImprimible once, in a
 * function-local static, from Valor, ValorDeTipo and Objeto entries; every reader takes a const
 * void* that must point at the table's own type. ResolverRutaPropiedad walks a path of names from
 * a root class and object through Objeto properties down to a value, a dictionary entry or one of
 * the kValor* results. RutasPropiedades lists the reachable value paths for the designer. Objeto
 * entries hold their nested class as a function pointer, so tables that name one another are built
 * on first use in any order.
 */
#include "reports/PropiedadesImprimibles.h"

#include "base/Currency.h"
#include "core/Parametros.h"
#include "core/RUT.h"
#include "core/VorelinSetup.h"
#include "model/DatosAduanas.h"
#include "model/Documento.h"
#include "model/DocumentoElectronico.h"
#include "model/Empresa.h"
#include "model/GuiaDespacho.h"
#include "model/NotaCredito.h"
#include "model/Referencia.h"
#include "model/Transporte.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

namespace vorelin {

namespace {

using P = TPropiedadImprimible;

// The getter's return type picks the overload, so each table entry stores its value as the
// matching QVariant type.
QVariant Var(const QString& v) {
  return v;
}
QVariant Var(int32_t v) {
  return v;
}
// The value is stored as qlonglong, the 64-bit integer type QVariant is built from.
QVariant Var(int64_t v) {
  return QVariant(static_cast<qlonglong>(v));
}
QVariant Var(double v) {
  return v;
}
QVariant Var(bool v) {
  return v;
}
QVariant Var(const QDate& v) {
  return v;
}
QVariant Var(const QDateTime& v) {
  return v;
}
// Currency is stored as a user type through QVariant::fromValue.
QVariant Var(Currency v) {
  return QVariant::fromValue(v);
}
QVariant Var(const QByteArray& v) {
  return v;
}

// Builds a plain value property of T. The reader casts the erased pointer straight to T, so it may
// only be given an object of the class whose table holds this entry.
template <class T, class F>
P Valor(const char* nombre, F f) {
  P p;
  p.Nombre = QString::fromLatin1(nombre);
  p.Tipo = P::TTipo::Valor;
  p.LeerValor = [f](const void* o) { return Var(f(*static_cast<const T*>(o))); };
  return p;
}

// A property of one document kind only: invalid (not found) on the others.
template <class K, class F>
P ValorDeTipo(const char* nombre, F f) {
  P p;
  p.Nombre = QString::fromLatin1(nombre);
  p.Tipo = P::TTipo::Valor;
  // The erased pointer is taken as a TDocumento first and only then narrowed with dynamic_cast, so
  // these entries fit ClaseDocumento alone. The invalid QVariant returned for another kind is
  // turned into kValorNoEncontrado by ResolverRutaPropiedad.
  p.LeerValor = [f](const void* o) -> QVariant {
    const auto* k = dynamic_cast<const K*>(static_cast<const TDocumento*>(o));
    return k ? Var(f(*k)) : QVariant();
  };
  return p;
}

// Builds a nested-object property: LeerObjeto returns the inner object's address, which may be
// null, and Clase names its table. The table is kept as a function pointer and called only when a
// path or listing descends, so tables that refer to each other need no construction order.
template <class T, class F>
P Objeto(const char* nombre, const TClaseImprimible& (*clase)(), F f) {
  P p;
  p.Nombre = QString::fromLatin1(nombre);
  p.Tipo = P::TTipo::Objeto;
  p.Clase = clase;
  p.LeerObjeto = [f](const void* o) -> const void* { return f(*static_cast<const T*>(o)); };
  return p;
}

// Gives the enumerator's own identifier, so templates compare against names such as
// tisFacturaServicios rather than numbers; a value outside the switch comes out as its decimal
// number.
QString NombreIndicadorServicioEnum(TIndicadorServicio v) {
  switch (v) {
    case tisNoEspecificado:
      return QStringLiteral("tisNoEspecificado");
    case tisFacturaServiciosPeriodicosDomiciliarios:
      return QStringLiteral("tisFacturaServiciosPeriodicosDomiciliarios");
    case tisFacturaOtrosServiciosPeriodicos:
      return QStringLiteral("tisFacturaOtrosServiciosPeriodicos");
    case tisFacturaServicios:
      return QStringLiteral("tisFacturaServicios");
    case tisServiciosHoteleria:
      return QStringLiteral("tisServiciosHoteleria");
    case tisServicioTransporteTerrestreInternacional:
      return QStringLiteral("tisServicioTransporteTerrestreInternacional");
  }
  return QString::number(static_cast<int>(v));
}

QString NombreMotivoGuiaEnum(TMotivoGuia v) {
  static const char* const kNombres[] = {"mgNinguno",
                                         "mgVenta",
                                         "mgVentaPorEfectuar",
                                         "mgConsignacion",
                                         "mgEntregaGratuita",
                                         "mgTrasladoInterno",
                                         "mgOtrosTrasladosNoVenta",
                                         "mgDevolucion",
                                         "mgTrasladoExportacion",
                                         "mgVentaExportacion"};
  // The array is indexed by the value, so its entries must follow the enumeration's order from
  // zero; a value past mgVentaExportacion prints as its number, for example 12 gives "12".
  return v <= mgVentaExportacion ? QString::fromLatin1(kNombres[v]) : QString::number(static_cast<int>(v));
}

QString NombreTipoDespachoEnum(TTipoDespacho v) {
  static const char* const kNombres[] = {"tdpNinguno", "tdpPorCuentaReceptor", "tdpPorCuentaEmisorACliente",
                                         "tdpPorCuentaEmisorOtrasInstalaciones"};
  // This uses the same scheme as NombreMotivoGuiaEnum, with four entries ending at
  // tdpPorCuentaEmisorOtrasInstalaciones.
  return v <= tdpPorCuentaEmisorOtrasInstalaciones ? QString::fromLatin1(kNombres[v])
                                                   : QString::number(static_cast<int>(v));
}

QString NombreMotivoNotaEnum(TMotivoNota v) {
  switch (v) {
    case mnAnulaDocumento:
      return QStringLiteral("mnAnulaDocumento");
    case mnCorrigeTexto:
      return QStringLiteral("mnCorrigeTexto");
    case mnCorrigeMontos:
      return QStringLiteral("mnCorrigeMontos");
  }
  // Any value not named in the switch prints as its number.
  return QString::number(static_cast<int>(v));
}

// Properties keep the order given here. Buscar returns the first match in this order, and only the
// output of RutasPropiedades is sorted.
TClaseImprimible Crear(const char* nombre, std::vector<P> propiedades) {
  TClaseImprimible c;
  c.Nombre = QString::fromLatin1(nombre);
  c.Propiedades = std::move(propiedades);
  return c;
}

using D = TDocumento;

}  // namespace

// This is a linear search that ignores case and returns the first match. The pointer points into
// Propiedades, so for the static tables here it stays valid for the rest of the program.
const TPropiedadImprimible* TClaseImprimible::Buscar(const QString& nombre) const {
  for (const P& p : Propiedades)
    if (p.Nombre.compare(nombre, Qt::CaseInsensitive) == 0) return &p;
  return nullptr;
}

const TClaseImprimible& ClaseDocumento() {
  // The table is built once, on the first call, by an immediately invoked lambda; the language
  // initialises the function-local static only once, even when callers arrive concurrently.
  static const TClaseImprimible c = [] {
    // Entries through TimbreSII_Impresion read every document, and the ValorDeTipo ones read only
    // guides or credit notes. IndicadorServicio yields the enumerator name, while
    // NombreIndicadorServicio yields the document's own text. When an Objeto reader returns null,
    // any further path step gives kValorObjetoNulo.
    std::vector<P> p = {
        Valor<D>("ID", [](const D& d) { return d.ID(); }),
        Valor<D>("TipoDocumentoID", [](const D& d) { return static_cast<int32_t>(d.TipoDocumentoID()); }),
        Valor<D>("TipoDTE", [](const D& d) { return d.TipoDTE(); }),
        Valor<D>("NumeroDeFolio", [](const D& d) { return d.NumeroDeFolio(); }),
        Valor<D>("NombreDocumento", [](const D& d) { return d.NombreDocumento(); }),
        Valor<D>("ShortDescription", [](const D& d) { return d.ShortDescription(); }),
        Valor<D>("DescripcionExtra", [](const D& d) { return d.DescripcionExtra(); }),
        Valor<D>("Fecha", [](const D& d) { return d.Fecha(); }),
        Valor<D>("FechaIngreso", [](const D& d) { return d.FechaIngreso(); }),
        Valor<D>("FechaVencimiento", [](const D& d) { return d.FechaVencimiento(); }),
        Valor<D>("FechaTextoCorto", [](const D& d) { return d.FechaTextoCorto(); }),
        Valor<D>("FechaTextoLargo", [](const D& d) { return d.FechaTextoLargo(); }),
        Valor<D>("FormaDePago", [](const D& d) { return d.FormaDePago(); }),
        Valor<D>("Comentarios", [](const D& d) { return d.Comentarios(); }),
        Valor<D>("Nulo", [](const D& d) { return d.Nulo(); }),
        Valor<D>("RegistraStock", [](const D& d) { return d.RegistraStock(); }),
        Valor<D>("MontosBrutos", [](const D& d) { return d.MontosBrutos(); }),
        Valor<D>("IndicadorServicio",
                 [](const D& d) { return NombreIndicadorServicioEnum(d.IndicadorServicio()); }),
        Valor<D>("NombreIndicadorServicio", [](const D& d) { return d.NombreIndicadorServicio(); }),
        Valor<D>("RUTMandante", [](const D& d) { return d.RUTMandante(); }),
        Valor<D>("RUTMandanteImprimir", [](const D& d) { return d.RUTMandanteImprimir(); }),
        Valor<D>("RUTVendedor", [](const D& d) { return d.RutVendedor(); }),
        Valor<D>("RutVendedorFormatoDTE", [](const D& d) { return d.RutVendedorFormatoDTE(); }),
        Valor<D>("NombreVendedor", [](const D& d) { return d.NombreVendedor(); }),
        Valor<D>("EmailVendedor", [](const D& d) { return d.EmailVendedor(); }),
        Valor<D>("UsoComun", [](const D& d) { return d.UsoComun(); }),
        Valor<D>("FactorProporcionalidad", [](const D& d) { return d.FactorProporcionalidad(); }),
        Valor<D>("PorcentajeIVA", [](const D& d) { return d.PorcentajeIVA(); }),
        Valor<D>("PorcentajeIVARetenido", [](const D& d) { return d.PorcentajeIVARetenido(); }),
        Valor<D>("CodigoIVANoRecuperable", [](const D& d) { return d.CodigoIVANoRecuperable(); }),
        Valor<D>("Consignante", [](const D& d) { return d.Consignante(); }),
        Valor<D>("PaisOrigen", [](const D& d) { return d.PaisOrigen(); }),
        Valor<D>("NotaRefTipoDocSII", [](const D& d) { return d.NotaRefTipoDocSII(); }),
        Valor<D>("NotaRefFolio", [](const D& d) { return d.NotaRefFolio(); }),
        Valor<D>("GuiaDeDespacho", [](const D& d) { return d.GuiaDeDespacho(); }),
        Valor<D>("OrdenDeCompra", [](const D& d) { return d.OrdenDeCompra(); }),
        Valor<D>("LineaListadoGuias", [](const D& d) { return d.LineaListadoGuias(); }),
        Valor<D>("DescripcionMotivoGuia", [](const D& d) { return d.DescripcionMotivoGuia(); }),
        Valor<D>("DescripcionTipoDespacho", [](const D& d) { return d.DescripcionTipoDespacho(); }),
        Valor<D>("SubtotalAfecto", [](const D& d) { return d.SubtotalAfecto(); }),
        Valor<D>("SubtotalExento", [](const D& d) { return d.SubtotalExento(); }),
        Valor<D>("Afecto", [](const D& d) { return d.Afecto(); }),
        Valor<D>("Neto", [](const D& d) { return d.Neto(); }),
        Valor<D>("Exento", [](const D& d) { return d.Exento(); }),
        Valor<D>("IVA", [](const D& d) { return d.IVA(); }),
        Valor<D>("IVAUsoComun", [](const D& d) { return d.IVAUsoComun(); }),
        Valor<D>("CreditoIVAUsoComun", [](const D& d) { return d.CreditoIVAUsoComun(); }),
        Valor<D>("IVANoRecuperable", [](const D& d) { return d.IVANoRecuperable(); }),
        Valor<D>("IVARetenido", [](const D& d) { return d.IVARetenido(); }),
        Valor<D>("ImpuestosAdicionales", [](const D& d) { return d.ImpuestosAdicionales(); }),
        Valor<D>("Total", [](const D& d) { return d.Total(); }),
        Valor<D>("TotalIncluyeIVARetenido", [](const D& d) { return d.TotalIncluyeIVARetenido(); }),
        Valor<D>("MontoNoFacturable", [](const D& d) { return d.MontoNoFacturable(); }),
        Valor<D>("MontoPeriodo", [](const D& d) { return d.MontoPeriodo(); }),
        Valor<D>("TotalEnPalabras", [](const D& d) { return d.TotalEnPalabras(); }),
        Valor<D>("TotalPeriodoEnPalabras", [](const D& d) { return d.TotalPeriodoEnPalabras(); }),
        Valor<D>("NetoComisiones", [](const D& d) { return d.NetoComisiones(); }),
        Valor<D>("ExentoComisiones", [](const D& d) { return d.ExentoComisiones(); }),
        Valor<D>("IVAComisiones", [](const D& d) { return d.IVAComisiones(); }),
        Valor<D>("DescuentosAfectos", [](const D& d) { return d.DescuentosAfectos(); }),
        Valor<D>("DescuentosExentos", [](const D& d) { return d.DescuentosExentos(); }),
        Valor<D>("RecargosAfectos", [](const D& d) { return d.RecargosAfectos(); }),
        Valor<D>("RecargosExentos", [](const D& d) { return d.RecargosExentos(); }),
        Valor<D>("NumeroLineas", [](const D& d) { return static_cast<int32_t>(d.NumeroLineas()); }),
        Valor<D>("TimbreSII_Impresion", [](const D& d) { return TimbreParaImprimir(d); }),
        ValorDeTipo<TGuiaDespacho>(
            "MotivoGuia", [](const TGuiaDespacho& g) { return NombreMotivoGuiaEnum(g.MotivoGuia()); }),
        ValorDeTipo<TGuiaDespacho>(
            "TipoDespacho", [](const TGuiaDespacho& g) { return NombreTipoDespachoEnum(g.TipoDespacho()); }),
        ValorDeTipo<TGuiaDespacho>("FolioFacturaReferida",
                                   [](const TGuiaDespacho& g) { return g.FolioFacturaReferida(); }),
        ValorDeTipo<TNotaCredito>("Motivo",
                                  [](const TNotaCredito& n) { return NombreMotivoNotaEnum(n.Motivo()); }),
        ValorDeTipo<TNotaCredito>("GiroAnterior", [](const TNotaCredito& n) { return n.GiroAnterior(); }),
        Objeto<D>("Emisor", &ClaseEmpresa, [](const D& d) -> const void* { return d.Emisor(); }),
        Objeto<D>("Cliente", &ClaseEmpresa, [](const D& d) -> const void* { return d.Cliente(); }),
        Objeto<D>("Transporte", &ClaseTransporte, [](const D& d) -> const void* { return d.transporte(); }),
        Objeto<D>("DatosAduanas", &ClaseDatosAduanas,
                  [](const D& d) -> const void* { return &d.DatosAduanas(); }),
        Objeto<D>("LibroCompras", &ClaseLibro, [](const D& d) -> const void* { return d.LibroCompras(); }),
        Objeto<D>("LibroVentas", &ClaseLibro, [](const D& d) -> const void* { return d.LibroVentas(); }),
    };
    // CamposExtra is a dictionary: ResolverRutaPropiedad reaches it only in the form
    // CamposExtra['key'], and RutasPropiedades skips it because its keys depend on each document.
    P extra;
    extra.Nombre = QStringLiteral("CamposExtra");
    extra.Tipo = P::TTipo::Diccionario;
    extra.LeerDiccionario = [](const void* o) { return &static_cast<const D*>(o)->CamposExtra(); };
    p.push_back(std::move(extra));
    return Crear("TDocumento", std::move(p));
  }();
  return c;
}

const TClaseImprimible& ClaseEmpresa() {
  using E = TEmpresa;
  // This table is shared by Emisor and Cliente of ClaseDocumento. DireccionAsignada descends one
  // more level, giving paths such as Cliente.DireccionAsignada.Comuna.
  static const TClaseImprimible c =
      Crear("TEmpresa",
            {
                Valor<E>("Rut", [](const E& e) { return e.Rut(); }),
                Valor<E>("RutFormato", [](const E& e) { return e.RutFormato(); }),
                Valor<E>("RutFormatoDTE", [](const E& e) { return e.RutFormatoDTE(); }),
                Valor<E>("Nombre", [](const E& e) { return e.Nombre(); }),
                Valor<E>("RazonSocial", [](const E& e) { return e.RazonSocial(); }),
                Valor<E>("Giro", [](const E& e) { return e.Giro(); }),
                Valor<E>("Email", [](const E& e) { return e.Email(); }),
                Valor<E>("Fono", [](const E& e) { return e.Fono(); }),
                Valor<E>("EmailIntercambioDTE", [](const E& e) { return e.EmailIntercambioDTE(); }),
                Valor<E>("CodigoActividadEconomica", [](const E& e) { return e.CodigoActividadEconomica(); }),
                Valor<E>("Contacto", [](const E& e) { return e.Contacto(); }),
                Valor<E>("CdgIntRecep", [](const E& e) { return e.CdgIntRecep(); }),
                Valor<E>("NumeroIdentificacionReceptorExtranjero",
                         [](const E& e) { return e.NumeroIdentificacionReceptorExtranjero(); }),
                Valor<E>("NacionalidadReceptorExtranjero",
                         [](const E& e) { return e.NacionalidadReceptorExtranjero(); }),
                Valor<E>("IdentificadorAdicionalReceptorExtranjero",
                         [](const E& e) { return e.IdentificadorAdicionalReceptorExtranjero(); }),
                Valor<E>("Direccion", [](const E& e) { return e.Direccion(); }),
                Valor<E>("Comuna", [](const E& e) { return e.Comuna(); }),
                Valor<E>("Ciudad", [](const E& e) { return e.Ciudad(); }),
                Valor<E>("Pais", [](const E& e) { return e.Pais(); }),
                Objeto<E>("DireccionAsignada", &ClaseDireccion,
                          [](const E& e) -> const void* { return e.DireccionAsignada(); }),
            });
  return c;
}

const TClaseImprimible& ClaseDireccion() {
  using T = TDireccion;
  // The properties end at the address itself, since no entry here is an Objeto.
  static const TClaseImprimible c =
      Crear("TDireccion", {
                              Valor<T>("Direccion", [](const T& d) { return d.Direccion(); }),
                              Valor<T>("Comuna", [](const T& d) { return d.Comuna(); }),
                              Valor<T>("Ciudad", [](const T& d) { return d.Ciudad(); }),
                              Valor<T>("Pais", [](const T& d) { return d.Pais(); }),
                              Valor<T>("Principal", [](const T& d) { return d.Principal(); }),
                              Valor<T>("AsText", [](const T& d) { return d.AsText(); }),
                          });
  return c;
}

const TClaseImprimible& ClaseTransporte() {
  using T = TTransporte;
  // This table is reached through Transporte; a document whose transporte() is null makes every
  // Transporte path give kValorObjetoNulo.
  static const TClaseImprimible c =
      Crear("TTransporte", {
                               Valor<T>("Patente", [](const T& t) { return t.Patente(); }),
                               Valor<T>("RutTransportista", [](const T& t) { return t.RutTransportista(); }),
                               Valor<T>("RutChofer", [](const T& t) { return t.RutChofer(); }),
                               Valor<T>("NombreChofer", [](const T& t) { return t.NombreChofer(); }),
                               Valor<T>("DireccionDestino", [](const T& t) { return t.DireccionDestino(); }),
                               Valor<T>("ComunaDestino", [](const T& t) { return t.ComunaDestino(); }),
                               Valor<T>("CiudadDestino", [](const T& t) { return t.CiudadDestino(); }),
                               Valor<T>("Caption", [](const T& t) { return t.Caption(); }),
                           });
  return c;
}

const TClaseImprimible& ClaseDatosAduanas() {
  using A = TDatosAduanas;
  // Public fields are read directly and the remaining entries through methods. The OtraMoneda
  // reader takes the address of what OtraMoneda() returns, so it never yields null.
  static const TClaseImprimible c =
      Crear("TDatosAduanas",
            {
                Valor<A>("FmaPagExp", [](const A& a) { return a.FmaPagExp; }),
                Valor<A>("FchCancel", [](const A& a) { return a.FchCancel; }),
                Valor<A>("CodModVenta", [](const A& a) { return a.CodModVenta; }),
                Valor<A>("TotClauVenta", [](const A& a) { return a.TotClauVenta; }),
                Valor<A>("CodViaTransp", [](const A& a) { return a.CodViaTransp; }),
                Valor<A>("NombreTransp", [](const A& a) { return a.NombreTransp; }),
                Valor<A>("RUTCiaTransp", [](const A& a) { return a.RUTCiaTransp; }),
                Valor<A>("NomCiaTransp", [](const A& a) { return a.NomCiaTransp; }),
                Valor<A>("IdAdicTransp", [](const A& a) { return a.IdAdicTransp; }),
                Valor<A>("Tara", [](const A& a) { return a.Tara; }),
                Valor<A>("CodUnidMedTara", [](const A& a) { return a.CodUnidMedTara; }),
                Valor<A>("Booking", [](const A& a) { return a.Booking; }),
                Valor<A>("Operador", [](const A& a) { return a.Operador; }),
                Valor<A>("CodPtoEmbarque", [](const A& a) { return a.CodPtoEmbarque; }),
                Valor<A>("IdAdicPtoEmb", [](const A& a) { return a.IdAdicPtoEmb; }),
                Valor<A>("CodPtoDesemb", [](const A& a) { return a.CodPtoDesemb; }),
                Valor<A>("IdAdicPtoDesemb", [](const A& a) { return a.IdAdicPtoDesemb; }),
                Valor<A>("PesoBruto", [](const A& a) { return a.PesoBruto; }),
                Valor<A>("CodUnidPesoBruto", [](const A& a) { return a.CodUnidPesoBruto; }),
                Valor<A>("PesoNeto", [](const A& a) { return a.PesoNeto; }),
                Valor<A>("CodUnidPesoNeto", [](const A& a) { return a.CodUnidPesoNeto; }),
                Valor<A>("TotItems", [](const A& a) { return a.TotItems; }),
                Valor<A>("MntFlete", [](const A& a) { return a.MntFlete; }),
                Valor<A>("MntSeguro", [](const A& a) { return a.MntSeguro; }),
                Valor<A>("CodPaisRecep", [](const A& a) { return a.CodPaisRecep; }),
                Valor<A>("CodPaisDestin", [](const A& a) { return a.CodPaisDestin; }),
                Valor<A>("TpoMoneda", [](const A& a) { return a.TpoMoneda; }),
                Valor<A>("CodClauVenta", [](const A& a) { return a.CodClauVenta; }),
                Valor<A>("NombreClausulaVenta", [](const A& a) { return a.NombreClausulaVenta(); }),
                Valor<A>("NombreModalidadVenta", [](const A& a) { return a.NombreModalidadVenta(); }),
                Valor<A>("NombreViaTransporte", [](const A& a) { return a.NombreViaTransporte(); }),
                Valor<A>("NombreFormaPago", [](const A& a) { return a.NombreFormaPago(); }),
                Valor<A>("NombreUnidadMedidaTara", [](const A& a) { return a.NombreUnidadMedidaTara(); }),
                Valor<A>("NombrePuertoEmbarque", [](const A& a) { return a.NombrePuertoEmbarque(); }),
                Valor<A>("NombrePuertoDesembarque", [](const A& a) { return a.NombrePuertoDesembarque(); }),
                Valor<A>("NombreUnidadPesoBruto", [](const A& a) { return a.NombreUnidadPesoBruto(); }),
                Valor<A>("NombreUnidadPesoNeto", [](const A& a) { return a.NombreUnidadPesoNeto(); }),
                Valor<A>("NombrePaisReceptor", [](const A& a) { return a.NombrePaisReceptor(); }),
                Valor<A>("NombrePaisDestino", [](const A& a) { return a.NombrePaisDestino(); }),
                Valor<A>("NombreTipoMoneda", [](const A& a) { return a.NombreTipoMoneda(); }),
                Valor<A>("NombreOtraMoneda", [](const A& a) { return a.NombreOtraMoneda(); }),
                Valor<A>("TotalBultos", [](const A& a) { return a.TotalBultos(); }),
                Objeto<A>("OtraMoneda", &ClaseOtraMoneda,
                          [](const A& a) -> const void* { return &a.OtraMoneda(); }),
            });
  return c;
}

const TClaseImprimible& ClaseOtraMoneda() {
  using O = TOtraMoneda;
  static const TClaseImprimible c =
      Crear("TOtraMoneda", {
                               Valor<O>("TpoMoneda", [](const O& o) { return o.TpoMoneda; }),
                               Valor<O>("TpoCambio", [](const O& o) { return o.TpoCambio; }),
                               Valor<O>("MntExeOtraMnda", [](const O& o) { return o.MntExeOtraMnda; }),
                               Valor<O>("MntTotOtrMnda", [](const O& o) { return o.MntTotOtrMnda; }),
                           });
  return c;
}

const TClaseImprimible& ClaseLibro() {
  using L = TDescripcionLibro;
  // This table is used for both LibroCompras and LibroVentas; a null book pointer ends any deeper
  // path with kValorObjetoNulo.
  static const TClaseImprimible c =
      Crear("TDescripcionLibro", {
                                     Valor<L>("Fecha", [](const L& l) { return l.Fecha; }),
                                     Valor<L>("ID", [](const L& l) { return l.ID; }),
                                 });
  return c;
}

const TClaseImprimible& ClaseSetup() {
  using S = TVorelinSetup;
  static const TClaseImprimible c =
      Crear("TVorelinSetup",
            {
                Valor<S>("RazonSocial", [](const S& s) { return s.RazonSocial; }),
                Valor<S>("NombreFantasia", [](const S& s) { return s.NombreFantasia; }),
                Valor<S>("Giro", [](const S& s) { return s.Giro; }),
                Valor<S>("Direccion", [](const S& s) { return s.Direccion; }),
                Valor<S>("Comuna", [](const S& s) { return s.Comuna; }),
                Valor<S>("Ciudad", [](const S& s) { return s.Ciudad; }),
                Valor<S>("Pais", [](const S& s) { return s.Pais; }),
                Valor<S>("Email", [](const S& s) { return s.Email; }),
                Valor<S>("Fono", [](const S& s) { return s.Fono; }),
                Valor<S>("Website", [](const S& s) { return s.Website; }),
                Valor<S>("OficinaSII", [](const S& s) { return s.OficinaSII; }),
                Valor<S>("NumeroResolucion", [](const S& s) { return s.NumeroResolucion; }),
                Valor<S>("FechaResolucion", [](const S& s) { return s.FechaResolucion; }),
                Valor<S>("AutorizadoDesde", [](const S& s) { return s.AutorizadoDesde; }),
                Valor<S>("EmiteFacturasElectronicas", [](const S& s) { return s.EmiteFacturasElectronicas; }),
                Valor<S>("Certificacion", [](const S& s) { return s.Certificacion; }),
                Valor<S>("BasePath", [](const S& s) { return s.BasePath(); }),
                Valor<S>("DocumentosAutorizados",
                         [](const S& s) {
                           // Joins the authorised document codes in stored order: {33, 61} gives
                           // "33, 61", and an empty list gives an empty string.
                           QStringList l;
                           for (int32_t c : s.DocumentosAutorizados) l << QString::number(c);
                           return l.join(QStringLiteral(", "));
                         }),
                Objeto<S>("rut", &ClaseRUT, [](const S& s) -> const void* { return &s.rut(); }),
            });
  return c;
}

const TClaseImprimible& ClaseRUT() {
  using R = TRUT;
  // This table is shared by the rut entries of ClaseSetup and ClaseParametros.
  static const TClaseImprimible c =
      Crear("TRUT", {
                        Valor<R>("AsString", [](const R& r) { return r.AsString(); }),
                        Valor<R>("AsStringDTE", [](const R& r) { return r.AsStringDTE(); }),
                        Valor<R>("AsInteger", [](const R& r) { return r.AsInteger(); }),
                        Valor<R>("DV", [](const R& r) { return r.DV(); }),
                    });
  return c;
}

const TClaseImprimible& ClaseParametros() {
  using T = TParametros;
  static const TClaseImprimible c = Crear(
      "TParametros",
      {
          Valor<T>("IVA", [](const T& p) { return p.IVA(); }),
          Valor<T>("RUTAsInteger", [](const T& p) { return p.getRUTAsInteger(); }),
          Valor<T>("DireccionRegionalSII", [](const T& p) { return p.DireccionRegionalSII; }),
          Valor<T>("CasillaDTE", [](const T& p) { return p.CasillaDTE; }),
          Valor<T>("RecibeFacturasDeCompra", [](const T& p) { return p.RecibeFacturasDeCompra; }),
          Valor<T>("CodigoRetencionFacturaCompra", [](const T& p) { return p.CodigoRetencionFacturaCompra; }),
          Valor<T>("MaxItems", [](const T& p) { return p.MaxItems; }),
          Valor<T>("PaginaBoletas", [](const T& p) { return p.PaginaBoletas; }),
          Valor<T>("EmiteFacturaExentaTerritorioPreferencial",
                   [](const T& p) { return p.EmiteFacturaExentaTerritorioPreferencial; }),
          Objeto<T>("rut", &ClaseRUT, [](const T& p) -> const void* { return p.rut(); }),
      });
  return c;
}

QByteArray TimbreParaImprimir(const TDocumento& Documento) {
  // The document's own part keeps the stamp once read; a copy would parse the whole DTE again.
  if (TDocumentoElectronico* propia = Documento.RefDTE()) return propia->GetTimbreSII();
  // Without a kept part, a clone is made and destroyed once its stamp has been copied out; a
  // document with no electronic part gives an empty array.
  const std::unique_ptr<TDocumentoElectronico> parte = Documento.CloneDTE();
  return parte ? parte->GetTimbreSII() : QByteArray();
}

// Walks the path one segment at a time, keeping the current class and object together. For a
// TDocumento root, {"Cliente", "DireccionAsignada", "Comuna"} reads Cliente through
// ClaseDocumento, then switches to ClaseEmpresa and then to ClaseDireccion, and returns the Comuna
// value. Segment names are trimmed and matched ignoring case.
QVariant ResolverRutaPropiedad(const TClaseImprimible& Clase, const void* Objeto, const QStringList& Ruta) {
  const TClaseImprimible* clase = &Clase;
  const void* o = Objeto;
  for (int i = 0; i < Ruta.size(); ++i) {
    // This is checked before each segment, so a null root, or a null object returned by the
    // previous step, yields kValorObjetoNulo instead of being dereferenced.
    if (!o) return kValorObjetoNulo;
    const QString nombre = Ruta[i].trimmed();
    const bool ultimo = i == Ruta.size() - 1;
    if (!ultimo) {
      const TPropiedadImprimible* p = clase->Buscar(nombre);
      // Every segment but the last must be an Objeto property, and anything else raises an error.
      // The last segment, in contrast, only ever returns the kValor* results.
      if (!p || p->Tipo != TPropiedadImprimible::TTipo::Objeto)
        throw EVorelinPropiedadDesconocida(
            QStringLiteral("\"%1\" no es un objeto con propiedades de %2").arg(nombre, clase->Nombre));
      o = p->LeerObjeto(o);
      clase = &p->Clase();
      continue;
    }
    // Matches a last segment of the form Name['key']: "CamposExtra['Patente']" captures
    // "CamposExtra" and "Patente". The key is used as written, without trimming, and the greedy
    // capture keeps any inner quotes as part of the key.
    static const QRegularExpression diccionario(QStringLiteral("^([^[]+)\\['(.*)'\\]$"));
    const QRegularExpressionMatch m = diccionario.match(nombre);
    if (m.hasMatch()) {
      const TPropiedadImprimible* p = clase->Buscar(m.captured(1).trimmed());
      // This result also covers a name that exists but is not a dictionary.
      if (!p || p->Tipo != TPropiedadImprimible::TTipo::Diccionario) return kValorNoEncontrado;
      const QMap<QString, QString>* d = p->LeerDiccionario(o);
      if (!d) return kValorNoEncontrado;
      // A missing key gives QMap's default, an empty string, which counts as a valid value rather
      // than kValorNoEncontrado.
      return d->value(m.captured(2));
    }
    const TPropiedadImprimible* p = clase->Buscar(nombre);
    if (!p) return kValorNoEncontrado;
    // A last segment that names an object, or a dictionary without brackets, gives
    // kValorDesconocido instead of a value.
    if (p->Tipo != TPropiedadImprimible::TTipo::Valor) return kValorDesconocido;
    const QVariant v = p->LeerValor(o);
    // An invalid value, such as a ValorDeTipo reader returns on another document kind, counts as
    // not found.
    return v.isValid() ? v : kValorNoEncontrado;
  }
  return kValorDesconocido;  // an empty path names the object itself
}

namespace {

// Collects every value path below clase depth-first, in table order, and leaves out dictionary
// properties. With Prefijo "Documento", the results include "Documento.Emisor.Rut".
void Recorrer(const TClaseImprimible& clase, const QString& prefijo, int profundidad, QStringList& out) {
  for (const TPropiedadImprimible& p : clase.Propiedades) {
    const QString ruta = prefijo + u'.' + p.Nombre;
    switch (p.Tipo) {
      case TPropiedadImprimible::TTipo::Valor:
        out << ruta;
        break;
      case TPropiedadImprimible::TTipo::Objeto:
        // Descent stops once profundidad reaches 4, so at most five class levels are visited and
        // the recursion always ends, even if tables referred to each other in a cycle.
        if (profundidad < 4) Recorrer(p.Clase(), ruta, profundidad + 1, out);
        break;
      case TPropiedadImprimible::TTipo::Diccionario:
        break;
    }
  }
}

}  // namespace

QStringList RutasPropiedades(const TClaseImprimible& Clase, const QString& Prefijo) {
  QStringList out;
  Recorrer(Clase, Prefijo, 0, out);
  // Paths are sorted ignoring case; std::sort is not stable, so paths that differ only in case may
  // come out in either order.
  std::sort(out.begin(), out.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  return out;
}

}  // namespace vorelin
