// The electronic receipt's XML: the receipt builder's content rules (one table per rule), its
// refusals, the check made before a folio is taken, the receipt envelope, and the holder of a
// receipt's XML. Every receipt is built in full (stamped, signed, checked by the builder against
// the SII's receipt schema); the independent checks are xmllint with the SII's receipt envelope
// schema, openssl on the stamp cut from the written file and xmlsec1 on the signature cut out.

#include "bindings/EnvioBOLETA_v11.h"
#include "core/RUT.h"
#include "core/Utils.h"
#include "model/BoletaElectronica.h"
#include "model/CalculaDetalle.h"
#include "model/FactoryDocumento.h"
#include "model/ImpuestosFactory.h"
#include "sii/BoletaElectronicaXML.h"
#include "sii/CustomXMLSigner.h"
#include "sii/DTEPrueba.h"
#include "sii/SII_DTE_Boletas.h"
#include "sii/SII_SobreBoletas.h"
#include "sii/SII_Timbre.h"
#include "sii/SerializacionXML.h"
#include "sii/TextoPrueba.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// Builds electronic receipts (document type 39) with TSII_DTE_Boletas and checks the XML it
// writes. The helpers make a receipt of the test issuer for a final consumer, build it with the
// per-run keys and folio range, and read single texts back by XPath in the SII namespace. Table
// tests apply each case's preparation to a one-line gross receipt, build it afresh and compare
// element texts or the refusal message. Built receipts are also wrapped in a signed envelope for
// the external tools, and loaded into TBoletaElectronicaXML to check which receipt a holder binds
// and that it writes its stored bytes back unchanged.
std::unique_ptr<TEmpresa> ConsumidorFinal() {
  return std::make_unique<TEmpresa>(66666666, Q("Consumidor final"), Q("Consumidor final"), QString(), QString(),
                                    QString(), QString());
}

// A receipt of the test company (60803000-K) dated kFechaDTE, gross unless said.
std::unique_ptr<TBoletaElectronica> Boleta(int64_t Folio, bool Brutos = true) {
  // Classes are registered before the factory is asked for tdBoletaElectronica; release then hands
  // the factory's object to the TBoletaElectronica pointer after the downcast.
  RegistrarClasesDocumento();
  std::unique_ptr<TDocumento> d = CrearDocumento(tdBoletaElectronica);
  std::unique_ptr<TBoletaElectronica> b(dynamic_cast<TBoletaElectronica*>(d.release()));
  b->SetEmisor(EmisorPrueba());
  b->SetCliente(ConsumidorFinal());
  // Folio 0 is passed by the tests that check a receipt before a folio is taken; they set the real
  // folio afterwards.
  b->SetNumeroDeFolio(Folio);
  b->SetFecha(kFechaDTE);
  // With Brutos false the receipt is net, and ContentRules then expects IndMntNeto 2 in IdDoc.
  b->SetMontosBrutos(Brutos);
  return b;
}

// A gross line (the unit price includes VAT).
std::unique_ptr<TDetalle> Bruta(const QString& Codigo, const QString& Nombre, const char* Cantidad,
                                const char* Precio) {
  // Lines are created with number 0, yet ContentRules expects NroLinDet 2 on a second line, so the
  // line numbers written do not come from this argument.
  return TCalculaDetalle::CrearDetalleMontoBrutoUnitario(0, Codigo, Nombre, C(Cantidad), C(Precio));
}

// A single gross line of quantity 1 at Precio; with the default 1190 the build shows net 1000, VAT
// 190 and total 1190, as the gross case of ContentRules expects.
std::unique_ptr<TBoletaElectronica> BoletaSimple(int64_t Folio, const char* Precio = "1190") {
  auto b = Boleta(Folio);
  b->Add(Bruta(Q("CAF-01"), Q("Café de grano 250 g"), "1", Precio));
  // Totals and taxes are recomputed after the line is added; tests that change the receipt
  // afterwards call this again before building.
  b->RefrescarRecalculandoImpuestos();
  return b;
}

// The outcome of one build: the written bytes on success, the exception message on failure.
struct TConstruida {
  QByteArray Xml;  // as written; empty when the build failed
  QString Error;
  bool SinXML = false;  // XMLDoc empty after a failure
};

// Builds with the run's keys: the folio range of type 39 feeds the stamp, and the fixed kAhoraDTE
// and kTimbreDTE pin the clock, so two builds of equal receipts give equal bytes, which
// TheContentCheckedBeforeTheFolioBuildsTheSameReceipt compares.
TConstruida Construir(const TBoletaElectronica& b) {
  TClavesDTE& claves = TClavesDTE::PorEjecucion();
  TSII_Timbre timbre(&claves.Folios(39));
  TSII_DTE_Boletas dte(&DatosSIIPrueba(), &b, &timbre, kAhoraDTE, kTimbreDTE, false);
  // Each build gets a new signer from the same per-run keys.
  auto firmante = claves.NuevoFirmante();
  TConstruida r;
  try {
    dte.Build(*firmante);
    r.Xml = dte.XMLBytes();
  } catch (const Exception& e) {
    r.Error = e.message();
    r.SinXML = dte.XMLDoc() == nullptr;
  }
  return r;
}

