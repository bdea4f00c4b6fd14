// Documents the system writes for peers, filled through the bindings in schema order, signed
// with the xmlsec1 command line (test CA and certificate made with openssl), validated with
// xmllint against the SII schemas, verified, and loaded back with the same values.
#include "BindingTestUtil.h"

#include "bindings/AEC_v10.h"
#include "bindings/EnvioBOLETA_v11.h"
#include "bindings/EnvioRecibos_v10.h"
#include "bindings/RespuestaEnvioDTE_v10.h"

#include <QDir>
#include <QTemporaryDir>

using namespace vorelin;
using namespace vorelin::test;

namespace {

const QString kDeclaracion = QStringLiteral(
    "El acuse de recibo que se declara en este acto, de acuerdo a lo dispuesto en la letra b) del Art. 4, y "
    "la "
    "letra c) del Art. 5 de la Ley 19.983, acredita que la entrega de mercaderias o servicio(s) prestado(s) "
    "ha(n) sido recibido(s).");

class SignedDocuments : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FDir = new QTemporaryDir();
    const QString d = FDir->path();
    // Each openssl step must exit with 0, and the tool's stderr is printed when it does not.
    auto run = [](const QStringList& args) {
      const TCommandResult r = runCommand(QStringLiteral("openssl"), args);
      ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    };
    // The CA certificate signs itself, and the signer's request is then signed with the CA key, so
    // verification later trusts the signer only through ca.crt. -nodes leaves both keys
    // unencrypted, so xmlsec1 can read them without a passphrase.
    run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/ca.key", "-out", d + "/ca.crt",
         "-subj", "/CN=Vorelin Test CA", "-days", "30"});
    run({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/user.key", "-out", d + "/user.csr",
         "-subj", "/CN=Firmante de prueba"});
    // The extension section marks the signer as an end-entity certificate (CA:FALSE). It only
    // applies through the -extfile and -extensions pair in the next step.
    writeFile(d + "/user.ext", "[v3]\nbasicConstraints=CA:FALSE\n");
    run({"x509", "-req", "-in", d + "/user.csr", "-CA", d + "/ca.crt", "-CAkey", d + "/ca.key",
         "-CAcreateserial", "-out", d + "/user.crt", "-days", "30", "-extfile", d + "/user.ext",
         "-extensions", "v3"});
  }
  // Deleting the QTemporaryDir removes the directory with the keys, the certificates and every
  // signed file the tests wrote.
  static void TearDownTestSuite() {
    delete FDir;
    FDir = nullptr;
  }

  // A Signature template for xmlsec1 in the element `sig` (ds:Signature in the XML-DSig
  // namespace), built with the node operations: the SII's profile, one reference to `uri`.
  static void fillTemplate(const IXMLNodePtr& sig, const QString& uri) {
    // The "ds:" names used below rely on that prefix being bound to the XML-DSig namespace on the
    // element.
    ASSERT_EQ(sig->NamespaceURI(), QStringLiteral("http://www.w3.org/2000/09/xmldsig#"));
    // SignedInfo declares inclusive C14N and RSA-SHA1. The Reference then lists C14N as its only
    // transform and uses a SHA-1 digest.
    auto info = sig->ChildNodes().Nodes(QStringLiteral("ds:SignedInfo"));
    info->ChildNodes()
        .Nodes(QStringLiteral("ds:CanonicalizationMethod"))
        ->SetAttribute(QStringLiteral("Algorithm"),
                       QStringLiteral("http://www.w3.org/TR/2001/REC-xml-c14n-20010315"));
    info->ChildNodes()
        .Nodes(QStringLiteral("ds:SignatureMethod"))
        ->SetAttribute(QStringLiteral("Algorithm"),
                       QStringLiteral("http://www.w3.org/2000/09/xmldsig#rsa-sha1"));
    auto ref = info->ChildNodes().Nodes(QStringLiteral("ds:Reference"));
    ref->SetAttribute(QStringLiteral("URI"), uri);
    ref->ChildNodes()
        .Nodes(QStringLiteral("ds:Transforms"))
        ->ChildNodes()
        .Nodes(QStringLiteral("ds:Transform"))
        ->SetAttribute(QStringLiteral("Algorithm"),
                       QStringLiteral("http://www.w3.org/TR/2001/REC-xml-c14n-20010315"));
    ref->ChildNodes()
        .Nodes(QStringLiteral("ds:DigestMethod"))
        ->SetAttribute(QStringLiteral("Algorithm"), QStringLiteral("http://www.w3.org/2000/09/xmldsig#sha1"));
    // DigestValue, SignatureValue, KeyValue and X509Data are only reached, never given content.
    // xmlsec1 writes the digest, the signature value and the key data into them when it signs.
    ref->ChildNodes().Nodes(QStringLiteral("ds:DigestValue"));
    sig->ChildNodes().Nodes(QStringLiteral("ds:SignatureValue"));
    auto key = sig->ChildNodes().Nodes(QStringLiteral("ds:KeyInfo"));
    key->ChildNodes().Nodes(QStringLiteral("ds:KeyValue"));
    key->ChildNodes().Nodes(QStringLiteral("ds:X509Data"));
  }

  // Builds one "--id-attr:ID <ns>:<element>" pair per element, so xmlsec1 treats the ID attribute
  // of those elements in the SII namespace as an XML ID. Without a pair, a "#RESP001"-style
  // reference would not resolve. Example: {"Resultado"} gives "--id-attr:ID" followed by kSiiNs +
  // ":Resultado".
  static QStringList idArgs(const QStringList& idElements) {
    QStringList args;
    for (const QString& e : idElements)
      args << QStringLiteral("--id-attr:ID") << kSiiNs + QLatin1Char(':') + e;
    return args;
  }

  // Saves the document, signs the signatures that `xpaths` select (in this order, innermost
  // first), verifies each against the test CA and validates the result against `xsd`.
  // Returns the path of the signed file.
  static QString signAndValidate(const std::shared_ptr<TXMLDocument>& doc, const QString& name,
                                 const QStringList& xpaths, const QStringList& idElements,
                                 const QString& xsd) {
    const QString d = FDir->path();
    const QString path = d + QLatin1Char('/') + name;
    // The saved file is the working copy. Each xmlsec1 run reads it and rewrites it in place
    // (--output equals the input), so every pass sees the signatures filled by the earlier ones.
    doc->SaveToFile(path);
    // Innermost first matters because an outer reference digests content that contains the inner
    // signatures. Signing an inner one afterwards would change that content, and the outer digest
    // would no longer match.
    for (const QString& xp : xpaths) {
      const TCommandResult r = runCommand(
          QStringLiteral("xmlsec1"),
          QStringList{QStringLiteral("--sign"), QStringLiteral("--privkey-pem"),
                      d + "/user.key," + d + "/user.crt"} +
              idArgs(idElements) +
              QStringList{QStringLiteral("--node-xpath"), xp, QStringLiteral("--output"), path, path});
      EXPECT_EQ(r.exitCode, 0) << xp.toStdString() << "\n" << r.err.toStdString();
    }
    // Verification runs only after all signing, so each signature is checked against the final
    // file. --enabled-key-data x509 makes xmlsec1 take the key from the embedded certificate,
    // which must chain to ca.crt.
    for (const QString& xp : xpaths) {
      const TCommandResult r =
          runCommand(QStringLiteral("xmlsec1"),
                     QStringList{QStringLiteral("--verify"), QStringLiteral("--enabled-key-data"),
                                 QStringLiteral("x509"), QStringLiteral("--trusted-pem"), d + "/ca.crt"} +
                         idArgs(idElements) + QStringList{QStringLiteral("--node-xpath"), xp, path});
      EXPECT_EQ(r.exitCode, 0) << xp.toStdString() << "\n" << r.err.toStdString();
    }
    // An empty string from validateWithSchema counts as a pass; any other text is printed as the
    // failure.
    EXPECT_EQ(validateWithSchema(path, xsd).toStdString(), "");
    return path;
  }

  // Scratch directory shared by every test of the suite. It is null before SetUpTestSuite and
  // again after TearDownTestSuite.
  static QTemporaryDir* FDir;
};

