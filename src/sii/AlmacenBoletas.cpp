/*
 * Stores electronic receipt folios and issued receipts in three tables. FoliosBoletas holds each
 * imported CAF file, AsignacionFolio holds one row per folio of a range, and StorageBoleta holds
 * one record per taken folio, which an issued receipt later fills. Importing writes the file and
 * all its folio rows in one transaction. A claim takes the lowest free row in a short transaction
 * of its own and may check it against a cached CAF. The store keeps CAF caches and a cursor per
 * code, so that each claim starts after the last row it took.
 */
#include "sii/AlmacenBoletas.h"

#include "bindings/EnvioBOLETA_v11.h"
#include "core/Formato.h"
#include "core/RUT.h"
#include "core/Utils.h"
#include "core/VorelinTypes.h"
#include "db/ActualizacionBaseDatos.h"
#include "db/MainDataModule.h"
#include "model/BoletaElectronica.h"
#include "model/CalculaDetalle.h"
#include "model/FactoryDocumento.h"
#include "platform/sql/SqlError.h"
#include "platform/sql/SqlQuery.h"
#include "sii/BoletaElectronicaXML.h"
#include "sii/DAOSII_Folios.h"
#include "sii/SII_Folios.h"
#include "sii/SII_Internos.h"
#include "sii/SII_Timbre.h"

#include <QBuffer>
#include <QIODevice>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <optional>

