/*
 * Tests TAttachment, a reference by SII code, folio, reason, day, referred ID and global flag, and
 * how a document collects such references. It covers Caption and Hint, rejection of duplicates,
 * the MaxReferencias limit, references built from a document, the guide and order texts, and
 * copying TListaFormaDePago.
 */
#include "model/Referencia.h"

#include "DocumentosPrueba.h"
#include "ModelTestUtil.h"

using namespace vorelin;
using vorelin::test::Q;

TEST(ReferenciaTest, CaptionAndHint) {
  struct Caso {
    const char16_t* tipo;
    const char16_t* folio;
    const char16_t* razon;
    const char16_t* caption;
    const char16_t* hint;
  } casos[] = {
      {u"33", u"125", u"Anula", u"Factura Electrónica Nº 125", u"Factura Electrónica Nº 125: Anula"},
      {u"999", u"7", u"Razón", u"999 Nº 7", u"Desconocido Nº 7: Razón"},
      {u"HES", u"45", u"Hoja", u"HES Nº 45", u"HES 45:Hoja"},
      {u"SET", u"1", u"", u"SET Nº 1", u"SET 1:"},
  };
  // Known numeric codes show their name in both texts, an unknown numeric code shows itself in
  // Caption but "Desconocido" in Hint, and a non-numeric code keeps its text, with Hint joining
  // folio and reason by ":" without a space.
  for (const auto& k : casos) {
    const TAttachment a(Q(k.tipo), Q(k.folio), Q(k.razon), QDate(2024, 3, 5), 0, false);
    EXPECT_EQ(a.Caption(), Q(k.caption));
    EXPECT_EQ(a.Hint(), Q(k.hint));
  }
}

TEST(ReferenciaTest, AttachEqualityAndLimit) {
  test::TFacturaPrueba doc;
  const QDate dia(2024, 3, 5);
  EXPECT_TRUE(doc.Attach(QStringLiteral("33"), QStringLiteral("10"), QStringLiteral("Anula"), dia, 5, false));
  // Equal references: the referred id and the global flag do not count.
  EXPECT_FALSE(
      doc.Attach(QStringLiteral("33"), QStringLiteral("10"), QStringLiteral("Anula"), dia, 99, true));
  // Type, folio, day and reason each count, exactly.
  EXPECT_TRUE(doc.Attach(QStringLiteral("33"), QStringLiteral("10"), QStringLiteral("anula"), dia, 0, false));
  EXPECT_TRUE(doc.Attach(QStringLiteral("33"), QStringLiteral("10"), QStringLiteral("Anula"), dia.addDays(1),
                         0, false));
  EXPECT_TRUE(doc.Attach(QStringLiteral("34"), QStringLiteral("10"), QStringLiteral("Anula"), dia, 0, false));
  // Four references were added above, so this adds 36 with code 801 and folios 4 to 39;
  // OrdenDeCompra later returns the first, "4".
  for (int i = doc.Attachments().size(); i < TDocumento::MaxReferencias; ++i)
    EXPECT_TRUE(doc.Attach(QStringLiteral("801"), QString::number(i), QString(), dia, 0, false));
  // The 41st is refused and stays with the caller.
  auto extra =
      std::make_unique<TAttachment>(QStringLiteral("801"), QStringLiteral("x"), QString(), dia, 0, false);
  EXPECT_FALSE(doc.Attach(std::move(extra)));
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(doc.Attachments().size(), 40u);
  EXPECT_EQ(doc.CountAttachments(tdOrdenCompra), 36);
  EXPECT_EQ(doc.CountAttachments(tdFacturaElectronica), 3);
  EXPECT_EQ(doc.OrdenDeCompra(), QStringLiteral("4"));
}

TEST(ReferenciaTest, AttachToDocumentAndGuideTexts) {
  test::TFacturaElectronicaPrueba factura;
  factura.SetNumeroDeFolio(3000000000LL);  // above 32 bits
  factura.SetFecha(QDate(2024, 1, 2));
  factura.SetID(55);
  test::TNotaCreditoPrueba nota;
  // Attach from a document takes its kind's SII code, its folio as text, its ID and its day, and
  // returns true when the reference is added.
  ASSERT_TRUE(nota.Attach(factura, QStringLiteral("Anula documento")));
  const TAttachment& r = *nota.Attachments().front();
  EXPECT_EQ(r.TipoDocRef(), QStringLiteral("33"));
  EXPECT_EQ(r.DocRef(), QStringLiteral("3000000000"));
  EXPECT_EQ(r.DocumentoReferidoID(), 55);
  EXPECT_EQ(r.FechaReferencia(), QDate(2024, 1, 2));
  // A kind without SII code raises.
  test::TCotizacionPrueba cotizacion;
  EXPECT_THROW(nota.Attach(cotizacion, QString()), EVorelinDocumentoSinEquivalenciaEnSII);

  test::TFacturaPrueba doc;
  const QDate d(2024, 3, 5);
  doc.Attach(QStringLiteral("GD"), QStringLiteral("1"), QString(), d, 0, false);
  doc.Attach(QStringLiteral("52"), QStringLiteral("10"), QString(), d, 0, false);
  doc.Attach(QStringLiteral("33"), QStringLiteral("7"), QString(), d, 0, false);
  doc.Attach(QStringLiteral("50"), QStringLiteral("11"), QString(), d, 0, false);
  // Codes 52 and 50 count as guides, joined by commas in attach order, while GD does not;
  // GuiaDeDespacho gives the first, and with no 801 OrdenDeCompra is empty.
  EXPECT_EQ(doc.LineaListadoGuias(), QStringLiteral("10,11"));
  EXPECT_EQ(doc.GuiaDeDespacho(), QStringLiteral("10"));
  EXPECT_EQ(doc.OrdenDeCompra(), QString());
}

TEST(ReferenciaTest, PaymentFormsCopy) {
  TListaFormaDePago lista;
  lista.Add(1, QStringLiteral("Contado"));
  lista.Add(2, QStringLiteral("Crédito"));
  const TListaFormaDePago copia(lista);
  ASSERT_EQ(copia.Count(), 2);
  EXPECT_EQ(copia.TryGetValue(2)->Nombre(), QStringLiteral("Crédito"));
  // The copy holds its own entries, so the same key gives a different pointer.
  EXPECT_NE(copia.TryGetValue(2), lista.TryGetValue(2));
  EXPECT_EQ(copia.TryGetValue(3), nullptr);
}
