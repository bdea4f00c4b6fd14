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
#include "sii/ClavesSII.h"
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
  // Step counts and step positions are dropped. Only the text of each Log call is kept, in the
  // order it arrives, so a test can compare the whole sequence with one QStringList equality.
  void SetNumeroPasos(int) override {}
  void SetPasoActual(int) override {}
  void Log(const QString& msg) override { Lineas.append(msg); }
  QStringList Lineas;
};

// Parses decimal text into a Currency, so fractional amounts such as "540000.5" or "1250.75" are
// written as text rather than as floating-point literals.
Currency Dinero(const char* texto) {
  return Currency::fromString(std::string_view(texto));
}

// The business name is passed twice, as razon social and as name, so CompararEmpresa can check a
// converted company's name against its razon social. The country is always "Chile", even for the
// foreign client of the export.
std::unique_ptr<TEmpresa> Empresa(int32_t rut, const QString& razon, const QString& giro, const QString& dir,
                                  const QString& comuna, const QString& ciudad) {
  auto e = std::make_unique<TEmpresa>(rut, razon, razon, giro, QString(), QString(), QString());
  e->AddDireccion(dir, comuna, ciudad, QStringLiteral("Chile"));
  return e;
}

// Refrescar computes the line's derived amounts from quantity and price before the line is added.
// A document built from these lines therefore already has line nets before its own recalculation.
std::unique_ptr<TDetalle> Linea(int pos, const QString& codigo, const QString& nombre, const char* cantidad,
                                const char* precio) {
  auto d = std::make_unique<TDetalle>(pos, 0, codigo, nombre, Dinero(cantidad),
                                      Dinero(precio), Currency(), 0.0, 0, QString());
  TCalculaDetalle::Refrescar(*d);
  return d;
}

// Every document gets the same issuer and client. The issuer's name and commune hold non-ASCII
// letters and an ampersand, so the round trip also checks that they survive encoding and escaping
// in the envelope.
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
  // The order is fixed: 0 invoice, 1 credit note, 2 dispatch guide, 3 export, 4 settlement. The
  // tests index by these positions and cast by them, for example Documentos[1] to TNotaCredito.
  std::vector<std::unique_ptr<TDocumento>> docs;
  {
    auto f = CrearDocumento(tdFacturaElectronica);
    Partes(*f, 1001, QDate(2024, 2, 15));
    f->SetFechaVencimiento(QDate(2024, 3, 15));
    f->Add(Linea(0, QStringLiteral("P-1"), QStringLiteral("Martillo"), "2", "15000"));
    auto exenta = Linea(1, QStringLiteral("S-9"), QString::fromUtf8("Flete exento"), "1", "3500");
    // One exempt line beside a taxed one, so both Neto and Exento take part in the comparison
    // after the round trip.
    TCalculaDetalle::SetExento(*exenta, tifExento);
    exenta->SetDescripcionExtendida(QStringLiteral("Despacho a regiones"));
    f->Add(std::move(exenta));
    f->AddDescuento(tpdPorcentaje, Currency::fromInt(10), QStringLiteral("Cliente frecuente"), tixAfecto);
    f->AddRecargo(tpdMontoFijo, Currency::fromInt(500), QStringLiteral("Embalaje"), tixExento);
    f->Attach(QStringLiteral("801"), QStringLiteral("OC-4500"), QStringLiteral("Orden de compra"), QDate(2024, 2, 10), 0,
              false);
    // The recalculation comes after every line, discount, surcharge and reference has been
    // attached. The totals compared later therefore include all of them.
    f->RefrescarRecalculandoImpuestos();
    docs.push_back(std::move(f));
  }
  {
    auto nc = CrearDocumento(tdNotaCreditoElectronica);
    Partes(*nc, 77, QDate(2024, 2, 20));
    // A dynamic_cast to a reference throws std::bad_cast if the factory returns another class. The
    // motive set here is compared again on the converted note.
    dynamic_cast<TNotaCredito&>(*nc).SetMotivo(mnCorrigeMontos);
    nc->Add(Linea(0, QString(), QString::fromUtf8("Devolución de martillo"), "1", "15000"));
    // The reference points at type 33, folio 1001, which is the invoice above. The converted note
    // is expected to report exactly these as NotaRefTipoDocSII and NotaRefFolio.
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
    // A zero unit price: the guide carries quantities without an amount, and its line must still
    // round-trip field by field.
    g->Add(Linea(0, QStringLiteral("P-1"), QStringLiteral("Martillo"), "10", "0"));
    g->RefrescarRecalculandoImpuestos();
    docs.push_back(std::move(g));
  }
  {
    auto x = CrearDocumento(tdFacturaExportacionElectronica);
    Partes(*x, 5, QDate(2024, 2, 18));
    // The client is replaced after Partes. Empresa still records the country "Chile", which
    // CompararEmpresa expects on both sides.
    x->SetCliente(Empresa(55555555, QStringLiteral("Importadora Andina Inc."), QStringLiteral("Import"),
                          QStringLiteral("5th Avenue 100"), QStringLiteral("New York"), QStringLiteral("New York")));
    auto vino = Linea(0, QStringLiteral("V-1"), QStringLiteral("Vino tinto"), "120", "4500");
    TCalculaDetalle::SetExento(*vino, tifExento);
    x->Add(std::move(vino));
    // The customs data is edited in place through the reference. Every field set here, apart from
    // the unit of tare, is compared later with the converted document's copy.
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
    // The other-currency block is filled after the recalculation, so these four values are the
    // ones the generator writes into the envelope.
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
    // Two charges of different kinds. The round trip compares their kind, gloss, net and VAT one
    // by one, and the document-level commission totals at the end of the first test.
    l->ComisionesYOtrosCargos().Add(tcComision, QString::fromUtf8("Comisión de venta"), 5, 10000, 0, 1900);
    l->ComisionesYOtrosCargos().Add(tcOtrosCargos, QStringLiteral("Flete"), 0, 2000, 0, 380);
    l->RefrescarRecalculandoImpuestos();
    docs.push_back(std::move(l));
  }
  return docs;
}

