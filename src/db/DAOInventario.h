#pragma once
// The inventory stores: batches (lote), stock movements (stocks) and inventory vouchers
// (vale_inventario), with the operations the document-saving procedures and the product
// window call: a product's current batch, storing a batch, storing a voucher with its
// movements, reading a document's voucher and storing the reverse of a voucher.
//
// Transactions: AutoCommit (Transaccion) true runs the operation in a transaction of its own,
// joining one the caller holds. False leaves the transaction to the caller: on failure
// nothing is rolled back here, so the caller decides.

#include "model/IAlmacenLotes.h"
#include "model/Inventario.h"
#include "model/Referencia.h"
#include "platform/sql/SqlConnection.h"

#include <cstdint>
#include <memory>

namespace vorelin {

class TDAOLote {
 public:
  explicit TDAOLote(TSqlConnection& conn) : FConn(conn) {}

  // Stores the batch: an ID above 0 is kept, otherwise the database assigns one; the batch's
  // ID becomes the stored id.
  void Insert(TLote& Lote, bool AutoCommit);
  // Reads a batch into the store (see TomarLote); false when there is no such batch.
  bool Read(int32_t LoteID);
  std::unique_ptr<TLote> TomarLote() { return std::move(FLote); }

 private:
  TSqlConnection& FConn;
  std::unique_ptr<TLote> FLote;
};

class TDAOInventario {
 public:
  // UsuarioID is the logged-in user, recorded as the author of each movement.
  TDAOInventario(TSqlConnection& conn, int32_t UsuarioID) : FConn(conn), FUsuarioID(UsuarioID) {}

  // Stores one movement; a movement without a moment gets now (also in the object).
  void Insert(TInventario& Inventario, bool AutoCommit);
  // Reads the voucher's movements, newest first, into the store (see TomarLista). Returns true.
  bool ReadByValeInventario(int32_t ValeInventarioID);
  TValeInventario::TListaInventario TomarLista() { return std::move(FLista); }

 private:
  TSqlConnection& FConn;
  int32_t FUsuarioID;
  TValeInventario::TListaInventario FLista;
};

class TDAOValeInventario {
 public:
  TDAOValeInventario(TSqlConnection& conn, int32_t UsuarioID) : FConn(conn), FUsuarioID(UsuarioID) {}

  // Stores the voucher (document, origin and destination NULL unless above 0) and sets its ID,
  // which is also the voucher id of its movements.
  void Insert(TValeInventario& ValeInventario, bool AutoCommit);
  // Reads the document's first voucher, without movements, into the store (see TomarVale);
  // false when the document has none.
  bool ReadByDocumento(int32_t DocumentoID);
  std::unique_ptr<TValeInventario> TomarVale() { return std::move(FVale); }

 private:
  TSqlConnection& FConn;
  int32_t FUsuarioID;
  std::unique_ptr<TValeInventario> FVale;
};

// The product's current batch (the highest batch id among its movements); nullptr when none.
std::unique_ptr<TLote> LeerLoteProducto(TSqlConnection& conn, int32_t ProductoID);
void GuardarLote(TSqlConnection& conn, TLote& Lote, bool AutoCommit);

// Stores the voucher and then each of its movements in list order. With Transaccion in a
// transaction of its own; without it in the caller's transaction when one is open, or else
// in one of its own, so that a failure never leaves part of a voucher stored.
void GuardarValeInventario(TSqlConnection& conn, TValeInventario& Vale, bool Transaccion, int32_t UsuarioID);
// The document's voucher with its movements; nullptr when the document has none.
std::unique_ptr<TValeInventario> LeerValeInventarioDocumento(TSqlConnection& conn, int32_t DocumentoID);
// Stores the reverse of Vale (GuardarValeInventario with the same Transaccion) and returns it.
std::unique_ptr<TValeInventario> RevertirValeInventario(TSqlConnection& conn, const TValeInventario& Vale,
                                                        bool Transaccion, int32_t UsuarioID);

// The batches the inventory model reads while it builds a document's voucher, from the database.
class TAlmacenLotes : public IAlmacenLotes {
 public:
  explicit TAlmacenLotes(TSqlConnection& conn) : FConn(conn) {}
  std::unique_ptr<TLote> LeerLoteProducto(int32_t ProductoID) override;
  void GuardarLote(TLote& Lote, bool AutoCommit) override;

 private:
  TSqlConnection& FConn;
};

}  // namespace vorelin
