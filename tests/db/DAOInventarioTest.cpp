// The inventory stores on a real schema 37: batches, vouchers with their movements, the
// voucher of a document and its reverse, and the caller's transaction.

#include "DbFixture.h"

#include "db/DAOInventario.h"
#include "model/CalculaDetalle.h"
#include "model/FactoryDocumento.h"

#include <gtest/gtest.h>

namespace vorelin::test {
namespace {

constexpr int32_t kUsuario = 3;
// Same as the emitter RUT of document 40 in SetUp; the voucher built from a document gets it as
// the company's RUT.
constexpr int32_t kRutEmpresa = 76000000;

class DAOInventario : public DbFixture {
 protected:
  // Registration comes before any test calls CrearDocumento. Document 40 and user 3 exist up front
  // so vouchers can point at factura_id 40 and movements at user 3.
  void SetUp() override {
    DbFixture::SetUp();
    RegistrarClasesDocumento();
    sql(QStringLiteral(
        "INSERT INTO usuarios (usuario_id, usuario_nombre, usuario_digest) VALUES (3, 'u', 'X')"));
    sql(
        QStringLiteral("INSERT INTO facturas (factura_id, factura_rut_emisor, empresas_empresa_rut, "
                       "factura_tipo_lookup_id, factura_fecha, usuarios_usuario_id) VALUES "
                       "(40, 76000000, 11, 7, '2024-05-02', 3)"));
  }
  // Undoes SetUp in reverse order: document classes are forgotten before the base fixture tears
  // down the database.
  void TearDown() override {
    OlvidarClasesDocumento();
    DbFixture::TearDown();
  }
  int count(const QString& sqlText) { return scalar(sqlText).toInt(); }
  // Each movement has quantity 2, price 10.5, IVA 19, no moment and voucher id 0. The reverse test
  // checks that quantity, price and IVA carry over unchanged.
  static std::unique_ptr<TInventario> Mov(int32_t lote, int32_t producto, const char* operacion,
                                          const QString& comentario = QStringLiteral("Factura 1")) {
    return std::make_unique<TInventario>(lote, producto, Currency::fromInt(2),
                                         Currency::fromString(std::string_view("10.5")), 19, comentario,
                                         QString::fromLatin1(operacion), QDateTime(), 0);
  }
};

TEST_F(DAOInventario, BatchesAndTheCurrentBatchOfAProduct) {
  TLote siete(7, 100, 1);
  // A batch given an id (7) keeps it when stored.
  GuardarLote(conn(), siete, true);
  EXPECT_EQ(siete.ID(), 7);
  // Id -1 asks for a new id, which the check below expects above 7.
  TLote nuevo(-1, 0, 0);
  GuardarLote(conn(), nuevo, true);
  EXPECT_GT(nuevo.ID(), 7);
  TDAOLote dao(conn());
  ASSERT_TRUE(dao.Read(7));
  EXPECT_EQ(dao.TomarLote()->Maximo(), 100);
  EXPECT_FALSE(dao.Read(999));

  // A product with no movements has no current batch, so the result is null rather than an empty
  // batch.
  EXPECT_EQ(LeerLoteProducto(conn(), 5), nullptr);  // never had stock
  TValeInventario vale(0, 0, 0);
  vale.Add(Mov(7, 5, "I"));
  GuardarValeInventario(conn(), vale, true, kUsuario);
  // The current batch follows the latest movement: 7 after the first voucher, then 12 after a
  // second voucher moves product 5 on batch 12.
  EXPECT_EQ(LeerLoteProducto(conn(), 5)->ID(), 7);
  TLote doce(12, 0, 0);
  GuardarLote(conn(), doce, true);
  TValeInventario otro(0, 0, 0);
  otro.Add(Mov(12, 5, "E"));
  GuardarValeInventario(conn(), otro, true, kUsuario);
  EXPECT_EQ(LeerLoteProducto(conn(), 5)->ID(), 12);

  // Through the model: a product that never had stock gets its batch before the voucher is stored.
  auto d = CrearDocumento(tdFacturaElectronica);
  d->SetRegistraStock(true);
  d->SetEmisor(std::make_unique<TEmpresa>(kRutEmpresa, QStringLiteral("Yo"), QString(), QString(), QString(),
                                          QString(), QString()));
  d->SetCliente(std::make_unique<TEmpresa>(11, QStringLiteral("Otro"), QString(), QString(), QString(),
                                           QString(), QString()));
  d->SetID(40);
  d->Add(TCalculaDetalle::CrearDetalleAuto(5, QStringLiteral("P5"), QStringLiteral("cinco"),
                                           Currency::fromInt(3), Currency::fromInt(100)));
  d->Add(TCalculaDetalle::CrearDetalleAuto(8, QStringLiteral("P8"), QStringLiteral("ocho"),
                                           Currency::fromInt(1), Currency::fromInt(50)));
  TAlmacenLotes lotes(conn());
  // Building the voucher reuses batch 12 for product 5 and inserts a new batch row for product 8
  // at once. The row count below is taken before the voucher itself is stored.
  TValeInventario deDocumento(0, 0, 0, *d, lotes, kRutEmpresa);
  ASSERT_EQ(deDocumento.Items().size(), 2u);
  EXPECT_EQ(deDocumento.Items()[0]->LoteID(), 12);
  const int32_t loteNuevo = deDocumento.Items()[1]->LoteID();
  EXPECT_GT(loteNuevo, 12);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lote WHERE lote_id = %1").arg(loteNuevo)), 1);
  GuardarValeInventario(conn(), deDocumento, true, kUsuario);
  EXPECT_EQ(LeerLoteProducto(conn(), 8)->ID(), loteNuevo);
}

TEST_F(DAOInventario, VouchersAreStoredWithTheirMovementsAndReversed) {
  // The voucher of document 40, origin 3, destination 5.
  TValeInventario vale(0, 3, 5);
  vale.SetDocumentoID(40);
  sql(QStringLiteral("INSERT INTO lote (lote_id) VALUES (7)"));
  vale.Add(Mov(7, 5, "E"));
  vale.Add(Mov(7, 6, "E"));
  // An empty operation is allowed; the reverse keeps it empty.
  vale.Add(Mov(7, 8, ""));
  // One second back gives the moment-of-storing check below some margin.
  const QDateTime antes = QDateTime::currentDateTime().addSecs(-1);
  GuardarValeInventario(conn(), vale, true, kUsuario);
  ASSERT_GT(vale.ID(), 0);
  for (const auto& m : vale.Items()) {
    EXPECT_EQ(m->ValeInventarioID(), vale.ID());
    EXPECT_GE(m->FechaIngreso(), antes);  // no moment given: the moment of storing
  }
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM stocks WHERE vale_inventario_id = %1 AND "
                                 "usuarios_usuario_id = 3")
                      .arg(vale.ID())),
            3);

  // A manual voucher right after: document, origin and destination are NULL.
  TValeInventario manual(0, 0, -1);
  manual.SetDocumentoID(-1);
  GuardarValeInventario(conn(), manual, true, kUsuario);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM vale_inventario WHERE vale_inventario_id = %1 AND "
                                 "factura_id IS NULL AND origen IS NULL AND destino IS NULL")
                      .arg(manual.ID())),
            1);

  // Cancelling the document stores the reverse of its voucher.
  const auto leido = LeerValeInventarioDocumento(conn(), 40);
  ASSERT_NE(leido, nullptr);
  EXPECT_EQ(leido->ID(), vale.ID());
  EXPECT_EQ(leido->DocumentoID(), 40);
  EXPECT_EQ(leido->OrigenID(), 3);
  ASSERT_EQ(leido->Items().size(), 3u);
  // The reverse is a new voucher with origin and destination swapped. Each movement becomes "I"
  // where it was "E" and stays empty where it was empty. Its comment gets "Reverso " in front, and
  // quantity, price and IVA are unchanged.
  const auto inverso = RevertirValeInventario(conn(), *leido, true, kUsuario);
  EXPECT_NE(inverso->ID(), vale.ID());
  EXPECT_EQ(inverso->OrigenID(), 5);
  EXPECT_EQ(inverso->DestinoID(), 3);
  TDAOInventario dao(conn(), 0);
  dao.ReadByValeInventario(inverso->ID());
  const auto movimientos = dao.TomarLista();
  ASSERT_EQ(movimientos.size(), 3u);
  QStringList ops;
  for (const auto& m : movimientos) {
    ops << m->Operacion();
    EXPECT_EQ(m->Comentarios(), QStringLiteral("Reverso Factura 1"));
    EXPECT_EQ(m->ValeInventarioID(), inverso->ID());
    EXPECT_EQ(m->Cantidad(), Currency::fromInt(2));
    EXPECT_EQ(m->Precio(), Currency::fromString(std::string_view("10.5")));
    EXPECT_DOUBLE_EQ(m->PorcentajeIVA(), 19);
  }
  // Sorting makes the comparison independent of the order the movements are read back in.
  ops.sort();
  EXPECT_EQ(ops, (QStringList{QString(), QStringLiteral("I"), QStringLiteral("I")}));
  EXPECT_EQ(scalar(QStringLiteral("SELECT destino FROM vale_inventario WHERE vale_inventario_id = %1")
                       .arg(inverso->ID()))
                .toInt(),
            3);
  // The document's voucher is still the first one; a document without voucher has none.
  EXPECT_EQ(LeerValeInventarioDocumento(conn(), 40)->ID(), vale.ID());
  EXPECT_EQ(LeerValeInventarioDocumento(conn(), 41), nullptr);
}

