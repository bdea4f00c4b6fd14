// The main document list by role, the lookup tables windows may read whole, and the
// custom-field report: statements composed only from constant text and bound values.

#include "DbFixture.h"

#include "core/User.h"
#include "db/CamposPersonalizados.h"
#include "db/NamedStatements.h"

#include <gtest/gtest.h>

namespace vorelin::test {
namespace {

// Fixture for the main document list; its helper returns the listed ids so that each test compares
// both which documents appear and in what order.
class ListaDocumentos : public DbFixture {
 protected:
  // Collects the factura_id of every row that the list for company 76543210 yields for this user
  // and period. The QList comparison in the test is order-sensitive, so a change in the list's
  // ordering fails the test just as a wrong filter does.
  QList<int> ids(const TUser& u, int32_t periodo) {
    auto q = dm->getOmnilistDataSet(76543210, 100, u, periodo);
    // The dataset is opened before next() is called, and the loop stops at the first false from
    // next(). An empty list therefore returns an empty QList, as the Agente 7 case expects.
    q->open();
    QList<int> r;
    while (q->next()) r << q->asInt(QStringLiteral("factura_id"));
    return r;
  }
};

// Traced against the rows below: document 5 is dated 2023 and appears in no 2024 case. Document 4
// has issuer 99, so only Administrador sees it. Usuario sees the company's issued documents 1-3
// whoever entered them. Each Agente sees only the issued documents carrying their own user id:
// user 5 gets 3 and 1 but not their received document 4, user 6 gets 2, and user 7 gets nothing.
// The expected lists run in descending factura_id.
TEST_F(ListaDocumentos, EachRoleSeesWhatItMay) {
  // Documents 1-3 issued by the company (users 5, 6, 5), 4 received by it (user 5), 5 of 2023.
  sql(QStringLiteral(
      "INSERT INTO facturas (factura_id, factura_rut_emisor, empresas_empresa_rut, factura_tipo_lookup_id, "
      "factura_folio, factura_fecha, usuarios_usuario_id, factura_nula) VALUES "
      "(1, 76543210, 11, 7, 41, '2024-05-02', 5, 0), (2, 76543210, 11, 7, 42, '2024-05-03', 6, 0), "
      "(3, 76543210, 12, 7, NULL, '2024-06-01', 5, 0), (4, 99, 76543210, 7, 43, '2024-05-04', 5, 0), "
      "(5, 76543210, 11, 7, 15, '2023-05-01', 5, 0)"));
  // One case gives the role as text, the user id, and the ids expected in list order.
  struct Caso {
    const char* rol;
    int32_t usuario;
    QList<int> esperados;
  };
  const Caso casos[] = {
      {"Administrador", 1, {4, 3, 2, 1}},
      {"Usuario", 6, {3, 2, 1}},
      {"Agente", 5, {3, 1}},
      {"Agente", 6, {2}},
      {"Agente", 7, {}},
  };
  for (const Caso& c : casos) {
    // Labels any failure with the role and user, so it is clear which of the five cases broke.
    SCOPED_TRACE(std::string(c.rol) + " " + std::to_string(c.usuario));
    // Only the user id and role change between cases; the other constructor arguments are the same
    // for all five.
    const TUser u(c.usuario, QStringLiteral("u"), QString::fromLatin1(c.rol), QString(), 0, QString());
    EXPECT_EQ(ids(u, 2024), c.esperados);
  }
  // The user filter always comes with the issuer filter.
  const QString agente = SentenciaListaDocumentos(false, true);
  // The trailing " AND " on both conditions shows that the user condition is always followed by
  // the issuer condition. An agent therefore cannot reach received documents through the user
  // filter alone.
  EXPECT_TRUE(agente.contains(QStringLiteral("a.usuarios_usuario_id = :usuario_id AND ")));
  EXPECT_TRUE(agente.contains(QStringLiteral("a.factura_rut_emisor = :rut AND ")));
  // With the second flag false, the text carries no user parameter at all, so no :usuario_id
  // binding is needed for the roles that see every issued document.
  EXPECT_FALSE(SentenciaListaDocumentos(false, false).contains(QStringLiteral(":usuario_id")));
}

// Whole-table reads accept only listed table/column pairs, and each call fills one list of texts
// and, optionally, a parallel list of ids.
TEST_F(ListaDocumentos, OnlyListedLookupTablesAreReadWhole) {
  QStringList textos;
  QList<int> idsTipos;
  dm->getTableAsStrings(QStringLiteral("comunas"), QStringLiteral("comuna_descripcion"), textos);
  // The ids come from the named column and go into idsTipos; the comunas call passes none.
  dm->getTableAsStrings(QStringLiteral("impuestos_variables"), QStringLiteral("nombre"), textos, &idsTipos,
                        QStringLiteral("id"));
  // Both counts equal the 29 impuestos_variables rows that SchemaTest checks among the seed rows.
  EXPECT_EQ(idsTipos.size(), 29);
  EXPECT_EQ(textos.size(), 29);
  // Real tables and columns outside the list are refused like any other text.
  for (const auto& [tabla, campo, id] : {std::tuple{"usuarios", "usuario_digest", ""},
                                         std::tuple{"comunas", "comuna_descripcion", "usuario_id"},
                                         std::tuple{"facturas; DROP TABLE facturas", "x", ""}}) {
    // Labels the failure with the rejected table text.
    SCOPED_TRACE(tabla);
    // The three cases are a real table whose column is not listed, a listed table and column
    // paired with an id column that is not listed, and a table name carrying a second statement.
    // Each one must raise Exception, not reach the server.
    EXPECT_THROW(dm->getTableAsStrings(QString::fromLatin1(tabla), QString::fromLatin1(campo), textos,
                                       nullptr, QString::fromLatin1(id)),
                 Exception);
  }
}

// Custom-field names become report columns, and their text is bound, never spliced. Definition 4
// repeats 'Obra', the SQL literal 'x'' ...' stores a single quote, and 'a`b' holds a backquote.
TEST_F(ListaDocumentos, CustomFieldReportBindsEveryName) {
  sql(QStringLiteral(
      "INSERT INTO usuarios (usuario_id, usuario_nombre, usuario_digest) VALUES (1, 'a', 'X')"));
  // Names that would break or change a statement built from text.
  sql(
      QStringLiteral("INSERT INTO campos_personalizados (campo_id, campo_nombre, usuarios_usuario_id) VALUES "
                     "(1, 'Obra', 1), (2, 'x'') OR 1=1 -- ', 1), (3, 'a`b', 1), (4, 'Obra', 1)"));
  // Documents 1 and 2 are issued by 77 and document 3 is received by it. Document 4 belongs to
  // another issuer and must not appear. Document 2 has type 2 and no folio.
  sql(QStringLiteral(
      "INSERT INTO facturas (factura_id, factura_rut_emisor, empresas_empresa_rut, factura_tipo_lookup_id, "
      "factura_folio, factura_fecha, usuarios_usuario_id) VALUES (1, 77, 11, 7, 1, '2024-05-02', 1), "
      "(2, 77, 11, 2, NULL, '2024-05-03', 1), (3, 11, 77, 3, 5, '2024-05-04', 1), (4, 88, 11, 7, 9, "
      "'2024-05-04', 1)"));
  sql(
      QStringLiteral("INSERT INTO campos_extra (campo_nombre, campo_valor, facturas_factura_id) VALUES "
                     "('Obra', 'Puente', 1), ('x'') OR 1=1 -- ', 'raro', 1), ('a`b', 'ab', 3)"));
  // The report covers all of 2024 for company 77. It returns the column names and an open query.
  auto r = ReporteDocumentoCamposPersonalizados(conn(), QDate(2024, 1, 1), QDate(2024, 12, 31), 77);
  // Each distinct name appears once, in definition order, so the duplicate 'Obra' adds no fourth
  // column. The names come back exactly as stored, quote and comment marks included.
  EXPECT_EQ(r.Nombres,
            (QStringList{QStringLiteral("Obra"), QStringLiteral("x') OR 1=1 -- "), QStringLiteral("a`b")}));
  QStringList filas;
  // Each row is formatted as "id:campo_1|campo_2|campo_3", and a field with no value gives an
  // empty string. For example, document 3 has only the a`b value, so its row is "3:||ab".
  while (r.Consulta->next())
    filas << QStringLiteral("%1:%2|%3|%4")
                 .arg(r.Consulta->asInt(QStringLiteral("factura_id")))
                 .arg(r.Consulta->asString(QStringLiteral("campo_1")),
                      r.Consulta->asString(QStringLiteral("campo_2")),
                      r.Consulta->asString(QStringLiteral("campo_3")));
  // The company's documents but the quotation, and the purchase invoice naming it.
  EXPECT_EQ(filas, (QStringList{QStringLiteral("1:Puente|raro|"), QStringLiteral("3:||ab")}));

  // Without definitions the report has the base columns only.
  sql(QStringLiteral("DELETE FROM campos_personalizados"));
  // The campos_extra rows are still present here; only the definitions are gone.
  auto vacio = ReporteDocumentoCamposPersonalizados(conn(), QDate(2024, 1, 1), QDate(2024, 12, 31), 77);
  EXPECT_TRUE(vacio.Nombres.isEmpty());
  // Without definitions, no campo_N column is generated.
  EXPECT_FALSE(vacio.Consulta->hasField(QStringLiteral("campo_1")));
  // The same two documents, 1 and 3, remain. The row filter does not depend on whether custom
  // fields exist.
  EXPECT_EQ(vacio.Consulta->size(), 2);
}

// Named queries must begin with the listed column captions, in order. Extra trailing columns are
// allowed.
TEST_F(ListaDocumentos, ListsAndReportsCarryTheColumnsWindowsShow) {
  struct Caso {
    const char* nombre;
    QStringList columnas;  // leading columns, in order
  };
  // The captions carry accented letters, so the literals are read as UTF-8.
  const auto u = [](const char* t) { return QString::fromUtf8(t); };
  const Caso casos[] = {
      {"adqVentasMes",
       {u("Fecha"), u("Tipo"), u("Folio"), u("RUT"), u("Nombre de empresa"), u("Razón social"), u("Nula"),
        u("Neto"), u("Exento"), u("IVA"), u("Total")}},
      {"adqComprasMes",
       {u("FechaIngreso"), u("Fecha"), u("Tipo"), u("Folio"), u("RUT"), u("Nombre de empresa"),
        u("Razón social"), u("Nula"), u("Neto"), u("Exento"), u("IVA"), u("Total")}},
      {"adqReporteProductoDocumento",
       {u("Folio"), u("Fecha"), u("Raz. Social"), u("RUT"), u("Tipo Doc."), u("Líneas"), u("Cantidad"),
        u("Neto Unitario Promedio"), u("Neto"), u("Neto Doc."), u("Total Doc.")}},
      {"adqListaProductos",
       {u("Id"), u("Código"), u("Precio de venta"), u("Fecha precio"), u("Descripción"), u("Cantidad"),
        u("Precio de compra")}},
      {"adqInventario",
       {u("stock_id"), u("Fecha de Ingreso"), u("Operación"), u("Comentarios"), u("Cantidad"), u("Precio"),
        u("% IVA"), u("Usuario")}},
      {"adqListaEmpresas",
       {u("RUT"), u("Nombre"), u("Razón social"), u("Giro"), u("Email"), u("Teléfono"), u("Dirección"),
        u("Comuna"), u("País"), u("Código postal"), u("Ciudad"), u("Principal")}},
      {"adqListaRecepcion",
       {u("id"), u("Fecha"), u("Categoría"), u("Asunto"), u("Descripción"), u("numsearch1"), u("numsearch2"),
        u("factura_folio"), u("search1"), u("search2"), u("Total"), u("Imagen")}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Each case builds its query by name and opens it against the fixture's connection.
    auto q = NewNamedQuery(conn(), QString::fromLatin1(c.nombre));
    q->open();
    // mid(0, n) keeps the first n names. A query with fewer columns returns a shorter list, and
    // the comparison fails.
    EXPECT_EQ(q->fieldNames().mid(0, c.columnas.size()), c.columnas);
  }
  auto recepcion = NewNamedQuery(conn(), QStringLiteral("adqListaRecepcion"));
  recepcion->open();
  // adqListaRecepcion must also have a Recepción column beyond the twelve leading ones checked
  // above.
  EXPECT_TRUE(recepcion->hasField(QString::fromUtf8("Recepción")));
}

}  // namespace
}  // namespace vorelin::test
