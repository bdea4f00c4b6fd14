#pragma once
// The program's one data module: it owns the connection `MainConnection` to the MariaDB
// database of the active configuration, connects it from the settings file, checks the
// schema version, decides how a lost connection is restored, and answers the look-ups that
// windows, the automation server and the stores share.
//
// Everything here runs on the main thread over MainConnection. Look-ups return a new query
// owned by the caller, open unless said otherwise.

#include "base/Exception.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlQuery.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vorelin {

class TSettings;
class TUser;

VORELIN_DECLARE_EXCEPTION(EVorelinErrorConexionBaseDatos, Exception);

// One message read from the exchange mailbox, as SaveReadEmail records it.
struct TMensajeLeido {
  QString Id;  // the message identifier
  QDateTime Fecha;
  QString Asunto;
  QString Remitente;
  QByteArray Fuente;  // the raw message
};

class TMainDataModule {
 public:
  static const QString MensajeConexionPerdida;
  // Messages at or above this size are not recorded by SaveReadEmail.
  static constexpr qsizetype kMaximoFuenteCorreo = 600000;
  // Reconnection attempts per statement in automation mode.
  static constexpr int kReintentosAutomatizacion = 3;

  TMainDataModule();
  ~TMainDataModule();
  TMainDataModule(const TMainDataModule&) = delete;
  TMainDataModule& operator=(const TMainDataModule&) = delete;

  TSqlConnection& MainConnection() { return FMainConnection; }

  // The settings whose Host, Port, Schema, Username and Password SetupConnection uses.
  void setSettings(const TSettings* settings) { FSettings = settings; }
  // The CA file of the server's certificate (from the local preferences): with one, the
  // connection must be encrypted and the server verified; empty, TLS is used when offered.
  void setCertificadoServidor(const QString& archivo) { FCertificadoServidor = archivo; }
  // Set once by the start-up code: in automation mode a lost connection is retried without
  // any question.
  void setModoAutomatizacion(bool value) { FModoAutomatizacion = value; }
  bool ModoAutomatizacion() const { return FModoAutomatizacion; }
  // The question asked in windows when the connection is lost (message text in, true to
  // reconnect). Without it a lost connection fails the statement.
  void setPreguntaReconexion(std::function<bool(const QString&)> ask) {
    FPreguntaReconexion = std::move(ask);
  }
  // The schema upgrade run by DatabaseConnect with the stored version (installed by the
  // upgrade code; without it an older database fails the version check).
  void setActualizador(std::function<void(int version, TSqlConnection&)> upgrade) {
    FActualizador = std::move(upgrade);
  }

  // Closes Conn and gives it the connection parameters of the settings.
  void SetupConnection(TSqlConnection& Conn);
  // Sets up and connects MainConnection, then reads the version, runs the upgrade and the
  // version check. Returns whether MainConnection is connected.
  bool DatabaseConnect();
  // The layer holds no metadata cache, so there is nothing to synchronise.
  void SincronizaListas() {}

  std::unique_ptr<TSqlQuery> LookupNuevoFolio(int32_t TipoID, int32_t Rut);
  std::unique_ptr<TSqlQuery> LookupFacturaFolio(int64_t Tipo, int64_t Rut, int64_t NumeroFolio);
  std::unique_ptr<TSqlQuery> GetLibroGuias(int32_t RUTEmisor);
  // The main document list of one year; returned closed, with its parameters set.
  std::unique_ptr<TSqlQuery> getOmnilistDataSet(int32_t Rut, int32_t Limite, const TUser& Usuario,
                                                int32_t Periodo);
  std::unique_ptr<TSqlQuery> getListaEmpresasDataSet();
  // Products with the prices in force at the moment of the call.
  std::unique_ptr<TSqlQuery> ProductList();
  std::unique_ptr<TSqlQuery> StockList(int32_t ProductoID);
  std::unique_ptr<TSqlQuery> LoadUser(const QString& Username, const QString& Digest);
  std::unique_ptr<TSqlQuery> LoadUserList(int32_t Limit);
  void getCiudades(QStringList& Dst);
  void getComunas(QStringList& Dst);
  // Every row's FieldName as text; with IDFieldName, DstIds receives each row's id. Table and
  // field names must be one of the fixed (table, field, id) triples of the module (the lookup
  // tables of kinds, cities, comunas, tax kinds and event kinds); anything else raises.
  void getTableAsStrings(const QString& TableName, const QString& FieldName, QStringList& Dst,
                         QList<int>* DstIds = nullptr, const QString& IDFieldName = {});
  // First and last date of the documents with folio declared (or not) in a book, of kind
  // TipoDoc or of the book kinds when -1; today when there is none.
  void GetValidRanges(QDate& dtFrom, QDate& dtTo, bool Declaradas, int32_t TipoDoc);
  // Records read mailbox messages in one transaction; messages of 600000 bytes or more are skipped.
  void SaveReadEmail(const QList<TMensajeLeido>& List);

 private:
  class TPoliticaReconexion;

  TSqlConnection FMainConnection;
  const TSettings* FSettings = nullptr;
  QString FCertificadoServidor;
  bool FSetup = false;
  bool FModoAutomatizacion = false;
  std::function<bool(const QString&)> FPreguntaReconexion;
  std::function<void(int, TSqlConnection&)> FActualizador;
};

// The program-wide data module (created by the start-up code, not owned here).
TMainDataModule& MainDataModule();
bool HasMainDataModule();
void SetMainDataModule(TMainDataModule* module);

}  // namespace vorelin
