#pragma once
// The document store: writes one document of any kind (header row in `facturas` and its child
// rows) and reads it back into an object of its own kind class.
//
// Saving runs a fixed order of steps; each step has a label that names it in the error text.
// With AutoCommit true the save runs in a transaction of its own (TSqlTransaction, which joins
// one the caller already holds); with AutoCommit false the store never begins, commits or rolls
// back: the caller's transaction (if any) decides.
//
// A duplicate key in any step (the folio of the header, or a key of a child row) is recognised
// by the server's duplicate-key code and raised as EVorelinErrorFolioDuplicado; the document's
// folio becomes 0 and, when the insert was rolled back, the document's id goes back to what it
// was before the insert.
//
// The steps always run in one transaction: the store's own with AutoCommit, or when the caller
// has none open. When the reply of the store's COMMIT is lost, the store asks the database
// whether the transaction was applied (the header row under its id, kind, issuer and folio for
// an insert; the customs row the save wrote for an update): applied, the save succeeds and the
// document keeps its id; not applied, it fails as a save that did not happen; when even that
// cannot be found out, EVorelinResultadoGuardadoIncierto, and the document keeps its id.
//
// The store works on the connection it is given. The logged-in user (seller and last editor of
// a document) is supplied by the application shell through SetProveedorUsuarioDocumentos; the
// installation company is the global setup's tax identifier.

#include "base/Exception.h"
#include "model/Documento.h"
#include "model/TipoDocumento.h"
#include "platform/sql/SqlConnection.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace vorelin {

class TUser;
class TSqlQuery;

VORELIN_DECLARE_EXCEPTION(EVorelinErrorFolioDuplicado, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinErrorInicializandoDAO, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinDocumentoNoCorrespondeATitular, Exception);
// No logged-in user is known to the store (the shell has not installed its provider).
VORELIN_DECLARE_EXCEPTION(EVorelinUsuarioNoDisponible, Exception);
// The connection was lost while the save was being committed and it could not be found out
// whether the document was stored.
VORELIN_DECLARE_EXCEPTION(EVorelinResultadoGuardadoIncierto, Exception);

// The logged-in user; nullptr when nobody is logged in.
using TProveedorUsuario = std::function<const TUser*()>;
void SetProveedorUsuarioDocumentos(TProveedorUsuario Proveedor);

class TDAOFactura {
 public:
  // Wraps a document the caller keeps (OwnDoc false).
  TDAOFactura(TSqlConnection& Conn, TDocumento* Factura);
  // Reads a stored document; the store owns it.
  TDAOFactura(TSqlConnection& Conn, int32_t ID, bool Shallow);
  // A full read whose DTE XML is loaded with NormalizeNEL true.
  static std::unique_ptr<TDAOFactura> LeerDocumentoConDteSinEspacios(TSqlConnection& Conn, int32_t ID);
  virtual ~TDAOFactura();
  TDAOFactura(const TDAOFactura&) = delete;
  TDAOFactura& operator=(const TDAOFactura&) = delete;

  // Frees the document when owned, then forgets it.
  void Clear();
  TDocumento* factura() const { return FFact; }
  bool OwnDoc() const { return FOwnDoc; }
  void SetOwnDoc(bool v) { FOwnDoc = v; }

  // Update when the document has an id greater than 0, otherwise Insert.
  void Save(bool AutoCommit, bool RedoStock);
  virtual void Insert(bool AutoCommit);
  // RedoStock false keeps the stored lines, their taxes and change-of-subject rows.
  void Update(bool AutoCommit, bool RedoStock);

  bool Read(int32_t Factura_ID, bool Shallow, bool NormalizeNEL);

  // Reads and hands the document itself to the caller.
  static std::unique_ptr<TDocumento> CreateFactura(TSqlConnection& Conn, int32_t ID, bool Shallow);
  // A new empty document of the class of the kind.
  static std::unique_ptr<TDocumento> CreateDoc(TTipoDocumento Tipo);
  // The payment forms used so far, keyed 1, 2, 3 … in the order the rows come.
  static std::unique_ptr<TListaFormaDePago> ReadLookupFormaDePago(TSqlConnection& Conn);

 protected:
  virtual void InsertarEncabezado();
  virtual void GuardarMontosBrutos();

 private:
  void ActualizarEncabezado();
  // Commits the store's transaction; after a lost reply, finds out whether it was applied.
  void Confirmar(TSqlTransaction& Tx, bool Insercion);
  void ActualizarReferenciasDocumento();
  void EjecutarNombrada(const QString& Nombre, const QString& Parametro);

  // Child rows (DAOFacturaDetalle.cpp).
  void InsertarDetalle();
  void InsertarDescuentos();
  void InsertarTransporte();
  void InsertarCamposExtra();
  void InsertarReferencias();
  void InsertarComisiones();
  void InsertarDatosAduana();
  TDocumento::TListaDetalles LeerDetalle(int32_t FacturaID);
  void LeerImpuestosDetalle(int32_t FacturaID, TDocumento::TListaDetalles& Lineas);
  void LeerDescuentos(int32_t FacturaID);
  void LeerComisiones(int32_t FacturaID);
  void LeerDatosAduana(int32_t FacturaID);
  void LeerReferencias(int32_t FacturaID);

  void LeerEncabezado(int32_t Factura_ID, bool Shallow, bool NormalizeNEL);
  void LeerDTE(TSqlQuery& q, bool NormalizeNEL);
  void LeerRegistraStock();

  TSqlConnection& FConn;
  TDocumento* FFact = nullptr;
  bool FOwnDoc = false;
  int64_t FAduanaEscrita = 0;  // id of the customs row the running save wrote
};

// Save through a store; every failure propagates. Returns true.
bool GuardarFactura(TSqlConnection& Conn, TDocumento& Factura, bool AutoCommit, bool RedoStock);
bool GuardarFactura(TDocumento& Factura, bool AutoCommit, bool RedoStock);
// Updates the stored document of the same kind, issuer and folio; false when there is none. A
// duplicate-folio failure is raised again with the document's folio as it was.
bool ActualizarFacturaPorFolio(TSqlConnection& Conn, TDocumento& Doc, bool AutoCommit, bool RedoStock);
bool ActualizarFacturaPorFolio(TDocumento& Doc, bool AutoCommit, bool RedoStock);

// Id of the stored document of that kind, issuer and folio; -1 when none.
int32_t BuscarIDFactura(TSqlConnection& Conn, TTipoDocumento TipoDoc, int32_t RutEmisor, int64_t Folio);
// A copy of the stored document, of the class of its kind; the caller owns it.
std::unique_ptr<TDocumento> LeerFactura(TSqlConnection& Conn, int32_t ID, bool Shallow);
// nullptr when no such document is stored.
std::unique_ptr<TDocumento> LeerFacturaPorFolio(TSqlConnection& Conn, TTipoDocumento TipoDoc,
                                                int32_t RutEmisor, bool Shallow, int64_t Folio);

}  // namespace vorelin
