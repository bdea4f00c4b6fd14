// A document and its inventory voucher stored and voided as one unit, on a real schema 37.

#include "DAOFacturaFixture.h"

#include "db/DAOInventario.h"
#include "db/TransaccionesDocumento.h"

#include <QSqlQuery>

#include <optional>

#include <gtest/gtest.h>

namespace vorelin::test {
namespace {

// Extends the invoice fixture with product 5 and one TAlmacenLotes on the fixture's connection.
// The sale builder and every voucher built in these tests use that same store.
class TransaccionesDocumento : public DAOFacturaFixture {
 protected:
  void SetUp() override {
    // The base setup runs first because the insert below and the store both use the connection it
    // provides.
    DAOFacturaFixture::SetUp();
    sql(QStringLiteral("INSERT INTO productos (producto_id, producto_codigo) VALUES (5, 'P-5')"));
    // The store is built here rather than in a constructor because it needs conn(), which exists
    // only after the base setup; the optional makes that late construction possible.
    almacen.emplace(conn());
  }
  // A sale of three units of product 5 that moves stock.
  std::unique_ptr<TDocumento> venta() {
    auto d = nuevo(tdFacturaElectronica, 0);
    d->Add(TCalculaDetalle::CrearDetalleAuto(5, QStringLiteral("P-5"), QStringLiteral("Parlantes"), C("3"),
                                             C("4500")));
    d->Refrescar(true);
    d->SetRegistraStock(true);
    return d;
  }
  // Reads through second() rather than conn(). MySQL's CHECKSUM TABLE returns one row per table,
  // with the checksum in column 1, and the four values are joined with ';' into one string. Two
  // snapshots are equal only if none of the four tables changed in between.
  QString checksum() {
    QSqlQuery q(second());
    EXPECT_TRUE(q.exec(QStringLiteral("CHECKSUM TABLE facturas, detalle, vale_inventario, stocks")));
    QString r;
    while (q.next()) r += q.value(1).toString() + QLatin1Char(';');
    return r;
  }
  std::optional<TAlmacenLotes> almacen;
};

TEST_F(TransaccionesDocumento, TheVoucherTakesTheIdOfItsDocument) {
  // One way of holding a transaction around the store: the call opens its own, the test opens one
  // and commits it, or there is none at all.
  struct Caso {
    const char* nombre;
    bool transaccion;
    bool delLlamador;  // inside a transaction the caller opened (and commits)
  };
  for (const Caso& c : {Caso{"own transaction", true, false}, Caso{"caller's transaction", false, true},
                        Caso{"no transaction open", false, false}}) {
    SCOPED_TRACE(c.nombre);
    auto d = venta();
    TValeInventario vale(-1, -1, -1, *d, *almacen);
    // This stays empty unless the case says the caller owns the transaction; when set, it is
    // opened before the store and committed after the checks below.
    std::optional<TSqlTransaction> tx;
    if (c.delLlamador) tx.emplace(conn());
    GuardarFacturaConInventario(conn(), *d, vale, c.transaccion, usuario->ID);
    // The store never leaves a transaction of its own open: after it returns, only a transaction
    // the test opened is still active.
    EXPECT_EQ(conn().inTransaction(), c.delLlamador);
    if (tx) tx->commit();
    ASSERT_GT(d->ID(), 0);
    EXPECT_EQ(vale.DocumentoID(), d->ID());
    // The voucher row points back at the document that was just stored, so the two ids were linked
    // while both were being written.
    EXPECT_EQ(scalar(QStringLiteral("SELECT factura_id FROM vale_inventario WHERE vale_inventario_id = %1")
                         .arg(vale.ID()))
                  .toInt(),
              d->ID());
    // The voucher wrote exactly the sale's movement: operation E, quantity 3 shown with four
    // decimals, and product 5.
    EXPECT_EQ(scalar(QStringLiteral(
                         "SELECT CONCAT(stock_operacion, '/', stock_cantidad, '/', productos_producto_id) "
                         "FROM stocks WHERE vale_inventario_id = %1")
                         .arg(vale.ID()))
                  .toString(),
              QStringLiteral("E/3.0000/5"));
  }
}

TEST_F(TransaccionesDocumento, AFailingVoucherStepLeavesNoDocument) {
  // From here on, every insert into stocks fails with this message. So the voucher step of each
  // store below fails after the document row may already have been written.
  sql(
      QStringLiteral("CREATE TRIGGER falla_stock BEFORE INSERT ON stocks FOR EACH ROW "
                     "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'stock inyectado'"));
  for (bool transaccion : {true, false}) {
    SCOPED_TRACE(transaccion);
    auto d = venta();
    TValeInventario vale(-1, -1, -1, *d, *almacen);  // may store a new batch: before the snapshot
    // The snapshot is taken after the voucher is built, so anything built at that point is already
    // counted in it.
    const QString antes = checksum();
    try {
      GuardarFacturaConInventario(conn(), *d, vale, transaccion, usuario->ID);
      ADD_FAILURE() << "stored";
    } catch (const Exception& e) {
      EXPECT_TRUE(e.message().contains(QStringLiteral("stock inyectado"))) << e.message().toStdString();
    }
    // Whether the transaction is the call's own or absent, the failure leaves no transaction open.
    EXPECT_FALSE(conn().inTransaction());
    // An unchanged checksum shows that neither the document nor any detail, voucher or stock row
    // survived the failure.
    EXPECT_EQ(checksum(), antes);
  }
  // Inside the caller's transaction the failure passes on and the caller's rollback undoes it.
  auto d = venta();
  TValeInventario vale(-1, -1, -1, *d, *almacen);
  const QString antes = checksum();
  {
    // This transaction is never committed. Leaving the block destroys it, and the equal checksum
    // at the end shows that this destruction undoes what the call wrote before it threw.
    TSqlTransaction tx(conn());
    EXPECT_THROW(GuardarFacturaConInventario(conn(), *d, vale, false, usuario->ID), Exception);
    // The call rethrows without ending the caller's transaction; ending it is left to the caller.
    EXPECT_TRUE(conn().inTransaction());
  }
  EXPECT_EQ(checksum(), antes);
}

TEST_F(TransaccionesDocumento, VoidingReversesTheVoucherWhenThereIsOne) {
  // Without voucher: only marked void.
  auto sinVale = nuevo(tdFacturaElectronica, 0);
  GuardarFactura(conn(), *sinVale, true, true);
  // The stock count is taken before voiding, so the check below shows the void moved no stock.
  const int64_t stocks = cuenta(QStringLiteral("stocks"));
  AnularFacturaConInventario(conn(), *sinVale, true, usuario->ID);
  // "1/1" means factura_nula is set and the voiding user column holds usuario->ID, which this
  // fixture's user has as 1.
  EXPECT_EQ(
      scalar(QStringLiteral("SELECT CONCAT(factura_nula, '/', usuarios_usuario_id_anulacion) FROM facturas "
                            "WHERE factura_id = %1")
                 .arg(sinVale->ID()))
          .toString(),
      QStringLiteral("1/1"));
  EXPECT_EQ(cuenta(QStringLiteral("stocks")), stocks);
  // No document in this test has stored a voucher yet, so a void without a voucher must not create
  // one.
  EXPECT_EQ(cuenta(QStringLiteral("vale_inventario")), 0);

  // With voucher: marked void and its reverse stored, in one unit.
  auto d = venta();
  TValeInventario vale(-1, -1, -1, *d, *almacen);
  GuardarFacturaConInventario(conn(), *d, vale, true, usuario->ID);
  AnularFacturaConInventario(conn(), *d, true, usuario->ID);
  EXPECT_EQ(
      scalar(QStringLiteral("SELECT factura_nula FROM facturas WHERE factura_id = %1").arg(d->ID())).toInt(),
      1);
  EXPECT_EQ(scalar(QStringLiteral("SELECT GROUP_CONCAT(stock_operacion ORDER BY stock_id) FROM stocks WHERE "
                                  "productos_producto_id = 5"))
                .toString(),
            QStringLiteral("E,I"));

  // A failing reverse leaves the document as it was (not void).
  auto otra = venta();
  TValeInventario otroVale(-1, -1, -1, *otra, *almacen);
  GuardarFacturaConInventario(conn(), *otra, otroVale, true, usuario->ID);
  // The trigger is created only after otra and its voucher are stored, so only the reverse's stock
  // insert fails.
  sql(
      QStringLiteral("CREATE TRIGGER falla_reverso BEFORE INSERT ON stocks FOR EACH ROW "
                     "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'reverso inyectado'"));
  EXPECT_THROW(AnularFacturaConInventario(conn(), *otra, true, usuario->ID), Exception);
  // The flag stays 0: marking the document void was undone together with the failed reverse.
  EXPECT_EQ(scalar(QStringLiteral("SELECT factura_nula FROM facturas WHERE factura_id = %1").arg(otra->ID()))
                .toInt(),
            0);
}

}  // namespace
}  // namespace vorelin::test
