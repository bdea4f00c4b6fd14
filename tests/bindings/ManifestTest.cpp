// The generated classes against member lists transcribed separately: every class, its members
// in order with their codes, and the counts of operations each interface declares.
#include "BindingTestUtil.h"

#include "bindings/AEC_v10.h"
#include "bindings/CAF.h"
#include "bindings/DTE_v10.h"
#include "bindings/EnvioBOLETA_v11.h"
#include "bindings/EnvioDTE_v10.h"
#include "bindings/EnvioRecibos_v10.h"
#include "bindings/RespuestaEnvioDTE_v10.h"

#include <QFile>
#include <QMap>
#include <QSet>

using namespace vorelin;
using namespace vorelin::test;
using bindings::TMemberKind;

namespace {

// Reads a manifest file as trimmed lines, dropping blank lines and lines that start with '#'. A
// file that cannot be opened records a non-fatal failure and yields no lines, so the checks that
// follow compare against empty expectations.
QStringList dataLines(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  QStringList out;
  for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
    const QString t = line.trimmed();
    if (!t.isEmpty() && !t.startsWith(QLatin1Char('#'))) out << t;
  }
  return out;
}

// The directory comes from the VORELIN_BINDINGS_MANIFEST_DIR definition given at compile time.
// Each unit's .members and .counts files are read from it.
QString manifestDir() {
  return QStringLiteral(VORELIN_BINDINGS_MANIFEST_DIR);
}

// Renders one member in the manifest's notation. An attribute "version" with code T becomes
// "@version T" and an element "Folio" with code U32 becomes "Folio U32". A child member becomes
// "name child", and any other kind, the two list kinds, becomes "name list" with no code.
QString describe(const bindings::TMemberInfo& m) {
  switch (m.kind) {
    case TMemberKind::Attribute:
      return QStringLiteral("@%1 %2").arg(QLatin1String(m.name), QLatin1String(bindings::CodeName(m.code)));
    case TMemberKind::Element:
      return QStringLiteral("%1 %2").arg(QLatin1String(m.name), QLatin1String(bindings::CodeName(m.code)));
    case TMemberKind::Child:
      return QStringLiteral("%1 child").arg(QLatin1String(m.name));
    default:
      return QStringLiteral("%1 list").arg(QLatin1String(m.name));
  }
}

// Checks one unit against its two manifest files. The .members file gives one "Class: member,
// member, ..." line per class, in declaration order, and the class sets must match both ways. The
// .counts file gives "Class members setters" lines, which are checked against the tables.
void checkUnit(const bindings::TUnitInfo& unit) {
  QMap<QString, QStringList> expected;
  for (const QString& line :
       dataLines(manifestDir() + QStringLiteral("/%1.members").arg(QLatin1String(unit.unit)))) {
    // Section 0 is the text before the first ':' and section 1 onward is everything after it. A
    // class listed twice keeps its last line.
    const QString cls = line.section(QLatin1Char(':'), 0, 0);
    expected[cls] = line.section(QLatin1Char(':'), 1).trimmed().split(QStringLiteral(", "));
  }
  QSet<QString> generated;
  for (int i = 0; i < unit.classCount; ++i) {
    const bindings::TClassInfo& c = unit.classes[i];
    generated.insert(QLatin1String(c.className));
    QStringList members;
    for (int j = 0; j < c.memberCount; ++j) members << describe(c.members[j]);
    // Comparing the joined strings checks order and content at once. A generated class with no
    // manifest line gets an empty expectation from value(), so it matches only if it has no
    // members.
    EXPECT_EQ(members.join(QStringLiteral(", ")).toStdString(),
              expected.value(QLatin1String(c.className)).join(QStringLiteral(", ")).toStdString())
        << c.className;
    // Interface names mirror class names with the first letter replaced by "I": class "TXMLEmisor"
    // must have interface "IXMLEmisor".
    EXPECT_EQ(QString::fromLatin1(c.interfaceName),
              QStringLiteral("I") + QString::fromLatin1(c.className).mid(1));
  }
  const QStringList expectedClasses = expected.keys();
  // Set equality fails both for a generated class with no manifest line and for a manifest line
  // with no generated class.
  EXPECT_EQ(generated, QSet<QString>(expectedClasses.begin(), expectedClasses.end()));

  for (const QString& line :
       dataLines(manifestDir() + QStringLiteral("/%1.counts").arg(QLatin1String(unit.unit)))) {
    const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // ASSERT returns from checkUnit itself, so a malformed line ends the counts check for this
    // unit.
    ASSERT_EQ(f.size(), 3) << line.toStdString();
    const bindings::TClassInfo* c = unit.findClass(f[0].toLatin1().constData());
    ASSERT_NE(c, nullptr) << f[0].toStdString();
    int setters = 0;
    // Only attribute and element members count as setters; each bool adds 1. Child and list
    // members count toward the member total only.
    for (int j = 0; j < c->memberCount; ++j)
      setters += c->members[j].kind == TMemberKind::Attribute || c->members[j].kind == TMemberKind::Element;
    EXPECT_EQ(c->memberCount, f[1].toInt()) << c->className;
    EXPECT_EQ(setters, f[2].toInt()) << c->className;
  }
}

