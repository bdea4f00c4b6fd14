/*
 * Builds the invoice used by the report tests. Fixture files are read from the
 * VORELIN_REPORT_FIXTURES folder. TFacturaPrueba fills three named table data sets and a
 * TFacturaElectronica with the same lines, so totals computed from the document match the printed
 * rows. Preparar then clones a template and gives it this object's data sets, the report formatter
 * and the totals block. The object must be constructed first and kept alive while any report from
 * Preparar is in use, because the report is handed the addresses of its members.
 */
#pragma once
// The invoice of the report tests, screenshots and benchmark: the template
// tests/fixtures/report/factura-prueba.json with a master record, lines and references filled
// as the report module does, the TED fixture as the stamp, and the document behind the totals.

#include "base/Currency.h"
#include "model/CalculaDetalle.h"
#include "model/Empresa.h"
#include "model/Factura.h"
#include "platform/report/Report.h"
#include "reports/FormatoReporte.h"
#include "reports/Totales.h"

#include <QFile>

#include <memory>
#include <stdexcept>

namespace vorelin::test {

// Throws std::runtime_error naming the file when it can't be opened, so a missing fixture fails
// the run instead of giving empty bytes.
inline QByteArray LeerFixtureReporte(const QString& nombre) {
  QFile f(QStringLiteral(VORELIN_REPORT_FIXTURES) + u'/' + nombre);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("missing fixture " + nombre.toStdString());
  return f.readAll();
}

// The data set names are the ones the template refers to. The detail and reference sets declare
// their columns up front, and their row maps use exactly those keys.
struct TFacturaPrueba {
  TTableDataSet Master{QStringLiteral("frxMasterDataSet")};
  TTableDataSet Lineas{QStringLiteral("frxDetailDataSet"),
                       {QStringLiteral("Codigo"), QStringLiteral("Descripcion"), QStringLiteral("PrecioUnitario"),
                        QStringLiteral("Cantidad"), QStringLiteral("Descuento"), QStringLiteral("Precio")}};
  TTableDataSet Referencias{QStringLiteral("frxReferencesDataSet"),
                            {QStringLiteral("TipoDocRef"), QStringLiteral("Folio"), QStringLiteral("Fecha"),
                             QStringLiteral("RazonReferencia")}};
  TFacturaElectronica Documento;