// The text XPath selects in a receipt (written without namespace); "<none>" when nothing.
// The text at a path of element names, each read in the SII namespace (the receipt is signed with
// it declared on its root).
std::string En(const QByteArray& Xml, const char* XPath) {
  TXmlDocPtr doc = LoadXMLFromBytes(Xml);
  if (!doc) return "<not XML>";
  QString ruta = QString::fromLatin1(XPath);
  // Only steps that begin with a letter get the prefix: "/DTE/Documento/@ID" becomes
  // "/s:DTE/s:Documento/@ID", and "/Detalle[1]/CdgItem" becomes "/s:Detalle[1]/s:CdgItem", so
  // attributes and positions stay as written.
  ruta.replace(QRegularExpression(QStringLiteral("/([A-Za-z])")), QStringLiteral("/s:\\1"));
  const TNamespaceMap mapa{{QStringLiteral("s"), QStringLiteral("http://www.sii.cl/SiiDte")}};
  // The document itself is the context node, so every path is read from the document root.
  xmlNode* n = SelectSingleNode(reinterpret_cast<xmlNode*>(doc.get()), ruta, &mapa);
  return n ? NodeText(n).toStdString() : "<none>";
}
// Tests compare std::string so that gtest prints both texts when they differ.
std::string S(const QString& s) {
  return s.toStdString();
}
// Counts opening tags by a raw byte search, in the forms "<Tag>" and "<Tag " (with attributes);
// closing tags never match because of the slash, and a longer name that only begins with Tag is
// not counted, since ">" or a space must follow.
int Cuenta(const QByteArray& Xml, const char* Tag) {
  return static_cast<int>(Xml.count(QByteArray("<") + Tag + ">") + Xml.count(QByteArray("<") + Tag + " "));
}

// Returns the message of an Exception thrown by f, or "<no exception>" when f returns; other
// exception types pass through.
std::string Mensaje(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.message().toStdString();
  }
  return "<no exception>";
}

// Writes the envelope into the run's key folder and has xmlsec1 check only the Signature directly
// under EnvioBOLETA against the run's CA. --id-attr declares ID on SetDTE as an ID attribute, so
// the signature's reference to SetDTE resolves. Returns empty on success, otherwise xmlsec1's
// error output.
QString VerificarFirmaEnvio(const QByteArray& Envio) {
  const QString file = QDir(TClavesDTE::PorEjecucion().Carpeta()).filePath(QStringLiteral("envio-boletas.xml"));
  writeFile(file, Envio);
  const TCommandResult r =
      runCommand(QStringLiteral("xmlsec1"),
                 {QStringLiteral("--verify"), QStringLiteral("--enabled-key-data"), QStringLiteral("x509"),
                  QStringLiteral("--trusted-pem"), TClavesDTE::PorEjecucion().ArchivoCA(),
                  QStringLiteral("--id-attr:ID"), QStringLiteral("http://www.sii.cl/SiiDte:SetDTE"),
                  QStringLiteral("--node-xpath"),
                  QStringLiteral("/*[local-name()='EnvioBOLETA']/*[local-name()='Signature']"), file});
  return r.exitCode == 0 ? QString() : QString::fromUtf8(r.err);
}

QByteArray Envolver(const QList<QByteArray>& Boletas) {
  // docs owns each parsed receipt while lista holds bare pointers to them, so docs must stay alive
  // until EnvolverBoletas has returned.
  std::vector<TXmlDocPtr> docs;
  QList<xmlDoc*> lista;
  for (const QByteArray& b : Boletas) {
    // A receipt that does not parse gives a null document, and that null pointer is still put in
    // the list.
    docs.push_back(LoadXMLFromBytes(b));
    lista << docs.back().get();
  }
  auto firmante = TClavesDTE::PorEjecucion().NuevoFirmante();
  TXmlDocPtr envio = EnvolverBoletas(DatosSIIPrueba(), kTimbreDTE, QStringLiteral("SetBoletas"), *firmante, lista,
                                     QStringLiteral("60803000-K"));
  // The envelope is serialized with the same SII writer as single receipts, so tests can search
  // its bytes directly.
  return SerializarXMLSII(envio.get());
}

std::unique_ptr<TBoletaElectronicaXML> Cargar(const QByteArray& Xml, int64_t Folio,
                                              TTipoDocumento Tipo = tdBoletaElectronica) {
  // Each call makes a new holder, so no earlier load can affect the case being checked.
  auto h = std::make_unique<TBoletaElectronicaXML>(Tipo, Folio);
  // QBuffer needs a non-const QByteArray, hence the copy; in the holder test even the failing
  // inputs come back through LoadError rather than as an exception from this call.
  QByteArray copia = Xml;
  QBuffer b(&copia);
  b.open(QIODevice::ReadOnly);
  h->CopyFromStream(b, false);
  return h;
}

// ---- The receipt as the SII checks it ------------------------------------------------------