TEST(Manifest, DTE_v10MatchesItsMemberLists) {
  checkUnit(DTE_v10::Reflection());
}

TEST(Manifest, CAFMatchesItsMemberLists) {
  checkUnit(CAF::Reflection());
}

TEST(Manifest, EnvioDTE_v10MatchesItsMemberLists) {
  checkUnit(EnvioDTE_v10::Reflection());
}

TEST(Manifest, RespuestaEnvioDTE_v10MatchesItsMemberLists) {
  checkUnit(RespuestaEnvioDTE_v10::Reflection());
}

TEST(Manifest, EnvioRecibos_v10MatchesItsMemberLists) {
  checkUnit(EnvioRecibos_v10::Reflection());
}

TEST(Manifest, EnvioBOLETA_v11MatchesItsMemberLists) {
  checkUnit(EnvioBOLETA_v11::Reflection());
}

TEST(Manifest, AEC_v10MatchesItsMemberLists) {
  checkUnit(AEC_v10::Reflection());
  // The assignment unit declares 74 interfaces: its element classes and its list classes.
  const bindings::TUnitInfo& unit = AEC_v10::Reflection();
  // A list class named by several members is counted once, because this is a set. Members whose
  // listClass is empty name no list and are skipped by the first-character test.
  QSet<QString> lists;
  for (int i = 0; i < unit.classCount; ++i)
    for (int j = 0; j < unit.classes[i].memberCount; ++j)
      if (*unit.classes[i].members[j].listClass)
        lists.insert(QLatin1String(unit.classes[i].members[j].listClass));
  // The total is the unit's classes plus its distinct list classes.
  EXPECT_EQ(unit.classCount + lists.size(), 74);
}

// Where the units name their lists and their value kinds apart from the members.
TEST(Manifest, ListClassesAndValueListKinds) {
  // Each case names a unit, class and member, and gives the list class, kind and value code the
  // tables must report. One class name can differ between units: TXMLEmisor.Acteco is I64 in
  // EnvioDTE_v10 but U32 in AEC_v10. Object lists carry the None code.
  struct {
    const bindings::TUnitInfo* unit;
    const char *cls, *member, *listClass;
    TMemberKind kind;
    bindings::TValueCode code;
  } const cases[] = {
      {&EnvioDTE_v10::Reflection(), "TXMLEmisor", "Acteco", "TXMLActecoList", TMemberKind::ValueList,
       bindings::TValueCode::I64},
      {&EnvioDTE_v10::Reflection(), "TXMLEmisor", "Telefono", "TXMLTelefonoList", TMemberKind::ValueList,
       bindings::TValueCode::S},
      {&EnvioDTE_v10::Reflection(), "TXMLDetalle", "CodImpAdic", "TXMLImpAdicDTETypeList",
       TMemberKind::ValueList, bindings::TValueCode::S},
      {&EnvioDTE_v10::Reflection(), "TXMLSubTotInfo", "LineasDeta", "TXMLLineasDetaList",
       TMemberKind::ValueList, bindings::TValueCode::I64},
      {&EnvioDTE_v10::Reflection(), "TXMLDocumento", "Comisiones", "TXMLComisionesTypeList",
       TMemberKind::List, bindings::TValueCode::None},
      {&EnvioDTE_v10::Reflection(), "TXMLEnvioDTE_SetDTE", "DTE", "TXMLDTEDefTypeList", TMemberKind::List,
       bindings::TValueCode::None},
      {&EnvioBOLETA_v11::Reflection(), "TXMLBOLETADefType_Documento_SubTotInfo", "LineasDeta",
       "TXMLBOLETADefType_Documento_SubTotInfo_LineasDetaList", TMemberKind::ValueList,
       bindings::TValueCode::U32},
      {&EnvioBOLETA_v11::Reflection(), "TXMLEnvioBOLETA_SetDTE", "DTE", "TXMLBOLETADefTypeList",
       TMemberKind::List, bindings::TValueCode::None},
      {&EnvioRecibos_v10::Reflection(), "TXMLEnvioRecibos_SetRecibos", "Recibo", "TXMLReciboDefTypeList",
       TMemberKind::List, bindings::TValueCode::None},
      {&AEC_v10::Reflection(), "TXMLCesionDefType", "Signature", "TXMLString_List", TMemberKind::ValueList,
       bindings::TValueCode::S},
      {&AEC_v10::Reflection(), "TXMLEmisor", "Acteco", "TXMLActecoList", TMemberKind::ValueList,
       bindings::TValueCode::U32},
      {&AEC_v10::Reflection(), "TXMLSubTotInfo", "LineasDeta", "TXMLLineasDetaList", TMemberKind::ValueList,
       bindings::TValueCode::U32},
      {&AEC_v10::Reflection(), "TXMLDocumento", "Comisiones", "TXMLComisionesList", TMemberKind::List,
       bindings::TValueCode::None},
  };
  for (const auto& c : cases) {
    // The trace labels any failure in this iteration with the unit, class and member.
    SCOPED_TRACE(std::string(c.unit->unit) + " " + c.cls + "." + c.member);
    const bindings::TClassInfo* cls = c.unit->findClass(c.cls);
    ASSERT_NE(cls, nullptr);
    const bindings::TMemberInfo* m = memberOf(*cls, QLatin1String(c.member));
    ASSERT_NE(m, nullptr);
    // STREQ compares the strings' contents, not their pointers.
    EXPECT_STREQ(m->listClass, c.listClass);
    EXPECT_EQ(m->kind, c.kind);
    EXPECT_EQ(m->code, c.code);
  }
}

