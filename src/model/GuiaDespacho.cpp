/*
 * Gives the texts of a guide's transfer motive and dispatch kind, copies and validates both, and
 * finds the invoice a guide refers to. getFactura scans the guide's references and converts the
 * chosen one's type and folio to numbers. It records them with the reference date in the guide,
 * then asks the supplied factory for the stored invoice by kind, issuer and folio.
 */
#include "model/GuiaDespacho.h"

#include "core/Formato.h"
#include "core/VorelinTypes.h"
#include "model/Descuento.h"

namespace vorelin {

namespace {

// A whole number in the 32-bit range, else EConvertError.
int32_t TextoAEntero(const QString& texto) {
  // Parsing into 64 bits first lets an out-of-range number such as 3000000000 be rejected after it
  // parses. A non-number and an out-of-range number both raise the same EConvertError.
  int64_t n = 0;
  if (!ParseInt64(texto, n) || n < INT32_MIN || n > INT32_MAX)
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(texto));
  return static_cast<int32_t>(n);
}

}  // namespace

QString TextoMotivoGuia(TMotivoGuia Motivo) {
  switch (Motivo) {
    case mgVenta:
      return QString::fromUtf8("Operación constituye venta");
    case mgVentaPorEfectuar:
      return QStringLiteral("Ventas por efectuar");
    case mgConsignacion:
      return QStringLiteral("Consignaciones");
    case mgEntregaGratuita:
      return QStringLiteral("Entrega gratuita");
    case mgTrasladoInterno:
      return QStringLiteral("Traslados internos");
    case mgOtrosTrasladosNoVenta:
      return QStringLiteral("Otros traslados no venta");
    case mgDevolucion:
      return QString::fromUtf8("Guía de devolución");
    case mgTrasladoExportacion:
      return QString::fromUtf8("Traslado para exportación (no venta)");
    case mgVentaExportacion:
      return QString::fromUtf8("Venta para exportación");
    default:
      return QString();
  }
}

QString TextoTipoDespacho(TTipoDespacho Tipo) {
  switch (Tipo) {
    case tdpPorCuentaReceptor:
      return QStringLiteral("Despacho por cuenta del receptor del documento");
    case tdpPorCuentaEmisorACliente:
      return QStringLiteral("Despacho por cuenta del emisor a instalaciones del cliente");
    case tdpPorCuentaEmisorOtrasInstalaciones:
      return QStringLiteral("Despacho por cuenta del emisor a otras instalaciones (p.e., entrega en obra)");
    default:
      return QString();
  }
}

QString TGuiaDespacho::getNombreDocumento() const {
  return NombreTipoDocumento(tdGuiaDespacho);
}
QString TGuiaDespachoElectronica::getNombreDocumento() const {
  return NombreTipoDocumento(tdGuiaDespachoElectronica);
}

QString TGuiaDespacho::GetDescripcionMotivoGuia() const {
  return TextoMotivoGuia(FMotivoGuia);
}
QString TGuiaDespacho::GetDescripcionTipoDespacho() const {
  return TextoTipoDespacho(FTipoDespacho);
}

void TGuiaDespacho::CopyHeader(const TDocumento& Source, bool NewDoc) {
  TDocumento::CopyHeader(Source, NewDoc);
  // A source of another document class leaves this guide's motive and dispatch kind as they were.
  if (const auto* g = dynamic_cast<const TGuiaDespacho*>(&Source)) {
    FMotivoGuia = g->FMotivoGuia;
    FTipoDespacho = g->FTipoDespacho;
  }
}

void TGuiaDespacho::ValidarParaEmision() {
  TDocumento::ValidarParaEmision();
  // The dispatch check comes first, so a guide with neither field set reports the dispatch kind.
  // An internal transfer (motive 5) may keep dispatch kind 0.
  if (FMotivoGuia != mgTrasladoInterno &&
      (FTipoDespacho < tdpPorCuentaReceptor || FTipoDespacho > tdpPorCuentaEmisorOtrasInstalaciones))
    throw ERangeError(QStringLiteral("Valor de Tipo de Despacho incorrecto"));
  if (FMotivoGuia < mgVenta || FMotivoGuia > mgVentaExportacion)
    throw ERangeError(QString::fromUtf8("Valor de Motivo Guía incorrecto"));
}

std::unique_ptr<TDocumento> TGuiaDespacho::getFactura(IDocumentoFactory& Factory) {
  const TAttachment* ref = nullptr;
  // The loop does not stop at a match. With a reference of type 30 followed by one of type 32, the
  // 32 one is used.
  for (const auto& a : FAttachments)
    if (a->TipoDocRef() == QLatin1String("30") || a->TipoDocRef() == QLatin1String("32")) ref = a.get();
  if (!ref) return nullptr;
  // Converted before anything is recorded, so a bad folio leaves the guide unchanged.
  const int32_t tipo = TextoAEntero(ref->TipoDocRef());
  const int32_t folio = TextoAEntero(ref->DocRef());
  FTipoFacturaReferida = tipo;
  FFolioFacturaReferida = folio;
  FFechaFacturaReferida = ref->FechaReferencia();
  // A guide without an issuer searches with issuer number 0.
  const int32_t rutEmisor = FEmisor ? FEmisor->Rut() : 0;
  // The SII type code is turned back into the document kind the factory expects. The type, folio
  // and date were already recorded above, whatever the factory returns.
  return Factory.GetDocumentFromStore(CodigoSIIATipoDocumento(tipo), rutEmisor, folio);
}

}  // namespace vorelin
