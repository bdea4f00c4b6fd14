// Schema version 37 as shipped in db/: the definitions the program relies on, the keys that
// carry behaviour, the rows it expects, and every named statement against it.
#include "DbFixture.h"

#include "db/NamedStatements.h"

#include <QSqlError>

using namespace vorelin;
using namespace vorelin::test;

namespace {
using Schema37 = DbFixture;

// One expected column, given as the strings that information_schema.COLUMNS reports for it.
struct ColumnDef {
  const char* table;
  const char* column;
  const char* type;
  // "YES" or "NO", as IS_NULLABLE spells it.
  const char* nullable;
  const char* defaultValue;  // as information_schema shows it; nullptr for none
  const char* comment;
};
}  // namespace

// COLUMN_DEFAULT distinguishes an explicit NULL default, shown as the text "NULL", from having no
// default at all, which is SQL NULL and written here as nullptr. factura_email_vendedor's default
// 'null' is a quoted four-letter string, not NULL.
TEST_F(Schema37, ColumnsHaveTheirExactDefinitions) {
  const ColumnDef defs[] = {
      {"facturas", "factura_folio", "bigint(20)", "YES", "NULL", ""},
      {"facturas", "factura_email_vendedor", "varchar(100)", "YES", "'null'", ""},
      {"facturas", "factura_montos_brutos", "tinyint(1)", "NO", "0",
       "Indica si ítems en detalle ya incluyen IVA"},
      {"facturas", "factura_comision_neto", "decimal(19,4)", "NO", "0.0000", ""},
      {"facturas", "factura_monto_no_facturable", "decimal(19,4)", "NO", "0.0000", ""},
      {"facturas", "factura_indicador_servicio", "int(11)", "YES", "0", ""},
      {"facturas", "factura_codigo_interno_receptor", "varchar(20)", "YES", "NULL", ""},
      {"facturas", "factura_nombre_contacto", "varchar(80)", "YES", "NULL", ""},
      {"facturas", "factura_fecha_vencimiento", "datetime", "YES", "NULL", ""},
      {"detalle", "detalle_producto_id", "int(11)", "YES", "NULL", "referencia a producto"},
      {"detalle", "detalle_exento", "smallint(6)", "NO", "0", ""},
      {"detalle", "detalle_tipo_ingreso", "int(11)", "NO", "0",
       "Tipo de diálogo usado por la aplicación para editar el detalle"},
      {"detalle", "productos_producto_codigo", "varchar(35)", "YES", "NULL", ""},
      {"detalle_cpcs", "tasa", "int(11)", "NO", "19", ""},
      {"impuestos_adicionales", "tasafija", "decimal(5,2)", "YES", "0.00", ""},
      {"impuestos_productos", "tasafija", "decimal(8,5)", "YES", "0.00000", ""},
      {"impuestos", "impuesto_tasa", "decimal(8,5)", "NO", nullptr, ""},
      {"producto_precio", "precio_neto", "decimal(20,5)", "NO", "0.00000", ""},
      {"productos", "producto_codigo", "varchar(35)", "NO", nullptr, ""},
      {"lote", "lote_id", "int(10) unsigned", "NO", nullptr, ""},
      {"stocks", "stock_ingreso", "timestamp", "NO", "current_timestamp()", ""},
      {"stocks", "vale_inventario_id", "int(10) unsigned", "NO", nullptr, ""},
      {"eventos", "evento_fecha", "timestamp", "NO", "current_timestamp()", ""},
      {"eventos", "evento_descripcion", "varchar(80)", "NO", nullptr, ""},
      {"libros", "tipo_libro", "varchar(9)", "NO", "'MENSUAL'", ""},
      {"libros", "zip_xml", "longblob", "NO", nullptr, ""},
      {"sii_dte", "dte_dtexml", "longblob", "YES", "NULL", ""},
      {"sii_envios", "envio_str_id", "varchar(250)", "NO", nullptr, ""},
      {"sii_factura_electronica", "sii_identificador_envio", "bigint(20)", "YES", "NULL", ""},
      {"cesiones", "cesion_track_id", "bigint(20)", "YES", "NULL", ""},
      {"cargos", "cargo_monto", "decimal(19,0)", "NO", nullptr, ""},
      {"comisiones", "TasaComision", "decimal(4,2)", "YES", "NULL", ""},
      {"datos_aduana", "mnt_flete", "decimal(19,5)", "YES", "NULL", ""},
      {"datos_aduana", "tot_clau_venta", "decimal(19,4)", "YES", "NULL", ""},
      {"datos_aduana", "peso_bruto", "decimal(19,4)", "YES", "NULL", ""},
      {"datos_aduana", "peso_neto", "decimal(19,4)", "YES", "NULL", ""},
      {"transporte", "transporte_patente", "varchar(8)", "NO", nullptr, ""},
      {"version", "version", "int(11)", "NO", nullptr, ""},
  };
  // Every definition is looked up with bound schema, table and column names, so no name is spliced
  // into the statement.
  for (const auto& d : defs) {
    QSqlQuery q(second());
    q.prepare(QStringLiteral(
        "SELECT COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, COLUMN_COMMENT FROM "
        "information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND COLUMN_NAME = ?"));
    q.addBindValue(schema->name());
    q.addBindValue(QString::fromLatin1(d.table));
    q.addBindValue(QString::fromLatin1(d.column));
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    // A missing column stops the test at once, since the value checks below would read an empty
    // row.
    ASSERT_TRUE(q.next()) << d.table << "." << d.column << " missing";
    const QString where = QStringLiteral("%1.%2").arg(QLatin1String(d.table), QLatin1String(d.column));
    EXPECT_EQ(q.value(0).toString(), QString::fromLatin1(d.type)) << where.toStdString();
    EXPECT_EQ(q.value(1).toString(), QString::fromLatin1(d.nullable)) << where.toStdString();
    // With nullptr, the default must be SQL NULL itself, not text. This is how required columns
    // such as impuesto_tasa are told apart.
    if (d.defaultValue)
      EXPECT_EQ(q.value(2).toString(), QString::fromLatin1(d.defaultValue)) << where.toStdString();
    else
      EXPECT_TRUE(q.value(2).isNull())
          << where.toStdString() << " default " << q.value(2).toString().toStdString();
    // Comments are compared as UTF-8 because some contain accented letters.
    EXPECT_EQ(q.value(3).toString(), QString::fromUtf8(d.comment)) << where.toStdString();
  }
}

