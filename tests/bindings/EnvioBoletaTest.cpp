// The receipt envelope: its floating-point line values under the Chilean locale, its 32-bit
// numbers, the binding of an envelope and of a lone receipt, and the signature tree.
#include "BindingTestUtil.h"

#include "bindings/EnvioBOLETA_v11.h"
#include "bindings/EnvioDTE_v10.h"

#include <cmath>
#include <limits>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// Wraps the given SetDTE content in an EnvioBOLETA root in the SII namespace with version 1.0 and
// a SetDTE of ID "S", then parses and binds it. The tests below show that GetEnvioBOLETA throws
// EIntfCastError when the root's name or namespace differs.
std::shared_ptr<EnvioBOLETA_v11::IXMLEnvioBOLETA> envelopeOf(const QByteArray& setContent) {
  return EnvioBOLETA_v11::GetEnvioBOLETA(TXMLDocument::LoadFromXML(
      "<EnvioBOLETA xmlns=\"http://www.sii.cl/SiiDte\" version=\"1.0\"><SetDTE ID=\"S\">" + setContent +
      "</SetDTE></EnvioBOLETA>"));
}

// Builds an envelope holding one receipt with one Detalle whose children are exactly `inner`, then
// walks down to that line. Items(0) is used twice because the markup holds a single DTE and a
// single Detalle.
std::shared_ptr<EnvioBOLETA_v11::IXMLBOLETADefType_Documento_Detalle> lineHolding(const QByteArray& inner) {
  return envelopeOf("<DTE version=\"1.0\"><Documento ID=\"B1\"><Detalle>" + inner +
                    "</Detalle></Documento></DTE>")
      ->SetDTE()
      ->DTE()
      ->Items(0)
      ->Documento()
      ->Detalle()
      ->Items(0);
}

TEST(EnvioBOLETA, FloatingPointLineValuesIgnoreTheLocale) {
  // Under es_CL the comma is the decimal separator, so a locale-dependent parse would accept
  // "1500,75". The test stops when the locale is missing instead of passing without proving
  // anything.
  TChileanLocale locale;
  ASSERT_TRUE(locale.ok()) << "es_CL.UTF-8 is not installed";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Empty, absent, blank and "." read as 0 with no error. Surrounding spaces are trimmed, so "
  // 12.5 " gives 12.5, but a newline or tab is not, and " INF" fails even though "INF" alone
  // passes.
  struct {
    const char* stored;  // content of QtyItem; nullptr: the element is absent
    double expected;
    const char* error;  // the failing text, or nullptr
  } const reads[] = {
      {"2.5", 2.5, nullptr},
      {"1500.75", 1500.75, nullptr},
      {"1500,75", 0, "1500,75"},
      {"1,500.75", 0, "1,500.75"},
      {"", 0, nullptr},
      {nullptr, 0, nullptr},
      {"   ", 0, nullptr},
      {"nan", nan, nullptr},
      {"Inf", inf, nullptr},
      {"-INF", -inf, nullptr},
      {" INF", 0, " INF"},
      {" 12.5 ", 12.5, nullptr},
      {"12.5\n", 0, "12.5\n"},
      {"\t12.5", 0, "\t12.5"},
      {"1.5E-5", 0.000015, nullptr},
      {"+3", 3, nullptr},
      {".", 0, nullptr},
      {"abc", 0, "abc"},
  };
  for (const auto& c : reads) {
    SCOPED_TRACE(c.stored ? c.stored : "<absent>");
    // For the absent case the Detalle is built with no children at all.
    auto line = lineHolding(c.stored ? "<QtyItem>" + QByteArray(c.stored) + "</QtyItem>" : QByteArray());
    double value = 0;
    // errorOf yields the message of whatever the lambda throws, and an empty string when nothing
    // is thrown. The else branch relies on that empty string.
    const QString error = errorOf([&] { value = line->QtyItem(); });
    if (c.error) {
      EXPECT_EQ(error,
                QStringLiteral("'%1' is not a valid floating point value").arg(QString::fromUtf8(c.error)));
    } else {
      EXPECT_EQ(error, QString());
      if (std::isnan(c.expected))
        EXPECT_TRUE(std::isnan(value));
      else
        EXPECT_EQ(value, c.expected);
    }
    // A read that fails still leaves the element in place, so the child count is 1 in every case.
    EXPECT_EQ(line->ChildNodes().Count(), 1);  // an absent element is added, once
  }

  // Written plainly, never in exponent form, with at most 15 significant digits.
  struct {
    double value;
    const char* text;
  } const writes[] = {
      {2.5, "2.5"},
      {3, "3"},
      {1.0 / 3, "0.333333333333333"},
      {1500.75, "1500.75"},
      {-2.5, "-2.5"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000015, "0.000015"},
      {1e15, "1000000000000000"},
      {123456789012345678.0, "123456789012346000"},
      {0.1 + 0.2, "0.3"},
      {0, "0"},
      {nan, "NaN"},
      {inf, "INF"},
      {-inf, "-INF"},
  };
  // One line is reused for every write, so each Set_PrcItem must replace the text of the same
  // PrcItem element.
  auto line = lineHolding(QByteArray());
  for (const auto& c : writes) {
    SCOPED_TRACE(c.text);
    // For example, 123456789012345678.0 rounded to 15 significant digits is 1.23456789012346e17.
    // It is written out in full as "123456789012346000".
    line->Set_PrcItem(c.value);
    EXPECT_EQ(line->ChildNodes().Nodes(QStringLiteral("PrcItem"))->Text(), QLatin1String(c.text));
    // The comparison is made at 15 digits because the written text drops precision. 1.0/3 is
    // stored as "0.333333333333333", which reads back unequal to 1.0/3 but equal at 15 digits.
    const double back = line->PrcItem();
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(back));
    else
      EXPECT_EQ(QString::number(back, 'g', 15), QString::number(c.value, 'g', 15));
  }
}