TEST(BoletasXML, AReceiptInItsEnvelopeValidatesAndItsStampAndSignatureVerifyFromTheFile) {
  // Folio 10 is made to test escaping and encoding: "<", ">" and "&" in a line name, Latin-1
  // letters in the customer and in an extended description, a line without a code, and a fixed
  // global discount of 500 on taxed amounts.
  auto a = Boleta(10);
  auto cliente = ReceptorPrueba();  // "Comercial Ñuñoa & Cía. Ltda.", Latin-1 letters and "&"
  a->SetCliente(std::move(cliente));
  auto linea = Bruta(Q("CAF-01"), Q("Café <tostado> & molido"), "2", "4990");
  linea->SetDescripcionExtendida(Q("Origen: Perú"));
  a->Add(std::move(linea));
  a->Add(Bruta(QString(), Q("Bolsa reutilizable"), "1", "300"));
  a->AddDescuento(tpdMontoFijo, C("500"), Q("Cliente frecuente"), tixAfecto);
  a->RefrescarRecalculandoImpuestos();
  const TConstruida r10 = Construir(*a);
  ASSERT_TRUE(r10.Error.isEmpty()) << r10.Error.toStdString();
  // Folio 11 is a plain receipt, built so that the envelope holds two receipts.
  const TConstruida r11 = Construir(*BoletaSimple(11));
  ASSERT_TRUE(r11.Error.isEmpty()) << r11.Error.toStdString();

  TClavesDTE& claves = TClavesDTE::PorEjecucion();
  // Both receipts must open with the ISO-8859-1 declaration; the stamp is checked with the public
  // key of the type 39 range, and the signature with the run's CA.
  for (const QByteArray& xml : {r10.Xml, r11.Xml}) {
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"));
    EXPECT_EQ(S(VerificarTimbre(xml, claves.ClavePublicaRango(39))), "");
    EXPECT_EQ(S(VerificarFirmaDTE(xml, claves.ArchivoCA())), "");
  }
  // Comparing with "F03900004321" for folio 4321 shows the folio zero-padded to eight digits after
  // "F039".
  EXPECT_EQ(En(r10.Xml, "/DTE/Documento/@ID"), "F03900000010");
  EXPECT_EQ(En(r10.Xml, "/DTE/Documento/Encabezado/Receptor/RznSocRecep"), "Comercial Ñuñoa & Cía. Ltda.");

  const QByteArray envio = Envolver({r10.Xml, r11.Xml});
  EXPECT_EQ(S(ValidarConXmllint(envio, QStringLiteral("EnvioBOLETA_v11.xsd"))), "");
  EXPECT_EQ(S(VerificarFirmaEnvio(envio)), "");
  // The exact newlines tie the check to the serializer's layout; two receipts of type 39 give
  // NroDTE 2.
  EXPECT_TRUE(envio.contains("<SubTotDTE>\n<TpoDTE>39</TpoDTE>\n<NroDTE>2</NroDTE>\n</SubTotDTE>")) << envio.data();
  // Each receipt as the envelope holds it: cut out, its signature and stamp still verify.
  const qsizetype segunda = envio.indexOf("<DTE ", envio.indexOf("<DTE ") + 1);
  // segunda is the second "<DTE " found after the first one; the whole envelope and its tail from
  // segunda are each given to the verifiers, one for each receipt.
  for (const QByteArray& parte : {envio, envio.mid(segunda)}) {
    EXPECT_EQ(S(VerificarFirmaDTE(parte, claves.ArchivoCA())), "");
    EXPECT_EQ(S(VerificarTimbre(parte, claves.ClavePublicaRango(39))), "");
  }
}

