// Received envelopes: documents built by the system are written as signed DTEs, enveloped,
// checked by the independent tools, and converted back field by field; the signature and
// stamp checks; the SII's own example; the conversion rules as one table; the progress log.
#include "bindings/EnvioDTE_v10.h"
#include "core/VorelinTypes.h"
#include "core/XMLUtils.h"
#include "model/CalculaDetalle.h"
#include "model/DocumentoElectronicoXML.h"
#include "model/Factura.h"
#include "model/FacturaExportacion.h"
#include "model/FacturaLiquidacion.h"
#include "model/FactoryDocumento.h"
#include "model/GuiaDespacho.h"
#include "model/ImpuestosFactory.h"
#include "model/NotaCredito.h"
#include "sii/ConversionDTE.h"
#include "sii/EnvioDTEReader.h"
#include "sii/EnvioPrueba.h"
#include "sii/SiiTestSetup.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// Progress lines as they come.
class TRegistroLineas final : public IReporteProgreso {
 public:
  void SetNumeroPasos(int) override {}
  void SetPasoActual(int) override {}
  void Log(const QString& msg) override { Lineas.append(msg); }
  QStringList Lineas;
};

Currency Dinero(const char* texto) {
  return Currency::fromString(std::string_view(texto));
}

std::unique_ptr<TEmpresa> Empresa(int32_t rut, const QString& razon, const QString& giro, const QString& dir,
                                  const QString& comuna, const QString& ciudad) {
  auto e = std::make_unique<TEmpresa>(rut, razon, razon, giro, QString(), QString(), QString());
  e->AddDireccion(dir, comuna, ciudad, QStringLiteral("Chile"));
  return e;
}

std::unique_ptr<TDetalle> Linea(int pos, const QString& codigo, const QString& nombre, const char* cantidad,
                                const char* precio) {
  auto d = std::make_unique<TDetalle>(pos, 0, codigo, nombre, Dinero(cantidad),
                                      Dinero(precio), Currency(), 0.0, 0, QString());
  TCalculaDetalle::Refrescar(*d);
  return d;
}

void Partes(TDocumento& doc, int64_t folio, const QDate& fecha) {
  doc.SetEmisor(Empresa(76543210, QString::fromUtf8("Proveedora Ñuñoa & Cía Ltda."), QStringLiteral("Ferretería"),
                        QStringLiteral("Av. Irarrázaval 123"), QString::fromUtf8("Ñuñoa"), QStringLiteral("Santiago")));
  doc.SetCliente(Empresa(60803000, QStringLiteral("Comprador S.A."), QStringLiteral("Servicios"),
                         QStringLiteral("Teatinos 120"), QStringLiteral("Santiago"), QStringLiteral("Santiago")));
  doc.SetNumeroDeFolio(folio);
  doc.SetFecha(fecha);
}