TEST(EnvioBOLETA, ThirtyTwoBitNumbersAndWideAmounts) {
  auto line = lineHolding(
      "<NroLinDet>4294967297</NroLinDet><IndExe>-1</IndExe><MontoItem>4294967296</MontoItem>"
      "<DescuentoMonto></DescuentoMonto>");
  // 4294967297 is 2^32 + 1; dropping everything above bit 31 leaves 1.
  EXPECT_EQ(line->NroLinDet(), 1u);          // a number, not an amount: the low 32 bits
  // The text -1 taken as an unsigned 32-bit value is 2^32 - 1.
  EXPECT_EQ(line->IndExe(), 4294967295u);    // likewise
  EXPECT_EQ(line->MontoItem(), 4294967296);  // an amount never wraps
  // An empty element is a null that cannot become Int64, so an amount fails here, whereas an empty
  // quantity text reads as 0.
  EXPECT_EQ(errorOf([&] { line->DescuentoMonto(); }), kNullInt64);
  EXPECT_EQ(line->QtyItem(), 0.0);  // an absent quantity reads 0 where an absent amount fails
  // 3000000000 is above 2^31 - 1; it is written and read back unchanged as a 64-bit amount.
  line->Set_MontoItem(3000000000);
  EXPECT_EQ(line->ChildNodes().Nodes(QStringLiteral("MontoItem"))->Text(), QStringLiteral("3000000000"));
  EXPECT_EQ(line->MontoItem(), 3000000000);

  // Totales comes before IdDoc inside Encabezado, and the accessors still find each child by name.
  auto env = envelopeOf(
      "<Caratula version=\"1.0\"><NroResol>80</NroResol></Caratula><DTE><Documento><Encabezado><Totales>"
      "<MntTotal>-1</MntTotal><VlrPagar>3000000000</VlrPagar><SaldoAnterior>-1500</SaldoAnterior>"
      "</Totales><IdDoc><Folio></Folio><TipoDTE>39</TipoDTE></IdDoc><Receptor><RznSocRecep/></Receptor>"
      "</Encabezado></Documento></DTE>");
  EXPECT_EQ(env->SetDTE()->Caratula()->NroResol(), 80u);
  auto enc = env->SetDTE()->DTE()->Items(0)->Documento()->Encabezado();
  EXPECT_EQ(enc->Totales()->MntTotal(), -1);
  // VlrPagar rejects 3000000000 with kOverInteger instead of wrapping, so its range is narrower
  // than MontoItem's, which accepted 4294967296.
  EXPECT_EQ(errorOf([&] { enc->Totales()->VlrPagar(); }), kOverInteger);
  EXPECT_EQ(enc->Totales()->SaldoAnterior(), -1500);
  // Writing the same negative amount back keeps the minus sign in the text.
  enc->Totales()->Set_SaldoAnterior(-1500);
  EXPECT_EQ(enc->Totales()->ChildNodes().Nodes(QStringLiteral("SaldoAnterior"))->Text(),
            QStringLiteral("-1500"));
  EXPECT_EQ(errorOf([&] { enc->IdDoc()->Folio(); }), kNullInt64);
  EXPECT_EQ(enc->IdDoc()->TipoDTE(), 39u);
  // A self-closing text element reads as an empty string, not an error, unlike the empty number
  // elements above.
  EXPECT_EQ(enc->Receptor()->RznSocRecep(), QString());
  // The same cover through the envelope unit reads the number as a 64-bit value.
  auto asEnvio = EnvioDTE_v10::GetEnvioDTE(TXMLDocument::LoadFromXML(
      "<EnvioDTE "
      "xmlns=\"http://www.sii.cl/SiiDte\"><SetDTE><Caratula><NroResol>80</NroResol></Caratula></SetDTE>"
      "</EnvioDTE>"));
  EXPECT_EQ(asEnvio->SetDTE()->Caratula()->NroResol(), 80);
}

