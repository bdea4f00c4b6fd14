/*
 * Tests discounts and surcharges, their sums per tax kind, the cap of twenty of each on a
 * document, the transport caption and a 64-bit commission amount. TDescuento checks its value both
 * in its constructor and in SetValor, throwing ERangeError. SumaDescuentos adds fixed amounts and
 * percentages of a base, counting only the entries of the tax kind asked for.
 */
#include "model/Comision.h"
#include "model/Descuento.h"
#include "model/Transporte.h"

#include "DocumentosPrueba.h"
#include "ModelTestUtil.h"

using namespace vorelin;
using vorelin::test::C;
using vorelin::test::Q;

// A percentage may reach 100 but not pass it. No upper limit shows for fixed amounts up to 100000,
// and zero or negative values are refused for both kinds.
TEST(DescuentoTest, ValueLimits) {
  struct Caso {
    TTipoValorDescuento tipo;
    const char* valor;
    const char16_t* error;  // nullptr: accepted
  } casos[] = {
      {tpdPorcentaje, "100", nullptr},
      {tpdPorcentaje, "100.0001", u"Descuento en porcentaje no puede ser mayor a 100%"},
      {tpdMontoFijo, "250", nullptr},
      {tpdMontoFijo, "100000", nullptr},
      {tpdMontoFijo, "0", u"Descuento debe ser un número positivo"},
      {tpdPorcentaje, "-1", u"Descuento debe ser un número positivo"},
  };
  for (const auto& k : casos) {
    if (k.error) {
      EXPECT_RAISES_MSG(TDescuento(k.tipo, C(k.valor), QString(), tixAfecto), ERangeError, k.error);
    } else {
      EXPECT_EQ(TDescuento(k.tipo, C(k.valor), QString(), tixAfecto).Valor(), C(k.valor));
    }
  }
  // A gloss of blanks only becomes 'Sin información', both as shown and as stored.
  TDescuento d(tpdMontoFijo, C("5"), QStringLiteral("  "), tixAfecto);
  // The refused SetValor leaves the earlier value, 5, in place.
  EXPECT_THROW(d.SetValor(C("0")), ERangeError);
  EXPECT_EQ(d.Valor(), C("5"));
  EXPECT_EQ(d.Glosa(), Q(u"Sin información"));
  EXPECT_EQ(d.GlosaAlmacenada(), Q(u"Sin información"));
}

TEST(DescuentoTest, SumaDescuentos) {
  TListaDescuentos lista;
  EXPECT_EQ(SumaDescuentos(lista, tixAfecto, C("50000")), C("0"));
  lista.push_back(std::make_unique<TDescuento>(tpdMontoFijo, C("1000"), QString(), tixAfecto));
  lista.push_back(std::make_unique<TDescuento>(tpdPorcentaje, C("10"), QString(), tixAfecto));
  lista.push_back(std::make_unique<TDescuento>(tpdMontoFijo, C("7"), QString(), tixExento));
  // For the taxed kind: 1000 fixed plus 10% of 50000, that is 1000 + 5000 = 6000. The exempt 7
  // counts only when tixExento is asked for.
  EXPECT_EQ(SumaDescuentos(lista, tixAfecto, C("50000")), C("6000"));
  EXPECT_EQ(SumaDescuentos(lista, tixExento, C("50000")), C("7"));
  // Percentages are rounded to four decimals, ties to even: 0.00125 -> 0.0012, 0.00375 -> 0.0038.
  TListaDescuentos p;
  p.push_back(std::make_unique<TDescuento>(tpdPorcentaje, C("12.5"), QString(), tixAfecto));
  EXPECT_EQ(SumaDescuentos(p, tixAfecto, C("0.01")), C("0.0012"));
  EXPECT_EQ(SumaDescuentos(p, tixAfecto, C("0.03")), C("0.0038"));
}

TEST(DescuentoTest, DocumentLimitOfTwenty) {
  test::TFacturaPrueba doc;
  for (int i = 0; i < 20; ++i) {
    doc.AddDescuento(tpdMontoFijo, C("1"), QString(), tixAfecto);
    doc.AddRecargo(tpdMontoFijo, C("1"), QString(), tixAfecto);
  }
  // With twenty of each added, the twenty-first of either kind throws with its own message.
  EXPECT_RAISES_MSG(doc.AddDescuento(tpdMontoFijo, C("1"), QString(), tixAfecto), ERangeError,
                    u"Número máximo de descuentos alcanzado");
  EXPECT_RAISES_MSG(doc.AddRecargo(tpdMontoFijo, C("1"), QString(), tixAfecto), ERangeError,
                    u"Número máximo de recargos alcanzado");
  // The refused add was not stored, so the count stays at twenty.
  EXPECT_EQ(doc.Descuentos().size(), 20u);
}

// Caption joins the filled parts with '; '. It writes each RUT with dots and its check digit,
// shows the address as street and commune without the city, and is empty when nothing is set.
TEST(DescuentoTest, TransportCaption) {
  struct Caso {
    TTransporte t;
    const char16_t* caption;
  } casos[] = {
      {TTransporte(QString(), 0, 0, QStringLiteral("Juan"), QString(), QString(), QString()),
       u"Nombre: Juan"},
      {TTransporte(QStringLiteral("AB1234"), 60803000, 0, QString(), QString(), QString(), QString()),
       u"Patente: AB1234; Rut Transportista: 60.803.000-K"},
      {TTransporte(QString(), 0, 0, QString(), QStringLiteral("Calle 5"), QStringLiteral("Maipú"),
                   QStringLiteral("Stgo")),
       u"Dirección: Calle 5 Maipú"},
      {TTransporte(QStringLiteral("P"), 0, 7654321, QStringLiteral("N"), QString(), QString(), QString()),
       u"Patente: P; Rut Chofer: 7.654.321-6; Nombre: N"},
      {TTransporte(), u""},
  };
  for (const auto& k : casos) EXPECT_EQ(k.t.Caption(), Q(k.caption));
}

TEST(DescuentoTest, CommissionsAre64Bit) {
  TComisionesYOtrosCargos c;
  // 5000000000 does not fit in 32 bits, so it comes back whole only if the field holds a 64-bit
  // value.
  TComision& x = c.Add(tcOtrosCargos, QStringLiteral("Flete"), 2.5, 5000000000LL, 1, 2);
  EXPECT_EQ(c.Count(), 1);
  EXPECT_EQ(x.ValComNeto, 5000000000LL);
  EXPECT_EQ(c[0].Glosa, QStringLiteral("Flete"));
}
