/*
 * Holds the single program-wide data module and the look-ups it runs over its one connection.
 * Connecting goes through SetupConnection, which takes the parameters from the settings, then
 * opens the connection, reads the stored schema version, runs the installed upgrade and checks the
 * version. Until DatabaseConnect sets FSetup, the before-connect hook keeps the connection from
 * connecting. Look-ups build a TSqlQuery from a fixed text or a named statement, bind its
 * parameters and usually open it before handing it over. A private policy handles a lost
 * connection by reading the automation flag and the question callback at that moment.
 */
#include "db/MainDataModule.h"

#include "core/Settings.h"
#include "core/User.h"
#include "db/ActualizacionBaseDatos.h"
#include "db/NamedStatements.h"
#include "db/VersionBaseDatos.h"

#include <spdlog/spdlog.h>

namespace vorelin {

namespace {
// Set only through SetMainDataModule and cleared by the registered module's destructor;
// MainDataModule() raises while it is null.
TMainDataModule* gMainDataModule = nullptr;

// max(folio)+1 over the issuer's documents of that kind: with folios 5 and 7 stored the row holds
// 8; with none, max is NULL and so is Folio, which the caller has to handle.
const QString kNuevoFolio = QStringLiteral(
    "select max(factura_folio) + 1 as Folio from facturas a join factura_tipo_lookup b on "
    "a.factura_tipo_lookup_id = b.id where factura_tipo_lookup_id = :id and factura_rut_emisor = :rut ");

// One row per document with that kind, issuer and folio; an empty result means the folio is
// unused.
const QString kFacturaFolio = QStringLiteral(
    "SELECT factura_id FROM facturas where   factura_tipo_lookup_id = :id   and factura_rut_emisor = :rut   "
    "and "
    "factura_folio = :folio");

const QString kLibroGuias = QStringLiteral(
    "SELECT factura_folio, factura_nula, factura_motivo_guia, factura_fecha, empresas_empresa_rut, "
    "factura_nombre_empresa, factura_neto, factura_porcentaje_iva, factura_iva, factura_total, "
    "factura_tipo_doc_ref_guia, factura_doc_ref_guia, factura_fecha_doc_ref_guia FROM facturas "
    "WHERE factura_tipo_lookup_id = 15 AND factura_folio IS NOT NULL AND factura_rut_emisor = :rut "
    "ORDER BY factura_folio");

// declaradas selects documents already in a purchase or sales book, otherwise those in neither.
// todas uses the fixed list of kinds and needs no parameter; otherwise :tipo must be bound.
// coalesce turns both columns into today's date when no document matches.
QString validRangesSql(bool declaradas, bool todas) {
  QString sql = QStringLiteral(
      "SELECT coalesce(min(factura_fecha), curdate()) AS desde, coalesce(max(factura_fecha), curdate()) AS "
      "hasta "
      "FROM facturas WHERE factura_folio IS NOT NULL AND ");
  sql += declaradas ? QStringLiteral("(libros_folio_compras IS NOT NULL OR libros_folio_ventas IS NOT NULL)")
                    : QStringLiteral("libros_folio_compras IS NULL AND libros_folio_ventas IS NULL");
  sql += todas ? QStringLiteral(" AND factura_tipo_lookup_id IN (1, 3, 6, 7, 8, 9, 10, 12, 13, 14)")
               : QStringLiteral(" AND factura_tipo_lookup_id = :tipo");
  return sql;
}

// The (table, field, id field) lists windows may read whole. Names never come from anywhere
// else: anything not listed here raises.
struct TTablaComoTextos {
  const char* Tabla;
  const char* Campo;
  const char* CampoId;
  const char* Sql;
};
const TTablaComoTextos kTablasComoTextos[] = {
    {"factura_tipo_lookup", "abbr", "id", "SELECT abbr AS valor, id AS id FROM factura_tipo_lookup"},
    {"factura_tipo_lookup", "tipo", "id", "SELECT tipo AS valor, id AS id FROM factura_tipo_lookup"},
    {"ciudades", "ciudad_descripcion", "ciudad_id",
     "SELECT ciudad_descripcion AS valor, ciudad_id AS id FROM ciudades"},
    {"comunas", "comuna_descripcion", "comuna_id",
     "SELECT comuna_descripcion AS valor, comuna_id AS id FROM comunas"},
    {"impuestos_variables", "nombre", "id", "SELECT nombre AS valor, id AS id FROM impuestos_variables"},
    {"tipo_evento", "tipo_evento_descripcion", "tipo_evento_id",
     "SELECT tipo_evento_descripcion AS valor, tipo_evento_id AS id FROM tipo_evento"},
};

// The caller's names are only compared with the fixed triples and never placed in the SQL. The
// first matching triple wins, and an empty campoId matches any id field, so
// ("factura_tipo_lookup", "tipo", "") gives the second entry.
QString TablaComoTextosSql(const QString& tabla, const QString& campo, const QString& campoId) {
  for (const TTablaComoTextos& t : kTablasComoTextos) {
    if (tabla == QLatin1String(t.Tabla) && campo == QLatin1String(t.Campo) &&
        (campoId.isEmpty() || campoId == QLatin1String(t.CampoId)))
      return QString::fromLatin1(t.Sql);
  }
  throw Exception(QStringLiteral("Tabla o campo no permitido: \"%1.%2\"").arg(tabla, campo));
}

// Narrows a 64-bit value for a 32-bit parameter: for example 3000000000 given as "RUT" raises "RUT
// fuera de rango: 3000000000" instead of wrapping.
int32_t as32(int64_t v, const char* what) {
  if (v < INT32_MIN || v > INT32_MAX)
    throw Exception(QStringLiteral("%1 fuera de rango: %2").arg(QLatin1String(what)).arg(v));
  return static_cast<int32_t>(v);
}
}  // namespace

const QString TMainDataModule::MensajeConexionPerdida =
    QStringLiteral("La conexión con el servidor se ha perdido, ¿desea reconectar?");

// Restores a lost connection as the module decides: automation mode retries at once without
// a question (a bounded number of times); windows ask the user.
class TMainDataModule::TPoliticaReconexion : public IReconnectPolicy {
 public:
  explicit TPoliticaReconexion(TMainDataModule& owner)
      : FOwner(owner), FRetry(kReintentosAutomatizacion, 500) {}
  // The flags are read on every loss, so a mode or callback set after construction takes effect.
  // In automation mode the bounded retry decides from the attempt number; otherwise every attempt
  // asks again, and with no callback the statement fails at once.
  TReconnectAction ConnectionLost(int attempt) override {
    if (FOwner.FModoAutomatizacion) return FRetry.ConnectionLost(attempt);
    if (!FOwner.FPreguntaReconexion) return TReconnectAction::Fail;
    return FOwner.FPreguntaReconexion(MensajeConexionPerdida) ? TReconnectAction::Retry
                                                              : TReconnectAction::Fail;
  }

