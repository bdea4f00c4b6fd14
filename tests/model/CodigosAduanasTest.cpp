// Customs code tables: row counts, rows spot-checked letter for letter (cut-short names and
// double blanks included), and the lookups by code, short name and description.
#include "model/CodigosAduanas.h"

#include "ModelTestUtil.h"

using namespace vorelin;

namespace {

// Looks a row up by its code and compares code, short name and description with the exact UTF-16
// texts, so cut-short names, double blanks and end blanks must match as stored. ASSERT_NE ends
// only this helper when the code is missing, and every message carries the code to show which row
// failed.
template <class L>
void ExpectRow(const L& lista, int32_t codigo, const char16_t* sigla, const char16_t* descripcion) {
  const auto* e = lista.TryGetValue(codigo);
  ASSERT_NE(e, nullptr) << codigo;
  EXPECT_EQ(e->Codigo(), codigo);
  EXPECT_EQ(e->Sigla(), QString::fromUtf16(sigla)) << codigo;
  EXPECT_EQ(e->Descripcion(), QString::fromUtf16(descripcion)) << codigo;
}

}  // namespace

// The sizes of all nine tables: a row added to or dropped from any of them changes one of these
// counts.
TEST(CodigosAduanas, RowCounts) {
  EXPECT_EQ(ListaMonedasAduanas().Count(), 42);
  EXPECT_EQ(ListaCodigoPagosAduanas().Count(), 38);
  EXPECT_EQ(ListaModalidadVentaAduanas().Count(), 5);
  EXPECT_EQ(ListaClausulaCompraVentaAduanas().Count(), 13);
  EXPECT_EQ(ListaViasTransporteAduanas().Count(), 8);
  EXPECT_EQ(ListaPuertosAduanas().Count(), 338);
  EXPECT_EQ(ListaUnidadMedidaAduanas().Count(), 23);
  EXPECT_EQ(ListaTiposBultoAduanas().Count(), 66);
  EXPECT_EQ(ListaPaisesAduanas().Count(), 255);
}

