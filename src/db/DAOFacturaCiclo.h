#pragma once
// The life of a stored document beyond its content: deleting a document that was never
// issued, annulling a stored one, proposing the next folio of a kind, and dropping a document
// with everything attached (imports that replace documents).
//
// Issued documents (with a folio, quotations aside) are never deleted: they are annulled.
// Every operation with a transaction flag runs in a transaction of its own when the flag is
// set (joining one the caller already holds, see TSqlTransaction) and otherwise works inside
// the caller's transaction without committing or rolling it back.

#include "base/Exception.h"
#include "model/Documento.h"
#include "model/TipoDocumento.h"
#include "platform/sql/SqlConnection.h"

#include <cstdint>

namespace vorelin {

VORELIN_DECLARE_EXCEPTION(EVorelinEliminarFacturaConFolio, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinEliminarFacturaEnLibro, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinEliminarFacturaReferida, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinEliminarFacturaOtro, Exception);

// Deletes the stored document with the document's id and all its child rows. Refused, before
// anything is written, for an issued document (folio > 0, not a quotation) and for a document
// entered in a purchase or sales book. Another document referring to it makes the deletion
// fail with EVorelinEliminarFacturaReferida and leaves everything in place.
void EliminarFactura(TSqlConnection& Conn, const TDocumento& Factura);

// Marks the stored document void: its annulment counter goes up by one, the annulling user
// is recorded and its own references lose their link to the documents they name. The
// document object is not changed.
void AnularFactura(TSqlConnection& Conn, const TDocumento& Factura, bool AutoCommit, int32_t UsuarioID);

// The largest stored folio plus one among the documents of that kind and issuer; 0 when none
// of them has a folio yet. Asks the main data module.
int64_t NuevoFolioFactura(TTipoDocumento TipoID, int32_t RUT);

// Removes a stored document and everything attached to it, issued or not, without any check.
void DropFactura(TSqlConnection& Conn, bool Transaccion, int32_t FacturaID);

}  // namespace vorelin
