// Every member code read and written at its edges, under the es_CL.UTF-8 process locale.
#include "BindingTestUtil.h"

#include "bindings/DTE_v10.h"

using namespace vorelin;
using namespace vorelin::test;

namespace {

// Marks a member left out of the document entirely, unlike "", which stores an empty element or
// attribute.
constexpr const char* kAbsent = nullptr;

// One read case: the member at path/member, holding stored, must read as expected, or fail with
// expected as its message when fails is set. code must also equal the member's code name in the
// tables.
struct TReadCase {
  const char* code;
  const char* path;    // child members from the root to the member's element
  const char* member;  // "@name" for attribute members
  const char* stored;  // the element's (attribute's) content; kAbsent: not there
  QString expected;    // value in text form, or the error message
  bool fails;
};

// Builds a DTE holding `stored` at the member's place, nested along `path`.
QByteArray documentFor(const TReadCase& c) {
  // SkipEmptyParts turns an empty path into no steps, which puts the member directly on the DTE
  // root.
  QStringList path = QString::fromLatin1(c.path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  const QString member = QString::fromLatin1(c.member);
  const bool attr = member.startsWith(QLatin1Char('@'));
  QString inner;
  QString innerAttr;
  if (c.stored) {
    if (attr)
      innerAttr = QStringLiteral(" %1=\"%2\"").arg(member.mid(1), QString::fromUtf8(c.stored));
    else
      inner = QStringLiteral("<%1>%2</%1>").arg(member, QString::fromUtf8(c.stored));
  }
  // The document is built from the inside out. Take path "Documento/TED", member "@version",
  // stored "1.0": innerAttr is ' version="1.0"' and inner is empty. Step i=1 gives <TED
  // version="1.0"></TED>, step i=0 wraps it in <Documento>, and the result goes inside <DTE
  // xmlns=...>. An element member instead starts as the innermost content.
  QString xml = inner;
  for (qsizetype i = path.size() - 1; i >= 0; --i)
    xml = QStringLiteral("<%1%2>%3</%1>").arg(path[i], i == path.size() - 1 ? innerAttr : QString(), xml);
  // With no path the attribute goes on the root itself, as in the "@version" rows with path "".
  const QString rootAttr = path.isEmpty() ? innerAttr : QString();
  return QStringLiteral("<DTE xmlns=\"http://www.sii.cl/SiiDte\"%1>%2</DTE>").arg(rootAttr, xml).toUtf8();
}

// In the U32 rows, 4294967297 = 2^32 + 1 keeps its low 32 bits and reads 1, and -1 reads
// 4294967295. Fractions round half to even, so 12.5 reads 12 and 13.5 reads 14. True and FALSE
// read 1 and 0 whatever their case.
const TReadCase kReads[] = {
    // T: the text as stored; empty and absent read "", other content fails.
    {"T", "Documento/Encabezado/IdDoc", "FchEmis", "2003-10-13", QStringLiteral("2003-10-13"), false},
    {"T", "Documento/Encabezado/Totales", "TasaIVA", "19.00", QStringLiteral("19.00"), false},
    {"T", "Documento/Encabezado/Transporte/Aduana", "PesoBruto", "1250,75", QStringLiteral("1250,75"), false},
    {"T", "Documento/Encabezado/IdDoc", "FchEmis", "", QString(), false},
    {"T", "Documento/Encabezado/IdDoc", "FchEmis", "   ", QString(), false},
    {"T", "Documento/Encabezado/IdDoc", "FchEmis", kAbsent, QString(), false},
    {"T", "Documento/Encabezado/IdDoc", "FchEmis", "a<x/>",
     QStringLiteral("Element \"FchEmis\" does not contain a single text node"), true},
    {"T", "Documento/Encabezado/IdDoc", "FchEmis", "a<!-- c -->",
     QStringLiteral("Element \"FchEmis\" does not contain a single text node"), true},
    {"T", "Documento/Encabezado/IdDoc", "FchEmis", "<![CDATA[2003]]>", QStringLiteral("2003"), false},
    {"T", "", "@version", "1.0", QStringLiteral("1.0"), false},
    {"T", "", "@version", kAbsent, QString(), false},
    // S: the same text; empty or absent is null.
    {"S", "Documento/Encabezado/Emisor", "RUTEmisor", "97975000-5", QStringLiteral("97975000-5"), false},
    {"S", "Documento/Encabezado/Emisor", "RUTEmisor", "", kNullOleStr, true},
    {"S", "Documento/Encabezado/Emisor", "RUTEmisor", kAbsent, kNullOleStr, true},
    {"S", "Documento/TED", "@version", kAbsent, kNullOleStr, true},
    {"S", "Documento/TED", "@version", "1.0", QStringLiteral("1.0"), false},
    // U32: low 32 bits of the 64-bit reading.
    {"U32", "Documento/Encabezado/IdDoc", "TipoDTE", "4294967295", QStringLiteral("4294967295"), false},
    {"U32", "Documento/Encabezado/IdDoc", "TipoDTE", "4294967296", QStringLiteral("0"), false},
    {"U32", "Documento/Encabezado/IdDoc", "TipoDTE", "4294967297", QStringLiteral("1"), false},
    {"U32", "Documento/Encabezado/IdDoc", "TipoDTE", "-1", QStringLiteral("4294967295"), false},
    {"U32", "Documento/Encabezado/IdDoc", "TipoDTE", " 42 ", QStringLiteral("42"), false},
    {"U32", "Documento/Encabezado/IdDoc", "TipoDTE", "+33", QStringLiteral("33"), false},
    {"U32", "Documento/Encabezado/IdDoc", "TipoDTE", "12.5", QStringLiteral("12"), false},
    {"U32", "Documento/Encabezado/IdDoc", "TipoDTE", "13.5", QStringLiteral("14"), false},
    {"U32", "Documento/Encabezado/IdDoc", "TipoDTE", "True", QStringLiteral("1"), false},
    {"U32", "Documento/Encabezado/IdDoc", "TipoDTE", "FALSE", QStringLiteral("0"), false},
    {"U32", "Documento/Encabezado/IdDoc", "TipoDTE", "abc", kStrInt64, true},
    {"U32", "Documento/Encabezado/IdDoc", "TipoDTE", "1,5", kStrInt64, true},  // no locale separators
    {"U32", "Documento/Encabezado/IdDoc", "TipoDTE", "", kNullInt64, true},
    {"U32", "Documento/Encabezado/IdDoc", "TipoDTE", kAbsent, kNullInt64, true},
    {"U32", "Documento/Encabezado/Emisor", "CdgSIISucur", "99999999999999999999", kOverInt64, true},
    // U32 amounts and folios read 64-bit values: no wrap.
    {"U32", "Documento/Encabezado/IdDoc", "Folio", "4294967296", QStringLiteral("4294967296"), false},
    {"U32", "Documento/Encabezado/IdDoc", "Folio", "9999999999", QStringLiteral("9999999999"), false},
    {"U32", "Documento/Encabezado/IdDoc", "Folio", "-1", QStringLiteral("-1"), false},
    {"U32", "Documento/Encabezado/IdDoc", "Folio", kAbsent, kNullInt64, true},
    {"U32", "Documento/Encabezado/Totales", "MntTotal", "4294967296", QStringLiteral("4294967296"), false},
    {"U32", "Documento/Detalle", "MontoItem", "-500", QStringLiteral("-500"), false},
    {"U32", "Documento/TED/DD", "F", "4294967295", QStringLiteral("4294967295"), false},
    {"U32", "Documento/TED/DD/CAF/DA/RNG", "H", "3000000000", QStringLiteral("3000000000"), false},
    // I32: signed 32-bit range, overflow beyond it.
    {"I32", "Documento/Encabezado/IdDoc", "MntBruto", "1", QStringLiteral("1"), false},
    {"I32", "Documento/Encabezado/IdDoc", "MntBruto", "-2147483648", QStringLiteral("-2147483648"), false},
    {"I32", "Documento/Encabezado/IdDoc", "MntBruto", "2147483647", QStringLiteral("2147483647"), false},
    {"I32", "Documento/Encabezado/IdDoc", "MntBruto", "2147483648", kOverInteger, true},
    {"I32", "Documento/Encabezado/IdDoc", "MntBruto", "-2147483649", kOverInteger, true},
    {"I32", "Documento/Encabezado/IdDoc", "MntBruto", "abc", kStrInteger, true},
    {"I32", "Documento/Encabezado/IdDoc", "MntBruto", "", kNullInteger, true},
    {"I32", "Documento/Encabezado/IdDoc", "MntBruto", kAbsent, kNullInteger, true},
    {"I32", "Liquidacion/Encabezado/Totales", "SaldoAnterior", "-2500", QStringLiteral("-2500"), false},
    // I64.
    {"I64", "Documento/TED/DD", "MNT", "4294967296", QStringLiteral("4294967296"), false},
    {"I64", "Documento/TED/DD", "MNT", "9223372036854775807", QStringLiteral("9223372036854775807"), false},
    {"I64", "Documento/TED/DD", "MNT", "-9223372036854775808", QStringLiteral("-9223372036854775808"), false},
    {"I64", "Documento/TED/DD", "MNT", "abc", kStrInt64, true},
    {"I64", "Documento/TED/DD", "MNT", "", kNullInt64, true},
    {"I64", "Documento/TED/DD/CAF/DA", "IDK", "100", QStringLiteral("100"), false},
};

TEST(MemberCodes, ReadsAtTheEdgesUnderTheChileanLocale) {
  TChileanLocale locale;
  // Without es_CL.UTF-8 the ASSERT ends the test. With it, the "19.00" and "1,5" rows show the
  // readings do not follow the process locale.
  ASSERT_TRUE(locale.ok()) << "es_CL.UTF-8 is not installed";
  TTempXml files;
  const bindings::TUnitInfo& unit = DTE_v10::Reflection();
  for (const TReadCase& c : kReads) {
    const QString label = QStringLiteral("%1 %2/%3 = %4")
                              .arg(QLatin1String(c.code), QLatin1String(c.path), QLatin1String(c.member),
                                   c.stored ? QString::fromUtf8(c.stored) : QStringLiteral("<absent>"));
    SCOPED_TRACE(label.toStdString());
    // Each case writes its own file and loads a fresh document, so an element created by one read
    // cannot affect the next.
    auto root = DTE_v10::LoadDTE(files.write(documentFor(c)));
    // walk follows the child members along path from the root, reaching the element that holds the
    // member.
    IXMLNodePtr owner = walk(unit, root, QString::fromLatin1(c.path));
    ASSERT_NE(owner, nullptr);
    const QString member = QString::fromLatin1(c.member);
    // Attribute cases drop the '@' because the tables list attribute members by bare name.
    const bindings::TMemberInfo* m =
        memberOf(*classOf(unit, owner.get()), member.startsWith(QLatin1Char('@')) ? member.mid(1) : member);
    ASSERT_NE(m, nullptr);
    // The row's code label is checked against the generated table, so a row filed under the wrong
    // heading fails before its value is compared.
    EXPECT_EQ(QLatin1String(bindings::CodeName(m->code)), QLatin1String(c.code));
    QString value;
    // errorOf gives the message of a failure raised inside the lambda, and an empty string when
    // the read succeeds.
    const QString error = errorOf([&] { value = m->read(*owner); });
    if (c.fails) {
      EXPECT_EQ(error, c.expected);
    } else {
      EXPECT_EQ(error, QString());
      EXPECT_EQ(value, c.expected);
    }
    // The lookup leaves the member in place, an absent one created empty as the last child.
    if (m->kind == bindings::TMemberKind::Attribute) {
      EXPECT_TRUE(owner->HasAttribute(QLatin1String(m->tag)));
    } else {
      auto kids = owner->ChildNodes();
      if (!c.stored) {
        EXPECT_EQ(kids.Last()->NodeName(), QLatin1String(m->tag));
      }
      // The owner was built with only the member's element under it. One child therefore means a
      // stored element was found rather than duplicated, and an absent one was created exactly
      // once.
      EXPECT_EQ(kids.Count(), 1);
    }
  }
}

TEST(MemberCodes, WritesInDecimalAndKeepsStrings) {
  TChileanLocale locale;
  ASSERT_TRUE(locale.ok());
  TTempXml files;
  // MontoItem holds a child element <x/>, so the write near the end can be shown to fail.
  auto root =
      DTE_v10::LoadDTE(files.write("<DTE xmlns=\"http://www.sii.cl/SiiDte\"><Documento><Detalle>"
                                   "<MontoItem><x/></MontoItem></Detalle></Documento></DTE>"));
  auto idDoc = root->Documento()->Encabezado()->IdDoc();
  // 3000000000 is above the signed 32-bit maximum 2147483647, yet it must be written and read back
  // as an unsigned decimal.
  idDoc->Set_TipoDTE(3000000000u);
  EXPECT_EQ(idDoc->ChildNodes().Nodes(QStringLiteral("TipoDTE"))->Text(), QStringLiteral("3000000000"));
  EXPECT_EQ(idDoc->TipoDTE(), 3000000000u);
  // Folio is wide, so 9999999999, which is above 2^32 = 4294967296, survives without truncation.
  idDoc->Set_Folio(9999999999);
  EXPECT_EQ(idDoc->ChildNodes().Nodes(QStringLiteral("Folio"))->Text(), QStringLiteral("9999999999"));
  EXPECT_EQ(idDoc->Folio(), 9999999999);
  idDoc->Set_MntBruto(-5);
  EXPECT_EQ(idDoc->ChildNodes().Nodes(QStringLiteral("MntBruto"))->Text(), QStringLiteral("-5"));
  // An empty string written to FchEmis reads back empty rather than failing.
  idDoc->Set_FchEmis(QString());
  EXPECT_EQ(idDoc->FchEmis(), QString());
  EXPECT_EQ(errorOf([&] {
              // The same empty write to TpoImpresion makes the next read fail with the null-string
              // error, as the S rows of kReads do.
              idDoc->Set_TpoImpresion(QString());
              idDoc->TpoImpresion();
            }),
            kNullOleStr);
  auto dd = root->Documento()->TED()->DD();
  // The int64 minimum is spelled -9223372036854775807 - 1 because 9223372036854775808 does not fit
  // a signed 64-bit literal before negation.
  dd->Set_MNT(-9223372036854775807 - 1);
  EXPECT_EQ(dd->MNT(), -9223372036854775807 - 1);
  // 19.5 is written and read with a point whatever the locale.
  root->Documento()->Encabezado()->Totales()->Set_TasaIVA(QStringLiteral("19.5"));
  EXPECT_EQ(root->Documento()->Encabezado()->Totales()->TasaIVA(), QStringLiteral("19.5"));
  // A member whose element has child elements cannot be written.
  auto line = root->Documento()->Detalle()->Get_Item(0);
  EXPECT_EQ(errorOf([&] { line->Set_MontoItem(1); }),
            QStringLiteral("Element \"MontoItem\" does not contain a single text node"));
  // The empty string keeps an attribute, empty.
  root->Set_version(QString());
  EXPECT_TRUE(root->HasAttribute(QStringLiteral("version")));
}

}  // namespace