class RecepcionEnvioTest : public ::testing::Test {
 protected:
  // Runs once per suite. It creates a temporary directory and a test PKI whose signer RUT is
  // 11111111-1, then copies the CA certificate into the trust folder so chains can verify. It also
  // creates a generator with its own RSA key, and registers that key's PEM under 100 in the fixed
  // CAF keys. Generador must exist before Claves is filled, because the key is read from it.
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
  // Frees the objects in the reverse order of creation. Dir goes last, because the other objects
  // were built from its path.
  static void TearDownTestSuite() {
    delete Claves;
    delete Generador;
    delete Pki;
    delete Dir;
  }
  // The document classes are registered for each test and forgotten afterwards. CrearDocumento and
  // every conversion inside a test run with the registration in place.
  void SetUp() override { RegistrarClasesDocumento(); }
  void TearDown() override { OlvidarClasesDocumento(); }

  // Built again on each call, so a test can change its copy, for example by setting Verificar to
  // false, without affecting other calls.
  static TOpcionesVerificacion Opciones() { return OpcionesVerificacionInstalacion(Dir->path(), Claves); }

  // Writes the bytes into the suite directory and returns the path. Reusing a name overwrites the
  // file, as the per-DTE loop does with "dte.xml".
  static QString Archivo(const char* nombre, const QByteArray& datos) {
    const QString ruta = QDir(Dir->path()).filePath(QString::fromLatin1(nombre));
    writeFile(ruta, datos);
    return ruta;
  }

  // Wraps the envelope bytes in a read-only QBuffer and converts them with a fixed entry date of
  // 2024-03-05. Tests check that date as FechaIngreso. The default options are evaluated on each
  // call.
  static TEnvioRecibido Convertir(const QByteArray& envio, IReporteProgreso& progreso,
                                  const TEmpresa* propia = nullptr, const TOpcionesVerificacion& opciones = Opciones()) {
    QBuffer stream;
    stream.setData(envio);
    stream.open(QIODevice::ReadOnly);
    return ConvertirEnvioRecibido(stream, propia, QDate(2024, 3, 5), progreso, opciones);
  }

  // Suite-wide state shared by every test, created in SetUpTestSuite and freed in
  // TearDownTestSuite.
  static inline QTemporaryDir* Dir = nullptr;
  static inline TTestPKI* Pki = nullptr;
  static inline TGeneradorEnvio* Generador = nullptr;
  static inline TClavesCAFSIIFijas* Claves = nullptr;
};

// Walks siblings and recurses into each element's children, adding one for every element named DTE
// at any depth. A tree holding a single DTE under its root gives 1. A DTE nested inside another
// would also be counted.
int ContarDTE(const xmlNode* n) {
  int cuantos = 0;
  for (; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE)
      cuantos += (xmlStrEqual(n->name, reinterpret_cast<const xmlChar*>("DTE")) ? 1 : 0) + ContarDTE(n->children);
  return cuantos;
}

// a is the converted company and b the original. Nombre is checked against the original's razon
// social, and the country against the literal "Chile".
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

