// The EnvioDTE envelope through its three document functions, the failures that tell other
// documents from envelopes, and the stamp read through the envelope and the lone-DTE units.
#include "BindingTestUtil.h"

#include "bindings/DTE_v10.h"
#include "bindings/EnvioDTE_v10.h"
#include "bindings/RespuestaEnvioDTE_v10.h"

#include <QBuffer>
#include <QFile>

using namespace vorelin;
using namespace vorelin::test;

namespace {

const QString kDsigNs = QStringLiteral("http://www.w3.org/2000/09/xmldsig#");

QString threeBranches() {
  return fixturesDir() + QStringLiteral("/bindings/EnvioDTE-tres-ramas.xml");
}

// What an envelope of the three branches holds, read as the envelope parsing reads it.
void expectThreeBranches(const std::shared_ptr<EnvioDTE_v10::IXMLEnvioDTE>& env) {
  EXPECT_EQ(env->Version(), QStringLiteral("1.0"));
  auto set = env->SetDTE();
  EXPECT_EQ(set->ID(), QStringLiteral("SetTres"));
  auto car = set->Caratula();
  EXPECT_EQ(car->RutEmisor(), QStringLiteral("76543210-3"));
  EXPECT_EQ(car->RutReceptor(), QStringLiteral("60803000-K"));
  EXPECT_EQ(car->NroResol(), 80);
  EXPECT_EQ(car->TmstFirmaEnv(), QStringLiteral("2024-05-06T10:11:12"));
  ASSERT_EQ(car->SubTotDTE()->Count(), 3);
  EXPECT_EQ(car->SubTotDTE()->Items(2)->TpoDTE(), 110);
  ASSERT_EQ(set->DTE()->Count(), 3);
  EXPECT_EQ(errorOf([&] { set->DTE()->Items(3); }), QStringLiteral("List index out of bounds (3)"));

  // Documento: header, payments, issuer lists, lines, adjustments, references, commissions.
  auto doc = set->DTE()->Items(0)->Documento();
  EXPECT_EQ(doc->ID(), QStringLiteral("F1501T33"));
  auto id = doc->Encabezado()->IdDoc();
  EXPECT_EQ(id->TipoDTE(), 33);
  EXPECT_EQ(id->Folio(), 1501);
  ASSERT_EQ(id->MntPagos()->Count(), 2);
  EXPECT_EQ(id->MntPagos()->Items(0)->MntPago(), 59500);
  EXPECT_EQ(id->MntPagos()->Items(0)->GlosaPagos(), QStringLiteral("Primera cuota"));
  auto em = doc->Encabezado()->Emisor();
  EXPECT_EQ(em->RznSoc(), QString::fromUtf8("Comercial Ñuñoa Ltda."));
  EXPECT_EQ(em->GiroEmis(), QString::fromUtf8("Venta de artículos de oficina"));
  ASSERT_EQ(em->Telefono()->Count(), 2);
  EXPECT_EQ(em->Telefono()->Items(1), QStringLiteral("+56 9 8765 4321"));
  ASSERT_EQ(em->Acteco()->Count(), 2);
  EXPECT_EQ(em->Acteco()->Items(0), 111);
  EXPECT_EQ(em->Acteco()->Items(1), 222);
  EXPECT_EQ(em->CdgSIISucur(), 81234567);
  auto tot = doc->Encabezado()->Totales();
  EXPECT_EQ(tot->MntNeto(), 100000);
  EXPECT_EQ(tot->TasaIVA(), QStringLiteral("19"));
  ASSERT_EQ(tot->ImptoReten()->Count(), 1);
  EXPECT_EQ(tot->ImptoReten()->Items(0)->TipoImp(), QStringLiteral("17"));
  EXPECT_EQ(tot->ImptoReten()->Items(0)->MontoImp(), 5000);
  EXPECT_EQ(tot->MntTotal(), 124000);
  ASSERT_EQ(doc->Detalle()->Count(), 2);
  auto line = doc->Detalle()->Items(0);
  EXPECT_EQ(line->NroLinDet(), 1);
  EXPECT_EQ(line->CdgItem()->Items(0)->VlrCodigo(), QStringLiteral("A-001"));
  EXPECT_EQ(line->QtyItem(), QStringLiteral("2.5"));
  EXPECT_EQ(line->PrcItem(), QStringLiteral("20000.123456"));
  EXPECT_EQ(line->DescuentoPct(), QStringLiteral("10.5"));
  EXPECT_EQ(line->DescuentoMonto(), 5250);
  EXPECT_EQ(line->CodImpAdic()->Items(0), QStringLiteral("17"));
  EXPECT_EQ(line->MontoItem(), 44750);
  EXPECT_EQ(doc->SubTotInfo()->Items(0)->SubTotNetoSTI(), QStringLiteral("15000.50"));
  EXPECT_EQ(doc->SubTotInfo()->Items(0)->LineasDeta()->Items(1), 2);
  EXPECT_EQ(doc->DscRcgGlobal()->Items(0)->ValorDR(), QStringLiteral("10.5"));
  EXPECT_EQ(doc->Referencia()->Items(0)->FolioRef(), QStringLiteral("000123"));
  EXPECT_EQ(doc->Referencia()->Items(0)->CodRef(), 1);
  ASSERT_EQ(doc->Comisiones()->Count(), 1);
  EXPECT_EQ(doc->Comisiones()->Items(0)->TasaComision(), QStringLiteral("2.5"));
  EXPECT_EQ(doc->Comisiones()->Items(0)->ValComNeto(), 12000);
  EXPECT_EQ(doc->TED()->DD()->CAF()->DA()->RNG()->H(), 5000);
  EXPECT_EQ(doc->TmstFirma(), QStringLiteral("2024-05-06T10:11:01"));

  // Liquidacion: the commissions list and the single commissions total are other classes.
  auto liq = set->DTE()->Items(1)->Liquidacion();
  EXPECT_EQ(liq->ID(), QStringLiteral("F77T43"));
  EXPECT_EQ(liq->Encabezado()->IdDoc()->TipoDTE(), 43);
  EXPECT_EQ(liq->Encabezado()->Totales()->Comisiones()->ValComIVA(), 570);
  ASSERT_EQ(liq->Comisiones()->Count(), 2);
  EXPECT_EQ(liq->Comisiones()->Items(1)->Glosa(), QStringLiteral("Flete"));
  EXPECT_EQ(liq->TED()->DD()->MNT(), 59500);

  // Exportaciones: customs data, packages, other currency kept as text.
  auto exp = set->DTE()->Items(2)->Exportaciones();
  EXPECT_EQ(exp->ID(), QStringLiteral("F9T110"));
  EXPECT_EQ(exp->Encabezado()->IdDoc()->FmaPagExp(), 2);
  EXPECT_EQ(exp->Encabezado()->Receptor()->Extranjero()->NumId(), QStringLiteral("X-42"));
  auto ad = exp->Encabezado()->Transporte()->Aduana();
  EXPECT_EQ(ad->TotClauVenta(), QStringLiteral("1250.75"));
  EXPECT_EQ(ad->CodPtoEmbarque(), 906);
  EXPECT_EQ(ad->PesoBruto(), QStringLiteral("1500.25"));
  EXPECT_EQ(ad->TipoBultos()->Items(0)->Marcas(), QStringLiteral("ACME"));
  EXPECT_EQ(ad->MntFlete(), QStringLiteral("100.50"));
  EXPECT_EQ(exp->Encabezado()->OtraMoneda()->TpoCambio(), QStringLiteral("950.25"));
  EXPECT_EQ(exp->Encabezado()->OtraMoneda()->MntTotOtrMnda(), QStringLiteral("1250.75"));
  EXPECT_EQ(exp->Detalle()->Items(0)->PrcItem(), QStringLiteral("10.4229"));
  EXPECT_EQ(exp->DscRcgGlobal()->Items(0)->IndExeDR(), 1);
}

TEST(EnvioDTE, ThreeBranchesReadThroughEveryDocumentFunction) {
  {
    SCOPED_TRACE("LoadEnvioDTE");
    expectThreeBranches(EnvioDTE_v10::LoadEnvioDTE(threeBranches()));
  }
  {
    SCOPED_TRACE("GetEnvioDTE");
    auto document = TXMLDocument::LoadFromFile(threeBranches());
    expectThreeBranches(EnvioDTE_v10::GetEnvioDTE(document));
  }
  {
    SCOPED_TRACE("LoadEnvioDTEFromStream at its end");
    QFile file(threeBranches());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(file.seek(file.size()));
    expectThreeBranches(EnvioDTE_v10::LoadEnvioDTEFromStream(file));
    file.close();
    QBuffer buffer;
    buffer.setData(readFile(threeBranches()));
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    buffer.read(100);
    expectThreeBranches(EnvioDTE_v10::LoadEnvioDTEFromStream(buffer));
  }
}

TEST(EnvioDTE, TheCallersDocumentOutlivesTheBindingAndTheBindingTheDocumentHandle) {
  auto document = TXMLDocument::LoadFromFile(threeBranches());
  // A caller that looked at the document first (as the mailbox classifier does) still binds it.
  EXPECT_EQ(document->DocumentElement()->LocalName(), QStringLiteral("EnvioDTE"));
  IXMLNodePtr plainSet = document->DocumentElement()->ChildNodes().First();
  EXPECT_EQ(plainSet->LocalName(), QStringLiteral("SetDTE"));
  {
    auto env = EnvioDTE_v10::GetEnvioDTE(document);
    env->SetDTE()->Caratula()->Set_RutEnvia(QStringLiteral("22222222-2"));
  }
  EXPECT_EQ(plainSet->Attribute(QStringLiteral("ID")), QStringLiteral("SetTres"));  // still valid
  // The binding is gone; the document and what was written through it remain.
  ASSERT_NE(document->DocumentElement(), nullptr);
  EXPECT_TRUE(document->SaveToXML().contains("<RutEnvia>22222222-2</RutEnvia>"));
  auto again = EnvioDTE_v10::GetEnvioDTE(document);
  EXPECT_EQ(again->SetDTE()->Caratula()->RutEnvia(), QStringLiteral("22222222-2"));
  // The other way round: the binding keeps the document alive.
  std::weak_ptr<TXMLDocument> watch = document;
  document.reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(again->SetDTE()->DTE()->Count(), 3);
  again.reset();
  plainSet.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(EnvioDTE, OtherDocumentsFailWithTheCastError) {
  TTempXml files;
  const QString response = files.write(
      "<RespuestaDTE xmlns=\"http://www.sii.cl/SiiDte\" version=\"1.0\"><Resultado "
      "ID=\"R1\"/></RespuestaDTE>",
      QStringLiteral("respuesta.xml"));
  const QString dte = fixturesDir() + QStringLiteral("/bindings/F60T33-DTE.xml");
  const QString noNamespace =
      files.write("<EnvioDTE version=\"1.0\"><SetDTE ID=\"S\"/></EnvioDTE>", QStringLiteral("sin-ns.xml"));
  const QString boleta =
      files.write("<EnvioBOLETA xmlns=\"http://www.sii.cl/SiiDte\"/>", QStringLiteral("b.xml"));
  for (const QString& path : {response, dte, noNamespace, boleta}) {
    SCOPED_TRACE(path.toStdString());
    EXPECT_THROW(EnvioDTE_v10::LoadEnvioDTE(path), EIntfCastError);
    QBuffer stream;
    stream.setData(readFile(path));
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    EXPECT_THROW(EnvioDTE_v10::LoadEnvioDTEFromStream(stream), EIntfCastError);
    EXPECT_THROW(EnvioDTE_v10::GetEnvioDTE(TXMLDocument::LoadFromFile(path)), EIntfCastError);
  }
  EXPECT_EQ(errorOf([&] { EnvioDTE_v10::LoadEnvioDTE(response); }),
            QStringLiteral("Interface not supported"));
  // The response itself loads through its own unit; an envelope does not.
  EXPECT_EQ(RespuestaEnvioDTE_v10::LoadRespuestaDTE(response)->Resultado()->ID(), QStringLiteral("R1"));
  EXPECT_THROW(RespuestaEnvioDTE_v10::LoadRespuestaDTE(threeBranches()), EIntfCastError);
  EXPECT_EQ(errorOf([&] { RespuestaEnvioDTE_v10::LoadRespuestaDTE(threeBranches()); }),
            QStringLiteral("Interface not supported"));
  const QString responseNoNs = files.write("<RespuestaDTE version=\"1.0\"/>", QStringLiteral("r2.xml"));
  EXPECT_THROW(RespuestaEnvioDTE_v10::LoadRespuestaDTE(responseNoNs), EIntfCastError);
}

TEST(EnvioDTE, UnreadableInputIsAParseErrorNotACastError) {
  TTempXml files;
  const QString broken = files.write("<EnvioDTE xmlns=\"http://www.sii.cl/SiiDte\">\n<SetDTE>\n</EnvioDTE>");
  EXPECT_THROW(EnvioDTE_v10::LoadEnvioDTE(broken), EDOMParseError);
  EXPECT_THROW(EnvioDTE_v10::LoadEnvioDTE(files.write("", QStringLiteral("vacio.xml"))), EDOMParseError);
  EXPECT_THROW(EnvioDTE_v10::LoadEnvioDTE(QStringLiteral("/nonexistent/envio.xml")), EDOMParseError);
  // An empty file name is an error, not a new empty envelope.
  EXPECT_THROW(EnvioDTE_v10::LoadEnvioDTE(QString()), EDOMParseError);
  EXPECT_THROW(RespuestaEnvioDTE_v10::LoadRespuestaDTE(QString()), EDOMParseError);
  QBuffer stream;
  stream.setData("not xml");
  ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
  EXPECT_THROW(EnvioDTE_v10::LoadEnvioDTEFromStream(stream), EDOMParseError);
}

TEST(EnvioDTE, SignaturesStandInTheSignatureNamespace) {
  // A signed envelope: its signature is found, and being no single text it is not read as one;
  // nothing is added to the document.
  auto signedEnv = EnvioDTE_v10::LoadEnvioDTE(threeBranches());
  const int before = signedEnv->ChildNodes().Count();
  EXPECT_THROW(signedEnv->Signature(), EXMLDocError);
  EXPECT_EQ(signedEnv->ChildNodes().Count(), before);

  // An unsigned one: the read brings one ds:Signature into being, in the XML-DSig namespace,
  // and every later read finds that same element.
  TTempXml files;
  auto env =
      EnvioDTE_v10::LoadEnvioDTE(files.write("<EnvioDTE xmlns=\"http://www.sii.cl/SiiDte\"><SetDTE "
                                             "ID=\"S\"><DTE version=\"1.0\"/></SetDTE></EnvioDTE>"));
  EXPECT_EQ(env->Signature(), QString());
  env->Set_Signature(QStringLiteral("firma"));
  EXPECT_EQ(env->Signature(), QStringLiteral("firma"));
  ASSERT_EQ(env->ChildNodes().Count(), 2);
  auto sig = env->ChildNodes().Last();
  EXPECT_EQ(sig->NodeName(), QStringLiteral("ds:Signature"));
  EXPECT_EQ(sig->NamespaceURI(), kDsigNs);
  auto dte = env->SetDTE()->DTE()->Items(0);
  EXPECT_EQ(dte->Signature(), QString());
  EXPECT_EQ(dte->Signature(), QString());
  EXPECT_EQ(dte->ChildNodes().Count(), 1);
  EXPECT_EQ(dte->ChildNodes().First()->NamespaceURI(), kDsigNs);
  // The saved envelope still loads with the signature where it was put.
  auto reloaded = TXMLDocument::LoadFromXML(env->OwnerDocument()->SaveToXML());
  EXPECT_EQ(EnvioDTE_v10::GetEnvioDTE(reloaded)->Signature(), QStringLiteral("firma"));
}

TEST(EnvioDTE, ListsAndAbsentElementsFollowTheDocumentOrder) {
  TTempXml files;
  auto env = EnvioDTE_v10::LoadEnvioDTE(files.write(
      "<EnvioDTE xmlns=\"http://www.sii.cl/SiiDte\"><SetDTE ID=\"S\"><DTE><Exportaciones ID=\"E\"/></DTE>"
      "<DTE/></SetDTE></EnvioDTE>"));
  auto set = env->SetDTE();
  // An absent cover is appended after the DTEs; its numbers fail, its texts read empty.
  auto car = set->Caratula();
  EXPECT_EQ(set->ChildNodes().Last()->LocalName(), QStringLiteral("Caratula"));
  EXPECT_EQ(car->RutEmisor(), QString());
  EXPECT_EQ(errorOf([&] { car->NroResol(); }),
            QStringLiteral("Could not convert variant of type (Null) into type (Int64)"));
  // A later-touched list item goes after what was written before it.
  car->Set_TmstFirmaEnv(QStringLiteral("2024-01-01T00:00:00"));
  car->SubTotDTE()->Add()->Set_TpoDTE(33);
  EXPECT_EQ(car->ChildNodes().Last()->LocalName(), QStringLiteral("SubTotDTE"));
  // Insert at 0 goes first whatever that child is; past the end it appends.
  auto first = car->SubTotDTE()->Insert(0);
  EXPECT_EQ(car->ChildNodes().First(), first);
  auto last = car->SubTotDTE()->Insert(1000);
  EXPECT_EQ(car->ChildNodes().Last(), last);
  EXPECT_EQ(car->SubTotDTE()->Count(), 3);
  EXPECT_EQ(car->SubTotDTE()->Items(1)->TpoDTE(), 33);
  // Reading an absent branch adds it empty; the present one is untouched.
  auto dte = set->DTE()->Items(0);
  EXPECT_EQ(dte->Documento()->ID(), QString());
  EXPECT_EQ(dte->ChildNodes().Count(), 2);
  EXPECT_EQ(dte->Exportaciones()->ID(), QStringLiteral("E"));
  // A branch without global adjustments has an empty list, and reading it adds nothing.
  auto exp = dte->Exportaciones();
  EXPECT_EQ(exp->DscRcgGlobal()->Count(), 0);
  EXPECT_EQ(exp->ChildNodes().Count(), 0);
  // The simple-value lists: Add appends after every other child, Insert 0 goes first.
  auto em = exp->Encabezado()->Emisor();
  em->Set_RUTEmisor(QStringLiteral("1-9"));
  em->Acteco()->Add(111);
  em->Set_CdgSIISucur(5);
  em->Acteco()->Add(333);
  EXPECT_EQ(em->ChildNodes().Last()->Text(), QStringLiteral("333"));
  em->Acteco()->Insert(0, 7);
  EXPECT_EQ(em->Acteco()->Items(0), 7);
  EXPECT_EQ(em->ChildNodes().First()->Text(), QStringLiteral("7"));
  em->Telefono()->Add(QString());
  EXPECT_EQ(errorOf([&] { em->Telefono()->Items(0); }),
            QStringLiteral("Could not convert variant of type (Null) into type (OleStr)"));
  EXPECT_EQ(em->RUTEmisor(), QStringLiteral("1-9"));
}

// The stamp of one DTE read through the lone-DTE unit and through the envelope unit.
void expectSameStamp(const std::shared_ptr<DTE_v10::IXMLDTEDefType_Documento_TED>& a,
                     const std::shared_ptr<EnvioDTE_v10::IXMLTED>& b) {
  EXPECT_EQ(a->version(), b->Version());
  auto da = a->DD();
  auto db = b->DD();
  EXPECT_EQ(da->RE(), db->RE());
  EXPECT_EQ(std::int64_t(da->TD()), db->TD());
  EXPECT_EQ(da->F(), db->F());
  EXPECT_EQ(da->FE(), db->FE());
  EXPECT_EQ(da->RR(), db->RR());
  EXPECT_EQ(da->RSR(), db->RSR());
  EXPECT_EQ(da->MNT(), db->MNT());
  EXPECT_EQ(da->IT1(), db->IT1());
  EXPECT_EQ(da->TSTED(), db->TSTED());
  auto ca = da->CAF();
  auto cb = db->CAF();
  EXPECT_EQ(ca->version(), cb->Version());
  EXPECT_EQ(ca->DA()->RE(), cb->DA()->RE());
  EXPECT_EQ(ca->DA()->RS(), cb->DA()->RS());
  EXPECT_EQ(std::int64_t(ca->DA()->TD()), cb->DA()->TD());
  EXPECT_EQ(ca->DA()->RNG()->D(), cb->DA()->RNG()->D());
  EXPECT_EQ(ca->DA()->RNG()->H(), cb->DA()->RNG()->H());
  EXPECT_EQ(ca->DA()->FA(), cb->DA()->FA());
  EXPECT_EQ(ca->DA()->RSAPK()->M(), cb->DA()->RSAPK()->M());
  EXPECT_EQ(ca->DA()->RSAPK()->E(), cb->DA()->RSAPK()->E());
  EXPECT_EQ(ca->DA()->IDK(), cb->DA()->IDK());
  EXPECT_EQ(ca->FRMA()->algoritmo(), cb->FRMA()->Algoritmo());
  EXPECT_EQ(ca->FRMA()->Text(), cb->FRMA()->Text());
  EXPECT_EQ(a->FRMT()->algoritmo(), b->FRMT()->Algoritmo());
  EXPECT_EQ(a->FRMT()->Text(), b->FRMT()->Text());
}

TEST(EnvioDTE, TheSameStampReadsTheSameThroughBothUnits) {
  auto dte = DTE_v10::LoadDTE(fixturesDir() + QStringLiteral("/bindings/F60T33-DTE.xml"));
  auto env =
      EnvioDTE_v10::LoadEnvioDTE(fixturesDir() + QStringLiteral("/sii/F60T33-ejemplo-oficial-SII.xml"));
  auto envTed = env->SetDTE()->DTE()->Items(0)->Documento()->TED();
  EXPECT_EQ(envTed->DD()->F(), 60);
  expectSameStamp(dte->Documento()->TED(), envTed);

  // Beyond 32 bits the folio, the amount and the range read exactly through both.
  QByteArray big = readFile(fixturesDir() + QStringLiteral("/bindings/F60T33-DTE.xml"));
  big.replace("<F>60</F>", "<F>4294967296</F>").replace("<H>200</H>", "<H>4294967297</H>");
  const qsizetype decl = big.indexOf("?>") + 2;
  QByteArray wrapped = big.left(decl) + "<EnvioDTE xmlns=\"http://www.sii.cl/SiiDte\"><SetDTE ID=\"S\">" +
                       big.mid(decl) + "</SetDTE></EnvioDTE>";
  TTempXml files;
  auto bigDte = DTE_v10::LoadDTE(files.write(big, QStringLiteral("dte.xml")));
  auto bigEnv = EnvioDTE_v10::LoadEnvioDTE(files.write(wrapped, QStringLiteral("env.xml")));
  auto bigTed = bigEnv->SetDTE()->DTE()->Items(0)->Documento()->TED();
  EXPECT_EQ(bigTed->DD()->F(), 4294967296);
  EXPECT_EQ(bigTed->DD()->CAF()->DA()->RNG()->H(), 4294967297);
  expectSameStamp(bigDte->Documento()->TED(), bigTed);
}

}  // namespace
