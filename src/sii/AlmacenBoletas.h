#pragma once
// The receipt store: the CAFs of electronic receipts (SII codes 39 and 41), one row per folio
// of their ranges, and one row per taken folio that the issued receipt completes with its
// signed XML. Three tables of the installation's database (db/schema-37.sql), which other
// programs may share:
//
//   FoliosBoletas    one row per imported receipt CAF (the file as imported, its private key)
//   AsignacionFolio  one row per folio: free while Identificador is NULL or empty; taken by
//                    setting Identificador (who took it, "Vorelin" for this system) and
//                    FechaReserva
//   StorageBoleta    one row per folio this system took: Disponible while no receipt was
//                    stored with it, then the receipt (time, total, branch, user, XML);
//                    EnvioProcesado, TrackId, AceptadaSii and Notas are written by the program
//                    that sends receipts to the SII
//
// A folio passes from free to taken to issued and never back: a taken folio whose receipt
// fails stays taken. A claim is one short transaction: the lowest free row that no other claim
// holds is read and locked (concurrent takers skip each other's rows instead of racing for one),
// then taken with a conditional update ("... WHERE ID = ? AND (Identificador IS NULL OR
// Identificador = '')") that must change exactly one row, so that a row another program took
// meanwhile is never overwritten; the loser takes the next one, a bounded number of times. The
// folio is taken together with its StorageBoleta row, and only when its range's CAF can stamp
// it. Folios are taken in the order of import; a store looks for the next one past the last it
// took, and goes back to the lowest free one when there is none past it (a folio another claim
// held and then gave up is taken then).
//
// A store works on one connection of its own, outside any transaction of the caller (its
// claims commit at once). A store that opens on a database without the three tables creates
// them with the definitions of the shipped schema, embedded in the program. Everything runs
// on the thread of the store's connection. The CAF's private key (RSASK) is never logged,
// shown or written anywhere but its row.

#include "base/Exception.h"
#include "platform/sql/SqlConnection.h"
#include "sii/FoliosBoletas.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace vorelin {

class TBoletaElectronica;
class TSII_Folios;
class TSII_Timbre;
struct TInformacionRangosDisponibles;

// Who this system is in the folio pool.
inline const QString kIdentificadorVorelin = QStringLiteral("Vorelin");
// Folios lost to other takers, one after the other, before a claim gives up.
inline constexpr int kMaximoIntentosFolioBoleta = 50;

// A copy of one AsignacionFolio row.
struct TAsignacionFolio {
  int64_t ID = 0;
  int32_t TipoDTE = 0;
  QDateTime FechaReserva;  // invalid while free
  QString Identificador;
  int64_t Folio = 0;
  int64_t RNG_D = 0;
  int64_t RNG_H = 0;
};
using TListadoAsignacionFolios = std::vector<TAsignacionFolio>;

enum class TTablasAlmacenBoletas {
  Todas,     // FoliosBoletas, AsignacionFolio and StorageBoleta
  Emitidas,  // StorageBoleta only
};

// No folio could be taken because other takers kept taking the free ones first.
VORELIN_DECLARE_EXCEPTION(EVorelinFolioBoletaNoTomado, Exception);

class TAlmacenBoletas {
 public:
  // A store on Conn (not owned, open); creates the missing tables of Tablas. Raises when a
  // table is missing and Conn is inside a transaction (creating it would commit that).
  explicit TAlmacenBoletas(TSqlConnection& Conn, TTablasAlmacenBoletas Tablas = TTablasAlmacenBoletas::Todas);
  // A store that owns its connection (opened here when it is not open).
  explicit TAlmacenBoletas(std::unique_ptr<TSqlConnection> Conn,
                           TTablasAlmacenBoletas Tablas = TTablasAlmacenBoletas::Todas);
  ~TAlmacenBoletas();
  TAlmacenBoletas(const TAlmacenBoletas&) = delete;
  TAlmacenBoletas& operator=(const TAlmacenBoletas&) = delete;

  TSqlConnection& Conexion() { return *FConn; }
  // The clock of FechaReserva (the system clock unless set).
  void SetReloj(std::function<QDateTime()> Reloj) { FReloj = std::move(Reloj); }
  QDateTime Ahora() const { return FReloj ? FReloj() : QDateTime::currentDateTime(); }
  // Folio rows lost to another taker since the store was opened.
  int FoliosPerdidos() const { return FPerdidos; }

  // The CAF file of a stored range; empty when the range has none. Read once per store.
  QByteArray CAFDeRango(int32_t TipoDTE, int64_t RangoMin, int64_t RangoMax);
  // A stored range's CAF read for stamping RutEmpresa's receipts, with its stamp builder (the
  // range's key prepared once), kept by the store; null when the range has none. Raises what
  // the CAF reader raises, and EVorelinCAFInvalido for a CAF without its private key.
  struct TCAFBoleta {
    std::unique_ptr<TSII_Folios> Folios;
    std::unique_ptr<TSII_Timbre> Timbre;
  };
  TCAFBoleta* CAFParaTimbrar(int32_t TipoDTE, int64_t RangoMin, int64_t RangoMax, int32_t RutEmpresa);
  void SumarPerdido() { ++FPerdidos; }
  // Where this store's claims of the code look for a free row: past the last one it took.
  int64_t& Cursor(int32_t TipoDTE) { return FCursores[TipoDTE]; }
  // Readies the connection for the transaction of one claim: read committed, so that its
  // locking reads see the rows as other takers left them and lock no gaps. A store's own
  // connection keeps the level for its session (set again on a new session); a borrowed one is
  // set for the next transaction only.
  void PrepararToma();

