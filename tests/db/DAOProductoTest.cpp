// The product store on a real schema 37: price history, tax assignments, the read of stock
// and latest prices in one statement, and the deletion that keeps document lines.

#include "DbFixture.h"

#include "db/DAOProducto.h"
#include "db/NamedStatements.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vorelin::test {
namespace {

// Every test here starts with user 3 in the schema, because saving a product records the acting
// user on its price row, as checked below.
class DAOProducto : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    sql(QStringLiteral(
        "INSERT INTO usuarios (usuario_id, usuario_nombre, usuario_digest) VALUES (3, 'u', 'X')"));
  }
  // Reads one value through the second session, so only committed rows count.
  int count(const QString& sqlText) { return scalar(sqlText).toInt(); }
  int preciosDe(int32_t id) {
    return count(
        QStringLiteral("SELECT COUNT(*) FROM producto_precio WHERE productos_producto_id = %1").arg(id));
  }
  // The main session holds no work table of the read.
  void sinTablaDeTrabajo() {
    // Temporary tables belong to the session that created them, so only a query on the main
    // connection could still find one. The server's error 1146 is the passing outcome.
    TSqlQuery q(conn(), QStringLiteral("SELECT COUNT(*) AS n FROM tmp_stocks_p"));
    try {
      q.open();
      ADD_FAILURE() << "a work table is left in the session";
    } catch (const ESqlError& e) {
      EXPECT_EQ(e.nativeCode(), 1146);  // no such table
    }
    // This count runs through the second session and catches any ordinary table left in the schema
    // with a tmp prefix.
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
                             "AND table_name LIKE 'tmp%'")),
        0);
  }
};

// Walks one product through three saves. The first inserts it with one price row and two tax rows.
// A description change adds no price row. A new list price adds a second row, while the tax list
// is replaced by {4}.
TEST_F(DAOProducto, PriceHistoryGrowsOnlyWhenTheListPriceChanges) {
  TProducto p(-1, QStringLiteral("P-1"), QStringLiteral("Tornillo"), Currency(), Currency(), Currency(),
              Currency::fromString(std::string_view("1500.5")), Currency::fromString(std::string_view("1.2")),
              QString(), QStringLiteral("UN"), QDateTime(), QDateTime());
  p.ListaImpuestos() << 9 << 4;
  GuardarProducto(conn(), p, 3);
  // The object starts at -1, and the insert writes the new key back into it.
  ASSERT_GT(p.ID(), 0);
  EXPECT_EQ(preciosDe(p.ID()), 1);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM impuestos_productos WHERE productos_producto_id = %1")
                      .arg(p.ID())),
            2);
  // This single-row read yields the user id only while exactly one price row exists.
  EXPECT_EQ(count(QStringLiteral("SELECT usuarios_usuario_id FROM producto_precio")), 3);

  p.SetDescripcion(QStringLiteral("Tornillo largo"));
  GuardarProducto(conn(), p, 3);
  EXPECT_EQ(preciosDe(p.ID()), 1);

  p.SetPVP(Currency::fromString(std::string_view("1600")));
  p.ListaImpuestos() = {4};
  GuardarProducto(conn(), p, 3);
  EXPECT_EQ(preciosDe(p.ID()), 2);

  const auto leido = LeerProducto(conn(), p.ID());
  EXPECT_EQ(leido->ID(), p.ID());
  EXPECT_EQ(leido->Codigo(), QStringLiteral("P-1"));
  EXPECT_EQ(leido->Descripcion(), QStringLiteral("Tornillo largo"));
  // The read gives the newest list price, 1600, not the first one of 1500.5.
  EXPECT_EQ(leido->PVP(), Currency::fromString(std::string_view("1600")));
  EXPECT_EQ(leido->FactorVenta(), Currency::fromString(std::string_view("1.2")));
  EXPECT_EQ(leido->UnidadMedida(), QStringLiteral("UN"));
  EXPECT_EQ(leido->ListaImpuestos(), (QList<int32_t>{4}));
  EXPECT_EQ(LeerProductoPorCodigo(conn(), QStringLiteral("P-1"))->ID(), p.ID());
  // Lookup by code returns null for a missing code. Lookup by an unknown id, just below, instead
  // returns an empty product with id 0.
  EXPECT_EQ(LeerProductoPorCodigo(conn(), QStringLiteral("p-2")), nullptr);
  const auto ninguno = LeerProducto(conn(), 999);
  EXPECT_EQ(ninguno->ID(), 0);
  EXPECT_TRUE(ninguno->Codigo().isEmpty());
  EXPECT_TRUE(ninguno->ListaImpuestos().isEmpty());
}

