#pragma once
// The one way every issuing path (the DTE builder, the generation wizard, the mass invoicing,
// the automation server, the receipt issuing) takes the folio of a new document.
//
// Two workstations that merely read "the next folio" get the same one; whoever stores second
// would have stamped, signed and perhaps uploaded a document under a folio that another
// document already carries. So the folio is taken inside the transaction that stores the
// document, before anything is stamped:
//
//   TSqlTransaction tx(Conn);                          // the storing transaction
//   TReservaFolio r = ReservarFolio(Conn, Doc.TipoDocumentoID(), RutEmpresa, FolioPedido);
//   Doc.SetNumeroDeFolio(r.Folio);
//   ... stamp with *r.Folios, build and sign the DTE and its envelope (nothing uploaded) ...
//   GuardarDocumentoYDTE(Conn, Doc, &r.Rango, Envio, -1, EnvioID, false, false, UsuarioID);
//   tx.commit();                                       // the folio is used from here on
//   ... upload, then store the track id ...
//
// ReservarFolio locks the folio's row for the transaction (other transactions skip it and take
// the next free folio instead of waiting); storing the document claims the row with
//   UPDATE sii_factura_electronica SET facturas_factura_id = <document>
//   WHERE <folio and range> AND facturas_factura_id IS NULL
// and requires exactly one changed row (db/DMFolios.h). Rolling the transaction back (any
// failure before the commit) leaves the folio free for the next document. A deadlock or a
// lost connection rolls the whole transaction back on the server: the caller starts the
// issuing again from the beginning, never carries on after such a failure.
//
// Receipts (SII codes 39 and 41) take their folio from the receipt store, which marks it taken
// at once (FoliosBoletas.h).

#include "base/Exception.h"
#include "db/DAODTEXML.h"
#include "model/TipoDocumento.h"
#include "platform/sql/SqlConnection.h"
#include "sii/SII_Folios.h"

#include <cstdint>
#include <memory>

namespace vorelin {

// No free folio of the kind in a usable CAF.
VORELIN_DECLARE_EXCEPTION(EVorelinSinFolios, Exception);

struct TReservaFolio {
  int64_t Folio = -1;
  TRangoFolios Rango;
  std::unique_ptr<TSII_Folios> Folios;  // the CAF that stamps the folio (the caller's)
  // Free folios passed over before this one because a stored document already carries them.
  int Intentos = 0;
};

// Free folios passed over before ReservarFolio gives up.
inline constexpr int kMaximoIntentosReservaFolio = 20;

// Reserves a folio for a new document of the kind issued by RutEmpresa. Conn must be inside
// the transaction that will store the document (otherwise it raises). With FolioPedido > 0
// that folio exactly (waiting while another transaction holds it): EVorelinFolioNoDisponible
// naming it when no range holds it, when another document uses it, or when a stored document
// already carries it. Otherwise the lowest free folio of the usable CAFs that no other
// transaction holds: EVorelinSinFolios "Sin Folios" when there is none, EVorelinFolioNoDisponible
// after MaximoIntentos folios passed over. The CAF raises EVorelinCAFInvalido when it has no
// private key.
TReservaFolio ReservarFolio(TSqlConnection& Conn, TTipoDocumento Tipo, int32_t RutEmpresa,
                            int64_t FolioPedido = 0, int MaximoIntentos = kMaximoIntentosReservaFolio);

}  // namespace vorelin
