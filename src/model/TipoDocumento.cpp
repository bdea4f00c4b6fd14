/*
 * Converts between internal document kinds and SII codes, names, abbreviations and states by
 * looking them up in constant tables, and keeps the process-wide SII environment. Tipos holds one
 * row per kind in kind order, so Fila reaches a kind with t - 1 once EnRango has bounded it;
 * Estados follows TEstadoDocumentoSII order the same way. The environment lives in a
 * function-local optional guarded by a mutex, so ConfigurarAmbienteSII must run before AmbienteSII
 * or ServidorSII(), which raise while it is empty.
 */
#include "model/TipoDocumento.h"

#include "base/Currency.h"
#include "core/Utils.h"

#include <mutex>
#include <optional>

namespace vorelin {

namespace {

// One row of Tipos: display name, abbreviation and SII code, where code 0 marks the one kind with
// no SII code (kind 2), so both conversions treat that kind as unmapped.
struct TFilaTipo {
  const char16_t* Nombre;
  const char16_t* Abreviatura;
  int32_t CodigoSII;  // 0: none
};

// Indexed by kind − 1.
constexpr TFilaTipo Tipos[] = {
    {u"Factura", u"F", 30},
    {u"Cotización", u"COT", 0},
    {u"Factura de compra", u"FC", 45},
    {u"Guía de despacho", u"GD", 50},
    {u"Orden de compra", u"OC", 801},
    {u"Nota de crédito", u"NC", 60},
    {u"Factura electrónica", u"FE", 33},
    {u"Nota de crédito electrónica", u"NCE", 61},
    {u"Nota de débito", u"ND", 55},
    {u"Nota de débito electrónica", u"NDE", 56},
    {u"Factura de compra electrónica", u"FCE", 46},
    {u"Factura No Afecta o Exenta Electrónica", u"FNE", 34},
    {u"Factura de venta bienes y servicios no afectos o exentos de IVA", u"FN", 32},
    {u"Declaración de Ingreso", u"DIN", 914},
    {u"Guía de Despacho Electrónica", u"GDE", 52},
    {u"Liquidación Factura", u"LF", 40},
    {u"Liquidación Factura Electrónica", u"LFE", 43},
    {u"Boleta", u"B", 35},
    {u"Boleta No Afecta o Exenta", u"BE", 38},
    {u"Vale Comprobante Pago Electrónico", u"VT", 48},
    {u"Factura de Exportación", u"FEX", 101},
    {u"Nota de Débito de Exportación", u"NDEX", 104},
    {u"Nota de Crédito de Exportación", u"NCEX", 106},
    {u"Factura de Exportación Electrónica", u"FEXE", 110},
    {u"Nota de Débito de Exportación Electrónica", u"NDEXE", 111},
    {u"Nota de Crédito de Exportación Electrónica", u"NCEXE", 112},
    {u"Boleta Electrónica", u"BEL", 39},
    {u"Boleta No Afecta o Exenta Electrónica", u"BELE", 41},
    {u"Factura de ventas a empresas del territorio preferencial", u"FEXTP", 901},
};
// Holds the table at exactly one row per kind 1..29; adding an enumerator without a row, or the
// reverse, stops the build instead of shifting Fila's t - 1 indexing.
static_assert(std::size(Tipos) == TipoDocumentoMaximo);

// Every lookup into Tipos passes through this first, since TTipoDocumento values formed from
// stored data can be 0 or above 29.
bool EnRango(TTipoDocumento t) {
  return t >= TipoDocumentoMinimo && t <= TipoDocumentoMaximo;
}

// Unchecked: kind 7 reads Tipos[6], so callers must have passed EnRango or this reads outside the
// array.
const TFilaTipo& Fila(TTipoDocumento t) {
  return Tipos[t - 1];
}

bool EnLista(TTipoDocumento t, std::initializer_list<int> l) {
  for (int v : l)
    if (v == t) return true;
  return false;
}

struct TFilaEstado {
  const char16_t* Codigo;
  const char16_t* Texto;
};

// Rows are in the same order as TEstadoDocumentoSII, so a state's value is its row index; the
// final row, with an empty code, belongs to idNoConsultado.
constexpr TFilaEstado Estados[] = {
    {u"EMP", u"La empresa no está autorizada a emitir documentos tributarios electrónicos"},
    {u"TMD", u"Existe Nota de Débito que modifica los textos del documento"},
    {u"TMC", u"Existe Nota de Crédito que modifica los textos del documento"},
    {u"MMD", u"Existe Nota de Débito que modifica los montos del documento"},
    {u"MMC", u"Existe Nota de Crédito que modifica los montos del documento"},
    {u"AND", u"Existe Nota de Débito que anula el documento"},
    {u"ANC", u"Existe Nota de Crédito que anula el documento"},
    {u"DOK", u"Documento recibido y verificado por el SII"},
    {u"DNK", u"El documento fue recibido por el SII, pero los datos no coinciden con los registrados"},
    {u"FNA", u"Documento no autorizado"},
    {u"FAN", u"Documento anulado"},
    {u"FAU", u"Documento no recibido por el SII"},
    {u"", u"Documento aún no verificado en el SII"},
};

}  // namespace

int32_t TipoDocumentoACodigoSII(TTipoDocumento Tipo) {
  // Example: tdFacturaElectronica (7) reads Tipos[6] and returns 33; tdCotizacion (2) has code 0
  // and raises.
  if (!EnRango(Tipo) || Fila(Tipo).CodigoSII == 0)
    throw EVorelinDocumentoSinEquivalenciaEnSII(QStringLiteral("Tipo de documento ") + QString::number(Tipo) +
                                                QStringLiteral(" no tiene equivalencia en el SII"));
  return Fila(Tipo).CodigoSII;
}

TTipoDocumento CodigoSIIATipoDocumento(int32_t Codigo) {
  // Code 0 is skipped because it marks kind 2 as having no SII code; without this check 0 would
  // come back as tdCotizacion. The codes in Tipos are distinct, so the first match is the only
  // one: 61 returns kind 8.
  if (Codigo != 0)
    for (int t = TipoDocumentoMinimo; t <= TipoDocumentoMaximo; ++t)
      if (Tipos[t - 1].CodigoSII == Codigo) return static_cast<TTipoDocumento>(t);
  throw EDocumentoSIISinEquivalenciaInterna(QStringLiteral("Tipo de documento SII ") +
                                            QString::number(Codigo) +
                                            QStringLiteral(" no tiene equivalencia interna"));
}

const QList<TTipoDocumentoSII>& TiposDocumentoSII() {
  // Built once, on the first call, as a function-local static that is initialized once even with
  // concurrent callers; it lives for the rest of the program, so the returned reference stays
  // valid, and the order of filas is kept.
  static const QList<TTipoDocumentoSII> tipos = [] {
    const struct {
      int32_t v;
      const char16_t* n;
    } filas[] = {
        {30, u"Factura"},
        {32, u"Factura de Venta Bienes y Servicios no Afectos o Exentos de IVA"},
        {35, u"Boleta"},
        {38, u"Boleta exenta"},
        {45, u"Factura de Compra"},
        {48, u"Vale comprobante de Pago Medio Electrónico"},
        {55, u"Nota de Débito"},
        {60, u"Nota de Crédito"},
        {103, u"Liquidación"},
        {40, u"Liquidación Factura"},
        {43, u"Liquidación Factura Electrónica"},
        {33, u"Factura Electrónica"},
        {34, u"Factura No Afecta o Exenta Electrónica"},
        {39, u"Boleta Electrónica"},
        {41, u"Boleta Exenta Electrónica"},
        {46, u"Factura de Compra Electrónica."},
        {56, u"Nota de Débito Electrónica"},
        {61, u"Nota de Crédito Electrónica"},
        {50, u"Guía de Despacho"},
        {52, u"Guía de Despacho Electrónica"},
        {110, u"Factura de Exportación Electrónica"},
        {111, u"Nota de Débito de Exportación Electrónica"},
        {112, u"Nota de Crédito de Exportación Electrónica"},
        {801, u"Orden de Compra"},
        {802, u"Nota de pedido"},
        {803, u"Contrato"},
        {804, u"Resolución"},
        {805, u"Proceso ChileCompra"},
        {806, u"Ficha ChileCompra"},
        {807, u"DUS"},
        {808, u"B/L (Conocimiento de embarque)"},
        {809, u"AWB (Air Will Bill)"},
        {809, u"AWB"},
        {810, u"MIC/DTA"},
        {810, u"MIC (MANIFIESTO INTERNACIONAL)"},
        {811, u"Carta de Porte"},
        {812, u"Resolución del SNA donde califica Servicios de Exportación"},
        {812, u"RESOLUCION SNA"},
        {813, u"Pasaporte"},
        {814, u"Certificado de Depósito Bolsa Prod. Chile."},
        {815, u"Vale de Prenda Bolsa Prod. Chile"},
        {901, u"Factura de ventas a empresas del territorio preferencial ( Res. Ex. N° 1057, del 25.04.85)"},
    };
    QList<TTipoDocumentoSII> l;
    for (const auto& f : filas) l.append({QString::fromUtf16(f.n), f.v});
    return l;
  }();
  return tipos;
}

QString NombreTipoDocumentoSII(int32_t Codigo) {
  // Codes with a fixed name are answered here; every other code falls through to the reference
  // list or to Desconocido.
  switch (Codigo) {
    case 30:
      return QStringLiteral("factura");
    case 32:
      return QStringLiteral("factura de venta bienes y servicios no afectos o exentos de IVA");
    case 33:
      return QStringLiteral("Factura Electrónica");
    case 34:
      return QStringLiteral("Factura No Afecta o Exenta Electrónica");
    case 35:
      return QStringLiteral("Boleta");
    case 38:
      return QStringLiteral("Boleta exenta");
    case 39:
      return QStringLiteral("Boleta Electrónica");
    case 40:
      return QStringLiteral("Liquidación Factura");
    case 41:
      return QStringLiteral("Boleta Exenta Electrónica");
    case 43:
      return QStringLiteral("Liquidación-Factura Electrónica");
    case 45:
      return QStringLiteral("factura de compra");
    case 46:
      return QStringLiteral("Factura de Compra Electrónica.");
    case 48:
      return QStringLiteral("Vale comprobante de Pago Medio Electrónico");
    case 50:
      return QStringLiteral("Guía de Despacho");
    case 52:
      return QStringLiteral("Guía de Despacho Electrónica");
    case 55:
      return QStringLiteral("nota de débito");
    case 56:
      return QStringLiteral("Nota de Débito Electrónica");
    case 60:
      return QStringLiteral("nota de crédito");
    case 61:
      return QStringLiteral("Nota de Crédito Electrónica");
    case 103:
      return QStringLiteral("Liquidación");
    case 110:
      return QStringLiteral("Factura de Exportación Electrónica");
    case 111:
      return QStringLiteral("Nota de Débito de Exportación Electrónica");
    case 112:
      return QStringLiteral("Nota de Crédito de Exportación Electrónica");
    default:
      break;
  }
  // Only 801 to 815 and 901 are looked up in the reference list; codes that kinds do use, such as
  // 914 or 101, are in neither place and return Desconocido.
  if ((Codigo >= 801 && Codigo <= 815) || Codigo == 901)
    for (const TTipoDocumentoSII& t : TiposDocumentoSII())
      if (t.Valor == Codigo) return t.Nombre;  // the first name where a code is listed twice
  return QStringLiteral("Desconocido");
}

QString NombreTipoDocumento(TTipoDocumento Tipo) {
  return EnRango(Tipo) ? QString::fromUtf16(Fila(Tipo).Nombre) : QString();
}

QString AbreviaturaTipoDocumento(TTipoDocumento Tipo) {
  return EnRango(Tipo) ? QString::fromUtf16(Fila(Tipo).Abreviatura) : QString();
}

// Each predicate tests the kind number against a fixed list, so a new kind must be added to the
// right lists by hand; 0 and out-of-range values are in none of them.
bool EsTipoDTE(TTipoDocumento Tipo) {
  return EnLista(Tipo, {7, 8, 10, 11, 12, 15, 17, 24, 25, 26});
}
bool EsTipoExento(TTipoDocumento Tipo) {
  return EnLista(Tipo, {12, 13, 21, 22, 23, 24, 25, 26, 29});
}
bool EsBoletaElectronica(TTipoDocumento Tipo) {
  return EnLista(Tipo, {27, 28});
}
bool EsCedible(TTipoDocumento Tipo) {
  return EnLista(Tipo, {7, 11, 12, 15, 17});
}

// Maps each paper kind to its electronic counterpart, e.g. tdFacturaExenta (13) to
// tdFacturaExentaElectronica (12); electronic kinds, receipts, quotations and the rest reach
// default and raise.
TTipoDocumento EquivalenteElectronico(TTipoDocumento Tipo) {
  switch (Tipo) {
    case tdFactura:
      return tdFacturaElectronica;
    case tdFacturaCompra:
      return tdFacturaCompraElectronica;
    case tdGuiaDespacho:
      return tdGuiaDespachoElectronica;
    case tdNotaCredito:
      return tdNotaCreditoElectronica;
    case tdNotaDebito:
      return tdNotaDebitoElectronica;
    case tdFacturaExenta:
      return tdFacturaExentaElectronica;
    case tdLiquidacionFactura:
      return tdLiquidacionFacturaElectronica;
    case tdFacturaExportacion:
      return tdFacturaExportacionElectronica;
    case tdNotaDebitoExportacion:
      return tdNotaDebitoExportacionElectronica;
    case tdNotaCreditoExportacion:
      return tdNotaCreditoExportacionElectronica;
    default:
      throw Exception(QStringLiteral("Documento no tiene equivalente electrónico"));
  }
}

TEstadoDocumentoSII EstadoSIIDesdeCodigo(const QString& Codigo) {
  const QString c = Trim(Codigo);
  // The loop stops before idNoConsultado, so that state's row is never matched and the state
  // cannot be produced from text; leading and trailing spaces were trimmed off above, so " DOK "
  // still gives row 7.
  for (int i = 0; i < idNoConsultado; ++i)
    if (c == QStringView(Estados[i].Codigo)) return static_cast<TEstadoDocumentoSII>(i);
  throw EVorelinEstadoSIINoReconocido(QStringLiteral("Estado \"%1\" no es un estado válido").arg(c));
}

QString CodigoEstadoDocumentoSII(TEstadoDocumentoSII Estado) {
  // The enum is unsigned, so this single upper bound keeps the index inside Estados;
  // idNoConsultado reads the last row.
  return Estado <= idNoConsultado ? QString::fromUtf16(Estados[Estado].Codigo) : QString();
}

QString DescripcionEstadoDocumentoSII(TEstadoDocumentoSII Estado) {
  return Estado <= idNoConsultado ? QString::fromUtf16(Estados[Estado].Texto) : QString();
}

QString DescripcionIVANoRecuperable(int32_t Codigo) {
  switch (Codigo) {
    case 1:
      return QStringLiteral("Compras destinadas a IVA a generar operaciones no gravados o exentas");
    case 2:
      return QStringLiteral("Facturas de proveedores registradas fuera de plazo");
    case 3:
      return QStringLiteral("Gastos rechazados");
    case 4:
      return QStringLiteral("Entregas gratuitas (premios, bonificaciones etc.) recibidas");
    default:
      return QStringLiteral("Otros");
  }
}

TIndicadorFacturacionExencion IndicadorExencionDesdeCodigo(int32_t Codigo) {
  // The cast maps code n to the enumerator whose value is n, so it depends on those enumerators
  // being numbered like the codes; 0, 7 or a negative code becomes tifAfecto.
  return (Codigo >= 1 && Codigo <= 6) ? static_cast<TIndicadorFacturacionExencion>(Codigo) : tifAfecto;
}

namespace {
// Function-local statics, created on first use, so the lock and the environment exist before any
// caller reaches them, whatever the static initialization order across files.
std::mutex& MutexAmbiente() {
  static std::mutex m;
  return m;
}
std::optional<TAmbienteSII>& AmbienteActivo() {
  static std::optional<TAmbienteSII> a;
  return a;
}
}  // namespace

void ConfigurarAmbienteSII(const TAmbienteSII& Ambiente) {
  const std::lock_guard lock(MutexAmbiente());
  // Replaces the flag and the hosts together under the lock, so a reader never sees a mix of old
  // and new values.
  AmbienteActivo() = Ambiente;
}

QString ServidorSII(bool Certificacion, const TServidoresSII& Servidores) {
  return Certificacion ? Servidores.Certificacion : Servidores.Produccion;
}

TAmbienteSII AmbienteSII() {
  // The environment is copied out under the lock and checked after release, so the exception is
  // raised without holding the mutex and the caller keeps a snapshot that later reconfiguration
  // does not change.
  std::optional<TAmbienteSII> a;
  {
    const std::lock_guard lock(MutexAmbiente());
    a = AmbienteActivo();
  }
  if (!a)
    throw EVorelinAmbienteSIINoConfigurado(
        QStringLiteral("El ambiente del SII (producción o certificación) no ha sido configurado"));
  return *a;
}

QString ServidorSII() {
  // Reads the environment once, so the flag and the host list come from the same configuration.
  const TAmbienteSII a = AmbienteSII();
  return ServidorSII(a.Certificacion, a.Servidores);
}

int64_t Redondear(long double Valor) {
  return RoundTiesToEven(Valor);
}

}  // namespace vorelin