// Checks named foreign keys with the table each one references, then the columns and uniqueness of
// specific indexes, then the sii_envios counter, and finally that five table names are absent.
TEST_F(Schema37, KeysAndConstraintsCarryTheirNames) {
  const char* constraints[][3] = {
      {"facturas", "fk_facturas_sii_dte1", "sii_dte"},
      {"facturas", "fk_libro_compras", "libros"},
      {"facturas", "fk_libro_ventas", "libros"},
      {"facturas", "fk_facturas_emp_extranjeras1", "emp_extranjeras"},
      {"detalle_cpcs", "fk_detalle_cpcs_detalle1", "detalle"},
      {"impuestos_adicionales", "fk_impuestos_adicionales_detalle1", "detalle"},
      {"doc_ref", "fk_doc_ref_facturas1", "facturas"},
      {"eventos", "fk_tipo_evento_has_facturas_tipo_evento1", "tipo_evento"},
      {"eventos", "fk_tipo_evento_has_facturas_facturas1", "facturas"},
      {"eventos", "fk_eventos_usuarios1", "usuarios"},
      {"sii_dte", "fk_sii_dte_sii_envios1", "sii_envios"},
      {"sii_factura_electronica", "fk_sii_factura_electronica_sii_aut_folios1", "sii_aut_folios"},
      {"sii_factura_electronica", "fk_sii_folios_autorizados_facturas1", "facturas"},
      {"stocks", "fk_stocks_lote1", "lote"},
      {"stocks", "fk_stocks_vale_inventario1", "vale_inventario"},
      {"impuestos_productos", "fk_impuestos_productos_impuestos_variables1", "impuestos_variables"},
      {"impuestos", "fk_impuestos_impuestos_variables1", "impuestos_variables"},
      {"campos_personalizados", "fk_campos_personalizados_usuarios1", "usuarios"},
      {"resultado_dte", "fk_resultado_dte_sii_acuse_recibo_data1", "sii_acuse_recibo_data"},
  };
  // Each triple gives a table, a constraint name and the table it must reference. A constraint
  // that is absent fails the assertion with its name.
  for (const auto& c : constraints) {
    QSqlQuery q(second());
    q.prepare(
        QStringLiteral("SELECT REFERENCED_TABLE_NAME FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE "
                       "CONSTRAINT_SCHEMA = ? AND TABLE_NAME = ? AND CONSTRAINT_NAME = ?"));
    q.addBindValue(schema->name());
    q.addBindValue(QString::fromLatin1(c[0]));
    q.addBindValue(QString::fromLatin1(c[1]));
    ASSERT_TRUE(q.exec());
    ASSERT_TRUE(q.next()) << c[1] << " missing";
    EXPECT_EQ(q.value(0).toString(), QString::fromLatin1(c[2])) << c[1];
  }
  // Builds "columns unique=1|0". The columns are joined in SEQ_IN_INDEX order, and the index is
  // unique when MIN(NON_UNIQUE) is 0. An index that does not exist still yields one aggregate row
  // with no column names, so the comparison fails rather than the query.
  const auto indexColumns = [&](const char* table, const char* index) {
    QSqlQuery q(second());
    q.prepare(QStringLiteral(
        "SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX), MIN(NON_UNIQUE) FROM "
        "information_schema.STATISTICS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND INDEX_NAME = ?"));
    q.addBindValue(schema->name());
    q.addBindValue(QString::fromLatin1(table));
    q.addBindValue(QString::fromLatin1(index));
    EXPECT_TRUE(q.exec() && q.next());
    return q.value(0).toString() + QStringLiteral(" unique=") +
           (q.value(1).toInt() == 0 ? QStringLiteral("1") : QStringLiteral("0"));
  };
  // The duplicate-folio rule rests on this key: kind, issuer and folio, in that order.
  EXPECT_EQ(indexColumns("facturas", "uk_facturas_tipo_emisor_folio"),
            QStringLiteral("factura_tipo_lookup_id,factura_rut_emisor,factura_folio unique=1"));
  EXPECT_EQ(indexColumns("libros", "UK_LIBROS"),
            QStringLiteral("fecha,tipo_operacion,tipo_libro,tipo_envio,codigo_autorizacion unique=1"));
  EXPECT_EQ(indexColumns("tipo_evento", "tipo_evento_descripcion_UNIQUE"),
            QStringLiteral("tipo_evento_descripcion unique=1"));
  EXPECT_EQ(indexColumns("read_email", "PRIMARY"), QStringLiteral("read_email_id unique=1"));
  EXPECT_EQ(indexColumns("emisores_dte", "PRIMARY"), QStringLiteral("emisor_rut unique=1"));
  // The primary key of detalle is the pair document id and line position.
  EXPECT_EQ(indexColumns("detalle", "PRIMARY"),
            QStringLiteral("facturas_factura_id,detalle_posicion unique=1"));
  EXPECT_EQ(indexColumns("producto_precio", "idx_fecha"),
            QStringLiteral("productos_producto_id,precio_fecha unique=0"));
  EXPECT_EQ(indexColumns("facturas", "idx_factura_rut_emisor"),
            QStringLiteral("factura_rut_emisor unique=0"));
  // The next AUTO_INCREMENT value of sii_envios must be exactly 1186.
  EXPECT_EQ(
      scalar(QStringLiteral("SELECT AUTO_INCREMENT FROM information_schema.TABLES WHERE TABLE_SCHEMA = '%1' "
                            "AND TABLE_NAME = 'sii_envios'")
                 .arg(schema->name()))
          .toInt(),
      1186);
  // None of these five tables may exist in version 37, so the count must be 0.
  EXPECT_EQ(scalar(QStringLiteral(
                       "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '%1' AND "
                       "TABLE_NAME IN ('recepcion_dte', 'abonos', 'cheques', 'cuentas_corrientes', 'bancos')")
                       .arg(schema->name()))
                .toInt(),
            0);
}

