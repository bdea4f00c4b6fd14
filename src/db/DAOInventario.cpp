/*
 * Writes and reads inventory rows through named statements: batches, stock movements and the
 * vouchers that group movements. GuardarValeInventario inserts the voucher row first, which sets
 * its generated id on the object, and then inserts each movement. Reading runs the other way: the
 * voucher row by document, then its movements by that voucher's id. Each DAO object holds its last
 * read result until a Tomar call moves it out. Each Insert opens a transaction of its own only
 * when AutoCommit is true.
 */
#include "db/DAOInventario.h"

#include "db/NamedStatements.h"
#include "platform/sql/SqlQuery.h"

#include <optional>

namespace vorelin {

namespace {

// Turns the driver's last insert id into an int32_t, throwing with que naming the row kind when
// the driver gives none, a non-number, 0 or less, or more than INT32_MAX; an id of 2147483648
// fails instead of wrapping to a negative number.
int32_t idGenerado(const TSqlQuery& q, const char* que) {
  bool ok = false;
  const qlonglong id = q.lastInsertId().toLongLong(&ok);
  if (!ok || id <= 0 || id > INT32_MAX)
    throw Exception(
        QStringLiteral("La base de datos no entregó el identificador del %1").arg(QLatin1String(que)));
  return static_cast<int32_t>(id);
}

// Ids of 0 or less mean no reference and are bound as NULL, so a missing document, origin or user
// is stored as NULL rather than as id 0.
void setIdONulo(TSqlParameterSet& q, const QString& name, int32_t v) {
  if (v > 0)
    q.setInt(name, v);
  else
    q.setNull(name);
}

}  // namespace

// ---- batches

void TDAOLote::Insert(TLote& Lote, bool AutoCommit) {
  // The optional holds a transaction only when AutoCommit is true; if execute or idGenerado
  // throws, control leaves before commit is reached.
  std::optional<TSqlTransaction> tx;
  if (AutoCommit) tx.emplace(FConn);
  auto q = NewNamedQuery(FConn, QStringLiteral("adcInsertarLote"));
  setIdONulo(*q, QStringLiteral("lote_id"), Lote.ID());
  q->setDouble(QStringLiteral("maximo"), Lote.Maximo());
  q->setDouble(QStringLiteral("minimo"), Lote.Minimo());
  q->execute();
  // Only a batch without an id takes the generated one; a batch inserted with an id of its own
  // keeps it, and lastInsertId is never read for it.
  if (Lote.ID() <= 0) Lote.SetID(idGenerado(*q, "lote"));
  if (tx) tx->commit();
}

bool TDAOLote::Read(int32_t LoteID) {
  auto q = NewNamedQuery(FConn, QStringLiteral("adqLote"));
  q->setInt(QStringLiteral("lote_id"), LoteID);
  q->open();
  // Cleared before the lookup so that a miss leaves no batch from an earlier Read for TomarLote to
  // hand out.
  FLote.reset();
  if (q->next())
    FLote =
        std::make_unique<TLote>(q->asInt(QStringLiteral("lote_id")), q->asDouble(QStringLiteral("maximo")),
                                q->asDouble(QStringLiteral("minimo")));
  q->close();
  return FLote != nullptr;
}

std::unique_ptr<TLote> LeerLoteProducto(TSqlConnection& conn, int32_t ProductoID) {
  auto q = NewNamedQuery(conn, QStringLiteral("adqLoteProducto"));
  q->setInt(QStringLiteral("producto_id"), ProductoID);
  q->open();
  // A missing row reads as 0 and reaches the nullptr return below, the same as a stored batch id
  // of 0 or less.
  const int32_t loteId = q->next() ? q->asInt(QStringLiteral("lote_id")) : 0;
  q->close();
  if (loteId <= 0) return nullptr;
  TDAOLote dao(conn);
  // Read's result is not checked: when the batch row is absent, FLote stays empty and TomarLote
  // returns nullptr.
  dao.Read(loteId);
  return dao.TomarLote();
}

void GuardarLote(TSqlConnection& conn, TLote& Lote, bool AutoCommit) {
  TDAOLote(conn).Insert(Lote, AutoCommit);
}

std::unique_ptr<TLote> TAlmacenLotes::LeerLoteProducto(int32_t ProductoID) {
  return vorelin::LeerLoteProducto(FConn, ProductoID);
}

void TAlmacenLotes::GuardarLote(TLote& Lote, bool AutoCommit) {
  vorelin::GuardarLote(FConn, Lote, AutoCommit);
}

// ---- movements

void TDAOInventario::Insert(TInventario& Inventario, bool AutoCommit) {
  std::optional<TSqlTransaction> tx;
  if (AutoCommit) tx.emplace(FConn);
  // An invalid entry moment is replaced by the local current time and written back, so the
  // caller's object shows the moment that was stored.
  if (!Inventario.FechaIngreso().isValid()) Inventario.SetFechaIngreso(QDateTime::currentDateTime());
  auto q = NewNamedQuery(FConn, QStringLiteral("adcInsertarStock"));
  q->setDateTime(QStringLiteral("stock_ingreso"), Inventario.FechaIngreso());
  q->setText(QStringLiteral("stock_operacion"), Inventario.Operacion());
  // The movement's author is the DAO's user, not a field of the movement; a user id of 0 is stored
  // as NULL.
  setIdONulo(*q, QStringLiteral("usuarios_usuario_id"), FUsuarioID);
  q->setCurrency(QStringLiteral("stock_cantidad"), Inventario.Cantidad());
  q->setCurrency(QStringLiteral("stock_precio"), Inventario.Precio());
  q->setDouble(QStringLiteral("stock_porcentaje_iva"), Inventario.PorcentajeIVA());
  q->setInt(QStringLiteral("productos_producto_id"), Inventario.ProductoID());
  q->setText(QStringLiteral("stock_comentarios"), Inventario.Comentarios());
  // Batch and voucher ids are bound exactly as given, even when they are 0, unlike the NULL
  // mapping used for the user.
  q->setInt(QStringLiteral("lote_id"), Inventario.LoteID());
  q->setInt(QStringLiteral("vale_inventario_id"), Inventario.ValeInventarioID());
  q->execute();
  if (tx) tx->commit();
}

bool TDAOInventario::ReadByValeInventario(int32_t ValeInventarioID) {
  // Cleared first so that a second read does not append to an earlier voucher's movements.
  FLista.clear();
  auto q = NewNamedQuery(FConn, QStringLiteral("adqInventarioValeInventario"));
  q->setInt(QStringLiteral("vale_inventario_id"), ValeInventarioID);
  q->open();
  while (q->next()) {
    FLista.push_back(std::make_unique<TInventario>(
        q->asInt(QStringLiteral("lote_id")), q->asInt(QStringLiteral("productos_producto_id")),
        q->asCurrency(QStringLiteral("stock_cantidad")), q->asCurrency(QStringLiteral("stock_precio")),
        q->asDouble(QStringLiteral("stock_porcentaje_iva")), q->asString(QStringLiteral("stock_comentarios")),
        q->asString(QStringLiteral("stock_operacion")), q->asDateTime(QStringLiteral("stock_ingreso")),
        q->asInt(QStringLiteral("vale_inventario_id"))));
  }
  q->close();
  return true;
}

// ---- vouchers

void TDAOValeInventario::Insert(TValeInventario& ValeInventario, bool AutoCommit) {
  std::optional<TSqlTransaction> tx;
  if (AutoCommit) tx.emplace(FConn);
  auto q = NewNamedQuery(FConn, QStringLiteral("adcInsertarValeInventario"));
  setIdONulo(*q, QStringLiteral("factura_id"), ValeInventario.DocumentoID());
  setIdONulo(*q, QStringLiteral("origen"), ValeInventario.OrigenID());
  setIdONulo(*q, QStringLiteral("destino"), ValeInventario.DestinoID());
  q->setInt(QStringLiteral("usuario_id"), FUsuarioID);
  q->execute();
  // Unlike TDAOLote::Insert, a voucher always takes the generated id and overwrites any ID it
  // already had.
  ValeInventario.SetID(idGenerado(*q, "vale de inventario"));
  if (tx) tx->commit();
}

bool TDAOValeInventario::ReadByDocumento(int32_t DocumentoID) {
  FVale.reset();
  auto q = NewNamedQuery(FConn, QStringLiteral("adqValeInventarioByDocumento"));
  q->setInt(QStringLiteral("factura_id"), DocumentoID);
  q->open();
  if (q->next()) {
    FVale = std::make_unique<TValeInventario>(q->asInt(QStringLiteral("vale_inventario_id")),
                                              q->asInt(QStringLiteral("origen")),
                                              q->asInt(QStringLiteral("destino")));
    // The document id is not a constructor argument, so it is set after construction.
    FVale->SetDocumentoID(q->asInt(QStringLiteral("factura_id")));
  }
  q->close();
  return FVale != nullptr;
}

void GuardarValeInventario(TSqlConnection& conn, TValeInventario& Vale, bool Transaccion, int32_t UsuarioID) {
  std::optional<TSqlTransaction> tx;
  // A transaction is opened when one is asked for or when none is open, so the voucher and its
  // movements commit together; otherwise they join the caller's open transaction and the caller
  // commits.
  if (Transaccion || !conn.inTransaction()) tx.emplace(conn);
  // The inner inserts pass false so they run inside the transaction chosen above instead of
  // opening their own.
  TDAOValeInventario(conn, UsuarioID).Insert(Vale, false);
  TDAOInventario movimientos(conn, UsuarioID);
  for (const auto& m : Vale.Items()) movimientos.Insert(*m, false);
  if (tx) tx->commit();
}

std::unique_ptr<TValeInventario> LeerValeInventarioDocumento(TSqlConnection& conn, int32_t DocumentoID) {
  // User id 0: only reads happen here, and the user id is bound only by the inserts.
  TDAOValeInventario dao(conn, 0);
  if (!dao.ReadByDocumento(DocumentoID)) return nullptr;
  auto vale = dao.TomarVale();
  TDAOInventario movimientos(conn, 0);
  movimientos.ReadByValeInventario(vale->ID());
  vale->SetItems(movimientos.TomarLista());
  return vale;
}

std::unique_ptr<TValeInventario> RevertirValeInventario(TSqlConnection& conn, const TValeInventario& Vale,
                                                        bool Transaccion, int32_t UsuarioID) {
  // The inverse is built by TValeInventario::CreateInverso and inserted as a new voucher, so this
  // call leaves the original voucher's rows as they are.
  auto inverso = TValeInventario::CreateInverso(Vale);
  GuardarValeInventario(conn, *inverso, Transaccion, UsuarioID);
  return inverso;
}

}  // namespace vorelin
