/*
 * Reads and writes companies for the store. A read runs a named company query and, only when that
 * row is found, a named address query, then keeps the built TEmpresa in FLeida until TomarEmpresa
 * hands it over; FEmpresa points at the company to write or at the one read last. Insertar writes
 * the company row and then each address. Actualizar rewrites the row and the exchange mailbox,
 * deletes unlisted addresses, then updates or inserts the listed ones. Guardar tries Insertar and
 * falls back to Actualizar on a duplicate. The free functions each run one short-lived DAO, and
 * the connection-less forms use mainConnection().
 */
#include "db/DAOEmpresa.h"

#include "core/RUT.h"
#include "db/DAOComun.h"
#include "db/MainDataModule.h"
#include "db/NamedStatements.h"
#include "platform/sql/SqlQuery.h"

#include <spdlog/spdlog.h>

#include <optional>

namespace vorelin {

namespace {

// Bound name shared by both read queries, the address insert, the company update and the address
// delete.
const QString kRut = QStringLiteral("rut");

// The company's stored addresses that are not among the listed ids: one bound parameter per
// id, the placeholders made here (never any value in the text).
QString borrarDireccionesNoListadasSql(qsizetype count) {
  // With count 2 the text ends "direccion_id NOT IN (:id_0, :id_1)". A count of 0 would leave "NOT
  // IN ()", so Actualizar only calls it with at least one id.
  QString sql =
      QStringLiteral("DELETE FROM direcciones WHERE empresas_empresa_rut = :rut AND direccion_id NOT IN (");
  for (qsizetype i = 0; i < count; ++i) {
    if (i > 0) sql += QStringLiteral(", ");
    sql += QStringLiteral(":id_%1").arg(i);
  }
  sql += QLatin1Char(')');
  return sql;
}

// Turns the driver's last insert id into an address id. It fails when the value is missing, not
// numeric, zero or negative, or above INT32_MAX, so a bad id is never written back into an
// address.
int32_t idGenerado(const TSqlQuery& q) {
  bool ok = false;
  const qlonglong id = q.lastInsertId().toLongLong(&ok);
  if (!ok || id <= 0 || id > INT32_MAX)
    throw Exception(QStringLiteral("La base de datos no entregó el identificador de la dirección"));
  return static_cast<int32_t>(id);
}

}  // namespace

std::unique_ptr<TEmpresa> TDAOEmpresa::TomarEmpresa() {
  // FEmpresa is cleared only when it points at the company being handed over, so it never points
  // into memory the caller now owns. A company given to the constructor stays in place.
  if (FLeida && FEmpresa == FLeida.get()) FEmpresa = nullptr;
  return std::move(FLeida);
}

void TDAOEmpresa::Leer(int32_t RUT) {
  LeerDe(QStringLiteral("adqEmpresa"), QStringLiteral("adqDirecciones"), RUT);
}

void TDAOEmpresa::LeerSII(int32_t RUT) {
  LeerDe(QStringLiteral("adqEmpresaSII"), QStringLiteral("adqDireccionesSII"), RUT);
}

// The two query names pick the source tables (own or issuer registry). Both queries bind the
// number under kRut.
void TDAOEmpresa::LeerDe(const QString& empresaQuery, const QString& direccionesQuery, int32_t RUT) {
  auto qe = NewNamedQuery(FConn, empresaQuery);
  qe->setInt(kRut, RUT);
  qe->open();
  std::unique_ptr<TEmpresa> e;
  const bool encontrada = qe->next();
  if (encontrada) {
    e = std::make_unique<TEmpresa>(
        qe->asInt(QStringLiteral("RUT")), qe->asString(QStringLiteral("Nombre")),
        qe->asString(QString::fromUtf8("Razón social")), qe->asString(QStringLiteral("Giro")),
        qe->asString(QStringLiteral("Email")), qe->asString(QString::fromUtf8("Teléfono")),
        qe->asString(QStringLiteral("Email Intercambio DTE")));
  } else {
    // A number that is not found yields a default-built company, so callers always get an object,
    // never nullptr.
    e = std::make_unique<TEmpresa>();
  }
  qe->close();

  // A company that is not stored has no addresses, even if orphan address rows carry the number.
  if (encontrada) {
    auto qd = NewNamedQuery(FConn, direccionesQuery);
    qd->setInt(kRut, RUT);
    qd->open();
    bool primera = true;
    while (qd->next()) {
      TDireccion d(
          qd->asString(QStringLiteral("direccion_desc")), qd->asString(QStringLiteral("direccion_comuna")),
          qd->asString(QStringLiteral("direccion_ciudad")), qd->asString(QStringLiteral("direccion_pais")));
      d.SetId(qd->asInt(QStringLiteral("direccion_id")));
      d.SetPrincipal(primera);  // the query lists the stored main address first
      primera = false;
      e->AddDireccion(d);
    }
    qd->close();
  }
  // Any company read earlier is dropped. FEmpresa now points at the new one, so a following
  // Insertar or Actualizar writes the company just read.
  FLeida = std::move(e);
  FEmpresa = FLeida.get();
}

// FEmpresa must be set. The generated id is written back into the address, so a later Actualizar
// updates that row instead of inserting it again.
void TDAOEmpresa::InsertarDireccion(TDireccion& d) {
  auto q = NewNamedQuery(FConn, QStringLiteral("adcInsertarDireccion"));
  q->setInt(kRut, FEmpresa->Rut());
  q->setText(QStringLiteral("direccion"), d.Direccion());
  q->setText(QStringLiteral("comuna"), d.Comuna());
  q->setText(QStringLiteral("pais"), d.Pais());
  q->setText(QStringLiteral("ciudad"), d.Ciudad());
  q->setBool(QStringLiteral("direccion_principal"), d.Principal());
  q->execute();
  d.SetId(idGenerado(*q));
}

void TDAOEmpresa::Insertar(bool AutoCommit) {
  if (!FEmpresa) throw Exception(QStringLiteral("No hay empresa que guardar"));
  // Without AutoCommit the caller's transaction holds the writes; with none open, one of our
  // own keeps a failure from leaving half a company stored.
  std::optional<TSqlTransaction> tx;
  if (AutoCommit || !FConn.inTransaction()) tx.emplace(FConn);
  auto q = NewNamedQuery(FConn, QStringLiteral("adcInsertarEmpresa"));
  q->setInt(QStringLiteral("empresa_rut"), FEmpresa->Rut());
  q->setText(QStringLiteral("empresa_nombre"), FEmpresa->Nombre());
  q->setText(QStringLiteral("empresa_razon_social"), FEmpresa->RazonSocial());
  q->setText(QStringLiteral("empresa_giro"), FEmpresa->Giro());
  q->setText(QStringLiteral("empresa_email"), FEmpresa->Email());
  q->setText(QStringLiteral("empresa_fono"), FEmpresa->Fono());
  try {
    q->execute();
  } catch (const ESqlError& e) {
    if (!e.isDuplicateKey()) throw;  // the guard rolls back what it owns
    // Nothing was written: leave a surrounding transaction usable for the update that follows.
    if (tx) tx->commit();
    throw EVorelinEmpresaDuplicada(QStringLiteral("Empresa duplicada (%1)").arg(FEmpresa->RutFormato()));
  }
  // The addresses are written only after the company row, and only when that insert did not fail.
  for (const auto& d : FEmpresa->Direcciones()) InsertarDireccion(*d);
  if (tx) tx->commit();
}

void TDAOEmpresa::Actualizar(bool AutoCommit) {
  if (!FEmpresa) throw Exception(QStringLiteral("No hay empresa que guardar"));
  // Without AutoCommit the caller's transaction holds the writes; with none open, one of our
  // own keeps a failure from leaving half a company stored.
  std::optional<TSqlTransaction> tx;
  if (AutoCommit || !FConn.inTransaction()) tx.emplace(FConn);

  auto q = NewNamedQuery(FConn, QStringLiteral("adcUpdateEmpresa"));
  q->setText(QStringLiteral("empresa_nombre"), FEmpresa->Nombre());
  q->setText(QStringLiteral("empresa_razon_social"), FEmpresa->RazonSocial());
  q->setText(QStringLiteral("empresa_giro"), FEmpresa->Giro());
  q->setText(QStringLiteral("empresa_email"), FEmpresa->Email());
  q->setText(QStringLiteral("empresa_fono"), FEmpresa->Fono());
  q->setInt(kRut, FEmpresa->Rut());
  q->execute();

  // The mailbox update runs inside the same transaction as the company row.
  ActualizarCasillaIntercambio(FConn, FEmpresa->Rut(), FEmpresa->EmailIntercambioDTE());

  // Only addresses already stored (id > 0) count as listed. New ones have no id yet.
  QList<int32_t> ids;
  for (const auto& d : FEmpresa->Direcciones())
    if (d->Id() > 0) ids << d->Id();
  if (!ids.isEmpty()) {
    // The delete runs before any address is inserted. New rows get ids that are not in the list,
    // so inserting them first would make this statement delete them.
    TSqlQuery del(FConn, borrarDireccionesNoListadasSql(ids.size()));
    del.setInt(kRut, FEmpresa->Rut());
    for (qsizetype i = 0; i < ids.size(); ++i) del.setInt(QStringLiteral("id_%1").arg(i), ids[i]);
    del.execute();
  }

  for (const auto& d : FEmpresa->Direcciones()) {
    if (d->Id() > 0) {
      auto u = NewNamedQuery(FConn, QStringLiteral("adcUpdateDireccion"));
      u->setInt(QStringLiteral("direccion_id"), d->Id());
      u->setText(QStringLiteral("direccion_desc"), d->Direccion());
      u->setText(QStringLiteral("direccion_comuna"), d->Comuna());
      u->setText(QStringLiteral("direccion_pais"), d->Pais());
      u->setText(QStringLiteral("direccion_ciudad"), d->Ciudad());
      u->setBool(QStringLiteral("direccion_principal"), d->Principal());
      u->execute();
    } else {
      InsertarDireccion(*d);
    }
  }
  if (tx) tx->commit();
}

// On a duplicate, Insertar has written nothing and has already closed any transaction of its own,
// so Actualizar starts clean.
void TDAOEmpresa::Guardar(bool AutoCommit) {
  try {
    Insertar(AutoCommit);
  } catch (const EVorelinEmpresaDuplicada&) {
    Actualizar(AutoCommit);
  }
}

// ---- unit procedures

std::unique_ptr<TEmpresa> LeerEmpresa(TSqlConnection& conn, int32_t RUT) {
  // The DAO dies at the end of the call, so the company must be taken out with TomarEmpresa first.
  TDAOEmpresa dao(conn);
  dao.Leer(RUT);
  return dao.TomarEmpresa();
}

std::unique_ptr<TEmpresa> LeerEmpresa(int32_t RUT) {
  return LeerEmpresa(mainConnection(), RUT);
}

std::unique_ptr<TEmpresa> LeerEmpresaSII(TSqlConnection& conn, int32_t RUT) {
  TDAOEmpresa dao(conn);
  dao.LeerSII(RUT);
  return dao.TomarEmpresa();
}

std::unique_ptr<TEmpresa> LeerEmpresaSII(int32_t RUT) {
  return LeerEmpresaSII(mainConnection(), RUT);
}

std::unique_ptr<TEmpresa> LeerEmpresaPorRut(TSqlConnection& conn, const QString& Rut) {
  const TRUT r(Rut);
  // A text that parses to no positive number returns before any query runs.
  if (r.rut() <= 0) return nullptr;
  return LeerEmpresa(conn, r.rut());
}

std::unique_ptr<TEmpresa> LeerEmpresaPorRut(const QString& Rut) {
  return LeerEmpresaPorRut(mainConnection(), Rut);
}

bool GuardarEmpresa(TSqlConnection& conn, TEmpresa& Empresa, bool AutoCommit) {
  // Never returns false: every failure leaves as an exception.
  TDAOEmpresa(conn, &Empresa).Guardar(AutoCommit);
  return true;
}

bool GuardarEmpresa(TEmpresa& Empresa, bool AutoCommit) {
  return GuardarEmpresa(mainConnection(), Empresa, AutoCommit);
}

bool IntentarInsertarEmpresa(TSqlConnection& conn, TEmpresa& Empresa, bool AutoCommit) {
  try {
    TDAOEmpresa(conn, &Empresa).Insertar(AutoCommit);
    return true;
  } catch (const EVorelinEmpresaDuplicada&) {
    return true;
  } catch (const Exception& e) {
    // Any other store exception is logged and reported as false; exceptions outside Exception
    // still propagate.
    spdlog::warn("company {} not inserted: {}", Empresa.Rut(), e.message().toStdString());
    return false;
  }
}

bool IntentarInsertarEmpresa(TEmpresa& Empresa, bool AutoCommit) {
  return IntentarInsertarEmpresa(mainConnection(), Empresa, AutoCommit);
}

bool InsertarEmpresaSiNoExiste(TSqlConnection& conn, TEmpresa& Empresa, bool AutoCommit) {
  try {
    TDAOEmpresa(conn, &Empresa).Insertar(AutoCommit);
  } catch (const EVorelinEmpresaDuplicada&) {
  }
  return true;
}

bool InsertarEmpresaSiNoExiste(TEmpresa& Empresa, bool AutoCommit) {
  return InsertarEmpresaSiNoExiste(mainConnection(), Empresa, AutoCommit);
}

void ActualizarCasillaIntercambio(TSqlConnection& conn, int32_t RUT, const QString& Email) {
  auto q = NewNamedQuery(conn, QStringLiteral("adcUpdateCasillaIntercambio"));
  q->setInt(QStringLiteral("empresa_rut"), RUT);
  q->setText(QStringLiteral("empresa_casilla_intercambio"), Email);
  q->execute();
}

void ActualizarCasillaIntercambio(int32_t RUT, const QString& Email) {
  ActualizarCasillaIntercambio(mainConnection(), RUT, Email);
}

std::unique_ptr<TEmpresa> TEmpresaFactory::GetEmpresa(int32_t RUT) {
  // Without a connection given at construction, each company is read on the main connection.
  return FConn ? LeerEmpresa(*FConn, RUT) : LeerEmpresa(RUT);
}

IEmpresaFactoryPtr GetEmpresaFactory() {
  return std::make_shared<TEmpresaFactory>();
}

}  // namespace vorelin