TEST_F(Schema37, SeedRowsArePresent) {
  EXPECT_EQ(scalar(QStringLiteral("SELECT version FROM version")).toInt(), 37);
  // factura_tipo_lookup has 29 rows, and row 15 is checked field by field below.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM factura_tipo_lookup")).toInt(), 29);
  EXPECT_EQ(
      scalar(QStringLiteral(
                 "SELECT CONCAT(tipo, '|', tipo_sii, '|', abbr) FROM factura_tipo_lookup WHERE id = 15"))
          .toString(),
      QStringLiteral("Guía de Despacho Electrónica|52|GDE"));
  // Row 2 has no tipo_sii at all; the value is NULL, not 0 or empty.
  EXPECT_TRUE(scalar(QStringLiteral("SELECT tipo_sii FROM factura_tipo_lookup WHERE id = 2")).isNull());
  // The four event types must appear in tipo_evento_id order with these exact descriptions.
  EXPECT_EQ(scalar(QStringLiteral(
                       "SELECT GROUP_CONCAT(tipo_evento_descripcion ORDER BY tipo_evento_id SEPARATOR '|') "
                       "FROM tipo_evento"))
                .toString(),
            QStringLiteral("Envío de Correo|Envío DTE Intercambio|Envío DTE al SII|Fallo al enviar al SII"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM impuestos_variables")).toInt(), 29);
  EXPECT_EQ(scalar(QStringLiteral("SELECT nombre FROM impuestos_variables WHERE id = 14")).toString(),
            QStringLiteral("Impuesto Gasolina 97"));
}

TEST_F(Schema37, SameKindIssuerAndFolioIsADuplicateWhileDraftsNeverCollide) {
  // Inserts through the adcInsertarFactura named statement and returns the new id. An invalid
  // QVariant leaves the folio unbound, which stores a document without a folio.
  auto insert = [&](const QVariant& folio, int tipo, int emisor) {
    auto q = NewNamedQuery(conn(), QStringLiteral("adcInsertarFactura"));
    q->setInt(QStringLiteral("usuario_id"), 1);
    q->setInt(QStringLiteral("factura_rut_emisor"), emisor);
    q->setInt(QStringLiteral("empresas_empresa_rut"), 11111111);
    q->setInt(QStringLiteral("factura_tipo_lookup_id"), tipo);
    if (folio.isValid()) q->setInt64(QStringLiteral("factura_folio"), folio.toLongLong());
    q->setDate(QStringLiteral("factura_fecha"), QDate(2024, 3, 1));
    q->setCurrency(QStringLiteral("factura_total"), Currency::fromInt(119));
    q->execute();
    return q->lastInsertId().toInt();
  };
  insert(15, 7, 76543210);
  // Changing the issuer or the kind gives a different key, so both rows are accepted.
  insert(15, 7, 77777777);  // another issuer
  insert(15, 8, 76543210);  // another kind
  try {
    // The same kind, issuer and folio as the first insert must fail as a duplicate key and not
    // some other error.
    insert(15, 7, 76543210);
    FAIL() << "second folio 15 accepted";
  } catch (const ESqlError& e) {
    EXPECT_TRUE(e.isDuplicateKey()) << e.what();
  }
  // Rows without a folio never collide, because a MariaDB unique index allows any number of NULLs.
  const int d1 = insert(QVariant(), 7, 76543210);
  const int d2 = insert(QVariant(), 7, 76543210);
  EXPECT_NE(d1, d2);
  // The count is 5: three rows with folio 15 and two drafts. The rejected insert added nothing.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM facturas")).toInt(), 5);
  // The column keeps its 'null' text default when the statement leaves it alone.
  EXPECT_EQ(
      scalar(QStringLiteral("SELECT factura_email_vendedor FROM facturas WHERE factura_id = %1").arg(d1))
          .toString(),
      QStringLiteral("null"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT factura_nula FROM facturas WHERE factura_id = %1").arg(d1)).toInt(),
            0);
}

// A statement list is run for real inside a transaction and then rolled back, with its parameters
// unbound and so NULL. Only server errors outside dataErrors count as failures.
TEST_F(Schema37, EveryNamedStatementPreparesAgainstTheSchema) {
  // Data errors are expected when a statement list runs with every parameter NULL; errors
  // that mean a wrong statement (unknown table or column, syntax) are not.
  const QList<int> dataErrors = {1048, 1062, 1364, 1451, 1452};
  int prepared = 0;
  // prepared counts each named statement once, whether it is a single statement or a list.
  // Failures are reported through ADD_FAILURE and do not stop the loop.
  for (const TNamedStatement& s : NamedStatements()) {
    SCOPED_TRACE(s.Name.toStdString());
    // A single statement is only prepared, never executed, so it needs no transaction.
    if (s.Statements.size() == 1) {
      TSqlQuery q(conn(), s.Statements.front());
      try {
        q.prepare();
        ++prepared;
      } catch (const ESqlError& e) {
        ADD_FAILURE() << e.what();
      }
      continue;
    }
    TSqlTransaction tx(conn());
    for (const QString& text : s.Statements) {
      TSqlQuery q(conn(), text);
      try {
        q.execute();
      } catch (const ESqlError& e) {
        if (!dataErrors.contains(e.nativeCode())) ADD_FAILURE() << e.what();
      }
    }
    ++prepared;
    // The rollback discards whatever parts of the list did succeed.
    tx.rollback();
  }
  // Both counts must match, so the loop must not skip any entry.
  EXPECT_EQ(prepared, static_cast<int>(NamedStatements().size()));
  EXPECT_EQ(NamedStatements().size(), 111u);  // every component of the data module
  // An unknown name raises ESqlError, not an empty statement.
  EXPECT_THROW(NamedStatement(QStringLiteral("adqNoExiste")), ESqlError);
  // Preparing does catch a misspelt column.
  TSqlQuery typo(conn(), QStringLiteral("SELECT factura_folioo FROM facturas WHERE factura_id = :id"));
  // The misspelt column factura_folioo must make prepare throw ESqlError.
  EXPECT_THROW(typo.prepare(), ESqlError);
}