TEST(BoletasXML, ContentRules) {
  // In each case, Preparar changes the one-line receipt of folio 20 and Esperado gives the texts
  // the build must show.
  struct TCaso {
    const char* Nombre;
    std::function<void(TBoletaElectronica&)> Preparar;
    std::vector<std::pair<const char*, QString>> Esperado;  // XPath -> text ("<none>": absent)
  } casos[] = {
      {"final consumer: the receiver is its tax identifier only",
       [](TBoletaElectronica&) {},
       {{"/DTE/Documento/Encabezado/Receptor/RUTRecep", Q("66666666-6")},
        {"/DTE/Documento/Encabezado/Receptor/RznSocRecep", Q("<none>")},
        {"/DTE/Documento/Encabezado/Receptor/DirRecep", Q("<none>")}}},
      {"named customer: name cut to 40, address, commune and city",
       [](TBoletaElectronica& b) {
         // The expected RznSocRecep is the long third argument cut to 40 characters ("...del Sur y
         // Nor"), so that name is the one written, not "C".
         auto c = std::make_unique<TEmpresa>(11111111, Q("C"), Q("Distribuidora de Alimentos del Sur y Norte Limitada"),
                                             QString(), QString(), QString(), QString());
         c->AddDireccion(Q("Los Aromos 55"), Q("Ñuñoa"), Q("Santiago"), Q("Chile"));
         b.SetCliente(std::move(c));
       },
       {{"/DTE/Documento/Encabezado/Receptor/RznSocRecep", Q("Distribuidora de Alimentos del Sur y Nor")},
        {"/DTE/Documento/Encabezado/Receptor/DirRecep", Q("Los Aromos 55")},
        {"/DTE/Documento/Encabezado/Receptor/CmnaRecep", Q("Ñuñoa")},
        {"/DTE/Documento/Encabezado/Receptor/CiudadRecep", Q("Santiago")}}},
      {"gross amounts: no IndMntNeto; the gross price and amount of the line",
       [](TBoletaElectronica&) {},
       {{"/DTE/Documento/Encabezado/IdDoc/IndMntNeto", Q("<none>")},
        {"/DTE/Documento/Encabezado/IdDoc/IndServicio", Q("3")},
        {"/DTE/Documento/Detalle/PrcItem", Q("1190")},
        {"/DTE/Documento/Detalle/MontoItem", Q("1190")},
        {"/DTE/Documento/Encabezado/Totales/MntNeto", Q("1000")},
        {"/DTE/Documento/Encabezado/Totales/IVA", Q("190")},
        {"/DTE/Documento/Encabezado/Totales/MntTotal", Q("1190")},
        {"/DTE/Documento/Encabezado/Totales/MntExe", Q("<none>")}}},
      {"net amounts: IndMntNeto 2; the net price and amount of the line",
       [](TBoletaElectronica& b) {
         // Clear removes BoletaSimple's gross line, so only this net line remains: 2 × 500 = 1000
         // net, and 190 VAT gives a total of 1190.
         b.Clear();
         b.SetMontosBrutos(false);
         b.Add(TCalculaDetalle::CrearDetalleAuto(0, Q("S-1"), Q("Servicio"), C("2"), C("500")));
         b.RefrescarRecalculandoImpuestos();
       },
       {{"/DTE/Documento/Encabezado/IdDoc/IndMntNeto", Q("2")},
        {"/DTE/Documento/Detalle/PrcItem", Q("500")},
        {"/DTE/Documento/Detalle/MontoItem", Q("1000")},
        {"/DTE/Documento/Encabezado/Totales/MntTotal", Q("1190")}}},
      {"exempt lines only: IndExe 1, MntExe written, no IVA (the schema admits none of 0)",
       [](TBoletaElectronica& b) {
         b.Clear();
         b.SetMontosBrutos(false);
         // An 8000 exempt line alone gives MntExe 8000 and MntTotal 8000 without any IVA element.
         b.Add(TCalculaDetalle::CrearDetalleAutoExento(0, Q("L-1"), Q("Libro"), C("1"), C("8000")));
         b.RefrescarRecalculandoImpuestos();
       },
       {{"/DTE/Documento/Detalle/IndExe", Q("1")},
        {"/DTE/Documento/Encabezado/Totales/MntExe", Q("8000")},
        {"/DTE/Documento/Encabezado/Totales/IVA", Q("<none>")},
        {"/DTE/Documento/Encabezado/Totales/MntTotal", Q("8000")}}},
      {"codes, principal and texts: Int code cut to 35, name cut to 80, description kept",
       [](TBoletaElectronica& b) {
         b.Clear();
         // The code of 40 characters is expected cut to 35 and the name of 85 cut to 80; the
         // second line has no code, so no CdgItem is written for it.
         auto l = Bruta(QString(40, QLatin1Char('C')), QString(85, QLatin1Char('n')), "1", "1190");
         l->SetDescripcionExtendida(Q("Garantía de 6 meses"));
         b.Add(std::move(l));
         b.Add(Bruta(QString(), Q("Segunda"), "1", "1190"));
         // RUTMandante is set once on the receipt, but both lines are expected to carry it.
         b.SetRUTMandante(76086428);
         b.RefrescarRecalculandoImpuestos();
       },
       {{"/DTE/Documento/Detalle[1]/CdgItem/TpoCodigo", Q("Int")},
        {"/DTE/Documento/Detalle[1]/CdgItem/VlrCodigo", QString(35, QLatin1Char('C'))},
        {"/DTE/Documento/Detalle[1]/NmbItem", QString(80, QLatin1Char('n'))},
        {"/DTE/Documento/Detalle[1]/DscItem", Q("Garantía de 6 meses")},
        {"/DTE/Documento/Detalle[2]/CdgItem", Q("<none>")},
        {"/DTE/Documento/Detalle[1]/RUTMandante", TRUT::RutAsStringFormatoDTE(76086428)},
        {"/DTE/Documento/Detalle[2]/RUTMandante", TRUT::RutAsStringFormatoDTE(76086428)},
        {"/DTE/Documento/Detalle[2]/NroLinDet", Q("2")}}},
      {"a line discount of a net receipt: percentage and amount",
       [](TBoletaElectronica& b) {
         b.Clear();
         b.SetMontosBrutos(false);
         // 2 × 500 = 1000; a 10 percent discount gives DescuentoMonto 100 and MontoItem 900.
         b.Add(TCalculaDetalle::CrearDetalleAutoConDescuento(0, Q("X"), Q("Con descuento"), C("2"), C("500"),
                                                             C("10")));
         b.RefrescarRecalculandoImpuestos();
       },
       {{"/DTE/Documento/Detalle/PrcItem", Q("500")},
        {"/DTE/Documento/Detalle/QtyItem", Q("2")},
        {"/DTE/Documento/Detalle/DescuentoPct", Q("10")},
        {"/DTE/Documento/Detalle/DescuentoMonto", Q("100")},
        {"/DTE/Documento/Detalle/MontoItem", Q("900")}}},
      {"two discounts and a surcharge: lines 1 and 2 of type D, line 3 of type R",
       [](TBoletaElectronica& b) {
         // Moves are numbered in the order they are added. Values are written with two decimals (5
         // as "5.00", 20.5 as "20.50"), the empty description becomes "Sin información", and the
         // long text is cut to 45 characters. IndExeDR is absent for tixAfecto, 1 for tixExento
         // and 2 for tixNoFacturable.
         b.AddDescuento(tpdPorcentaje, C("5"), Q("Promoción"), tixAfecto);
         b.AddDescuento(tpdMontoFijo, C("10"), QString(), tixExento);
         b.AddRecargo(tpdMontoFijo, C("20.5"), Q("Despacho a domicilio en el mismo día de la compra"),
                      tixNoFacturable);
       },
       {{"/DTE/Documento/DscRcgGlobal[1]/TpoMov", Q("D")},
        {"/DTE/Documento/DscRcgGlobal[1]/TpoValor", Q("%")},
        {"/DTE/Documento/DscRcgGlobal[1]/ValorDR", Q("5.00")},
        {"/DTE/Documento/DscRcgGlobal[1]/IndExeDR", Q("<none>")},
        {"/DTE/Documento/DscRcgGlobal[2]/NroLinDR", Q("2")},
        {"/DTE/Documento/DscRcgGlobal[2]/TpoMov", Q("D")},
        {"/DTE/Documento/DscRcgGlobal[2]/GlosaDR", Q("Sin información")},
        {"/DTE/Documento/DscRcgGlobal[2]/IndExeDR", Q("1")},
        {"/DTE/Documento/DscRcgGlobal[3]/NroLinDR", Q("3")},
        {"/DTE/Documento/DscRcgGlobal[3]/TpoMov", Q("R")},
        {"/DTE/Documento/DscRcgGlobal[3]/TpoValor", Q("$")},
        {"/DTE/Documento/DscRcgGlobal[3]/ValorDR", Q("20.50")},
        {"/DTE/Documento/DscRcgGlobal[3]/GlosaDR", Q("Despacho a domicilio en el mismo día de la co")},
        {"/DTE/Documento/DscRcgGlobal[3]/IndExeDR", Q("2")}}},
      {"references: CodRef cut to 18 and the reason, nothing else",
       [](TBoletaElectronica& b) {
         (void)b.Attach(Q("SET-DE-PRUEBA-CASO-1"), Q("123"), Q("Caso de prueba"), kFechaDTE, 0, false);
       },
       {{"/DTE/Documento/Referencia/NroLinRef", Q("1")},
        {"/DTE/Documento/Referencia/CodRef", Q("SET-DE-PRUEBA-CASO")},
        {"/DTE/Documento/Referencia/RazonRef", Q("Caso de prueba")},
        {"/DTE/Documento/Referencia/FolioRef", Q("<none>")}}},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre);
    // Every case starts from its own receipt and its own builder, so no case sees the changes of
    // another.
    auto b = BoletaSimple(20);
    c.Preparar(*b);
    const TConstruida r = Construir(*b);
    ASSERT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
    for (const auto& [xpath, valor] : c.Esperado) EXPECT_EQ(En(r.Xml, xpath), S(valor)) << xpath;
    // Extra checks are chosen by name prefix: for the final consumer, only RUTRecep appears among
    // the three receiver tags.
    if (QByteArray(c.Nombre).startsWith("final consumer")) {
      EXPECT_EQ(Cuenta(r.Xml, "RUTRecep") + Cuenta(r.Xml, "RznSocRecep") + Cuenta(r.Xml, "DirRecep"), 1);
    }
    if (QByteArray(c.Nombre).startsWith("two discounts")) {
      // Three opening tags in the whole file, so no global move beyond the three added is written.
      EXPECT_EQ(Cuenta(r.Xml, "DscRcgGlobal"), 3);
    }
  }
}

