#pragma once
// What the report module tests, the designer tests, the screenshots and the benchmark share:
// the installation (setup and parameters of "Servicios de Prueba Ñuñoa SpA", a configuration
// folder), documents of several kinds with a real stamp (TSII_Timbre over a test CAF inside a
// stored DTE), windows that record what the module shows, and a module that keeps its stored
// templates in memory (for the screenshots, which run without a database).

#include "core/Parametros.h"
#include "core/RUT.h"
#include "core/VorelinSetup.h"
#include "core/XMLUtils.h"
#include "model/BoletaElectronica.h"
#include "model/CalculaDetalle.h"
#include "model/DocumentoElectronicoXML.h"
#include "model/Empresa.h"
#include "model/Factura.h"
#include "model/GuiaDespacho.h"
#include "platform/report/Report.h"
#include "reports/ReportsModule.h"
#include "sii/SII_Folios.h"
#include "sii/SII_Timbre.h"
#include "sii/SerializacionXML.h"
#include "sii/SiiTestSetup.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <vector>

namespace vorelin::test {

inline constexpr int32_t kRutEmpresa = 76543210;

// The installation: setup and parameters installed as the process-wide ones while it lives.
struct TInstalacionPrueba {
  QTemporaryDir Carpeta;
  TVorelinSetup Setup{Carpeta.path() + u'/'};
  TParametros Parametros;

  TInstalacionPrueba() {
    Setup.SetRut(TRUT(kRutEmpresa));
    Setup.RazonSocial = QStringLiteral("Servicios de Prueba Ñuñoa SpA");
    Setup.NombreFantasia = QStringLiteral("Prueba Ñuñoa");
    Setup.Giro = QStringLiteral("diseño gráfico, impresión y señalética");
    Setup.Direccion = QStringLiteral("Av. Irarrázaval 2401, of. 305");
    Setup.Comuna = QStringLiteral("Ñuñoa");
    Setup.Ciudad = QStringLiteral("Santiago");
    Setup.Pais = QStringLiteral("Chile");
    Setup.Fono = QStringLiteral("+56 2 2345 6789");
    Setup.Website = QStringLiteral("www.serviciosnunoa.cl");
    Setup.NumeroResolucion = 80;
    Setup.FechaResolucion = QDate(2014, 8, 22);
    Parametros.DireccionRegionalSII = QStringLiteral("SANTIAGO ORIENTE");
    Parametros.PaginaBoletas = QStringLiteral("boletas.serviciosnunoa.cl/verificar");
    SetGlobalSetup(&Setup);
    SetGlobalParametros(&Parametros);
  }
  ~TInstalacionPrueba() {
    SetGlobalSetup(nullptr);
    SetGlobalParametros(nullptr);
  }
  QString Ruta(const QString& archivo) const { return Carpeta.filePath(archivo); }
};

// Windows that keep what the module would show.
class TVentanasGrabadas : public IVentanasReportes {
 public:
  void MostrarVistaPrevia(std::unique_ptr<TReport> Reporte) override { Vistas.push_back(std::move(Reporte)); }
  bool ImprimirSinDialogo(const TReport& Reporte) override {
    if (HayImpresora) Impresos << Reporte.Name;
    return HayImpresora;
  }
  void Disenar(TReportsModule&, const QString& Plantilla) override { Disenos << Plantilla; }

  std::vector<std::unique_ptr<TReport>> Vistas;
  QStringList Impresos;
  QStringList Disenos;
  bool HayImpresora = false;
};

class TVentanasEnUso {
 public:
  explicit TVentanasEnUso(IVentanasReportes& v) : FAnterior(EstablecerVentanasReportes(&v)) {}
  ~TVentanasEnUso() { EstablecerVentanasReportes(FAnterior); }

 private:
  IVentanasReportes* FAnterior;
};

// A module whose stored templates are rows of a map.
class TModuloEnMemoria : public TReportsModule {
 public:
  explicit TModuloEnMemoria(TAjustesReportes Ajustes = {}, QStringList Campos = {})
      : TReportsModule(std::move(Ajustes), std::move(Campos)) {}
  bool LoadReportFromDatabase(TReport& Report, const QString& key) override {
    const auto it = Filas.find(key);
    if (it == Filas.end()) return false;
    auto leido = TReport::LoadFromJson(it->second);
    Report.Pages = std::move(leido->Pages);
    Report.Description = leido->Description;
    return true;
  }
  bool SaveReport(TReport& Report, bool) override {
    Filas[Report.Name] = Report.SaveToJson();
    return true;
  }
  std::map<QString, QByteArray> Filas;
};

// CAFs of the company by SII code, made once per process.
class TFoliosPrueba {
 public:
  static TFoliosPrueba& Instancia() {
    static TFoliosPrueba f;
    return f;
  }
  const TSII_Folios& Folios(int TipoDTE) {
    auto it = FFolios.find(TipoDTE);
    if (it == FFolios.end()) {
      TCAFRequest r;
      r.RE = TRUT::RutAsStringFormatoDTE(kRutEmpresa);
      r.RS = QStringLiteral(
          "SERVICIOS DE PRUEBA NUNOA SPA");  // the test CAF is written without encoding declaration
      r.TD = TipoDTE;
      r.D = 1;
      r.H = 5000;
      const TTestCAF caf = MakeTestCAF(FCarpeta.path(), r);
      it = FFolios.emplace(TipoDTE, std::make_unique<TSII_Folios>(caf.Xml, kRutEmpresa)).first;
    }
    return *it->second;
  }