QTemporaryDir* SignedDocuments::FDir = nullptr;

// Compares every member that `a` holds with the same member of `b`, through the reflection
// table, recursing into children and list items; creates nothing in `a`. Returns how many
// values were compared. Signature members are left to xmlsec1.
int expectSameValues(const bindings::TUnitInfo& unit, const IXMLNodePtr& a, const IXMLNodePtr& b) {
  // classOf maps the node to its reflection entry. A node the unit does not describe fails the
  // check and contributes 0 values for its whole subtree.
  const bindings::TClassInfo* cls = classOf(unit, a.get());
  EXPECT_NE(cls, nullptr) << a->NodeName().toStdString();
  if (!cls) return 0;
  // Both nodes must map to the same class, since the member table of `a` is applied to `b` as
  // well.
  EXPECT_EQ(classOf(unit, b.get()), cls);
  int compared = 0;
  for (int i = 0; i < cls->memberCount; ++i) {
    const bindings::TMemberInfo& m = cls->members[i];
    const QString tag = QLatin1String(m.tag);
    // Digest, signature value and key data are written by xmlsec1 after `a` was built, so the two
    // trees differ there. The test skips both "ds:"-prefixed members and a member tagged plain
    // Signature.
    if (tag.startsWith(QStringLiteral("ds:")) || tag == QStringLiteral("Signature")) continue;
    SCOPED_TRACE(std::string(cls->className) + "." + m.name);
    switch (m.kind) {
      case bindings::TMemberKind::Attribute:
        // Only presence in `a` is checked. A value missing in `b` is still read and must equal the
        // one in `a`.
        if (!a->HasAttribute(tag)) break;
        EXPECT_EQ(m.read(*b), m.read(*a));
        ++compared;
        break;
      case bindings::TMemberKind::Element:
        if (!a->ChildNodes().FindNode(tag)) break;
        EXPECT_EQ(m.read(*b), m.read(*a));
        ++compared;
        break;
      case bindings::TMemberKind::Child:
        if (!a->ChildNodes().FindNode(tag)) break;
        compared += expectSameValues(unit, m.child(*a), m.child(*b));
        break;
      // Lists are compared by count even when `a` holds none. Only the common prefix is walked, so
      // a length mismatch is reported once without indexing past the shorter list. List items
      // recurse as nested classes; ValueList items are compared as plain values and count one
      // each.
      case bindings::TMemberKind::List:
      case bindings::TMemberKind::ValueList: {
        auto la = m.list(*a);
        auto lb = m.list(*b);
        EXPECT_EQ(lb->Count(), la->Count());
        for (int j = 0; j < std::min(la->Count(), lb->Count()); ++j) {
          if (m.kind == bindings::TMemberKind::List) {
            compared += expectSameValues(unit, m.listItem(*la, j), m.listItem(*lb, j));
          } else {
            EXPECT_EQ(m.listItemValue(*lb, j), m.listItemValue(*la, j));
            ++compared;
          }
        }
        break;
      }
    }
  }
  // Callers require a minimum of this count, so a comparison that walked almost nothing cannot
  // pass.
  return compared;
}