TEST_F(DAOProducto, AFailedInsertLeavesNothingAndMarksTheProduct) {
  // An unknown tax id fails the last step: product and price row go with it.
  TProducto p(-1, QStringLiteral("P-9"), QStringLiteral("x"), Currency(), Currency(), Currency(),
              Currency::fromInt(10), Currency(), QString(), QString(), QDateTime(), QDateTime());
  p.ListaImpuestos() << 4 << 999;
  // InsertarProducto is called directly, and the tax step's failure surfaces as ESqlError.
  EXPECT_THROW(InsertarProducto(conn(), p, 3), ESqlError);
  // On failure the id is not written back, so the product still reads as unsaved.
  EXPECT_EQ(p.ID(), -1);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM productos")), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM producto_precio")), 0);
  // Depth 0 shows the transaction was rolled back and closed rather than left open for later
  // statements.
  EXPECT_EQ(conn().transactionDepth(), 0);
  EXPECT_EQ(TDAOProducto::TituloErrorGuardado, QStringLiteral("Error guardando producto"));
}

TEST_F(DAOProducto, ReadGivesStockAndLatestPricesInOneStatement) {
  // The stock and price read must be a single named statement without a temporary table, so it
  // leaves nothing in the session.
  const TNamedStatement& s = NamedStatement(QStringLiteral("adqProducto"));
  ASSERT_EQ(s.Statements.size(), 1);
  EXPECT_FALSE(s.Statements.front().contains(QStringLiteral("TEMPORARY"), Qt::CaseInsensitive));

  sql(QStringLiteral("INSERT INTO productos (producto_id, producto_codigo) VALUES (5, 'P-5'), (6, 'P-6')"));
  sql(
      QStringLiteral("INSERT INTO producto_precio (productos_producto_id, precio_fecha, precio_neto) VALUES "
                     "(5, NOW() - INTERVAL 2 DAY, 100), (5, NOW() - INTERVAL 1 DAY, 110.123456), (5, NOW() + "
                     "INTERVAL 1 DAY, 999)"));
  sql(QStringLiteral("INSERT INTO lote (lote_id) VALUES (7)"));
  sql(QStringLiteral("INSERT INTO vale_inventario (vale_inventario_id, usuario_id) VALUES (1, 3)"));
  // Product 5 has ingress rows of 10 and 5, egress rows of 3 and 1, and one row with an empty
  // operation. Product 6 has a row of its own.
  sql(QStringLiteral(
      "INSERT INTO stocks (stock_ingreso, stock_operacion, stock_cantidad, stock_precio, "
      "productos_producto_id, "
      "lote_id, vale_inventario_id) VALUES "
      "('2024-01-01 10:00:00', 'I', 10, 50, 5, 7, 1), ('2024-02-01 10:00:00', 'I', 5, 55, 5, 7, 1), "
      "('2024-03-01 10:00:00', 'E', 3, 90, 5, 7, 1), ('2024-01-15 10:00:00', 'E', 1, 80, 5, 7, 1), "
      "('2024-04-01 10:00:00', '', 100, 1, 5, 7, 1), ('2024-04-01 10:00:00', 'I', 100, 1, 6, 7, 1)"));
  const auto p = LeerProducto(conn(), 5);
  // 10 + 5 - 3 - 1 = 11. The empty-operation row and product 6's row are left out.
  EXPECT_EQ(p->Stock(), Currency::fromInt(11));
  // The purchase price and date come from the newest 'I' row, 55 on 2024-02-01, not the older 50.
  EXPECT_EQ(p->PrecioCompra(), Currency::fromInt(55));
  EXPECT_EQ(p->FechaPrecioCompra(), QDateTime(QDate(2024, 2, 1), QTime(10, 0)));
  // The sale price comes from the newest 'E' row, 90 on 2024-03-01, even though the row of 80 was
  // inserted after it.
  EXPECT_EQ(p->PrecioVenta(), Currency::fromInt(90));
  EXPECT_EQ(p->FechaPrecioVenta(), QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
  EXPECT_EQ(p->PVP(),
            Currency::fromString(std::string_view("110.1235")));  // the newest not after now, four decimals
  EXPECT_TRUE(p->Tipo().isEmpty());
  const auto sinMovimientos = LeerProducto(conn(), 6);
  // Product 6 has a stock movement but no price row, so its list price stays the default Currency.
  EXPECT_EQ(sinMovimientos->PVP(), Currency());
  sinTablaDeTrabajo();

  // A read that fails leaves nothing behind either.
  sql(QStringLiteral("RENAME TABLE producto_precio TO producto_precio_x"));
  // With the price table renamed, the read fails on the server. The rename back restores the
  // schema for the final read, which must again give 11.
  EXPECT_THROW(LeerProducto(conn(), 5), ESqlError);
  sql(QStringLiteral("RENAME TABLE producto_precio_x TO producto_precio"));
  sinTablaDeTrabajo();
  EXPECT_EQ(LeerProducto(conn(), 5)->Stock(), Currency::fromInt(11));
}

TEST_F(DAOProducto, DeletionKeepsDocumentLinesWhateverTheCodeHolds) {
  // Runs twice, with codes holding a quote and a backslash. The other product's code "AB" is a
  // prefix of the first, so only exact matches may be touched.
  for (const QString& codigo : {QStringLiteral("AB'C"), QStringLiteral("x\\' OR '1'='1")}) {
    SCOPED_TRACE(codigo.toStdString());
    TProducto p(-1, codigo, QStringLiteral("Con comilla"), Currency(), Currency(), Currency(),
                Currency::fromInt(5), Currency(), QString(), QString(), QDateTime(), QDateTime());
    p.ListaImpuestos() << 9;
    GuardarProducto(conn(), p, 3);
    TProducto otro(-1, QStringLiteral("AB"), QStringLiteral("Otro"), Currency(), Currency(), Currency(),
                   Currency::fromInt(5), Currency(), QString(), QString(), QDateTime(), QDateTime());
    GuardarProducto(conn(), otro, 3);
    TSqlQuery linea(conn(),
                    QStringLiteral("INSERT INTO detalle (facturas_factura_id, productos_producto_codigo, "
                                   "detalle_posicion) VALUES (1, :c, 1), (1, 'AB', 2)"));
    // The code is bound as a parameter, so the document line holds it exactly as the product does.
    linea.setText(QStringLiteral("c"), codigo);
    linea.execute();
    sql(QStringLiteral("INSERT INTO lote (lote_id) VALUES (1)"));
    sql(QStringLiteral("INSERT INTO vale_inventario (vale_inventario_id, usuario_id) VALUES (1, 3)"));
    sql(QStringLiteral(
            "INSERT INTO stocks (stock_operacion, productos_producto_id, lote_id, vale_inventario_id) "
            "VALUES ('I', %1, 1, 1), ('I', %2, 1, 1)")
            .arg(p.ID())
            .arg(otro.ID()));

    // Deletion sets the product code on document lines to NULL instead of removing the lines, and
    // it drops the product's stock, price and tax rows.
    EliminarProducto(conn(), p);
    EXPECT_GT(p.ID(), 0);  // the object is left as it was
    // "-,AB" means position 1 lost its code, while position 2 still names the other product.
    EXPECT_EQ(scalar(QStringLiteral("SELECT GROUP_CONCAT(COALESCE(productos_producto_codigo, '-') ORDER BY "
                                    "detalle_posicion) FROM detalle"))
                  .toString(),
              QStringLiteral("-,AB"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT GROUP_CONCAT(productos_producto_id) FROM stocks")).toInt(),
              otro.ID());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM productos")), 1);
    // The one price row left belongs to the other product. That product had no taxes, so the tax
    // table is empty.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM producto_precio")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM impuestos_productos")), 0);
    // This cleanup lets the next pass reuse lot 1, voucher 1 and the code "AB".
    EliminarProducto(conn(), otro);
    sql(QStringLiteral("DELETE FROM detalle"));
    sql(QStringLiteral("DELETE FROM stocks"));
    sql(QStringLiteral("DELETE FROM vale_inventario"));
    sql(QStringLiteral("DELETE FROM lote"));
  }
  TProducto nuevo;  // not stored: nothing to do
  EliminarProducto(conn(), nuevo);
}

TEST(GenerarTextoAleatorio, GivesLettersOnly) {
  static const QRegularExpression letras(QStringLiteral("^[a-zA-Z]{10}$"));
  // Twenty draws of length 10 must each consist of ASCII letters only.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(letras.match(GenerarTextoAleatorio(10)).hasMatch());
  EXPECT_EQ(GenerarTextoAleatorio(1).size(), 1);
}

}  // namespace
}  // namespace vorelin::test