TEST(BoletasXML, InformativeSubtotalsOfLinesWithAdditionalTaxes) {
  struct TCaso {
    const char* Nombre;
    // Worked case 1: a net of 1000 with taxes 27 at 10 and 25 at 5 gives 100 + 50 = 150 of
    // additional taxes; 190 VAT then gives 1000 + 190 + 150 = 1340.
    const char* Neto;                               // the taxed line's net amount
    std::vector<std::pair<int, double>> Impuestos;  // code and fixed rate
    QString Glosa;                                  // "%1": the last tax's description
    QString SubtotalNeto, SubtotalIVA, Adicional, Valor;
  } casos[] = {
      {"two taxes of 100 and 50", "1000", {{27, 10}, {25, 5}}, Q("%1"), Q("1000.00"), Q("190.00"), Q("150.00"),
       Q("1340.00")},
      {"a taxed line whose tax sum is 0", "4", {{27, 10}}, Q("Impuesto negativo de - %1"), Q("4.00"), Q("1.00"),
       Q("1.00"), Q("5.00")},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre);
    auto b = Boleta(30, false);
    auto linea = TCalculaDetalle::CrearDetalleAuto(0, Q("B-1"), Q("Bebida"), C("1"), C(c.Neto));
    for (const auto& [codigo, tasa] : c.Impuestos)
      linea->AgregarImpuesto(CrearImpuestoPorCodigoSIIConValores(codigo, QDate(), tasa, 0, Currency()));
    // The line is refreshed after its taxes are added and before the last tax's description is
    // read for the expected glosa.
    TCalculaDetalle::Refrescar(*linea);
    const QString descripcion = linea->impuestos().back()->Descripcion();
    b->Add(std::move(linea));
    // The untaxed "Pan" line must not get a subtotal, so exactly one SubTotInfo is expected.
    b->Add(TCalculaDetalle::CrearDetalleAuto(0, Q("P-1"), Q("Pan"), C("1"), C("500")));
    b->RefrescarRecalculandoImpuestos();
    const TConstruida r = Construir(*b);
    ASSERT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
    EXPECT_EQ(Cuenta(r.Xml, "SubTotInfo"), 1);
    EXPECT_EQ(En(r.Xml, "/DTE/Documento/SubTotInfo/NroSTI"), "1");
    // GlosaSTI is the case's pattern filled with that description and cut to 80 characters.
    EXPECT_EQ(En(r.Xml, "/DTE/Documento/SubTotInfo/GlosaSTI"), S(c.Glosa.arg(descripcion).left(80)));
    EXPECT_EQ(En(r.Xml, "/DTE/Documento/SubTotInfo/SubTotNetoSTI"), S(c.SubtotalNeto));
    EXPECT_EQ(En(r.Xml, "/DTE/Documento/SubTotInfo/SubTotIVASTI"), S(c.SubtotalIVA));
    EXPECT_EQ(En(r.Xml, "/DTE/Documento/SubTotInfo/SubTotAdicSTI"), S(c.Adicional));
    EXPECT_EQ(En(r.Xml, "/DTE/Documento/SubTotInfo/ValSubtotSTI"), S(c.Valor));
  }

  // More lines with taxes than the schema's 20 subtotals: refused; 20 are written.
  for (const int lineas : {20, 21}) {
    SCOPED_TRACE(lineas);
    // Each line carries tax 25. Twenty lines build with 20 SubTotInfo elements; 21 lines are
    // refused by count, with no document left.
    auto b = Boleta(31, false);
    for (int i = 0; i < lineas; ++i) {
      auto l = TCalculaDetalle::CrearDetalleAuto(0, QString(), Q("Vino %1").arg(i), C("1"), C("1000"));
      l->AgregarImpuesto(CrearImpuestoPorCodigoSIIConValores(25, QDate(), 20.5, 0, Currency()));
      TCalculaDetalle::Refrescar(*l);
      b->Add(std::move(l));
    }
    b->RefrescarRecalculandoImpuestos();
    const TConstruida r = Construir(*b);
    if (lineas == 20) {
      EXPECT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
      EXPECT_EQ(Cuenta(r.Xml, "SubTotInfo"), 20);
    } else {
      EXPECT_EQ(S(r.Error), "La boleta tiene 21 líneas con impuestos adicionales; el SII admite a lo más 20 "
                            "subtotales informativos");
      EXPECT_TRUE(r.SinXML);
    }
  }
}

