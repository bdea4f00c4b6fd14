/*
 * Drives the schema upgrade and the later schema repair. ActualizarBaseDatos asks the user;
 * ConstruirScriptActualizacion then assembles items from the step table in actualizacion_detalle.
 * GuardarCopiaScript writes a copy, and EjecutarScriptActualizacion runs the items, each statement
 * through EjecutarSentencia and its guard query. The script starts with the three kSetIniciales
 * items, which the runner recognises by text so it can undo them on failure, and ends with
 * kSetFinales. InstalarActualizador hooks the upgrade, then RepararEsquema, into the data module,
 * reading the context anew on each run.
 */
#include "db/ActualizacionBaseDatos.h"

#include "core/VorelinSetup.h"
#include "db/MainDataModule.h"
#include "db/VersionBaseDatos.h"
#include "platform/dialogs/Dialogos.h"
#include "platform/sql/SqlQuery.h"

#include <QFile>
#include <QSaveFile>
#include <QStringEncoder>

#include <spdlog/spdlog.h>

namespace vorelin {

using namespace actualizacion_detalle;

namespace {

const QString kTituloPregunta = QStringLiteral("Actualización de Base de Datos");
const QString kMensajePregunta = QStringLiteral(
    "La base de datos a la que se conecta requiere ser actualizada; esto le obligará a actualizar "
    "Vorelin en todos su computadores. ¿Qué desea hacer?");
// Two options, one per real line break; inside each, the escaped "\\n" stays in the text as a
// backslash and an n, and Preguntar handles it.
const QString kOpcionesPregunta = QStringLiteral(
    "Actualizar la base de datos a la última versión\\nTambién actualizaré todas mis instalaciones de "
    "Vorelin\n"
    "Actualizar más tarde\\nNo se podrá conectar desde este computador");
constexpr int kBotonActualizar = 100;

// The three session settings the script changes, in the order it changes them, with the
// statement that restores each.
const QStringList kSetIniciales = {
    QStringLiteral("SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0"),
    QStringLiteral("SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0"),
    QStringLiteral("SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='TRADITIONAL,ALLOW_INVALID_DATES'"),
};
// The reverse order of kSetIniciales: index 2 - i restores setting i, so UNIQUE_CHECKS (index 0)
// is restored last, by kSetFinales[2].
const QStringList kSetFinales = {
    QStringLiteral("SET SQL_MODE=@OLD_SQL_MODE"),
    QStringLiteral("SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS"),
    QStringLiteral("SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS"),
};

// A Normal item with one statement that has no guard and no parameters; its copy text is the SQL
// itself.
TItemActualizacion itemSimple(const QString& sql) {
  TItemActualizacion item;
  item.Sentencias.append(TSentenciaActualizacion{sql, {}, {}, {}, {}});
  return item;
}

// The statement is bound as a parameter, but Texto spells out the value so the copy is readable:
// version 12 shows as "UPDATE version SET version = 12".
TItemActualizacion itemVersion(int version) {
  TItemActualizacion item;
  TSentenciaActualizacion s;
  s.Sql = QStringLiteral("UPDATE version SET version = :version");
  s.Parametros = {{QStringLiteral("version"), version}};
  s.Texto = QStringLiteral("UPDATE version SET version = %1").arg(version);
  item.Sentencias.append(s);
  return item;
}

// Names are given without the colon, as the statements' own parameter lists hold them.
void bind(TSqlQuery& q, const QList<QPair<QString, QVariant>>& params) {
  for (const auto& [name, value] : params) q.setValue(name, value);
}

}  // namespace

QString TItemActualizacion::texto() const {
  // A procedure has no statements to show.
  if (Marca == TMarcaSentencia::Procedimiento) return QStringLiteral("PROC");
  // The statements of the item as they are, separated by ";".
  QStringList parts;
  for (const auto& s : Sentencias) parts.append(s.texto());
  return parts.join(QStringLiteral("; "));
}

namespace actualizacion_detalle {

bool EjecutarSentencia(const TSentenciaActualizacion& S, TSqlConnection& Conn) {
  if (!S.Guarda.isEmpty()) {
    TSqlQuery guard(Conn, S.Guarda);
    bind(guard, S.GuardaParametros);
    guard.open();
    // The statement is skipped when the guard returns no row or its first column reads as 0; a
    // NULL also converts to 0.
    if (!guard.next() || guard.value(guard.fieldNames().front()).toLongLong() == 0) return false;
  }
  TSqlQuery q(Conn, S.Sql);
  bind(q, S.Parametros);
  q.execute();
  return true;
}

}  // namespace actualizacion_detalle

TScriptActualizacion ConstruirScriptActualizacion(int Version, TSqlConnection& Conn,
                                                  const TContextoActualizacion& Contexto, int Hasta) {
  TScriptActualizacion script;
  // An up-to-date database gets an empty script, which EjecutarScriptActualizacion passes over.
  if (Version >= Hasta) return script;
  // These must be the first three items: the runner matches them by position and text to know
  // which settings to restore.
  for (const auto& set : kSetIniciales) script.append(itemSimple(set));
  // A row applies when Version <= limite. With Version 10 and Hasta 37 (and UltimoPaso at least
  // 36), limits 10 to 36 run; the rows after limits 10 to 35 record versions 11 to 36.
  for (int limite = 0; limite <= UltimoPaso() && limite < Hasta; ++limite) {
    if (Version > limite) continue;
    TScriptActualizacion items;
    // A limit without a row adds nothing, not even a version record.
    if (!ItemsDelPaso(limite, Conn, Contexto, items)) continue;
    script.append(items);
    // The row of a limit brings the database to the next version: recorded, so that a run
    // that fails later goes on from here next time.
    if (limite + 1 < Hasta) script.append(itemVersion(limite + 1));
  }
  // Hasta is recorded even when no row applied, which covers limit Hasta - 1, whose record the
  // loop leaves out.
  script.append(itemVersion(Hasta));
  for (const auto& set : kSetFinales) script.append(itemSimple(set));
  return script;
}

// With folder "/cfg/", 10 and 37 this gives "/cfg/db-upgrade-10-37.sql"; the folder's trailing "/"
// is required, since nothing is inserted between.
QString NombreCopiaScript(const QString& Carpeta, int Version, int Hasta) {
  return QStringLiteral("%1db-upgrade-%2-%3.sql").arg(Carpeta).arg(Version).arg(Hasta);
}

void GuardarCopiaScript(const TScriptActualizacion& Script, const QString& FileName) {
  QString text;
  for (const auto& item : Script) text += item.texto() + QLatin1Char('\n');
  QStringEncoder encoder("windows-1252");
  // When the Windows-1252 encoder is not available, the text is written as Latin-1.
  const QByteArray bytes = encoder.isValid() ? QByteArray(encoder.encode(text)) : text.toLatin1();
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves no partial copy.
  QSaveFile file(FileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw EVorelinErrorActualizandoDatabase(
        QStringLiteral("No se pudo guardar la copia del script de actualización en %1").arg(FileName));
}

void EjecutarScriptActualizacion(const TScriptActualizacion& Script, TSqlConnection& Conn) {
  if (Script.isEmpty()) return;
  // Auto-commit off, so that after each implicit commit of a data-definition statement the
  // following data changes still belong to a transaction that a failure rolls back.
  int64_t autocommit = 1;
  {
    // The session's current auto-commit is read so it can be put back; with no row it is taken as
    // on.
    TSqlQuery q(Conn, QStringLiteral("SELECT @@autocommit AS ac"));
    q.open();
    if (q.next()) autocommit = q.asInt64(QStringLiteral("ac"));
  }
  Conn.execute(QStringLiteral("SET autocommit = 0"));
  int leadingDone = 0;  // how many of the leading SET items have run
  const int n = static_cast<int>(Script.size());
  auto restaurarAutocommit = [&] {
    try {
      Conn.execute(QStringLiteral("SET autocommit = %1").arg(autocommit ? 1 : 0));
    } catch (const std::exception& e) {
      // The session is left for the caller to close; the upgrade's own outcome is what counts.
      spdlog::warn("upgrade: auto-commit not restored: {}", e.what());
    }
  };
  auto restaurarSesion = [&] {
    // Undo the session changes of the leading SET items, newest first (running a restore the
    // script already ran is harmless: the saved values are still there).
    for (int i = leadingDone - 1; i >= 0; --i) {
      try {
        Conn.execute(kSetFinales[2 - i]);
      } catch (const std::exception& e) {
        spdlog::warn("upgrade: session setting not restored: {}", e.what());
      }
    }
    restaurarAutocommit();
  };
  // k lives outside the try so the handler can report the failing item; a failure in commit itself
  // leaves k == n.
  int k = 0;
  try {
    TSqlTransaction tx(Conn);
    for (k = 0; k < n; ++k) {
      const auto& item = Script[k];
      try {
        if (item.Marca == TMarcaSentencia::Procedimiento) {
          item.Procedimiento->Procesar(Conn);
        } else {
          // A statement skipped by its guard is not a failure; the result is ignored.
          for (const auto& s : item.Sentencias) EjecutarSentencia(s, Conn);
        }
      } catch (const std::exception& e) {
        // Only Tolerante items absorb their error; Normal items and procedures fail the whole run.
        if (item.Marca != TMarcaSentencia::Tolerante) throw;
        spdlog::info("upgrade: tolerant item {} failed: {}", k, e.what());
      }
      // Counts the leading SET items that ran; e.g. a failure in item 1 leaves 1, so only
      // kSetFinales[2] is run.
      if (k < 3 && item.texto() == kSetIniciales[k]) leadingDone = k + 1;
    }
    tx.commit();
  } catch (const std::exception& e) {
    restaurarSesion();
    const auto* ve = dynamic_cast<const vorelin::Exception*>(&e);
    const QString msg = ve ? ve->message() : QString::fromUtf8(e.what());
    // When the failure came after the last item, no statement text is shown.
    const QString texto = k < n ? Script[k].texto() : QString();
    spdlog::error("upgrade failed at item {} of {}: {}", k, n, msg.toStdString());
    // k is zero-based, so a failure in the fifth item reads "(4 de n)".
    throw EVorelinErrorActualizandoDatabase(
        QStringLiteral("Ha ocurrido un error actualizando la base de datos: \"%1\". El error ocurrió "
                       "ejecutando la siguiente sentencia: \"%2\" (%3 de %4)")
            .arg(msg, texto)
            .arg(k)
            .arg(n));
  }
  // On success the script's own final items have already restored the session settings; only
  // auto-commit is left.
  restaurarAutocommit();
}

void ActualizarBaseDatos(int Version, TSqlConnection& Conn, const TContextoActualizacion& Contexto,
                         int Hasta) {
  // An up-to-date database never sees the question.
  if (Version >= Hasta) return;
  const int respuesta =
      Preguntar(kTituloPregunta, kMensajePregunta, kOpcionesPregunta,
                QStringLiteral("Para más información envíe un correo a ") + QLatin1String(kCorreoSoporte));
  // Any answer other than kBotonActualizar leaves the database untouched, and the version check
  // then refuses it.
  if (respuesta != kBotonActualizar) return;
  const TScriptActualizacion script = ConstruirScriptActualizacion(Version, Conn, Contexto, Hasta);
  // The copy is written before anything runs; if saving raises, the database is not changed.
  GuardarCopiaScript(script, NombreCopiaScript(Contexto.CarpetaConfiguracion, Version, Hasta));
  EjecutarScriptActualizacion(script, Conn);
}

// Runs without a transaction or session changes, stops at the first failure, and keeps the repairs
// made before it; only statements whose guard let them run are counted.
int RepararEsquema(TSqlConnection& Conn) {
  const TScriptActualizacion items = ItemsReparacion();
  const int n = static_cast<int>(items.size());
  int hechos = 0;
  for (int k = 0; k < n; ++k) {
    try {
      for (const auto& s : items[k].Sentencias)
        if (EjecutarSentencia(s, Conn)) {
          ++hechos;
          spdlog::info("schema repaired: {}", s.texto().toStdString());
        }
    } catch (const std::exception& e) {
      const auto* ve = dynamic_cast<const vorelin::Exception*>(&e);
      const QString msg = ve ? ve->message() : QString::fromUtf8(e.what());
      spdlog::error("schema repair failed at item {} of {}: {}", k, n, msg.toStdString());
      throw EVorelinErrorActualizandoDatabase(
          QStringLiteral("Ha ocurrido un error actualizando la base de datos: \"%1\". El error ocurrió "
                         "ejecutando la siguiente sentencia: \"%2\" (%3 de %4)")
              .arg(msg, items[k].texto())
              .arg(k)
              .arg(n));
    }
  }
  return hechos;
}

TContextoActualizacion ContextoDesdeSetup() {
  TContextoActualizacion c;
  // Without a global setup, the context keeps its defaults: RUT 0 and an empty folder, so the copy
  // name has no folder part.
  if (const TVorelinSetup* setup = GlobalSetup()) {
    c.RutEmpresa = setup->rut().rut();
    c.CarpetaConfiguracion = setup->BasePath();
    // A "/" is appended so NombreCopiaScript can join folder and name directly; an empty folder
    // stays empty.
    if (!c.CarpetaConfiguracion.isEmpty() && !c.CarpetaConfiguracion.endsWith(QLatin1Char('/')))
      c.CarpetaConfiguracion += QLatin1Char('/');
  }
  return c;
}

void InstalarActualizador(TMainDataModule& DataModule, std::function<TContextoActualizacion()> Contexto) {
  // The callback receives the stored version; Contexto is called on each run, so later changes to
  // the setup are picked up.
  DataModule.setActualizador([Contexto = std::move(Contexto)](int version, TSqlConnection& conn) {
    ActualizarBaseDatos(version, conn, Contexto(), kVersionBaseDatos);
    // Only a database at the program's version: an older one (the upgrade declined) or a newer
    // one is left as it is, and the version check refuses it.
    if (LeerVersionBaseDatos(conn) == kVersionBaseDatos) RepararEsquema(conn);
  });
}

}  // namespace vorelin