TEST(EnvioBOLETA, BindsEnvelopesAndLoneReceiptsOfItsNamespaceOnly) {
  auto env =
      envelopeOf("<DTE version=\"1.0\"><Documento ID=\"B1\"/></DTE><DTE/><DTE><Documento ID=\"B3\"/></DTE>");
  // The bare middle DTE still counts, and the items keep document order, so index 2 is B3.
  ASSERT_EQ(env->SetDTE()->DTE()->Count(), 3);
  EXPECT_EQ(env->SetDTE()->DTE()->Items(0)->Documento()->ID(), QStringLiteral("B1"));
  EXPECT_EQ(env->SetDTE()->DTE()->Items(2)->Documento()->ID(), QStringLiteral("B3"));
  // Both the root's local name and its namespace must match. The right namespace with the EnvioDTE
  // root fails, and so does EnvioBOLETA with no namespace or another namespace.
  for (const QByteArray& other :
       {QByteArray("<EnvioDTE xmlns=\"http://www.sii.cl/SiiDte\"/>"), QByteArray("<EnvioBOLETA/>"),
        QByteArray("<EnvioBOLETA xmlns=\"urn:x\"/>")}) {
    SCOPED_TRACE(other.toStdString());
    EXPECT_THROW(EnvioBOLETA_v11::GetEnvioBOLETA(TXMLDocument::LoadFromXML(other)), EIntfCastError);
  }
  // A lone receipt: document element DTE, bound to the receipt class.
  auto lone = EnvioBOLETA_v11::GetBOLETA(TXMLDocument::LoadFromXML(
      "<DTE xmlns=\"http://www.sii.cl/SiiDte\" version=\"1.0\"><Documento ID=\"T39F5\"><Encabezado><IdDoc>"
      "<TipoDTE>39</TipoDTE><Folio>5</Folio></IdDoc></Encabezado></Documento></DTE>"));
  EXPECT_EQ(lone->Documento()->ID(), QStringLiteral("T39F5"));
  EXPECT_EQ(lone->Documento()->Encabezado()->IdDoc()->TipoDTE(), 39u);
  EXPECT_EQ(lone->Documento()->Encabezado()->IdDoc()->Folio(), 5);
  // A DTE root without the SII namespace is refused, and so is an envelope root handed to the
  // lone-receipt function.
  EXPECT_THROW(EnvioBOLETA_v11::GetBOLETA(TXMLDocument::LoadFromXML("<DTE/>")), EIntfCastError);
  EXPECT_THROW(EnvioBOLETA_v11::GetBOLETA(
                   TXMLDocument::LoadFromXML("<EnvioBOLETA xmlns=\"http://www.sii.cl/SiiDte\"/>")),
               EIntfCastError);

  // A new envelope: the root in the namespace, the added receipt bound to the unit's classes.
  auto fresh = EnvioBOLETA_v11::NewEnvioBOLETA();
  EXPECT_EQ(fresh->NamespaceURI(), QStringLiteral("http://www.sii.cl/SiiDte"));
  // A new envelope has no children until an accessor or setter creates them.
  EXPECT_EQ(fresh->ChildNodes().Count(), 0);
  fresh->Set_Version(QStringLiteral("1.0"));
  EXPECT_EQ(fresh->Attribute(QStringLiteral("version")), QStringLiteral("1.0"));
  // SetDTE() creates the missing SetDTE element on the way, and Add appends the DTE inside it.
  auto receipt = fresh->SetDTE()->DTE()->Add();
  receipt->Documento()->Encabezado()->IdDoc()->Set_Folio(12);
  EXPECT_EQ(receipt->ParentNode()->LocalName(), QStringLiteral("SetDTE"));
  EXPECT_EQ(fresh->SetDTE()->DTE()->Items(0)->Documento()->Encabezado()->IdDoc()->Folio(), 12);
}