TEST(BoletasXML, RefusalsLeaveNoXml) {
  // Makes a preparation that adds a gross 100-peso line marked with the exemption indicator i.
  const auto conIndicador = [](TIndicadorFacturacionExencion i) {
    return [i](TBoletaElectronica& b) {
      auto l = Bruta(Q("G"), Q("Envase"), "1", "100");
      TCalculaDetalle::SetExento(*l, i);
      b.Add(std::move(l));
    };
  };
  struct TCaso {
    const char* Nombre;
    const char* Precio;
    std::function<void(TBoletaElectronica&)> Preparar;
    QString Mensaje;  // empty: built
  } casos[] = {
      {"179 pesos", "179", {}, Q("No se puede emitir boletas por menos de 180 pesos (Circular N° 33 de 1985)")},
      {"180 pesos", "180", {}, QString()},
      {"no folio", "1190", [](TBoletaElectronica& b) { b.SetNumeroDeFolio(0); }, Q("Documento sin número de folio")},
      {"item not for sale", "1190", conIndicador(tifItemNoVenta), Q("Indicador exención inválido (tifItemNoVenta)")},
      {"container deposit", "1190", conIndicador(tifGarantiaDepositoEnvases),
       Q("Indicador exención inválido (tifGarantiaDepositoEnvases)")},
      {"item that reduces a guide", "1190", conIndicador(tifItemRebajarGuia),
       Q("Indicador exención inválido (tifItemRebajarGuia)")},
      {"not billable, negative not billable: admitted", "1190",
       [&](TBoletaElectronica& b) {
         // Both non-billable indicators on one receipt are accepted together.
         conIndicador(tifNoFacturable)(b);
         conIndicador(tifNoFacturableNegativo)(b);
       },
       QString()},
      {"21 global discounts and surcharges", "1190",
       [](TBoletaElectronica& b) {
         // Twenty discounts and one surcharge make 21 global moves, one more than the 20 the
         // message names.
         for (int i = 0; i < 20; ++i) b.AddDescuento(tpdMontoFijo, C("1"), Q("D"), tixAfecto);
         b.AddRecargo(tpdMontoFijo, C("1"), Q("R"), tixAfecto);
       },
       Q("La boleta tiene 21 descuentos y recargos globales; el SII admite a lo más 20")},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre);
    // Precio is the only line's price: 179 is refused and 180 is built, which fixes the lower
    // bound of the total.
    auto b = BoletaSimple(40, c.Precio);
    // Recalculation runs only after a preparation; cases without one keep the receipt as
    // BoletaSimple made it.
    if (c.Preparar) {
      c.Preparar(*b);
      b->RefrescarRecalculandoImpuestos();
    }
    const TConstruida r = Construir(*b);
    EXPECT_EQ(S(r.Error), S(c.Mensaje));
    // Every refusal must also leave the builder without an XML document.
    if (!c.Mensaje.isEmpty()) {
      EXPECT_TRUE(r.SinXML);
    }
  }

  // A builder builds once; Rebuild builds again.
  auto b = BoletaSimple(41);
  TClavesDTE& claves = TClavesDTE::PorEjecucion();
  TSII_Timbre timbre(&claves.Folios(39));
  TSII_DTE_Boletas dte(&DatosSIIPrueba(), b.get(), &timbre, kAhoraDTE, kTimbreDTE, false);
  auto firmante = claves.NuevoFirmante();
  // A second Build on the same builder throws and keeps the first document; Rebuild replaces it,
  // and the new document still verifies against the CA.
  dte.Build(*firmante);
  EXPECT_EQ(Mensaje([&] { dte.Build(*firmante); }), "Documento XML ya generado");
  EXPECT_NE(dte.XMLDoc(), nullptr);
  dte.Rebuild(*firmante);
  EXPECT_EQ(S(VerificarFirmaDTE(dte.XMLBytes(), claves.ArchivoCA())), "");
}