// The documents of the round trip, one of each branch and of the kinds with rules of their own.
std::vector<std::unique_ptr<TDocumento>> DocumentosDelSistema() {
  std::vector<std::unique_ptr<TDocumento>> docs;
  {
    auto f = CrearDocumento(tdFacturaElectronica);
    Partes(*f, 1001, QDate(2024, 2, 15));
    f->SetFechaVencimiento(QDate(2024, 3, 15));
    f->Add(Linea(0, QStringLiteral("P-1"), QStringLiteral("Martillo"), "2", "15000"));
    auto exenta = Linea(1, QStringLiteral("S-9"), QString::fromUtf8("Flete exento"), "1", "3500");
    TCalculaDetalle::SetExento(*exenta, tifExento);
    exenta->SetDescripcionExtendida(QStringLiteral("Despacho a regiones"));
    f->Add(std::move(exenta));
    f->AddDescuento(tpdPorcentaje, Currency::fromInt(10), QStringLiteral("Cliente frecuente"), tixAfecto);
    f->AddRecargo(tpdMontoFijo, Currency::fromInt(500), QStringLiteral("Embalaje"), tixExento);
    f->Attach(QStringLiteral("801"), QStringLiteral("OC-4500"), QStringLiteral("Orden de compra"), QDate(2024, 2, 10), 0,
              false);
    f->RefrescarRecalculandoImpuestos();
    docs.push_back(std::move(f));
  }
  {
    auto nc = CrearDocumento(tdNotaCreditoElectronica);
    Partes(*nc, 77, QDate(2024, 2, 20));
    dynamic_cast<TNotaCredito&>(*nc).SetMotivo(mnCorrigeMontos);
    nc->Add(Linea(0, QString(), QString::fromUtf8("Devolución de martillo"), "1", "15000"));
    nc->Attach(QStringLiteral("33"), QStringLiteral("1001"), QStringLiteral("Corrige montos"), QDate(2024, 2, 15), 0,
               false);
    nc->RefrescarRecalculandoImpuestos();
    docs.push_back(std::move(nc));
  }
  {
    auto g = CrearDocumento(tdGuiaDespachoElectronica);
    Partes(*g, 15, QDate(2024, 2, 16));
    auto& guia = dynamic_cast<TGuiaDespacho&>(*g);
    guia.SetMotivoGuia(mgTrasladoInterno);
    guia.SetTipoDespacho(tdpPorCuentaEmisorOtrasInstalaciones);
    g->Add(Linea(0, QStringLiteral("P-1"), QStringLiteral("Martillo"), "10", "0"));
    g->RefrescarRecalculandoImpuestos();
    docs.push_back(std::move(g));
  }
  {
    auto x = CrearDocumento(tdFacturaExportacionElectronica);
    Partes(*x, 5, QDate(2024, 2, 18));
    x->SetCliente(Empresa(55555555, QStringLiteral("Importadora Andina Inc."), QStringLiteral("Import"),
                          QStringLiteral("5th Avenue 100"), QStringLiteral("New York"), QStringLiteral("New York")));
    auto vino = Linea(0, QStringLiteral("V-1"), QStringLiteral("Vino tinto"), "120", "4500");
    TCalculaDetalle::SetExento(*vino, tifExento);
    x->Add(std::move(vino));
    TDatosAduanas& a = x->DatosAduanas();
    a.FmaPagExp = 1;
    a.CodModVenta = 1;
    a.CodClauVenta = 1;
    a.TotClauVenta = Dinero("540000.5");
    a.CodViaTransp = 1;
    a.NombreTransp = QStringLiteral("MSC Oriane");
    a.CodPtoEmbarque = 906;
    a.CodPtoDesemb = 217;
    a.Tara = 2;
    a.CodUnidMedTara = 10;
    a.PesoBruto = Dinero("1250.75");
    a.CodUnidPesoBruto = 6;
    a.PesoNeto = Dinero("1100.5");
    a.CodUnidPesoNeto = 6;
    a.TotItems = 1;
    auto bulto = std::make_unique<TTipoBultos>();
    bulto->CodTpoBultos = 75;
    bulto->CantBultos = 2;
    bulto->Marcas = QStringLiteral("AND-01");
    bulto->IdContainer = QStringLiteral("MSCU1234567");
    bulto->Sello = QStringLiteral("S-99");
    bulto->EmisorSello = QStringLiteral("Aduana");
    a.Bultos().push_back(std::move(bulto));
    a.MntFlete = Dinero("1200.25");
    a.MntSeguro = Dinero("300.5");
    a.CodPaisRecep = 225;
    a.CodPaisDestin = 225;
    a.TpoMoneda = 13;
    x->RefrescarRecalculandoImpuestos();
    a.OtraMoneda().TpoMoneda = 200;  // PESO CL
    a.OtraMoneda().TpoCambio = Dinero("950.5");
    a.OtraMoneda().MntExeOtraMnda = Dinero("513270000");
    a.OtraMoneda().MntTotOtrMnda = Dinero("513270000");
    docs.push_back(std::move(x));
  }
  {
    auto l = CrearDocumento(tdLiquidacionFacturaElectronica);
    Partes(*l, 300, QDate(2024, 2, 28));
    auto linea = Linea(0, QString(), QStringLiteral("Factura 33 folio 9 del mandante"), "1", "200000");
    linea->SetTipoDocLiq(33);
    l->Add(std::move(linea));
    l->ComisionesYOtrosCargos().Add(tcComision, QString::fromUtf8("Comisión de venta"), 5, 10000, 0, 1900);
    l->ComisionesYOtrosCargos().Add(tcOtrosCargos, QStringLiteral("Flete"), 0, 2000, 0, 380);
    l->RefrescarRecalculandoImpuestos();
    docs.push_back(std::move(l));
  }
  return docs;
}

class RecepcionEnvioTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = new QTemporaryDir();
    Pki = new TTestPKI(MakeTestPKI(Dir->path(), 1024, QStringLiteral("11111111-1")));
    const QString confianza = TTrustAnchors::FolderOf(Dir->path());
    QDir().mkpath(confianza);
    QFile::copy(Pki->CaCertFile, QDir(confianza).filePath(QStringLiteral("ca.pem")));
    Generador = new TGeneradorEnvio(Pki->Signer, TRsaKey::Generate(1024));
    Claves = new TClavesCAFSIIFijas();
    Claves->Agregar(100, Generador->ClaveSIIPem());
  }
  static void TearDownTestSuite() {
    delete Claves;
    delete Generador;
    delete Pki;
    delete Dir;
  }
  void SetUp() override { RegistrarClasesDocumento(); }
  void TearDown() override { OlvidarClasesDocumento(); }

  static TOpcionesVerificacion Opciones() { return OpcionesVerificacionInstalacion(Dir->path(), Claves); }

  static QString Archivo(const char* nombre, const QByteArray& datos) {
    const QString ruta = QDir(Dir->path()).filePath(QString::fromLatin1(nombre));
    writeFile(ruta, datos);
    return ruta;
  }

  static TEnvioRecibido Convertir(const QByteArray& envio, IReporteProgreso& progreso,
                                  const TEmpresa* propia = nullptr, const TOpcionesVerificacion& opciones = Opciones()) {
    QBuffer stream;
    stream.setData(envio);
    stream.open(QIODevice::ReadOnly);
    return ConvertirEnvioRecibido(stream, propia, QDate(2024, 3, 5), progreso, opciones);
  }

  static inline QTemporaryDir* Dir = nullptr;
  static inline TTestPKI* Pki = nullptr;
  static inline TGeneradorEnvio* Generador = nullptr;
  static inline TClavesCAFSIIFijas* Claves = nullptr;
};

void CompararEmpresa(const TEmpresa& a, const TEmpresa& b) {
  EXPECT_EQ(a.Rut(), b.Rut());
  EXPECT_EQ(a.RazonSocial(), b.RazonSocial());
  EXPECT_EQ(a.Nombre(), b.RazonSocial());
  EXPECT_EQ(a.Giro(), b.Giro());
  EXPECT_EQ(a.Direccion(), b.Direccion());
  EXPECT_EQ(a.Comuna(), b.Comuna());
  EXPECT_EQ(a.Ciudad(), b.Ciudad());
  EXPECT_EQ(a.Pais(), QStringLiteral("Chile"));
}

}  // namespace

