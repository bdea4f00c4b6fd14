// The response, acknowledgement and assignment units at the edges of their value kinds, and
// the order in which their children come into being.
#include "BindingTestUtil.h"

#include "bindings/AEC_v10.h"
#include "bindings/EnvioRecibos_v10.h"
#include "bindings/RespuestaEnvioDTE_v10.h"

using namespace vorelin;
using namespace vorelin::test;

namespace {

// Like TReadCase, but each case names its unit, and the document is built through the bindings
// rather than from text.
struct TCase {
  const bindings::TUnitInfo* unit;
  const char* path;    // child members from the root to the member's element
  const char* member;  // accessor name
  const char* stored;  // the element's content; nullptr: absent
  QString expected;    // value in text form, or the error message
  bool fails;
};

// Walks child members by name, adding the first item of an empty list on the way.
IXMLNodePtr walkCreating(const bindings::TUnitInfo& unit, IXMLNodePtr node, const QString& path) {
  // A member with a child accessor is followed directly. Any other member is taken as a list: its
  // first item is used, or one is added if the list is empty. An unknown step returns nullptr,
  // which the caller's ASSERT on the member reports.
  for (const QString& step : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    const bindings::TMemberInfo* m = memberOf(*classOf(unit, node.get()), step);
    if (!m) return nullptr;
    if (m->child) {
      node = m->child(*node);
    } else {
      auto list = m->list(*node);
      node = list->Count() ? m->listItem(*list, 0) : m->listAdd(*list, QString());
    }
  }
  return node;
}

// Builds a document of the unit holding `stored` at the member's place.
std::shared_ptr<TXMLDocument> documentFor(const TCase& c, const bindings::TMemberInfo*& member,
                                          IXMLNodePtr& owner) {
  // The document is built in two passes. The first goes through the bindings, creating the path
  // and setting the member's text; the second saves and parses it again, so the read runs on a
  // loaded document.
  auto doc = TXMLDocument::Create();
  IXMLNodePtr root =
      doc->GetDocBinding(QLatin1String(c.unit->rootTag), c.unit->rootFactory, QLatin1String(c.unit->ns));
  owner = walkCreating(*c.unit, root, QString::fromLatin1(c.path));
  member = owner ? memberOf(*classOf(*c.unit, owner.get()), QLatin1String(c.member)) : nullptr;
  if (member && c.stored) {
    // The member's element is looked up by its tag under the owner and given the stored text.
    auto el = owner->ChildNodes().Nodes(QLatin1String(member->tag));
    el->SetText(QString::fromUtf8(c.stored));
  }
  // Read back from text, as a received file would be.
  auto loaded = TXMLDocument::LoadFromXML(doc->SaveToXML());
  // The root is bound again on the loaded document, and walk, not walkCreating, finds the owner
  // there. member is a table entry, not a node, so it applies to the loaded document as well.
  root =
      loaded->GetDocBinding(QLatin1String(c.unit->rootTag), c.unit->rootFactory, QLatin1String(c.unit->ns));
  owner = walk(*c.unit, root, QString::fromLatin1(c.path));
  return loaded;
}

TEST(OtherUnits, ValueKindsAtTheirEdgesUnderTheChileanLocale) {
  TChileanLocale locale;
  ASSERT_TRUE(locale.ok()) << "es_CL.UTF-8 is not installed";
  const bindings::TUnitInfo* resp = &RespuestaEnvioDTE_v10::Reflection();
  const bindings::TUnitInfo* rec = &EnvioRecibos_v10::Reflection();
  const bindings::TUnitInfo* aec = &AEC_v10::Reflection();
  // NroDetalles is a narrow uint32: 4294967297 reads 1, -1 reads 4294967295, and 3000000000 fits.
  // Folio and MntTotal are wide and keep 4294967296 and 9999999999. CodRchDsc is int32 and
  // overflows at 3000000000. In the receipt, TipoDoc 4294967329 = 2^32 + 33 reads 33.
  const TCase cases[] = {
      // Response: text, text (value), uint32 numbers, wide folios and totals, int32.
      {resp, "Resultado/Caratula", "RutResponde", nullptr, QString(), false},
      {resp, "Resultado/Caratula", "RutRecibe", nullptr, kNullOleStr, true},
      {resp, "Resultado/Caratula", "RutRecibe", "76543210-3", QStringLiteral("76543210-3"), false},
      {resp, "Resultado/Caratula", "NroDetalles", "4294967297", QStringLiteral("1"), false},
      {resp, "Resultado/Caratula", "NroDetalles", "-1", QStringLiteral("4294967295"), false},
      {resp, "Resultado/Caratula", "NroDetalles", "3000000000", QStringLiteral("3000000000"), false},
      {resp, "Resultado/Caratula", "NroDetalles", "", kNullInt64, true},
      {resp, "Resultado/Caratula", "NroDetalles", "uno", kStrInt64, true},
      {resp, "Resultado/ResultadoDTE", "CodRchDsc", "-1", QStringLiteral("-1"), false},
      {resp, "Resultado/ResultadoDTE", "CodRchDsc", "3000000000", kOverInteger, true},
      {resp, "Resultado/ResultadoDTE", "CodRchDsc", nullptr, kNullInteger, true},
      {resp, "Resultado/ResultadoDTE", "Folio", "4294967296", QStringLiteral("4294967296"), false},
      {resp, "Resultado/ResultadoDTE", "MntTotal", "9999999999", QStringLiteral("9999999999"), false},
      {resp, "Resultado/RecepcionEnvio/RecepcionDTE", "Folio", "4294967297", QStringLiteral("4294967297"),
       false},
      {resp, "Resultado/RecepcionEnvio", "Digest", nullptr, QString(), false},
      {resp, "Resultado/RecepcionEnvio", "NmbEnvio", "", kNullOleStr, true},
      // Acknowledgement: every text reads empty; wide folios and totals.
      {rec, "SetRecibos/Recibo/DocumentoRecibo", "RutFirma", nullptr, QString(), false},
      {rec, "SetRecibos/Recibo/DocumentoRecibo", "Folio", nullptr, kNullInt64, true},
      {rec, "SetRecibos/Recibo/DocumentoRecibo", "MntTotal", "4294967296", QStringLiteral("4294967296"),
       false},
      {rec, "SetRecibos/Recibo/DocumentoRecibo", "TipoDoc", "4294967329", QStringLiteral("33"), false},
      {rec, "SetRecibos/Caratula", "NmbContacto", "", QString(), false},
      // Assignment: 32-bit codes wrap, amounts and folios do not, int32 overflows, int64 exact.
      {aec, "DocumentoAEC/Cesiones/Cesion/DocumentoCesion", "SeqCesion", "4294967297", QStringLiteral("1"),
       false},
      {aec, "DocumentoAEC/Cesiones/Cesion/DocumentoCesion", "SeqCesion", nullptr, kNullInt64, true},
      {aec, "DocumentoAEC/Cesiones/Cesion/DocumentoCesion", "MontoCesion", "4294967295",
       QStringLiteral("4294967295"), false},
      {aec, "DocumentoAEC/Cesiones/Cesion/DocumentoCesion", "MontoCesion", "4294967296",
       QStringLiteral("4294967296"), false},
      {aec, "DocumentoAEC/Cesiones/Cesion/DocumentoCesion", "OtrasCondiciones", nullptr, QString(), false},
      {aec, "DocumentoAEC/Cesiones/DTECedido/DocumentoDTECedido/DTE/Documento/Encabezado/IdDoc", "MntBruto",
       "3000000000", kOverInteger, true},
      {aec, "DocumentoAEC/Cesiones/DTECedido/DocumentoDTECedido/DTE/Documento/Encabezado/Totales", "VlrPagar",
       "-5", QStringLiteral("-5"), false},
      {aec, "DocumentoAEC/Cesiones/DTECedido/DocumentoDTECedido/DTE/Documento/Encabezado/Totales", "MntTotal",
       "4294967296", QStringLiteral("4294967296"), false},
      {aec, "DocumentoAEC/Cesiones/DTECedido/DocumentoDTECedido/DTE/Documento/Encabezado/Totales", "TasaIVA",
       "19.00", QStringLiteral("19.00"), false},
      {aec, "DocumentoAEC/Cesiones/DTECedido/DocumentoDTECedido/DTE/Documento/TED/DD", "MNT", "4294967296",
       QStringLiteral("4294967296"), false},
      {aec, "DocumentoAEC/Cesiones/DTECedido/DocumentoDTECedido/DTE/Documento/TED/DD", "F", "4294967295",
       QStringLiteral("4294967295"), false},
      {aec, "DocumentoAEC/Cesiones/DTECedido/DocumentoDTECedido/DTE/Documento/Detalle", "PrcItem",
       "1500.123456", QStringLiteral("1500.123456"), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 %2.%3 = %4")
                     .arg(QLatin1String(c.unit->unit), QLatin1String(c.path), QLatin1String(c.member),
                          c.stored ? QString::fromUtf8(c.stored) : QStringLiteral("<absent>"))
                     .toStdString());
    const bindings::TMemberInfo* m = nullptr;
    IXMLNodePtr owner;
    // keep holds the loaded document for the whole iteration, since owner was taken from it.
    auto keep = documentFor(c, m, owner);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(owner, nullptr);
    // before is counted on the loaded document, ahead of the read.
    const int before = owner->ChildNodes().Count();
    QString value;
    const QString error = errorOf([&] { value = m->read(*owner); });
    if (c.fails) {
      EXPECT_EQ(error, c.expected);
    } else {
      EXPECT_EQ(error, QString());
      EXPECT_EQ(value, c.expected);
    }
    // An absent element is added by the read, and stays whether or not the read failed.
    EXPECT_EQ(owner->ChildNodes().Count(), before + (c.stored ? 0 : 1));
    // The owner's last child is either the stored element or the one the read just appended.
    EXPECT_EQ(owner->ChildNodes().Last()->NodeName(), QLatin1String(m->tag));
  }
}

TEST(OtherUnits, WritesOfWideAndNarrowNumbers) {
  // NewRespuestaDTE starts an empty document, and each accessor below creates the path it walks.
  auto resp = RespuestaEnvioDTE_v10::NewRespuestaDTE();
  auto car = resp->Resultado()->Caratula();
  // 3000000000 is above the signed 32-bit maximum and must be written as an unsigned decimal into
  // the narrow NroDetalles.
  car->Set_NroDetalles(3000000000u);
  EXPECT_EQ(car->ChildNodes().Last()->Text(), QStringLiteral("3000000000"));
  EXPECT_EQ(car->NroDetalles(), 3000000000u);
  // Add appends a fresh ResultadoDTE item to write into.
  auto r = resp->Resultado()->ResultadoDTE()->Add();
  r->Set_CodRchDsc(-1);
  EXPECT_EQ(r->ChildNodes().Last()->Text(), QStringLiteral("-1"));
  r->Set_MntTotal(9999999999);
  EXPECT_EQ(r->MntTotal(), 9999999999);
  auto rec = EnvioRecibos_v10::NewEnvioRecibos()->SetRecibos()->Recibo()->Add()->DocumentoRecibo();
  rec->Set_MntTotal(3000000000);
  EXPECT_EQ(rec->ChildNodes().Last()->Text(), QStringLiteral("3000000000"));
  auto ces = AEC_v10::NewAEC()->DocumentoAEC()->Cesiones()->Cesion()->Add()->DocumentoCesion();
  // 4294967295 is the largest 32-bit unsigned value; the wide MontoCesion and the narrow SeqCesion
  // below must both write it in full.
  ces->Set_MontoCesion(4294967295);
  EXPECT_EQ(ces->ChildNodes().Last()->Text(), QStringLiteral("4294967295"));
  ces->Set_SeqCesion(4294967295u);
  EXPECT_EQ(ces->ChildNodes().Last()->Text(), QStringLiteral("4294967295"));
}

TEST(OtherUnits, NewDocumentsAndTheOrderOfFirstAccess) {
  auto resp = RespuestaEnvioDTE_v10::NewRespuestaDTE();
  EXPECT_EQ(resp->NodeName(), QStringLiteral("RespuestaDTE"));
  EXPECT_EQ(resp->NamespaceURI(), QStringLiteral("http://www.sii.cl/SiiDte"));
  EXPECT_EQ(resp->ChildNodes().Count(), 0);
  // Resultado() creates the Resultado element, but reading its two lists adds no items.
  EXPECT_EQ(resp->Resultado()->RecepcionEnvio()->Count(), 0);
  EXPECT_EQ(resp->Resultado()->ResultadoDTE()->Count(), 0);

  // Caratula read first, then two receipts; and the other way round.
  auto a = EnvioRecibos_v10::NewEnvioRecibos()->SetRecibos();
  a->Caratula();
  a->Recibo()->Add();
  a->Recibo()->Add();
  auto b = EnvioRecibos_v10::NewEnvioRecibos()->SetRecibos();
  b->Recibo()->Add();
  b->Recibo()->Add();
  b->Caratula();
  // Lists the local names of n's children in document order.
  auto names = [](const IXMLNodePtr& n) {
    QStringList out;
    for (int i = 0; i < n->ChildNodes().Count(); ++i) out << n->ChildNodes().Nodes(i)->LocalName();
    return out;
  };
  // Caratula sits where it was first read, before or after the receipts, not at a fixed place.
  EXPECT_EQ(names(a), QStringList({"Caratula", "Recibo", "Recibo"}));
  EXPECT_EQ(names(b), QStringList({"Recibo", "Recibo", "Caratula"}));
  // Items created through the lists carry the document's SiiDte namespace.
  EXPECT_EQ(a->Recibo()->Items(0)->DocumentoRecibo()->NamespaceURI(),
            QStringLiteral("http://www.sii.cl/SiiDte"));

  // The assignment: a new document is an empty root; reads create the path they walk.
  auto aec = AEC_v10::NewAEC();
  // Reading version gives an empty string and leaves the attribute on the root.
  EXPECT_EQ(aec->version(), QString());
  EXPECT_TRUE(aec->HasAttribute(QStringLiteral("version")));
  // Reading one leaf creates DocumentoAEC, Caratula and RutCedente, each as the first child of its
  // parent.
  aec->DocumentoAEC()->Caratula()->RutCedente();
  EXPECT_EQ(aec->ChildNodes().First()->ChildNodes().First()->ChildNodes().First()->LocalName(),
            QStringLiteral("RutCedente"));
  auto dc = aec->DocumentoAEC()->Cesiones()->Cesion()->Add()->DocumentoCesion();
  // Writing TmstCesion and then SeqCesion produces children in that same order.
  dc->Set_TmstCesion(QStringLiteral("2024-06-01T00:00:00"));
  dc->Set_SeqCesion(1);
  EXPECT_EQ(names(dc), QStringList({"TmstCesion", "SeqCesion"}));
  // The value lists: text items that are empty fail, numbers convert, Get_Item past the end fails.
  auto dte = aec->DocumentoAEC()->Cesiones()->DTECedido()->DocumentoDTECedido()->DTE();
  auto em = dte->Documento()->Encabezado()->Emisor();
  // Acteco is a U32 value list in AEC_v10, so Get_Item returns the number given to Add.
  em->Acteco()->Add(12);
  em->Acteco()->Add(7);
  EXPECT_EQ(em->Acteco()->Get_Item(0), 12u);
  EXPECT_EQ(em->Acteco()->Count(), 2);
  auto line = dte->Documento()->Detalle()->Add();
  // The empty text item exists but reads as null. Get_Item(0) fails even though the list holds one
  // item, and index 1 is out of bounds.
  line->CodImpAdic()->Add(QString());
  EXPECT_EQ(errorOf([&] { line->CodImpAdic()->Get_Item(0); }), kNullOleStr);
  EXPECT_EQ(line->NmbItem(), QString());
  EXPECT_EQ(errorOf([&] { line->CodImpAdic()->Get_Item(1); }),
            QStringLiteral("List index out of bounds (1)"));
  // Get_Item(0) is the Cesion added earlier; its Signature member is a string value list.
  auto sig = aec->DocumentoAEC()->Cesiones()->Cesion()->Get_Item(0)->Signature();
  sig->Add(QStringLiteral("firma"));
  EXPECT_EQ(sig->Get_Item(0), QStringLiteral("firma"));
  // A Comisiones item of the assigned DTE offers the three totals only.
  auto com = dte->Documento()->Comisiones()->Add();
  com->Set_ValComNeto(5);
  EXPECT_EQ(com->ValComNeto(), 5);
}

}  // namespace
