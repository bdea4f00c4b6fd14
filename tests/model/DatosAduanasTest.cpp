/*
 * Checks the customs data of a document. Each name accessor turns a stored code into text through
 * the customs code tables. A fresh object gives empty names and zero packages. The other-currency
 * text is built from its code, exchange rate and amounts, and the package total adds the
 * quantities of the rows held in Bultos().
 */
#include "model/DatosAduanas.h"

#include "ModelTestUtil.h"

using namespace vorelin;
using vorelin::test::C;
using vorelin::test::Q;

TEST(DatosAduanasTest, NewDataHasNoNames) {
  const TDatosAduanas d;
  for (const QString& s :
       {d.NombreClausulaVenta(), d.NombreModalidadVenta(), d.NombreViaTransporte(), d.NombreFormaPago(),
        d.NombreUnidadMedidaTara(), d.NombrePuertoEmbarque(), d.NombrePuertoDesembarque(),
        d.NombreUnidadPesoBruto(), d.NombreUnidadPesoNeto(), d.NombrePaisReceptor(), d.NombrePaisDestino(),
        d.NombreTipoMoneda(), d.NombreOtraMoneda()})
    EXPECT_EQ(s, QString());
  EXPECT_EQ(d.TotalBultos(), 0);
}

TEST(DatosAduanasTest, NamesFromTables) {
  TDatosAduanas d;
  // These codes are looked up in their own tables: 5 as a sale clause gives FOB, 224 gives
  // ARGENTINA, 1 gives COB1 and 13 gives DOLAR USA.
  d.CodClauVenta = 5;
  d.CodPaisDestin = 224;
  d.FmaPagExp = 1;
  d.TpoMoneda = 13;
  EXPECT_EQ(d.NombreClausulaVenta(), QStringLiteral("FOB"));
  EXPECT_EQ(d.NombrePaisDestino(), QStringLiteral("ARGENTINA"));
  EXPECT_EQ(d.NombreFormaPago(), QStringLiteral("COB1"));
  EXPECT_EQ(d.NombreTipoMoneda(), QStringLiteral("DOLAR USA"));
}

// With code 0 the text is empty whatever the amounts. With a zero rate it is the short name alone.
// Otherwise it adds rate, exempt and total amounts, written with a decimal comma and without
// trailing zeros, so 950.5 reads 950,5. The unknown code 2 leaves the name empty but keeps the
// rest.
TEST(DatosAduanasTest, NombreOtraMoneda) {
  struct Caso {
    int32_t moneda;
    const char* cambio;
    const char* exento;
    const char* total;
    const char16_t* texto;
  } casos[] = {
      {0, "950.5", "1", "1", u""},
      {13, "0", "5", "5", u"DOLAR USA"},
      {13, "950.5", "0", "0", u"DOLAR USA (Tpo. Cambio: 950,5 ) - Monto exento: 0 - Monto Total: 0"},
      {13, "950.5", "950500", "1234567.891",
       u"DOLAR USA (Tpo. Cambio: 950,5 ) - Monto exento: 950500 - Monto Total: 1234567,891"},
      {13, "0.0001", "0.25", "100",
       u"DOLAR USA (Tpo. Cambio: 0,0001 ) - Monto exento: 0,25 - Monto Total: 100"},
      {2, "1", "0", "0", u" (Tpo. Cambio: 1 ) - Monto exento: 0 - Monto Total: 0"},
  };
  for (const auto& k : casos) {
    TDatosAduanas d;
    d.OtraMoneda().TpoMoneda = k.moneda;
    d.OtraMoneda().TpoCambio = C(k.cambio);
    d.OtraMoneda().MntExeOtraMnda = C(k.exento);
    d.OtraMoneda().MntTotOtrMnda = C(k.total);
    EXPECT_EQ(d.NombreOtraMoneda(), Q(k.texto)) << k.moneda << " " << k.cambio;
  }
}

TEST(DatosAduanasTest, PackageTexts) {
  TTipoBultos b;
  b.CodTpoBultos = 22;
  // TipoBultos builds '[code] - short name - description'. It gives only '[code] - short name' for
  // 12, and empty text for 7.
  EXPECT_EQ(b.TipoBultos(), Q(u"[22] - CAJA DE CARTÓN - CAJAS DE CARTÓN"));
  b.CodTpoBultos = 12;
  EXPECT_EQ(b.TipoBultos(), QStringLiteral("[12] - CILINDRO"));
  b.CodTpoBultos = 7;
  EXPECT_EQ(b.TipoBultos(), QString());

  TDatosAduanas d;
  auto b1 = std::make_unique<TTipoBultos>();
  b1->CantBultos = 3;
  auto b2 = std::make_unique<TTipoBultos>();
  b2->CantBultos = 4;
  d.Bultos().push_back(std::move(b1));
  d.Bultos().push_back(std::move(b2));
  // TotalBultos adds CantBultos over the rows: 3 + 4 = 7.
  EXPECT_EQ(d.TotalBultos(), 7);
}