TEST(CodigosAduanas, RowsReadExactly) {
  // Currency rows keep an empty description, so only the short name identifies them.
  ExpectRow(ListaMonedasAduanas(), 13, u"DOLAR USA", u"");
  ExpectRow(ListaMonedasAduanas(), 142, u"EURO", u"");
  ExpectRow(ListaMonedasAduanas(), 900, u"OTRAS MONEDAS", u"");

  // Payment descriptions keep their spacing as the table holds it, such as '15 %con' and the two
  // blanks before 'y'.
  ExpectRow(ListaCodigoPagosAduanas(), 1, u"COB1", u"Cobranza hasta 1 año");
  ExpectRow(ListaCodigoPagosAduanas(), 52, u"ANT/COB",
            u"15 %con Pago anticipado a la fecha de embarque  y 85 % con cobranza a más de 1 año");
  ExpectRow(ListaCodigoPagosAduanas(), 67, u"ANT/CRED",
            u"40 %con Pago anticipado a la fecha de embarque y  60 % con créditos de Bancos y Org. "
            u"Financieros a más de 1 año");
  ExpectRow(ListaCodigoPagosAduanas(), 85, u"S/PAGO/COB",
            u"Más del 50 % Sin pago y  menos del 50 % con cobranza hasta 1 año");

  ExpectRow(ListaModalidadVentaAduanas(), 4, u"COND-M.F.", u"EN CONSIGNACION CON UN MINIMO A FIRME");
  ExpectRow(ListaModalidadVentaAduanas(), 9, u"SIN PAGO", u"SIN PAGO");

  // This description ends in two blanks, and they are part of the expected text.
  ExpectRow(ListaClausulaCompraVentaAduanas(), 17, u"DAT", u"ENTREGADAS EN PUERTO DESTINO  ");
  ExpectRow(ListaClausulaCompraVentaAduanas(), 3, u"EXW", u"EN FÁBRICA");
  ExpectRow(ListaClausulaCompraVentaAduanas(), 8, u"X", u"OTROS");

  ExpectRow(ListaViasTransporteAduanas(), 1, u"MARITIMA, FLUVIAL Y LACUSTRE", u"");
  ExpectRow(ListaViasTransporteAduanas(), 9, u"TENDIDO ELECTRICO (AEREO,SUBT)", u"");

  // Port and country names are stored cut short, as at 949 and 521, and the cut text is what the
  // lookup gives.
  ExpectRow(ListaPuertosAduanas(), 112, u"COSTA DEL PACIFICO, OTROS NO E", u"");
  ExpectRow(ListaPuertosAduanas(), 472, u"OTROS PUERTOS DE INDIA NO E", u"");
  ExpectRow(ListaPuertosAduanas(), 534, u"OTROS PUERTOS DE SER", u"");
  ExpectRow(ListaPuertosAduanas(), 905, u"VALPARAISO", u"");
  ExpectRow(ListaPuertosAduanas(), 949, u"PINO HACHADO(LIUCURA", u"");
  ExpectRow(ListaPuertosAduanas(), 998, u"PASO JAMA", u"");

  ExpectRow(ListaUnidadMedidaAduanas(), 1, u"TMB", u"");
  ExpectRow(ListaUnidadMedidaAduanas(), 13, u"MU", u"1000 PZAS O ÍTEMES");
  ExpectRow(ListaUnidadMedidaAduanas(), 99, u"S.U.M.", u"Sin unidad de medida");

  ExpectRow(ListaTiposBultoAduanas(), 3, u"NÓDULOS", u"GRANEL SÓLIDO, PARTICULAS GRANDES (NÓDULOS)");
  ExpectRow(ListaTiposBultoAduanas(), 75, u"CONTENEDOR REFRIGERADO", u"CONTENEDOR REFRIGERADO 20 PIES");
  ExpectRow(ListaTiposBultoAduanas(), 77, u"ESTANQUE", u"ESTANQUE  (no utilizar para contenedor Tank)");
  ExpectRow(ListaTiposBultoAduanas(), 99, u"S/EMBALAR", u"SIN EMBALAR");

  ExpectRow(ListaPaisesAduanas(), 224, u"ARGENTINA", u"");
  ExpectRow(ListaPaisesAduanas(), 249, u"ISLAS VIRGENES (ESTADOS UNIDOS", u"");
  ExpectRow(ListaPaisesAduanas(), 521, u"U.R.S.S.   (NO", u"");
  ExpectRow(ListaPaisesAduanas(), 997, u"CHILE", u"");
  ExpectRow(ListaPaisesAduanas(), 999, u"OTROS(PAIS DESC", u"");
  // Code 252 is only checked for a non-empty short name.
  EXPECT_FALSE(ListaPaisesAduanas().ObtenerSiglaDesdeCodigo(252).isEmpty());

  // Every entry's code is its key.
  for (const auto& [codigo, entrada] : ListaPuertosAduanas()) EXPECT_EQ(entrada->Codigo(), codigo);
  // Keys() agrees with the 338 rows counted in RowCounts.
  EXPECT_EQ(ListaPuertosAduanas().Keys().size(), 338);
}

// A code lookup gives the short name, or an empty string when the table lacks the code, as for 0,
// 2 and 76.
TEST(CodigosAduanas, LookupsByCode) {
  EXPECT_EQ(ObtenerSiglaMoneda(13), QStringLiteral("DOLAR USA"));
  EXPECT_EQ(ObtenerSiglaMoneda(0), QString());
  EXPECT_EQ(ObtenerSiglaMoneda(2), QString());
  EXPECT_EQ(ListaCodigoPagosAduanas().ObtenerSiglaDesdeCodigo(59), QStringLiteral("ANT/COB"));
  EXPECT_EQ(ListaCodigoPagosAduanas().ObtenerSiglaDesdeCodigo(76), QString());
  // Ports that share a name.
  EXPECT_EQ(ObtenerSiglaPuerto(531), QStringLiteral("RIJEKA"));
  EXPECT_EQ(ObtenerSiglaPuerto(538), QStringLiteral("RIJEKA"));
  EXPECT_EQ(ObtenerSiglaPuerto(173), QStringLiteral("SAN FRANCISCO"));
  EXPECT_EQ(ObtenerSiglaPuerto(964), QStringLiteral("SAN FRANCISCO"));
  EXPECT_EQ(ObtenerSiglaPuerto(0), QString());
}