namespace vorelin {

namespace {

// The full set of the store's tables; CrearTablasFaltantes creates all of them only when Todas is
// asked for.
const QStringList kTablas = {QStringLiteral("FoliosBoletas"), QStringLiteral("AsignacionFolio"),
                             QStringLiteral("StorageBoleta")};

// Folio rows per insert statement of a CAF import.
constexpr int kFilasPorSentencia = 500;

std::string utf8(const QString& s) {
  // QString::toStdString yields UTF-8, which is the form passed to spdlog here.
  return s.toStdString();
}

bool EsCodigoBoleta(int64_t TipoDTE) {
  // These are the only two SII codes this store accepts; a CAF of any other code is refused on
  // import.
  return TipoDTE == 39 || TipoDTE == 41;
}

void ExigirFueraDeTransaccion(TSqlConnection& Conn) {
  // A claim commits at once: inside someone else's transaction it would be undone with it, and
  // a retry would keep reading that transaction's view of the free rows.
  if (Conn.inTransaction())
    throw Exception(QStringLiteral(
        "Los folios de boleta se toman en una conexión propia del almacén de boletas, fuera de toda transacción"));
}

// ---- Folio rows ---------------------------------------------------------------------------

const QString kColumnasAsignacion = QStringLiteral("ID, TipoDTE, FechaReserva, Identificador, Folio, RNG_D, RNG_H");

// Maps one row selected with kColumnasAsignacion. A NULL FechaReserva leaves that field
// default-constructed, so a free row reads as unreserved.
TAsignacionFolio LeerAsignacion(const TSqlQuery& q) {
  TAsignacionFolio a;
  a.ID = q.asInt64(QStringLiteral("ID"));
  a.TipoDTE = q.asInt(QStringLiteral("TipoDTE"));
  if (!q.isNull(QStringLiteral("FechaReserva"))) a.FechaReserva = q.asDateTime(QStringLiteral("FechaReserva"));
  a.Identificador = q.asString(QStringLiteral("Identificador"));
  a.Folio = q.asInt64(QStringLiteral("Folio"));
  a.RNG_D = q.asInt64(QStringLiteral("RNG_D"));
  a.RNG_H = q.asInt64(QStringLiteral("RNG_H"));
  return a;
}

// The free row of the code with the lowest ID (the order of import). Each of the two minimums
// is read from the index on (TipoDTE, Identificador, ID) at once, however many rows are taken.
std::optional<TAsignacionFolio> PrimerLibre(TSqlConnection& Conn, int32_t TipoDTE) {
  // A free row has a NULL or empty Identificador. The two minimums are kept apart, and COALESCE to
  // the largest 64-bit integer makes a missing one lose in LEAST. Example: NULL minimum 120 and
  // empty minimum 80 give row 80. When both are missing, no ID matches and nothing is returned.
  TSqlQuery q(Conn, QStringLiteral("SELECT ") + kColumnasAsignacion +
                        QStringLiteral(
                            " FROM AsignacionFolio WHERE ID = LEAST("
                            "COALESCE((SELECT MIN(ID) FROM AsignacionFolio WHERE TipoDTE = :tipo AND "
                            "Identificador IS NULL), 9223372036854775807), "
                            "COALESCE((SELECT MIN(ID) FROM AsignacionFolio WHERE TipoDTE = :tipo AND "
                            "Identificador = ''), 9223372036854775807))"));
  q.setInt(QStringLiteral("tipo"), TipoDTE);
  q.open();
  // No free row of this code at all.
  if (!q.next()) return std::nullopt;
  return LeerAsignacion(q);
}

// The lowest free row of the code from ID Desde on that no other claim holds, locked until the
// claim's transaction ends: concurrent takers skip each other's rows instead of all racing for
// one. Read along the primary key: the index on Identificador keeps, until the server purges
// them, the entries of every row taken lately, which a read through it would wade through.
std::optional<TAsignacionFolio> PrimerLibreBloqueado(TSqlConnection& Conn, int32_t TipoDTE, int64_t Desde) {
  // SKIP LOCKED passes over rows locked by other open claims. A nullopt here can therefore mean
  // that every remaining free row from Desde is held, not that none is free.
  TSqlQuery q(Conn, QStringLiteral("SELECT ") + kColumnasAsignacion +
                        QStringLiteral(" FROM AsignacionFolio FORCE INDEX (PRIMARY) WHERE ID >= :desde AND TipoDTE = "
                                       ":tipo AND (Identificador IS NULL OR Identificador = '') ORDER BY ID LIMIT 1 "
                                       "FOR UPDATE SKIP LOCKED"));
  q.setInt64(QStringLiteral("desde"), Desde);
  q.setInt(QStringLiteral("tipo"), TipoDTE);
  q.open();
  if (!q.next()) return std::nullopt;
  return LeerAsignacion(q);
}

// Takes the row when it is still free; false when another taker has it.
bool Tomar(TSqlConnection& Conn, int64_t ID, const QString& Identificador, const QDateTime& Fecha) {
  // The Identificador condition repeats the free-row test. A row claimed by another taker between
  // the read and this update is left untouched, and zero rows change.
  TSqlQuery q(Conn, QStringLiteral("UPDATE AsignacionFolio SET Identificador = :identificador, FechaReserva = "
                                   ":fecha WHERE ID = :id AND (Identificador IS NULL OR Identificador = '')"));
  q.setText(QStringLiteral("identificador"), Identificador);
  q.setDateTime(QStringLiteral("fecha"), Fecha);
  q.setInt64(QStringLiteral("id"), ID);
  // Exactly one changed row means this claim won the row.
  return q.execute() == 1;
}

// Adds one available StorageBoleta record per listed folio, reusing one prepared statement. Both
// callers run it inside their own transaction, so the records commit together with that work.
void InsertarRegistros(TSqlConnection& Conn, const TListadoAsignacionFolios& Listado) {
  // "All other fields empty or 0": what the program that sends the receipts expects to find.
  TSqlQuery q(Conn, QStringLiteral(
                        "INSERT INTO StorageBoleta (Sucursal, Terminal, Fecha, Folio, Total, Disponible, TrackId, "
                        "Body, EnvioProcesado, AceptadaSii, Notas, CodigoProducto, CantidadProducto) VALUES ('', "
                        "'', NULL, :folio, 0, 1, 0, NULL, 0, 0, '', '', 0)"));
  // Disponible = 1 marks the record that GuardarBoletaEmitida may later fill for this folio.
  for (const TAsignacionFolio& a : Listado) {
    q.setInt64(QStringLiteral("folio"), a.Folio);
    q.execute();
  }
}

// A folio lost to another taker (or a claim the server undid): counted, and given up after
// kMaximoIntentosFolioBoleta in a row.
void Perdido(TAlmacenBoletas& Almacen, int& Seguidos, int32_t TipoDTE) {
  // The loss is counted on the store whether or not the limit is reached.
  Almacen.SumarPerdido();
  // Seguidos is a local of TomarFolio, so the limit counts consecutive losses within one claim
  // only.
  if (++Seguidos >= kMaximoIntentosFolioBoleta)
    throw EVorelinFolioBoletaNoTomado(
        QString::fromUtf8("No se pudo tomar un folio de boleta (tipo %1): otras estaciones tomaron los %2 folios "
                          "libres siguientes antes. Inténtelo nuevamente.")
            .arg(TipoDTE)
            .arg(kMaximoIntentosFolioBoleta));
}

// The readers built here feed stamping in CAFParaTimbrar and the reader handed out by
// ObtenerFolioBoleta; one without the private key is refused at once.
std::unique_ptr<TSII_Folios> LectorCAF(const QByteArray& Caf, int32_t RutEmpresa) {
  auto lector = std::make_unique<TSII_Folios>(Caf, RutEmpresa);
  if (!lector->TieneClavePrivada())
    throw EVorelinCAFInvalido(QStringLiteral("El CAF no contiene la clave privada (RSASK)"));
  return lector;
}

// ---- Reading an issued receipt ----------------------------------------------------------

QString Texto(const IXMLNodePtr& Padre, const char* Nombre) {
  // Empty when Hijo finds no such child.
  const IXMLNodePtr n = Hijo(Padre, Nombre);
  return n ? n->Text() : QString();
}

// A whole number of the element; 0 when it is missing or not a number.
int64_t Entero(const IXMLNodePtr& Padre, const char* Nombre) {
  int64_t v = 0;
  // Surrounding whitespace is trimmed before parsing, so " 42 " reads as 42.
  return ParseInt64(Trim(Texto(Padre, Nombre)), v) ? v : 0;
}

Currency Monto(const IXMLNodePtr& Padre, const char* Nombre) {
  Currency c;
  // A missing or unparsable amount reads as a default Currency.
  return Currency::tryParse(Trim(Texto(Padre, Nombre)), c) ? c : Currency();
}

int32_t NumeroRut(const QString& Texto) {
  // Any text that RutAsInteger does not turn into a positive number becomes 0.
  const int32_t n = TRUT::RutAsInteger(Trim(Texto));
  return n > 0 ? n : 0;
}

QString OGuion(const QString& Texto) {
  // Empty address parts become "-", so the client's street and commune are never empty.
  return Texto.isEmpty() ? QStringLiteral("-") : Texto;
}

// Rebuilds a receipt document from its stored XML: emitter, client, totals and lines as the XML
// gives them, with the given folio and date.
std::unique_ptr<TBoletaElectronica> Reconstruir(std::unique_ptr<TBoletaElectronicaXML> Xml, int64_t Folio,
                                                const QDateTime& Fecha) {
  std::unique_ptr<TDocumento> d = CrearDocumento(tdBoletaElectronica);
  // Ownership passes from d to b only after the cast succeeds. If it fails, d still owns the
  // object and frees it while the throw unwinds.
  std::unique_ptr<TBoletaElectronica> b(dynamic_cast<TBoletaElectronica*>(d.get()));
  if (!b) throw EVorelinDocumentoInvalido(QStringLiteral("La clase de la boleta electrónica no está registrada"));
  d.release();
  b->SetNumeroDeFolio(Folio);
  b->SetFecha(Fecha.date());
  // VAT is fixed at 19 percent and is not read from the XML.
  b->SetPorcentajeIVA(19);
  // The envelope identifier and ID are cleared on the XML before it is assigned as the DTE at the
  // end.
  Xml->SetIdentificadorEnvio(0);
  Xml->SetID(0);

  const IXMLNodePtr documento = Hijo(Xml->Boleta(), "Documento");
  const IXMLNodePtr encabezado = Hijo(documento, "Encabezado");
  const IXMLNodePtr emisor = Hijo(encabezado, "Emisor");
  const IXMLNodePtr receptor = Hijo(encabezado, "Receptor");
  const IXMLNodePtr totales = Hijo(encabezado, "Totales");
  const QString razonEmisor = Texto(emisor, "RznSocEmisor");
  b->SetEmisor(std::make_unique<TEmpresa>(NumeroRut(Texto(emisor, "RUTEmisor")), razonEmisor, razonEmisor,
                                          Texto(emisor, "GiroEmisor"), QString(), QString(), QString()));
  const QString razonReceptor = Texto(receptor, "RznSocRecep");
  auto cliente = std::make_unique<TEmpresa>(NumeroRut(Texto(receptor, "RUTRecep")), razonReceptor, razonReceptor,
                                            QString(), QString(), QString(), QString());
  // The same commune text is passed twice to AddDireccion.
  const QString comuna = OGuion(Texto(receptor, "CmnaRecep"));
  cliente->AddDireccion(OGuion(Texto(receptor, "DirRecep")), comuna, comuna, QString());
  b->SetCliente(std::move(cliente));

  // Amounts are gross unless IdDoc's IndMntNeto is 2. A missing indicator reads as 0 and therefore
  // as gross.
  const bool brutos = Entero(Hijo(encabezado, "IdDoc"), "IndMntNeto") != 2;
  b->SetMontosBrutos(brutos);
  const int64_t neto = Entero(totales, "MntNeto");
  const int64_t exento = Entero(totales, "MntExe");
  // Only the XML's MntNeto, MntExe, IVA and MntTotal are used; every other total passed is zero.
  b->AsignarTotales(Currency::fromInt(neto), Currency::fromInt(exento), Entero(totales, "IVA"), 0, 0, 0,
                    Entero(totales, "MntTotal"), neto, neto, exento, 0);

  int posicion = 0;
  // When documento is null, the loop adds no lines.
  for (int i = 0; documento && i < documento->ChildNodes().Count(); ++i) {
    const IXMLNodePtr det = documento->ChildNodes().Nodes(i);
    // Only Detalle children become lines; other children of Documento are skipped.
    if (det->LocalName() != QLatin1String("Detalle")) continue;
    const QString nombre = Texto(det, "NmbItem");
    const Currency cantidad = Monto(det, "QtyItem");
    const Currency precio = Monto(det, "PrcItem");
    std::unique_ptr<TDetalle> linea;
    // Gross lines are built from quantity and unit price by TCalculaDetalle. Net lines keep the
    // XML's MontoItem and unit, and posicion counts only the lines added.
    if (brutos) {
      linea = TCalculaDetalle::CrearDetalleMontoBrutoUnitario(0, QString(), nombre, cantidad, precio);
    } else {
      linea = std::make_unique<TDetalle>(posicion, 0, QString(), nombre, cantidad, precio,
                                         Currency::fromInt(Entero(det, "MontoItem")), 0, 0,
                                         Texto(det, "UnmdItem"));
    }
    linea->SetDescripcionExtendida(Texto(det, "DscItem"));
    b->Add(std::move(linea));
    ++posicion;
  }
  b->AssignDTE(Xml.get());
  return b;
}

}  // namespace

// ---- The store ----------------------------------------------------------------------------

TAlmacenBoletas::TAlmacenBoletas(TSqlConnection& Conn, TTablasAlmacenBoletas Tablas) : FConn(&Conn) {
  // A store on a borrowed connection: FPropia stays empty, and the caller keeps the connection
  // open and alive.
  CrearTablasFaltantes(Tablas);
}

// The owning constructor opens the connection when it is not open yet. PrepararToma treats a store
// with FPropia as one whose session level it may set.
TAlmacenBoletas::TAlmacenBoletas(std::unique_ptr<TSqlConnection> Conn, TTablasAlmacenBoletas Tablas)
    : FPropia(std::move(Conn)), FConn(FPropia.get()) {
  if (!FConn) throw Exception(QStringLiteral("Almacén de boletas sin conexión"));
  if (!FConn->isOpen() && !FConn->open())
    throw ESqlError(QStringLiteral("La conexión del almacén de boletas fue cancelada"), TSqlErrorKind::ConnectFailed,
                    0, {});
  CrearTablasFaltantes(Tablas);
}

TAlmacenBoletas::~TAlmacenBoletas() = default;

void TAlmacenBoletas::CrearTablasFaltantes(TTablasAlmacenBoletas Tablas) {
  // Todas needs all three tables; otherwise only StorageBoleta is checked and created.
  const QStringList necesarias =
      Tablas == TTablasAlmacenBoletas::Todas ? kTablas : QStringList{QStringLiteral("StorageBoleta")};
  QStringList existentes;
  {
    // One query reads which of the three tables exist in the current database. The names are
    // compared case-insensitively below.
    TSqlQuery q(*FConn, QStringLiteral(
                            "SELECT TABLE_NAME AS nombre FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                            "DATABASE() AND TABLE_NAME IN ('FoliosBoletas', 'AsignacionFolio', 'StorageBoleta')"));
    q.open();
    while (q.next()) existentes << q.asString(QStringLiteral("nombre"));
  }
  for (const QString& tabla : necesarias) {
    if (existentes.contains(tabla, Qt::CaseInsensitive)) continue;
    // A missing table is refused inside an open transaction rather than created within it.
    if (FConn->inTransaction())
      throw Exception(QStringLiteral("Falta la tabla %1 del almacén de boletas y no se puede crear dentro de una "
                                     "transacción abierta")
                          .arg(tabla));
    QString sql = actualizacion_detalle::DefinicionTabla(tabla);
    // The stored definition is expected to begin with "CREATE TABLE ", and that prefix is
    // replaced. A table created meanwhile by another connection then does not fail the statement.
    sql.replace(0, QStringLiteral("CREATE TABLE ").size(), QStringLiteral("CREATE TABLE IF NOT EXISTS "));
    FConn->execute(sql);
    spdlog::info("receipt store table {} created", utf8(tabla));
  }
}

// Returns the CAF file of one imported range, cached per store. An empty result is not cached, so
// a range imported later is found on the next call.
QByteArray TAlmacenBoletas::CAFDeRango(int32_t TipoDTE, int64_t RangoMin, int64_t RangoMax) {
  const auto clave = std::make_tuple(TipoDTE, RangoMin, RangoMax);
  const auto it = FCAFs.find(clave);
  if (it != FCAFs.end()) return it->second;
  TSqlQuery q(*FConn,
              QStringLiteral("SELECT Body FROM FoliosBoletas WHERE TD = :td AND RNG_D = :d AND RNG_H = :h"));
  q.setInt(QStringLiteral("td"), TipoDTE);
  q.setInt64(QStringLiteral("d"), RangoMin);
  q.setInt64(QStringLiteral("h"), RangoMax);
  q.open();
  // No such range: the result is empty, which callers treat as having no CAF.
  if (!q.next()) return {};
  const QByteArray caf = q.asBlob(QStringLiteral("Body"));
  // A stored range never changes: its CAF is read once per store.
  if (!caf.isEmpty()) FCAFs.emplace(clave, caf);
  return caf;
}

// A CAF reader and its stamp, prepared once per range and company and kept in FPreparados.
TAlmacenBoletas::TCAFBoleta* TAlmacenBoletas::CAFParaTimbrar(int32_t TipoDTE, int64_t RangoMin, int64_t RangoMax,
                                                              int32_t RutEmpresa) {
  const auto clave = std::make_tuple(TipoDTE, RangoMin, RangoMax, RutEmpresa);
  const auto it = FPreparados.find(clave);
  if (it != FPreparados.end()) return &it->second;
  const QByteArray caf = CAFDeRango(TipoDTE, RangoMin, RangoMax);
  // No CAF for the range: nullptr, and TomarFolio then takes no folio.
  if (caf.isEmpty()) return nullptr;
  TCAFBoleta preparado;
  preparado.Folios = LectorCAF(caf, RutEmpresa);
  // The stamp is built on the reader's raw pointer, so both are kept in the same entry.
  preparado.Timbre = std::make_unique<TSII_Timbre>(preparado.Folios.get());
  return &FPreparados.emplace(clave, std::move(preparado)).first->second;
}

// Sets READ COMMITTED before a claim. On a borrowed connection only the next transaction's level
// is set, and that happens on every claim. On the store's own connection the session level is set
// once per connection generation, that is, again after a reconnect.
void TAlmacenBoletas::PrepararToma() {
  if (!FPropia) {
    FConn->execute(QStringLiteral("SET TRANSACTION ISOLATION LEVEL READ COMMITTED"));
    return;
  }
  // A session replaced while the claim begins runs that claim at the server's default level,
  // which takes the same rows with more locks; the next claim sets the level again.
  if (FGeneracionAislamiento == FConn->generation()) return;
  FConn->execute(QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED"));
  FGeneracionAislamiento = FConn->generation();
}

// The process store opens its own connection, set up by the main data module, and creates every
// missing table.
std::unique_ptr<TAlmacenBoletas> AbrirAlmacenBoletas() {
  auto conn = std::make_unique<TSqlConnection>();
  MainDataModule().SetupConnection(*conn);
  // Outside a transaction a lost connection is restored without asking: every claim and every
  // store of a receipt is a unit of its own.
  conn->setReconnectPolicy(std::make_shared<TBoundedRetryPolicy>(TMainDataModule::kReintentosAutomatizacion));
  return std::make_unique<TAlmacenBoletas>(std::move(conn), TTablasAlmacenBoletas::Todas);
}

namespace {
std::unique_ptr<TAlmacenBoletas>& AlmacenDelPrograma() {
  // Created lazily by AlmacenBoletasEmitidas and dropped by FinalizarAlmacenBoletasEmitidas; the
  // next use after that opens a new one.
  static std::unique_ptr<TAlmacenBoletas> almacen;
  return almacen;
}
}  // namespace

TAlmacenBoletas& AlmacenBoletasEmitidas() {
  std::unique_ptr<TAlmacenBoletas>& a = AlmacenDelPrograma();
  if (!a) a = AbrirAlmacenBoletas();
  return *a;
}

void FinalizarAlmacenBoletasEmitidas() {
  AlmacenDelPrograma().reset();
}

// ---- Folios -------------------------------------------------------------------------------

void ImportarFoliosBoletas(TAlmacenBoletas& Almacen, const TSII_Folios& Folios) {
  // Checks the code and the range before touching the database. It then stores the CAF file and
  // one AsignacionFolio row per folio in a single transaction.
  const int64_t tipo = Folios.TipoDTE();
  if (!EsCodigoBoleta(tipo))
    throw EVorelinCAFInvalido(
        QString::fromUtf8("El archivo de folios es del tipo de documento %1; aquí solo se ingresan folios de boletas "
                          "electrónicas (tipos 39 y 41)")
            .arg(tipo));
  const int64_t desde = Folios.RangoMin();
  const int64_t hasta = Folios.RangoMax();
  // Example: a range starting at 0, or running from 100 to 99, is refused.
  if (desde < 1 || desde > hasta)
    throw EVorelinCAFInvalido(QStringLiteral("Rango de folios inválido en el archivo de folios: desde %1 hasta %2")
                                  .arg(desde)
                                  .arg(hasta));
  QIODevice* stream = Folios.Stream();
  // The whole file is read from its start, whatever the reader had already consumed.
  if (!stream || !stream->seek(0))
    throw Exception(QStringLiteral("Error obteniendo file stream para documento folios"));
  const QByteArray cuerpo = stream->readAll();

  TSqlConnection& conn = Almacen.Conexion();
  // Everything below commits together or not at all.
  TSqlTransaction tx(conn);
  try {
    {
      // An existing range is reported clearly before anything is written. The duplicate-key
      // handler below turns a key violation into the same error.
      TSqlQuery existe(conn, QStringLiteral("SELECT COUNT(*) AS n FROM FoliosBoletas WHERE TD = :td AND RNG_D = :d "
                                            "AND RNG_H = :h"));
      existe.setInt(QStringLiteral("td"), static_cast<int32_t>(tipo));
      existe.setInt64(QStringLiteral("d"), desde);
      existe.setInt64(QStringLiteral("h"), hasta);
      existe.open();
      if (existe.next() && existe.asInt64(QStringLiteral("n")) > 0)
        throw EVorelinFoliosYaIngresados(QStringLiteral("Folios ya ingresados"));
    }
    TSqlQuery fila(conn, QStringLiteral(
                             "INSERT INTO FoliosBoletas (RE, RS, TD, RNG_D, RNG_H, FA, RSAPK_M, RSAPK_E, IDK, FRMA, "
                             "RSASK, RSAPUBK, Body) VALUES (:re, :rs, :td, :d, :h, :fa, :m, :e, :idk, :frma, :rsask, "
                             ":rsapubk, :body)"));
    fila.setInt(QStringLiteral("re"), TRUT::RutAsInteger(Folios.RUT()));
    fila.setText(QStringLiteral("rs"), Folios.RazonSocial());
    fila.setInt(QStringLiteral("td"), static_cast<int32_t>(tipo));
    fila.setInt64(QStringLiteral("d"), desde);
    fila.setInt64(QStringLiteral("h"), hasta);
    fila.setDate(QStringLiteral("fa"), Folios.Fecha());
    fila.setText(QStringLiteral("m"), Folios.PK_Modulo());
    fila.setText(QStringLiteral("e"), Folios.PK_Exponente());
    fila.setInt(QStringLiteral("idk"), Folios.IDK());
    fila.setText(QStringLiteral("frma"), Folios.FRMA());
    // RSASK is NULL for a CAF without a private key. Such a range is stored, but LectorCAF refuses
    // it when one of its folios is taken with a company.
    if (Folios.TieneClavePrivada())
      fila.setText(QStringLiteral("rsask"), Folios.PrivateKey());
    else
      fila.setNull(QStringLiteral("rsask"));
    fila.setText(QStringLiteral("rsapubk"), Folios.PublicKey());
    fila.setBlob(QStringLiteral("body"), cuerpo);
    fila.execute();

    // One statement of n rows whose folios are the bound base plus a constant offset.
    const auto sentencia = [](int n) {
      // Each row's folio is :base plus its position, so one statement inserts n consecutive folios
      // with only four parameters. Example: n = 3 gives :base + 0, :base + 1 and :base + 2.
      QString s = QStringLiteral(
          "INSERT INTO AsignacionFolio (TipoDTE, FechaReserva, Identificador, Folio, RNG_D, RNG_H) VALUES ");
      s.reserve(s.size() + n * 48);
      for (int i = 0; i < n; ++i) {
        if (i) s += QLatin1Char(',');
        s += QStringLiteral("(:tipo, NULL, NULL, :base + %1, :d, :h)").arg(i);
      }
      return s;
    };
    // Example: folios 1001 to 2200 give a total of 1200, inserted as chunks of 500, 500 and 200
    // rows.
    const int64_t total = hasta - desde + 1;
    std::unique_ptr<TSqlQuery> bloque;
    for (int64_t hecho = 0; hecho < total;) {
      const int n = static_cast<int>(std::min<int64_t>(kFilasPorSentencia, total - hecho));
      // The full-size statement is built on the first pass and reused; a shorter final chunk gets
      // a statement of its own.
      if (!bloque || n != kFilasPorSentencia) bloque = std::make_unique<TSqlQuery>(conn, sentencia(n));
      bloque->setInt(QStringLiteral("tipo"), static_cast<int32_t>(tipo));
      // The base advances by the rows already inserted: 1001, 1501 and 2001 in the example above.
      bloque->setInt64(QStringLiteral("base"), desde + hecho);
      bloque->setInt64(QStringLiteral("d"), desde);
      bloque->setInt64(QStringLiteral("h"), hasta);
      bloque->execute();
      hecho += n;
    }
    tx.commit();
  } catch (const ESqlError& e) {
    // SQL errors are rolled back here before they are rethrown or translated.
    tx.rollback();
    if (e.isDuplicateKey()) throw EVorelinFoliosYaIngresados(QStringLiteral("Folios ya ingresados"));
    throw;
  }
  spdlog::info("receipt CAF of SII code {} imported: folios {} to {}", tipo, desde, hasta);
}

namespace {

// One claim in a transaction of its own: the lowest free row not held by another claim,
// checked (when Rut is given) to have a CAF that stamps it for that company, taken for
// Identificador with the conditional update, with its issue record when Registro. Nothing when
// no folio is free (or its range has no CAF); a row lost to another taker, or a claim the
// server undid, is counted and the next one taken, at most kMaximoIntentosFolioBoleta times in
// a row.
std::optional<TAsignacionFolio> TomarFolio(TAlmacenBoletas& Almacen, int32_t TipoDTE, const QString& Identificador,
                                           bool Registro, const int32_t* RutEmpresa,
                                           TAlmacenBoletas::TCAFBoleta** Caf) {
  TSqlConnection& conn = Almacen.Conexion();
  // Each claim commits at once, so the store's connection must not be inside a caller's
  // transaction.
  ExigirFueraDeTransaccion(conn);
  int seguidos = 0;
  for (;;) {
    try {
      // The isolation level is set before the transaction begins so that it applies to it.
      Almacen.PrepararToma();
      TSqlTransaction tx(conn);
      // From where this store last took one on: the rows below are taken, or were held by
      // another claim then. When nothing is free there, once more from the lowest free row.
      int64_t& desde = Almacen.Cursor(TipoDTE);
      // The cursor is kept per code by the store; zero or less means this store has made no claim
      // of that code yet.
      if (desde <= 0) {
        // A new store starts at the lowest free row, read from the index on Identificador.
        const std::optional<TAsignacionFolio> menor = PrimerLibre(conn, TipoDTE);
        if (!menor) return std::nullopt;
        desde = menor->ID;
      }
      // Example: with the cursor at 500 and rows 500 to 520 locked by other claims, row 521 is
      // returned if it is free.
      std::optional<TAsignacionFolio> libre = PrimerLibreBloqueado(conn, TipoDTE, desde);
      // Example: the cursor is at 900 with nothing free beyond it, but row 300 is still free
      // because another claim held it when it was passed. PrimerLibre finds 300, and the locked
      // read restarts there.
      if (!libre) {
        const std::optional<TAsignacionFolio> menor = PrimerLibre(conn, TipoDTE);
        if (menor && menor->ID < desde) libre = PrimerLibreBloqueado(conn, TipoDTE, menor->ID);
      }
      if (!libre) return std::nullopt;
      TAlmacenBoletas::TCAFBoleta* caf = nullptr;
      // Only TomarFolioBoleta passes a company; reservations take folios without any CAF check.
      if (RutEmpresa) {
        // The CAF first: a folio that cannot be stamped is not taken.
        caf = Almacen.CAFParaTimbrar(TipoDTE, libre->RNG_D, libre->RNG_H, *RutEmpresa);
        if (!caf) {
          spdlog::warn("free receipt folio {} of SII code {} has no CAF stored for its range {}-{}: none taken",
                       libre->Folio, TipoDTE, libre->RNG_D, libre->RNG_H);
          // The row was only read, so it stays free.
          return std::nullopt;
        }
      }
      const QDateTime ahora = Almacen.Ahora();
      // Lost to another taker: this transaction is rolled back and the loop tries again. The taken
      // row no longer counts as free.
      if (!Tomar(conn, libre->ID, Identificador, ahora)) {
        tx.rollback();
        Perdido(Almacen, seguidos, TipoDTE);
        continue;
      }
      libre->Identificador = Identificador;
      libre->FechaReserva = ahora;
      // The issue record commits in the same transaction as the claim, so a folio taken with
      // Registro never lacks its record.
      if (Registro) InsertarRegistros(conn, {*libre});
      tx.commit();
      // The cursor advances only after the commit, so a failed commit leaves it where it was.
      desde = libre->ID + 1;
      if (Caf) *Caf = caf;
      return libre;
    } catch (const ESqlError& e) {
      // A claim the server undid (a deadlock with another taker) took nothing: start again.
      if (!e.isTransactionUndone()) throw;
      // The undone claim counts as a loss, and the loop tries again.
      Perdido(Almacen, seguidos, TipoDTE);
    }
  }
}

}  // namespace

void ReservarFoliosBoleta(TAlmacenBoletas& Almacen, int32_t TipoDTE, const QString& Identificador, int Cantidad,
                          TListadoAsignacionFolios& Listado) {
  // Listado is cleared first, so after a shortage it holds only the folios this call took.
  Listado.clear();
  if (Trim(Identificador).isEmpty())
    throw Exception(QStringLiteral("Un folio de boleta se toma a nombre de alguien: el identificador está vacío"));
  // Stops early, without error, when no folio is free; a Cantidad of zero or less takes nothing.
  while (static_cast<int>(Listado.size()) < Cantidad) {
    // No CAF check and no issue record here; CrearRegistrosBoleta can add the records for the
    // list.
    std::optional<TAsignacionFolio> tomado = TomarFolio(Almacen, TipoDTE, Identificador, false, nullptr, nullptr);
    if (!tomado) return;
    Listado.push_back(*tomado);
  }
}

// Adds the records of the listed folios in one transaction; an empty list opens none.
void CrearRegistrosBoleta(TAlmacenBoletas& Almacen, const TListadoAsignacionFolios& Listado) {
  if (Listado.empty()) return;
  TSqlTransaction tx(Almacen.Conexion());
  InsertarRegistros(Almacen.Conexion(), Listado);
  tx.commit();
}

TFolioBoleta TomarFolioBoleta(TAlmacenBoletas& Almacen, int32_t TipoDTE, int32_t RutEmpresa) {
  TFolioBoleta r;
  TAlmacenBoletas::TCAFBoleta* caf = nullptr;
  const std::optional<TAsignacionFolio> tomado =
      TomarFolio(Almacen, TipoDTE, kIdentificadorVorelin, true, &RutEmpresa, &caf);
  // Without a folio or a CAF, the caller gets r with its default values.
  if (!tomado || !caf) return r;
  r.Folio = tomado->Folio;
  r.RangoMin = tomado->RNG_D;
  r.RangoMax = tomado->RNG_H;
  // CAF points into the store's cache entry; it is not a copy owned by the result.
  r.CAF = caf;
  return r;
}

void ObtenerFolioBoleta(TAlmacenBoletas& Almacen, int32_t TipoDTE, int32_t RutEmpresa,
                        std::unique_ptr<TSII_Folios>& Folios, int64_t& Folio) {
  // Outputs are reset first, so Folio -1 with no reader means nothing was taken.
  Folio = -1;
  Folios.reset();
  const TFolioBoleta tomado = TomarFolioBoleta(Almacen, TipoDTE, RutEmpresa);
  if (tomado.Folio <= 0) return;
  // A reader of its own for the caller, from the same file.
  Folios = LectorCAF(Almacen.CAFDeRango(TipoDTE, tomado.RangoMin, tomado.RangoMax), RutEmpresa);
  Folio = tomado.Folio;
}

void PrimerFolioLibreBoleta(TAlmacenBoletas& Almacen, int32_t TipoDTE, int32_t RutEmpresa,
                            std::unique_ptr<TSII_Folios>& Folios, int64_t& Folio) {
  // This only reads: nothing is taken or locked, and another station may take the same folio
  // first.
  std::optional<TAsignacionFolio> libre = PrimerLibre(Almacen.Conexion(), TipoDTE);
  // Outputs are left untouched when nothing is found, so callers set them beforehand.
  if (!libre) return;
  const QByteArray caf = Almacen.CAFDeRango(TipoDTE, libre->RNG_D, libre->RNG_H);
  if (caf.isEmpty()) return;
  // Unlike LectorCAF, this reader is not checked for a private key.
  Folios = std::make_unique<TSII_Folios>(caf, RutEmpresa);
  Folio = libre->Folio;
}

int ContarFoliosLibresBoleta(TAlmacenBoletas& Almacen, int32_t TipoDTE) {
  try {
    TSqlQuery q(Almacen.Conexion(),
                QStringLiteral("SELECT COUNT(*) AS n FROM AsignacionFolio WHERE TipoDTE = :tipo AND (Identificador IS "
                               "NULL OR Identificador = '')"));
    q.setInt(QStringLiteral("tipo"), TipoDTE);
    q.open();
    if (!q.next()) return -1;
    // Capped at INT32_MAX so the int cannot overflow; -1 means the count could not be read.
    return static_cast<int>(std::min<int64_t>(q.asInt64(QStringLiteral("n")), INT32_MAX));
  } catch (const ESqlError& e) {
    spdlog::error("free receipt folios of SII code {} not counted: {}", TipoDTE, utf8(e.message()));
    return -1;
  }
}

void AgregarRangosBoletas(TAlmacenBoletas& Almacen, int32_t RutEmpresa, TInformacionRangosDisponibles& Rangos) {
  // Both receipt codes are handled; each is skipped when it has no free folio with a stored CAF.
  for (const TTipoDocumento tipo : {tdBoletaElectronica, tdBoletaExentaElectronica}) {
    const int32_t codigo = TipoDocumentoACodigoSII(tipo);
    std::unique_ptr<TSII_Folios> caf;
    int64_t folio = -1;
    PrimerFolioLibreBoleta(Almacen, codigo, RutEmpresa, caf, folio);
    if (folio <= 0 || !caf) continue;
    // The entry is built from the first free folio, the count of free folios (-1 when the count
    // failed) and the CAF's date.
    Rangos.Lista(tipo).emplace_back(folio, ContarFoliosLibresBoleta(Almacen, codigo), caf->Fecha());
  }
}

// ---- Issued receipts ------------------------------------------------------------------------

bool GuardarBoletaEmitida(TAlmacenBoletas& Almacen, const TBoletaElectronica& Boleta, const TEstacionBoleta& Estacion,
                          const QDateTime& Fecha) {
  // Fills the folio's available StorageBoleta record with the receipt. Every failure is logged and
  // returns false instead of raising.
  const int64_t folio = Boleta.NumeroDeFolio();
  try {
    if (folio <= 0) {
      spdlog::error("receipt without folio not stored");
      return false;
    }
    const QByteArray cuerpo = Boleta.XmlStream()->readAll();
    // Product code and quantity are stored only for a single-line receipt whose line has a code.
    const bool unProducto = Boleta.Items().size() == 1 && !Boleta.Items().front()->Codigo().isEmpty();
    // One statement: the available row of the folio completed, or nothing.
    TSqlQuery q(Almacen.Conexion(),
                QStringLiteral("UPDATE StorageBoleta SET Disponible = 0, TrackId = 0, Sucursal = :sucursal, Terminal = "
                               ":terminal, Fecha = :fecha, Total = :total, CodigoProducto = :codigo, CantidadProducto "
                               "= :cantidad, Body = :body WHERE Folio = :folio AND Disponible = 1 ORDER BY ID LIMIT 1"));
    q.setText(QStringLiteral("sucursal"), Estacion.Sucursal);
    q.setText(QStringLiteral("terminal"), Estacion.Terminal);
    q.setDateTime(QStringLiteral("fecha"), Fecha);
    q.setInt64(QStringLiteral("total"), Boleta.Total());
    q.setText(QStringLiteral("codigo"), unProducto ? Boleta.Items().front()->Codigo() : QString());
    // The quantity is stored as a double, and is zero unless the receipt has a single product.
    q.setDouble(QStringLiteral("cantidad"), unProducto ? Boleta.Items().front()->Cantidad().toDouble() : 0.0);
    q.setBlob(QStringLiteral("body"), cuerpo);
    q.setInt64(QStringLiteral("folio"), folio);
    int64_t cambiadas = 0;
    try {
      // One changed row means the receipt is stored; zero means the folio had no available record.
      cambiadas = q.execute();
    } catch (const ESqlError& e) {
      // Only an unknown outcome is checked here; any other error goes to the outer catch.
      if (!e.isOutcomeUnknown()) throw;
      // The reply was lost: whether the receipt is stored is read back.
      TSqlQuery leida(Almacen.Conexion(), QStringLiteral("SELECT COUNT(*) AS n FROM StorageBoleta WHERE Folio = :folio "
                                                         "AND Disponible = 0 AND Body = :body"));
      leida.setInt64(QStringLiteral("folio"), folio);
      leida.setBlob(QStringLiteral("body"), cuerpo);
      leida.open();
      // A row with this folio and the same body shows that the lost update did run. Anything other
      // than exactly one such row rethrows the original error.
      cambiadas = leida.next() ? leida.asInt64(QStringLiteral("n")) : 0;
      if (cambiadas != 1) throw;
    }
    if (cambiadas != 1) {
      // Either the folio was not taken here, or a receipt was already stored with it.
      spdlog::error("receipt of folio {} not stored: no available row of its folio", folio);
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    spdlog::error("receipt of folio {} not stored: {}", folio, e.what());
    return false;
  }
}

// Reads the issued rows of the folio in ID order and rebuilds the first one whose XML loads. Rows
// that fail to load are skipped, and the first load error is kept. It raises with that error only
// when no row loaded; it returns nullptr when the folio has no issued row at all.
std::unique_ptr<TBoletaElectronica> LeerBoletaEmitidaDesde(TAlmacenBoletas& Almacen, int64_t Folio) {
  TSqlQuery q(Almacen.Conexion(), QStringLiteral("SELECT ID, Fecha, Body FROM StorageBoleta WHERE Folio = :folio "
                                                 "AND Disponible = 0 ORDER BY ID"));
  q.setInt64(QStringLiteral("folio"), Folio);
  q.open();
  QString razon;
  while (q.next()) {
    QByteArray cuerpo = q.asBlob(QStringLiteral("Body"));
    QBuffer stream(&cuerpo);
    stream.open(QIODevice::ReadOnly);
    auto xml = std::make_unique<TBoletaElectronicaXML>(tdBoletaElectronica, Folio);
    xml->CopyFromStream(stream, false);
    // Codes 39 and 41 share the table: a row whose XML is another receipt's is not this one.
    if (!xml->Cargada()) {
      if (razon.isEmpty()) razon = xml->LoadError();
      continue;
    }
    return Reconstruir(std::move(xml), Folio, q.asDateTime(QStringLiteral("Fecha")));
  }
  if (!razon.isEmpty())
    throw EVorelinDTENoObtenidoDesdeDocumento(
        QString::fromUtf8("La boleta folio %1 guardada no se pudo leer: %2").arg(Folio).arg(razon));
  return nullptr;
}

std::unique_ptr<TBoletaElectronica> LeerBoletaEmitida(int64_t Folio) {
  return LeerBoletaEmitidaDesde(AlmacenBoletasEmitidas(), Folio);
}

// ---- Period queries ---------------------------------------------------------------------------

const QStringList& CamposStorageBoleta() {
  // The allowed StorageBoleta columns; ConsultarBoletas puts only names from this list into its
  // SQL.
  static const QStringList campos = {
      QStringLiteral("ID"),          QStringLiteral("Sucursal"),       QStringLiteral("Terminal"),
      QStringLiteral("Fecha"),       QStringLiteral("Folio"),          QStringLiteral("Total"),
      QStringLiteral("Disponible"),  QStringLiteral("TrackId"),        QStringLiteral("Body"),
      QStringLiteral("EnvioProcesado"), QStringLiteral("AceptadaSii"), QStringLiteral("Notas"),
      QStringLiteral("CodigoProducto"), QStringLiteral("CantidadProducto")};
  return campos;
}

TTablaBoletas ConsultarBoletas(TAlmacenBoletas& Almacen, const TCondicionBoletas& Condicion, const QString& Campos) {
  TTablaBoletas t;
  // Each requested name is matched case-insensitively and replaced by the list's spelling.
  // Example: " folio" becomes Folio, and an unknown name raises.
  for (const QString& pedido : Campos.split(QLatin1Char(','))) {
    const QString nombre = Trim(pedido);
    const auto it = std::find_if(CamposStorageBoleta().cbegin(), CamposStorageBoleta().cend(),
                                 [&](const QString& c) { return c.compare(nombre, Qt::CaseInsensitive) == 0; });
    if (it == CamposStorageBoleta().cend())
      throw Exception(QStringLiteral("Campo desconocido en la consulta de boletas: \"%1\"").arg(nombre));
    t.Campos << *it;
  }
  if (!Condicion.Desde.isValid() || !Condicion.Hasta.isValid())
    throw Exception(QStringLiteral("El período de la consulta de boletas no tiene fechas válidas"));
  // From the first moment of Desde to the last of Hasta: the day after Hasta is excluded from
  // its midnight on.
  QString sql = QStringLiteral("SELECT ") + t.Campos.join(QStringLiteral(", ")) +
                QStringLiteral(" FROM StorageBoleta WHERE Fecha >= :desde AND Fecha < :hasta");
  // Keeps accepted receipts only.
  if (Condicion.SoloAceptadas) sql += QStringLiteral(" AND AceptadaSii = 1");
  // Keeps only receipts that stored a product code, which happens for single-product receipts.
  if (Condicion.SoloConProducto) sql += QStringLiteral(" AND CodigoProducto IS NOT NULL AND CodigoProducto <> ''");
  sql += QStringLiteral(" ORDER BY Fecha, Folio, ID");
  TSqlQuery q(Almacen.Conexion(), sql);
  // Example: Desde 1 March and Hasta 31 March select from 1 March 00:00 up to, but not including,
  // 1 April 00:00.
  q.setDateTime(QStringLiteral("desde"), Condicion.Desde.startOfDay());
  q.setDateTime(QStringLiteral("hasta"), Condicion.Hasta.addDays(1).startOfDay());
  q.open();
  while (q.next()) {
    QVariantList fila;
    for (const QString& c : t.Campos) fila << q.value(c);
    t.Filas << fila;
  }
  return t;
}

TTablaBoletas ReporteBoletasAceptadas(TAlmacenBoletas& Almacen, const QDate& Desde, const QDate& Hasta) {
  return ConsultarBoletas(Almacen, {Desde, Hasta, true, false},
                          QStringLiteral("Fecha,Folio,Total,Sucursal,Terminal,TrackId"));
}

TTablaBoletas ReporteBoletas(TAlmacenBoletas& Almacen, const QDate& Desde, const QDate& Hasta) {
  return ConsultarBoletas(Almacen, {Desde, Hasta, false, false},
                          QStringLiteral("Fecha,Folio,Total,Sucursal,Terminal,TrackId,AceptadaSii"));
}

TTablaBoletas ReporteBoletasPorProducto(TAlmacenBoletas& Almacen, const QDate& Desde, const QDate& Hasta) {
  return ConsultarBoletas(Almacen, {Desde, Hasta, true, true},
                          QStringLiteral("Fecha,Folio,Total,Sucursal,Terminal,TrackId,CodigoProducto,CantidadProducto"));
}

// ---- The folio stores' receipt part ---------------------------------------------------------

template <class F>
void TFoliosBoletasSQL::Con(F&& Operacion) {
  // With an installed store, the operation runs on it. Otherwise a store is opened for this one
  // operation and freed when it returns.
  if (FAlmacen) {
    Operacion(*FAlmacen);
    return;
  }
  std::unique_ptr<TAlmacenBoletas> almacen = AbrirAlmacenBoletas();
  Operacion(*almacen);
}

void TFoliosBoletasSQL::ImportarFoliosBoletas(const TSII_Folios& Folios) {
  Con([&](TAlmacenBoletas& a) { vorelin::ImportarFoliosBoletas(a, Folios); });
}

void TFoliosBoletasSQL::ObtenerFolioBoleta(int32_t TipoDTE, int32_t RutEmpresa, std::unique_ptr<TSII_Folios>& Folios,
                                           int64_t& Folio) {
  Con([&](TAlmacenBoletas& a) { vorelin::ObtenerFolioBoleta(a, TipoDTE, RutEmpresa, Folios, Folio); });
}

void TFoliosBoletasSQL::PrimerFolioLibreBoleta(int32_t TipoDTE, int32_t RutEmpresa,
                                               std::unique_ptr<TSII_Folios>& Folios, int64_t& Folio) {
  Con([&](TAlmacenBoletas& a) { vorelin::PrimerFolioLibreBoleta(a, TipoDTE, RutEmpresa, Folios, Folio); });
}

void TFoliosBoletasSQL::AgregarRangosBoletas(int32_t RutEmpresa, TInformacionRangosDisponibles& Rangos) {
  Con([&](TAlmacenBoletas& a) { vorelin::AgregarRangosBoletas(a, RutEmpresa, Rangos); });
}

// Installs the given store for the lifetime of this object and keeps whatever
// EstablecerAlmacenFoliosBoletas returns as the previous one.
TInstalacionFoliosBoletas::TInstalacionFoliosBoletas(TAlmacenBoletas* Almacen)
    : FAlmacen(Almacen), FAnterior(EstablecerAlmacenFoliosBoletas(&FAlmacen)) {}

TInstalacionFoliosBoletas::~TInstalacionFoliosBoletas() {
  // Puts the previous installation back, so installations nest in scope order.
  EstablecerAlmacenFoliosBoletas(FAnterior);
}

}  // namespace vorelin
