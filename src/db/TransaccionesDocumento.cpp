/*
 * Both unit-of-work procedures open a TSqlTransaction only when one is asked for or none is open.
 * They run the inner calls with their own commits turned off and commit once at the end. A throw
 * skips that commit.
 */
#include "db/TransaccionesDocumento.h"

#include "db/DAOFactura.h"
#include "db/DAOFacturaCiclo.h"
#include "db/DAOInventario.h"
#include "db/MainDataModule.h"

#include <optional>

namespace vorelin {

void GuardarFacturaConInventario(TSqlConnection& Conn, TDocumento& Factura, TValeInventario& Vale,
                                 bool Transaccion, int32_t UsuarioID) {
  std::optional<TSqlTransaction> tx;
  // When Transaccion is false and the caller holds a transaction, tx stays empty. The steps then
  // join the caller's work, and nothing is committed here.
  if (Transaccion || !Conn.inTransaction()) tx.emplace(Conn);
  GuardarFactura(Conn, Factura, false, true);
  Vale.SetDocumentoID(Factura.ID());
  GuardarValeInventario(Conn, Vale, false, UsuarioID);
  if (tx) tx->commit();
}

void AnularFacturaConInventario(TSqlConnection& Conn, TDocumento& Factura, bool Transaccion,
                                int32_t UsuarioID) {
  std::optional<TSqlTransaction> tx;
  if (Transaccion || !Conn.inTransaction()) tx.emplace(Conn);
  AnularFactura(Conn, Factura, false, UsuarioID);
  // The voucher is looked up by the voided document's id. A document with no voucher skips the
  // reversal. The result of RevertirValeInventario is discarded.
  if (auto vale = LeerValeInventarioDocumento(Conn, Factura.ID()))
    (void)RevertirValeInventario(Conn, *vale, false, UsuarioID);
  if (tx) tx->commit();
}

void GuardarFacturaConInventario(TDocumento& Factura, TValeInventario& Vale, bool Transaccion,
                                 int32_t UsuarioID) {
  GuardarFacturaConInventario(MainDataModule().MainConnection(), Factura, Vale, Transaccion, UsuarioID);
}

void AnularFacturaConInventario(TDocumento& Factura, bool Transaccion, int32_t UsuarioID) {
  AnularFacturaConInventario(MainDataModule().MainConnection(), Factura, Transaccion, UsuarioID);
}

}  // namespace vorelin
