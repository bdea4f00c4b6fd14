// Sweeps every member of every generated class through the reflection tables: absent members
// are created on read as the last child and stay; writes read back; lists follow their rules.
#include "BindingTestUtil.h"

#include "bindings/AEC_v10.h"
#include "bindings/CAF.h"
#include "bindings/DTE_v10.h"
#include "bindings/EnvioBOLETA_v11.h"
#include "bindings/EnvioDTE_v10.h"
#include "bindings/EnvioRecibos_v10.h"
#include "bindings/RespuestaEnvioDTE_v10.h"

#include <QSet>

#include <deque>

using namespace vorelin;
using namespace vorelin::test;
using bindings::TMemberKind;
using bindings::TValueCode;

namespace {

// Builds the message a null read raises for a code. S converts to OleStr and I32 to Integer; every
// other refusing code, U32 and I64 among them, converts to Int64.
QString nullError(TValueCode code) {
  const char* to = code == TValueCode::S ? "OleStr" : code == TValueCode::I32 ? "Integer" : "Int64";
  return QStringLiteral("Could not convert variant of type (Null) into type (%1)").arg(QLatin1String(to));
}

// Picks a value each code must store and read back unchanged. The T sample has non-ASCII letters
// and the markup characters < & >, so the stored-text check covers escaping. Narrow U32 gets
// 4000000000, above the signed 32-bit range, and wide U32 gets 9999999999, above 2^32. I32 and I64
// get their minimums, and any other code gets "1.5".
QString sampleValue(const bindings::TMemberInfo& m) {
  switch (m.code) {
    case TValueCode::T:
      return QString::fromUtf8("Ñandú 1.5 <&>");
    case TValueCode::S:
      return QString::fromUtf8("x-Ñ");
    case TValueCode::U32:
      return m.wide ? QStringLiteral("9999999999") : QStringLiteral("4000000000");
    case TValueCode::I32:
      return QStringLiteral("-2147483648");
    case TValueCode::I64:
      return QStringLiteral("-9223372036854775808");
    default:
      return QStringLiteral("1.5");
  }
}

int childCount(const IXMLNodePtr& n) {
  return n->ChildNodes().Count();
}

QString lastChildName(const IXMLNodePtr& n) {
  return n->ChildNodes().Last()->LocalName();
}

// Drops any prefix before the last ':' so a tag compares with LocalName(). "p:Name" gives "Name",
// and a tag with no ':' stays whole.
QString localOf(const char* tag) {
  return QString::fromLatin1(tag).section(QLatin1Char(':'), -1);
}

// Sweeps every member of one node of class cls. Each swept node is newly created and untouched, so
// its element members start absent and its lists empty. Child nodes and list items whose class is
// not yet queued go onto pending, which makes sweepUnit a breadth-first walk that sweeps each
// class once, through the first node found of it.
void sweepClass(const bindings::TUnitInfo& unit, const bindings::TClassInfo& cls, const IXMLNodePtr& n,
                std::deque<IXMLNodePtr>& pending, QSet<QString>& queued) {
  SCOPED_TRACE(cls.className);
  // Besides queuing, enqueue checks that the class the tables assign to the node matches the
  // member's typeName.
  auto enqueue = [&](const IXMLNodePtr& node, const char* typeName) {
    const bindings::TClassInfo* c = classOf(unit, node.get());
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->className, typeName);
    if (!queued.contains(QLatin1String(c->className))) {
      queued.insert(QLatin1String(c->className));
      pending.push_back(node);
    }
  };
  for (int i = 0; i < cls.memberCount; ++i) {
    const bindings::TMemberInfo& m = cls.members[i];
    SCOPED_TRACE(m.name);
    // before is the child count ahead of this member, so each branch can check exactly how many
    // elements its calls added.
    const int before = childCount(n);
    switch (m.kind) {
      case TMemberKind::Attribute:
      case TMemberKind::Element: {
        const bool attr = m.kind == TMemberKind::Attribute;
        QString value;
        const QString error = errorOf([&] { value = m.read(*n); });
        // Text reads the empty text and floating point reads 0; the other codes refuse null.
        const bool readsEmpty = m.code == TValueCode::T || m.code == TValueCode::D;
        EXPECT_EQ(error, readsEmpty ? QString() : nullError(m.code));
        if (attr) {
          EXPECT_TRUE(n->HasAttribute(QLatin1String(m.tag)));
          EXPECT_EQ(childCount(n), before);
        } else {
          ASSERT_EQ(childCount(n), before + 1);
          EXPECT_EQ(lastChildName(n), localOf(m.tag));
          // A second read, whose result and error are ignored, must find the element the first
          // read created instead of adding another.
          errorOf([&] { m.read(*n); });
          EXPECT_EQ(childCount(n), before + 1);  // the created element stays and is found again
        }
        const QString sample = sampleValue(m);
        // The write goes to the element or attribute the read created. That element is still the
        // last child, which is why the stored text is taken from Last().
        m.write(*n, sample);
        EXPECT_EQ(m.read(*n), sample);
        const QString stored = attr ? n->Attribute(QLatin1String(m.tag)) : n->ChildNodes().Last()->Text();
        EXPECT_EQ(stored, sample);
        EXPECT_EQ(childCount(n), before + (attr ? 0 : 1));
        break;
      }
      case TMemberKind::Child: {
        IXMLNodePtr child = m.child(*n);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(childCount(n), before + 1);
        EXPECT_EQ(lastChildName(n), localOf(m.tag));
        EXPECT_EQ(m.child(*n), child);  // the same object on every read
        EXPECT_EQ(childCount(n), before + 1);
        enqueue(child, m.typeName);
        break;
      }
      case TMemberKind::List:
      case TMemberKind::ValueList: {
        // A list member touches nothing in the XML until an item is added.
        auto list = m.list(*n);
        EXPECT_EQ(m.list(*n), list);  // the list kept in its field
        EXPECT_EQ(list->Count(), 0);
        EXPECT_EQ(childCount(n), before);  // reading the list creates nothing
        const QString sample = m.kind == TMemberKind::ValueList ? sampleValue(m) : QString();
        // Object lists take an empty sample. listAdd appends the new element as n's last child,
        // and listInsert at index 0 places one before every other child of n.
        IXMLNodePtr added = m.listAdd(*list, sample);
        EXPECT_EQ(childCount(n), before + 1);
        EXPECT_EQ(n->ChildNodes().Last(), added);
        EXPECT_EQ(added->LocalName(), localOf(m.tag));
        IXMLNodePtr inserted = m.listInsert(*list, 0, sample);
        EXPECT_EQ(n->ChildNodes().First(), inserted);
        EXPECT_EQ(list->Count(), 2);
        EXPECT_EQ(list->Nodes(0), inserted);
        if (m.kind == TMemberKind::List) {
          EXPECT_EQ(m.listItem(*list, 1), added);
          enqueue(added, m.typeName);
        } else {
          EXPECT_EQ(m.listItemValue(*list, 0), sample);
          EXPECT_EQ(inserted->Text(), sample);
        }
        // Count is 2 here, so index 2 is the first out of range.
        EXPECT_EQ(errorOf([&] { list->Nodes(2); }), QStringLiteral("List index out of bounds (2)"));
        // Past the last child: some units append, the others refuse the index.
        const int children = childCount(n);
        if (unit.insertAppends) {
          // children + 5 lies past every child of n. Where insertion appends, the item lands last
          // and is removed again, so the list is back to two items.
          IXMLNodePtr appended = m.listInsert(*list, children + 5, sample);
          EXPECT_EQ(n->ChildNodes().Last(), appended);
          EXPECT_EQ(list->Count(), 3);
          list->Remove(appended);
        } else {
          EXPECT_EQ(errorOf([&] { m.listInsert(*list, children + 1, sample); }),
                    QStringLiteral("List index out of bounds (%1)").arg(children + 1));
        }
        // Negative indexes are refused in every unit.
        EXPECT_EQ(errorOf([&] { m.listInsert(*list, -2, sample); }),
                  QStringLiteral("List index out of bounds (-2)"));
        break;
      }
    }
  }
}