// Signs each system document as a DTE and wraps them in an envelope. It checks the envelope with
// the schema and xmlsec1, then converts it back. Every verification must pass, and every converted
// field, line, discount, reference and charge must equal the original. Last come the kind-specific
// fields of the note, the guide, the export and the settlement.
TEST_F(RecepcionEnvioTest, DocumentsOfTheSystemComeBackFieldByFieldAndEveryCheckIsOk) {
  const auto emitidos = DocumentosDelSistema();
  QList<TDTEFirmado> dtes;
  for (const auto& d : emitidos) dtes.append(Generador->DTE(*d));
  const QByteArray envio = Generador->Envio(dtes);

  // What nobody here wrote says the file is right: the SII's schema, and xmlsec1 trusting only
  // the test CA, for the envelope in place and for each DTE as it was signed.
  const QString archivo = Archivo("envio-recibido.xml", envio);
  // An empty string from validateWithSchema means the schema reported no errors.
  EXPECT_EQ(validateWithSchema(archivo, QStringLiteral("EnvioDTE_v10.xsd")), QString());
  // Only the Signature that is a direct child of the root is verified. ID attributes on SetDTE are
  // registered as identifiers, and only the test CA is trusted.
  const auto envelope = runCommand(
      QStringLiteral("xmlsec1"), {QStringLiteral("--verify"), QStringLiteral("--enabled-key-data"), QStringLiteral("x509"),
                                  QStringLiteral("--trusted-pem"), Pki->CaCertFile, QStringLiteral("--id-attr:ID"),
                                  QStringLiteral("SetDTE"), QStringLiteral("--node-xpath"),
                                  QStringLiteral("/*/*[local-name()='Signature']"), archivo});
  EXPECT_EQ(envelope.exitCode, 0) << envelope.err.toStdString();
  for (const TDTEFirmado& d : dtes) {
    const QString a = Archivo("dte.xml", d.Xml);
    EXPECT_EQ(validateWithSchema(a, QStringLiteral("DTE_v10.xsd")), QString()) << d.TipoDTE;
    // The signed element's name depends on the type: 43 is Liquidacion, 110 is Exportaciones, and
    // any other type is Documento. xmlsec1 needs the name to resolve the ID attribute.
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
  ASSERT_EQ(recibido.Documentos.size(), emitidos.size());
  // The envelope is parsed and written again with kXMLMetodoNormal. Every converted document's
  // stream must equal these bytes.
  const QByteArray normal = XMLToBytes(LoadXMLFromBytes(envio).get(), kXMLMetodoNormal);
  // Holds the data pointer of the first document's stream. Every later stream must point to the
  // same buffer.
  const char* compartido = nullptr;
  EXPECT_TRUE(recibido.Verificacion.TodoCorrecto());
  EXPECT_TRUE(recibido.Verificacion.FirmaEnvio.Integridad.EsCorrecta()) << recibido.Verificacion.FirmaEnvio.Integridad.Texto().toStdString();
  EXPECT_EQ(recibido.Verificacion.FirmaEnvio.RutFirmante, QStringLiteral("11111111-1"));
  // Emitted documents, converted documents and verification entries line up by index.
  for (size_t i = 0; i < emitidos.size(); ++i) {
    const TDocumento& o = *emitidos[i];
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
    // The entry date is the one Convertir passed, not the issue date of the document.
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
      // Converted lines are numbered from 0 by their position, whatever position the original line
      // was given.
      EXPECT_EQ(a.Posicion(), static_cast<int32_t>(j));
      EXPECT_EQ(a.Codigo(), b.Codigo());
      EXPECT_EQ(a.Descripcion(), b.Descripcion());
      EXPECT_EQ(a.DescripcionExtendida(), b.DescripcionExtendida());
      EXPECT_EQ(a.Cantidad(), b.Cantidad());
      EXPECT_EQ(a.NetoUnitario(), b.NetoUnitario());
      // The converted line's net equals the original's after RedondearMonto, as a whole-number
      // Currency.
      EXPECT_EQ(a.Neto(), Currency::fromInt(RedondearMonto(b.Neto())));
      EXPECT_EQ(a.IndicadorExento(), b.IndicadorExento());
      EXPECT_EQ(a.Descuento(), b.Descuento());
      EXPECT_EQ(a.TipoDocLiq(), b.TipoDocLiq());
    }
    // Turns each discount or surcharge into "type|value|gloss|exempt" so a whole list compares in
    // one EXPECT. The two-argument arg fills %2 and %3 together.
    auto descuentos = [](const TListaDescuentos& l) {
      QStringList out;
      for (const auto& d : l)
        out << QStringLiteral("%1|%2|%3|%4").arg(d->TipoValor()).arg(d->Valor().toString(), d->GlosaAlmacenada()).arg(d->IndExe());
      return out;
    };
    EXPECT_EQ(descuentos(r.Descuentos()), descuentos(o.Descuentos()));
    EXPECT_EQ(descuentos(r.Recargos()), descuentos(o.Recargos()));
    ASSERT_EQ(r.Attachments().size(), o.Attachments().size());
    // Reference equality is left to Igual, which compares each pair in order.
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
    // Every document's stream is the envelope as a reader writes it again, one copy for all of
    // them; each document's tree holds its own DTE only, whose signature verifies there.
    const QByteArray stream = xml->getStream()->data();
    // Raw pointers are compared, not contents, so this shows the bytes are shared rather than
    // merely equal.
    if (!compartido) compartido = stream.constData();
    EXPECT_EQ(stream.constData(), compartido);
    EXPECT_EQ(stream, normal);
    ASSERT_NE(xml->NodoDocumento(), nullptr);
    EXPECT_EQ(ContarDTE(xmlDocGetRootElement(xml->DocumentoXML())), 1);
    // The parent of the document node is the DTE element. Its signature is checked with the trust
    // anchors from Opciones, inside the tree that holds only this DTE.
    EXPECT_TRUE(VerificarFirmaDTE(xml->NodoDocumento()->parent, Opciones().Confianza).Integridad.EsCorrecta());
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
  const TDatosAduanas& b = emitidos[3]->DatosAduanas();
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
  // Compared with the literal set in DocumentosDelSistema rather than with b. The same holds for
  // the other-currency type below.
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
  // The settlement's commission totals, derived from its charges, must match on both sides.
  EXPECT_EQ(recibido.Documentos[4]->NetoComisiones(), emitidos[4]->NetoComisiones());
  EXPECT_EQ(recibido.Documentos[4]->IVAComisiones(), emitidos[4]->IVAComisiones());
}

// Converts the official example with the keys shipped with the program instead of the suite's test
// keys. The data must come through, while the signature results are recorded as failed.
TEST_F(RecepcionEnvioTest, TheSIIsOwnExampleConvertsWithItsSignaturesRecordedAsFailed) {
  const QByteArray ejemplo = readFile(fixturesDir() + QStringLiteral("/sii/F60T33-ejemplo-oficial-SII.xml"));
  // The keys the program ships, as the installation hands them to the checks.
  SetClavesPublicasSII(TClavesSII::Predeterminadas());
  TClavesCAFSIIInstaladas claves;
  TRegistroLineas progreso;
  const TEnvioRecibido r = Convertir(ejemplo, progreso, nullptr, OpcionesVerificacionInstalacion(Dir->path(), &claves));
  ASSERT_EQ(r.Documentos.size(), 1u);
  const TDocumento& d = *r.Documentos[0];
  EXPECT_EQ(d.TipoDocumentoID(), tdFacturaElectronica);
  EXPECT_EQ(d.NumeroDeFolio(), 60);
  // The issue date comes from the example file itself. No entry date other than the one Convertir
  // passes is involved.
  EXPECT_EQ(d.Fecha(), QDate(2003, 10, 13));
  EXPECT_EQ(d.Emisor()->Rut(), 97975000);
  EXPECT_EQ(d.Emisor()->RazonSocial(), QStringLiteral("RUT DE PRUEBA"));
  EXPECT_EQ(d.Emisor()->Giro(), QStringLiteral("Insumos de Computacion"));
  EXPECT_EQ(d.Emisor()->Direccion(), QStringLiteral("Teatinos 120, Piso 4"));
  EXPECT_EQ(d.Emisor()->Ciudad(), QStringLiteral("Santiago"));
  EXPECT_EQ(d.Cliente()->Rut(), 77777777);
  EXPECT_EQ(d.Cliente()->RazonSocial(), QStringLiteral("EMPRESA  LTDA"));
  EXPECT_EQ(d.Cliente()->Comuna(), QStringLiteral("LA FLORIDA"));
  EXPECT_EQ(d.Neto(), 100000);
  EXPECT_EQ(d.IVA(), 19000);
  EXPECT_EQ(d.Total(), 119000);
  ASSERT_EQ(d.Items().size(), 3u);
  EXPECT_EQ(d.Items()[0]->Codigo(), QStringLiteral("011"));
  EXPECT_EQ(d.Items()[0]->Neto(), Currency::fromInt(90000));  // no MontoItem: 20 × 4500
  EXPECT_EQ(d.Items()[2]->Descripcion(), QStringLiteral("Caja de Diskettes 10 Unidades"));

  // The example's signatures do not verify (it is an example); its stamp and the SII's
  // signature of its CAF do.
  EXPECT_TRUE(r.Verificacion.FirmaEnvio.Integridad.EsFallida());
  ASSERT_EQ(r.Verificacion.DTEs.size(), 1u);
  const TVerificacionDTE& v = r.Verificacion.DTEs[0];
  EXPECT_TRUE(v.Firma.Integridad.EsFallida()) << v.Resumen().toStdString();
  EXPECT_FALSE(v.Firma.CadenaConfiable);
  EXPECT_TRUE(v.Timbre.EsCorrecta()) << v.Resumen().toStdString();
  EXPECT_TRUE(v.FirmaCAF.EsCorrecta()) << v.Resumen().toStdString();
  EXPECT_FALSE(r.Verificacion.Integro());
  // The envelope digest is read from the file as it stands and compared with a known value, even
  // though the envelope signature fails.
  EXPECT_EQ(ObtenerDigestEnvio(LoadXMLFromBytes(ejemplo).get()), QStringLiteral("4OTWXyRl5fw3htjTyZXQtYEsC3E="));
}

// Builds a clean envelope of two DTEs, then changes one piece of text at a time. Each change must
// fail exactly the checks listed in the table, while the conversion still yields both documents.
TEST_F(RecepcionEnvioTest, ATamperedEnvelopeConvertsWithEachFailureRecorded) {
  const auto emitidos = DocumentosDelSistema();
  const QByteArray limpio = Generador->Envio({Generador->DTE(*emitidos[0]), Generador->DTE(*emitidos[1])});
  // Replaces only the first occurrence of de in a copy of the clean envelope. The contains check
  // keeps a case from quietly testing an unchanged envelope.
  auto cambiado = [&](const QByteArray& de, const QByteArray& a) {
    QByteArray x = limpio;
    EXPECT_TRUE(x.contains(de)) << de.toStdString();
    return x.replace(x.indexOf(de), de.size(), a);
  };
  // The total is written as the generator writes it, so the search matches the first DTE's
  // MntTotal element. The changed value is 1000 higher.
  const QByteArray total = "<MntTotal>" + QByteArray::number(emitidos[0]->Total()) + "</MntTotal>";
  const QByteArray totalCambiado = "<MntTotal>" + QByteArray::number(emitidos[0]->Total() + 1000) + "</MntTotal>";
  // The receiver name inside the stamp; only the occurrence in the first DTE is replaced.
  const QByteArray rsr = "<RSR>Comprador S.A.</RSR>";
  struct TCase {
    const char* Name;
    QByteArray Envio;
    bool Envelope, Dte0, Stamp0, Dte1;
  };
  // Flags are envelope signature, first DTE signature, first stamp and second DTE signature.
  // Changing the total breaks both signatures but not the stamp. Changing the RSR also breaks the
  // stamp. Changing the caratula breaks only the envelope signature.
  const TCase cases[] = {
      {"untouched", limpio, true, true, true, true},
      {"total of the first DTE", cambiado(total, totalCambiado), false, false, true, true},
      {"receiver name inside the stamp", cambiado(rsr, "<RSR>Otro S.A.</RSR>"), false, false, false, true},
      {"caratula only", cambiado("<NroResol>80</NroResol>", "<NroResol>81</NroResol>"), false, true, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRegistroLineas progreso;
    const TEnvioRecibido r = Convertir(c.Envio, progreso);
    ASSERT_EQ(r.Documentos.size(), 2u);
    EXPECT_EQ(r.Verificacion.FirmaEnvio.Integridad.EsCorrecta(), c.Envelope)
        << r.Verificacion.FirmaEnvio.Integridad.Texto().toStdString();
    EXPECT_EQ(r.Verificacion.DTEs[0].Firma.Integridad.EsCorrecta(), c.Dte0) << r.Verificacion.DTEs[0].Resumen().toStdString();
    EXPECT_EQ(r.Verificacion.DTEs[0].Timbre.EsCorrecta(), c.Stamp0) << r.Verificacion.DTEs[0].Resumen().toStdString();
    EXPECT_EQ(r.Verificacion.DTEs[1].Firma.Integridad.EsCorrecta(), c.Dte1);
    // Integro must hold exactly when all four checks pass.
    EXPECT_EQ(r.Verificacion.Integro(), c.Envelope && c.Dte0 && c.Stamp0 && c.Dte1);
    if (!c.Dte0) {
      // A failed DTE signature must carry a reason that mentions the change.
      EXPECT_TRUE(r.Verificacion.DTEs[0].Firma.Integridad.Motivo.contains(QStringLiteral("modificado")));
    }
  }
  // The tampered total is what the converted document says: the check, not the conversion,
  // tells the user.
  TRegistroLineas progreso;
  // The converted document keeps the tampered total: 1000 above the original.
  EXPECT_EQ(Convertir(cambiado(total, totalCambiado), progreso).Documentos[0]->Total(), emitidos[0]->Total() + 1000);
  // Checks off: everything "not checked", nothing else changes.
  TOpcionesVerificacion sin = Opciones();
  // With verification off, every state reads NoVerificada, while the folio is still filled from
  // the DTE.
  sin.Verificar = false;
  const TEnvioRecibido r = Convertir(limpio, progreso, nullptr, sin);
  EXPECT_EQ(r.Verificacion.FirmaEnvio.Integridad.Estado, TEstadoVerificacion::NoVerificada);
  EXPECT_EQ(r.Verificacion.DTEs[1].Timbre.Estado, TEstadoVerificacion::NoVerificada);
  EXPECT_EQ(r.Verificacion.DTEs[1].Folio, emitidos[1]->NumeroDeFolio());
}

// Converts an invoice, a settlement and an export, then compares the full progress log with the
// expected sequence of step names.
TEST_F(RecepcionEnvioTest, ProgressLogNamesEachStepInOrder) {
  const auto emitidos = DocumentosDelSistema();
  // A sales invoice, a settlement and an export: the three branches.
  const QByteArray envio = Generador->Envio({Generador->DTE(*emitidos[0]), Generador->DTE(*emitidos[4]),
                                             Generador->DTE(*emitidos[3])});
  TRegistroLineas progreso;
  Convertir(envio, progreso);
  // The five steps that close each DTE when the envelope's bytes are available.
  const QStringList cola{QStringLiteral("Stream encontrado"), QStringLiteral("Copiando stream"),
                         QStringLiteral("Asignando DTE"), QStringLiteral("Refrescando impuestos"),
                         QStringLiteral("Agregando a lista resultados")};
  QStringList esperado;
  // The first DTE, the invoice, is the only one that logs "Reajustando impuestos". It and the
  // settlement log commissions.
  esperado << QStringLiteral("Procesando DTE 1 de 3") << QStringLiteral("Procesando encabezado")
           << QStringLiteral("Procesando descuentos y recargos") << QStringLiteral("Procesando detalle")
           << QStringLiteral("Reajustando impuestos") << QStringLiteral("Procesando referencias")
           << QStringLiteral("Procesando comisiones") << cola;
  esperado << QStringLiteral("Procesando DTE 2 de 3") << QStringLiteral("Procesando encabezado")
           << QStringLiteral("Procesando detalle") << QStringLiteral("Procesando referencias")
           << QStringLiteral("Procesando comisiones") << cola;
  // The export logs discounts, its customs data and the other currency, but no commissions.
  esperado << QStringLiteral("Procesando DTE 3 de 3") << QStringLiteral("Procesando encabezado")
           << QStringLiteral("Procesando descuentos y recargos") << QStringLiteral("Procesando detalle")
           << QStringLiteral("Procesando referencias") << QString::fromUtf8("Procesando datos de Exportación")
           << QStringLiteral("Procesando Otra Moneda") << cola;
  EXPECT_EQ(progreso.Lineas, esperado);
  // Without the envelope's bytes the holder steps are left out, and a null envelope is nothing.
  TRegistroLineas sinStream;
  QBuffer b;
  b.setData(envio);
  b.open(QIODevice::ReadOnly);
  // Receives the verification results. With no options given, the first DTE's signature stays
  // NoVerificada.
  TVerificacionEnvio v;
  const auto docs = CrearDocumentosDesdeEnvio(EnvioDTE_v10::LoadEnvioDTEFromStream(b), nullptr, nullptr, QDate(),
                                              sinStream, &v);
  EXPECT_EQ(docs.size(), 3u);
  EXPECT_FALSE(sinStream.Lineas.contains(QStringLiteral("Stream encontrado")));
  EXPECT_EQ(v.DTEs[0].Firma.Integridad.Estado, TEstadoVerificacion::NoVerificada);
  // With an invalid QDate as the entry date, the entry date falls back to the document's issue
  // date.
  EXPECT_EQ(docs[0]->FechaIngreso(), emitidos[0]->Fecha()) << "no entry date: the issue date";
  // A null envelope gives an empty list and does not throw.
  EXPECT_TRUE(CrearDocumentosDesdeEnvio(nullptr, nullptr, nullptr, QDate(), sinStream).empty());
}

namespace {

// Pieces spliced into the DTE template by DTETexto. The defaults give a type 33 document with a
// net of 1000, VAT of 190, a total of 1190 and one line of 1000. Each case replaces only the
// pieces it needs.
struct TPartesDTE {
  const char* Rama = "Documento";
  int Tipo = 33;
  QByteArray IdDoc;       // after FchEmis
  QByteArray Emisor = "<CiudadOrigen>Santiago</CiudadOrigen>";  // after CmnaOrigen
  QByteArray Receptor = "<CmnaRecep>Santiago</CmnaRecep><CiudadRecep>Santiago</CiudadRecep>";
  QByteArray Totales = "<MntNeto>1000</MntNeto><TasaIVA>19</TasaIVA><IVA>190</IVA><MntTotal>1190</MntTotal>";
  QByteArray Otros;       // Encabezado parts after Totales (OtraMoneda)
  QByteArray Detalle = "<Detalle><NroLinDet>1</NroLinDet><NmbItem>Item</NmbItem><MontoItem>1000</MontoItem></Detalle>";
  QByteArray Resto;       // after the lines
};

// The folio is used both in the ID ("F" plus the folio) and in the Folio element. The DTE has no
// signature and no stamp, so it is only fit for conversion without verification.
QByteArray DTETexto(const TPartesDTE& p, int folio = 1) {
  const QByteArray rama(p.Rama);
  return "<DTE version=\"1.0\"><" + rama + " ID=\"F" + QByteArray::number(folio) + "\"><Encabezado><IdDoc><TipoDTE>" +
         QByteArray::number(p.Tipo) + "</TipoDTE><Folio>" + QByteArray::number(folio) +
         "</Folio><FchEmis>2024-02-01</FchEmis>" + p.IdDoc +
         "</IdDoc><Emisor><RUTEmisor>76543210-3</RUTEmisor><RznSoc>Emisor</RznSoc><GiroEmis>Giro</GiroEmis>"
         "<Acteco>1</Acteco><DirOrigen>Calle 1</DirOrigen><CmnaOrigen>Santiago</CmnaOrigen>" +
         p.Emisor +
         "</Emisor><Receptor><RUTRecep>60803000-K</RUTRecep><RznSocRecep>Receptor</RznSocRecep><GiroRecep>G</GiroRecep>"
         "<DirRecep>Calle 2</DirRecep>" +
         p.Receptor + "</Receptor><Totales>" + p.Totales + "</Totales>" + p.Otros + "</Encabezado>" + p.Detalle +
         p.Resto + "</" + rama + "></DTE>";
}

// An unsigned envelope that declares ISO-8859-1 and carries only the two RUTs in the caratula. The
// DTEs are concatenated in the order given.
QByteArray EnvioTexto(const QList<QByteArray>& dtes) {
  QByteArray out = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<EnvioDTE xmlns=\"http://www.sii.cl/SiiDte\" "
                   "version=\"1.0\"><SetDTE ID=\"S\"><Caratula version=\"1.0\"><RutEmisor>76543210-3</RutEmisor>"
                   "<RutReceptor>60803000-K</RutReceptor></Caratula>";
  for (const QByteArray& d : dtes) out += d;
  return out + "</SetDTE></EnvioDTE>";
}

// Converts with a null progress reporter and no verification results, so only the conversion rules
// are exercised.
TDocListOwned ConvertirTexto(const QByteArray& envio, const TEmpresa* propia = nullptr) {
  QBuffer b;
  b.setData(envio);
  b.open(QIODevice::ReadOnly);
  TReporteProgresoNulo nulo;
  return CrearDocumentosDesdeEnvio(EnvioDTE_v10::LoadEnvioDTEFromStream(b), nullptr, propia, QDate(2024, 3, 5), nulo);
}

// Overloads the earlier Linea by argument types and builds a raw Detalle element numbered n.
QByteArray Linea(int n, const QByteArray& cuerpo) {
  return "<Detalle><NroLinDet>" + QByteArray::number(n) + "</NroLinDet>" + cuerpo + "</Detalle>";
}

}  // namespace

// Each case converts a one-DTE envelope built from TPartesDTE and runs its own checks. The own
// company uses the RUT of the template's receiver.
TEST_F(RecepcionEnvioTest, ConversionRulesTable) {
  const auto propia = Empresa(60803000, QStringLiteral("Propia"), QString(), QStringLiteral("Casa Matriz 1"),
                              QStringLiteral("Providencia"), QStringLiteral("Santiago"));
  struct TCase {
    const char* Name;
    TPartesDTE Partes;
    std::function<void(const TDocumento&)> Check;
  };
  TPartesDTE sinCiudad;
  // An empty Emisor piece drops CiudadOrigen, and the issuer's city is expected to read "Sin
  // información".
  sinCiudad.Emisor = "";
  TPartesDTE comunaVacia;
  comunaVacia.Receptor = "<CmnaRecep></CmnaRecep><CiudadRecep>Temuco</CiudadRecep>";
  TPartesDTE sinComuna;
  sinComuna.Receptor = "";
  TPartesDTE liquidacion;
  liquidacion.Rama = "Liquidacion";
  liquidacion.Tipo = 43;
  liquidacion.Receptor = "<CmnaRecep>Santiago</CmnaRecep>";
  // No MntExe in the totals. MntTotal 1051 is 1000 + 190 minus the commissions 100 + 20 + 19.
  liquidacion.Totales =
      "<MntNeto>1000</MntNeto><IVA>190</IVA><Comisiones><ValComNeto>100</ValComNeto><ValComExe>20</ValComExe>"
      "<ValComIVA>19</ValComIVA></Comisiones><MntTotal>1051</MntTotal>";
  liquidacion.Detalle = Linea(1, "<TpoDocLiq>33</TpoDocLiq><NmbItem>Factura 10</NmbItem><MontoItem>1000</MontoItem>");
  liquidacion.Resto = "<Comisiones><NroLinCom>1</NroLinCom><TipoMovim>C</TipoMovim><Glosa>Comision</Glosa>"
                      "<ValComNeto>100</ValComNeto><ValComExe>20</ValComExe><ValComIVA>19</ValComIVA></Comisiones>";
  TPartesDTE bruto1;
  bruto1.IdDoc = "<MntBruto>1</MntBruto>";
  TPartesDTE bruto2;
  bruto2.IdDoc = "<MntBruto>2</MntBruto>";
  TPartesDTE compra;
  compra.Tipo = 46;
  // Type 46 with a withholding of code 15 only in the header: 19% of 3000 is 570. MntTotal 3000
  // equals net plus VAT minus the amount withheld. Each line gets a code 15 tax entry, with 570 on
  // the first line and zero on the second.
  compra.Totales = "<MntNeto>3000</MntNeto><TasaIVA>19</TasaIVA><IVA>570</IVA><ImptoReten><TipoImp>15</TipoImp>"
                   "<TasaImp>19</TasaImp><MontoImp>570</MontoImp></ImptoReten><MntTotal>3000</MntTotal>";
  compra.Detalle = Linea(1, "<NmbItem>Chatarra</NmbItem><MontoItem>1000</MontoItem>") +
                   Linea(2, "<NmbItem>Cobre</NmbItem><MontoItem>2000</MontoItem>");
  TPartesDTE sinMonto;
  sinMonto.Detalle = Linea(1, "<NmbItem>A</NmbItem><QtyItem>2.5</QtyItem><PrcItem>1000</PrcItem>") +
                     Linea(2, "<NmbItem>B</NmbItem><QtyItem>1</QtyItem><PrcItem>999.5</PrcItem>");
  TPartesDTE exenta;
  exenta.Tipo = 34;
  exenta.Totales = "<MntExe>1500</MntExe><MntTotal>1500</MntTotal>";
  // Only the first line carries IndExe, yet type 34 makes both lines exempt, giving Exento 1000 +
  // 500 = 1500.
  exenta.Detalle = Linea(1, "<IndExe>2</IndExe><NmbItem>A</NmbItem><MontoItem>1000</MontoItem>") +
                   Linea(2, "<NmbItem>B</NmbItem><MontoItem>500</MontoItem>");
  TPartesDTE nota;
  nota.Tipo = 61;
  // Reference 1 has CodRef 0 and is skipped for the motive. Reference 2 gives the motive and folio
  // " 1234 ", expected back as 1234 and DocRef "1234". Reference 3 has markup inside RazonRef.
  nota.Resto = "<Referencia><NroLinRef>1</NroLinRef><TpoDocRef>801</TpoDocRef><FolioRef>OC-1</FolioRef>"
               "<FchRef>2024-01-10</FchRef><CodRef>0</CodRef><RazonRef>Orden</RazonRef></Referencia>"
               "<Referencia><NroLinRef>2</NroLinRef><TpoDocRef>33</TpoDocRef><FolioRef> 1234 </FolioRef>"
               "<FchRef>2024-01-20</FchRef><CodRef>3</CodRef><RazonRef>Corrige montos</RazonRef></Referencia>"
               "<Referencia><NroLinRef>3</NroLinRef><TpoDocRef>33</TpoDocRef><FolioRef>99</FolioRef>"
               "<FchRef>2024-01-21</FchRef><CodRef>1</CodRef><RazonRef><b>no se lee</b></RazonRef></Referencia>";
  TPartesDTE exportacion;
  exportacion.Rama = "Exportaciones";
  exportacion.Tipo = 110;
  // The currency name in Totales is expected back as 13, and the one in OtraMoneda as 200. The
  // line has no IndExe and must still come out exempt.
  exportacion.Totales = "<TpoMoneda>DOLAR USA</TpoMoneda><MntExe>1000</MntExe><MntTotal>1000</MntTotal>";
  exportacion.Otros = "<OtraMoneda><TpoMoneda>PESO CL</TpoMoneda><TpoCambio>950.5</TpoCambio>"
                      "<MntExeOtrMnda>1500.25</MntExeOtrMnda><MntTotOtrMnda>1500.25</MntTotOtrMnda></OtraMoneda>";
  const TCase cases[] = {
      {"issuer without CiudadOrigen", sinCiudad,
       [](const TDocumento& d) { EXPECT_EQ(d.Emisor()->Ciudad(), QString::fromUtf8("Sin información")); }},
      {"empty CmnaRecep", comunaVacia,
       [](const TDocumento& d) {
         EXPECT_EQ(d.Cliente()->Comuna(), QString::fromUtf8("Sin información"));
         EXPECT_EQ(d.Cliente()->Ciudad(), QStringLiteral("Temuco"));
       }},
      {"missing CmnaRecep and CiudadRecep", sinComuna,
       [](const TDocumento& d) {
         EXPECT_EQ(d.Cliente()->Comuna(), QString::fromUtf8("Sin información"));
         EXPECT_EQ(d.Cliente()->Ciudad(), QString::fromUtf8("Sin información"));
       }},
      {"settlement with commission totals and no MntExe", liquidacion,
       [](const TDocumento& d) {
         EXPECT_EQ(d.TipoDocumentoID(), tdLiquidacionFacturaElectronica);
         EXPECT_EQ(d.Exento(), 0);
         EXPECT_EQ(d.NetoComisiones(), 100);
         EXPECT_EQ(d.ExentoComisiones(), 20);
         EXPECT_EQ(d.IVAComisiones(), 19);
         EXPECT_EQ(d.Items()[0]->TipoDocLiq(), 33);
         EXPECT_EQ(d.ComisionesYOtrosCargos().Count(), 1);
       }},
      {"MntBruto 1", bruto1, [](const TDocumento& d) { EXPECT_TRUE(d.MontosBrutos()); }},
      {"MntBruto 2", bruto2, [](const TDocumento& d) { EXPECT_FALSE(d.MontosBrutos()); }},
      {"purchase invoice with withholding 15 in the header only", compra,
       [](const TDocumento& d) {
         ASSERT_EQ(d.Items().size(), 2u);
         for (const auto& l : d.Items()) {
           ASSERT_EQ(l->impuestos().size(), 1u);
           EXPECT_EQ(l->impuestos()[0]->Codigo(), 15);
         }
         EXPECT_EQ(d.Items()[0]->impuestos()[0]->Monto(), Currency::fromInt(570));
         EXPECT_EQ(d.Items()[1]->impuestos()[0]->Monto(), Currency());
         EXPECT_EQ(d.IVARetenido(), 570);
       }},
      {"lines without MontoItem", sinMonto,
       [](const TDocumento& d) {
         EXPECT_EQ(d.Items()[0]->Neto(), Currency::fromInt(2500));
         EXPECT_EQ(d.Items()[1]->Neto(), Currency::fromInt(1000));
         EXPECT_EQ(d.Items()[1]->NetoUnitario(), Dinero("999.5"));
       }},
      {"exempt invoice makes every line exempt", exenta,
       [](const TDocumento& d) {
         EXPECT_EQ(d.Items()[0]->IndicadorExento(), tifExento);
         EXPECT_EQ(d.Items()[1]->IndicadorExento(), tifExento);
         EXPECT_EQ(d.Exento(), 1500);
       }},
      {"credit note takes the first reference with CodRef above 0", nota,
       [](const TDocumento& d) {
         const auto& n = dynamic_cast<const TNotaCredito&>(d);
         EXPECT_EQ(n.Motivo(), mnCorrigeMontos);
         EXPECT_EQ(n.NotaRefTipoDocSII(), 33);
         EXPECT_EQ(n.NotaRefFolio(), 1234);
         ASSERT_EQ(d.Attachments().size(), 3u);
         EXPECT_EQ(d.Attachments()[1]->DocRef(), QStringLiteral("1234"));
         // An unreadable reason is empty, not the previous reference's.
         EXPECT_EQ(d.Attachments()[2]->RazonReferencia(), QString());
       }},
      {"export with other currency, lines without IndExe", exportacion,
       [](const TDocumento& d) {
         EXPECT_EQ(d.DatosAduanas().TpoMoneda, 13);
         EXPECT_EQ(d.DatosAduanas().OtraMoneda().TpoMoneda, 200);
         EXPECT_EQ(d.DatosAduanas().OtraMoneda().MntExeOtraMnda, Dinero("1500.25"));
         EXPECT_EQ(d.DatosAduanas().OtraMoneda().TpoCambio, Dinero("950.5"));
         EXPECT_EQ(d.Items()[0]->IndicadorExento(), tifExento);
       }},
  };
  // An Exception in one case is reported as a failure and the loop goes on, so later cases still
  // run.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDocListOwned docs;
    try {
      docs = ConvertirTexto(EnvioTexto({DTETexto(c.Partes)}), propia.get());
    } catch (const Exception& e) {
      ADD_FAILURE() << e.message().toStdString();
      continue;
    }
    ASSERT_EQ(docs.size(), 1u);
    c.Check(*docs[0]);
  }
}

// Each envelope must throw on conversion. The test checks the exception class through the catch
// handlers and checks that the message contains the expected text. In the first case, the
// unconvertible DTE sits between two valid ones.
TEST_F(RecepcionEnvioTest, TheFirstDTEThatCannotBeConvertedStopsTheConversion) {
  TPartesDTE boleta;
  boleta.Tipo = 41;
  TPartesDTE desconocido;
  desconocido.Tipo = 99;
  TPartesDTE impuesto;
  impuesto.Detalle = Linea(1, "<NmbItem>A</NmbItem><CodImpAdic>777</CodImpAdic><MontoItem>10</MontoItem>");
  TPartesDTE fecha;
  // An empty IdDoc is already the default. The bad date comes from rewriting the date text in the
  // produced DTE below.
  fecha.IdDoc = "";
  TPartesDTE rut;
  QByteArray malaFecha = DTETexto(fecha);
  malaFecha.replace("2024-02-01", "01/02/2024");
  QByteArray malRut = DTETexto(rut);
  // Only the DTE's RUTEmisor changes. The envelope's caratula is added afterwards by EnvioTexto
  // and keeps its RUT.
  malRut.replace("76543210-3", "no-es-rut");
  enum TClase { Desconocido, SinEquivalencia, Impuesto, Otra };
  struct TCase {
    const char* Name;
    QByteArray Envio;
    TClase Clase;
    const char* Message;
  };
  const TCase cases[] = {
      {"code 41 has no document class", EnvioTexto({DTETexto({}, 1), DTETexto(boleta, 2), DTETexto({}, 3)}),
       Desconocido, ""},
      {"code 99", EnvioTexto({DTETexto(desconocido)}), SinEquivalencia,
       "Tipo de documento SII 99 no tiene equivalencia interna"},
      {"unknown additional tax", EnvioTexto({DTETexto(impuesto)}), Impuesto, "Código de Impuesto 777 desconocido"},
      {"no branch", EnvioTexto({"<DTE version=\"1.0\"><Otra/></DTE>"}), Desconocido,
       "No se encuentra Documento o Liquidación en DTE"},
      {"issue date not yyyy-mm-dd", EnvioTexto({malaFecha}), Otra, ""},
      {"issuer RUT that does not parse", EnvioTexto({malRut}), Otra, "El RUT del emisor del DTE no es válido"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TClase clase = Otra;
    QString mensaje;
    // The handlers are tried in order, so each specific class is listed before the general
    // Exception. Anything else leaves clase as Otra.
    try {
      ConvertirTexto(c.Envio);
      ADD_FAILURE() << "converted";
      continue;
    } catch (const EVorelinTipoDocumentoDesconocido& e) {
      clase = Desconocido;
      mensaje = e.message();
    } catch (const EDocumentoSIISinEquivalenciaInterna& e) {
      clase = SinEquivalencia;
      mensaje = e.message();
    } catch (const EVorelinImpuestoDesconocido& e) {
      clase = Impuesto;
      mensaje = e.message();
    } catch (const Exception& e) {
      mensaje = e.message();
    }
    EXPECT_EQ(clase, c.Clase) << mensaje.toStdString();
    // An empty expected message matches any text, so the isEmpty check still requires a non-empty
    // message.
    EXPECT_TRUE(mensaje.contains(QString::fromUtf8(c.Message))) << mensaje.toStdString();
    EXPECT_FALSE(mensaje.isEmpty());
  }
}