 private:
  TMainDataModule& FOwner;
  TBoundedRetryPolicy FRetry;
};

TMainDataModule::TMainDataModule() {
  // Nothing connects before DatabaseConnect has filled the parameters.
  FMainConnection.setBeforeConnect([this] { return FSetup; });
  // The policy keeps a reference to this module, so the module must outlive any use of the
  // connection's policy.
  FMainConnection.setReconnectPolicy(std::make_shared<TPoliticaReconexion>(*this));
  // An older database is upgraded on connect (with the user's consent).
  InstalarActualizador(*this);
}

TMainDataModule::~TMainDataModule() {
  // Clears the global only when it points at this module, so destroying another module leaves the
  // registered one in place.
  if (gMainDataModule == this) gMainDataModule = nullptr;
}

void TMainDataModule::SetupConnection(TSqlConnection& Conn) {
  // The connection is closed and emptied before the settings are checked, so with no settings it
  // stays closed without parameters when the call raises.
  Conn.close();
  Conn.clearParams();
  if (!FSettings)
    throw EVorelinErrorConexionBaseDatos(QStringLiteral("No hay configuración de base de datos cargada"));
  TSqlConnectionParams p;
  p.Schema = FSettings->Schema;
  p.Username = FSettings->Username;
  p.Password = FSettings->Password;
  p.Host = FSettings->Host;
  p.Port = FSettings->Port;
  Conn.setParams(p);
}

bool TMainDataModule::DatabaseConnect() {
  SetupConnection(FMainConnection);
  // Set before opening, because the before-connect hook returns this flag.
  FSetup = true;
  // A failure of the database engine while connecting, reading the version or building the
  // upgrade script (its two look-ups) becomes the connection error; the upgrade's and the
  // version check's own failures pass through as they are.
  auto conexion = [this](const ESqlError& e) {
    spdlog::error("database connect failed: {}", e.message().toStdString());
    return EVorelinErrorConexionBaseDatos(
        QStringLiteral(
            "No es posible conectar con el servidor de base de datos \r\nespecificado: \"%1\". Por favor "
            "verifique que los \r\nparámetros de conexión sean correctos y reintente.")
            .arg(FSettings ? FSettings->Host : QString()));
  };
  try {
    // When open returns false the call ends with false and no exception; the version read, the
    // upgrade and the check run only on an open connection.
    if (!FMainConnection.open()) return false;
    const int version = LeerVersionBaseDatos(FMainConnection);
    if (FActualizador) FActualizador(version, FMainConnection);
    VerificarVersionBaseDatos(FMainConnection);
  } catch (const ESqlError& e) {
    throw conexion(e);
  }
  // Reports the state after the upgrade and the check have run rather than assuming the connection
  // is still open.
  return FMainConnection.isOpen();
}

std::unique_ptr<TSqlQuery> TMainDataModule::LookupNuevoFolio(int32_t TipoID, int32_t Rut) {
  auto q = std::make_unique<TSqlQuery>(FMainConnection, kNuevoFolio);
  q->setInt(QStringLiteral("id"), TipoID);
  q->setInt(QStringLiteral("rut"), Rut);
  q->open();
  return q;
}

std::unique_ptr<TSqlQuery> TMainDataModule::LookupFacturaFolio(int64_t Tipo, int64_t Rut,
                                                               int64_t NumeroFolio) {
  auto q = std::make_unique<TSqlQuery>(FMainConnection, kFacturaFolio);
  // as32 raises before any parameter is bound when Tipo or Rut does not fit in 32 bits; the folio
  // itself is bound as 64-bit.
  q->setInt(QStringLiteral("id"), as32(Tipo, "Tipo de documento"));
  q->setInt(QStringLiteral("rut"), as32(Rut, "RUT"));
  q->setInt64(QStringLiteral("folio"), NumeroFolio);
  q->open();
  return q;
}

std::unique_ptr<TSqlQuery> TMainDataModule::GetLibroGuias(int32_t RUTEmisor) {
  auto q = std::make_unique<TSqlQuery>(FMainConnection, kLibroGuias);
  q->setInt(QStringLiteral("rut"), RUTEmisor);
  q->open();
  return q;
}

std::unique_ptr<TSqlQuery> TMainDataModule::getOmnilistDataSet(int32_t Rut, int32_t Limite,
                                                               const TUser& Usuario, int32_t Periodo) {
  // Only the roles "Agente" and "Usuario" are restricted: both see only documents issued by Rut,
  // and an agent sees only its own as well. Any other role gets no issuer filter, although :rut is
  // still bound because the list's columns use it.
  const bool agente = Usuario.Rol == QLatin1String("Agente");
  const bool soloEmisor = agente || Usuario.Rol == QLatin1String("Usuario");
  auto q = std::make_unique<TSqlQuery>(FMainConnection, SentenciaListaDocumentos(soloEmisor, agente));
  // An agent's list without its own-documents filter would show everyone's documents.
  if (agente && !q->hasParameter(QStringLiteral("usuario_id")))
    throw Exception(QStringLiteral("La lista de documentos no tiene el filtro del usuario"));
  q->setInt(QStringLiteral("rut"), Rut);
  q->setInt(QStringLiteral("limite"), Limite);
  q->setInt(QStringLiteral("year_period"), Periodo);
  if (agente) q->setInt(QStringLiteral("usuario_id"), Usuario.ID);
  return q;
}

std::unique_ptr<TSqlQuery> TMainDataModule::getListaEmpresasDataSet() {
  auto q = NewNamedQuery(FMainConnection, QStringLiteral("adqListaEmpresas"));
  q->open();
  return q;
}

std::unique_ptr<TSqlQuery> TMainDataModule::ProductList() {
  auto q = NewNamedQuery(FMainConnection, QStringLiteral("adqListaProductos"));
  // The price in force is taken at this instant from the client clock and bound as :ts.
  q->setDateTime(QStringLiteral("ts"), QDateTime::currentDateTime());
  q->open();
  return q;
}

std::unique_ptr<TSqlQuery> TMainDataModule::StockList(int32_t ProductoID) {
  auto q = NewNamedQuery(FMainConnection, QStringLiteral("adqInventario"));
  q->setInt(QStringLiteral("producto_id"), ProductoID);
  q->open();
  return q;
}

std::unique_ptr<TSqlQuery> TMainDataModule::LoadUser(const QString& Username, const QString& Digest) {
  auto q = NewNamedQuery(FMainConnection, QStringLiteral("adqUsuario"));
  q->setText(QStringLiteral("user"), Username);
  q->setText(QStringLiteral("digest"), Digest);
  q->open();
  return q;
}

std::unique_ptr<TSqlQuery> TMainDataModule::LoadUserList(int32_t Limit) {
  // A negative limit admits every row.
  QString sql = NamedStatement(QStringLiteral("adqUsuarios")).Statements.front();
  if (Limit >= 0) sql += QStringLiteral(" LIMIT :limite");
  auto q = std::make_unique<TSqlQuery>(FMainConnection, sql);
  if (Limit >= 0) q->setInt(QStringLiteral("limite"), Limit);
  q->open();
  return q;
}

void TMainDataModule::getCiudades(QStringList& Dst) {
  // Appends to Dst in id order without clearing it first.
  TSqlQuery q(FMainConnection, QStringLiteral("SELECT ciudad_descripcion FROM ciudades ORDER BY ciudad_id"));
  q.open();
  while (q.next()) Dst << q.asString(QStringLiteral("ciudad_descripcion"));
}

void TMainDataModule::getComunas(QStringList& Dst) {
  TSqlQuery q(FMainConnection, QStringLiteral("SELECT comuna_descripcion FROM comunas ORDER BY comuna_id"));
  q.open();
  while (q.next()) Dst << q.asString(QStringLiteral("comuna_descripcion"));
}

void TMainDataModule::getTableAsStrings(const QString& TableName, const QString& FieldName, QStringList& Dst,
                                        QList<int>* DstIds, const QString& IDFieldName) {
  const QString sql = TablaComoTextosSql(TableName, FieldName, IDFieldName);
  TSqlQuery q(FMainConnection, sql);
  q.open();
  while (q.next()) {
    Dst << q.asString(QStringLiteral("valor"));
    // Ids are collected only when both an id field name and DstIds are given, so DstIds stays
    // index-aligned with the values this call appends to Dst.
    if (!IDFieldName.isEmpty() && DstIds) DstIds->append(q.asInt(QStringLiteral("id")));
  }
}

void TMainDataModule::GetValidRanges(QDate& dtFrom, QDate& dtTo, bool Declaradas, int32_t TipoDoc) {
  // TipoDoc -1 selects the fixed list of kinds, and no :tipo is bound.
  TSqlQuery q(FMainConnection, validRangesSql(Declaradas, TipoDoc == -1));
  if (TipoDoc != -1) q.setInt(QStringLiteral("tipo"), TipoDoc);
  q.open();
  // The aggregate returns one row even when nothing matches, so the outputs then both become
  // today; they stay unchanged only when no row comes back at all.
  if (q.next()) {
    dtFrom = q.asDate(QStringLiteral("desde"));
    dtTo = q.asDate(QStringLiteral("hasta"));
  }
}

void TMainDataModule::SaveReadEmail(const QList<TMensajeLeido>& List) {
  // An empty list opens no transaction.
  if (List.isEmpty()) return;
  TSqlTransaction tx(FMainConnection);
  // One prepared insert is rebound for every message and all rows commit together. A message whose
  // raw source has kMaximoFuenteCorreo bytes or more is skipped, not truncated.
  auto q = NewNamedQuery(FMainConnection, QStringLiteral("adcInsertReadEmail"));
  for (const TMensajeLeido& m : List) {
    if (m.Fuente.size() >= kMaximoFuenteCorreo) continue;
    q->setText(QStringLiteral("id"), m.Id);
    q->setDateTime(QStringLiteral("date"), m.Fecha);
    q->setText(QStringLiteral("subject"), m.Asunto);
    q->setText(QStringLiteral("sender"), m.Remitente);
    q->setBlob(QStringLiteral("src"), m.Fuente);
    q->execute();
  }
  // Reached only after every message has been executed; an exception from execute leaves the
  // function before the commit.
  tx.commit();
}

TMainDataModule& MainDataModule() {
  if (!gMainDataModule) throw Exception(QStringLiteral("El módulo de datos no ha sido creado"));
  return *gMainDataModule;
}

bool HasMainDataModule() {
  return gMainDataModule != nullptr;
}

// Stores the pointer without taking ownership; passing nullptr makes MainDataModule() raise again.
void SetMainDataModule(TMainDataModule* module) {
  gMainDataModule = module;
}

}  // namespace vorelin