void sweepUnit(const bindings::TUnitInfo& unit) {
  // Starts from a new document whose root is bound through the unit's root tag, factory and
  // namespace, then drains the queue until no unswept class is left.
  auto doc = TXMLDocument::Create();
  IXMLNodePtr root =
      doc->GetDocBinding(QLatin1String(unit.rootTag), unit.rootFactory, QLatin1String(unit.ns));
  std::deque<IXMLNodePtr> pending{root};
  QSet<QString> queued{QLatin1String(unit.rootClass)};
  while (!pending.empty()) {
    IXMLNodePtr n = pending.front();
    pending.pop_front();
    const bindings::TClassInfo* cls = classOf(unit, n.get());
    ASSERT_NE(cls, nullptr);
    sweepClass(unit, *cls, n, pending, queued);
  }
  // queued starts with the root class, so its size equals classCount only when every class was
  // reached through some child or list member.
  EXPECT_EQ(queued.size(), unit.classCount);  // every class reached from the root
  // The swept document is still well-formed XML of the unit's namespace.
  auto again = TXMLDocument::LoadFromXML(doc->SaveToXML());
  EXPECT_EQ(again->DocumentElement()->NamespaceURI(), QLatin1String(unit.ns));
}

TEST(ReflectionSweep, EveryMemberOfDTE_v10) {
  sweepUnit(DTE_v10::Reflection());
}

