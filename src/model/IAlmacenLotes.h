#pragma once
// The stock batches an inventory voucher needs while it is built from a document: the
// product's current batch, and storing a new one. The inventory store implements it; tests
// use an in-memory fake.

#include "model/Referencia.h"

#include <cstdint>
#include <memory>

namespace vorelin {

class IAlmacenLotes {
 public:
  virtual ~IAlmacenLotes() = default;

  // The product's current batch (the highest batch id among its stock movements); nullptr
  // when the product has none. The caller owns the result.
  virtual std::unique_ptr<TLote> LeerLoteProducto(int32_t ProductoID) = 0;
  // Stores the batch (an ID above 0 is kept, otherwise the database assigns one) and sets
  // its ID to the stored id. AutoCommit runs it in a transaction of its own; false joins the
  // caller's transaction.
  virtual void GuardarLote(TLote& Lote, bool AutoCommit) = 0;
};

using IAlmacenLotesPtr = std::shared_ptr<IAlmacenLotes>;

}  // namespace vorelin