  explicit TFacturaPrueba(int lineas, const QByteArray& ted) {
    Documento.InicializarValores(nullptr, 19, 0, 0, 0, QDate(2026, 3, 2), QDate());
    static const char* const kProductos[] = {"Diseño de señalética interior", "Impresión en vinilo adhesivo",
                                             "Instalación en terreno, Ñuñoa", "Letras corpóreas en acrílico"};
    // Line i costs 12500 + 7350*(i % 7), with quantity 1 + i % 4. For i = 5 that is 49250 times 2,
    // so the line price is 98500, the code is SRV-106 and the product is "Impresión en vinilo
    // adhesivo". The same code, text, quantity and price go into both Documento and Lineas, and
    // the discount is always 0.
    for (int i = 0; i < lineas; ++i) {
      const Currency precio = Currency::fromInt(12500 + 7350 * (i % 7));
      const Currency cantidad = Currency::fromInt(1 + i % 4);
      // arg(101 + i, 3, 10, '0') pads the number to three digits, so the first line is SRV-101.
      Documento.Add(TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("SRV-%1").arg(101 + i, 3, 10, QLatin1Char('0')),
                                                      QString::fromUtf8(kProductos[i % 4]), cantidad, precio));
      Lineas.AddRow({{QStringLiteral("Codigo"), QStringLiteral("SRV-%1").arg(101 + i, 3, 10, QLatin1Char('0'))},
                     {QStringLiteral("Descripcion"), QString::fromUtf8(kProductos[i % 4])},
                     {QStringLiteral("PrecioUnitario"), QVariant::fromValue(precio)},
                     {QStringLiteral("Cantidad"), QVariant::fromValue(cantidad)},
                     {QStringLiteral("Descuento"), 0},
                     {QStringLiteral("Precio"), QVariant::fromValue(precio * cantidad)}});
    }
    // Refrescar runs once, after every line has been added, so the document's totals cover all of
    // them.
    Documento.Refrescar(true);
    Referencias.AddRow({{QStringLiteral("TipoDocRef"), QStringLiteral("Orden de compra")},
                        {QStringLiteral("Folio"), QStringLiteral("OC-4471")},
                        {QStringLiteral("Fecha"), QDate(2026, 2, 20)},
                        {QStringLiteral("RazonReferencia"), QStringLiteral("Según cotización aprobada")}});
    // One master row holds the issuer, the customer, folio 1500, the date texts and the TED bytes
    // as the stamp, each keyed by the field path the template prints.
    Master.AddRow({{QStringLiteral("Documento.Emisor.RazonSocial"), QStringLiteral("SERVICIOS DE PRUEBA ÑUÑOA SPA")},
                   {QStringLiteral("Documento.Emisor.Giro"), QStringLiteral("Diseño gráfico, impresión y señalética")},
                   {QStringLiteral("Documento.Emisor.Direccion"), QStringLiteral("Av. Irarrázaval 2401, of. 305")},
                   {QStringLiteral("Documento.Emisor.Comuna"), QStringLiteral("Ñuñoa")},
                   {QStringLiteral("Documento.Emisor.Ciudad"), QStringLiteral("Santiago")},
                   {QStringLiteral("Documento.Emisor.Fono"), QStringLiteral("+56 2 2345 6789")},
                   {QStringLiteral("Setup.Website"), QStringLiteral("www.serviciosnunoa.cl")},
                   {QStringLiteral("Documento.Emisor.RutFormato"), QStringLiteral("76.543.210-3")},
                   {QStringLiteral("Documento.NombreDocumento"), QStringLiteral("Factura Electrónica")},
                   {QStringLiteral("Documento.NumeroDeFolio"), 1500},
                   {QStringLiteral("System.DireccionRegionalSII"), QStringLiteral("SANTIAGO ORIENTE")},
                   {QStringLiteral("Documento.Cliente.RazonSocial"), QStringLiteral("COMERCIAL ÑUÑOA LIMITADA")},
                   {QStringLiteral("Documento.Cliente.RutFormato"), QStringLiteral("77.777.777-7")},
                   {QStringLiteral("Documento.Cliente.Giro"), QStringLiteral("Venta al por menor")},
                   {QStringLiteral("Documento.FechaTextoLargo"), QStringLiteral("2 de marzo de 2026")},
                   {QStringLiteral("Documento.Cliente.Direccion"), QStringLiteral("José Pedro Alessandri 1166")},
                   {QStringLiteral("Documento.Cliente.Comuna"), QStringLiteral("Ñuñoa")},
                   {QStringLiteral("Texto Timbre SII"), QStringLiteral("Res. 80 de 2014\nVerifique documento: www.sii.cl")},
                   {QStringLiteral("Documento.TimbreSII_Impresion"), ted}});
  }

  // A template copy with the data sets, the formatter and the totals block.
  std::unique_ptr<TReport> Preparar(const TReport& plantilla) {
    // The template is cloned, so the caller's copy stays untouched and can prepare several
    // reports.
    auto r = plantilla.Clone();
    // The report gets the addresses of this object's data sets, not copies, so it must not be used
    // after this TFacturaPrueba is gone.
    r->RegisterDataSet(&Master);
    r->RegisterDataSet(&Lineas);
    r->RegisterDataSet(&Referencias);
    r->SetFormatter(FormatoValorReporte);
    // The totals block comes from Documento, so it follows the lines built in the constructor.
    AgregarTotalizadores(*r, Documento);
    return r;
  }
};

}  // namespace vorelin::test