// The 32-bit unsigned members that hold an amount or a folio read and write 64-bit values.
TEST(Manifest, AmountsAndFoliosAreWide) {
  // Expected wide members are written as "Class.member". Each family contributes the seven
  // suffixes below: "TXMLDTEDefType_" + "Documento" + "_Encabezado_IdDoc.Folio" gives
  // "TXMLDTEDefType_Documento_Encabezado_IdDoc.Folio".
  const QStringList families = {QStringLiteral("Documento"), QStringLiteral("Liquidacion"),
                                QStringLiteral("Exportaciones")};
  QSet<QString> expected;
  for (const QString& b : families) {
    const QString p = QStringLiteral("TXMLDTEDefType_") + b;
    for (const char* m :
         {"_Encabezado_IdDoc.Folio", "_Encabezado_IdDoc.MntCancel", "_Encabezado_IdDoc.SaldoInsol",
          "_Encabezado_IdDoc_MntPagos.MntPago", "_TED_DD.F", "_TED_DD_CAF_DA_RNG.D", "_TED_DD_CAF_DA_RNG.H"})
      expected << p + QLatin1String(m);
  }
  // These 24 members are expected wide under the Documento family only.
  for (const char* m : {"Encabezado_Totales.MntNeto",
                        "Encabezado_Totales.MntExe",
                        "Encabezado_Totales.MntBase",
                        "Encabezado_Totales.MntMargenCom",
                        "Encabezado_Totales.IVA",
                        "Encabezado_Totales.IVAProp",
                        "Encabezado_Totales.IVATerc",
                        "Encabezado_Totales.IVANoRet",
                        "Encabezado_Totales.CredEC",
                        "Encabezado_Totales.GrntDep",
                        "Encabezado_Totales.MntTotal",
                        "Encabezado_Totales_ImptoReten.MontoImp",
                        "Encabezado_Totales_Comisiones.ValComNeto",
                        "Encabezado_Totales_Comisiones.ValComExe",
                        "Encabezado_Totales_Comisiones.ValComIVA",
                        "Detalle.DescuentoMonto",
                        "Detalle.RecargoMonto",
                        "Detalle.MontoItem",
                        "Detalle_Retenedor.MntBaseFaena",
                        "Detalle_Retenedor.MntMargComer",
                        "Detalle_Retenedor.PrcConsFinal",
                        "Comisiones.ValComNeto",
                        "Comisiones.ValComExe",
                        "Comisiones.ValComIVA"})
    expected << QStringLiteral("TXMLDTEDefType_Documento_") + QLatin1String(m);
  // These three extras outside Documento complete the set: 21 + 24 + 3 = 48 names.
  expected << QStringLiteral("TXMLDTEDefType_Liquidacion_Encabezado_Totales_ImptoReten.MontoImp")
           << QStringLiteral("TXMLDTEDefType_Exportaciones_Detalle.DescuentoMonto")
           << QStringLiteral("TXMLDTEDefType_Exportaciones_Detalle.RecargoMonto");
  QSet<QString> wide;
  // Only DTE_v10 and CAF are scanned, so wide flags in the other units are not checked here.
  for (const bindings::TUnitInfo* unit : {&DTE_v10::Reflection(), &CAF::Reflection()})
    for (int i = 0; i < unit->classCount; ++i)
      for (int j = 0; j < unit->classes[i].memberCount; ++j)
        if (unit->classes[i].members[j].wide)
          wide << QLatin1String(unit->classes[i].className) + QLatin1Char('.') +
                      QLatin1String(unit->classes[i].members[j].name);
  // Two differences are used instead of one equality, so a failure prints the unexpected wide
  // members and the missing ones separately.
  EXPECT_EQ(wide - expected, QSet<QString>());
  EXPECT_EQ(expected - wide, QSet<QString>());
}

}  // namespace
