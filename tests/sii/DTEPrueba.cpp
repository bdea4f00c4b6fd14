/*
 * Builds what the DTE tests share: key sets holding a signer certificate and CAF ranges, the
 * sample companies and SII data, one sample document per supported type, the signing and
 * enveloping of a document, and outside checks that cut elements out of the bytes and pass them to
 * xmllint, openssl or xmlsec1. A test takes keys from PorEjecucion (a PKI made at run time) or
 * Fijas (files under fixtures/sii/dte), builds a document such as Factura33, turns it into signed
 * bytes with ConstruirDTE, may wrap it with EnvolverDTE, and then checks the stamp and the
 * signatures. Key sets are process-wide and cache one CAF per document type. The check helpers
 * share one temporary folder whose fixed-name files each call overwrites.
 */
#include "sii/DTEPrueba.h"

#include "model/CalculaDetalle.h"
#include "model/FactoryDocumento.h"
#include "model/GuiaDespacho.h"
#include "model/ImpuestosFactory.h"
#include "model/NotaCredito.h"
#include "sii/CustomXMLSigner.h"
#include "sii/SII_DTE.h"
#include "sii/SII_DTE_Set.h"
#include "sii/SII_Timbre.h"
#include "sii/SerializacionXML.h"
#include "sii/TextoPrueba.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>