// The content checked before the folio is known, given its folio afterwards, is the receipt a
// build from scratch writes, byte for byte (signatures included: same keys, same clock).
TEST(BoletasXML, TheContentCheckedBeforeTheFolioBuildsTheSameReceipt) {
  // The check is run for both gross and net receipts.
  for (const bool brutos : {true, false}) {
    SCOPED_TRACE(brutos);
    // Folio 0 at check time; the real folio is set only after RevisarBoleta has passed.
    auto b = Boleta(0, brutos);
    // The "&" in the name checks that escaping survives the reuse of the checked content.
    b->Add(Bruta(Q("A-1"), Q("Café & té"), "3", "1190"));
    b->AddDescuento(tpdMontoFijo, C("100"), Q("Promoción"), tixAfecto);
    b->RefrescarRecalculandoImpuestos();
    // The check's result is moved into Build after the folio is set; the bytes must match a build
    // from scratch, which holds only because both use the same keys, clock and stamp time.
    TBoletaRevisada revisada = TSII_DTE_Boletas::RevisarBoleta(*b);
    b->SetNumeroDeFolio(4321);
    TClavesDTE& claves = TClavesDTE::PorEjecucion();
    TSII_Timbre timbre(&claves.Folios(39));
    auto firmante = claves.NuevoFirmante();
    TSII_DTE_Boletas desdeRevision(&DatosSIIPrueba(), b.get(), &timbre, kAhoraDTE, kTimbreDTE, false);
    desdeRevision.Build(*firmante, std::move(revisada));
    const TConstruida nueva = Construir(*b);
    ASSERT_TRUE(nueva.Error.isEmpty()) << nueva.Error.toStdString();
    EXPECT_EQ(desdeRevision.XMLBytes(), nueva.Xml);
    EXPECT_EQ(En(nueva.Xml, "/DTE/Documento/@ID"), "F03900004321");
  }
}

// What RevisarBoleta refuses is refused before a folio is taken; what it lets through builds.
TEST(BoletasXML, TheCheckBeforeAFolioIsTaken) {
  struct TCaso {
    const char* Nombre;
    std::function<void(TBoletaElectronica&)> Preparar;
    QString Mensaje;  // empty: accepted (and then built)
    const char* Contiene = nullptr;  // in the receipt built
  } casos[] = {
      {"a plain receipt", [](TBoletaElectronica&) {}, QString()},
      {"no lines", [](TBoletaElectronica& b) { b.Clear(); }, Q("La boleta no tiene líneas de detalle")},
      {"a negative total", [](TBoletaElectronica& b) { b.AjustaTotal(-5); },
       Q("El total de la boleta no puede ser negativo (-5)")},
      {"a line name longer than the schema's 80 characters: cut", [](TBoletaElectronica& b) {
         // Two hundred copies of one Latin-1 letter are accepted by the check; the name is cut
         // when the receipt is built.
         b.Add(Bruta(QString(), QString(200, QChar(0x00F1)), "1", "100"));
       },
       QString()},
      {"a control character in a line's name: dropped, as XML cannot hold it", [](TBoletaElectronica& b) {
         // The literal is split so that "e" is not read as a further hex digit of the \x01 escape;
         // the control character is expected gone, leaving "Cafe".
         b.Add(Bruta(QString(), Q("Caf\x01" "e"), "1", "100"));
       },
       QString(), "<NmbItem>Cafe</NmbItem>"},
      {"a quantity of 0", [](TBoletaElectronica& b) {
         // The message points at Detalle[2] because BoletaSimple's line comes first; a quantity of
         // 0 reaches the schema check and fails against its lower bound.
         b.Add(TCalculaDetalle::CrearDetalleMontoBrutoUnitario(0, QString(), Q("Nada"), C("0"), C("100")));
       },
       Q("La boleta no cumple el esquema del SII en Documento/Detalle[2]/QtyItem: el valor 0 es menor que el "
         "mínimo admitido (0.000001)")},
      {"item not for sale", [](TBoletaElectronica& b) {
         auto l = Bruta(Q("G"), Q("Envase"), "1", "100");
         TCalculaDetalle::SetExento(*l, tifItemNoVenta);
         b.Add(std::move(l));
       },
       Q("Indicador exención inválido (tifItemNoVenta)")},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre);
    // Folio 0, since the check runs before any folio is taken.
    auto b = BoletaSimple(0);
    c.Preparar(*b);
    // The check is static and throws its refusal; an accepted receipt returns without an
    // exception.
    EXPECT_EQ(Mensaje([&] { (void)TSII_DTE_Boletas::RevisarBoleta(*b); }),
              c.Mensaje.isEmpty() ? std::string("<no exception>") : S(c.Mensaje));
    if (c.Mensaje.isEmpty()) {
      // Only accepted receipts get a folio and are built, and the build must then succeed too.
      b->SetNumeroDeFolio(50);
      const TConstruida r = Construir(*b);
      EXPECT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
      if (c.Contiene) {
        EXPECT_TRUE(r.Xml.contains(c.Contiene)) << r.Xml.toStdString();
      }
    }
  }
}