// Element names of `node`'s children, in document order.
QStringList childNames(const IXMLNodePtr& node) {
  // Non-element children, such as indentation text, are skipped. The result then lists only
  // element names and can be compared with the expected schema order.
  QStringList out;
  auto kids = node->ChildNodes();
  for (int i = 0; i < kids.Count(); ++i)
    if (kids.Nodes(i)->NodeType() == TNodeType::Element) out << kids.Nodes(i)->LocalName();
  return out;
}

// Runs twice on a fresh document each time, so recepcion.xml and resultado.xml are built, signed
// and validated separately.
TEST_F(SignedDocuments, ReceptionAndResultResponses) {
  // Both kinds share the envelope and Caratula. Reception fills the RecepcionEnvio list, while
  // result fills ResultadoDTE instead.
  for (const bool reception : {true, false}) {
    SCOPED_TRACE(reception ? "reception" : "result");
    auto resp = RespuestaEnvioDTE_v10::NewRespuestaDTE();
    auto doc = resp->OwnerDocument();
    doc->SetEncoding(QStringLiteral("ISO-8859-1"));
    resp->Set_Version(QStringLiteral("1.0"));
    auto res = resp->Resultado();
    res->Set_ID(QStringLiteral("RESP001"));
    auto car = res->Caratula();
    car->Set_Version(QStringLiteral("1.0"));
    car->Set_RutResponde(QStringLiteral("77777777-7"));
    car->Set_RutRecibe(QStringLiteral("76543210-3"));
    // 4000000000 is above the signed 32-bit maximum 2147483647 but within the unsigned maximum
    // 4294967295. It is read back below to catch a signed 32-bit path.
    car->Set_IdRespuesta(4000000000u);
    car->Set_NroDetalles(2);
    // A non-ASCII contact name is written as ISO-8859-1 and read back, testing the encoding
    // conversion both ways.
    car->Set_NmbContacto(QString::fromUtf8("José Ñúñez"));
    car->Set_FonoContacto(QStringLiteral("+56 2 2345 6789"));
    car->Set_MailContacto(QStringLiteral("dte@example.cl"));
    car->Set_TmstFirmaResp(QStringLiteral("2024-05-07T09:00:00"));
    if (reception) {
      auto env = res->RecepcionEnvio()->Add();
      env->Set_NmbEnvio(QStringLiteral("RESP-EnvioDTE_1501.xml"));
      env->Set_FchRecep(QStringLiteral("2024-05-07T08:59:00"));
      env->Set_CodEnvio(1);
      env->Set_EnvioDTEID(QStringLiteral("SetTres"));
      env->Set_Digest(QStringLiteral("n4cH8v0d4Ka6Y0e8xW3m1Sxg8aA="));
      env->Set_RutEmisor(QStringLiteral("76543210-3"));
      env->Set_RutReceptor(QStringLiteral("77777777-7"));
      env->Set_EstadoRecepEnv(0);
      env->Set_RecepEnvGlosa(QStringLiteral("Envio Recibido Conforme"));
      env->Set_NroDTE(2);
      // The second entry puts Folio 9999999999 and MntTotal 3000000000 past the unsigned 32-bit
      // maximum 4294967295, so only a 64-bit path stores them unchanged.
      struct {
        std::uint32_t tipo;
        std::int64_t folio, total;
      } const docs[] = {{33, 1501, 124000}, {34, 9999999999, 3000000000}};
      for (const auto& d : docs) {
        auto r = env->RecepcionDTE()->Add();
        r->Set_TipoDTE(d.tipo);
        r->Set_Folio(d.folio);
        r->Set_FchEmis(QStringLiteral("2024-05-06"));
        r->Set_RUTEmisor(QStringLiteral("76543210-3"));
        r->Set_RUTRecep(QStringLiteral("77777777-7"));
        r->Set_MntTotal(d.total);
        r->Set_EstadoRecepDTE(0);
        r->Set_RecepDTEGlosa(QStringLiteral("DTE Recibido OK"));
      }
    } else {
      auto r = res->ResultadoDTE()->Add();
      r->Set_TipoDTE(33);
      r->Set_Folio(1501);
      r->Set_FchEmis(QStringLiteral("2024-05-06"));
      r->Set_RUTEmisor(QStringLiteral("76543210-3"));
      r->Set_RUTRecep(QStringLiteral("77777777-7"));
      r->Set_MntTotal(124000);
      r->Set_CodEnvio(2);
      r->Set_EstadoDTE(2);
      r->Set_EstadoDTEGlosa(QStringLiteral("DTE Rechazado"));
      // A negative code, read back below to check that its sign survives.
      r->Set_CodRchDsc(-1);
    }
    // The Signature element follows Resultado and references it by its ID RESP001, so the digest
    // covers Resultado but not the Signature itself.
    fillTemplate(resp->ChildNodes().Nodes(QStringLiteral("ds:Signature")), QStringLiteral("#RESP001"));
    EXPECT_EQ(childNames(resp), QStringList({"Resultado", "Signature"}));
    // A single signature; "Resultado" is registered as the ID element so that "#RESP001" resolves.
    const QString path = signAndValidate(doc, reception ? "recepcion.xml" : "resultado.xml",
                                         {"/*/*[local-name()='Signature']"}, {"Resultado"},
                                         QStringLiteral("RespuestaEnvioDTE_v10.xsd"));
    auto back = RespuestaEnvioDTE_v10::LoadRespuestaDTE(path);
    // Each RecepcionDTE entry sets eight values and the reception branch adds two of them, so that
    // branch must compare more values than the result branch.
    EXPECT_GT(expectSameValues(RespuestaEnvioDTE_v10::Reflection(), resp, back), reception ? 30 : 20);
    EXPECT_EQ(back->Resultado()->Caratula()->NmbContacto(), QString::fromUtf8("José Ñúñez"));
    EXPECT_EQ(back->Resultado()->Caratula()->IdRespuesta(), 4000000000u);
    if (reception) {
      EXPECT_EQ(back->Resultado()->RecepcionEnvio()->Items(0)->RecepcionDTE()->Items(1)->Folio(), 9999999999);
      EXPECT_EQ(back->Resultado()->RecepcionEnvio()->Items(0)->RecepcionDTE()->Items(1)->MntTotal(),
                3000000000);
    } else {
      EXPECT_EQ(back->Resultado()->ResultadoDTE()->Items(0)->CodRchDsc(), -1);
    }
    // The saved file must still begin with the ISO-8859-1 declaration after xmlsec1 rewrote it in
    // place.
    EXPECT_TRUE(readFile(path).startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"));
  }
}

// Two acknowledgements inside one set, with three signatures. Each Recibo's signature references
// its DocumentoRecibo by ID, and the outer one references SetRecibos.
TEST_F(SignedDocuments, ReceiptAcknowledgement) {
  auto env = EnvioRecibos_v10::NewEnvioRecibos();
  auto doc = env->OwnerDocument();
  doc->SetEncoding(QStringLiteral("ISO-8859-1"));
  env->Set_Version(QStringLiteral("1.0"));
  auto set = env->SetRecibos();
  set->Set_ID(QStringLiteral("SetRecibos"));
  auto car = set->Caratula();
  car->Set_Version(QStringLiteral("1.0"));
  car->Set_RutResponde(QStringLiteral("77777777-7"));
  car->Set_RutRecibe(QStringLiteral("76543210-3"));
  car->Set_NmbContacto(QString::fromUtf8("María Peña"));
  car->Set_FonoContacto(QStringLiteral("222222222"));
  car->Set_MailContacto(QStringLiteral("recepcion@example.cl"));
  car->Set_TmstFirmaEnv(QStringLiteral("2024-05-08T10:00:00"));
  struct {
    std::uint32_t tipo;
    std::int64_t folio, total;
  } const docs[] = {{33, 1501, 124000}, {33, 4294967296, 4294967297}};
  int n = 0;
  for (const auto& d : docs) {
    auto recibo = set->Recibo()->Add();
    recibo->Set_Version(QStringLiteral("1.0"));
    auto dr = recibo->DocumentoRecibo();
    // Pre-increment gives "R1" and "R2", the IDs that the per-Recibo references "#R1" and "#R2"
    // point at.
    const QString id = QStringLiteral("R%1").arg(++n);
    dr->Set_ID(id);
    dr->Set_TipoDoc(d.tipo);
    dr->Set_Folio(d.folio);
    dr->Set_FchEmis(QStringLiteral("2024-05-06"));
    dr->Set_RUTEmisor(QStringLiteral("76543210-3"));
    dr->Set_RUTRecep(QStringLiteral("77777777-7"));
    dr->Set_MntTotal(d.total);
    dr->Set_Recinto(QString::fromUtf8("Bodega Ñuñoa"));
    dr->Set_RutFirma(QStringLiteral("12345678-5"));
    dr->Set_Declaracion(kDeclaracion);
    dr->Set_TmstFirmaRecibo(QStringLiteral("2024-05-08T09:59:00"));
    // The acknowledgement's own signature element, read into being after DocumentoRecibo.
    EXPECT_EQ(recibo->Signature(), QString());
    // Last() picks that element because nothing else is added to the Recibo after the read.
    fillTemplate(recibo->ChildNodes().Last(), QLatin1Char('#') + id);
  }
  EXPECT_EQ(env->Signature(), QString());
  // The set-level Signature is the last child of EnvioRecibos. It references all of SetRecibos, so
  // it digests both inner signatures and must be signed last.
  fillTemplate(env->ChildNodes().Last(), QStringLiteral("#SetRecibos"));
  // The outer Signature is not a child of SetRecibos, so the set holds only its Caratula and the
  // two Recibo elements, in order.
  EXPECT_EQ(childNames(set), QStringList({"Caratula", "Recibo", "Recibo"}));
  const QString path = signAndValidate(
      doc, "recibos.xml",
      {"//*[local-name()='Recibo'][1]/*[local-name()='Signature']",
       "//*[local-name()='Recibo'][2]/*[local-name()='Signature']", "/*/*[local-name()='Signature']"},
      {"SetRecibos", "DocumentoRecibo"}, QStringLiteral("EnvioRecibos_v10.xsd"));
  // The unit has no load function: the stored file is bound through the document.
  auto loaded = TXMLDocument::LoadFromFile(path);
  // The root factory from the reflection table and kSiiNs bind the loaded root element; IntfCast
  // then gives the typed EnvioRecibos view read below.
  auto back = IntfCast<EnvioRecibos_v10::IXMLEnvioRecibos>(loaded->GetDocBinding(
      QStringLiteral("EnvioRecibos"), EnvioRecibos_v10::Reflection().rootFactory, kSiiNs));
  EXPECT_GT(expectSameValues(EnvioRecibos_v10::Reflection(), env, back), 25);
  EXPECT_EQ(back->SetRecibos()->Recibo()->Items(1)->DocumentoRecibo()->Folio(), 4294967296);
  EXPECT_EQ(back->SetRecibos()->Recibo()->Items(1)->DocumentoRecibo()->MntTotal(), 4294967297);
  EXPECT_EQ(back->SetRecibos()->Recibo()->Items(0)->DocumentoRecibo()->Recinto(),
            QString::fromUtf8("Bodega Ñuñoa"));
}

// A stamp's key and signatures are Base64 texts; the schemas check their form only.
const QString kB64Modulus = QStringLiteral(
    "0a4O6Kbx8Qj3K4iHk9pZ2tzIfs1QZ7N0vQfnh0oQe2Uu3JbZm3m5SgRCSa5QUx8eG0ATk0JkY1oB5x6qAmXb6w==");
const QString kB64Sig = QStringLiteral("g1AQX0sy8NJugX52k2hTJEZAE9Cuul6pqYBdFxj1N17umW13zag=");

// One receipt DTE with two detail lines, a sub-total, a global discount, a reference and a stamp.
// It is signed at DTE level and at envelope level.
TEST_F(SignedDocuments, ReceiptEnvelope) {
  auto env = EnvioBOLETA_v11::NewEnvioBOLETA();
  auto doc = env->OwnerDocument();
  doc->SetEncoding(QStringLiteral("ISO-8859-1"));
  env->Set_Version(QStringLiteral("1.0"));
  auto set = env->SetDTE();
  set->Set_ID(QStringLiteral("SetBoletas"));
  auto car = set->Caratula();
  car->Set_Version(QStringLiteral("1.0"));
  car->Set_RutEmisor(QStringLiteral("76543210-3"));
  car->Set_RutEnvia(QStringLiteral("11111111-1"));
  car->Set_RutReceptor(QStringLiteral("60803000-K"));
  car->Set_FchResol(QStringLiteral("2014-08-22"));
  car->Set_NroResol(80);
  car->Set_TmstFirmaEnv(QStringLiteral("2024-05-06T10:11:12"));
  // SubTotDTE announces one document of type 39, matching the single DTE added below.
  auto sub = car->SubTotDTE()->Add();
  sub->Set_TpoDTE(39);
  sub->Set_NroDTE(1);

  auto dte = set->DTE()->Add();
  dte->Set_Version(QStringLiteral("1.0"));
  auto d = dte->Documento();
  // The ID repeats the type 39 and folio 4294967296 set in IdDoc, and it is the target of the
  // DTE-level reference.
  d->Set_ID(QStringLiteral("T39F4294967296"));
  auto enc = d->Encabezado();
  auto id = enc->IdDoc();
  id->Set_TipoDTE(39);
  id->Set_Folio(4294967296);
  id->Set_FchEmis(QStringLiteral("2024-05-06"));
  id->Set_IndServicio(3);
  auto em = enc->Emisor();
  em->Set_RUTEmisor(QStringLiteral("76543210-3"));
  em->Set_RznSocEmisor(QString::fromUtf8("Comercial Ñuñoa Ltda."));
  em->Set_GiroEmisor(QStringLiteral("Venta al por menor"));
  em->Set_CdgSIISucur(81234567);
  em->Set_DirOrigen(QString::fromUtf8("Irarrázaval 1234"));
  em->Set_CmnaOrigen(QString::fromUtf8("Ñuñoa"));
  auto rc = enc->Receptor();
  rc->Set_RUTRecep(QStringLiteral("66666666-6"));
  rc->Set_RznSocRecep(QStringLiteral("Cliente final"));
  auto tot = enc->Totales();
  // 4000 net plus 760 tax (19% of 4000) gives 4760, and the two detail amounts 3377 + 1383 give
  // the same 4760.
  tot->Set_MntNeto(4000);
  tot->Set_IVA(760);
  tot->Set_MntTotal(4760);
  auto l1 = d->Detalle()->Add();
  l1->Set_NroLinDet(1);
  auto code = l1->CdgItem()->Add();
  code->Set_TpoCodigo(QStringLiteral("INT1"));
  code->Set_VlrCodigo(QStringLiteral("A-001"));
  l1->Set_NmbItem(QStringLiteral("Cuaderno"));
  // 2.5 × 1500.75 = 3751.875; less the 375 discount that is 3376.875, stored rounded as 3377. The
  // fractional quantity and price exercise the decimal text the binding writes.
  l1->Set_QtyItem(2.5);
  l1->Set_UnmdItem(QStringLiteral("UN"));
  l1->Set_PrcItem(1500.75);
  l1->Set_DescuentoPct(10);
  l1->Set_DescuentoMonto(375);
  l1->Set_MontoItem(3377);
  auto l2 = d->Detalle()->Add();
  l2->Set_NroLinDet(2);
  l2->Set_NmbItem(QStringLiteral("Lápiz"));
  l2->Set_QtyItem(0.125);
  // This tiny price is checked below as text "0.00001", so it must be written in plain decimal
  // notation and not in an exponent form.
  l2->Set_PrcItem(0.00001);
  l2->Set_MontoItem(1383);
  auto sti = d->SubTotInfo()->Add();
  sti->Set_NroSTI(1);
  sti->Set_GlosaSTI(QStringLiteral("Librería"));
  sti->Set_SubTotNetoSTI(QStringLiteral("4000.00"));
  sti->LineasDeta()->Add(1);
  sti->LineasDeta()->Add(2);
  auto dr = d->DscRcgGlobal()->Add();
  dr->Set_NroLinDR(1);
  dr->Set_TpoMov(QStringLiteral("D"));
  dr->Set_TpoValor(QStringLiteral("%"));
  dr->Set_ValorDR(QStringLiteral("5"));
  auto ref = d->Referencia()->Add();
  ref->Set_NroLinRef(1);
  ref->Set_CodRef(QStringLiteral("SET"));
  ref->Set_RazonRef(QStringLiteral("CASO-1"));
  auto ted = d->TED();
  ted->Set_Version(QStringLiteral("1.0"));
  auto dd = ted->DD();
  dd->Set_RE(QStringLiteral("76543210-3"));
  dd->Set_TD(39);
  dd->Set_F(4294967296);
  dd->Set_FE(QStringLiteral("2024-05-06"));
  dd->Set_RR(QStringLiteral("66666666-6"));
  dd->Set_RSR(QStringLiteral("Cliente final"));
  dd->Set_MNT(4760);
  dd->Set_IT1(QStringLiteral("Cuaderno"));
  auto caf = dd->CAF();
  caf->Set_Version(QStringLiteral("1.0"));
  auto da = caf->DA();
  da->Set_RE(QStringLiteral("76543210-3"));
  da->Set_RS(QStringLiteral("COMERCIAL NUNOA"));
  da->Set_TD(39);
  // The range 4294967000..4294968000 encloses the folio 4294967296, and both bounds lie past the
  // unsigned 32-bit maximum 4294967295.
  da->RNG()->Set_D(4294967000);
  da->RNG()->Set_H(4294968000);
  da->Set_FA(QStringLiteral("2024-01-02"));
  da->RSAPK()->Set_M(kB64Modulus);
  da->RSAPK()->Set_E(QStringLiteral("Aw=="));
  da->Set_IDK(100);
  caf->FRMA()->Set_Algoritmo(QStringLiteral("SHA1withRSA"));
  // FRMA carries an algorithm attribute plus text content, so the Base64 value goes in through
  // SetText.
  caf->FRMA()->SetText(kB64Sig);
  dd->Set_TSTED(QStringLiteral("2024-05-06T10:11:00"));
  ted->FRMT()->Set_Algoritmo(QStringLiteral("SHA1withRSA"));
  ted->FRMT()->SetText(kB64Sig);
  d->Set_TmstFirma(QStringLiteral("2024-05-06T10:11:01"));
  // The signatures stand in the XML-DSig namespace, which the unit's Signature tree does not
  // model: they are placed with the node operations, as the signing code does.
  fillTemplate(dte->ChildNodes().Nodes(QStringLiteral("ds:Signature")), QStringLiteral("#T39F4294967296"));
  fillTemplate(env->ChildNodes().Nodes(QStringLiteral("ds:Signature")), QStringLiteral("#SetBoletas"));
  // The optional elements left unset on the second line (CdgItem, UnmdItem, the discounts) must
  // not appear, and the set ones keep schema order.
  EXPECT_EQ(childNames(l2), QStringList({"NroLinDet", "NmbItem", "QtyItem", "PrcItem", "MontoItem"}));
  EXPECT_EQ(l2->ChildNodes().Nodes(QStringLiteral("PrcItem"))->Text(), QStringLiteral("0.00001"));
  EXPECT_EQ(l2->ChildNodes().Nodes(QStringLiteral("QtyItem"))->Text(), QStringLiteral("0.125"));

  // The DTE signature comes first because the envelope signature references SetDTE, which contains
  // the DTE and its signature.
  const QString path = signAndValidate(
      doc, "boletas.xml",
      {"//*[local-name()='DTE']/*[local-name()='Signature']", "/*/*[local-name()='Signature']"},
      {"SetDTE", "Documento"}, QStringLiteral("EnvioBOLETA_v11.xsd"));
  auto back = EnvioBOLETA_v11::GetEnvioBOLETA(TXMLDocument::LoadFromFile(path));
  EXPECT_GT(expectSameValues(EnvioBOLETA_v11::Reflection(), env, back), 50);
  auto backDoc = back->SetDTE()->DTE()->Items(0)->Documento();
  EXPECT_EQ(backDoc->Encabezado()->IdDoc()->Folio(), 4294967296);
  EXPECT_EQ(backDoc->TED()->DD()->CAF()->DA()->RNG()->H(), 4294968000);
  // These are exact double comparisons, so the values must come back bit-equal from their written
  // text.
  EXPECT_EQ(backDoc->Detalle()->Items(0)->PrcItem(), 1500.75);
  EXPECT_EQ(backDoc->Detalle()->Items(1)->PrcItem(), 0.00001);
  EXPECT_EQ(backDoc->TED()->FRMT()->Text(), kB64Sig);
  // The lone receipt, cut out with its namespace, binds on its own.
  QByteArray receiptXml = back->SetDTE()->DTE()->Items(0)->XML();
  // The fragment gets the SII default namespace written into its opening tag so that GetBOLETA can
  // bind it. The pattern "<DTE " with a space matches because the tag carries a version attribute.
  receiptXml.replace("<DTE ", "<DTE xmlns=\"http://www.sii.cl/SiiDte\" ");
  auto lone = EnvioBOLETA_v11::GetBOLETA(TXMLDocument::LoadFromXML(receiptXml));
  EXPECT_EQ(lone->Documento()->Encabezado()->Totales()->MntTotal(), 4760);
}

// Credit assignment with four signatures: on the assigned DTE, on DTECedido, on Cesion and on the
// AEC root. They are nested so that each outer one digests the inner ones.
TEST_F(SignedDocuments, CreditAssignmentWithItsAssignedDTE) {
  auto aec = AEC_v10::NewAEC();
  auto doc = aec->OwnerDocument();
  // Before anything is set, the new document serializes to the XML declaration followed by an
  // empty AEC root that already carries the SII default namespace.
  const QByteArray empty = doc->SaveToXML();
  EXPECT_TRUE(empty.startsWith("<?xml version=\"1.0\"")) << empty.toStdString();
  EXPECT_TRUE(empty.endsWith("?>\n<AEC xmlns=\"http://www.sii.cl/SiiDte\"/>\n")) << empty.toStdString();
  // The encoding is set only after that check, so the empty output uses the document's default
  // declaration.
  doc->SetEncoding(QStringLiteral("ISO-8859-1"));
  // This unit names the version member in lower case (Set_version), unlike the other units used
  // here.
  aec->Set_version(QStringLiteral("1.0"));
  auto daec = aec->DocumentoAEC();
  daec->Set_ID(QStringLiteral("AEC1"));
  auto car = daec->Caratula();
  car->Set_version(QStringLiteral("1.0"));
  car->Set_RutCedente(QStringLiteral("76543210-3"));
  car->Set_RutCesionario(QStringLiteral("99999999-9"));
  car->Set_NmbContacto(QStringLiteral("Pedro Soto"));
  car->Set_FonoContacto(QStringLiteral("+56 2 2222 2222"));
  car->Set_MailContacto(QStringLiteral("cesiones@example.cl"));
  car->Set_TmstFirmaEnvio(QStringLiteral("2024-06-01T12:00:00"));
  auto ces = daec->Cesiones();
  auto cedido = ces->DTECedido();
  cedido->Set_version(QStringLiteral("1.0"));
  auto ddc = cedido->DocumentoDTECedido();
  ddc->Set_ID(QStringLiteral("DTECedido1"));

  // The assigned DTE, through the unit's own DTE tree.
  auto dte = ddc->DTE();
  dte->Set_version(QStringLiteral("1.0"));
  auto d = dte->Documento();
  d->Set_ID(QStringLiteral("F1501T33"));
  auto enc = d->Encabezado();
  auto id = enc->IdDoc();
  id->Set_TipoDTE(33);
  id->Set_Folio(1501);
  id->Set_FchEmis(QStringLiteral("2024-05-06"));
  id->Set_FmaPago(2);
  id->Set_FchVenc(QStringLiteral("2024-07-06"));
  auto em = enc->Emisor();
  em->Set_RUTEmisor(QStringLiteral("76543210-3"));
  em->Set_RznSoc(QString::fromUtf8("Comercial Ñuñoa Ltda."));
  em->Set_GiroEmis(QStringLiteral("Venta de articulos de oficina"));
  // Telefono and Acteco are value lists, so Add takes the value itself.
  em->Telefono()->Add(QStringLiteral("222222222"));
  em->Acteco()->Add(523930);
  em->Set_DirOrigen(QString::fromUtf8("Irarrázaval 1234"));
  em->Set_CmnaOrigen(QString::fromUtf8("Ñuñoa"));
  auto rc = enc->Receptor();
  rc->Set_RUTRecep(QStringLiteral("77777777-7"));
  rc->Set_RznSocRecep(QStringLiteral("Empresa Receptora S.A."));
  rc->Set_GiroRecep(QStringLiteral("Servicios"));
  rc->Set_DirRecep(QStringLiteral("San Diego 2222"));
  rc->Set_CmnaRecep(QStringLiteral("Santiago"));
  auto tot = enc->Totales();
  // 19% of 4294967296 is 816043786.24, written as 816043786. Then 4294967296 + 816043786 =
  // 5111011082, the total reused in the stamp, in IdDTE and in MontoCesion.
  tot->Set_MntNeto(4294967296);
  tot->Set_TasaIVA(QStringLiteral("19"));
  tot->Set_IVA(816043786);
  tot->Set_MntTotal(5111011082);
  auto line = d->Detalle()->Add();
  line->Set_NroLinDet(1);
  auto code = line->CdgItem()->Add();
  code->Set_TpoCodigo(QStringLiteral("INT1"));
  code->Set_VlrCodigo(QStringLiteral("A-001"));
  line->Set_NmbItem(QStringLiteral("Servidor"));
  // In this unit QtyItem and PrcItem take strings, so the price 4294967296 is stored verbatim as
  // text.
  line->Set_QtyItem(QStringLiteral("1"));
  line->Set_PrcItem(QStringLiteral("4294967296"));
  line->Set_MontoItem(4294967296);
  auto ref = d->Referencia()->Add();
  ref->Set_NroLinRef(1);
  ref->Set_TpoDocRef(QStringLiteral("801"));
  ref->Set_FolioRef(QStringLiteral("000123"));
  ref->Set_FchRef(QStringLiteral("2024-05-01"));
  auto ted = d->TED();
  ted->Set_version(QStringLiteral("1.0"));
  auto dd = ted->DD();
  dd->Set_RE(QStringLiteral("76543210-3"));
  dd->Set_TD(33);
  dd->Set_F(1501);
  dd->Set_FE(QStringLiteral("2024-05-06"));
  dd->Set_RR(QStringLiteral("77777777-7"));
  dd->Set_RSR(QStringLiteral("Empresa Receptora S.A."));
  dd->Set_MNT(5111011082);
  dd->Set_IT1(QStringLiteral("Servidor"));
  auto caf = dd->CAF();
  caf->Set_version(QStringLiteral("1.0"));
  auto da = caf->DA();
  da->Set_RE(QStringLiteral("76543210-3"));
  da->Set_RS(QStringLiteral("COMERCIAL NUNOA"));
  da->Set_TD(33);
  // The authorized range 1..5000 encloses folio 1501.
  da->RNG()->Set_D(1);
  da->RNG()->Set_H(5000);
  da->Set_FA(QStringLiteral("2024-01-02"));
  da->RSAPK()->Set_M(kB64Modulus);
  da->RSAPK()->Set_E(QStringLiteral("Aw=="));
  da->Set_IDK(100);
  caf->FRMA()->Set_algoritmo(QStringLiteral("SHA1withRSA"));
  caf->FRMA()->SetText(kB64Sig);
  dd->Set_TSTED(QStringLiteral("2024-05-06T10:11:00"));
  ted->FRMT()->Set_algoritmo(QStringLiteral("SHA1withRSA"));
  ted->FRMT()->SetText(kB64Sig);
  d->Set_TmstFirma(QStringLiteral("2024-05-06T10:11:01"));
  // Reading Signature creates the DTE's Signature element, and Last() then picks it as the DTE's
  // last child.
  EXPECT_EQ(dte->Signature(), QString());
  fillTemplate(dte->ChildNodes().Last(), QStringLiteral("#F1501T33"));
  // TmstFirma is set after the DTE is complete, and the DTECedido Signature is created after that,
  // so both land in schema order.
  ddc->Set_TmstFirma(QStringLiteral("2024-06-01T11:59:00"));
  EXPECT_EQ(cedido->Signature(), QString());
  fillTemplate(cedido->ChildNodes().Last(), QStringLiteral("#DTECedido1"));

  // The assignment, appended to the Cesion list after DTECedido.
  auto cesion = ces->Cesion()->Add();
  cesion->Set_version(QStringLiteral("1.0"));
  auto dc = cesion->DocumentoCesion();
  dc->Set_ID(QStringLiteral("Cesion1"));
  dc->Set_SeqCesion(1);
  auto idd = dc->IdDTE();
  idd->Set_TipoDTE(33);
  idd->Set_RUTEmisor(QStringLiteral("76543210-3"));
  idd->Set_RUTReceptor(QStringLiteral("77777777-7"));
  idd->Set_Folio(1501);
  idd->Set_FchEmis(QStringLiteral("2024-05-06"));
  idd->Set_MntTotal(5111011082);
  auto ced = dc->Cedente();
  ced->Set_RUT(QStringLiteral("76543210-3"));
  ced->Set_RazonSocial(QString::fromUtf8("Comercial Ñuñoa Ltda."));
  ced->Set_Direccion(QString::fromUtf8("Irarrázaval 1234, Ñuñoa"));
  ced->Set_eMail(QStringLiteral("cedente@example.cl"));
  auto aut = ced->RUTAutorizado()->Add();
  aut->Set_RUT(QStringLiteral("11111111-1"));
  aut->Set_Nombre(QStringLiteral("Ana Rojas"));
  ced->Set_DeclaracionJurada(
      QStringLiteral("Se declara bajo juramento que se ha puesto a disposicion del cesionario."));
  auto cesionario = dc->Cesionario();
  cesionario->Set_RUT(QStringLiteral("99999999-9"));
  cesionario->Set_RazonSocial(QStringLiteral("Factoring S.A."));
  cesionario->Set_Direccion(QStringLiteral("Apoquindo 1"));
  cesionario->Set_eMail(QStringLiteral("factoring@example.cl"));
  dc->Set_MontoCesion(5111011082);
  dc->Set_UltimoVencimiento(QStringLiteral("2024-07-06"));
  dc->Set_eMailDeudor(QStringLiteral("pagos@example.cl"));
  dc->Set_TmstCesion(QStringLiteral("2024-06-01T11:58:00"));
  // Cesion's Signature is a list here. Add(QString()) appends one empty element, the template
  // fills it, and the count confirms exactly one exists.
  auto cesionSig = cesion->Signature()->Add(QString());
  fillTemplate(cesionSig, QStringLiteral("#Cesion1"));
  EXPECT_EQ(cesion->Signature()->Count(), 1);
  EXPECT_EQ(aec->Signature(), QString());
  fillTemplate(aec->ChildNodes().Last(), QStringLiteral("#AEC1"));
  // Inside Cesiones, DTECedido must come first and the Cesion list after it.
  EXPECT_EQ(childNames(ces), QStringList({"DTECedido", "Cesion"}));

  // Signing order is the DTE, then DTECedido, then Cesion, then the root. "Documento" is
  // registered as an ID element so the innermost reference "#F1501T33" resolves to the DTE's
  // Documento.
  const QString path = signAndValidate(
      doc, "aec.xml",
      {"//*[local-name()='DTE']/*[local-name()='Signature']",
       "//*[local-name()='DTECedido']/*[local-name()='Signature']",
       "//*[local-name()='Cesion']/*[local-name()='Signature']", "/*/*[local-name()='Signature']"},
      {"DocumentoAEC", "DocumentoDTECedido", "Documento", "DocumentoCesion"}, QStringLiteral("AEC_v10.xsd"));
  auto loaded = TXMLDocument::LoadFromFile(path);
  auto back = IntfCast<AEC_v10::IXMLAEC>(
      loaded->GetDocBinding(QStringLiteral("AEC"), AEC_v10::Reflection().rootFactory, kSiiNs));
  // The deep tree makes this the largest comparison, so it carries the highest minimum.
  EXPECT_GT(expectSameValues(AEC_v10::Reflection(), aec, back), 80);
  auto backCesion = back->DocumentoAEC()->Cesiones()->Cesion()->Get_Item(0)->DocumentoCesion();
  EXPECT_EQ(backCesion->MontoCesion(), 5111011082);
  EXPECT_EQ(back->DocumentoAEC()
                ->Cesiones()
                ->DTECedido()
                ->DocumentoDTECedido()
                ->DTE()
                ->Documento()
                ->Encabezado()
                ->Totales()
                ->MntNeto(),
            4294967296);
}

}  // namespace
