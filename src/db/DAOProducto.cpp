/*
 * Reads and writes products together with their price history and tax assignments. A TDAOProducto
 * either points at a caller's product to write (FProducto) or owns one it has read (FLeido), and
 * FProducto points at that product until TomarProducto hands it over. Save chooses Insert or
 * Update by the ID. Both write the product row, a price row and the tax rows in one transaction;
 * Update replaces the taxes by deleting and reinserting them. Delete removes references and
 * dependent rows before the product row. Each free function uses one short-lived DAO per call.
 */
#include "db/DAOProducto.h"

#include "db/DAOComun.h"
#include "db/MainDataModule.h"
#include "db/NamedStatements.h"
#include "platform/sql/SqlQuery.h"

#include <QRandomGenerator>
#include <QTime>

namespace vorelin {

const QString TDAOProducto::TituloErrorLectura = QStringLiteral("Error obteniendo producto");
const QString TDAOProducto::TituloErrorGuardado = QStringLiteral("Error guardando producto");
const QString TDAOProducto::TituloErrorEliminacion = QStringLiteral("Error");

namespace {

const QString kProductoID = QStringLiteral("producto_id");

// The deletion of a product, in order; every value bound.
const char* const kEliminarProducto[] = {
    "UPDATE detalle SET productos_producto_codigo = NULL WHERE productos_producto_codigo = :producto_codigo",
    "DELETE FROM stocks WHERE productos_producto_id = :producto_id",
    "DELETE FROM impuestos_productos WHERE productos_producto_id = :producto_id",
    "DELETE FROM producto_precio WHERE productos_producto_id = :producto_id",
    "DELETE FROM productos WHERE producto_id = :producto_id",
};

// Every tax assignment of a product in one request: one pair of bound parameters per row.
QString insertarImpuestosSql(qsizetype count) {
  // Builds one VALUES tuple per tax, each with its own indexed parameter and the shared product
  // id; for a count of 3 the tuples use impuestos_variables_id_0 to impuestos_variables_id_2. A
  // count of 0 leaves no tuples, which InsertarImpuestos avoids by returning early.
  QString sql = QStringLiteral(
      "INSERT INTO impuestos_productos (productos_producto_id, impuestos_variables_id) VALUES ");
  for (qsizetype i = 0; i < count; ++i) {
    if (i > 0) sql += QStringLiteral(", ");
    sql += QStringLiteral("(:productos_producto_id, :impuestos_variables_id_%1)").arg(i);
  }
  return sql;
}

// The moment of a price row, to the second (the column keeps no fraction, and a value rounded
// up could lie after the server's now for a moment).
QDateTime ahoraAlSegundo() {
  QDateTime t = QDateTime::currentDateTime();
  // Rebuilt from hour, minute and second, which drops the milliseconds: 10:15:42.900 becomes
  // 10:15:42.
  t.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
  return t;
}

}  // namespace

std::unique_ptr<TProducto> TDAOProducto::TomarProducto() {
  // FProducto is cleared only when it points at the product being handed over, since it would
  // dangle after the move; a caller's product given to the constructor stays in place.
  if (FLeido && FProducto == FLeido.get()) FProducto = nullptr;
  return std::move(FLeido);
}

bool TDAOProducto::Read(int32_t Producto_ID) {
  auto q = NewNamedQuery(FConn, QStringLiteral("adqProducto"));
  q->setInt(kProductoID, Producto_ID);
  q->open();
  std::unique_ptr<TProducto> p;
  if (q->next()) {
    p = std::make_unique<TProducto>(
        q->asInt(QStringLiteral("producto_id")), q->asString(QStringLiteral("producto_codigo")),
        q->asString(QStringLiteral("producto_descripcion")), q->asCurrency(QStringLiteral("cantidad")),
        q->asCurrency(QStringLiteral("precio_compra")), q->asCurrency(QStringLiteral("precio_venta")),
        q->asCurrency(QStringLiteral("producto_pvp")), q->asCurrency(QStringLiteral("producto_factor_venta")),
        QString(), q->asString(QStringLiteral("producto_unidad")),
        q->asDateTime(QStringLiteral("fecha_precio_compra")),
        q->asDateTime(QStringLiteral("fecha_precio_venta")));
  } else {
    p = std::make_unique<TProducto>(0, QString(), QString(), Currency(), Currency(), Currency(), Currency(),
                                    Currency(), QString(), QString(), QDateTime(), QDateTime());
  }
  q->close();

  // The taxes are looked up by p->ID(), so for an id that is not stored this lookup uses id 0.
  auto qi = NewNamedQuery(FConn, QStringLiteral("adqImpuestosProducto"));
  qi->setInt(kProductoID, p->ID());
  qi->open();
  while (qi->next()) p->ListaImpuestos().append(qi->asInt(QStringLiteral("impuestos_variables_id")));
  qi->close();

  // The product just read becomes the write target in place of any caller's product, so a later
  // Save writes what was read.
  FLeido = std::move(p);
  FProducto = FLeido.get();
  return true;
}

void TDAOProducto::Save() {
  if (!FProducto) throw Exception(QStringLiteral("No hay producto que guardar"));
  if (FProducto->ID() <= 0)
    Insert();
  else
    Update();
}

void TDAOProducto::InsertarPrecio() {
  auto q = NewNamedQuery(FConn, QStringLiteral("adcInsertarPrecioProducto"));
  q->setInt(QStringLiteral("productos_producto_id"), FProducto->ID());
  // Each price row records the PVP with second precision and the author, NULL for a user id of 0.
  q->setDateTime(QStringLiteral("precio_fecha"), ahoraAlSegundo());
  q->setCurrency(QStringLiteral("precio_neto"), FProducto->PVP());
  if (FUsuarioID > 0)
    q->setInt(QStringLiteral("usuarios_usuario_id"), FUsuarioID);
  else
    q->setNull(QStringLiteral("usuarios_usuario_id"));
  q->execute();
}

void TDAOProducto::Insert() {
  if (!FProducto) throw Exception(QStringLiteral("No hay producto que guardar"));
  try {
    // The transaction covers the product row, its first price row and its taxes. InsertarPrecio
    // and InsertarImpuestos bind the ID set just below, so they must come after it.
    TSqlTransaction tx(FConn);
    auto q = NewNamedQuery(FConn, QStringLiteral("adcInsertarProducto"));
    q->setText(QStringLiteral("producto_codigo"), FProducto->Codigo());
    q->setText(QStringLiteral("producto_descripcion"), FProducto->Descripcion());
    q->setText(QStringLiteral("producto_unidad"), FProducto->UnidadMedida());
    q->setCurrency(QStringLiteral("producto_factor_venta"), FProducto->FactorVenta());
    if (FUsuarioID > 0)
      q->setInt(QStringLiteral("usuarios_usuario_id"), FUsuarioID);
    else
      q->setNull(QStringLiteral("usuarios_usuario_id"));
    q->execute();
    bool ok = false;
    const qlonglong id = q->lastInsertId().toLongLong(&ok);
    // The same limits as for other generated ids: a number, above 0 and within int32_t.
    if (!ok || id <= 0 || id > INT32_MAX)
      throw Exception(QStringLiteral("La base de datos no entregó el identificador del producto"));
    FProducto->SetID(static_cast<int32_t>(id));
    InsertarPrecio();
    InsertarImpuestos();
    tx.commit();
  } catch (...) {
    // On any failure the ID becomes -1, so an id taken from the uncommitted insert is not kept,
    // and a later Save tries Insert again; the exception is rethrown unchanged.
    FProducto->SetID(-1);
    throw;
  }
}

void TDAOProducto::Update() {
  if (!FProducto) throw Exception(QStringLiteral("No hay producto que guardar"));
  // The stored row is read before the transaction starts so the PVPs can be compared; because
  // LeerProducto never returns nullptr, an unknown id is compared against a default-constructed
  // PVP.
  const std::unique_ptr<TProducto> guardado = LeerProducto(FConn, FProducto->ID());
  TSqlTransaction tx(FConn);
  auto q = NewNamedQuery(FConn, QStringLiteral("adcUpdateProducto"));
  q->setInt(kProductoID, FProducto->ID());
  q->setText(QStringLiteral("producto_descripcion"), FProducto->Descripcion());
  q->setText(QStringLiteral("producto_unidad"), FProducto->UnidadMedida());
  q->setCurrency(QStringLiteral("producto_factor_venta"), FProducto->FactorVenta());
  q->execute();
  // A price row is added only when the PVP has changed: 1000 stored and 1200 now adds one row,
  // while 1000 in both adds none.
  if (FProducto->PVP() != guardado->PVP()) InsertarPrecio();
  // The taxes are replaced as a whole: every row of the product is deleted and the current list is
  // inserted, so a tax removed from the list disappears.
  auto del = NewNamedQuery(FConn, QStringLiteral("adcDeleteImpuestosProducto"));
  del->setInt(kProductoID, FProducto->ID());
  del->execute();
  InsertarImpuestos();
  tx.commit();
}

void TDAOProducto::InsertarImpuestos() {
  if (!FProducto) throw Exception(QStringLiteral("No hay producto que guardar"));
  const QList<int32_t>& impuestos = FProducto->ListaImpuestos();
  if (impuestos.isEmpty()) return;
  // A plain query rather than a named statement, because the number of parameters depends on the
  // size of the list.
  TSqlQuery q(FConn, insertarImpuestosSql(impuestos.size()));
  q.setInt(QStringLiteral("productos_producto_id"), FProducto->ID());
  for (qsizetype i = 0; i < impuestos.size(); ++i)
    q.setInt(QStringLiteral("impuestos_variables_id_%1").arg(i), impuestos[i]);
  q.execute();
}

void TDAOProducto::Delete() {
  if (!FProducto) throw Exception(QStringLiteral("No hay producto que eliminar"));
  // A product that was never stored has nothing to delete, so this returns without opening a
  // transaction.
  if (FProducto->ID() <= 0) return;
  TSqlTransaction tx(FConn);
  // The statements run in array order so that dependent rows go before the product row. Each binds
  // only the parameters its text contains: the first by code, the rest by id.
  for (const char* text : kEliminarProducto) {
    TSqlQuery q(FConn, QString::fromLatin1(text));
    if (q.hasParameter(QStringLiteral("producto_codigo")))
      q.setText(QStringLiteral("producto_codigo"), FProducto->Codigo());
    if (q.hasParameter(kProductoID)) q.setInt(kProductoID, FProducto->ID());
    q.execute();
  }
  tx.commit();
}

// ---- unit procedures

std::unique_ptr<TProducto> LeerProducto(TSqlConnection& conn, int32_t ProductoID) {
  // A read needs no product to write to; the DAO owns what it reads and TomarProducto hands it
  // over.
  TDAOProducto dao(conn, nullptr);
  dao.Read(ProductoID);
  return dao.TomarProducto();
}

std::unique_ptr<TProducto> LeerProducto(int32_t ProductoID) {
  return LeerProducto(mainConnection(), ProductoID);
}

std::unique_ptr<TProducto> LeerProductoPorCodigo(TSqlConnection& conn, const QString& Codigo) {
  auto q = NewNamedQuery(conn, QStringLiteral("adqProductoID"));
  q->setText(QStringLiteral("producto_codigo"), Codigo);
  q->open();
  // -1 marks a missing row; with the check below, a stored id under 1 also gives nullptr.
  const int32_t id = q->next() ? q->asInt(QStringLiteral("producto_id")) : -1;
  q->close();
  if (id < 1) return nullptr;
  // A second lookup by id reads the full product with its prices and taxes.
  return LeerProducto(conn, id);
}

std::unique_ptr<TProducto> LeerProductoPorCodigo(const QString& Codigo) {
  return LeerProductoPorCodigo(mainConnection(), Codigo);
}

void InsertarProducto(TSqlConnection& conn, TProducto& Producto, int32_t UsuarioID) {
  TDAOProducto(conn, &Producto, UsuarioID).Insert();
}

void GuardarProducto(TSqlConnection& conn, TProducto& Producto, int32_t UsuarioID) {
  TDAOProducto(conn, &Producto, UsuarioID).Save();
}

void EliminarProducto(TSqlConnection& conn, TProducto& Producto) {
  TDAOProducto(conn, &Producto).Delete();
}

QString GenerarTextoAleatorio(int Largo) {
  static const QString letras = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  QString r;
  r.reserve(Largo);
  // Each character is drawn with bounded over the 52 letters, so each letter is equally likely; a
  // Largo of 0 or less gives an empty string.
  for (int i = 0; i < Largo; ++i)
    r += letras.at(static_cast<qsizetype>(QRandomGenerator::global()->bounded(letras.size())));
  return r;
}

}  // namespace vorelin