TEST_F(RecepcionEnvioTest, DocumentsOfTheSystemComeBackFieldByFieldAndEveryCheckIsOk) {
  const auto originales = DocumentosDelSistema();
  QList<TDTEFirmado> dtes;
  for (const auto& d : originales) dtes.append(Generador->DTE(*d));
  const QByteArray envio = Generador->Envio(dtes);

  // What nobody here wrote says the file is right: the SII's schema, and xmlsec1 trusting only
  // the test CA, for the envelope in place and for each DTE as it was signed.
  const QString archivo = Archivo("envio-recibido.xml", envio);
  EXPECT_EQ(validateWithSchema(archivo, QStringLiteral("EnvioDTE_v10.xsd")), QString());
  const auto envelope = runCommand(
      QStringLiteral("xmlsec1"), {QStringLiteral("--verify"), QStringLiteral("--enabled-key-data"), QStringLiteral("x509"),
                                  QStringLiteral("--trusted-pem"), Pki->CaCertFile, QStringLiteral("--id-attr:ID"),
                                  QStringLiteral("SetDTE"), QStringLiteral("--node-xpath"),
                                  QStringLiteral("/*/*[local-name()='Signature']"), archivo});
  EXPECT_EQ(envelope.exitCode, 0) << envelope.err.toStdString();
  for (const TDTEFirmado& d : dtes) {
    const QString a = Archivo("dte.xml", d.Xml);
    EXPECT_EQ(validateWithSchema(a, QStringLiteral("DTE_v10.xsd")), QString()) << d.TipoDTE;
    const QString rama = d.TipoDTE == 43 ? QStringLiteral("Liquidacion")
                         : d.TipoDTE == 110 ? QStringLiteral("Exportaciones")
                                            : QStringLiteral("Documento");
    const auto r = runCommand(QStringLiteral("xmlsec1"),
                              {QStringLiteral("--verify"), QStringLiteral("--enabled-key-data"), QStringLiteral("x509"),
                               QStringLiteral("--trusted-pem"), Pki->CaCertFile, QStringLiteral("--id-attr:ID"), rama, a});
    EXPECT_EQ(r.exitCode, 0) << d.TipoDTE << r.err.toStdString();
  }

  TRegistroLineas progreso;
  const TEnvioRecibido recibido = Convertir(envio, progreso);
  ASSERT_EQ(recibido.Documentos.size(), originales.size());
  EXPECT_TRUE(recibido.Verificacion.TodoCorrecto());
  EXPECT_TRUE(recibido.Verificacion.FirmaEnvio.Integridad.EsCorrecta()) << recibido.Verificacion.FirmaEnvio.Integridad.Texto().toStdString();
  EXPECT_EQ(recibido.Verificacion.FirmaEnvio.RutFirmante, QStringLiteral("11111111-1"));
  for (size_t i = 0; i < originales.size(); ++i) {
    const TDocumento& o = *originales[i];
    const TDocumento& r = *recibido.Documentos[i];
    const TVerificacionDTE& v = recibido.Verificacion.DTEs[i];
    SCOPED_TRACE(o.NombreDocumento().toStdString());
    EXPECT_TRUE(v.Firma.Integridad.EsCorrecta()) << v.Resumen().toStdString();
    EXPECT_TRUE(v.Firma.CadenaConfiable) << v.Resumen().toStdString();
    EXPECT_EQ(v.Firma.Forma, QStringLiteral("en el DTE recortado")) << "signed on its own, verified cut out";
    EXPECT_TRUE(v.Timbre.EsCorrecta()) << v.Resumen().toStdString();
    EXPECT_TRUE(v.FirmaCAF.EsCorrecta()) << v.Resumen().toStdString();
    EXPECT_EQ(v.Folio, o.NumeroDeFolio());

    EXPECT_EQ(r.TipoDocumentoID(), o.TipoDocumentoID());
    EXPECT_EQ(r.NumeroDeFolio(), o.NumeroDeFolio());
    EXPECT_EQ(r.Fecha(), o.Fecha());
    EXPECT_EQ(r.FechaVencimiento(), o.FechaVencimiento());
    EXPECT_EQ(r.FechaIngreso(), QDate(2024, 3, 5));
    CompararEmpresa(*r.Emisor(), *o.Emisor());
    CompararEmpresa(*r.Cliente(), *o.Cliente());
    EXPECT_EQ(r.Neto(), o.Neto());
    EXPECT_EQ(r.Exento(), o.Exento());
    EXPECT_EQ(r.IVA(), o.IVA());
    EXPECT_EQ(r.Total(), o.Total());
    ASSERT_EQ(r.Items().size(), o.Items().size());
    for (size_t j = 0; j < o.Items().size(); ++j) {
      const TDetalle& a = *r.Items()[j];
      const TDetalle& b = *o.Items()[j];
      EXPECT_EQ(a.Posicion(), static_cast<int32_t>(j));
      EXPECT_EQ(a.Codigo(), b.Codigo());
      EXPECT_EQ(a.Descripcion(), b.Descripcion());
      EXPECT_EQ(a.DescripcionExtendida(), b.DescripcionExtendida());
      EXPECT_EQ(a.Cantidad(), b.Cantidad());
      EXPECT_EQ(a.NetoUnitario(), b.NetoUnitario());
      EXPECT_EQ(a.Neto(), Currency::fromInt(RedondearMonto(b.Neto())));
      EXPECT_EQ(a.IndicadorExento(), b.IndicadorExento());
      EXPECT_EQ(a.Descuento(), b.Descuento());
      EXPECT_EQ(a.TipoDocLiq(), b.TipoDocLiq());
    }
    auto descuentos = [](const TListaDescuentos& l) {
      QStringList out;
      for (const auto& d : l)
        out << QStringLiteral("%1|%2|%3|%4").arg(d->TipoValor()).arg(d->Valor().toString(), d->GlosaAlmacenada()).arg(d->IndExe());
      return out;
    };
    EXPECT_EQ(descuentos(r.Descuentos()), descuentos(o.Descuentos()));
    EXPECT_EQ(descuentos(r.Recargos()), descuentos(o.Recargos()));
    ASSERT_EQ(r.Attachments().size(), o.Attachments().size());
    for (size_t j = 0; j < o.Attachments().size(); ++j) EXPECT_TRUE(r.Attachments()[j]->Igual(*o.Attachments()[j]));
    ASSERT_EQ(r.ComisionesYOtrosCargos().Count(), o.ComisionesYOtrosCargos().Count());
    for (int j = 0; j < o.ComisionesYOtrosCargos().Count(); ++j) {
      const TComision& a = r.ComisionesYOtrosCargos()[j];
      const TComision& b = o.ComisionesYOtrosCargos()[j];
      EXPECT_EQ(a.TipoMovimiento, b.TipoMovimiento);
      EXPECT_EQ(a.Glosa, b.Glosa);
      EXPECT_EQ(a.ValComNeto, b.ValComNeto);
      EXPECT_EQ(a.ValComIVA, b.ValComIVA);
    }
    // The electronic part holds the whole envelope and finds this document's DTE in it.
    const auto* xml = dynamic_cast<const TDocumentoElectronicoXML*>(r.RefDTE());
    ASSERT_NE(xml, nullptr);
    ASSERT_TRUE(xml->DTE());
    EXPECT_TRUE(DTECorrespondeAFolio(xml->DTE(), o.NumeroDeFolio(), o.TipoDTE()));
  }

  // Kind-specific parts.
  const auto& nota = dynamic_cast<const TNotaCredito&>(*recibido.Documentos[1]);
  EXPECT_EQ(nota.Motivo(), mnCorrigeMontos);
  EXPECT_EQ(nota.NotaRefTipoDocSII(), 33);
  EXPECT_EQ(nota.NotaRefFolio(), 1001);
  const auto& guia = dynamic_cast<const TGuiaDespacho&>(*recibido.Documentos[2]);
  EXPECT_EQ(guia.MotivoGuia(), mgTrasladoInterno);
  EXPECT_EQ(guia.TipoDespacho(), tdpPorCuentaEmisorOtrasInstalaciones);
  const TDatosAduanas& a = recibido.Documentos[3]->DatosAduanas();
  const TDatosAduanas& b = originales[3]->DatosAduanas();
  EXPECT_EQ(a.FmaPagExp, b.FmaPagExp);
  EXPECT_EQ(a.CodModVenta, b.CodModVenta);
  EXPECT_EQ(a.CodClauVenta, b.CodClauVenta);
  EXPECT_EQ(a.TotClauVenta, b.TotClauVenta);
  EXPECT_EQ(a.CodViaTransp, b.CodViaTransp);
  EXPECT_EQ(a.NombreTransp, b.NombreTransp);
  EXPECT_EQ(a.CodPtoEmbarque, b.CodPtoEmbarque);
  EXPECT_EQ(a.CodPtoDesemb, b.CodPtoDesemb);
  EXPECT_EQ(a.Tara, b.Tara);
  EXPECT_EQ(a.PesoBruto, b.PesoBruto);
  EXPECT_EQ(a.PesoNeto, b.PesoNeto);
  EXPECT_EQ(a.CodUnidPesoNeto, b.CodUnidPesoNeto);
  EXPECT_EQ(a.TotItems, b.TotItems);
  EXPECT_EQ(a.MntFlete, b.MntFlete);
  EXPECT_EQ(a.MntSeguro, b.MntSeguro);
  EXPECT_EQ(a.CodPaisRecep, b.CodPaisRecep);
  EXPECT_EQ(a.CodPaisDestin, b.CodPaisDestin);
  EXPECT_EQ(a.TpoMoneda, 13);
  ASSERT_EQ(a.Bultos().size(), 1u);
  EXPECT_EQ(a.Bultos()[0]->CodTpoBultos, 75);
  EXPECT_EQ(a.Bultos()[0]->CantBultos, 2);
  EXPECT_EQ(a.Bultos()[0]->Marcas, QStringLiteral("AND-01"));
  EXPECT_EQ(a.Bultos()[0]->IdContainer, QStringLiteral("MSCU1234567"));
  EXPECT_EQ(a.Bultos()[0]->Sello, QStringLiteral("S-99"));
  EXPECT_EQ(a.Bultos()[0]->EmisorSello, QStringLiteral("Aduana"));
  EXPECT_EQ(a.OtraMoneda().TpoMoneda, 200);
  EXPECT_EQ(a.OtraMoneda().TpoCambio, b.OtraMoneda().TpoCambio);
  EXPECT_EQ(a.OtraMoneda().MntExeOtraMnda, b.OtraMoneda().MntExeOtraMnda);
  EXPECT_EQ(a.OtraMoneda().MntTotOtrMnda, b.OtraMoneda().MntTotOtrMnda);
  EXPECT_EQ(recibido.Documentos[4]->NetoComisiones(), originales[4]->NetoComisiones());
  EXPECT_EQ(recibido.Documentos[4]->IVAComisiones(), originales[4]->IVAComisiones());
}
