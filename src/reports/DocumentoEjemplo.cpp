/*
 * Builds the documents the template designer previews with. DocumentoDeTipo turns the template
 * name into a document of the matching class, and CrearDocumentoEjemplo fills it with a customer,
 * an issuer taken from the setup, a folio, dates, three lines, a reference and, for the export
 * template, customs data, then refreshes it. The template name drives every variation:
 * "reportBoletasSimples" gets an anonymous customer and no reference, "reportFacturaExportacion" a
 * foreign address, exempt lines and customs data, and "reportLiquidacionFactura" a document type
 * on each line. TimbreEjemplo returns fixed stamp bytes.
 */
#include "reports/DocumentoEjemplo.h"

#include "core/VorelinSetup.h"
#include "model/BoletaElectronica.h"
#include "model/CalculaDetalle.h"
#include "model/DatosAduanas.h"
#include "model/Empresa.h"
#include "model/Factura.h"
#include "model/FacturaExportacion.h"
#include "model/FacturaLiquidacion.h"
#include "model/GuiaDespacho.h"

#include <QDate>

namespace vorelin {

namespace {

// Matches the name exactly and is case-sensitive. Only the two dispatch-guide templates also get a
// sale reason and a dispatch type. Any other name, including "reportFacturaElectronica" and
// "reportDefault", falls through to TFacturaElectronica.
std::unique_ptr<TDocumento> DocumentoDeTipo(const QString& p) {
  if (p == QLatin1String("reportGuiaDespachoElectronica")) {
    auto g = std::make_unique<TGuiaDespachoElectronica>();
    g->SetMotivoGuia(mgVenta);
    g->SetTipoDespacho(tdpPorCuentaEmisorACliente);
    return g;
  }
  if (p == QLatin1String("reportGuiaDespacho")) {
    auto g = std::make_unique<TGuiaDespacho>();
    g->SetMotivoGuia(mgVenta);
    g->SetTipoDespacho(tdpPorCuentaEmisorACliente);
    return g;
  }
  if (p == QLatin1String("reportLiquidacionFactura"))
    return std::make_unique<TLiquidacionFacturaElectronica>();
  if (p == QLatin1String("reportFacturaExportacion"))
    return std::make_unique<TFacturaExportacionElectronica>();
  if (p == QLatin1String("reportBoletasSimples")) return std::make_unique<TBoletaElectronica>();
  if (p == QLatin1String("reportFactura")) return std::make_unique<TFacturaVenta>();
  if (p == QLatin1String("reportCotizacion")) return std::make_unique<TCotizacion>();
  if (p == QLatin1String("reportOrdenDeCompra")) return std::make_unique<TOrdenCompra>();
  return std::make_unique<TFacturaElectronica>();
}

}  // namespace

std::unique_ptr<TDocumento> CrearDocumentoEjemplo(const QString& Plantilla, const TVorelinSetup* Setup) {
  std::unique_ptr<TDocumento> d = DocumentoDeTipo(Plantilla);
  const bool boleta = Plantilla == QLatin1String("reportBoletasSimples");
  const bool exportacion = Plantilla == QLatin1String("reportFacturaExportacion");
  // The receipt customer has a fixed identifier and empty contact fields. Every other template
  // gets a fully filled example company.
  auto cliente =
      boleta
          ? std::make_unique<TEmpresa>(66666666, QStringLiteral("Cliente"), QStringLiteral("Cliente anónimo"),
                                       QString(), QString(), QString(), QString())
          : std::make_unique<TEmpresa>(
                78123456, QStringLiteral("Cliente de ejemplo"), QStringLiteral("CLIENTE DE EJEMPLO LIMITADA"),
                QStringLiteral("Venta al por menor de artículos de oficina"),
                QStringLiteral("contacto@ejemplo.cl"), QStringLiteral("+56 2 2345 6789"), QString());
  // All four address parts switch together, so the export sample never mixes a foreign street with
  // a Chilean city.
  cliente->AddDireccion(exportacion ? QStringLiteral("1200 Brickell Avenue, Suite 400")
                                    : QStringLiteral("Av. Providencia 1234, of. 56"),
                        exportacion ? QStringLiteral("Miami") : QStringLiteral("Providencia"),
                        exportacion ? QStringLiteral("Miami") : QStringLiteral("Santiago"),
                        exportacion ? QStringLiteral("Estados Unidos") : QStringLiteral("Chile"));
  // Both dates depend on the day the preview runs, so the printed dates change from day to day.
  // The second date is always 30 days after the issue date.
  const QDate fecha = QDate::currentDate();
  d->InicializarValores(std::move(cliente), exportacion ? 0 : 19, 0, 0, 0, fecha, fecha.addDays(30));
  d->SetNumeroDeFolio(1234);
  d->SetFormaDePago(QStringLiteral("Crédito 30 días"));
  d->SetComentarios(QStringLiteral("Documento de ejemplo para el diseño de la plantilla."));
  // Without a setup, SetEmisor is never called, so this function gives the sample no issuer.
  if (Setup) {
    auto emisor = std::make_unique<TEmpresa>(Setup->rut().rut(), Setup->NombreFantasia, Setup->RazonSocial,
                                             Setup->Giro, Setup->Email, Setup->Fono, QString());
    emisor->AddDireccion(Setup->Direccion, Setup->Comuna, Setup->Ciudad, Setup->Pais);
    d->SetEmisor(std::move(emisor));
  }
  struct TLinea {
    const char* Codigo;
    const char* Descripcion;
    int Cantidad;
    int Precio;
  };
  // The line totals are 10 × 3990 = 39900, 4 × 2490 = 9960 and 1 × 5000 = 5000. Together they make
  // 54860, the same figure set as TotClauVenta below.
  static const TLinea kLineas[] = {{"ART-001", "Resma de papel carta 75 g (500 hojas)", 10, 3990},
                                   {"ART-014", "Archivador de palanca lomo ancho", 4, 2490},
                                   {"SRV-100", "Despacho a domicilio", 1, 5000}};
  for (const TLinea& l : kLineas) {
    const Currency cantidad = Currency::fromInt(l.Cantidad);
    const Currency precio = Currency::fromInt(l.Precio);
    // Export lines are built through CrearDetalleAutoExento and all other lines through
    // CrearDetalleAuto. Both receive 0 as their first argument.
    auto linea =
        exportacion
            ? TCalculaDetalle::CrearDetalleAutoExento(0, QString::fromLatin1(l.Codigo),
                                                      QString::fromUtf8(l.Descripcion), cantidad, precio)
            : TCalculaDetalle::CrearDetalleAuto(0, QString::fromLatin1(l.Codigo),
                                                QString::fromUtf8(l.Descripcion), cantidad, precio);
    // Only the liquidation template sets a document type on its lines, and it sets the same type
    // on all three.
    if (Plantilla == QLatin1String("reportLiquidacionFactura")) linea->SetTipoDocLiq(33);
    d->Add(std::move(linea));
  }
  // Receipts get no reference. Every other sample gets one reference dated seven days before the
  // issue date.
  if (!boleta)
    d->Attach(QStringLiteral("801"), QStringLiteral("OC-2041"), QStringLiteral("Orden de compra del cliente"),
              fecha.addDays(-7), 0, false);
  // Customs data and a single package record of 6 units are filled only for the export template.
  // The codes are fixed numeric values.
  if (exportacion) {
    TDatosAduanas& a = d->DatosAduanas();
    a.CodModVenta = 1;
    a.CodClauVenta = 5;
    a.TotClauVenta = Currency::fromInt(54860);
    a.CodViaTransp = 1;
    a.CodPtoEmbarque = 906;
    a.CodPtoDesemb = 174;
    a.CodUnidMedTara = 6;
    a.CodUnidPesoBruto = 6;
    a.CodUnidPesoNeto = 6;
    a.PesoBruto = Currency::fromInt(120);
    a.PesoNeto = Currency::fromInt(110);
    a.CodPaisRecep = 225;
    a.CodPaisDestin = 225;
    a.TpoMoneda = 13;
    a.FmaPagExp = 1;
    auto bulto = std::make_unique<TTipoBultos>();
    bulto->CodTpoBultos = 22;
    bulto->CantBultos = 6;
    bulto->Marcas = QStringLiteral("EJEMPLO 1-6");
    a.Bultos().push_back(std::move(bulto));
  }
  // Runs last so that it sees every line, the reference and the customs data added above.
  d->Refrescar(true);
  return d;
}

QByteArray TimbreEjemplo() {
  return QByteArrayLiteral(
      "<TED version=\"1.0\"><DD>EJEMPLO - ESTE DOCUMENTO NO TIENE TIMBRE ELECTRONICO</DD></TED>");
}

}  // namespace vorelin
