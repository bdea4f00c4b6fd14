// The step table of the schema upgrade: for each limit, the items that bring a database whose
// version is at most that limit one version further.
//
// Every data-definition statement carries a guard on the information schema (plain SQL of the
// standard views, no server-specific clauses) so that it is skipped when its change is already
// in place: a run that stopped half-way (the server commits such statements at once) can be
// repeated. Data statements are prepared with their values bound; where a value is part of the
// statement in the script copy, the copy shows it written in.

#include "db/ActualizacionBaseDatos.h"
#include "model/ImpuestosFactory.h"
#include "platform/sql/SqlQuery.h"

#include <QHash>

namespace vorelin::actualizacion_detalle {

namespace {

using TParams = QList<QPair<QString, QVariant>>;

// Guard counting the rows for column :c of table :t in the schema the connection is using. A
// nonzero count means the column is there. It is paired with statements that need the column, such
// as drops, renames and copies.
const QString kColumnaExiste = QStringLiteral(
    "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :t "
    "AND COLUMN_NAME = :c");
// The negated form yields 1 while column :c is absent and 0 once it exists. AgregarColumna uses
// it, so an addition that already happened is skipped.
const QString kColumnaFalta = QStringLiteral(
    "SELECT COUNT(*) = 0 FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :t "
    "AND COLUMN_NAME = :c");
// STATISTICS has one row per column of an index, so a three-column index counts 3 here. Any
// nonzero count still means the index exists.
const QString kIndiceExiste = QStringLiteral(
    "SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :t "
    "AND INDEX_NAME = :i");
// Yields 1 only while no index named :i exists on :t. It guards every index addition.
const QString kIndiceFalta = QStringLiteral(
    "SELECT COUNT(*) = 0 FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = "
    ":t "
    "AND INDEX_NAME = :i");
// The CONSTRAINT_TYPE filter makes a unique key that happens to share the name :k not count as the
// foreign key.
const QString kForaneaExiste = QStringLiteral(
    "SELECT COUNT(*) FROM information_schema.TABLE_CONSTRAINTS WHERE TABLE_SCHEMA = DATABASE() AND "
    "TABLE_NAME = :t AND CONSTRAINT_NAME = :k AND CONSTRAINT_TYPE = 'FOREIGN KEY'");
// Yields 1 while the foreign key :k is missing on :t. It guards AgregarForanea.
const QString kForaneaFalta = QStringLiteral(
    "SELECT COUNT(*) = 0 FROM information_schema.TABLE_CONSTRAINTS WHERE TABLE_SCHEMA = DATABASE() AND "
    "TABLE_NAME = :t AND CONSTRAINT_NAME = :k AND CONSTRAINT_TYPE = 'FOREIGN KEY'");
// Nonzero when table :t exists. It guards quitarTabla.
const QString kTablaExiste = QStringLiteral(
    "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :t");
// Yields 1 while table :t is missing. It guards every table creation through crearTabla.
const QString kTablaFalta = QStringLiteral(
    "SELECT COUNT(*) = 0 FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :t");
// The primary key exists and is not (yet) over the wanted columns.
const QString kClaveDistinta = QStringLiteral(
    "SELECT COUNT(*) > 0 AND COALESCE(GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX SEPARATOR ','), '') <> "
    ":cols "
    "FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :t AND "
    "INDEX_NAME = 'PRIMARY'");
// True only when table :t has no primary key at all. It complements kClaveDistinta, so for one
// table at most one of the two statements built by clavePrimaria finds its guard true at a time.
const QString kSinClave = QStringLiteral(
    "SELECT COUNT(*) = 0 FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND "
    "TABLE_NAME = :t AND INDEX_NAME = 'PRIMARY'");

// Wraps strings and ints in QVariant so that the brace lists of bindings below can mix both kinds.
QVariant v(const QString& s) {
  return QVariant(s);
}
QVariant v(int i) {
  return QVariant(i);
}

// Builds a statement whose guard parameters are bound by name to the placeholders in the guard
// text. With the default arguments the guard stays empty, and Parametros and Texto are left for
// the caller to set.
TSentenciaActualizacion sentencia(const QString& sql, const QString& guarda = {}, TParams guardaParams = {}) {
  TSentenciaActualizacion s;
  s.Sql = sql;
  s.Guarda = guarda;
  s.GuardaParametros = std::move(guardaParams);
  return s;
}

// Each helper in this group names its bindings after the placeholders of the guard queries above
// (:t, :c, :i, :k). A guard given the wrong helper would leave a placeholder unbound.
TParams tc(const QString& t, const QString& c) {
  return {{QStringLiteral("t"), v(t)}, {QStringLiteral("c"), v(c)}};
}
TParams ti(const QString& t, const QString& i) {
  return {{QStringLiteral("t"), v(t)}, {QStringLiteral("i"), v(i)}};
}
TParams tk(const QString& t, const QString& k) {
  return {{QStringLiteral("t"), v(t)}, {QStringLiteral("k"), v(k)}};
}
TParams tt(const QString& t) {
  return {{QStringLiteral("t"), v(t)}};
}

// Names are spliced in with arg, not bound, because SQL placeholders can stand only for values and
// never for identifiers. The existence guard makes a rerun skip a column that is already gone.
TSentenciaActualizacion quitarColumna(const QString& t, const QString& c) {
  return sentencia(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(t, c), kColumnaExiste, tc(t, c));
}
// Changes a column's definition (idempotent in itself: no guard).
TSentenciaActualizacion modificarColumna(const QString& t, const QString& c, const QString& def) {
  // The guard lets the change run only while the column exists under this name.
  return sentencia(QStringLiteral("ALTER TABLE %1 MODIFY COLUMN %2 %3").arg(t, c, def), kColumnaExiste,
                   tc(t, c));
}
TSentenciaActualizacion renombrarColumna(const QString& t, const QString& de, const QString& a,
                                         const QString& def) {
  // The guard checks the old name de. After a successful rename that name is gone, so a rerun
  // skips the statement. CHANGE COLUMN needs the full definition def, not just the new name.
  return sentencia(QStringLiteral("ALTER TABLE %1 CHANGE COLUMN %2 %3 %4").arg(t, de, a, def), kColumnaExiste,
                   tc(t, de));
}
TSentenciaActualizacion quitarIndice(const QString& t, const QString& i) {
  // Runs only while the index is there, so a rerun after the drop does nothing.
  return sentencia(QStringLiteral("ALTER TABLE %1 DROP INDEX %2").arg(t, i), kIndiceExiste, ti(t, i));
}
TSentenciaActualizacion quitarForanea(const QString& t, const QString& k) {
  // Dropping a foreign key keeps the index it used. Callers that want the index gone drop it with
  // quitarIndice as a separate statement.
  return sentencia(QStringLiteral("ALTER TABLE %1 DROP FOREIGN KEY %2").arg(t, k), kForaneaExiste, tk(t, k));
}
TSentenciaActualizacion quitarTabla(const QString& t) {
  // The DDL's IF EXISTS and the kTablaExiste guard both leave an already missing table alone.
  return sentencia(QStringLiteral("DROP TABLE IF EXISTS %1").arg(t), kTablaExiste, tt(t));
}
TSentenciaActualizacion crearTabla(const QString& t, const QString& ddl) {
  // The ddl text runs only while table t is missing. t must therefore be the same name the DDL
  // creates, or the guard checks the wrong table.
  return sentencia(ddl, kTablaFalta, tt(t));
}
// The primary key over Columnas (comma separated, no blanks): replaced when it differs, added
// when the table has none.
QList<TSentenciaActualizacion> clavePrimaria(const QString& t, const QString& cols) {
  // Both guards compare against cols exactly as given. GROUP_CONCAT joins key columns with a bare
  // comma, so a blank after a comma would always count as different.
  const TParams p = {{QStringLiteral("t"), v(t)}, {QStringLiteral("cols"), v(cols)}};
  // Example: if detalle's key is just facturas_factura_id and cols is
  // "facturas_factura_id,detalle_posicion", the concatenation differs and the first statement
  // replaces the key. The second then finds a key and is skipped. With no key, only the second
  // runs. With an equal key, neither runs.
  return {sentencia(QStringLiteral("ALTER TABLE %1 DROP PRIMARY KEY, ADD PRIMARY KEY (%2)").arg(t, cols),
                    kClaveDistinta, p),
          sentencia(QStringLiteral("ALTER TABLE %1 ADD PRIMARY KEY (%2)").arg(t, cols), kSinClave, tt(t))};
}
// A data statement that only makes sense while a column exists (before a later item drops or
// renames it).
TSentenciaActualizacion datosSiColumna(const QString& sql, const QString& t, const QString& c,
                                       TParams params = {}, const QString& texto = {}) {
  // Guarded on column c of table t. Once a later item drops or renames that column, a rerun skips
  // this statement. Texto carries the values written into the text for the script copy.
  TSentenciaActualizacion s = sentencia(sql, kColumnaExiste, tc(t, c));
  s.Parametros = std::move(params);
  s.Texto = texto;
  return s;
}
TSentenciaActualizacion datos(const QString& sql, TParams params = {}, const QString& texto = {}) {
  // There is no guard, so the statement runs on every pass. That is why the inserts in the table
  // guard themselves with NOT EXISTS, INSERT IGNORE or an explicit Guarda.
  TSentenciaActualizacion s = sentencia(sql);
  s.Parametros = std::move(params);
  s.Texto = texto;
  return s;
}

// Wraps statements in one item and leaves Marca at its default. The single-statement overload
// below just forwards.
TItemActualizacion normal(QList<TSentenciaActualizacion> s) {
  TItemActualizacion item;
  item.Sentencias = std::move(s);
  return item;
}
TItemActualizacion normal(TSentenciaActualizacion s) {
  return normal(QList<TSentenciaActualizacion>{std::move(s)});
}
// Same as normal, except the item is marked TMarcaSentencia::Tolerante.
TItemActualizacion tolerante(QList<TSentenciaActualizacion> s) {
  TItemActualizacion item = normal(std::move(s));
  item.Marca = TMarcaSentencia::Tolerante;
  return item;
}
TItemActualizacion tolerante(TSentenciaActualizacion s) {
  return tolerante(QList<TSentenciaActualizacion>{std::move(s)});
}

// The internal document kinds (ids 1 to 29) with their SII codes (0: none).
struct TTipoDoc {
  // Primary key written to factura_tipo_lookup.id.
  int Id;
  const char* Tipo;
  // A value of 0 is stored as SQL NULL by tipoDocumento.
  int TipoSII;
  const char* Abbr;
};
// Entries are in id order with no gaps, so the entry for id n sits at index n-1. For example,
// kTiposDocumento[15] is id 16 and [16] is id 17, which case 9 relies on.
const TTipoDoc kTiposDocumento[] = {
    {1, "Factura", 30, "F"},
    {2, "Cotización", 0, "COT"},
    {3, "Factura de compra", 45, "FC"},
    {4, "Guía de despacho", 50, "GD"},
    {5, "Orden de compra", 801, "OC"},
    {6, "Nota de crédito", 60, "NC"},
    {7, "Factura electrónica", 33, "FE"},
    {8, "Nota de crédito electrónica", 61, "NCE"},
    {9, "Nota de débito", 55, "ND"},
    {10, "Nota de débito electrónica", 56, "NDE"},
    {11, "Factura de compra electrónica", 46, "FCE"},
    {12, "Factura No Afecta o Exenta Electrónica", 34, "FNE"},
    {13, "Factura de venta bienes y servicios no afectos o exentos de IVA", 32, "FN"},
    {14, "Declaración de Ingreso", 914, "DIN"},
    {15, "Guía de Despacho Electrónica", 52, "GDE"},
    {16, "Liquidación Factura", 40, "LF"},
    {17, "Liquidación Factura Electrónica", 43, "LFE"},
    {18, "Boleta", 35, "B"},
    {19, "Boleta No Afecta o Exenta", 38, "BE"},
    {20, "Vale Comprobante Pago Electrónico", 48, "VT"},
    {21, "Factura de Exportación", 101, "FEX"},
    {22, "Nota de Débito de Exportación", 104, "NDEX"},
    {23, "Nota de Crédito de Exportación", 106, "NCEX"},
    {24, "Factura de Exportación Electrónica", 110, "FEXE"},
    {25, "Nota de Débito de Exportación Electrónica", 111, "NDEXE"},
    {26, "Nota de Crédito de Exportación Electrónica", 112, "NCEXE"},
    {27, "Boleta Electrónica", 39, "BEL"},
    {28, "Boleta No Afecta o Exenta Electrónica", 41, "BELE"},
    {29, "Factura de ventas a empresas del territorio preferencial", 901, "FEXTP"},
};

// Position i-1 holds the description for tipo_evento_id i. Case 28 walks ids 1 to 4 over these
// four entries.
const char* const kTiposEvento[] = {"Envío de Correo", "Envío DTE Intercambio", "Envío DTE al SII",
                                    "Fallo al enviar al SII"};

// Doubles every single quote so that a value can sit inside '...' in the script copy; for example,
// d'x becomes d''x. The statements that are executed bind their values and do not use this.
QString sqlTexto(const QString& s) {
  QString r = s;
  r.replace(QLatin1Char('\''), QStringLiteral("''"));
  return r;
}

// Each call yields one insert for a document kind, with id, name, SII code and abbreviation bound
// as parameters. Texto repeats the insert with the values written in. A TipoSII of 0 is bound as a
// null QVariant and written as the literal NULL.
TSentenciaActualizacion tipoDocumento(const TTipoDoc& t, bool ignore) {
  const QString tipo = QString::fromUtf8(t.Tipo);
  const QString abbr = QString::fromUtf8(t.Abbr);
  const QString sii = t.TipoSII ? QString::number(t.TipoSII) : QStringLiteral("NULL");
  TParams p = {{QStringLiteral("id"), v(t.Id)},
               {QStringLiteral("tipo"), v(tipo)},
               {QStringLiteral("tipo_sii"), t.TipoSII ? QVariant(t.TipoSII) : QVariant()},
               {QStringLiteral("abbr"), v(abbr)}};
  // With ignore set, duplicates are left to INSERT IGNORE and no guard is set. Case 29 takes this
  // path when it inserts the whole table.
  if (ignore)
    return datos(
        QStringLiteral("INSERT IGNORE INTO factura_tipo_lookup(id, tipo, tipo_sii, abbr) VALUES (:id, :tipo, "
                       ":tipo_sii, :abbr)"),
        p,
        QStringLiteral(
            "INSERT IGNORE INTO factura_tipo_lookup(id, tipo, tipo_sii, abbr) VALUES (%1, '%2', %3, "
            "'%4');")
            .arg(t.Id)
            .arg(sqlTexto(tipo), sii, sqlTexto(abbr)));
  // Without ignore, a plain INSERT would fail on an existing id, so the guard set below skips it
  // in that case.
  TSentenciaActualizacion s = datos(
      QStringLiteral(
          "INSERT INTO factura_tipo_lookup(id, tipo, tipo_sii, abbr) VALUES (:id, :tipo, :tipo_sii, :abbr)"),
      p,
      QStringLiteral("INSERT INTO factura_tipo_lookup(id, tipo, tipo_sii, abbr) VALUES (%1, '%2', %3, '%4')")
          .arg(t.Id)
          .arg(sqlTexto(tipo), sii, sqlTexto(abbr)));
  // A kind already present is left as it is (a rerun after a failure).
  s.Guarda = QStringLiteral("SELECT COUNT(*) = 0 FROM factura_tipo_lookup WHERE id = :id");
  // The guard binds only the id, because its query checks nothing else.
  s.GuardaParametros = {{QStringLiteral("id"), v(t.Id)}};
  return s;
}

// Taxes of the factory: internal id, SII code, name.
QList<TImpuestoDesc> impuestosRegistrados() {
  // A thin wrapper over ListaImpuestosRegistrados. Case 11 calls it once and reuses the list in
  // three loops so that every loop sees the same taxes.
  return ListaImpuestosRegistrados();
}

// The three tolerant items of limit 13 (repeated by limit 14).
void items13(TScriptActualizacion& I) {
  // When case 14 repeats this item after case 13, the kColumnaFalta guard skips the column that is
  // already there.
  I.append(tolerante(AgregarColumna(
      QStringLiteral("detalle"), QStringLiteral("detalle_producto_id"),
      QStringLiteral(
          "INT(11) NULL DEFAULT NULL COMMENT 'referencia a producto' AFTER facturas_factura_id"))));
  // The UPDATE has no guard, so it runs again on each repetition and refills detalle_producto_id
  // from the product code.
  I.append(tolerante(datos(
      QStringLiteral("UPDATE detalle d JOIN productos p ON p.producto_codigo = d.productos_producto_codigo "
                     "SET d.detalle_producto_id = p.producto_id"))));
  // Dropped after the copy above, which still reads productos_producto_codigo through the join.
  I.append(tolerante(quitarForanea(QStringLiteral("detalle"), QStringLiteral("fk_detalle_productos1"))));
}

}  // namespace

// The DDL comes from DefinicionTabla for this table name. The guard only checks that the table is
// missing, so a table that exists in an older shape is not touched.
TSentenciaActualizacion CrearTablaSiFalta(const QString& Tabla) {
  return crearTabla(Tabla, DefinicionTabla(Tabla));
}

// Definicion is the full column clause, placement included (for example "... AFTER
// facturas_factura_id"). The statement is skipped when the column already exists.
TSentenciaActualizacion AgregarColumna(const QString& Tabla, const QString& Columna,
                                       const QString& Definicion) {
  return sentencia(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(Tabla, Columna, Definicion),
                   kColumnaFalta, tc(Tabla, Columna));
}

// Columnas is spliced in as written, so it may carry ASC or DESC per column, as case 8 does.
TSentenciaActualizacion AgregarIndice(const QString& Tabla, const QString& Indice, const QString& Columnas) {
  return sentencia(QStringLiteral("ALTER TABLE %1 ADD INDEX %2 (%3)").arg(Tabla, Indice, Columnas),
                   kIndiceFalta, ti(Tabla, Indice));
}

// Definicion holds the FOREIGN KEY ... REFERENCES clause. The guard skips the statement when a
// foreign key named Nombre already exists on the table.
TSentenciaActualizacion AgregarForanea(const QString& Tabla, const QString& Nombre,
                                       const QString& Definicion) {
  return sentencia(QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 %3").arg(Tabla, Nombre, Definicion),
                   kForaneaFalta, tk(Tabla, Nombre));
}

// 35 is the highest limit handled by ItemsDelPaso.
int UltimoPaso() {
  return 35;
}

// Two items that do not depend on any limit. Each is guarded, so running them on a database
// already in the wanted shape leaves it unchanged.
TScriptActualizacion ItemsReparacion() {
  TScriptActualizacion I;
  const QString aduana = QStringLiteral("datos_aduana");
  // The guard counts the columns among the three that are not yet decimal. If only peso_bruto is
  // still another type, it yields 1 and all three are modified. If all three are decimal, or the
  // table is missing, it yields 0.
  TSentenciaActualizacion decimales = sentencia(
      QStringLiteral("ALTER TABLE datos_aduana MODIFY COLUMN tot_clau_venta DECIMAL(19,4) NULL DEFAULT NULL, "
                     "MODIFY COLUMN peso_bruto DECIMAL(19,4) NULL DEFAULT NULL, MODIFY COLUMN peso_neto "
                     "DECIMAL(19,4) NULL DEFAULT NULL"),
      QStringLiteral("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
                     "TABLE_NAME = :t AND COLUMN_NAME IN ('tot_clau_venta', 'peso_bruto', 'peso_neto') AND "
                     "DATA_TYPE <> 'decimal'"),
      tt(aduana));
  I.append(normal(decimales));
  // Guarded by kIndiceFalta, so the index is added only when it is missing.
  I.append(normal(AgregarIndice(QStringLiteral("facturas"), QStringLiteral("idx_facturas_forma_de_pago"),
                                QStringLiteral("factura_forma_de_pago"))));
  return I;
}

bool ItemsDelPaso(int Limite, TSqlConnection& Conn, const TContextoActualizacion& Contexto,
                  TScriptActualizacion& I) {
  // The lambdas below take plain C strings as Latin-1. Text with non-ASCII characters is built
  // with QString::fromUtf8 instead, as in cases 6 and 7.
  const auto col = [](const char* t, const char* c, const char* def) {
    return AgregarColumna(QLatin1String(t), QLatin1String(c), QLatin1String(def));
  };
  const auto idx = [](const char* t, const char* i, const char* cols) {
    return AgregarIndice(QLatin1String(t), QLatin1String(i), QLatin1String(cols));
  };
  const auto fk = [](const char* t, const char* k, const char* def) {
    return AgregarForanea(QLatin1String(t), QLatin1String(k), QLatin1String(def));
  };
  const auto tabla = [](const char* t) { return CrearTablaSiFalta(QLatin1String(t)); };
  const auto L = [](const char* s) { return QLatin1String(s); };

  switch (Limite) {
    // Creates the version table and its first row. The insert has no guard.
    case 0:
      I.append(normal(tabla("version")));
      I.append(normal(datos(QStringLiteral("insert into version(version) values(1)"))));
      return true;
    // Moves the link to sii_dte from sii_factura_electronica to facturas. The order of the steps
    // matters: add the new column and its index, copy the values, drop the old index and column,
    // then add the foreign key.
    case 1:
      I.append(
          tolerante(quitarForanea(L("sii_factura_electronica"), L("fk_sii_factura_electronica_sii_dte1"))));
      I.append(
          normal(col("facturas", "sii_dte_dte_id", "INT(11) NULL DEFAULT NULL AFTER factura_forma_de_pago")));
      I.append(normal(idx("facturas", "fk_facturas_sii_dte1_idx", "sii_dte_dte_id")));
      // Guarded on the old column, so a rerun after the drop below skips the copy instead of
      // failing on a missing column.
      I.append(normal(datosSiColumna(
          QStringLiteral(
              "UPDATE facturas f JOIN sii_factura_electronica s ON s.facturas_factura_id = f.factura_id "
              "SET f.sii_dte_dte_id = s.sii_dte_dte_id"),
          L("sii_factura_electronica"), L("sii_dte_dte_id"))));
      // The index goes before the column in the same item.
      I.append(
          normal({quitarIndice(L("sii_factura_electronica"), L("fk_sii_factura_electronica_sii_dte1_idx")),
                  quitarColumna(L("sii_factura_electronica"), L("sii_dte_dte_id"))}));
      // Added last, once the column is filled from sii_dte.
      I.append(
          normal(fk("facturas", "fk_facturas_sii_dte1",
                    "FOREIGN KEY (sii_dte_dte_id) REFERENCES sii_dte (dte_id) ON DELETE RESTRICT ON UPDATE "
                    "RESTRICT")));
      return true;
    case 2:
      // Both additions carry their own kColumnaFalta guard.
      I.append(tolerante(col("facturas", "factura_email_vendedor",
                             "VARCHAR(100) NULL DEFAULT 'null' AFTER factura_rut_vendedor")));
      I.append(tolerante(col("facturas", "factura_montos_brutos", "BOOL NOT NULL DEFAULT 0")));
      return true;
    case 3:
      // The two foreign keys are dropped here and added again at the end of the case with NO
      // ACTION rules.
      I.append(tolerante(
          quitarForanea(L("sii_factura_electronica"), L("fk_sii_factura_electronica_sii_aut_folios1"))));
      I.append(
          tolerante(quitarForanea(L("sii_factura_electronica"), L("fk_sii_folios_autorizados_facturas1"))));
      I.append(tolerante(col("sii_factura_electronica", "sii_dte_dte_id",
                             "INT(11) NULL DEFAULT NULL AFTER sii_num_atencion")));
      // In the listed order: the script runs with foreign key checks off, so a table may name
      // one created after it.
      I.append(normal(tabla("sii_acuse_recibo")));
      I.append(normal(tabla("sii_acuse_recibo_data")));
      I.append(normal(tabla("resultado_dte")));
      I.append(normal(tabla("sii_recibos_facturas")));
      I.append(
          normal(fk("sii_factura_electronica", "fk_sii_factura_electronica_sii_aut_folios1",
                    "FOREIGN KEY (sii_aut_folios_saf_tipo_doc, sii_aut_folios_saf_rango_min, "
                    "sii_aut_folios_saf_rango_max) REFERENCES sii_aut_folios (saf_tipo_doc, saf_rango_min, "
                    "saf_rango_max) ON DELETE NO ACTION ON UPDATE NO ACTION")));
      I.append(normal(
          fk("sii_factura_electronica", "fk_sii_folios_autorizados_facturas1",
             "FOREIGN KEY (facturas_factura_id) REFERENCES facturas (factura_id) ON DELETE NO ACTION ON "
             "UPDATE NO ACTION")));
      return true;
    // The table's DDL comes from DefinicionTabla.
    case 4:
      I.append(normal(tabla("impuestos_adicionales")));
      return true;
    case 5:
      // The DDL is written out here instead of taken from DefinicionTabla because later cases
      // reshape this table: case 6 renames ffloat and adds columns, and case 11 drops codigo and
      // sets a new primary key.
      I.append(normal(crearTabla(QStringLiteral("impuestos_productos"),
                                 QStringLiteral(R"sql(CREATE TABLE impuestos_productos (
  codigo INT(11) NOT NULL,
  fcurrency DECIMAL(19,4) NULL DEFAULT NULL,
  ffloat DECIMAL(8,5) NULL DEFAULT NULL,
  fdate DATETIME NULL DEFAULT NULL,
  productos_producto_id INT(11) NOT NULL,
  INDEX fk_impuestos_productos_productos1_idx (productos_producto_id),
  CONSTRAINT fk_impuestos_productos_productos1 FOREIGN KEY (productos_producto_id)
    REFERENCES productos (producto_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4)sql"))));
      return true;
    case 6:
      // The foreign key is dropped before the index and column it covers, which are removed
      // further down.
      I.append(tolerante(quitarForanea(L("facturas"), L("fk_facturas_forma_de_pago_lookup1"))));
      // The key becomes facturas_factura_id plus detalle_posicion. See clavePrimaria for how an
      // existing key is replaced.
      I.append(tolerante(clavePrimaria(L("detalle"), L("facturas_factura_id,detalle_posicion"))));
      I.append(tolerante(
          {quitarIndice(L("facturas"), L("fk_facturas_forma_de_pago_lookup1_idx")),
           quitarColumna(L("facturas"), L("forma_de_pago_id")),
           modificarColumna(L("facturas"), L("factura_montos_brutos"),
                            L("TINYINT(1) NOT NULL DEFAULT '0' COMMENT 'Indica si ítems en detalle ya "
                              "incluyen IVA'"))}));
      // The comment holds a non-ASCII character: built from UTF-8.
      I.last().Sentencias.last().Sql = QString::fromUtf8(
          "ALTER TABLE facturas MODIFY COLUMN factura_montos_brutos TINYINT(1) NOT NULL DEFAULT '0' COMMENT "
          "'Indica "
          "si ítems en detalle ya incluyen IVA'");
      // Both the guard and IF EXISTS make this a no-op once the table is gone.
      I.append(tolerante(quitarTabla(L("recepcion_dte"))));
      // tasavariable is placed AFTER tasafija, so it must follow the tasafija column in this list.
      I.append(tolerante(
          {col("impuestos_adicionales", "tasafija", "DECIMAL(8,5) NULL DEFAULT 0 AFTER fcurrency"),
           col("impuestos_adicionales", "tasavariable", "DECIMAL(8,5) NULL DEFAULT 0 AFTER tasafija")}));
      // The rename of ffloat to tasafija must come before the column placed AFTER tasafija. Its
      // guard on the old name makes a rerun skip the rename.
      I.append(normal(
          {modificarColumna(L("impuestos_productos"), L("fcurrency"), L("DECIMAL(19,4) NULL DEFAULT NULL")),
           renombrarColumna(L("impuestos_productos"), L("ffloat"), L("tasafija"),
                            L("DECIMAL(8,5) NULL DEFAULT 0")),
           col("impuestos_productos", "tasavariable", "DECIMAL(8,5) NULL DEFAULT 0 AFTER tasafija"),
           col("impuestos_productos", "monto",
               "DECIMAL(19,4) NULL DEFAULT NULL AFTER productos_producto_id")}));
      // The column and its index come first. The foreign key on them is added by the next item.
      I.append(normal(
          {col("doc_ref", "referencia_doc_referido", "INT(11) NULL DEFAULT NULL AFTER referencia_fecha"),
           idx("doc_ref", "fk_doc_ref_facturas1_idx", "referencia_doc_referido")}));
      I.append(normal(
          fk("doc_ref", "fk_doc_ref_facturas1",
             "FOREIGN KEY (referencia_doc_referido) REFERENCES facturas (factura_id) ON DELETE NO ACTION "
             "ON UPDATE NO ACTION")));
      // Written out in this shape because case 11 later drops impuesto_codigo and rebuilds the
      // primary key.
      I.append(normal(crearTabla(QStringLiteral("impuestos"), QStringLiteral(R"sql(CREATE TABLE impuestos (
  impuesto_codigo INT(11) NOT NULL,
  impuesto_fecha DATE NOT NULL,
  impuesto_tasa DECIMAL(8,5) NOT NULL,
  impuesto_tasa_var DECIMAL(8,5) NULL DEFAULT NULL,
  impuesto_monto DECIMAL(19,4) NULL DEFAULT NULL,
  PRIMARY KEY (impuesto_codigo, impuesto_fecha)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4)sql"))));
      // Must exist before the price copy below.
      I.append(normal(tabla("producto_precio")));
      // Copies each product's price into producto_precio before the next item drops producto_pvp.
      // The guard on producto_pvp makes a rerun skip the copy once that column is gone.
      I.append(normal(datosSiColumna(
          QStringLiteral(
              "insert into producto_precio(productos_producto_id, precio_fecha, precio_neto) select "
              "producto_id, '2014-01-01', producto_pvp from productos"),
          L("productos"), L("producto_pvp"))));
      // The product-to-user column and its index are added here, and the foreign key follows in
      // the next item.
      I.append(normal(
          {quitarColumna(L("productos"), L("producto_pvp")),
           col("productos", "usuarios_usuario_id", "INT(10) NULL DEFAULT NULL AFTER producto_factor_venta"),
           idx("productos", "fk_productos_usuarios1_idx", "usuarios_usuario_id")}));
      I.append(normal(
          fk("productos", "fk_productos_usuarios1",
             "FOREIGN KEY (usuarios_usuario_id) REFERENCES usuarios (usuario_id) ON DELETE NO ACTION ON "
             "UPDATE NO ACTION")));
      return true;
    case 7: {
      // Built from UTF-8 because the column comment holds a non-ASCII character.
      TSentenciaActualizacion s = AgregarColumna(
          L("detalle"), L("detalle_tipo_ingreso"),
          QString::fromUtf8(
              "INT(11) NOT NULL DEFAULT 0 COMMENT 'Tipo de diálogo usado por la aplicación para "
              "editar el detalle' AFTER detalle_descripcion_larga"));
      I.append(normal(s));
      return true;
    }
    case 8:
      // The index is dropped and added again with a descending date. On a rerun both guards let it
      // run again, which ends in the same index.
      I.append(
          normal({col("facturas", "factura_rut_mandante", "INT(11) NULL DEFAULT NULL AFTER sii_dte_dte_id"),
                  quitarIndice(L("producto_precio"), L("idx_fecha")),
                  idx("producto_precio", "idx_fecha", "productos_producto_id ASC, precio_fecha DESC")}));
      return true;
    case 9:
      I.append(normal(
          col("detalle", "detalle_tipo_doc_liq", "INT(11) NULL DEFAULT NULL AFTER detalle_tipo_ingreso")));
      I.append(normal(col("doc_ref", "referencia_global",
                          "TINYINT(1) NOT NULL DEFAULT 0 AFTER referencia_doc_referido")));
      // Indices 15 and 16 are the kinds with ids 16 and 17. Each insert is guarded by its id.
      I.append(normal(tipoDocumento(kTiposDocumento[15], false)));
      I.append(normal(tipoDocumento(kTiposDocumento[16], false)));
      return true;
    case 10:
      // The three commission columns chain their AFTER clauses, so this order must be kept.
      I.append(normal({col("facturas", "factura_comision_neto",
                           "DECIMAL(19,4) NOT NULL DEFAULT 0 AFTER factura_rut_mandante"),
                       col("facturas", "factura_comision_exento",
                           "DECIMAL(19,4) NOT NULL DEFAULT 0 AFTER factura_comision_neto"),
                       col("facturas", "factura_comision_iva",
                           "DECIMAL(19,4) NOT NULL DEFAULT 0 AFTER factura_comision_exento")}));
      I.append(normal(tabla("comisiones")));
      I.append(normal(tabla("facturacion_guias")));
      return true;
    case 11: {
      // Read once here, so the insert loop and the two update loops below use the same list of
      // taxes.
      const auto impuestos = impuestosRegistrados();
      // The table is created before its rows are inserted.
      I.append(normal(tabla("impuestos_variables")));
      // One insert per registered tax. Each is guarded by its id, so a rerun inserts only the
      // missing ones.
      for (const auto& imp : impuestos) {
        TSentenciaActualizacion s = datos(
            QStringLiteral(
                "INSERT INTO impuestos_variables (id, codigo, nombre) VALUES (:id, :codigo, :nombre)"),
            {{QStringLiteral("id"), v(imp.Id)},
             {QStringLiteral("codigo"), v(imp.Codigo)},
             {QStringLiteral("nombre"), v(imp.Nombre)}},
            QStringLiteral("INSERT INTO impuestos_variables (id, codigo, nombre) VALUES (%1, %2, '%3');")
                .arg(imp.Id)
                .arg(imp.Codigo)
                .arg(sqlTexto(imp.Nombre)));
        s.Guarda = QStringLiteral("SELECT COUNT(*) = 0 FROM impuestos_variables WHERE id = :id");
        s.GuardaParametros = {{QStringLiteral("id"), v(imp.Id)}};
        I.append(normal(s));
      }
      // Because the column is NOT NULL without a default, existing rows get 0 until the updates
      // below fill it.
      I.append(normal({col("impuestos_productos", "impuestos_variables_id",
                           "INT(11) NOT NULL AFTER productos_producto_id"),
                       idx("impuestos_productos", "fk_impuestos_productos_impuestos_variables1_idx",
                           "impuestos_variables_id")}));
      // Maps the old tax code to the new id. Entries with Id 11 or 14 get no update. The guard on
      // codigo stops these updates once that column is dropped.
      for (const auto& imp : impuestos) {
        if (imp.Id == 11 || imp.Id == 14) continue;
        I.append(normal(datosSiColumna(
            QStringLiteral(
                "update impuestos_productos set impuestos_variables_id = :id where codigo = :codigo"),
            L("impuestos_productos"), L("codigo"),
            {{QStringLiteral("id"), v(imp.Id)}, {QStringLiteral("codigo"), v(imp.Codigo)}},
            QStringLiteral("update impuestos_productos set impuestos_variables_id = %1 where codigo = %2;")
                .arg(imp.Id)
                .arg(imp.Codigo))));
      }
      {
        // codigo is dropped only after the updates above have read it. The column order is then
        // fixed and the primary key rebuilt over the two id columns.
        QList<TSentenciaActualizacion> s = {
            quitarColumna(L("impuestos_productos"), L("codigo")),
            sentencia(QStringLiteral(
                "ALTER TABLE impuestos_productos MODIFY COLUMN productos_producto_id INT(11) NOT "
                "NULL FIRST, MODIFY COLUMN impuestos_variables_id INT(11) NOT NULL AFTER "
                "productos_producto_id, MODIFY COLUMN monto DECIMAL(19,4) NULL DEFAULT NULL AFTER "
                "fdate"))};
        // Appended to the same item as the drop and reordering.
        s.append(clavePrimaria(L("impuestos_productos"), L("productos_producto_id,impuestos_variables_id")));
        I.append(normal(s));
      }
      // Existing rows get 0 until the loop below sets the ids.
      I.append(normal(col("impuestos", "impuestos_variables_id", "INT(11) NOT NULL AFTER impuesto_fecha")));
      // Same mapping and the same Ids skipped as for impuestos_productos, this time keyed on
      // impuesto_codigo.
      for (const auto& imp : impuestos) {
        if (imp.Id == 11 || imp.Id == 14) continue;
        I.append(normal(datosSiColumna(
            QStringLiteral(
                "update impuestos set impuestos_variables_id = :id  where impuesto_codigo = :codigo"),
            L("impuestos"), L("impuesto_codigo"),
            {{QStringLiteral("id"), v(imp.Id)}, {QStringLiteral("codigo"), v(imp.Codigo)}},
            QStringLiteral("update impuestos set impuestos_variables_id = %1  where impuesto_codigo = %2;")
                .arg(imp.Id)
                .arg(imp.Codigo))));
      }
      {
        // The column leaves the primary key in the same statement, so that the key never
        // holds the remaining column alone.
        QList<TSentenciaActualizacion> s = {sentencia(
            QStringLiteral(
                "ALTER TABLE impuestos DROP COLUMN impuesto_codigo, DROP PRIMARY KEY, ADD PRIMARY KEY "
                "(impuesto_fecha, impuestos_variables_id)"),
            kColumnaExiste, tc(L("impuestos"), L("impuesto_codigo")))};
        // If the combined statement above already ran, the key already equals these columns and
        // both statements are skipped. Otherwise they bring the key to the same columns.
        s.append(clavePrimaria(L("impuestos"), L("impuesto_fecha,impuestos_variables_id")));
        s.append(idx("impuestos", "fk_impuestos_impuestos_variables1_idx", "impuestos_variables_id"));
        I.append(normal(s));
      }
      // Added last, after both tables have their impuestos_variables_id filled and indexed.
      I.append(
          normal({fk("impuestos_productos", "fk_impuestos_productos_impuestos_variables1",
                     "FOREIGN KEY (impuestos_variables_id) REFERENCES impuestos_variables (id) ON DELETE NO "
                     "ACTION ON UPDATE NO ACTION"),
                  fk("impuestos", "fk_impuestos_impuestos_variables1",
                     "FOREIGN KEY (impuestos_variables_id) REFERENCES impuestos_variables (id) ON DELETE NO "
                     "ACTION ON UPDATE NO ACTION")}));
      return true;
    }
    case 12:
      // Always created. The data below is added only when both RUTs match and the conversion RUT
      // is positive.
      I.append(normal(tabla("detalle_cpcs")));
      if (Contexto.RutConversionConstruccion > 0 &&
          Contexto.RutEmpresa == Contexto.RutConversionConstruccion) {
        // Every line of the purchase documents (SII codes 45 and 46), once.
        const QString lineas = QStringLiteral(
            " FROM detalle d JOIN facturas f ON f.factura_id = d.facturas_factura_id JOIN "
            "factura_tipo_lookup t ON "
            "t.id = f.factura_tipo_lookup_id WHERE t.tipo_sii IN (45, 46)");
        // Adds one detalle_cpcs row with code 4100 per purchase line. NOT EXISTS skips lines that
        // already have one, so a rerun adds nothing twice.
        I.append(normal(datos(
            QString::fromUtf8(
                "INSERT INTO detalle_cpcs (codigo, codigo_retencion_total, producto, unmd1, unmd2, tasa, "
                "detalle_facturas_factura_id, detalle_detalle_posicion) SELECT 4100, 41, 'Construcción', "
                "'n/a', 'n/a', 19, d.facturas_factura_id, d.detalle_posicion") +
            lineas +
            QStringLiteral(
                " AND NOT EXISTS (SELECT 1 FROM detalle_cpcs c WHERE c.codigo = 4100 AND "
                "c.detalle_facturas_factura_id = d.facturas_factura_id AND c.detalle_detalle_posicion = "
                "d.detalle_posicion)"))));
        // Adds the additional tax with code 41 at a rate of 19 for each purchase line. The amount
        // is detalle_total * 0.19, so a line of 1000 gets 190. NOT EXISTS keeps a rerun from
        // duplicating rows.
        I.append(normal(datos(
            QStringLiteral(
                "INSERT INTO impuestos_adicionales (codigo, fcurrency, tasafija, tasavariable, monto, "
                "detalle_facturas_factura_id, detalle_detalle_posicion) SELECT 41, 0, 19, 0, d.detalle_total "
                "* 0.19, d.facturas_factura_id, d.detalle_posicion") +
            lineas +
            QStringLiteral(
                " AND NOT EXISTS (SELECT 1 FROM impuestos_adicionales a WHERE a.codigo = 41 AND "
                "a.detalle_facturas_factura_id = d.facturas_factura_id AND a.detalle_detalle_posicion = "
                "d.detalle_posicion)"))));
      }
      return true;
    case 13:
      // Same three tolerant items as case 14 begins with.
      items13(I);
      return true;
    case 14:
      // After case 13, the column guard and the foreign key guard skip what is already done, and
      // only the UPDATE runs again.
      items13(I);
      I.append(tolerante(
          {modificarColumna(L("libros"), L("tipo_libro"), L("VARCHAR(9) NOT NULL DEFAULT 'MENSUAL'")),
           col("libros", "codigo_autorizacion", "VARCHAR(45) NULL DEFAULT NULL AFTER zip_xml")}));
      // Written as CREATE INDEX ... USING BTREE rather than through AgregarIndice, but guarded the
      // same way by kIndiceFalta.
      I.append(tolerante(sentencia(
          QStringLiteral("CREATE INDEX idx_factura_rut_emisor USING BTREE ON facturas (factura_rut_emisor)"),
          kIndiceFalta, ti(L("facturas"), L("idx_factura_rut_emisor")))));
      return true;
    case 15:
      // Each table is created only if missing.
      I.append(normal(tabla("empresas_sii")));
      I.append(normal(tabla("direcciones_sii")));
      return true;
    case 16:
      // The column is modified only while it exists.
      I.append(tolerante(modificarColumna(L("libros"), L("zip_xml"), L("LONGBLOB NOT NULL"))));
      return true;
    case 17: {
      // Chained arg calls fill %1, %2 and %3 in that order. The executed form gets the placeholder
      // :rut for %2, and Texto gets the RUT itself. Only references whose referencia_doc_referido
      // is still NULL are set, so a rerun changes nothing already linked.
      const auto guia = [&](const char* tipoRef, int tipoGuia) {
        const QString sql = QStringLiteral(
            "UPDATE doc_ref r JOIN facturas f ON f.factura_id = r.facturas_factura_id JOIN facturas g ON "
            "g.factura_rut_emisor = f.factura_rut_emisor AND g.factura_tipo_lookup_id = %1 AND "
            "CAST(g.factura_folio AS "
            "CHAR) = r.referencia_folio SET r.referencia_doc_referido = g.factura_id WHERE "
            "f.factura_tipo_lookup_id = "
            "7 AND f.factura_rut_emisor = %2 AND r.referencia_tipo_doc = '%3' AND r.referencia_doc_referido "
            "IS NULL");
        return datos(sql.arg(tipoGuia).arg(QStringLiteral(":rut")).arg(QLatin1String(tipoRef)),
                     {{QStringLiteral("rut"), v(Contexto.RutEmpresa)}},
                     sql.arg(tipoGuia).arg(Contexto.RutEmpresa).arg(QLatin1String(tipoRef)));
      };
      // For example, guia("50", 4) links references of type '50' to documents with
      // factura_tipo_lookup_id 4 that have the same issuer and folio. In kTiposDocumento, id 4
      // carries SII code 50 and id 15 carries 52.
      I.append(normal(guia("50", 4)));
      I.append(normal(guia("52", 15)));
      return true;
    }
    case 18:
      // Restructures stocks around lote and vale_inventario. The order matters: lots first, then
      // the new columns, then filling them from facturas_factura_id, and only then dropping that
      // column and adding the keys.
      I.append(normal(modificarColumna(L("stocks"), L("stock_ingreso"),
                                       L("TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP"))));
      I.append(normal(tabla("vale_inventario")));
      I.append(normal(tabla("lote")));
      // One lot per product, with lote_id equal to producto_id. This is what allows the later copy
      // of productos_producto_id into lote_id.
      I.append(
          normal(datos(QStringLiteral("INSERT INTO lote (lote_id) SELECT p.producto_id FROM productos p "
                                      "WHERE NOT EXISTS (SELECT 1 FROM lote l "
                                      "WHERE l.lote_id = p.producto_id)"))));
      // Both columns are NOT NULL, so existing rows get 0 until the updates below set them.
      I.append(normal({col("stocks", "lote_id", "INT(10) UNSIGNED NOT NULL AFTER usuarios_usuario_id"),
                       col("stocks", "vale_inventario_id", "INT(10) UNSIGNED NOT NULL AFTER lote_id")}));
      // There is no guard, so it runs on every pass and copies the product id into lote_id again.
      I.append(normal(datos(QStringLiteral("UPDATE stocks SET lote_id = productos_producto_id"))));
      // Movements without a document each get their own vale, whose id is the stock_id. The four
      // statements from here on are guarded on facturas_factura_id, so they stop once the drop
      // below has run.
      I.append(normal(datosSiColumna(
          QStringLiteral(
              "INSERT INTO vale_inventario (vale_inventario_id, factura_id, usuario_id) SELECT s.stock_id, "
              "NULL, s.usuarios_usuario_id FROM stocks s WHERE s.facturas_factura_id IS NULL AND NOT EXISTS "
              "(SELECT 1 FROM vale_inventario v WHERE v.vale_inventario_id = s.stock_id)"),
          L("stocks"), L("facturas_factura_id"))));
      I.append(normal(datosSiColumna(
          QStringLiteral("UPDATE stocks SET vale_inventario_id = stock_id WHERE facturas_factura_id IS NULL"),
          L("stocks"), L("facturas_factura_id"))));
      // Movements linked to a document get one vale per document, with an id assigned by the
      // table. MIN picks a single user among the movements of that document.
      I.append(normal(datosSiColumna(
          QStringLiteral(
              "INSERT INTO vale_inventario (factura_id, usuario_id) SELECT s.facturas_factura_id, "
              "MIN(s.usuarios_usuario_id) FROM stocks s WHERE s.facturas_factura_id IS NOT NULL AND NOT "
              "EXISTS (SELECT 1 FROM vale_inventario v WHERE v.factura_id = s.facturas_factura_id) GROUP BY "
              "s.facturas_factura_id"),
          L("stocks"), L("facturas_factura_id"))));
      // Links each document's movements to the vale created for that document just above.
      I.append(normal(datosSiColumna(
          QStringLiteral("UPDATE stocks s JOIN vale_inventario v ON v.factura_id = s.facturas_factura_id SET "
                         "s.vale_inventario_id = v.vale_inventario_id"),
          L("stocks"), L("facturas_factura_id"))));
      // The foreign key is dropped before its index and the column, which follow in the next item.
      I.append(normal(quitarForanea(L("stocks"), L("fk_stocks_facturas1"))));
      I.append(normal({quitarIndice(L("stocks"), L("fk_stocks_facturas1_idx")),
                       quitarColumna(L("stocks"), L("facturas_factura_id"))}));
      // The primary key becomes stock_id alone. See clavePrimaria for the replace-or-add cases.
      I.append(normal(clavePrimaria(L("stocks"), L("stock_id"))));
      // The indexes are listed before the foreign keys on the same columns.
      I.append(normal(
          {idx("stocks", "fk_stocks_lote1_idx", "lote_id"),
           idx("stocks", "fk_stocks_vale_inventario1_idx", "vale_inventario_id"),
           fk("stocks", "fk_stocks_lote1",
              "FOREIGN KEY (lote_id) REFERENCES lote (lote_id) ON DELETE NO ACTION ON UPDATE NO ACTION"),
           fk("stocks", "fk_stocks_vale_inventario1",
              "FOREIGN KEY (vale_inventario_id) REFERENCES vale_inventario (vale_inventario_id) ON DELETE "
              "NO ACTION ON UPDATE NO ACTION")}));
      // Each legacy table is dropped as its own tolerant item.
      for (const char* t : {"abonos", "cheques", "cuentas_corrientes", "bancos"})
        I.append(tolerante(quitarTabla(QLatin1String(t))));
      return true;
    case 19: {
      // This item carries no statements. It holds a TUpgradeXMLMultiplesDTEEnEnvio procedure under
      // the Procedimiento mark.
      TItemActualizacion item;
      item.Marca = TMarcaSentencia::Procedimiento;
      item.Procedimiento = std::make_shared<TUpgradeXMLMultiplesDTEEnEnvio>();
      I.append(item);
      return true;
    }
    case 20:
      // The company RUT is bound in the executed form and written into Texto.
      I.append(normal(datos(
          QStringLiteral(
              "UPDATE facturas f JOIN empresas e ON f.factura_rut_emisor = e.empresa_rut SET "
              "f.factura_nombre_empresa = e.empresa_nombre, f.factura_razon_social = e.empresa_razon_social "
              "WHERE f.factura_rut_emisor <> :rut"),
          {{QStringLiteral("rut"), v(Contexto.RutEmpresa)}},
          QStringLiteral(
              "UPDATE facturas f JOIN empresas e ON f.factura_rut_emisor = e.empresa_rut SET "
              "f.factura_nombre_empresa = e.empresa_nombre, f.factura_razon_social = e.empresa_razon_social "
              "WHERE f.factura_rut_emisor <> %1")
              .arg(Contexto.RutEmpresa))));
      return true;
    case 21:
      // Placed AFTER detalle_tipo_doc_liq, which case 9 adds.
      I.append(normal(col("detalle", "detalle_glosa_unidad",
                          "VARCHAR(45) NULL DEFAULT NULL AFTER detalle_tipo_doc_liq")));
      return true;
    case 22:
      I.append(normal(
          col("facturas", "factura_fecha_vencimiento", "DATETIME NULL DEFAULT NULL AFTER factura_fecha")));
      return true;
    case 23:
      // Widens the folio to BIGINT while the column exists.
      I.append(normal(modificarColumna(L("facturas"), L("factura_folio"), L("BIGINT NULL DEFAULT NULL"))));
      return true;
    case 24: {
      // SHOW INDEX returns one row per column of the index. The wanted UK_LIBROS has five columns,
      // so five rows leave it alone. Any other count, including 0 when it is missing, drops it and
      // adds it again. The check is made while the items are built, against the database as it is
      // then.
      TSqlQuery q(Conn, QStringLiteral("show index from libros where key_name = 'UK_LIBROS'"));
      q.open();
      if (q.size() != 5)
        I.append(normal(
            {quitarIndice(L("libros"), L("UK_LIBROS")),
             sentencia(QStringLiteral("ALTER TABLE libros ADD UNIQUE INDEX UK_LIBROS (fecha, tipo_operacion, "
                                      "tipo_libro, tipo_envio, codigo_autorizacion)"),
                       kIndiceFalta, ti(L("libros"), L("UK_LIBROS")))}));
      // Placed AFTER factura_montos_brutos, which case 2 adds.
      I.append(normal(col("facturas", "factura_monto_no_facturable",
                          "DECIMAL(19, 4) NOT NULL DEFAULT 0 AFTER factura_montos_brutos")));
      I.append(normal(modificarColumna(L("detalle"), L("detalle_exento"), L("SMALLINT NOT NULL DEFAULT 0"))));
      return true;
    }
    case 25:
      // Only the key goes: its index stays, over the column renamed below.
      I.append(tolerante(quitarForanea(L("facturas"), L("fk_facturas_libros1"))));
      // The two new columns and their indexes come before the foreign keys added by the next item.
      I.append(normal(
          {col("facturas", "libros_folio_compras", "INT(11) NULL DEFAULT NULL AFTER libros_folio"),
           col("facturas", "libros_folio_ventas", "INT(11) NULL DEFAULT NULL AFTER libros_folio_compras"),
           idx("facturas", "fk_libro_compras_idx", "libros_folio_compras"),
           idx("facturas", "fk_libro_ventas_idx", "libros_folio_ventas")}));
      I.append(normal(
          {fk("facturas", "fk_libro_compras",
              "FOREIGN KEY (libros_folio_compras) REFERENCES libros (folio) ON DELETE NO ACTION ON UPDATE "
              "NO ACTION"),
           fk("facturas", "fk_libro_ventas",
              "FOREIGN KEY (libros_folio_ventas) REFERENCES libros (folio) ON DELETE NO ACTION ON UPDATE NO "
              "ACTION")}));
      // Splits the old folio by book type: COMPRA goes to libros_folio_compras and VENTA to
      // libros_folio_ventas. Both copies are guarded on libros_folio, so they are skipped once the
      // rename below has run.
      I.append(normal(datosSiColumna(
          QStringLiteral(
              "UPDATE facturas f JOIN libros l ON l.folio = f.libros_folio SET f.libros_folio_compras = "
              "f.libros_folio WHERE l.tipo_operacion = 'COMPRA'"),
          L("facturas"), L("libros_folio"))));
      I.append(normal(datosSiColumna(
          QStringLiteral(
              "UPDATE facturas f JOIN libros l ON l.folio = f.libros_folio SET f.libros_folio_ventas = "
              "f.libros_folio WHERE l.tipo_operacion = 'VENTA'"),
          L("facturas"), L("libros_folio"))));
      // Renaming the column takes libros_folio out of use while keeping its data, and it ends the
      // guards of the two copies above.
      I.append(normal(renombrarColumna(L("facturas"), L("libros_folio"), L("libros_folio_old"),
                                       L("INT(11) NULL DEFAULT NULL"))));
      return true;
    case 27:
      // The tables are created in the listed order, each only if missing.
      for (const char* t : {"tipo_evento", "eventos", "transporte", "campos_personalizados", "campos_extra"})
        I.append(normal(tabla(t)));
      return true;
    case 28:
      // INSERT IGNORE with no guard: an id that already exists is left as it is, so a rerun adds
      // nothing.
      for (int id = 1; id <= 4; ++id) {
        const QString desc = QString::fromUtf8(kTiposEvento[id - 1]);
        I.append(normal(datos(
            QStringLiteral("INSERT IGNORE INTO tipo_evento (tipo_evento_id, tipo_evento_descripcion) VALUES "
                           "(:id, :desc)"),
            {{QStringLiteral("id"), v(id)}, {QStringLiteral("desc"), v(desc)}},
            QStringLiteral(
                "INSERT IGNORE INTO tipo_evento (tipo_evento_id, tipo_evento_descripcion) VALUES (%1, '%2');")
                .arg(id)
                .arg(sqlTexto(desc)))));
      }
      return true;
    case 29: {
      // Queries ids 1 to 29 and, if fewer than 29 rows come back, appends inserts for every kind
      // with INSERT IGNORE. For example, with 17 of them present, 29 items are appended and only
      // the 12 missing rows are actually added.
      QStringList ids;
      for (int i = 1; i <= 29; ++i) ids.append(QString::number(i));
      TSqlQuery q(Conn, QStringLiteral("select * from factura_tipo_lookup where id in(%1)")
                            .arg(ids.join(QLatin1Char(','))));
      q.open();
      if (q.size() != 29)
        for (const auto& t : kTiposDocumento) I.append(normal(tipoDocumento(t, true)));
      return true;
    }
    case 30:
      // The unique index is dropped before case 31 changes the column's type.
      I.append(tolerante(quitarIndice(L("sii_factura_electronica"), L("sii_identificador_envio_UNIQUE"))));
      return true;
    case 31:
      // Turns the identifier column into a nullable BIGINT placed after sii_estado_sii.
      I.append(tolerante(modificarColumna(L("sii_factura_electronica"), L("sii_identificador_envio"),
                                          L("BIGINT NULL DEFAULT NULL AFTER sii_estado_sii"))));
      return true;
    case 32:
      // Turns cesion_track_id into a nullable BIGINT while the column exists.
      I.append(tolerante(modificarColumna(L("cesiones"), L("cesion_track_id"),
                                          L("BIGINT NULL DEFAULT NULL AFTER facturas_factura_id"))));
      I.append(normal(tabla("cargos")));
      I.append(normal(modificarColumna(L("detalle"), L("productos_producto_codigo"),
                                       L("VARCHAR(35) NULL DEFAULT NULL"))));
      // emp_extranjeras_emp_extranjera_id is added NOT NULL, so existing documents get 0. Case 33
      // turns those into NULL.
      I.append(normal(
          {col("facturas", "factura_indicador_servicio", "INT(11) NULL DEFAULT 0 AFTER libros_folio_ventas"),
           col("facturas", "emp_extranjeras_emp_extranjera_id",
               "INT(11) NOT NULL AFTER factura_indicador_servicio"),
           idx("facturas", "fk_facturas_emp_extranjeras1_idx", "emp_extranjeras_emp_extranjera_id")}));
      I.append(normal(modificarColumna(L("productos"), L("producto_codigo"), L("VARCHAR(35) NOT NULL"))));
      // The three customs and foreign-company tables are created before the foreign key below
      // refers to emp_extranjeras.
      I.append(normal(tabla("datos_aduana")));
      I.append(normal(tabla("bultos_aduana")));
      I.append(normal(tabla("emp_extranjeras")));
      I.append(normal(fk("facturas", "fk_facturas_emp_extranjeras1",
                         "FOREIGN KEY (emp_extranjeras_emp_extranjera_id) REFERENCES emp_extranjeras "
                         "(emp_extranjera_id) ON DELETE NO ACTION ON UPDATE NO ACTION")));
      return true;
    case 33:
      // The column is made nullable first, because the UPDATE that follows writes NULL into it.
      I.append(normal(modificarColumna(L("facturas"), L("emp_extranjeras_emp_extranjera_id"),
                                       L("INT(11) NULL DEFAULT NULL AFTER factura_indicador_servicio"))));
      // The column was added NOT NULL, so every document got 0, which names no foreign company.
      I.append(
          normal(datos(QStringLiteral("UPDATE facturas SET emp_extranjeras_emp_extranjera_id = NULL WHERE "
                                      "emp_extranjeras_emp_extranjera_id = 0"))));
      return true;
    case 35:
      // The second column is placed AFTER the first, so this order must be kept.
      I.append(normal({col("facturas", "factura_codigo_interno_receptor",
                           "VARCHAR(20) NULL DEFAULT NULL AFTER factura_monto_no_facturable"),
                       col("facturas", "factura_nombre_contacto",
                           "VARCHAR(80) NULL DEFAULT NULL AFTER factura_codigo_interno_receptor")}));
      return true;
    default:
      // A limit without a case appends nothing.
      return false;
  }
}

}  // namespace vorelin::actualizacion_detalle