 private:
  void CrearTablasFaltantes(TTablasAlmacenBoletas Tablas);

  std::unique_ptr<TSqlConnection> FPropia;
  TSqlConnection* FConn;
  std::function<QDateTime()> FReloj;
  int FPerdidos = 0;
  int FGeneracionAislamiento = -1;  // the session of FPropia whose level was set
  std::map<int32_t, int64_t> FCursores;
  std::map<std::tuple<int32_t, int64_t, int64_t>, QByteArray> FCAFs;
  std::map<std::tuple<int32_t, int64_t, int64_t, int32_t>, TCAFBoleta> FPreparados;
};

// A new store over the three tables on a connection of its own to the installation's database
// (the main data module's settings); the caller frees it.
std::unique_ptr<TAlmacenBoletas> AbrirAlmacenBoletas();
// The program's one store of issued receipts (and of the folios the issuing takes), created
// on first use like AbrirAlmacenBoletas, on the main thread; never freed by callers.
TAlmacenBoletas& AlmacenBoletasEmitidas();
// Frees the program's store (at the end of the program; the next use opens a new one).
void FinalizarAlmacenBoletasEmitidas();

// ---- Folios ----------------------------------------------------------------------------------

// Stores a receipt CAF in one transaction: its FoliosBoletas row (the file as imported) and one
// free AsignacionFolio row per folio. Raises EVorelinCAFInvalido for a CAF of another code than
// 39 or 41 or a range whose first folio is below 1 or above its last, and
// EVorelinFoliosYaIngresados "Folios ya ingresados" when its range, or a folio of it, is stored;
// a failure leaves nothing of the CAF stored.
void ImportarFoliosBoletas(TAlmacenBoletas& Almacen, const TSII_Folios& Folios);
// Takes up to Cantidad free folios of the code, lowest first, for Identificador (not empty),
// each with its own claim; Listado receives copies of the taken rows. Raises
// EVorelinFolioBoletaNoTomado when other takers won every free row kMaximoIntentosFolioBoleta
// times in a row.
void ReservarFoliosBoleta(TAlmacenBoletas& Almacen, int32_t TipoDTE, const QString& Identificador, int Cantidad,
                          TListadoAsignacionFolios& Listado);
// One StorageBoleta row, Disponible, per taken folio, in one transaction.
void CrearRegistrosBoleta(TAlmacenBoletas& Almacen, const TListadoAsignacionFolios& Listado);
// Takes the next folio of the code for this system together with its StorageBoleta row, and
// gives the CAF (the caller's) that stamps it for RutEmpresa. Folio -1 and no CAF, and nothing
// written, when no folio is free or the free folio's range has no stored CAF. Raises what the
// CAF reader raises for a CAF of another company or without its private key (nothing taken),
// and EVorelinFolioBoletaNoTomado as ReservarFoliosBoleta does.
void ObtenerFolioBoleta(TAlmacenBoletas& Almacen, int32_t TipoDTE, int32_t RutEmpresa,
                        std::unique_ptr<TSII_Folios>& Folios, int64_t& Folio);
// ObtenerFolioBoleta with the CAF the store keeps prepared (TAlmacenBoletas::CAFParaTimbrar):
// the issuing's way. Folio -1 and no CAF when none.
struct TFolioBoleta {
  int64_t Folio = -1;
  int64_t RangoMin = 0;  // the folio's range, as its row gives it
  int64_t RangoMax = 0;
  TAlmacenBoletas::TCAFBoleta* CAF = nullptr;  // the store's
};
TFolioBoleta TomarFolioBoleta(TAlmacenBoletas& Almacen, int32_t TipoDTE, int32_t RutEmpresa);
// The first free folio of the code and its CAF for RutEmpresa, without taking it; Folios and
// Folio are left as they are when there is none.
void PrimerFolioLibreBoleta(TAlmacenBoletas& Almacen, int32_t TipoDTE, int32_t RutEmpresa,
                            std::unique_ptr<TSII_Folios>& Folios, int64_t& Folio);
// The number of free folios of the code; -1 when it cannot be read.
int ContarFoliosLibresBoleta(TAlmacenBoletas& Almacen, int32_t TipoDTE);
// Adds receipts (kind 27, code 39) and exempt receipts (kind 28, code 41) that have a free
// folio to the summary: next folio, its CAF's authorisation date and the free count.
void AgregarRangosBoletas(TAlmacenBoletas& Almacen, int32_t RutEmpresa, TInformacionRangosDisponibles& Rangos);