 private:
  QTemporaryDir FCarpeta;
  std::map<int, std::unique_ptr<TSII_Folios>> FFolios;
};

// The issuer as the document store loads it: the company with its address.
inline std::unique_ptr<TEmpresa> EmisorPrueba(int32_t Rut = kRutEmpresa) {
  auto e = std::make_unique<TEmpresa>(
      Rut, QStringLiteral("Prueba Ñuñoa"), QStringLiteral("SERVICIOS DE PRUEBA ÑUÑOA SPA"),
      QStringLiteral("diseño gráfico, impresión y señalética"), QStringLiteral("contacto@serviciosnunoa.cl"),
      QStringLiteral("+56 2 2345 6789"), QString());
  e->AddDireccion(QStringLiteral("Av. Irarrázaval 2401, of. 305"), QStringLiteral("Ñuñoa"),
                  QStringLiteral("Santiago"), QStringLiteral("Chile"));
  return e;
}

inline std::unique_ptr<TEmpresa> ClientePrueba(int32_t Rut = 77777777) {
  auto c = std::make_unique<TEmpresa>(Rut, QStringLiteral("Comercial Ñuñoa"),
                                      QStringLiteral("Comercial Ñuñoa Limitada"),
                                      QStringLiteral("Venta al por menor"), QString(), QString(), QString());
  c->AddDireccion(QStringLiteral("José Pedro Alessandri 1166"), QStringLiteral("Ñuñoa"),
                  QStringLiteral("Santiago"), QStringLiteral("Chile"));
  return c;
}

// Lines with the products of the invoice fixture.
inline void AgregarLineas(TDocumento& d, int Lineas) {
  static const char* const kProductos[] = {"Diseño de señalética interior", "Impresión en vinilo adhesivo",
                                           "Instalación en terreno, Ñuñoa", "Letras corpóreas en acrílico"};
  for (int i = 0; i < Lineas; ++i)
    d.Add(TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("SRV-%1").arg(101 + i, 3, 10, QLatin1Char('0')),
                                            QString::fromUtf8(kProductos[i % 4]),
                                            Currency::fromInt(1 + i % 4),
                                            Currency::fromInt(12500 + 7350 * (i % 7))));
}

// Stamps the document with the CAF of its SII code and gives it the stored DTE holding the
// stamp, as issuing does. The document needs at least one line.
inline void Timbrar(TDocumento& d) {
  const int td = d.TipoDTE();
  TSII_Timbre timbre(&TFoliosPrueba::Instancia().Folios(td));
  timbre.Load(&d);
  TXmlDocPtr ted = timbre.Build(QDateTime(QDate(2026, 3, 2), QTime(10, 11, 12)), false);
  QByteArray tedXml = SerializarXMLSII(ted.get());
  tedXml = tedXml.mid(tedXml.indexOf("<TED"));
  const QByteArray folio = QByteArray::number(d.NumeroDeFolio());
  const QByteArray id = "F" + folio + "T" + QByteArray::number(td);
  const QByteArray dte =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      "<DTE xmlns=\"http://www.sii.cl/SiiDte\" version=\"1.0\"><Documento ID=\"" +
      id + "\"><Encabezado><IdDoc><TipoDTE>" + QByteArray::number(td) + "</TipoDTE><Folio>" + folio +
      "</Folio><FchEmis>2026-03-02</FchEmis></IdDoc></Encabezado>" + tedXml.trimmed() +
      "<TmstFirma>2026-03-02T10:11:12</TmstFirma></Documento></DTE>";
  TDocumentoElectronicoXML parte(d.TipoDocumentoID(), d.NumeroDeFolio());
  QBuffer b;
  b.setData(dte);
  b.open(QIODevice::ReadOnly);
  parte.CopyFromStream(b, false);
  d.AssignDTE(&parte);
}

// A stamped document of the company: kinds 7 (invoice), 15 (guide), 27 (receipt); others
// unstamped.
inline std::unique_ptr<TDocumento> DocumentoPrueba(TTipoDocumento Tipo, int64_t Folio = 1500,
                                                   int Lineas = 4) {
  std::unique_ptr<TDocumento> d;
  switch (Tipo) {
    case tdGuiaDespachoElectronica: {
      auto g = std::make_unique<TGuiaDespachoElectronica>();
      g->SetMotivoGuia(mgVenta);
      g->SetTipoDespacho(tdpPorCuentaEmisorACliente);
      d = std::move(g);
      break;
    }
    case tdBoletaElectronica:
      d = std::make_unique<TBoletaElectronica>();
      break;
    case tdCotizacion:
      d = std::make_unique<TCotizacion>();
      break;
    default:
      d = std::make_unique<TFacturaElectronica>();
      break;
  }
  d->InicializarValores(Tipo == tdBoletaElectronica ? ClientePrueba(66666666) : ClientePrueba(), 19, 0, 0, 0,
                        QDate(2026, 3, 2), QDate());
  d->SetEmisor(EmisorPrueba());
  d->SetNumeroDeFolio(Folio);
  AgregarLineas(*d, Lineas);
  d->Attach(QStringLiteral("801"), QStringLiteral("OC-4471"), QStringLiteral("Según cotización aprobada"),
            QDate(2026, 2, 20), 0, false);
  d->Refrescar(true);
  if (d->TipoDTE() > 0 && Lineas > 0) Timbrar(*d);
  return d;
}

}  // namespace vorelin::test