TEST_F(DAOInventario, FailuresRollBackOnlyWhatTheStoreOwns) {
  sql(QStringLiteral("INSERT INTO lote (lote_id) VALUES (7)"));
  // With its own transaction a failing movement (unknown batch) leaves nothing of the voucher.
  TValeInventario malo(0, 0, 0);
  malo.Add(Mov(7, 5, "I"));
  malo.Add(Mov(999, 5, "I"));
  // Batch 999 has no row in lote, so the second movement fails. With its own transaction the store
  // rolls back the voucher and the first movement.
  EXPECT_THROW(GuardarValeInventario(conn(), malo, true, kUsuario), ESqlError);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM vale_inventario")), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM stocks")), 0);
  // Without one and no transaction open, likewise.
  EXPECT_THROW(GuardarValeInventario(conn(), malo, false, kUsuario), ESqlError);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM vale_inventario")), 0);

  // Inside the caller's transaction nothing is rolled back: the caller decides.
  {
    // Inside this transaction each failing call throws but opens or rolls back nothing: the depth
    // stays 1, and what was written before the failure stays for the commit.
    TSqlTransaction tx(conn());
    TValeInventario bueno(0, 0, 0);
    bueno.Add(Mov(7, 5, "I"));
    GuardarValeInventario(conn(), bueno, false, kUsuario);
    EXPECT_THROW(GuardarValeInventario(conn(), malo, false, kUsuario), ESqlError);
    TInventario suelto(999, 5, Currency::fromInt(1), Currency(), 19, QString(), QStringLiteral("E"),
                       QDateTime(), bueno.ID());
    EXPECT_THROW(TDAOInventario(conn(), kUsuario).Insert(suelto, false), ESqlError);
    // Id 7 already exists from the insert at the top of the test.
    TLote mal(7, 0, 0);  // duplicate batch id
    EXPECT_THROW(GuardarLote(conn(), mal, false), ESqlError);
    EXPECT_EQ(conn().transactionDepth(), 1);
    tx.commit();
  }
  // The good voucher and the part of the bad one the caller chose to commit are stored.
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM vale_inventario")), 2);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM stocks")), 2);
}

}  // namespace
}  // namespace vorelin::test
