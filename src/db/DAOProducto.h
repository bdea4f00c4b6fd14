#pragma once
// The product store: reads a product with its stock on hand, its latest purchase and sale
// prices, its list price in force and its assigned taxes; inserts, updates and deletes a
// product with its price history and tax assignments. A list price is never overwritten:
// every change adds a dated row to the history.
//
// Every write is one transaction (joining one the caller holds) that is rolled back on
// failure. Failures always reach the caller; the store shows nothing itself, and the window
// that called it shows the error under the title given below.

#include "model/Producto.h"
#include "platform/sql/SqlConnection.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace vorelin {

class TDAOProducto {
 public:
  // Titles under which windows show a failure of a read, an insert and a deletion.
  static const QString TituloErrorLectura;      // "Error obteniendo producto"
  static const QString TituloErrorGuardado;     // "Error guardando producto"
  static const QString TituloErrorEliminacion;  // "Error"

  // producto is the product to write (not owned; may be nullptr for a read). UsuarioID is the
  // logged-in user, recorded as the author of the product and of its price rows.
  TDAOProducto(TSqlConnection& conn, TProducto* producto, int32_t UsuarioID = 0)
      : FConn(conn), FProducto(producto), FUsuarioID(UsuarioID) {}

  // Reads into a product owned by the store (see TomarProducto): an id that is not stored
  // gives a product with ID 0 and empty values. Returns true.
  bool Read(int32_t Producto_ID);
  // Insert when the product's ID is 0 or less, otherwise Update.
  void Save();
  // The product with one price row (its PVP, now) and its taxes; sets its ID. A failure sets
  // the ID to -1 and leaves nothing stored.
  void Insert();
  // Description, unit and sales factor (the code never changes), a new price row when the
  // PVP differs from the stored one, and the tax assignments replaced.
  void Update();
  // Clears the product code of the document lines that use it, then deletes its stock
  // movements, tax assignments, price history and the product. Nothing for an ID of 0 or less.
  void Delete();
  // Assigns every tax of ListaImpuestos in one statement (nothing when the list is empty).
  void InsertarImpuestos();

  TProducto* producto() const { return FProducto; }
  // Hands the product read last to the caller (nullptr when nothing was read).
  std::unique_ptr<TProducto> TomarProducto();

 private:
  void InsertarPrecio();

  TSqlConnection& FConn;
  TProducto* FProducto;
  int32_t FUsuarioID;
  std::unique_ptr<TProducto> FLeido;
};

// Never nullptr: an id that is not stored gives a product with ID 0.
std::unique_ptr<TProducto> LeerProducto(TSqlConnection& conn, int32_t ProductoID);
std::unique_ptr<TProducto> LeerProducto(int32_t ProductoID);
// The product of exactly that code; nullptr when none.
std::unique_ptr<TProducto> LeerProductoPorCodigo(TSqlConnection& conn, const QString& Codigo);
std::unique_ptr<TProducto> LeerProductoPorCodigo(const QString& Codigo);
void InsertarProducto(TSqlConnection& conn, TProducto& Producto, int32_t UsuarioID);
void GuardarProducto(TSqlConnection& conn, TProducto& Producto, int32_t UsuarioID);
void EliminarProducto(TSqlConnection& conn, TProducto& Producto);

// Largo letters drawn uniformly from a-z and A-Z (Largo at least 1).
QString GenerarTextoAleatorio(int Largo);

}  // namespace vorelin
