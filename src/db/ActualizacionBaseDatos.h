#pragma once
// The schema upgrade: brings a database older than the program's schema version up to it
// with an ordered script built step by step from the stored version, run in one transaction
// as far as the server allows (data-definition statements commit on their own).
//
// Every data-definition statement of the script checks the information schema first and is
// skipped when its change is already in place, and the version reached is recorded after each
// completed step: a run that failed half-way can be repeated after the cause is repaired and
// goes on from where it stopped. The session settings the script changes (unique and foreign
// key checks, sql_mode, auto-commit) are restored on every path.

#include "base/Exception.h"
#include "platform/sql/SqlConnection.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>

namespace vorelin {

class TMainDataModule;

VORELIN_DECLARE_EXCEPTION(EVorelinErrorActualizandoDatabase, Exception);

// A procedural step of the upgrade script.
class TDBUpgradeOp {
 public:
  virtual ~TDBUpgradeOp() = default;
  virtual bool Procesar(TSqlConnection& Conn) = 0;
};

// Moves the envelopes stored with each document into `sii_envios` (one row per distinct
// envelope) and keeps in `sii_dte` the document's own DTE.
class TUpgradeXMLMultiplesDTEEnEnvio : public TDBUpgradeOp {
 public:
  bool Procesar(TSqlConnection& Conn) override;
};

enum class TMarcaSentencia {
  Normal,        // a failure fails the upgrade
  Tolerante,     // a failure is ignored
  Procedimiento  // runs a TDBUpgradeOp
};

// One statement of an item. It runs as a prepared statement with its parameters; when Guarda
// is given, that query (with the same kind of parameters, GuardaParametros) runs first and the
// statement is skipped unless its first column is non-zero.
struct TSentenciaActualizacion {
  QString Sql;
  QList<QPair<QString, QVariant>> Parametros;
  QString Guarda;
  QList<QPair<QString, QVariant>> GuardaParametros;
  QString Texto;  // as written in the script copy; empty: Sql
  QString texto() const { return Texto.isEmpty() ? Sql : Texto; }
};

struct TItemActualizacion {
  TMarcaSentencia Marca = TMarcaSentencia::Normal;
  QList<TSentenciaActualizacion> Sentencias;
  std::shared_ptr<TDBUpgradeOp> Procedimiento;
  // The item as the script copy and the failure message show it ("PROC" for a procedure).
  QString texto() const;
};

using TScriptActualizacion = QList<TItemActualizacion>;

// What the upgrade takes from the installation.
struct TContextoActualizacion {
  // The installation company's tax identifier number (without check digit).
  int32_t RutEmpresa = 0;
  // The configuration folder, with trailing "/", that receives the script copy.
  QString CarpetaConfiguracion;
  // The one company whose purchase documents receive construction withholding lines when
  // upgrading past version 12; 0: none.
  int32_t RutConversionConstruccion = 0;
};

inline constexpr const char* kCorreoSoporte = "soporte@tarquelle.cl";

// The script from Version up to Hasta: the step rows that apply, each followed by the record of
// the version it reaches, between the session SET items and the final version update. Empty
// when Version >= Hasta. Runs the two build-time queries (book index, document kinds); their
// failures propagate as ESqlError.
TScriptActualizacion ConstruirScriptActualizacion(int Version, TSqlConnection& Conn,
                                                  const TContextoActualizacion& Contexto, int Hasta);

// The name of the script copy: "%sdb-upgrade-%d-%d.sql" with the folder, Version and Hasta.
QString NombreCopiaScript(const QString& Carpeta, int Version, int Hasta);

// Writes the copy: one item a line (procedures as "PROC"), Windows-1252.
void GuardarCopiaScript(const TScriptActualizacion& Script, const QString& FileName);

// Runs the script in one transaction; raises EVorelinErrorActualizandoDatabase
// "... (k de n)" on the first failing plain item or procedure.
void EjecutarScriptActualizacion(const TScriptActualizacion& Script, TSqlConnection& Conn);

// The upgrade driver: when Version < Hasta, asks the user (through `Preguntar`) and, when
// accepted, builds, saves and runs the script. Does nothing at or above Hasta.
void ActualizarBaseDatos(int Version, TSqlConnection& Conn, const TContextoActualizacion& Contexto,
                         int Hasta = 37);

// Changes to a database already at the program's schema version that came after that version
// was fixed: the customs amounts and weights of `datos_aduana` become DECIMAL(19,4) (they were
// whole numbers, and four decimals were rounded away), and `facturas` gets the index from which
// the payment forms in use are read. Each change checks the information schema first, so it
// runs once. Returns the number of changes made; a failure raises
// EVorelinErrorActualizandoDatabase.
int RepararEsquema(TSqlConnection& Conn);

// The context of the process-wide setup (`GlobalSetup`): its company and configuration folder.
TContextoActualizacion ContextoDesdeSetup();

// Wires the upgrade into the data module's DatabaseConnect. Contexto is asked for at every run
// (by default ContextoDesdeSetup).
void InstalarActualizador(TMainDataModule& DataModule,
                          std::function<TContextoActualizacion()> Contexto = ContextoDesdeSetup);

namespace actualizacion_detalle {
// The step table: the items of the row of that limit (version at most Limite), given the
// connection for the two rows that look at the database while the script is built.
// Returns false when there is no row of that limit.
bool ItemsDelPaso(int Limite, TSqlConnection& Conn, const TContextoActualizacion& Contexto,
                  TScriptActualizacion& Items);
// The highest limit of the table.
int UltimoPaso();
// The changes of RepararEsquema, in order.
TScriptActualizacion ItemsReparacion();
// The SQL of the tables the steps create (as at the program's schema version).
QString DefinicionTabla(const QString& Tabla);
// Helpers shared with the procedural step.
TSentenciaActualizacion CrearTablaSiFalta(const QString& Tabla);
TSentenciaActualizacion AgregarColumna(const QString& Tabla, const QString& Columna,
                                       const QString& Definicion);
TSentenciaActualizacion AgregarIndice(const QString& Tabla, const QString& Indice, const QString& Columnas);
TSentenciaActualizacion AgregarForanea(const QString& Tabla, const QString& Nombre,
                                       const QString& Definicion);
// Runs one statement (guard first). Returns false when the guard skipped it.
bool EjecutarSentencia(const TSentenciaActualizacion& S, TSqlConnection& Conn);
}  // namespace actualizacion_detalle

}  // namespace vorelin