// ---- Issued receipts -------------------------------------------------------------------------

// Where and by whom a receipt is issued.
struct TEstacionBoleta {
  QString Sucursal;  // the workstation's branch number as decimal text
  QString Terminal;  // the logged-in user's name
};

// Stores an issued receipt into the available StorageBoleta row of its folio, with one
// conditional update: Disponible false, TrackId 0, branch, user, Fecha, total, the product code and
// quantity of a single-line receipt whose line has a code, and the receipt's XML. False (logged,
// never raised) when there is no available row of that folio (a folio not taken here, or a
// receipt already stored with it, which is never overwritten), when the receipt has no XML,
// and on any failure, with nothing changed.
[[nodiscard]] bool GuardarBoletaEmitida(TAlmacenBoletas& Almacen, const TBoletaElectronica& Boleta,
                                        const TEstacionBoleta& Estacion, const QDateTime& Fecha);
// The receipt stored with the folio, rebuilt from its XML (kind 27): date, issuer, receiver
// with one address, amounts as stored, one line per Detalle, and the XML attached. Null when no
// receipt is stored with that folio. Raises EVorelinDTENoObtenidoDesdeDocumento naming the
// reason when the stored XML is not the receipt of that folio.
std::unique_ptr<TBoletaElectronica> LeerBoletaEmitidaDesde(TAlmacenBoletas& Almacen, int64_t Folio);
// LeerBoletaEmitidaDesde through the program's store.
std::unique_ptr<TBoletaElectronica> LeerBoletaEmitida(int64_t Folio);

// ---- Period queries --------------------------------------------------------------------------

// A read-only result: the columns asked for and one list of values per row.
struct TTablaBoletas {
  QStringList Campos;
  QList<QVariantList> Filas;
};

// Which receipts a query returns: those issued from the first moment of Desde to the last of
// Hasta, and optionally only those the SII accepted and those with a product code.
struct TCondicionBoletas {
  QDate Desde;
  QDate Hasta;
  bool SoloAceptadas = false;
  bool SoloConProducto = false;
};

// The StorageBoleta columns a query may name.
const QStringList& CamposStorageBoleta();
// The receipts matching Condicion, columns Campos (comma-separated names of
// CamposStorageBoleta, in any case), by date and folio. Raises Exception for a column of no such
// name or an invalid date; database errors propagate.
TTablaBoletas ConsultarBoletas(TAlmacenBoletas& Almacen, const TCondicionBoletas& Condicion,
                               const QString& Campos);
// Accepted receipts: Fecha, Folio, Total, Sucursal, Terminal, TrackId.
TTablaBoletas ReporteBoletasAceptadas(TAlmacenBoletas& Almacen, const QDate& Desde, const QDate& Hasta);
// Every receipt: Fecha, Folio, Total, Sucursal, Terminal, TrackId, AceptadaSii.
TTablaBoletas ReporteBoletas(TAlmacenBoletas& Almacen, const QDate& Desde, const QDate& Hasta);
// Accepted receipts with a product code: Fecha, Folio, Total, Sucursal, Terminal, TrackId,
// CodigoProducto, CantidadProducto.
TTablaBoletas ReporteBoletasPorProducto(TAlmacenBoletas& Almacen, const QDate& Desde, const QDate& Hasta);

// ---- The folio stores' receipt part -----------------------------------------------------------

// The receipt part of the folio range store (FoliosBoletas.h) over this store: on the given
// store, or on a new one per call (AbrirAlmacenBoletas) when none is given.
class TFoliosBoletasSQL final : public IAlmacenFoliosBoletas {
 public:
  explicit TFoliosBoletasSQL(TAlmacenBoletas* Almacen = nullptr) : FAlmacen(Almacen) {}
  void ImportarFoliosBoletas(const TSII_Folios& Folios) override;
  void ObtenerFolioBoleta(int32_t TipoDTE, int32_t RutEmpresa, std::unique_ptr<TSII_Folios>& Folios,
                          int64_t& Folio) override;
  void PrimerFolioLibreBoleta(int32_t TipoDTE, int32_t RutEmpresa, std::unique_ptr<TSII_Folios>& Folios,
                              int64_t& Folio) override;
  void AgregarRangosBoletas(int32_t RutEmpresa, TInformacionRangosDisponibles& Rangos) override;

 private:
  template <class F>
  void Con(F&& Operacion);
  TAlmacenBoletas* FAlmacen;
};

// Installs a TFoliosBoletasSQL as the folio stores' receipt part while it lives (the previous
// one again afterwards).
class TInstalacionFoliosBoletas {
 public:
  explicit TInstalacionFoliosBoletas(TAlmacenBoletas* Almacen = nullptr);
  ~TInstalacionFoliosBoletas();
  TInstalacionFoliosBoletas(const TInstalacionFoliosBoletas&) = delete;
  TInstalacionFoliosBoletas& operator=(const TInstalacionFoliosBoletas&) = delete;

 private:
  TFoliosBoletasSQL FAlmacen;
  IAlmacenFoliosBoletas* FAnterior;
};

}  // namespace vorelin