TEST(EnvioBOLETA, TheSignatureTreeReadsSignaturesOfItsHoldersNamespace) {
  // In the holder's namespace: read through the whole tree.
  auto env = envelopeOf(QByteArray());
  auto doc = env->OwnerDocument();
  auto bound = EnvioBOLETA_v11::GetEnvioBOLETA(TXMLDocument::LoadFromXML(
      "<EnvioBOLETA xmlns=\"http://www.sii.cl/SiiDte\"><SetDTE ID=\"S\"/><Signature><SignedInfo>"
      "<Reference URI=\"#S\"><DigestValue>abc=</DigestValue></Reference><Reference URI=\"#T\"/></SignedInfo>"
      "<SignatureValue>sig</SignatureValue></Signature></EnvioBOLETA>"));
  // This Signature inherits the default SII namespace, so the accessor binds it.
  auto sig = bound->Signature();
  // Of the two References, Reference() returns the first one, "#S".
  EXPECT_EQ(sig->SignedInfo()->Reference()->URI(), QStringLiteral("#S"));
  EXPECT_EQ(sig->SignedInfo()->Reference()->DigestValue(), QStringLiteral("abc="));
  EXPECT_EQ(sig->SignatureValue(), QStringLiteral("sig"));
  // The reads above found existing elements and added nothing.
  EXPECT_EQ(bound->ChildNodes().Count(), 2);
  // In the XML-DSig namespace: not seen by the accessor, which adds one of its own.
  auto dsig = EnvioBOLETA_v11::GetEnvioBOLETA(TXMLDocument::LoadFromXML(
      "<EnvioBOLETA xmlns=\"http://www.sii.cl/SiiDte\"><SetDTE ID=\"S\"/>"
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignatureValue>x</SignatureValue></Signature>"
      "</EnvioBOLETA>"));
  EXPECT_EQ(dsig->ChildNodes().Nodes(1)->NamespaceURI(),
            QStringLiteral("http://www.w3.org/2000/09/xmldsig#"));
  // The element in the XML-DSig namespace is not bound to the unit's signature class.
  EXPECT_EQ(dynamic_cast<EnvioBOLETA_v11::IXMLSignatureType_ds*>(dsig->ChildNodes().Nodes(1).get()), nullptr);
  // The accessor finds no signature in its own namespace and appends a new empty one, which raises
  // the count to 3.
  EXPECT_EQ(dsig->Signature()->SignatureValue(), QString());
  EXPECT_EQ(dsig->ChildNodes().Count(), 3);
  EXPECT_EQ(dsig->ChildNodes().Last()->NamespaceURI(), QStringLiteral("http://www.sii.cl/SiiDte"));
  // The envelope's and a receipt's signatures are nodes of the same class.
  auto receiptSig = env->SetDTE()->DTE()->Add()->Signature();
  receiptSig->KeyInfo()->X509Data()->Set_X509Certificate(QStringLiteral("MIIC"));
  // Reading the envelope's signature creates a separate empty one, so the certificate set on the
  // receipt is not seen here.
  EXPECT_EQ(env->Signature()->KeyInfo()->X509Data()->X509Certificate(), QString());
  EXPECT_EQ(receiptSig->KeyInfo()->X509Data()->X509Certificate(), QStringLiteral("MIIC"));
  EXPECT_NE(doc, nullptr);
  // The subtotal's line numbers: a value list appended after the subtotal's other children.
  auto sti = env->SetDTE()->DTE()->Items(0)->Documento()->SubTotInfo()->Add();
  sti->Set_NroSTI(1);
  sti->LineasDeta()->Add(3);
  sti->LineasDeta()->Add(7);
  // The three children are NroSTI and the two LineasDeta values; each Add appends one element
  // carrying its value.
  EXPECT_EQ(sti->ChildNodes().Count(), 3);
  EXPECT_EQ(sti->LineasDeta()->Items(1), 7u);
  EXPECT_EQ(sti->ChildNodes().Last()->Text(), QStringLiteral("7"));
}

}  // namespace