TEST(CodigosAduanas, LookupsByText) {
  EXPECT_EQ(ObtenerCodigoMonedaDesdeSigla(QStringLiteral("dolar usa")), 13);
  EXPECT_EQ(ObtenerCodigoMonedaDesdeSigla(QStringLiteral("Dolar Usa")), 13);
  // Short names must match whole, with only the case of a to z set aside: a trailing blank or a
  // leading part such as 'DOLAR' gives -1.
  EXPECT_EQ(ObtenerCodigoMonedaDesdeSigla(QStringLiteral("DOLAR USA ")), -1);
  EXPECT_EQ(ObtenerCodigoMonedaDesdeSigla(QStringLiteral("DOLAR")), -1);
  // Only a to z change case: accented letters must match exactly.
  EXPECT_EQ(ListaTiposBultoAduanas().ObtenerCodigoDesdeSigla(QStringLiteral("baÚl")), 24);
  EXPECT_EQ(ListaTiposBultoAduanas().ObtenerCodigoDesdeSigla(QStringLiteral("baúl")), -1);

  // Shared names give one of their codes.
  const int rijeka = ListaPuertosAduanas().ObtenerCodigoDesdeSigla(QStringLiteral("RIJEKA"));
  // Either code is accepted, so the test does not depend on which shared row the lookup meets
  // first.
  EXPECT_TRUE(rijeka == 531 || rijeka == 538) << rijeka;

  // Description lookups take a leading part: 'en fábr' finds 3 although the table writes 'EN
  // FÁBRICA' with a capital accented letter, while text longer than the description finds nothing.
  EXPECT_EQ(ListaClausulaCompraVentaAduanas().ObtenerCodigoDesdeDescripcion(QStringLiteral("franco a bordo")),
            5);
  EXPECT_EQ(ListaClausulaCompraVentaAduanas().ObtenerCodigoDesdeDescripcion(QStringLiteral("en fábr")), 3);
  EXPECT_EQ(
      ListaClausulaCompraVentaAduanas().ObtenerCodigoDesdeDescripcion(QStringLiteral("EN FÁBRICA Y MÁS")),
      -1);
  // The unit table is searched the same way, by the start of the description.
  EXPECT_EQ(ListaUnidadMedidaAduanas().ObtenerCodigoDesdeDescripcion(QStringLiteral("metro cú")), 16);
  // Country descriptions are all empty.
  EXPECT_EQ(ListaPaisesAduanas().ObtenerCodigoDesdeDescripcion(QStringLiteral("A")), -1);
  // An empty query is a leading part of every empty description, so it gives the first country in
  // the table's order.
  const int primero = ListaPaisesAduanas().ObtenerCodigoDesdeDescripcion(QString());
  EXPECT_EQ(primero, ListaPaisesAduanas().begin()->first);
}

// A table built by hand throws on a second Add with the same code and keeps the first entry, so
// its short name stays PESO and the count stays 1.
TEST(CodigosAduanas, OwnTableRefusesDuplicateCodes) {
  TListaCodigoAduanas<TMonedaAduanas> l;
  l.Add(1, std::make_unique<TMonedaAduanas>(1, QString(), QStringLiteral("PESO")));
  EXPECT_THROW(l.Add(1, std::make_unique<TMonedaAduanas>(1, QString(), QStringLiteral("OTRO"))),
               EVorelinCodigoAduanasDuplicado);
  EXPECT_EQ(l.Count(), 1);
  EXPECT_EQ(l.ObtenerSiglaDesdeCodigo(1), QStringLiteral("PESO"));
  EXPECT_TRUE(l.ContainsKey(1));
  // TryGetValue answers nullptr for an absent code instead of throwing.
  EXPECT_EQ(l.TryGetValue(2), nullptr);
}
