#pragma once
// The company store: reads a company with its addresses by tax identifier number, from the
// installation's own tables (empresas, direcciones) or from the stored registry of electronic
// issuers (empresas_sii, direcciones_sii), and writes a company with its addresses.
//
// Transactions: AutoCommit true runs the write in a transaction of its own (joining one the
// caller holds); false runs it in the caller's transaction and neither commits nor rolls back,
// so a failure leaves the caller's transaction for the caller to decide (with no transaction
// open, the write still gets one of its own, so that it is stored whole or not at all).

#include "base/Exception.h"
#include "model/Empresa.h"
#include "model/IEmpresaFactory.h"
#include "platform/sql/SqlConnection.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace vorelin {

VORELIN_DECLARE_EXCEPTION(EVorelinEmpresaDuplicada, Exception);

class TDAOEmpresa {
 public:
  // Empresa is the company to write (not owned; may be nullptr for a read).
  TDAOEmpresa(TSqlConnection& conn, TEmpresa* Empresa = nullptr) : FConn(conn), FEmpresa(Empresa) {}

  // Read into a company owned by the store (see TomarEmpresa). A number that is not stored
  // gives an empty company: Rut 0, empty texts, no addresses. The first address row (the
  // stored main one) is the main and assigned address; equal addresses are listed once.
  void Leer(int32_t RUT);
  void LeerSII(int32_t RUT);

  // Inserts the company with every listed address (each address gets its new id). A tax
  // identifier already stored raises EVorelinEmpresaDuplicada "Empresa duplicada (<RUT>)"
  // and writes nothing.
  void Insertar(bool AutoCommit);
  // Updates the company, its exchange mailbox and its addresses: listed addresses with an id
  // are updated, the others inserted; when some listed address has an id, the company's
  // stored addresses that are not listed are deleted.
  void Actualizar(bool AutoCommit);
  // Insertar; an existing company is updated instead.
  void Guardar(bool AutoCommit);

  // The company to write, or the one read last.
  TEmpresa* Empresa() const { return FEmpresa; }
  // Hands the company read last to the caller (nullptr when nothing was read).
  std::unique_ptr<TEmpresa> TomarEmpresa();

 private:
  void LeerDe(const QString& empresaQuery, const QString& direccionesQuery, int32_t RUT);
  void InsertarDireccion(TDireccion& d);

  TSqlConnection& FConn;
  TEmpresa* FEmpresa;
  std::unique_ptr<TEmpresa> FLeida;
};

// Each runs one store operation. The connection-less forms work on the program-wide data
// module's MainConnection.
std::unique_ptr<TEmpresa> LeerEmpresa(TSqlConnection& conn, int32_t RUT);
std::unique_ptr<TEmpresa> LeerEmpresa(int32_t RUT);
std::unique_ptr<TEmpresa> LeerEmpresaSII(TSqlConnection& conn, int32_t RUT);
std::unique_ptr<TEmpresa> LeerEmpresaSII(int32_t RUT);
// The company of the number in the text (the check digit is not verified); nullptr when the
// text holds no number greater than 0.
std::unique_ptr<TEmpresa> LeerEmpresaPorRut(TSqlConnection& conn, const QString& Rut);
std::unique_ptr<TEmpresa> LeerEmpresaPorRut(const QString& Rut);
// Guardar; failures propagate. Returns true.
bool GuardarEmpresa(TSqlConnection& conn, TEmpresa& Empresa, bool AutoCommit);
bool GuardarEmpresa(TEmpresa& Empresa, bool AutoCommit);
// Insertar; true when inserted or already stored, false on any other failure (swallowed
// after being logged).
[[nodiscard]] bool IntentarInsertarEmpresa(TSqlConnection& conn, TEmpresa& Empresa, bool AutoCommit);
[[nodiscard]] bool IntentarInsertarEmpresa(TEmpresa& Empresa, bool AutoCommit);
// Insertar; an existing company is left alone; other failures propagate. Returns true.
bool InsertarEmpresaSiNoExiste(TSqlConnection& conn, TEmpresa& Empresa, bool AutoCommit);
bool InsertarEmpresaSiNoExiste(TEmpresa& Empresa, bool AutoCommit);
// Replaces the exchange mailbox of the issuer-registry row of that number (no row, no
// change). No transaction of its own.
void ActualizarCasillaIntercambio(TSqlConnection& conn, int32_t RUT, const QString& Email);
void ActualizarCasillaIntercambio(int32_t RUT, const QString& Email);

// Companies through LeerEmpresa on the given connection (MainConnection when none).
class TEmpresaFactory : public IEmpresaFactory {
 public:
  TEmpresaFactory() = default;
  explicit TEmpresaFactory(TSqlConnection& conn) : FConn(&conn) {}
  std::unique_ptr<TEmpresa> GetEmpresa(int32_t RUT) override;

 private:
  TSqlConnection* FConn = nullptr;
};

IEmpresaFactoryPtr GetEmpresaFactory();

}  // namespace vorelin