// ---- The holder ------------------------------------------------------------------------------

TEST(BoletasXML, TheHolderBindsItsOwnReceiptOnlyAndGivesItsStampAsStored) {
  const QByteArray b9 = Construir(*BoletaSimple(9)).Xml;
  // Folio 10 gets price 2380, so its total tells the bound receipt apart from folios 9 and 11 at
  // the default 1190.
  const QByteArray b10 = Construir(*BoletaSimple(10, "2380")).Xml;
  const QByteArray b11 = Construir(*BoletaSimple(11)).Xml;
  ASSERT_FALSE(b9.isEmpty());
  ASSERT_FALSE(b10.isEmpty());
  // The envelope holds folios 9 and 10; the holder must pick folio 10 from it.
  const QByteArray envio = Envolver({b9, b10});

  struct TCaso {
    const char* Nombre;
    QByteArray Xml;
    int64_t Folio;
    TTipoDocumento Tipo;
    QString Error;  // empty: bound
  } casos[] = {
      {"the envelope with folios 9 and 10, holder of 10", envio, 10, tdBoletaElectronica, QString()},
      {"the receipt of folio 10 on its own", b10, 10, tdBoletaElectronica, QString()},
      {"the receipt of folio 11 in a holder of 10", b11, 10, tdBoletaElectronica,
       Q("Folio y tipo de documento XML no concuerda")},
      {"a holder of an exempt receipt (41) given a receipt 39", b10, 10, tdBoletaExentaElectronica,
       Q("Folio y tipo de documento XML no concuerda")},
      {"the envelope, holder of a folio it does not hold", envio, 12, tdBoletaElectronica,
       Q("DTE no pudo ser obtenido desde XML asignado")},
      {"another root", "<?xml version=\"1.0\"?><Libro/>", 10, tdBoletaElectronica,
       Q("Documento XML provisto no es un DTE válido (nodo raíz: Libro)")},
      {"not XML", "<DTE><Documento>", 10, tdBoletaElectronica, Q("El XML de la boleta no se pudo leer")},
      {"an envelope outside the SII namespace", "<EnvioBOLETA><SetDTE/></EnvioBOLETA>", 10, tdBoletaElectronica,
       Q("Documento no reconocido")},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre);
    // The holder is made with the case's type and folio, so the same bytes can be accepted by one
    // holder and refused by another.
    const auto h = Cargar(c.Xml, c.Folio, c.Tipo);
    EXPECT_EQ(S(h->LoadError()), S(c.Error));
    // On any load error the holder keeps no receipt and getStream throws.
    if (!c.Error.isEmpty()) {
      EXPECT_EQ(h->Boleta(), nullptr);
      EXPECT_EQ(Mensaje([&] { h->getStream(); }), "DTE no asignado a Documento");
      continue;
    }
    ASSERT_NE(h->Boleta(), nullptr);
    // Folio 10 and total 2380 show that the right receipt was taken from the envelope.
    EXPECT_EQ(h->Boleta()->Documento()->Encabezado()->IdDoc()->Folio(), 10);
    EXPECT_EQ(h->Boleta()->Documento()->Encabezado()->Totales()->MntTotal(), 2380);
    // The stamp as the file holds it (that of folio 10, also inside the envelope), byte for byte.
    EXPECT_EQ(h->Timbre(), Cortar(b10, "TED"));
    // Timbre and GetTimbreSII give the same stamp bytes.
    EXPECT_EQ(h->Timbre(), h->GetTimbreSII());
    // Written back unchanged: the same bytes, and the copy is bound too.
    EXPECT_EQ(h->getStream()->readAll(), c.Xml);
    // The clone keeps both the binding and the original bytes: for the envelope case the copy
    // writes back the whole envelope, not only folio 10.
    const auto copia = TDocumentoElectronico::Clone(h.get());
    const auto* c2 = dynamic_cast<const TBoletaElectronicaXML*>(copia.get());
    ASSERT_NE(c2, nullptr);
    EXPECT_NE(c2->Boleta(), nullptr);
    EXPECT_EQ(c2->getStream()->readAll(), c.Xml);
  }
}

TEST(BoletasXML, AStampWithAnEmptyFirstItemVerifiesFromTheStoredBytes) {
  // An empty element inside the stamp is written as start and end tag, as its data was signed.
  auto b = Boleta(12);
  // A line with no code and an empty name leaves the stamp's first item empty; the stamp must hold
  // it as "<IT1></IT1>" for its signature to verify.
  b->Add(Bruta(QString(), QString(), "1", "1190"));
  b->RefrescarRecalculandoImpuestos();
  const TConstruida r = Construir(*b);
  ASSERT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
  ASSERT_TRUE(r.Xml.contains("<IT1></IT1>"));
  const auto h = Cargar(r.Xml, 12);
  ASSERT_NE(h->Boleta(), nullptr);
  // The stamp is verified on the holder's stored bytes, so writing them back must not turn the
  // empty element into a self-closed one.
  const QByteArray guardado = h->getStream()->readAll();
  EXPECT_EQ(guardado, r.Xml);
  EXPECT_EQ(S(VerificarTimbre(guardado, TClavesDTE::PorEjecucion().ClavePublicaRango(39))), "");
  EXPECT_EQ(h->Timbre(), Cortar(r.Xml, "TED"));
}

}  // namespace
