// The SII's own example DTE through LoadDTE, and the document function's failures.
#include "BindingTestUtil.h"

#include "bindings/DTE_v10.h"

using namespace vorelin;
using namespace vorelin::test;

namespace {

// The SII example kept among the binding fixtures; LoadFailures shows that the copy under /sii
// fails the cast instead.
QString sample() {
  return fixturesDir() + QStringLiteral("/bindings/F60T33-DTE.xml");
}

TEST(DteSample, HeaderPartiesAndTotalsReadAsTheFileHoldsThem) {
  auto dte = DTE_v10::LoadDTE(sample());
  EXPECT_EQ(dte->version(), QStringLiteral("1.0"));
  // The branch is found without changing the document, as the document holder does.
  EXPECT_NE(dte->ChildNodes().FindNode(QStringLiteral("Documento")), nullptr);
  // Liquidacion is absent here, and FindNode reports null without adding it, unlike the member
  // accessors.
  EXPECT_EQ(dte->ChildNodes().FindNode(QStringLiteral("Liquidacion")), nullptr);
  auto doc = dte->Documento();
  EXPECT_EQ(doc->ID(), QStringLiteral("F60T33"));
  EXPECT_EQ(doc->TmstFirma(), QStringLiteral("2003-10-13T09:33:20"));
  auto enc = doc->Encabezado();
  auto id = enc->IdDoc();
  // TipoDTE reads as unsigned and Folio as signed, hence the u suffix on one expectation only.
  EXPECT_EQ(id->TipoDTE(), 33u);
  EXPECT_EQ(id->Folio(), 60);
  EXPECT_EQ(id->FchEmis(), QStringLiteral("2003-10-13"));
  auto em = enc->Emisor();
  EXPECT_EQ(em->RUTEmisor(), QStringLiteral("97975000-5"));
  EXPECT_EQ(em->RznSoc(), QStringLiteral("RUT DE PRUEBA"));
  EXPECT_EQ(em->GiroEmis(), QStringLiteral("Insumos de Computacion"));
  // Repeated elements read as lists: one Acteco is present, and with no Telefono element the list
  // has zero items rather than raising.
  EXPECT_EQ(em->Acteco()->Count(), 1);
  EXPECT_EQ(em->Acteco()->Get_Item(0), 31341u);
  EXPECT_EQ(em->Telefono()->Count(), 0);
  EXPECT_EQ(em->CdgSIISucur(), 1234u);
  EXPECT_EQ(em->DirOrigen(), QStringLiteral("Teatinos 120, Piso 4"));
  EXPECT_EQ(em->CmnaOrigen(), QStringLiteral("Santiago"));
  EXPECT_EQ(em->CiudadOrigen(), QStringLiteral("Santiago"));
  auto rc = enc->Receptor();
  EXPECT_EQ(rc->RUTRecep(), QStringLiteral("77777777-7"));
  // The double space is kept as the file holds it; element text is not collapsed.
  EXPECT_EQ(rc->RznSocRecep(), QStringLiteral("EMPRESA  LTDA"));
  EXPECT_EQ(rc->GiroRecep(), QStringLiteral("COMPUTACION"));
  EXPECT_EQ(rc->DirRecep(), QStringLiteral("SAN DIEGO 2222"));
  EXPECT_EQ(rc->CmnaRecep(), QStringLiteral("LA FLORIDA"));
  EXPECT_EQ(rc->CiudadRecep(), QStringLiteral("SANTIAGO"));
  auto tot = enc->Totales();
  EXPECT_EQ(tot->MntNeto(), 100000);
  // TasaIVA reads as text, while MntNeto, IVA and MntTotal read as integers.
  EXPECT_EQ(tot->TasaIVA(), QStringLiteral("19"));
  EXPECT_EQ(tot->IVA(), 19000);
  EXPECT_EQ(tot->MntTotal(), 119000);
  EXPECT_EQ(tot->ImptoReten()->Count(), 0);
}

TEST(DteSample, LinesAndStampReadAsTheFileHoldsThem) {
  auto dte = DTE_v10::LoadDTE(sample());
  auto lines = dte->Documento()->Detalle();
  ASSERT_EQ(lines->Count(), 3);
  // Quantity and price are text members, so they are compared as strings; only MontoItem is an
  // integer.
  struct {
    const char *code, *name, *qty, *price;
    qint64 amount;
  } const expected[] = {{"011", "Parlantes Multimedia 180W.", "20", "4500", 90000},
                        {"0231", "Mouse Inalambrico PS/2", "1", "5000", 5000},
                        {"1515", "Caja de Diskettes 10 Unidades", "5", "1000", 5000}};
  for (int i = 0; i < 3; ++i) {
    auto line = lines->Get_Item(i);
    EXPECT_EQ(line->NroLinDet(), std::uint32_t(i + 1));
    // Each line holds exactly one code, so Get_Item(0) is the only item checked.
    ASSERT_EQ(line->CdgItem()->Count(), 1);
    EXPECT_EQ(line->CdgItem()->Get_Item(0)->TpoCodigo(), QStringLiteral("INT1"));
    EXPECT_EQ(line->CdgItem()->Get_Item(0)->VlrCodigo(), QLatin1String(expected[i].code));
    EXPECT_EQ(line->NmbItem(), QLatin1String(expected[i].name));
    EXPECT_EQ(errorOf([&] { line->DscItem(); }),
              QStringLiteral("Could not convert variant of type (Null) into type (OleStr)"));  // <DscItem/>
    EXPECT_EQ(line->QtyItem(), QLatin1String(expected[i].qty));
    EXPECT_EQ(line->PrcItem(), QLatin1String(expected[i].price));
    EXPECT_EQ(line->MontoItem(), expected[i].amount);
  }
  EXPECT_EQ(lines->Get_Item(0), lines->Get_Item(0));  // one wrapper per element
  // Index 3 is one past the three lines, and the message names the index.
  EXPECT_EQ(errorOf([&] { lines->Get_Item(3); }), QStringLiteral("List index out of bounds (3)"));

  auto ted = dte->Documento()->TED();
  EXPECT_EQ(ted->version(), QStringLiteral("1.0"));
  auto dd = ted->DD();
  EXPECT_EQ(dd->RE(), QStringLiteral("97975000-5"));
  EXPECT_EQ(dd->TD(), 33u);
  EXPECT_EQ(dd->F(), 60);
  EXPECT_EQ(dd->FE(), QStringLiteral("2003-10-13"));
  EXPECT_EQ(dd->RR(), QStringLiteral("77777777-7"));
  EXPECT_EQ(dd->RSR(), QStringLiteral("EMPRESA  LTDA"));
  EXPECT_EQ(dd->MNT(), 119000);
  EXPECT_EQ(dd->IT1(), QStringLiteral("Parlantes Multimedia 180W."));
  EXPECT_EQ(dd->TSTED(), QStringLiteral("2003-10-13T09:33:20"));
  // The CAF inside the stamp has the same shape as the standalone CAF file, here with range 1 to
  // 200 and IDK 100.
  auto caf = dd->CAF();
  EXPECT_EQ(caf->version(), QStringLiteral("1.0"));
  auto da = caf->DA();
  EXPECT_EQ(da->RE(), QStringLiteral("97975000-5"));
  EXPECT_EQ(da->RS(), QStringLiteral("RUT DE PRUEBA"));
  EXPECT_EQ(da->TD(), 33u);
  EXPECT_EQ(da->RNG()->D(), 1);
  EXPECT_EQ(da->RNG()->H(), 200);
  EXPECT_EQ(da->FA(), QStringLiteral("2003-09-04"));
  EXPECT_EQ(da->RSAPK()->M(),
            QStringLiteral(
                "0a4O6Kbx8Qj3K4iWSP4w7KneZYeJ+g/prihYtIEolKt3cykSxl1zO8vSXu397QhTmsX7SBEudTUx++2zDXBhZw=="));
  EXPECT_EQ(da->RSAPK()->E(), QStringLiteral("Aw=="));
  EXPECT_EQ(da->IDK(), 100);
  // FindNode looks without adding: RSAPK is there, while DSAPK is not and stays absent.
  EXPECT_NE(da->ChildNodes().FindNode(QStringLiteral("RSAPK")), nullptr);
  EXPECT_EQ(da->ChildNodes().FindNode(QStringLiteral("DSAPK")), nullptr);
  EXPECT_EQ(caf->FRMA()->algoritmo(), QStringLiteral("SHA1withRSA"));
  EXPECT_TRUE(caf->FRMA()->Text().startsWith(QStringLiteral("g1AQX0sy8NJugX52")));
  EXPECT_EQ(ted->FRMT()->algoritmo(), QStringLiteral("SHA1withRSA"));
  EXPECT_EQ(ted->FRMT()->Text(),
            QStringLiteral("GbmDcS9e/jVC2LsLIe1iRV12Bf6lxsILtbQiCkh6mbjckFCJ7fj/kakFTS06Jo8i\n"
                           "S4HXvJj3oYZuey53Krniew=="));  // line ends are normalised on parse
}

TEST(DteSample, TheSignatureMemberLeavesASignedDocumentAlone) {
  auto dte = DTE_v10::LoadDTE(sample());
  // The child count is taken before the read, to show that a failing Signature() read on a signed
  // document adds no element.
  const int children = dte->ChildNodes().Count();
  // The member looks in XML-DSig, finds the real signature, which holds elements, not text.
  EXPECT_EQ(errorOf([&] { dte->Signature(); }),
            QStringLiteral("Element \"Signature\" does not contain a single text node"));
  EXPECT_EQ(dte->ChildNodes().Count(), children);

  TTempXml files;
  auto unsignedDte =
      DTE_v10::LoadDTE(files.write("<DTE xmlns=\"http://www.sii.cl/SiiDte\"><Documento/></DTE>"));
  EXPECT_EQ(errorOf([&] { unsignedDte->Signature(); }),
            QStringLiteral("Could not convert variant of type (Null) into type (OleStr)"));
  // A second read finds the element the first read added and fails the same way, so the count
  // below stays one element, not two.
  EXPECT_EQ(errorOf([&] { unsignedDte->Signature(); }),
            QStringLiteral("Could not convert variant of type (Null) into type (OleStr)"));
  EXPECT_EQ(unsignedDte->ChildNodes().Count(), 2);  // one signature element, in XML-DSig
  EXPECT_EQ(unsignedDte->ChildNodes().Last()->NamespaceURI(),
            QStringLiteral("http://www.w3.org/2000/09/xmldsig#"));
}

// On a document holding only Liquidacion, reading Documento appends an empty Documento element to
// DTE, so such reads change the document.
TEST(DteSample, ReadingAnAbsentBranchAddsItEmpty) {
  TTempXml files;
  auto dte = DTE_v10::LoadDTE(files.write(
      "<DTE xmlns=\"http://www.sii.cl/SiiDte\" version=\"1.0\"><Liquidacion ID=\"L1\"><Encabezado><IdDoc>"
      "<TipoDTE>43</TipoDTE><Folio>7</Folio></IdDoc></Encabezado></Liquidacion></DTE>"));
  EXPECT_EQ(dte->ChildNodes().FindNode(QStringLiteral("Documento")), nullptr);
  EXPECT_EQ(dte->Documento()->ID(), QString());
  EXPECT_NE(dte->ChildNodes().FindNode(QStringLiteral("Documento")), nullptr);
  // The added element is written with an empty ID attribute, which is why ID() above read as an
  // empty string.
  EXPECT_EQ(dte->ChildNodes().Last()->XML(), QByteArray("<Documento ID=\"\"/>"));
  EXPECT_EQ(dte->Liquidacion()->ID(), QStringLiteral("L1"));
  EXPECT_EQ(dte->Liquidacion()->Encabezado()->IdDoc()->TipoDTE(), 43u);
  EXPECT_EQ(dte->Liquidacion()->Encabezado()->IdDoc()->Folio(), 7);
  // Through the Liquidacion branch, the nested CAF wrapper is the Liquidacion type, not the one
  // reached through Documento.
  EXPECT_NE(dynamic_cast<DTE_v10::IXMLDTEDefType_Liquidacion_TED_DD_CAF*>(
                dte->Liquidacion()->TED()->DD()->CAF().get()),
            nullptr);
}

// The root must be DTE in the SII namespace: a DTE with no namespace, or with another namespace,
// fails the cast like any other document.
TEST(DteSample, LoadFailures) {
  TTempXml files;
  const QString cast = QStringLiteral("Interface not supported");
  EXPECT_EQ(errorOf([&] {
              DTE_v10::LoadDTE(fixturesDir() + QStringLiteral("/sii/F60T33-ejemplo-oficial-SII.xml"));
            }),
            cast);
  EXPECT_EQ(errorOf([&] { DTE_v10::LoadDTE(files.write("<DTE version=\"1.0\"/>")); }), cast);
  EXPECT_EQ(errorOf([&] { DTE_v10::LoadDTE(files.write("<DTE xmlns=\"http://www.sii.cl/Other\"/>")); }),
            cast);
  // A prefix bound to the namespace, in other letter case, is accepted.
  auto prefixed = DTE_v10::LoadDTE(
      files.write("<s:DTE xmlns:s=\"HTTP://WWW.SII.CL/SIIDTE\"><s:Documento ID=\"P\"/></s:DTE>"));
  // A namespace written in upper case is still matched, so the comparison ignores letter case.
  EXPECT_EQ(prefixed->Documento()->ID(), QStringLiteral("P"));

  try {
    DTE_v10::LoadDTE(files.write("<DTE xmlns=\"http://www.sii.cl/SiiDte\">\n<Documento>\n</DTE>\n"));
    FAIL() << "malformed file loaded";
  } catch (const EDOMParseError& e) {
    EXPECT_EQ(e.line(), 3);
    EXPECT_EQ(e.message(), e.reason() + QStringLiteral("\nLine: 3\n</DTE>"));
    EXPECT_FALSE(e.reason().isEmpty());
  }
  // An empty path, an empty file and a missing file each raise EDOMParseError, not the cast error.
  EXPECT_THROW(DTE_v10::LoadDTE(QString()), EDOMParseError);
  EXPECT_THROW(DTE_v10::LoadDTE(files.write("")), EDOMParseError);
  EXPECT_THROW(DTE_v10::LoadDTE(QStringLiteral("/nonexistent/F1.xml")), EDOMParseError);
}

}  // namespace