namespace vorelin::test {

namespace {

// Document classes are registered once per process, through the initialisation of a function-local
// static, however many documents are made; they are not unregistered here.
void RegistrarClases() {
  static const bool registradas = [] {
    RegistrarClasesDocumento();
    return true;
  }();
  (void)registradas;
}

// Parses CAF XML from memory through a read-only QBuffer, together with the RUT number 60803000
// that every signer here also uses.
std::unique_ptr<TSII_Folios> LeerCAF(const QByteArray& xml) {
  QBuffer buffer;
  buffer.setData(xml);
  buffer.open(QIODevice::ReadOnly);
  return std::make_unique<TSII_Folios>(&buffer, 60803000);
}

// Every sample document starts here: the class for its type, the test issuer and receiver, a folio
// (12 unless given) and kFechaDTE.
std::unique_ptr<TDocumento> Nuevo(TTipoDocumento Tipo, int64_t Folio = 12) {
  RegistrarClases();
  std::unique_ptr<TDocumento> d = CrearDocumento(Tipo);
  d->SetEmisor(EmisorPrueba());
  d->SetCliente(ReceptorPrueba());
  d->SetNumeroDeFolio(Folio);
  d->SetFecha(kFechaDTE);
  return d;
}

// A detail line built from text literals through Q and C, with CrearDetalleAuto computing the
// rest; the unit is empty unless given.
std::unique_ptr<TDetalle> Linea(const char* Codigo, const char* Descripcion, const char* Cantidad,
                                const char* Precio, const char* Unidad = "") {
  auto d = TCalculaDetalle::CrearDetalleAuto(0, Q(Codigo), Q(Descripcion), C(Cantidad), C(Precio));
  d->SetUnidadMedida(Q(Unidad));
  return d;
}

std::unique_ptr<TDetalle> LineaExenta(const char* Codigo, const char* Descripcion, const char* Cantidad,
                                      const char* Precio) {
  return TCalculaDetalle::CrearDetalleAutoExento(0, Q(Codigo), Q(Descripcion), C(Cantidad), C(Precio));
}

}  // namespace

// ---- Keys ----------------------------------------------------------------------------------

TClavesDTE::TClavesDTE() {
  // Each key set gets its own claves-N folder under one temporary root that lasts for the process,
  // with N counting up from 1. So the keys, CAFs and range keys of different sets never share
  // files.
  static QTemporaryDir raiz;
  static int numero = 0;
  FCarpeta = QDir(raiz.path()).filePath(QStringLiteral("claves-%1").arg(++numero));
  QDir().mkpath(FCarpeta);
}

// The run-time set is made once, on first use, with a fresh 2048-bit test PKI in its folder. It is
// never deleted, so references to it stay valid until the process ends.
TClavesDTE& TClavesDTE::PorEjecucion() {
  static TClavesDTE* c = [] {
    auto* k = new TClavesDTE();
    const TTestPKI pki = MakeTestPKI(k->FCarpeta, 2048);
    k->FFirmante = pki.Signer;
    k->FArchivoCA = pki.CaCertFile;
    return k;
  }();
  return *c;
}

// The fixed set reads the signer's certificate, private key and CA from fixtures/sii/dte. FFijo
// makes Folios read CAF files from there instead of generating them.
TClavesDTE& TClavesDTE::Fijas() {
  static TClavesDTE* c = [] {
    auto* k = new TClavesDTE();
    k->FFijo = true;
    const QString dir = QDir(fixturesDir()).filePath(QStringLiteral("sii/dte"));
    k->FFirmante.Certificate =
        TX509Certificate::FromPem(readFile(QDir(dir).filePath(QStringLiteral("firmante.crt"))));
    k->FFirmante.PrivateKey =
        TRsaKey::FromPrivatePem(readFile(QDir(dir).filePath(QStringLiteral("firmante.key"))));
    k->FArchivoCA = QDir(dir).filePath(QStringLiteral("ca.crt"));
    return k;
  }();
  return *c;
}

// Returns the cached CAF for the type, or loads it first. A fixed set reads caf-TD.xml; a run-time
// set generates a CAF with H = 1000 in its folder. Either way, the RSAPUBK text is written to
// rango-publica-TD.pem so openssl can be given a file.
const TSII_Folios& TClavesDTE::Folios(int TD) {
  auto it = FFolios.find(TD);
  if (it != FFolios.end()) return *it->second;
  QByteArray xml;
  if (FFijo) {
    xml = readFile(QDir(fixturesDir()).filePath(QStringLiteral("sii/dte/caf-%1.xml").arg(TD)));
  } else {
    TCAFRequest request;
    request.TD = TD;
    request.H = 1000;
    const TTestCAF caf = MakeTestCAF(FCarpeta, request);
    xml = caf.Xml;
  }
  // The range's public key as the CAF carries it (RSAPUBK).
  const qsizetype a = xml.indexOf("<RSAPUBK>") + 9;
  const QString pub = QDir(FCarpeta).filePath(QStringLiteral("rango-publica-%1.pem").arg(TD));
  writeFile(pub, xml.mid(a, xml.indexOf("</RSAPUBK>") - a));
  FClavesRango[TD] = pub;
  // The parsed CAF is stored in the map, and the returned reference points into it for as long as
  // the key set lives.
  return *(FFolios[TD] = LeerCAF(xml));
}

// Folios is called first so the range key file exists for the given type before at() looks it up.
QString TClavesDTE::ClavePublicaRango(int TD) {
  Folios(TD);
  return FClavesRango.at(TD);
}

// Makes a new signer for each build, with RUT 60803000 and this set's certificate and key.
std::unique_ptr<TCustomXMLSigner> TClavesDTE::NuevoFirmante() const {
  return std::make_unique<TCustomXMLSigner>(60803000, FFirmante);
}

// ---- Companies ---------------------------------------------------------------------------

std::unique_ptr<TEmpresa> EmisorPrueba() {
  // The issuer: RUT 60803000, with an economic activity code and one address.
  auto e = std::make_unique<TEmpresa>(60803000, Q("Emisor"), Q("EMPRESA DE PRUEBA S.A."),
                                      Q("Desarrollo de programas informáticos"), Q("dte@prueba.cl"),
                                      Q("+56 2 2345 6789"), Q("dte@prueba.cl"));
  e->SetCodigoActividadEconomica(620200);
  e->AddDireccion(Q("Av. Providencia 1234, oficina 501"), Q("Providencia"), Q("Santiago"), Q("Chile"));
  return e;
}

// The receiver's name and commune carry non-ASCII characters and an ampersand, so escaping and
// encoding are exercised in every document built for it.
std::unique_ptr<TEmpresa> ReceptorPrueba() {
  auto r =
      std::make_unique<TEmpresa>(11111111, Q("Cliente"), Q("Comercial Ñuñoa & Cía. Ltda."),
                                 Q("Comercio al por menor"), Q("pagos@cliente.cl"), QString(), QString());
  r->SetContacto(Q("Ana Rojas"));
  r->AddDireccion(Q("Los Aromos 55, depto. 3"), Q("Ñuñoa"), Q("Santiago"), Q("Chile"));
  return r;
}

// The SII data is given a pointer to the issuer, so the issuer is also a function-local static and
// lives as long as the data. Both are built once, on the first call.
const TSII_Data& DatosSIIPrueba() {
  static const std::unique_ptr<TEmpresa> emisor = EmisorPrueba();
  static const TSII_Data datos(emisor.get(), QDate(2014, 8, 22), QDate(2014, 8, 22), 80);
  return datos;
}

// ---- Documents ------------------------------------------------------------------------------

std::unique_ptr<TDocumento> Factura33() {
  // An invoice with a service line and a beverage line that carries tax code 27 at 10 and a line
  // discount of 5. It also has a 10 percent global discount on the affected amount and a
  // purchase-order reference.
  auto d = Nuevo(tdFacturaElectronica);
  d->Add(Linea("SOP-01", "Servicio de soporte técnico mensual", "2", "45000", "HR"));
  auto bebida = Linea("BEB-15", "Bebida analcohólica 1,5 L", "24", "850.5", "UN");
  bebida->AgregarImpuesto(CrearImpuestoPorCodigoSIIConValores(27, QDate(), 10, 0, Currency()));
  TCalculaDetalle::SetDescuento(*bebida, 5);
  // The beverage line is refreshed after its tax and discount are set, before it is added to the
  // document.
  TCalculaDetalle::Refrescar(*bebida);
  d->Add(std::move(bebida));
  d->AddDescuento(tpdPorcentaje, C("10"), Q("Descuento por volumen"), tixAfecto);
  d->Attach(Q("801"), Q("OC-4512"), Q("Orden de compra"), QDate(2024, 3, 1), 0, false);
  d->SetFechaVencimiento(QDate(2024, 4, 14));
  // Totals and taxes are recalculated only after all lines, discounts, references and the due date
  // are in place.
  d->RefrescarRecalculandoImpuestos();
  return d;
}

// An exempt invoice paid on credit, with two exempt lines; the second has a fractional price.
std::unique_ptr<TDocumento> Exenta34() {
  auto d = Nuevo(tdFacturaExentaElectronica);
  d->SetFormaDePago(Q("Crédito"));
  d->Add(LineaExenta("ASE-01", "Asesoría contable mensual", "1", "320000"));
  d->Add(LineaExenta("CUR-02", "Curso de capacitación en normativa tributaria", "3", "45500.5"));
  d->RefrescarRecalculandoImpuestos();
  return d;
}

// A credit note with folio 7, referring to the given document. The receiver gets a second address,
// and that one is selected. The note adds no lines.
std::unique_ptr<TDocumento> NotaCredito61(const TDocumento& Referida) {
  auto n = Nuevo(tdNotaCreditoElectronica, 7);
  auto receptor = ReceptorPrueba();
  receptor->AddDireccion(Q("Los Aromos 57, depto. 3"), Q("Ñuñoa"), Q("Santiago"), Q("Chile"));
  receptor->SeleccionarDireccion(
      TDireccion(Q("Los Aromos 57, depto. 3"), Q("Ñuñoa"), Q("Santiago"), Q("Chile")));
  n->SetCliente(std::move(receptor));
  // The cast pointer is used directly, so this type must be created as a TNotaCredito.
  auto* nota = dynamic_cast<TNotaCredito*>(n.get());
  nota->SetMotivo(mnCorrigeTexto);
  nota->SetDocumentoReferido(&Referida);
  n->RefrescarRecalculandoImpuestos();
  return n;
}

std::unique_ptr<TDocumento> NotaDebito56(const TDocumento& Referida) {
  auto n = Nuevo(tdNotaDebitoElectronica, 5);
  // The debit note is also handled through TNotaCredito; its one line of interest is added after
  // the reference is set.
  auto* nota = dynamic_cast<TNotaCredito*>(n.get());
  nota->SetMotivo(mnCorrigeMontos);
  nota->SetDocumentoReferido(&Referida);
  n->Add(Linea("INT", "Intereses por pago fuera de plazo", "1", "12500"));
  n->RefrescarRecalculandoImpuestos();
  return n;
}

std::unique_ptr<TDocumento> Guia52() {
  // A dispatch guide with folio 31 for an internal transfer: two product lines plus transport data
  // passed to AsignaTransporte.
  auto d = Nuevo(tdGuiaDespachoElectronica, 31);
  auto* guia = dynamic_cast<TGuiaDespacho*>(d.get());
  guia->SetMotivoGuia(mgTrasladoInterno);
  d->Add(Linea("MAT-7", "Monitor 24 pulgadas", "10", "98000", "UN"));
  d->Add(Linea("MAT-9", "Teclado inalámbrico", "10", "15990", "UN"));
  const TTransporte transporte(Q("BCDF12"), 76086428, 12345678, Q("Juan Pérez Soto"),
                               Q("Camino a Melipilla 9000"), Q("Maipú"), Q("Santiago"));
  d->AsignaTransporte(&transporte);
  d->RefrescarRecalculandoImpuestos();
  return d;
}

std::unique_ptr<TDocumento> Liquidacion43() {
  // A settlement invoice with folio 3. One line is marked with document type 33, then a commission
  // and another charge are each added with their amounts through ComisionesYOtrosCargos.
  auto d = Nuevo(tdLiquidacionFacturaElectronica, 3);
  auto venta = Linea("", "Ventas por cuenta de mandante, factura 1001", "1", "500000");
  venta->SetTipoDocLiq(33);
  d->Add(std::move(venta));
  d->ComisionesYOtrosCargos().Add(tcComision, Q("Comisión por venta 5 %"), 5, 25000, 0, 4750);
  d->ComisionesYOtrosCargos().Add(tcOtrosCargos, Q("Flete a bodega del mandante"), 0, 8000, 0, 1520);
  d->RefrescarRecalculandoImpuestos();
  return d;
}

std::unique_ptr<TDocumento> Compra46() {
  // A purchase invoice with folio 44 and one line in KG that carries the tax built for SII code
  // 15.
  auto d = Nuevo(tdFacturaCompraElectronica, 44);
  auto linea = TCalculaDetalle::CrearDetalleAutoConImpuesto(0, Q("CHA-1"), Q("Chatarra de cobre"), C("350"),
                                                            C("2100"), CrearImpuestoPorCodigoSII(15));
  linea->SetUnidadMedida(Q("KG"));
  d->Add(std::move(linea));
  d->RefrescarRecalculandoImpuestos();
  return d;
}

std::unique_ptr<TDocumento> Exportacion110() {
  // An export invoice with folio 9. It has a foreign receiver with nationality and identification
  // number, two exempt lines with fractional prices, and customs data covering packages, freight,
  // insurance and a second currency with an exchange rate.
  auto d = Nuevo(tdFacturaExportacionElectronica, 9);
  auto cliente = std::make_unique<TEmpresa>(55555555, Q("Pacific"), Q("Pacific Imports LLC"), Q("Importer"),
                                            Q("buy@pacific.example"), QString(), QString());
  cliente->SetNacionalidadReceptorExtranjero(Q("225"));
  cliente->SetNumeroIdentificacionReceptorExtranjero(Q("98-7654321"));
  cliente->AddDireccion(Q("1200 Harbor Blvd"), Q("Long Beach"), Q("Long Beach"), Q("USA"));
  d->SetCliente(std::move(cliente));
  d->SetFormaDePago(Q("Crédito"));
  d->Add(LineaExenta("VIN-R", "Vino tinto reserva, caja de 12 botellas", "300", "35.5"));
  d->Add(LineaExenta("OLI-1", "Aceite de oliva extra virgen 1 L", "120", "15.25"));
  TDatosAduanas& a = d->DatosAduanas();
  a.TpoMoneda = 13;  // DOLAR USA
  a.FmaPagExp = 1;
  a.CodModVenta = 1;
  a.CodClauVenta = 5;  // FOB
  a.TotClauVenta = C("12480");
  a.CodViaTransp = 1;
  a.NombreTransp = Q("MSC Valparaíso");
  a.CodPtoEmbarque = 906;  // San Antonio
  a.CodPtoDesemb = 175;    // Long Beach
  a.CodUnidMedTara = 10;
  a.Tara = 3800;
  a.PesoBruto = C("9420.5");
  a.CodUnidPesoBruto = 6;
  a.PesoNeto = C("8100");
  a.CodUnidPesoNeto = 6;
  auto contenedor = std::make_unique<TTipoBultos>();
  contenedor->CodTpoBultos = 74;
  contenedor->CantBultos = 1;
  contenedor->Marcas = Q("PIM-2024");
  contenedor->IdContainer = Q("MSCU1234567");
  contenedor->Sello = Q("SL-99881");
  contenedor->EmisorSello = Q("Aduana de San Antonio");
  auto cajas = std::make_unique<TTipoBultos>();
  cajas->CodTpoBultos = 22;
  cajas->CantBultos = 420;
  cajas->Marcas = Q("PIM-2024 1/420");
  // The two package entries are moved into the customs data in order: the container first, then
  // the boxes.
  a.Bultos().push_back(std::move(contenedor));
  a.Bultos().push_back(std::move(cajas));
  a.MntFlete = C("1850.75");
  a.MntSeguro = C("124.8");
  a.CodPaisRecep = 225;
  a.CodPaisDestin = 225;
  a.OtraMoneda().TpoMoneda = 200;  // PESO CL
  a.OtraMoneda().TpoCambio = C("950.25");
  d->RefrescarRecalculandoImpuestos();
  return d;
}

// ---- Building -------------------------------------------------------------------------------

QByteArray ConstruirDTE(const TDocumento& Doc, TClavesDTE& Claves, const TDocumento* Referida,
                        const QDateTime& TimeStamp) {
  // The stamp uses the CAF for the document's own type, so the key set loads or generates that
  // range the first time it is needed.
  TSII_Timbre timbre(&Claves.Folios(Doc.TipoDTE()));
  TSII_DTE dte(&DatosSIIPrueba(), &Doc, Referida, &timbre, kAhoraDTE, TimeStamp, false);
  auto firmante = Claves.NuevoFirmante();
  // Build signs with a signer made for this call, and XMLBytes returns the signed result.
  dte.Build(*firmante);
  return dte.XMLBytes();
}

QByteArray EnvolverDTE(const QByteArray& Dte, const TDocumento& Doc, TClavesDTE& Claves) {
  // The signed DTE is parsed again so the envelope can embed its node; bytes that fail to parse
  // throw before any signing.
  TXmlDocPtr dte = LoadXMLFromBytes(Dte);
  if (!dte) throw std::runtime_error("the DTE does not parse");
  auto firmante = Claves.NuevoFirmante();
  TSII_DTE_Set sobre(&DatosSIIPrueba(), kTimbreDTE);
  // Wraps the single DTE in a set named SetDoc, signed by a new signer, passing the RUT text
  // 60803000-K to BuildForSingleDocXML.
  return sobre.BuildForSingleDocXML(QStringLiteral("SetDoc"), *firmante, Doc, dte.get(), QStringLiteral("60803000-K"));
}

// ---- Checks ---------------------------------------------------------------------------------

QByteArray Cortar(const QByteArray& Bytes, const QByteArray& Tag) {
  // Finds the first start tag of Tag, bare or with attributes, whichever comes first, then the
  // first end tag after it. For example, Cortar("<a><DD x=\"1\">v</DD></a>", "DD") gives "<DD
  // x=\"1\">v</DD>".
  qsizetype a = Bytes.indexOf("<" + Tag + ">");
  const qsizetype conAtributos = Bytes.indexOf("<" + Tag + " ");
  // The attribute form is taken when it is found and comes first. A -1 for it is ignored, and a -1
  // for both gives an empty result.
  if (a < 0 || (conAtributos >= 0 && conAtributos < a)) a = conAtributos;
  if (a < 0) return {};
  const QByteArray fin = "</" + Tag + ">";
  const qsizetype b = Bytes.indexOf(fin, a);
  if (b < 0) return {};
  return Bytes.mid(a, b + fin.size() - a);
}

// The content between the tags: it skips past the first '>' and drops the end tag's length,
// Tag.size() plus 3 for "</" and ">". For example, "<FRMT a=\"x\">abc</FRMT>" gives "abc".
QByteArray Interior(const QByteArray& Bytes, const QByteArray& Tag) {
  const QByteArray todo = Cortar(Bytes, Tag);
  if (todo.isEmpty()) return {};
  const qsizetype a = todo.indexOf('>') + 1;
  return todo.mid(a, todo.size() - a - Tag.size() - 3);
}

namespace {

QString Archivo(const QString& Nombre) {
  // One temporary folder for the process. Each helper writes a fixed file name in it, so a later
  // call overwrites an earlier call's file.
  static QTemporaryDir dir;
  return QDir(dir.path()).filePath(Nombre);
}

}  // namespace

QString ValidarConXmllint(const QByteArray& Xml, const QString& Xsd) {
  const QString file = Archivo(QStringLiteral("validar.xml"));
  writeFile(file, Xml);
  return validateWithSchema(file, Xsd);
}

// Checks the stamp: the DD element's bytes, exactly as they appear, are the signed data, and
// FRMT's base64 text, decoded, is the signature. openssl dgst checks them with SHA-1 against the
// range's public key. Returns empty on success, otherwise the tool's output, or a short note when
// DD or FRMT is missing.
QString VerificarTimbre(const QByteArray& Bytes, const QString& ClavePublica) {
  const QByteArray dd = Cortar(Bytes, "DD");
  const QByteArray frmt = Interior(Bytes, "FRMT");
  if (dd.isEmpty() || frmt.isEmpty()) return QStringLiteral("no DD or FRMT");
  const QString ddFile = Archivo(QStringLiteral("dd.bin"));
  const QString sigFile = Archivo(QStringLiteral("frmt.bin"));
  writeFile(ddFile, dd);
  writeFile(sigFile, QByteArray::fromBase64(frmt));
  // LC_ALL=C is set through env so openssl's success line can be compared with the fixed text
  // "Verified OK".
  const TCommandResult r = runCommand(
      QStringLiteral("env"),
      {QStringLiteral("LC_ALL=C"), QStringLiteral("openssl"), QStringLiteral("dgst"), QStringLiteral("-sha1"),
       QStringLiteral("-verify"), ClavePublica, QStringLiteral("-signature"), sigFile, ddFile});
  if (r.exitCode == 0 && r.out.trimmed() == "Verified OK") return {};
  return QString::fromUtf8(r.out + r.err);
}

// Cuts the DTE element out, writes it as its own ISO-8859-1 file, and verifies it with xmlsec1.
// The ID attribute is registered on the element the DTE signs: Documento, or Liquidacion or
// Exportaciones when their start tags appear.
QString VerificarFirmaDTE(const QByteArray& Bytes, const QString& ArchivoCA) {
  const QByteArray dte = Cortar(Bytes, "DTE");
  if (dte.isEmpty()) return QStringLiteral("no DTE");
  QByteArray rama = "Documento";
  if (dte.contains("<Liquidacion ")) rama = "Liquidacion";
  // When both start tags appear, Exportaciones is chosen because it is tested last.
  if (dte.contains("<Exportaciones ")) rama = "Exportaciones";
  const QString file = Archivo(QStringLiteral("dte-cortado.xml"));
  writeFile(file, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + dte + "\n");
  const TCommandResult r = runCommand(QStringLiteral("xmlsec1"),
                                      {QStringLiteral("--verify"), QStringLiteral("--enabled-key-data"),
                                       QStringLiteral("x509"), QStringLiteral("--trusted-pem"), ArchivoCA,
                                       QStringLiteral("--id-attr:ID"), QString::fromLatin1(rama), file});
  if (r.exitCode == 0) return {};
  return QString::fromUtf8(r.err);
}

// Verifies a signature in place: the XPath chooses the Signature, and each listed element, given
// as namespace:name, has its ID attribute registered. On failure, only the last 2000 characters of
// the error text are returned.
QString VerificarFirmaEnLugar(const QByteArray& Bytes, const QString& ArchivoCA, const QString& XPathFirma,
                              const QStringList& ElementosConID) {
  const QString file = Archivo(QStringLiteral("en-lugar.xml"));
  writeFile(file, Bytes);
  QStringList args{QStringLiteral("--verify"), QStringLiteral("--enabled-key-data"), QStringLiteral("x509"),
                   QStringLiteral("--trusted-pem"), ArchivoCA};
  for (const QString& e : ElementosConID) args << QStringLiteral("--id-attr:ID") << e;
  args << QStringLiteral("--node-xpath") << XPathFirma << file;
  const TCommandResult r = runCommand(QStringLiteral("xmlsec1"), args);
  if (r.exitCode == 0) return {};
  return QString::fromUtf8(r.err.right(2000));
}

// The envelope's signature is the Signature element directly under the root, and its IDs are
// registered on SetDTE.
QString VerificarFirmaSobre(const QByteArray& Bytes, const QString& ArchivoCA) {
  return VerificarFirmaEnLugar(Bytes, ArchivoCA, QStringLiteral("/*/*[local-name()='Signature']"),
                               {QStringLiteral("http://www.sii.cl/SiiDte:SetDTE")});
}

// Picks the Signature of the N-th DTE in document order, counting from 1 as XPath does, with IDs
// registered on all three kinds of signed element.
QString VerificarFirmaDTEEnLugar(const QByteArray& Bytes, int N, const QString& ArchivoCA) {
  return VerificarFirmaEnLugar(
      Bytes, ArchivoCA, QStringLiteral("(//*[local-name()='DTE'])[%1]/*[local-name()='Signature']").arg(N),
      {QStringLiteral("http://www.sii.cl/SiiDte:Documento"), QStringLiteral("http://www.sii.cl/SiiDte:Liquidacion"),
       QStringLiteral("http://www.sii.cl/SiiDte:Exportaciones")});
}

// Like Cortar, but for every occurrence. Each search resumes after the last end tag, so the cut
// pieces never overlap, and the loop stops at the first start tag with no end tag after it.
QList<QByteArray> CortarTodos(const QByteArray& Bytes, const QByteArray& Tag) {
  QList<QByteArray> out;
  const QByteArray fin = "</" + Tag + ">";
  for (qsizetype a = 0;;) {
    qsizetype conAtributos = Bytes.indexOf("<" + Tag + " ", a);
    qsizetype sin = Bytes.indexOf("<" + Tag + ">", a);
    qsizetype inicio = conAtributos < 0 ? sin : (sin < 0 ? conAtributos : std::min(sin, conAtributos));
    if (inicio < 0) break;
    const qsizetype b = Bytes.indexOf(fin, inicio);
    if (b < 0) break;
    out.append(Bytes.mid(inicio, b + fin.size() - inicio));
    a = b + fin.size();
  }
  return out;
}

}  // namespace vorelin::test