TEST(ReflectionSweep, EveryMemberOfCAF) {
  sweepUnit(CAF::Reflection());
}

TEST(ReflectionSweep, EveryMemberOfEnvioDTE_v10) {
  sweepUnit(EnvioDTE_v10::Reflection());
}

TEST(ReflectionSweep, EveryMemberOfRespuestaEnvioDTE_v10) {
  sweepUnit(RespuestaEnvioDTE_v10::Reflection());
}

TEST(ReflectionSweep, EveryMemberOfEnvioRecibos_v10) {
  sweepUnit(EnvioRecibos_v10::Reflection());
}

TEST(ReflectionSweep, EveryMemberOfEnvioBOLETA_v11) {
  sweepUnit(EnvioBOLETA_v11::Reflection());
}

TEST(ReflectionSweep, EveryMemberOfAEC_v10) {
  sweepUnit(AEC_v10::Reflection());
}

TEST(ReflectionSweep, InterfaceIdentifiersAreUnique) {
  // Classes are summed across all seven units, and the set reaches the total only if no two
  // classes share an iid.
  QSet<QString> ids;
  int total = 0;
  for (const bindings::TUnitInfo* unit :
       {&DTE_v10::Reflection(), &CAF::Reflection(), &EnvioDTE_v10::Reflection(),
        &RespuestaEnvioDTE_v10::Reflection(), &EnvioRecibos_v10::Reflection(), &EnvioBOLETA_v11::Reflection(),
        &AEC_v10::Reflection()}) {
    for (int i = 0; i < unit->classCount; ++i, ++total) ids.insert(QLatin1String(unit->classes[i].iid));
  }
  EXPECT_EQ(ids.size(), total);
}

TEST(ReflectionSweep, ChildHandlesOutliveTheRoot) {
  // The handles are taken inside a block, so the root pointer is released before they are used.
  std::shared_ptr<DTE_v10::IXMLDTEDefType_Documento_TED_DD_CAF_DA> da;
  std::shared_ptr<DTE_v10::IXMLDTEDefType_Documento_DetalleList> lines;
  {
    auto root = DTE_v10::LoadDTE(fixturesDir() + QStringLiteral("/bindings/F60T33-DTE.xml"));
    da = root->Documento()->TED()->DD()->CAF()->DA();
    lines = root->Documento()->Detalle();
  }
  EXPECT_EQ(da->RNG()->H(), 200);
  EXPECT_EQ(lines->Count(), 3);
  auto removed = lines->Get_Item(0);
  // Delete(0) detaches the first line, and the handle taken before the delete still reads its
  // content.
  lines->Delete(0);
  EXPECT_EQ(removed->NmbItem(), QStringLiteral("Parlantes Multimedia 180W."));  // detached, still valid
  // Add still places a new line under Documento, and the count returns to 3 after one delete and
  // one add.
  EXPECT_EQ(lines->Add()->ParentNode()->LocalName(), QStringLiteral("Documento"));
  EXPECT_EQ(lines->Count(), 3);
}

}  // namespace
