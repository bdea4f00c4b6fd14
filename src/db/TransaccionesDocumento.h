#pragma once
// A document that moves stock is stored together with its inventory voucher, and voiding it
// reverses that voucher: both steps run as one unit of work, so that a document never stands
// without the stock movements it caused (or the other way round).
//
// Transaccion true runs the unit in a transaction of its own (joining one the caller holds,
// see TSqlTransaction): a failure rolls it back before it passes on. Transaccion false works
// inside the caller's transaction and leaves the failure to it; when the caller has none
// open, the unit still runs in one of its own, so that a failure never leaves half of it
// stored.

#include "model/Documento.h"
#include "model/Inventario.h"
#include "platform/sql/SqlConnection.h"

#include <cstdint>

namespace vorelin {

// Saves the document (GuardarFactura without its own commit, stock redone), gives the voucher
// the document's id (known after the save) and stores the voucher with its movements.
// UsuarioID is the logged-in user, recorded as the author of the movements.
void GuardarFacturaConInventario(TSqlConnection& Conn, TDocumento& Factura, TValeInventario& Vale,
                                 bool Transaccion, int32_t UsuarioID);
// Marks the stored document void (AnularFactura) and, when it has a voucher, stores the
// voucher's reverse. A document without voucher is only marked void.
void AnularFacturaConInventario(TSqlConnection& Conn, TDocumento& Factura, bool Transaccion,
                                int32_t UsuarioID);

// The same on the main data module's connection.
void GuardarFacturaConInventario(TDocumento& Factura, TValeInventario& Vale, bool Transaccion,
                                 int32_t UsuarioID);
void AnularFacturaConInventario(TDocumento& Factura, bool Transaccion, int32_t UsuarioID);

}  // namespace vorelin
