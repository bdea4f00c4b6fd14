/*
 * Holds every named SQL statement the data layer runs, built once into a static registry of
 * entries with a name, a kind and one or more statement texts, plus a hash index from name to
 * entry. NewNamedQuery accepts only a name whose entry holds exactly one statement. Entries with
 * several statements, such as the deletions and the DTE inserts, go through NewNamedStatementList,
 * which hands all the texts in registry order to one connection; that shared connection is what
 * lets the @vorelin_dte_id session variable set by one statement reach a later one. The document
 * list and the custom-field report are also put together on demand from constant fragments.
 */
#include "db/NamedStatements.h"

#include "platform/sql/SqlError.h"

#include <QHash>

namespace vorelin {

namespace {

using K = TNamedStatementKind;

// Trims each text, so raw strings that start and end with line breaks are stored without them.
// Statement texts are read as UTF-8 because several carry accented aliases; the name is read as
// Latin-1.
TNamedStatement S(const char* name, K kind, std::initializer_list<const char*> texts) {
  TNamedStatement s{QString::fromLatin1(name), kind, {}};
  for (const char* t : texts) s.Statements << QString::fromUtf8(t).trimmed();
  return s;
}

// Deletion of a document with everything attached. The XML row is remembered in a session
// variable before the document lets go of it.
const char* kRememberXml =
    "SET @vorelin_dte_id = (SELECT sii_dte_dte_id FROM facturas WHERE factura_id = :factura_id)";
// Must follow kRememberXml. Once the document's sii_dte_dte_id is NULL, the SELECT in kRememberXml
// would store NULL, and kDropXml's dte_id = NULL would then match no row and leave the XML in
// place.
const char* kUnlinkXml = "UPDATE facturas SET sii_dte_dte_id = NULL WHERE factura_id = :factura_id";
// Deletes the XML row only after the document has stopped pointing at it.
const char* kDropXml = "DELETE FROM sii_dte WHERE dte_id = @vorelin_dte_id";
// The child rows of lines, taxes and cpcs, are keyed by detalle_facturas_factura_id and come
// before kDropDetalle in every deletion list.
const char* kDropImpuestos =
    "DELETE FROM impuestos_adicionales WHERE detalle_facturas_factura_id = :factura_id";
const char* kDropCpcs = "DELETE FROM detalle_cpcs WHERE detalle_facturas_factura_id = :factura_id";
const char* kDropDetalle = "DELETE FROM detalle WHERE facturas_factura_id = :factura_id";
const char* kDropRefs = "DELETE FROM doc_ref WHERE facturas_factura_id = :factura_id";
const char* kDropTransporte = "DELETE FROM transporte WHERE facturas_factura_id = :factura_id";
const char* kDropCampos = "DELETE FROM campos_extra WHERE facturas_factura_id = :factura_id";
const char* kDropComisiones = "DELETE FROM comisiones WHERE facturas_factura_id = :factura_id";
const char* kDropRecibos = "DELETE FROM sii_recibos_facturas WHERE facturas_factura_id = :factura_id";
const char* kDropDescuentos = "DELETE FROM factura_descuentos WHERE facturas_factura_id = :factura_id";
const char* kDropGuiasFactura = "DELETE FROM facturacion_guias WHERE facturas_factura_id = :factura_id";
// Guide links are removed from both sides: rows where this document is the invoice and rows where
// it is the guide.
const char* kDropGuiasGuia = "DELETE FROM facturacion_guias WHERE facturas_guia_id = :factura_id";
// Stock rows are reached through the document's inventory vouchers, so this must run before
// kDropVales deletes the vouchers the join needs.
const char* kDropStock =
    "DELETE s FROM stocks s JOIN vale_inventario v ON v.vale_inventario_id = s.vale_inventario_id "
    "WHERE v.factura_id = :factura_id";
const char* kDropVales = "DELETE FROM vale_inventario WHERE factura_id = :factura_id";
const char* kDropEventos = "DELETE FROM eventos WHERE facturas_factura_id = :factura_id";
// The folio row in sii_factura_electronica is kept and only unlinked, so the folio stops being
// tied to the deleted document.
const char* kReleaseFolio =
    "UPDATE sii_factura_electronica SET facturas_factura_id = NULL WHERE facturas_factura_id = :factura_id";
const char* kDropBultos = "DELETE FROM bultos_aduana WHERE facturas_factura_id = :factura_id";
const char* kDropAduana = "DELETE FROM datos_aduana WHERE facturas_factura_id = :factura_id";
// Last in every deletion list, after all the rows that name the document.
const char* kDropFactura = "DELETE FROM facturas WHERE factura_id = :factura_id";

// The header columns written by adcInsertarFactura, in table order.
const char* kInsertarFactura = R"SQL(
INSERT INTO facturas (
  usuarios_usuario_id, factura_rut_emisor, empresas_empresa_rut, factura_tipo_lookup_id, factura_folio,
  factura_fecha, factura_fecha_vencimiento, factura_neto, factura_iva, factura_iva_no_recuperable,
  factura_total, factura_porcentaje_iva, factura_total_exento, factura_direccion, factura_comuna,
  factura_ciudad, factura_pais, factura_fono, factura_nombre_empresa, factura_razon_social, factura_giro,
  factura_email, factura_nula, usuarios_usuario_id_anulacion, factura_forma_de_pago, factura_rut_mandante,
  factura_comision_neto, factura_comision_exento, factura_comision_iva, factura_rut_vendedor,
  factura_email_vendedor, factura_nombre_vendedor, factura_comentarios, factura_motivo_nota_credito,
  factura_porcentaje_retencion_iva, factura_iva_retenido, factura_iva_uso_comun, factura_usa_iva_uso_comun,
  factura_credito_iva_uso_comun, factura_factor_proporcionalidad, factura_cod_iva_no_recuperable,
  factura_fecha_ingreso, factura_consignante, factura_pais_origen, factura_indicador_servicio,
  emp_extranjeras_emp_extranjera_id, factura_nota_ref_tipo_doc_sii, factura_nota_ref_folio_doc,
  factura_motivo_guia, factura_tipo_despacho, factura_descuentos_afectos, factura_descuentos_exentos,
  factura_montos_brutos, factura_monto_no_facturable, factura_codigo_interno_receptor, factura_nombre_contacto)
VALUES (
  :usuario_id, :factura_rut_emisor, :empresas_empresa_rut, :factura_tipo_lookup_id, :factura_folio,
  :factura_fecha, :factura_fecha_vencimiento, :factura_neto, :factura_iva, :factura_iva_no_recuperable,
  :factura_total, :factura_porcentaje_iva, :factura_total_exento, :factura_direccion, :factura_comuna,
  :factura_ciudad, :factura_pais, :factura_fono, :factura_nombre_empresa, :factura_razon_social, :factura_giro,
  :factura_email, 0, NULL, :factura_forma_de_pago, :factura_rut_mandante,
  COALESCE(:factura_comision_neto, 0), COALESCE(:factura_comision_exento, 0), COALESCE(:factura_comision_iva, 0),
  :factura_rut_vendedor, COALESCE(:factura_email_vendedor, 'null'), :factura_nombre_vendedor, :factura_comentarios,
  :factura_motivo_nota_credito, :factura_porcentaje_retencion_iva, :factura_iva_retenido, :factura_iva_uso_comun,
  COALESCE(:factura_usa_iva_uso_comun, 0), :factura_credito_iva_uso_comun, :factura_factor_proporcionalidad,
  :factura_cod_iva_no_recuperable, :factura_fecha_ingreso, :factura_consignante, :factura_pais_origen,
  :factura_indicador_servicio, :emp_extranjeras_emp_extranjera_id, :factura_nota_ref_tipo_doc_sii,
  :factura_nota_ref_folio_doc, :factura_motivo_guia, :factura_tipo_despacho, :factura_descuentos_afectos,
  :factura_descuentos_exentos, COALESCE(:factura_montos_brutos, 0), COALESCE(:factura_monto_no_facturable, 0),
  :factura_codigo_interno_receptor, :factura_nombre_contacto)
)SQL";

// Columns of the header read for loading a document, shared by adqFactura and adqFacturaEncabezado.
#define VORELIN_HEADER_COLUMNS                                                                           \
  "a.factura_id, a.usuarios_usuario_id, a.factura_rut_emisor, a.empresas_empresa_rut, "                  \
  "a.factura_tipo_lookup_id, a.factura_folio, a.factura_fecha, a.factura_fecha_vencimiento, "            \
  "a.factura_neto, "                                                                                     \
  "a.factura_iva, a.factura_iva_no_recuperable, a.factura_total, a.factura_porcentaje_iva, "             \
  "a.factura_total_exento, a.factura_direccion, a.factura_comuna, a.factura_ciudad, a.factura_pais, "    \
  "a.factura_fono, a.factura_nombre_empresa, a.factura_razon_social, a.factura_giro, a.factura_email, "  \
  "a.factura_nula, a.usuarios_usuario_id_anulacion, a.factura_forma_de_pago, a.sii_dte_dte_id, "         \
  "a.factura_rut_mandante, a.factura_comision_neto, a.factura_comision_exento, a.factura_comision_iva, " \
  "a.factura_rut_vendedor, a.factura_email_vendedor, a.factura_nombre_vendedor, a.factura_comentarios, " \
  "a.factura_motivo_nota_credito, a.factura_porcentaje_retencion_iva, a.factura_iva_retenido, "          \
  "a.factura_iva_uso_comun, a.factura_usa_iva_uso_comun, a.factura_credito_iva_uso_comun, "              \
  "a.factura_factor_proporcionalidad, a.factura_cod_iva_no_recuperable, a.factura_fecha_ingreso, "       \
  "a.factura_consignante, a.factura_pais_origen, a.libros_folio_compras, a.libros_folio_ventas, "        \
  "a.factura_indicador_servicio, a.emp_extranjeras_emp_extranjera_id, a.factura_nota_ref_tipo_doc_sii, " \
  "a.factura_nota_ref_folio_doc, a.factura_motivo_guia, a.factura_tipo_despacho, "                       \
  "a.factura_descuentos_afectos, a.factura_descuentos_exentos, a.factura_montos_brutos, "                \
  "a.factura_monto_no_facturable, a.factura_codigo_interno_receptor, a.factura_nombre_contacto"

// Read through the LEFT JOIN alias t, so these columns come back NULL for a document without a
// transporte row.
#define VORELIN_TRANSPORT_COLUMNS                                                                    \
  "t.transporte_id, t.transporte_patente, t.transporte_rut_transportista, t.transporte_rut_chofer, " \
  "t.transporte_nombre_chofer, t.transporte_direccion_destino, t.transporte_comuna_destino, "        \
  "t.transporte_ciudad_destino"

// The columns of a book's documents, shared by the sales and purchase book queries.
#define VORELIN_BOOK_COLUMNS                                                                            \
  "a.factura_id, b.tipo_sii, a.factura_tipo_lookup_id, a.factura_folio, a.factura_fecha, "              \
  "a.factura_fecha_ingreso, a.factura_nula, a.factura_rut_emisor, a.empresas_empresa_rut, "             \
  "a.factura_razon_social, a.factura_nombre_empresa, a.factura_neto, a.factura_iva, "                   \
  "a.factura_iva_no_recuperable, a.factura_cod_iva_no_recuperable, a.factura_total, "                   \
  "a.factura_total_exento, a.factura_porcentaje_iva, a.factura_iva_retenido, a.factura_iva_uso_comun, " \
  "a.factura_usa_iva_uso_comun, a.factura_credito_iva_uso_comun, a.factura_factor_proporcionalidad, "   \
  "a.factura_monto_no_facturable, a.factura_comision_neto, a.factura_comision_exento, "                 \
  "a.factura_comision_iva, a.libros_folio_compras, a.libros_folio_ventas, "                             \
  "COALESCE(emi.empresa_razon_social, a.factura_razon_social) AS razon_social_emisor, "                 \
  "COALESCE(rec.empresa_razon_social, a.factura_razon_social) AS razon_social_receptor, "               \
  "COALESCE((SELECT r.referencia_tipo_doc FROM doc_ref r WHERE r.facturas_factura_id = a.factura_id "   \
  "ORDER BY r.referencia_posicion LIMIT 1), 0) AS referencia_tipo_doc, "                                \
  "COALESCE((SELECT r.referencia_folio FROM doc_ref r WHERE r.facturas_factura_id = a.factura_id "      \
  "ORDER BY r.referencia_posicion LIMIT 1), 0) AS referencia_folio"

// The display names under which the company store reads a company row.
#define VORELIN_COMPANY_ALIASES                                                                   \
  "e.empresa_rut AS RUT, e.empresa_nombre AS Nombre, e.empresa_razon_social AS `Razón social`, " \
  "e.empresa_giro AS Giro, e.empresa_email AS Email, e.empresa_fono AS `Teléfono`"

// The main document list, composed from constant fragments: the columns and joins, then one
// WHERE made of the filters the caller's role asks for, then the grouping and the limit.
const char* kListaDocumentos = R"SQL(
SELECT a.factura_id,
  IF(a.factura_rut_emisor = :rut, 0, 1) AS imagen,
  CASE WHEN b.tipo_sii IN (50, 52) AND a.factura_motivo_guia = 1 THEN
    IF(EXISTS (SELECT 1 FROM doc_ref r WHERE r.referencia_doc_referido = a.factura_id), 'Facturado', 'No facturado')
    ELSE '' END AS estado_guia,
  a.factura_fecha AS fecha,
  CASE WHEN a.factura_folio IS NULL THEN CONCAT('Borrador ', b.tipo)
       WHEN a.factura_nula > 0 THEN CONCAT(b.tipo, ' anulada')
       ELSE b.tipo END AS categoria,
  CASE WHEN a.factura_folio IS NULL THEN 'Borrador'
       WHEN a.factura_nula > 0 THEN CONCAT(b.tipo, ' anulada (Nº ', a.factura_folio, ')')
       ELSE CONCAT(b.tipo, ' Nº ', a.factura_folio) END AS asunto,
  IF(f.facturas_factura_id IS NULL, '', COALESCE(f.sii_estado_sii, 'No revisado')) AS `Estado SII`,
  a.factura_razon_social AS descripcion,
  a.factura_nombre_vendedor AS vendedor,
  a.factura_folio AS numsearch1,
  IF(a.factura_rut_emisor = :rut, a.empresas_empresa_rut, a.factura_rut_emisor) AS numsearch2,
  a.factura_razon_social AS search1,
  a.factura_nombre_empresa AS search2,
  a.factura_folio AS folio,
  b.tipo AS tipo,
  CASE WHEN a.factura_nula > 0 THEN 'Nulo' WHEN a.factura_folio IS NULL THEN 'Borrador' ELSE 'None' END AS estilo,
  a.factura_total AS total,
  a.factura_nula AS nula,
  a.factura_tipo_lookup_id AS tipo_id,
  IF(EXISTS (SELECT 1 FROM doc_ref r2 WHERE r2.referencia_doc_referido = a.factura_id), 'Sí', '') AS Facturado,
  a.factura_forma_de_pago AS forma_de_pago,
  (SELECT SUM(i.monto) FROM impuestos_adicionales i WHERE i.detalle_facturas_factura_id = a.factura_id)
    AS impuestos_adicionales,
  a.factura_iva AS iva,
  a.factura_rut_mandante AS rut_mandante,
  (SELECT MIN(ev.evento_fecha) FROM eventos ev WHERE ev.facturas_factura_id = a.factura_id
     AND ev.tipo_evento_tipo_evento_id = 1) AS fecha_envio_correo
FROM facturas a
JOIN factura_tipo_lookup b ON b.id = a.factura_tipo_lookup_id
LEFT JOIN sii_factura_electronica f ON f.facturas_factura_id = a.factura_id
)SQL";
// In the list above, categoria, asunto and estilo test for a draft (no folio) before testing for a
// cancellation. Estado SII is empty without an electronic folio row and 'No revisado' when that
// row has no state. fecha_envio_correo is the earliest event of kind 1, EnvioCorreo in
// TTipoEventoFactura. This fragment and the next close the WHERE clause: the issuer and user
// fragments end in AND and must come before one of them.
const char* kListaDocumentosUltimoAnio = "a.factura_fecha > CURRENT_DATE - INTERVAL 1 YEAR\n";
// SentenciaListaDocumentos uses this form, which binds the calendar year to :year_period.
const char* kListaDocumentosAnio = "YEAR(a.factura_fecha) = :year_period\n";
const char* kListaDocumentosEmisor = "a.factura_rut_emisor = :rut AND ";
const char* kListaDocumentosUsuario = "a.usuarios_usuario_id = :usuario_id AND ";
// GROUP BY a.factura_id collapses the rows that the LEFT JOIN to sii_factura_electronica could
// multiply; the highest ids come first, cut at :limite.
const char* kListaDocumentosFin = R"SQL(GROUP BY a.factura_id
ORDER BY a.factura_id DESC
LIMIT :limite
)SQL";

// The custom-field report: the names, then the documents with one bound column per name.
const char* kNombresCamposPersonalizados =
    "SELECT campo_nombre FROM campos_personalizados GROUP BY campo_nombre ORDER BY MIN(campo_id)";
// The fixed columns of the report; SentenciaReporteCamposPersonalizados inserts one pivot column
// per field name between this fragment and kReporteCamposFin.
const char* kReporteCamposInicio =
    "SELECT a.factura_id, b.tipo, a.factura_folio, a.factura_fecha, a.empresas_empresa_rut, "
    "a.factura_razon_social, a.factura_neto, a.factura_iva, a.factura_total";
// :rutemisor is bound once and used twice: documents the company issued, except kind 2, plus kinds
// 3 and 11 that it received. GROUP BY a.factura_id merges the LEFT JOIN to campos_extra into one
// row per document, which the MAX pivot columns rely on.
const char* kReporteCamposFin =
    " FROM facturas a JOIN factura_tipo_lookup b ON b.id = a.factura_tipo_lookup_id"
    " LEFT JOIN campos_extra c ON c.facturas_factura_id = a.factura_id"
    " WHERE a.factura_fecha BETWEEN :dtfrom AND :dtto"
    " AND ((a.factura_tipo_lookup_id <> 2 AND a.factura_rut_emisor = :rutemisor)"
    " OR (a.factura_tipo_lookup_id IN (3, 11) AND a.empresas_empresa_rut = :rutemisor))"
    " GROUP BY a.factura_id ORDER BY a.factura_fecha, a.factura_folio";

// Registers the statements in a fixed order. Names are not checked for duplicates here; the index
// in NamedStatement keeps the last entry of a repeated name.
std::vector<TNamedStatement> buildRegistry() {
  std::vector<TNamedStatement> r;

  // ---- documents: header, lines and child rows
  r.push_back(
      S("adqFactura", K::Query,
        {"SELECT " VORELIN_HEADER_COLUMNS ", "
         "b.tipo, b.tipo_sii, b.abbr, e.empresa_rut, e.empresa_email, u.usuario_rut, u.usuario_nombre, "
         "d.dte_dtexml, d.dte_id, ed.emisor_mail_intercambio, "
         "lc.folio AS folio_libro_compras, lc.fecha AS fecha_libro_compras, "
         "lv.folio AS folio_libro_ventas, lv.fecha AS fecha_libro_ventas, "
         "f.sii_estado_sii, f.sii_identificador_envio, "
         "f.sii_estado_sii AS `Estado SII`, f.sii_identificador_envio AS `Identificador de Envío`, "
         "a.factura_razon_social AS `Razón social`, c.cesion_track_id, "
         "c.cesion_rut_cesionario, " VORELIN_TRANSPORT_COLUMNS " "
         "FROM facturas a "
         "JOIN factura_tipo_lookup b ON b.id = a.factura_tipo_lookup_id "
         "JOIN empresas e ON e.empresa_rut = a.empresas_empresa_rut "
         "JOIN usuarios u ON u.usuario_id = a.usuarios_usuario_id "
         "LEFT JOIN sii_factura_electronica f ON f.facturas_factura_id = a.factura_id "
         "LEFT JOIN sii_dte d ON d.dte_id = a.sii_dte_dte_id "
         "LEFT JOIN emisores_dte ed ON ed.emisor_rut = a.empresas_empresa_rut "
         "LEFT JOIN libros lc ON lc.folio = a.libros_folio_compras "
         "LEFT JOIN libros lv ON lv.folio = a.libros_folio_ventas "
         "LEFT JOIN cesiones c ON c.facturas_factura_id = a.factura_id "
         "LEFT JOIN transporte t ON t.facturas_factura_id = a.factura_id "
         "WHERE a.factura_id = :factura_id"}));
  // Header only. adqFactura above has inner joins to factura_tipo_lookup, empresas and usuarios,
  // so it returns no row when one of those rows is missing; this query leaves them out and still
  // returns the header. Book and transport columns come through LEFT JOINs, and NULL stands where
  // none exist.
  r.push_back(
      S("adqFacturaEncabezado", K::Query,
        {"SELECT " VORELIN_HEADER_COLUMNS ", "
         "lc.folio AS folio_libro_compras, lc.fecha AS fecha_libro_compras, "
         "lv.folio AS folio_libro_ventas, lv.fecha AS fecha_libro_ventas, " VORELIN_TRANSPORT_COLUMNS " "
         "FROM facturas a "
         "LEFT JOIN libros lc ON lc.folio = a.libros_folio_compras "
         "LEFT JOIN libros lv ON lv.folio = a.libros_folio_ventas "
         "LEFT JOIN transporte t ON t.facturas_factura_id = a.factura_id "
         "WHERE a.factura_id = :factura_id"}));
  // Lines in position order, each joined to its detalle_cpcs row on document and line position;
  // lines without one get NULL in the cpcs columns.
  r.push_back(
      S("adqDetalle", K::Query,
        {"SELECT d.*, c.codigo AS cpcs_codigo, c.codigo_retencion_total, c.producto AS cpcs_producto, "
         "c.unmd1, c.unmd2, c.tasa AS cpcs_tasa "
         "FROM detalle d LEFT JOIN detalle_cpcs c ON c.detalle_facturas_factura_id = d.facturas_factura_id "
         "AND c.detalle_detalle_posicion = d.detalle_posicion "
         "WHERE d.facturas_factura_id = :factura_id ORDER BY d.detalle_posicion"}));
  // The header insert writes factura_nula as 0 and the cancelling user as NULL. Unbound commission
  // amounts, the IVA uso común flag, montos brutos and the non-billable amount fall back to 0
  // through COALESCE. An unbound seller e-mail is stored as the text 'null'.
  r.push_back(S("adcInsertarFactura", K::Command, {kInsertarFactura}));
  // Unbound detalle_exento and detalle_tipo_ingreso are stored as 0; the line's position is the
  // key that adqDetalle and the tax and cpcs rows use to pair with it.
  r.push_back(S(
      "adcInsertarDetalle", K::Command,
      {"INSERT INTO detalle (facturas_factura_id, detalle_producto_id, productos_producto_codigo, "
       "detalle_posicion, "
       "detalle_descripcion, detalle_precio, detalle_cantidad, detalle_total, detalle_descuento, "
       "detalle_porcentaje_descuento, detalle_exento, detalle_codigo_reemplazo, "
       "detalle_tipo_codigo_reemplazo, "
       "detalle_descripcion_larga, detalle_tipo_ingreso, detalle_tipo_doc_liq, detalle_glosa_unidad) VALUES ("
       ":facturas_factura_id, :detalle_producto_id, :productos_producto_codigo, :detalle_posicion, "
       ":detalle_descripcion, :detalle_precio, :detalle_cantidad, :detalle_total, :detalle_descuento, "
       ":detalle_porcentaje_descuento, COALESCE(:detalle_exento, 0), :detalle_codigo_reemplazo, "
       ":detalle_tipo_codigo_reemplazo, :detalle_descripcion_larga, COALESCE(:detalle_tipo_ingreso, 0), "
       ":detalle_tipo_doc_liq, :detalle_glosa_unidad)"}));
  // Binds :facturas_factura_id, while kDropDetalle in the deletion lists binds :factura_id.
  r.push_back(S("adcDropFacturaDetalle", K::Command,
                {"DELETE FROM detalle WHERE facturas_factura_id = :facturas_factura_id"}));
  // referencia_doc_referido, the id of the referenced document, is what the document list and the
  // guide report test to treat a document as invoiced.
  r.push_back(S(
      "adqReferenciasFactura", K::Query,
      {"SELECT referencia_id, referencia_posicion, referencia_tipo_doc, referencia_folio, referencia_razon, "
       "referencia_fecha, referencia_doc_referido, referencia_global FROM doc_ref "
       "WHERE facturas_factura_id = :factura_id ORDER BY referencia_posicion"}));
  // The insert binds short names (:posicion, :tipo_doc, :folio and so on) rather than the column
  // names, and referencia_global defaults to 0.
  r.push_back(S(
      "adcInsertarReferencias", K::Command,
      {"INSERT INTO doc_ref (facturas_factura_id, referencia_posicion, referencia_tipo_doc, "
       "referencia_folio, "
       "referencia_razon, referencia_fecha, referencia_doc_referido, referencia_global) VALUES (:factura_id, "
       ":posicion, :tipo_doc, :folio, :razon, :fecha, :doc_referido, COALESCE(:referencia_global, 0))"}));
  // Reuses the deletion fragment, so this statement binds :factura_id.
  r.push_back(S("adcDropReferencias", K::Command, {kDropRefs}));
  r.push_back(
      S("adqDescuentosFacturas", K::Query,
        {"SELECT * FROM factura_descuentos WHERE facturas_factura_id = :factura_id ORDER BY desc_linea"}));
  // desc_exento defaults to 0 when unbound.
  r.push_back(
      S("adcInsertarDescuentos", K::Command,
        {"INSERT INTO factura_descuentos (facturas_factura_id, desc_linea, desc_tipo_descuento, desc_glosa, "
         "desc_tipo_valor, desc_exento, desc_valor) VALUES (:facturas_factura_id, :desc_linea, "
         ":desc_tipo_descuento, :desc_glosa, :desc_tipo_valor, COALESCE(:desc_exento, 0), :desc_valor)"}));
  r.push_back(S("adcDropFacturaDescuentos", K::Command,
                {"DELETE FROM factura_descuentos WHERE facturas_factura_id = :facturas_factura_id"}));
  // Ordered by line position and then code, so the taxes of each line come together.
  r.push_back(S("adqImpuestosAdicionales", K::Query,
                {"SELECT * FROM impuestos_adicionales WHERE detalle_facturas_factura_id = :factura_id "
                 "ORDER BY detalle_detalle_posicion, codigo"}));
  // Every tax row names its line through :detalle_posicion; the amount is stored as given in
  // :monto.
  r.push_back(
      S("adcInsertarImpuestos", K::Command,
        {"INSERT INTO impuestos_adicionales (detalle_facturas_factura_id, detalle_detalle_posicion, codigo, "
         "fcurrency, tasafija, tasavariable, fdate, monto) VALUES (:factura_id, :detalle_posicion, :codigo, "
         ":fcurrency, :tasafija, :tasavariable, :fdate, :monto)"}));
  r.push_back(S("adcDropFacturaImpuestosAdicionales", K::Command, {kDropImpuestos}));
  // Pairs with a line through detalle_facturas_factura_id and detalle_detalle_posicion, the same
  // keys adqDetalle joins on.
  r.push_back(
      S("adcInsertarCPCS", K::Command,
        {"INSERT INTO detalle_cpcs (codigo, codigo_retencion_total, producto, unmd1, unmd2, tasa, "
         "detalle_facturas_factura_id, detalle_detalle_posicion) VALUES (:codigo, :codigo_retencion_total, "
         ":producto, :unmd1, :unmd2, :tasa, :detalle_facturas_factura_id, :detalle_detalle_posicion)"}));
  r.push_back(S("adcDropCPCS", K::Command, {kDropCpcs}));
  // Commission lines in NroLinCom order.
  r.push_back(S("adqComisiones", K::Query,
                {"SELECT * FROM comisiones WHERE facturas_factura_id = :factura_id ORDER BY NroLinCom"}));
  // Binds lowercase forms of the mixed-case column names.
  r.push_back(S(
      "adcInsertarComisiones", K::Command,
      {"INSERT INTO comisiones (NroLinCom, TipoMovim, Glosa, TasaComision, ValComNeto, ValComExe, ValComIVA, "
       "facturas_factura_id) VALUES (:nrolincom, :tipomovim, :glosa, :tasacomision, :valcomneto, :valcomexe, "
       ":valcomiva, :facturas_factura_id)"}));
  r.push_back(S("adcDropComisiones", K::Command, {kDropComisiones}));
  // The header queries read this row through their t alias.
  r.push_back(
      S("adcInsertarTransporteFactura", K::Command,
        {"INSERT INTO transporte (facturas_factura_id, transporte_patente, transporte_rut_transportista, "
         "transporte_rut_chofer, transporte_nombre_chofer, transporte_direccion_destino, "
         "transporte_comuna_destino, "
         "transporte_ciudad_destino) VALUES (:facturas_factura_id, :transporte_patente, "
         ":transporte_rut_transportista, :transporte_rut_chofer, :transporte_nombre_chofer, "
         ":transporte_direccion_destino, :transporte_comuna_destino, :transporte_ciudad_destino)"}));
  // Binds :facturas_factura_id, while kDropTransporte in the deletion lists binds :factura_id.
  r.push_back(S("adcDropTransporteFactura", K::Command,
                {"DELETE FROM transporte WHERE facturas_factura_id = :facturas_factura_id"}));
  // Name and value pairs per document; the custom-field report pivots them by name.
  r.push_back(
      S("adcInsertarCamposExtra", K::Command,
        {"INSERT INTO campos_extra (campo_nombre, campo_valor, facturas_factura_id) VALUES (:nombre, :valor, "
         ":factura_id)"}));
  // Binds :facturas_factura_id, while kDropCampos in the deletion lists binds :factura_id.
  r.push_back(S("adcDropCamposExtra", K::Command,
                {"DELETE FROM campos_extra WHERE facturas_factura_id = :facturas_factura_id"}));
  // Columns are renamed to CamelCase aliases, so readers take each value by the alias and not by
  // the column name.
  r.push_back(S(
      "adqDatosAduana", K::Query,
      {"SELECT fma_pag_exp AS FmaPagExp, fch_cancel AS FchCancel, cod_mod_venta AS CodModVenta, "
       "tot_clau_venta AS TotClauVenta, cod_via_transp AS CodViaTransp, nombre_transp AS NombreTransp, "
       "rut_cia_transp AS RUTCiaTransp, nom_cia_transp AS NomCiaTransp, id_adic_transp AS IdAdicTransp, "
       "tara AS Tara, cod_unid_med_tara AS CodUnidMedTara, booking AS Booking, operador AS Operador, "
       "cod_pto_embarque AS CodPtoEmbarque, id_adic_pto_emb AS IdAdicPtoEmb, cod_pto_desemb AS CodPtoDesemb, "
       "id_adic_pto_desemb AS IdAdicPtoDesemb, peso_bruto AS PesoBruto, cod_unid_peso_bruto AS "
       "CodUnidPesoBruto, "
       "peso_neto AS PesoNeto, cod_unid_peso_neto AS CodUnidPesoNeto, tot_items AS TotItems, "
       "mnt_flete AS MntFlete, mnt_seguro AS MntSeguro, cod_pais_recep AS CodPaisRecep, "
       "cod_pais_destin AS CodPaisDestin, cod_clau_venta AS CodClauVenta, tpo_moneda AS TpoMoneda, "
       "otra_moneda_tpomoneda AS OtraMonedaTpoMoneda, otra_moneda_tpocambio AS OtraMonedaTpoCambio, "
       "otra_moneda_mntexeotramnda AS OtraMonedaMntExeOtrMnda, otra_moneda_mnttototramnda AS "
       "OtraMonedaMntTotOtraMnda "
       "FROM datos_aduana WHERE facturas_factura_id = :factura_id"}));
  // Packages in id order.
  r.push_back(
      S("adqBultosAduana", K::Query,
        {"SELECT cod_tpo_bultos AS CodTpoBultos, cant_bultos AS CantBultos, marcas AS Marcas, "
         "id_container AS IdContainer, sello AS Sello, emisor_sello AS EmisorSello FROM bultos_aduana "
         "WHERE facturas_factura_id = :factura_id ORDER BY id"}));
  // Binds :facturaid and unseparated lowercase names, not the aliases that adqDatosAduana returns.
  r.push_back(S(
      "adcInsertarAduana", K::Command,
      {"INSERT INTO datos_aduana (facturas_factura_id, fma_pag_exp, fch_cancel, cod_mod_venta, "
       "tot_clau_venta, "
       "cod_via_transp, nombre_transp, rut_cia_transp, nom_cia_transp, id_adic_transp, tara, "
       "cod_unid_med_tara, "
       "booking, operador, cod_pto_embarque, id_adic_pto_emb, cod_pto_desemb, id_adic_pto_desemb, "
       "peso_bruto, "
       "cod_unid_peso_bruto, peso_neto, cod_unid_peso_neto, tot_items, mnt_flete, mnt_seguro, "
       "cod_pais_recep, "
       "cod_pais_destin, cod_clau_venta, tpo_moneda, otra_moneda_tpomoneda, otra_moneda_tpocambio, "
       "otra_moneda_mntexeotramnda, otra_moneda_mnttototramnda) VALUES (:facturaid, :fmapagexp, :fchcancel, "
       ":codmodventa, :totclauventa, :codviatransp, :nombretransp, :rutciatransp, :nomciatransp, "
       ":idadictransp, "
       ":tara, :codunidmedtara, :booking, :operador, :codptoembarque, :idadicptoemb, :codptodesemb, "
       ":idadicptodesemb, :pesobruto, :codunidpesobruto, :pesoneto, :codunidpesoneto, :totitems, :mntflete, "
       ":mntseguro, :codpaisrecep, :codpaisdestin, :codclauventa, :tpomoneda, :otramonedatpomoneda, "
       ":otramonedatpocambio, :otramonedamntexeotrmnda, :otramonedamnttototramnda)"}));
  // Same :facturaid naming as adcInsertarAduana.
  r.push_back(S("adcInsertarBultosAduanas", K::Command,
                {"INSERT INTO bultos_aduana (facturas_factura_id, cod_tpo_bultos, cant_bultos, marcas, "
                 "id_container, sello, "
                 "emisor_sello) VALUES (:facturaid, :codtpobultos, :cantbultos, :marcas, :idcontainer, "
                 ":sello, :emisorsello)"}));
  // Two statements, so it has to go through NewNamedStatementList: the customs data first, then
  // the packages.
  r.push_back(S("adcDropDatosAduana", K::Command, {kDropAduana, kDropBultos}));
  // The document's stock movements, reached through its inventory vouchers, newest entry first
  // with the higher id breaking ties.
  r.push_back(
      S("adqInventarioDocumento", K::Query,
        {"SELECT s.stock_id, s.stock_ingreso, s.stock_operacion, s.stock_comentarios, s.stock_cantidad, "
         "s.stock_precio, s.stock_porcentaje_iva FROM stocks s JOIN vale_inventario v "
         "ON v.vale_inventario_id = s.vale_inventario_id WHERE v.factura_id = :factura_id "
         "ORDER BY s.stock_ingreso DESC, s.stock_id DESC"}));

  // ---- documents: look-ups, cancellation and deletion
  r.push_back(
      S("adqFacturaDesdeFolio", K::Query,
        {"SELECT factura_id AS ID FROM facturas WHERE factura_folio = :folio AND factura_rut_emisor = :rut "
         "AND factura_tipo_lookup_id = :tipo_doc"}));
  // Matches kind 14 by folio alone, with no issuer condition.
  r.push_back(S("adqDIN", K::Query,
                {"SELECT factura_id AS ID FROM facturas WHERE factura_tipo_lookup_id = 14 AND factura_folio "
                 "= :folio"}));
  // Documents that refer to a given one, either through the stored id link or through the type and
  // folio written in the reference; DISTINCT keeps one row per document when several of its
  // references match.
  r.push_back(
      S("adqTrazarReferencias", K::Query,
        {"SELECT DISTINCT a.factura_id, b.tipo, a.factura_folio, a.factura_fecha FROM doc_ref r "
         "JOIN facturas a ON a.factura_id = r.facturas_factura_id "
         "JOIN factura_tipo_lookup b ON b.id = a.factura_tipo_lookup_id "
         "WHERE r.referencia_doc_referido = :referencia_doc_referido "
         "OR (r.referencia_tipo_doc = :referencia_tipo_doc AND r.referencia_folio = :referencia_folio) "
         "ORDER BY a.factura_fecha, a.factura_folio"}));
  // factura_nula is incremented, not set, so every cancellation raises it by one and any value
  // above 0 counts as cancelled in the lists. The inner derived table reads the current value
  // first, because MariaDB refuses an UPDATE whose subquery selects directly from the table being
  // updated.
  r.push_back(
      S("adcAnulaDocumento", K::Command,
        {"UPDATE facturas SET factura_nula = (SELECT n FROM (SELECT factura_nula + 1 AS n FROM facturas "
         "WHERE factura_id = :factura_id) AS x), usuarios_usuario_id_anulacion = "
         ":usuarios_usuario_id_anulacion "
         "WHERE factura_id = :factura_id"}));
  // Run for a cancelled document: its references stop pointing at other documents, so those no
  // longer show as invoiced in the document list or in the guide report.
  r.push_back(
      S("adcActualizaReferenciasDocumentoAnulado", K::Command,
        {"UPDATE doc_ref SET referencia_doc_referido = NULL WHERE facturas_factura_id = :factura_id"}));
  // Full deletion as one list: the XML id is remembered, unlinked and dropped first, stock goes
  // before the vouchers, and the header goes last.
  r.push_back(
      S("adcDropFacturaYDetalle", K::Command,
        {kRememberXml,      kUnlinkXml,      kDropXml,    kDropImpuestos,  kDropCpcs,    kDropDetalle,
         kDropRefs,         kDropTransporte, kDropCampos, kDropComisiones, kDropRecibos, kDropDescuentos,
         kDropGuiasFactura, kDropGuiasGuia,  kDropStock,  kDropVales,      kDropEventos, kReleaseFolio,
         kDropBultos,       kDropAduana,     kDropFactura}));
  // The same 21 deletions as adcDropFacturaYDetalle in another order, registered as a query; being
  // a list, it also has to go through NewNamedStatementList.
  r.push_back(S("adqDropFactura", K::Query,
                {kRememberXml, kUnlinkXml, kDropXml, kDropAduana, kDropImpuestos, kDropCpcs, kDropDetalle,
                 kDropRefs, kReleaseFolio, kDropRecibos, kDropDescuentos, kDropEventos, kDropGuiasFactura,
                 kDropGuiasGuia, kDropCampos, kDropStock, kDropVales, kDropComisiones, kDropTransporte,
                 kDropBultos, kDropFactura}));
  // Like adqDropFactura, but its unlinking update also clears the foreign-company link. It still
  // comes after kRememberXml, so the XML id is read before it is cleared.
  r.push_back(S("adqEliminarDocumento", K::Query,
                {kRememberXml,
                 "UPDATE facturas SET emp_extranjeras_emp_extranjera_id = NULL, sii_dte_dte_id = NULL "
                 "WHERE factura_id = :factura_id",
                 kDropXml,
                 kDropImpuestos,
                 kDropCpcs,
                 kDropDetalle,
                 kDropRefs,
                 kReleaseFolio,
                 kDropRecibos,
                 kDropDescuentos,
                 kDropEventos,
                 kDropGuiasFactura,
                 kDropGuiasGuia,
                 kDropCampos,
                 kDropStock,
                 kDropVales,
                 kDropComisiones,
                 kDropTransporte,
                 kDropAduana,
                 kDropBultos,
                 kDropFactura}));

  // ---- electronic records
  r.push_back(
      S("adcInsertarDTE", K::Command,
        {"UPDATE sii_factura_electronica SET facturas_factura_id = :facturas_factura_id, "
         "sii_estado_sii = :sii_estado_sii, sii_identificador_envio = :sii_identificador_envio "
         "WHERE folio_numero = :folio_numero AND sii_aut_folios_saf_tipo_doc = :sii_aut_folios_saf_tipo_doc "
         "AND sii_aut_folios_saf_rango_min = :sii_aut_folios_saf_rango_min "
         "AND sii_aut_folios_saf_rango_max = :sii_aut_folios_saf_rango_max",
         "UPDATE facturas SET sii_dte_dte_id = :sii_dte_dte_id WHERE factura_id = :facturas_factura_id"}));
  // Two statements. INSERT IGNORE keeps an authorization range that already exists; the folio row
  // is then inserted or, on a duplicate key, updated to point at the document with its state,
  // envelope id and XML id.
  r.push_back(S(
      "adcImportarDTEEmitidoSII", K::Command,
      {"INSERT IGNORE INTO sii_aut_folios (saf_tipo_doc, saf_rango_min, saf_rango_max, saf_fecha, saf_data, "
       "usuarios_usuario_id) VALUES (:saf_tipo_doc, :saf_rango_min, :saf_rango_max, :saf_fecha, :saf_data, "
       ":usuarios_usuario_id)",
       "INSERT INTO sii_factura_electronica (folio_numero, sii_aut_folios_saf_tipo_doc, "
       "sii_aut_folios_saf_rango_min, "
       "sii_aut_folios_saf_rango_max, facturas_factura_id, sii_estado_sii, sii_identificador_envio, "
       "sii_dte_dte_id) "
       "VALUES (:folio_numero, :saf_tipo_doc, :saf_rango_min, :saf_rango_max, :facturas_factura_id, "
       ":sii_estado_sii, :sii_identificador_envio, :sii_dte_dte_id) ON DUPLICATE KEY UPDATE "
       "facturas_factura_id = VALUES(facturas_factura_id), sii_estado_sii = VALUES(sii_estado_sii), "
       "sii_identificador_envio = VALUES(sii_identificador_envio), sii_dte_dte_id = "
       "VALUES(sii_dte_dte_id)"}));
  // Stores one DTE's XML tied to its envelope through :envio_id; the document points at this row
  // through sii_dte_dte_id.
  r.push_back(
      S("adcInsertarDTEXML", K::Command,
        {"INSERT INTO sii_dte (dte_tipo, dte_folio, dte_rut_emisor, dte_rut_receptor, dte_dtexml, "
         "sii_envios_envio_id) "
         "VALUES (:dte_tipo, :dte_folio, :dte_rut_emisor, :dte_rut_receptor, :dte_dtexml, :envio_id)"}));
  // Sets the document's link to its XML row.
  r.push_back(S("adcUpdateXMLID", K::Command,
                {"UPDATE facturas SET sii_dte_dte_id = :xml_id WHERE factura_id = :factura_id"}));
  // State updates find the folio row by document, so they change nothing for a document that has
  // no electronic folio row.
  r.push_back(
      S("adcUpdateEstadoDTE", K::Command,
        {"UPDATE sii_factura_electronica SET sii_estado_sii = :estado_sii, sii_glosa_sii = :sii_glosa_sii, "
         "sii_err_code = :sii_err_code, sii_glosa_err = :sii_glosa_err WHERE facturas_factura_id = "
         ":factura_id"}));
  // Same addressing by document as adcUpdateEstadoDTE.
  r.push_back(S("adcUpdateIdentificadorEnvioSII", K::Command,
                {"UPDATE sii_factura_electronica SET sii_identificador_envio = :sii_identificador_envio "
                 "WHERE facturas_factura_id = :factura_id"}));
  // Every stored XML in id order, with no filter.
  r.push_back(
      S("adqSeleccionarDTEs", K::Query, {"SELECT dte_tipo, dte_folio, dte_dtexml FROM sii_dte ORDER BY dte_id"}));
  // DTE rows refer to the envelope stored here through sii_envios_envio_id.
  r.push_back(
      S("adcInsertarEnvioXML", K::Command,
        {"INSERT INTO sii_envios (envio_str_id, envio_timestamp, envio_rut_emisor, envio_rut_receptor, "
         "envio_xml) "
         "VALUES (:envio_str_id, :envio_timestamp, :envio_rut_emisor, :envio_rut_receptor, :envio_xml)"}));
  // Goes from the document to its XML row and from there to the envelope; a document without XML,
  // or XML without an envelope, returns no row.
  r.push_back(
      S("adqEnvioDTE", K::Query,
        {"SELECT e.envio_xml FROM facturas a JOIN sii_dte d ON d.dte_id = a.sii_dte_dte_id "
         "JOIN sii_envios e ON e.envio_id = d.sii_envios_envio_id WHERE a.factura_id = :factura_id"}));
  // Every call adds a new cesiones row for the document.
  r.push_back(S("adcUpdateTrackIDCesion", K::Command,
                {"INSERT INTO cesiones (facturas_factura_id, cesion_track_id, cesion_rut_cesionario) VALUES "
                 "(:factura_id, "
                 ":track_id, :rut_cesionario)"}));
  // Receipts are stored in layers: this statement keeps the raw XML, adcInsertarRecibo keeps a
  // parsed row pointing at it, and adcInsertarReciboFactura links a receipt to a document.
  r.push_back(
      S("adcInsertarReciboXML", K::Command,
        {"INSERT INTO sii_acuse_recibo_data (acuse_recibo_fecha, acuse_recibo_rutresponde, "
         "acuse_recibo_rutrecibe, "
         "acuse_recibo_xml) VALUES (:acuse_recibo_fecha, :acuse_recibo_rutresponde, :acuse_recibo_rutrecibe, "
         ":acuse_recibo_xml)"}));
  // :sii_acuse_recibo_data_acuse_data_id is the id of the row written by adcInsertarReciboXML.
  r.push_back(S("adcInsertarRecibo", K::Command,
                {"INSERT INTO sii_acuse_recibo (usuarios_usuario_id, sii_acuse_recibo_data_acuse_data_id, "
                 "acuse_recibo_nombre_nodo, acuse_recibo_emisor, acuse_recibo_fecha, acuse_recibo_receptor, "
                 "acuse_recibo_estado_recepcion, acuse_recibo_estado_recepcion_glosa, acuse_recibo_tipo_dte, "
                 "acuse_recibo_folio_dte, acuse_recibo_fecha_dte) VALUES (:usuarios_usuario_id, "
                 ":sii_acuse_recibo_data_acuse_data_id, :acuse_recibo_nombre_nodo, :acuse_recibo_emisor, "
                 ":acuse_recibo_fecha, :acuse_recibo_receptor, :acuse_recibo_estado_recepcion, "
                 ":acuse_recibo_estado_recepcion_glosa, :acuse_recibo_tipo_dte, :acuse_recibo_folio_dte, "
                 ":acuse_recibo_fecha_dte)"}));
  // This link is what adqListaRecepcion tests to show 'Ok'.
  r.push_back(
      S("adcInsertarReciboFactura", K::Command,
        {"INSERT INTO sii_recibos_facturas (sii_acuse_recibo_acuse_recibo_id, facturas_factura_id) VALUES "
         "(:acuse_recibo_id, :factura_id)"}));
  // Inner joins to tipo_evento and usuarios drop events whose kind or user row is missing; newest
  // first, with the higher id first for events at the same time.
  r.push_back(
      S("adqEventosEnDocumento", K::Query,
        {"SELECT e.evento_id, t.tipo_evento_id, t.tipo_evento_descripcion, e.evento_fecha, u.usuario_id, "
         "u.usuario_nombre_completo, u.usuario_nombre, e.evento_descripcion FROM eventos e "
         "JOIN tipo_evento t ON t.tipo_evento_id = e.tipo_evento_tipo_evento_id "
         "JOIN usuarios u ON u.usuario_id = e.usuarios_usuario_id "
         "WHERE e.facturas_factura_id = :factura_id ORDER BY e.evento_fecha DESC, e.evento_id DESC"}));
  // The insert writes no date column.
  r.push_back(S("adcInsertarEventoEnDocumento", K::Command,
                {"INSERT INTO eventos (tipo_evento_tipo_evento_id, facturas_factura_id, evento_descripcion, "
                 "usuarios_usuario_id) VALUES (:tipo_evento, :facturas_factura_id, :evento_descripcion, "
                 ":usuarios_usuario_id)"}));
  // Every recorded message id, with no filter.
  r.push_back(S("adqReadEmail", K::Query, {"SELECT read_email_id FROM read_email"}));
  // INSERT IGNORE leaves an existing row in place when a message collides with a key, instead of
  // failing the batch that SaveReadEmail commits.
  r.push_back(S("adcInsertReadEmail", K::Command,
                {"INSERT IGNORE INTO read_email (read_email_id, read_email_date, read_email_sender, "
                 "read_email_subject, "
                 "read_email_src) VALUES (:id, :date, :sender, :subject, :src)"}));

  // ---- lists and reports
  r.push_back(TNamedStatement{
      QStringLiteral("adqOmniList_"),
      K::Query,
      {QString::fromUtf8(kListaDocumentos) + QStringLiteral("WHERE ") +
       QString::fromLatin1(kListaDocumentosUltimoAnio) + QString::fromUtf8(kListaDocumentosFin)}});
  // Documents with a folio in a date range, grouped by SII kind with the newest first within each
  // kind; no issuer filter.
  r.push_back(
      S("adqListaFacturas", K::Query,
        {"SELECT b.tipo_sii, a.factura_id, a.factura_folio, a.factura_fecha, a.empresas_empresa_rut, "
         "a.factura_rut_emisor, a.factura_razon_social, a.factura_nombre_empresa, a.factura_neto, "
         "a.factura_iva, "
         "a.factura_total_exento, a.factura_total, a.factura_direccion, a.factura_comuna, a.factura_ciudad, "
         "a.factura_email, a.factura_pais, a.factura_fono, a.factura_nula FROM facturas a "
         "JOIN factura_tipo_lookup b ON b.id = a.factura_tipo_lookup_id "
         "WHERE a.factura_folio IS NOT NULL AND a.factura_fecha BETWEEN :desde AND :hasta "
         "ORDER BY b.tipo_sii, a.factura_fecha DESC, a.factura_folio DESC"}));
  // Reception list of the last four months, one row per issuer, SII kind and folio. The inner
  // joins keep only documents that have stored XML and an emisores_dte row for
  // empresas_empresa_rut. Recepción takes the first case that applies: a result glosa, then 'Ok'
  // once a receipt is linked, then 'Reenviar documento' for documents issued by :rut, and 'Enviar
  // recibo' otherwise.
  r.push_back(S("adqListaRecepcion", K::Query, {R"SQL(
SELECT a.factura_id AS id, a.factura_fecha AS Fecha, b.tipo AS `Categoría`,
  CONCAT(b.tipo, ' Nº ', a.factura_folio) AS Asunto, a.factura_razon_social AS `Descripción`,
  a.factura_folio AS numsearch1,
  IF(a.factura_rut_emisor = :rut, a.empresas_empresa_rut, a.factura_rut_emisor) AS numsearch2,
  a.factura_folio, a.factura_razon_social AS search1, a.factura_nombre_empresa AS search2,
  a.factura_total AS Total, IF(a.factura_rut_emisor = :rut, 0, 1) AS Imagen,
  a.factura_rut_emisor, a.empresas_empresa_rut, b.tipo_sii, ed.emisor_mail_intercambio,
  CASE
    WHEN MAX(rd.resultado_glosa) IS NOT NULL THEN MAX(rd.resultado_glosa)
    WHEN MAX(rf.facturas_factura_id) IS NOT NULL THEN 'Ok'
    WHEN a.factura_rut_emisor = :rut THEN 'Reenviar documento'
    ELSE 'Enviar recibo' END AS `Recepción`
FROM facturas a
JOIN factura_tipo_lookup b ON b.id = a.factura_tipo_lookup_id
JOIN sii_dte d ON d.dte_id = a.sii_dte_dte_id
JOIN emisores_dte ed ON ed.emisor_rut = a.empresas_empresa_rut
LEFT JOIN resultado_dte rd ON rd.resultado_tipo_dte = b.tipo_sii AND rd.resultado_folio = a.factura_folio
  AND rd.resultado_rut_emisor = a.factura_rut_emisor AND rd.resultado_rut_receptor = a.empresas_empresa_rut
LEFT JOIN sii_recibos_facturas rf ON rf.facturas_factura_id = a.factura_id
WHERE a.factura_fecha >= CURRENT_DATE - INTERVAL 4 MONTH
GROUP BY a.factura_rut_emisor, b.tipo_sii, a.factura_folio
ORDER BY a.factura_fecha DESC, a.factura_razon_social
)SQL"}));
  // Sales in a day range for :rut_empresa: kinds 1, 7, 12 and 13 that it issued plus kind 3 that
  // it received. Cancelled documents stay in the list with Nula 'N' and every amount at 0; a
  // cancelled document with total 1190 shows Total 0.
  r.push_back(S("adqVentasMes", K::Query, {R"SQL(
SELECT a.factura_fecha AS Fecha, b.abbr AS Tipo, a.factura_folio AS Folio, a.empresas_empresa_rut AS RUT,
  a.factura_nombre_empresa AS `Nombre de empresa`, a.factura_razon_social AS `Razón social`,
  IF(a.factura_nula > 0, 'N', '') AS Nula,
  IF(a.factura_nula > 0, 0, a.factura_neto) AS Neto,
  IF(a.factura_nula > 0, 0, a.factura_total_exento) AS Exento,
  IF(a.factura_nula > 0, 0, a.factura_iva) AS IVA,
  IF(a.factura_nula > 0, 0, a.factura_total) AS Total
FROM facturas a JOIN factura_tipo_lookup b ON b.id = a.factura_tipo_lookup_id
WHERE a.factura_folio IS NOT NULL AND DATE(a.factura_fecha) BETWEEN :from AND :to
  AND ((a.factura_tipo_lookup_id IN (1, 7, 12, 13) AND a.factura_rut_emisor = :rut_empresa)
    OR (a.factura_tipo_lookup_id = 3 AND a.empresas_empresa_rut = :rut_empresa))
ORDER BY a.factura_fecha, a.factura_folio, a.factura_razon_social
)SQL"}));
  // Purchases by entry date. The first branch takes documents received by :rut_empresa and uses
  // the issuer's names from empresas when that row exists; the second takes kinds 3 and 11 that it
  // issued. Cancelled documents are left out, and ORDER BY 1, 2, 3, 4, 5 sorts the union by column
  // position.
  r.push_back(S("adqComprasMes", K::Query, {R"SQL(
SELECT a.factura_fecha_ingreso AS FechaIngreso, a.factura_fecha AS Fecha, b.abbr AS Tipo, a.factura_folio AS Folio,
  a.factura_rut_emisor AS RUT, COALESCE(e.empresa_nombre, e.empresa_razon_social, a.factura_razon_social) AS `Nombre de empresa`,
  COALESCE(e.empresa_razon_social, a.factura_razon_social) AS `Razón social`, '' AS Nula, a.factura_neto AS Neto,
  a.factura_total_exento AS Exento, a.factura_iva AS IVA, a.factura_total AS Total
FROM facturas a JOIN factura_tipo_lookup b ON b.id = a.factura_tipo_lookup_id
LEFT JOIN empresas e ON e.empresa_rut = a.factura_rut_emisor
WHERE a.factura_folio IS NOT NULL AND a.factura_nula = 0 AND DATE(a.factura_fecha_ingreso) BETWEEN :from AND :to
  AND a.factura_tipo_lookup_id IN (1, 7, 12, 13, 14) AND a.empresas_empresa_rut = :rut_empresa
UNION ALL
SELECT a.factura_fecha_ingreso, a.factura_fecha, b.abbr, a.factura_folio, a.empresas_empresa_rut,
  a.factura_nombre_empresa, a.factura_razon_social, '', a.factura_neto, a.factura_total_exento, a.factura_iva,
  a.factura_total
FROM facturas a JOIN factura_tipo_lookup b ON b.id = a.factura_tipo_lookup_id
WHERE a.factura_folio IS NOT NULL AND a.factura_nula = 0 AND DATE(a.factura_fecha_ingreso) BETWEEN :from AND :to
  AND a.factura_tipo_lookup_id IN (3, 11) AND a.factura_rut_emisor = :rut_empresa
ORDER BY 1, 2, 3, 4, 5
)SQL"}));
  // Kinds 1 and 3 in the calendar month of :fecha, with year and month compared separately.
  r.push_back(
      S("adqComprasYVentasMes", K::Query,
        {"SELECT a.*, b.tipo, YEAR(a.factura_fecha) AS anio, MONTH(a.factura_fecha) AS mes FROM facturas a "
         "JOIN factura_tipo_lookup b ON b.id = a.factura_tipo_lookup_id WHERE a.factura_tipo_lookup_id IN "
         "(1, 3) "
         "AND YEAR(a.factura_fecha) = YEAR(:fecha) AND MONTH(a.factura_fecha) = MONTH(:fecha) "
         "ORDER BY a.factura_fecha, a.factura_tipo_lookup_id"}));
  // Guides of :periodo's month, issued by :rut, with a folio and not cancelled, that no reference
  // matches on id, type and folio together; type and folio are cast to text for that comparison.
  r.push_back(S("adqGuiasSinFacturarTotal", K::Query, {R"SQL(
SELECT a.*, b.tipo_sii FROM facturas a JOIN factura_tipo_lookup b ON b.id = a.factura_tipo_lookup_id
WHERE b.tipo_sii IN (50, 52) AND a.factura_rut_emisor = :rut AND a.factura_nula = 0
  AND a.factura_folio IS NOT NULL
  AND YEAR(a.factura_fecha) = YEAR(:periodo) AND MONTH(a.factura_fecha) = MONTH(:periodo)
  AND NOT EXISTS (SELECT 1 FROM doc_ref r WHERE r.referencia_doc_referido = a.factura_id
    AND r.referencia_tipo_doc = CAST(b.tipo_sii AS CHAR) AND r.referencia_folio = CAST(a.factura_folio AS CHAR))
ORDER BY a.factura_rut_mandante, a.empresas_empresa_rut, a.factura_folio
)SQL"}));
  // Incoming movements of the product from documents that are not cancelled, with the issuer's
  // company data when it exists, newest first and cheapest first on the same date.
  r.push_back(S("adqListaProveedorProducto", K::Query, {R"SQL(
SELECT a.factura_rut_emisor AS rut, e.empresa_nombre, e.empresa_fono, e.empresa_email, s.stock_precio,
  s.stock_cantidad, s.stock_ingreso
FROM stocks s
JOIN vale_inventario v ON v.vale_inventario_id = s.vale_inventario_id
JOIN facturas a ON a.factura_id = v.factura_id
LEFT JOIN empresas e ON e.empresa_rut = a.factura_rut_emisor
WHERE s.productos_producto_id = :producto_id AND s.stock_operacion = 'I' AND a.factura_nula = 0
ORDER BY s.stock_ingreso DESC, s.stock_precio
)SQL"}));
  // Outgoing movements from documents that are not cancelled and have no note reference folio
  // (NULL and 0 both count as none), latest 30 only.
  r.push_back(S("adqReporteVentasProducto", K::Query, {R"SQL(
SELECT s.stock_ingreso, s.stock_cantidad, s.stock_precio, a.factura_folio, b.tipo, a.factura_razon_social
FROM stocks s
JOIN vale_inventario v ON v.vale_inventario_id = s.vale_inventario_id
JOIN facturas a ON a.factura_id = v.factura_id
JOIN factura_tipo_lookup b ON b.id = a.factura_tipo_lookup_id
WHERE s.productos_producto_id = :producto_id AND s.stock_operacion = 'E' AND a.factura_nula = 0
  AND COALESCE(a.factura_nota_ref_folio_doc, 0) = 0
ORDER BY s.stock_ingreso DESC LIMIT 30
)SQL"}));
  // One row per document, giving the line count, quantity, average and total net of the lines with
  // that product code next to the document's own net and total.
  r.push_back(S("adqReporteProductoDocumento", K::Query, {R"SQL(
SELECT a.factura_folio AS Folio, a.factura_fecha AS Fecha, a.factura_razon_social AS `Raz. Social`,
  a.empresas_empresa_rut AS RUT, b.tipo AS `Tipo Doc.`, COUNT(*) AS `Líneas`, SUM(d.detalle_cantidad) AS Cantidad,
  AVG(d.detalle_precio) AS `Neto Unitario Promedio`, SUM(d.detalle_total) AS Neto, a.factura_neto AS `Neto Doc.`,
  a.factura_total AS `Total Doc.`
FROM facturas a
JOIN factura_tipo_lookup b ON b.id = a.factura_tipo_lookup_id
JOIN detalle d ON d.facturas_factura_id = a.factura_id
WHERE d.productos_producto_codigo = :producto_codigo AND a.factura_fecha BETWEEN :dtfrom AND :dtto
  AND a.factura_rut_emisor = :rutemisor AND a.factura_tipo_lookup_id = :tipo AND a.factura_nula = 0
GROUP BY a.factura_id
ORDER BY a.factura_fecha, a.factura_folio
)SQL"}));
  // Two statements: the distinct field names, then the report with no custom columns. A report
  // that has the columns comes from SentenciaReporteCamposPersonalizados.
  r.push_back(TNamedStatement{
      QStringLiteral("adqReporteDocumentoCamposPersonalizados"),
      K::Query,
      {QString::fromLatin1(kNombresCamposPersonalizados), SentenciaReporteCamposPersonalizados(0)}});
  // The form of payment of the company's most recent document (highest id) that has a non-empty
  // one.
  r.push_back(
      S("adqUltimaFormaPagoEmpresa", K::Query,
        {"SELECT factura_forma_de_pago AS forma_de_pago FROM facturas WHERE empresas_empresa_rut = :rut "
         "AND factura_forma_de_pago IS NOT NULL AND factura_forma_de_pago <> '' ORDER BY factura_id DESC "
         "LIMIT 1"}));
  // Every document with that folio, of any kind and issuer, newest first.
  r.push_back(S(
      "adqBuscarFactura", K::Query,
      {"SELECT a.factura_id, b.tipo, a.factura_tipo_lookup_id, a.factura_rut_emisor, a.empresas_empresa_rut, "
       "a.factura_fecha, a.factura_direccion, a.factura_razon_social, a.factura_neto, a.factura_iva, "
       "a.factura_total "
       "FROM facturas a JOIN factura_tipo_lookup b ON b.id = a.factura_tipo_lookup_id "
       "WHERE a.factura_folio = :numero_folio ORDER BY a.factura_fecha DESC"}));
  // The product's stock movements with the user's full name, which stays NULL for movements
  // without a user row.
  r.push_back(
      S("adqInventario", K::Query,
        {"SELECT s.stock_id, s.stock_ingreso AS `Fecha de Ingreso`, s.stock_operacion AS `Operación`, "
         "s.stock_comentarios AS Comentarios, s.stock_cantidad AS Cantidad, s.stock_precio AS Precio, "
         "s.stock_porcentaje_iva AS `% IVA`, u.usuario_nombre_completo AS Usuario, s.lote_id, "
         "s.vale_inventario_id FROM stocks s LEFT JOIN usuarios u "
         "ON u.usuario_id = s.usuarios_usuario_id WHERE s.productos_producto_id = :producto_id "
         "ORDER BY s.stock_ingreso DESC, s.stock_id DESC"}));
  // Stock counts 'I' movements as additions, 'E' as subtractions and others as 0: I 10 and E 3
  // give 7, and a product with no movements shows 0. The price in force is the row with the
  // highest precio_id among those dated at or before :ts, and 0 when none. Precio de compra is the
  // highest incoming price.
  r.push_back(S("adqListaProductos", K::Query, {R"SQL(
SELECT p.producto_id AS Id, p.producto_codigo AS `Código`,
  COALESCE(pp.precio_neto, 0) AS `Precio de venta`, pp.precio_fecha AS `Fecha precio`,
  p.producto_descripcion AS `Descripción`,
  COALESCE((SELECT SUM(CASE s.stock_operacion WHEN 'I' THEN s.stock_cantidad WHEN 'E' THEN -s.stock_cantidad
    ELSE 0 END) FROM stocks s WHERE s.productos_producto_id = p.producto_id), 0) AS Cantidad,
  (SELECT MAX(s.stock_precio) FROM stocks s WHERE s.productos_producto_id = p.producto_id
    AND s.stock_operacion = 'I') AS `Precio de compra`
FROM productos p
LEFT JOIN producto_precio pp ON pp.precio_id = (SELECT MAX(x.precio_id) FROM producto_precio x
  WHERE x.productos_producto_id = p.producto_id AND x.precio_fecha <= :ts)
ORDER BY p.producto_codigo
)SQL"}));
  // Each company is joined to one address, the principal one first and then the lowest id; the
  // join is inner, so companies without any address are not listed.
  r.push_back(S("adqListaEmpresas", K::Query, {R"SQL(
SELECT e.empresa_rut AS RUT, e.empresa_nombre AS Nombre, e.empresa_razon_social AS `Razón social`,
  e.empresa_giro AS Giro, e.empresa_email AS Email, e.empresa_fono AS `Teléfono`, d.direccion_desc AS `Dirección`,
  d.direccion_comuna AS Comuna, d.direccion_pais AS `País`, d.direccion_cod_postal AS `Código postal`,
  d.direccion_ciudad AS Ciudad, d.direccion_principal AS Principal, d.direccion_id
FROM empresas e
JOIN direcciones d ON d.direccion_id = (SELECT x.direccion_id FROM direcciones x
  WHERE x.empresas_empresa_rut = e.empresa_rut ORDER BY x.direccion_principal DESC, x.direccion_id LIMIT 1)
ORDER BY d.direccion_principal DESC, e.empresa_nombre
)SQL"}));

  // ---- books
  r.push_back(
      S("adqLibroVentasDetalle", K::Query,
        {"SELECT " VORELIN_BOOK_COLUMNS ", a.factura_rut_mandante, da.tpo_moneda, da.otra_moneda_tpomoneda, "
         "da.otra_moneda_tpocambio, da.otra_moneda_mntexeotramnda, da.otra_moneda_mnttototramnda "
         "FROM facturas a JOIN factura_tipo_lookup b ON b.id = a.factura_tipo_lookup_id "
         "LEFT JOIN empresas emi ON emi.empresa_rut = a.factura_rut_emisor "
         "LEFT JOIN empresas rec ON rec.empresa_rut = a.empresas_empresa_rut "
         "LEFT JOIN datos_aduana da ON da.facturas_factura_id = a.factura_id "
         "WHERE a.factura_folio IS NOT NULL AND YEAR(a.factura_fecha) = YEAR(:periodo) "
         "AND MONTH(a.factura_fecha) = MONTH(:periodo) "
         "AND (a.libros_folio_ventas IS NULL OR a.libros_folio_ventas = :libros_folio_ventas) "
         "ORDER BY b.tipo_sii, a.factura_id"}));
  // Purchases not yet in a book, from the first day of the year before :periodo's year to the last
  // day of :periodo's month, so late documents of the previous year still get in.
  // factura_rut_mandante is fixed at 0 so the column set matches the sales book query.
  r.push_back(
      S("adqLibroComprasDetalle", K::Query,
        {"SELECT " VORELIN_BOOK_COLUMNS ", 0 AS factura_rut_mandante "
         "FROM facturas a JOIN factura_tipo_lookup b ON b.id = a.factura_tipo_lookup_id "
         "LEFT JOIN empresas emi ON emi.empresa_rut = a.factura_rut_emisor "
         "LEFT JOIN empresas rec ON rec.empresa_rut = a.empresas_empresa_rut "
         "WHERE a.factura_folio IS NOT NULL "
         "AND a.factura_fecha >= MAKEDATE(YEAR(:periodo) - 1, 1) AND a.factura_fecha <= LAST_DAY(:periodo) "
         "AND a.libros_folio_compras IS NULL ORDER BY b.tipo_sii, a.factura_id"}));
  // Every book sent adds a row; its folio is what libros_folio_compras and libros_folio_ventas
  // refer to.
  r.push_back(
      S("adcInsertarLibro", K::Command,
        {"INSERT INTO libros (fecha, tipo_operacion, tipo_libro, folio_notificacion, codigo_autorizacion, "
         "tipo_envio, "
         "zip_xml) VALUES (:fecha, :tipo_operacion, :tipo_libro, :folio_notificacion, :codigo_autorizacion, "
         ":tipo_envio, :zip_xml)"}));
  // Books from :fecha on, by date and then operation.
  r.push_back(S(
      "adqListadoLibros", K::Query,
      {"SELECT folio, fecha, tipo_operacion, tipo_libro, tipo_envio, folio_notificacion, codigo_autorizacion "
       "FROM libros WHERE fecha >= :fecha ORDER BY fecha, tipo_operacion"}));

  // ---- companies
  r.push_back(
      S("adqEmpresa", K::Query,
        {"SELECT e.*, " VORELIN_COMPANY_ALIASES ", ed.emisor_mail_intercambio AS `Email Intercambio DTE` "
         "FROM empresas e LEFT JOIN emisores_dte ed ON ed.emisor_rut = e.empresa_rut "
         "WHERE e.empresa_rut = :rut"}));
  // Principal address first, then by id; adqListaEmpresas uses the same order to pick one address.
  r.push_back(S("adqDirecciones", K::Query,
                {"SELECT * FROM direcciones WHERE empresas_empresa_rut = :rut ORDER BY direccion_principal "
                 "DESC, direccion_id"}));
  // The company row only; its addresses go in through adcInsertarDireccion.
  r.push_back(S("adcInsertarEmpresa", K::Command,
                {"INSERT INTO empresas (empresa_rut, empresa_nombre, empresa_razon_social, empresa_giro, "
                 "empresa_email, "
                 "empresa_fono) VALUES (:empresa_rut, :empresa_nombre, :empresa_razon_social, :empresa_giro, "
                 ":empresa_email, "
                 ":empresa_fono)"}));
  // Keyed by :rut, while the insert binds :empresa_rut; the RUT itself is not updated.
  r.push_back(S(
      "adcUpdateEmpresa", K::Command,
      {"UPDATE empresas SET empresa_nombre = :empresa_nombre, empresa_razon_social = :empresa_razon_social, "
       "empresa_giro = :empresa_giro, empresa_email = :empresa_email, empresa_fono = :empresa_fono "
       "WHERE empresa_rut = :rut"}));
  // Binds short names (:direccion, :comuna, :pais, :ciudad), unlike adcUpdateDireccion, which
  // binds the column names.
  r.push_back(S("adcInsertarDireccion", K::Command,
                {"INSERT INTO direcciones (empresas_empresa_rut, direccion_principal, direccion_desc, "
                 "direccion_comuna, "
                 "direccion_pais, direccion_ciudad) VALUES (:rut, :direccion_principal, :direccion, :comuna, "
                 ":pais, :ciudad)"}));
  // Finds the address by its id, not by company.
  r.push_back(
      S("adcUpdateDireccion", K::Command,
        {"UPDATE direcciones SET direccion_desc = :direccion_desc, direccion_comuna = :direccion_comuna, "
         "direccion_pais = :direccion_pais, direccion_ciudad = :direccion_ciudad, "
         "direccion_principal = :direccion_principal WHERE direccion_id = :direccion_id"}));
  // Same shape as adqEmpresa but over empresas_sii, limited to one row.
  r.push_back(
      S("adqEmpresaSII", K::Query,
        {"SELECT e.*, " VORELIN_COMPANY_ALIASES ", ed.emisor_mail_intercambio AS `Email Intercambio DTE` "
         "FROM empresas_sii e LEFT JOIN emisores_dte ed ON ed.emisor_rut = e.empresa_rut "
         "WHERE e.empresa_rut = :rut LIMIT 1"}));
  r.push_back(
      S("adqDireccionesSII", K::Query,
        {"SELECT * FROM direcciones_sii WHERE empresas_empresa_rut = :rut ORDER BY direccion_principal DESC, "
         "direccion_id"}));
  // REPLACE deletes a row with the same key and inserts the new one, so any column not listed here
  // goes back to its default.
  r.push_back(
      S("adcUpdateEmisoresDTE", K::Command,
        {"REPLACE INTO emisores_dte (emisor_rut, emisor_razon_social, emisor_numero_resolucion, "
         "emisor_fecha_resolucion, emisor_mail_intercambio, emisor_url) VALUES (:emisor_rut, "
         ":emisor_razon_social, "
         ":emisor_numero_resolucion, :emisor_fecha_resolucion, :emisor_mail_intercambio, :emisor_url)"}));
  // Changes only the exchange address of an issuer that already exists; no row is created.
  r.push_back(S("adcUpdateCasillaIntercambio", K::Command,
                {"UPDATE emisores_dte SET emisor_mail_intercambio = :empresa_casilla_intercambio WHERE "
                 "emisor_rut = :empresa_rut"}));

  // ---- products, prices, taxes and stock
  r.push_back(S("adqProducto", K::Query, {R"SQL(
SELECT p.producto_id, p.producto_codigo, p.producto_descripcion, p.producto_unidad, p.producto_factor_venta,
  p.usuarios_usuario_id, COALESCE(pp.precio_neto, 0) AS producto_pvp, pp.precio_fecha,
  COALESCE((SELECT SUM(CASE s.stock_operacion WHEN 'I' THEN s.stock_cantidad WHEN 'E' THEN -s.stock_cantidad
      ELSE 0 END) FROM stocks s WHERE s.productos_producto_id = p.producto_id), 0) AS cantidad,
  (SELECT s.stock_precio FROM stocks s WHERE s.productos_producto_id = p.producto_id AND s.stock_operacion = 'I'
     ORDER BY s.stock_ingreso DESC, s.stock_id DESC LIMIT 1) AS precio_compra,
  (SELECT MAX(s.stock_ingreso) FROM stocks s WHERE s.productos_producto_id = p.producto_id
     AND s.stock_operacion = 'I') AS fecha_precio_compra,
  (SELECT s.stock_precio FROM stocks s WHERE s.productos_producto_id = p.producto_id AND s.stock_operacion = 'E'
     ORDER BY s.stock_ingreso DESC, s.stock_id DESC LIMIT 1) AS precio_venta,
  (SELECT MAX(s.stock_ingreso) FROM stocks s WHERE s.productos_producto_id = p.producto_id
     AND s.stock_operacion = 'E') AS fecha_precio_venta
FROM productos p
LEFT JOIN producto_precio pp ON pp.precio_id = (SELECT x.precio_id FROM producto_precio x
  WHERE x.productos_producto_id = p.producto_id AND x.precio_fecha <= NOW()
  ORDER BY x.precio_fecha DESC, x.precio_id DESC LIMIT 1)
WHERE p.producto_id = :producto_id
)SQL"}));
  // Product id by its code; an empty result means the code is unused.
  r.push_back(S("adqProductoID", K::Query,
                {"SELECT producto_id FROM productos WHERE producto_codigo = :producto_codigo"}));
  // The product row only; its price goes in through adcInsertarPrecioProducto.
  r.push_back(S("adcInsertarProducto", K::Command,
                {"INSERT INTO productos (producto_codigo, producto_descripcion, producto_unidad, "
                 "producto_factor_venta, "
                 "usuarios_usuario_id) VALUES (:producto_codigo, :producto_descripcion, :producto_unidad, "
                 ":producto_factor_venta, :usuarios_usuario_id)"}));
  // The product code is not changed by this update.
  r.push_back(S("adcUpdateProducto", K::Command,
                {"UPDATE productos SET producto_descripcion = :producto_descripcion, producto_unidad = "
                 ":producto_unidad, "
                 "producto_factor_venta = :producto_factor_venta WHERE producto_id = :producto_id"}));
  // Prices are only ever added; the product queries pick the one in force by its date.
  r.push_back(S("adcInsertarPrecioProducto", K::Command,
                {"INSERT INTO producto_precio (productos_producto_id, precio_fecha, precio_neto, "
                 "usuarios_usuario_id) VALUES "
                 "(:productos_producto_id, :precio_fecha, :precio_neto, :usuarios_usuario_id)"}));
  // The product's tax kinds in id order.
  r.push_back(
      S("adqImpuestosProducto", K::Query,
        {"SELECT impuestos_variables_id FROM impuestos_productos WHERE productos_producto_id = :producto_id "
         "ORDER BY impuestos_variables_id"}));
  // One row per product and tax kind.
  r.push_back(S("adcInsertarImpuestosProducto", K::Command,
                {"INSERT INTO impuestos_productos (productos_producto_id, impuestos_variables_id) VALUES "
                 "(:productos_producto_id, :impuestos_variables_id)"}));
  // Removes every tax link of the product at once.
  r.push_back(S("adcDeleteImpuestosProducto", K::Command,
                {"DELETE FROM impuestos_productos WHERE productos_producto_id = :producto_id"}));
  // Every tax kind, unordered.
  r.push_back(S("adqImpuestosVariables", K::Query, {"SELECT * FROM impuestos_variables"}));
  // The whole impuestos table, registered with the table kind.
  r.push_back(S("adtImpuestos", K::Table, {"SELECT * FROM impuestos"}));
  // The rates of one tax in force at :fecha, newest first, so the first row is the current one.
  r.push_back(S("adqImpuestoGlobal", K::Query,
                {"SELECT i.*, v.codigo, v.nombre FROM impuestos i JOIN impuestos_variables v ON v.id = "
                 "i.impuestos_variables_id "
                 "WHERE i.impuesto_fecha <= :fecha AND i.impuestos_variables_id = :id ORDER BY "
                 "i.impuesto_fecha DESC"}));
  // Every tax's rates in force at :fecha, newest first, so one tax's current rate is its first
  // row.
  r.push_back(S("adqListadoImpuestosGlobales", K::Query,
                {"SELECT i.*, v.codigo, v.nombre FROM impuestos i JOIN impuestos_variables v ON v.id = "
                 "i.impuestos_variables_id "
                 "WHERE i.impuesto_fecha <= :fecha ORDER BY i.impuesto_fecha DESC"}));
  // One lot by id.
  r.push_back(S("adqLote", K::Query, {"SELECT lote_id, maximo, minimo FROM lote WHERE lote_id = :lote_id"}));
  // The lot with the highest id among those the product's stock rows refer to.
  r.push_back(S(
      "adqLoteProducto", K::Query,
      {"SELECT l.lote_id, l.maximo, l.minimo FROM lote l WHERE l.lote_id IN (SELECT s.lote_id FROM stocks s "
       "WHERE s.productos_producto_id = :producto_id) ORDER BY l.lote_id DESC LIMIT 1"}));
  // lote_id is supplied by the caller.
  r.push_back(S("adcInsertarLote", K::Command,
                {"INSERT INTO lote (lote_id, maximo, minimo) VALUES (:lote_id, :maximo, :minimo)"}));
  // A voucher ties stock movements to a document; the deletion lists and adqInventarioDocumento
  // reach the stocks through it.
  r.push_back(S(
      "adcInsertarValeInventario", K::Command,
      {"INSERT INTO vale_inventario (factura_id, origen, destino, usuario_id) VALUES (:factura_id, :origen, "
       ":destino, :usuario_id)"}));
  // A document's vouchers in id order.
  r.push_back(
      S("adqValeInventarioByDocumento", K::Query,
        {"SELECT * FROM vale_inventario WHERE factura_id = :factura_id ORDER BY vale_inventario_id"}));
  // The movements of one voucher, newest first.
  r.push_back(
      S("adqInventarioValeInventario", K::Query,
        {"SELECT lote_id, stock_ingreso, stock_operacion, stock_comentarios, stock_cantidad, stock_precio, "
         "stock_porcentaje_iva, productos_producto_id, vale_inventario_id FROM stocks "
         "WHERE vale_inventario_id = :vale_inventario_id ORDER BY stock_ingreso DESC, stock_id DESC"}));
  // stock_ingreso falls back to the current timestamp when unbound.
  r.push_back(S(
      "adcInsertarStock", K::Command,
      {"INSERT INTO stocks (stock_ingreso, stock_operacion, stock_comentarios, stock_cantidad, stock_precio, "
       "stock_porcentaje_iva, productos_producto_id, usuarios_usuario_id, lote_id, vale_inventario_id) "
       "VALUES "
       "(COALESCE(:stock_ingreso, CURRENT_TIMESTAMP), :stock_operacion, :stock_comentarios, :stock_cantidad, "
       ":stock_precio, :stock_porcentaje_iva, :productos_producto_id, :usuarios_usuario_id, :lote_id, "
       ":vale_inventario_id)"}));

  // ---- users, parameters and templates
  r.push_back(S("adqUsuario", K::Query,
                {"SELECT * FROM usuarios WHERE usuario_nombre = :user AND usuario_digest = :digest AND "
                 "usuario_activo = 1"}));
  // Finds the user by name alone, active or not, without checking the digest.
  r.push_back(S("adqUsuarioSinPassword", K::Query, {"SELECT * FROM usuarios WHERE usuario_nombre = :user"}));
  // Active users in id order; LoadUserList appends its LIMIT after this ORDER BY.
  r.push_back(
      S("adqUsuarios", K::Query, {"SELECT * FROM usuarios WHERE usuario_activo = 1 ORDER BY usuario_id"}));
  // New users are always created active; usuario_representante_legal defaults to 0.
  r.push_back(S("adcInsertarUsuario", K::Command,
                {"INSERT INTO usuarios (usuario_nombre, usuario_nombre_completo, usuario_digest, "
                 "usuario_activo, usuario_rut, "
                 "usuario_rol, usuario_email, usuario_representante_legal) VALUES (:usuario_nombre, "
                 ":usuario_nombre_completo, :usuario_digest, 1, :usuario_rut, :usuario_rol, :usuario_email, "
                 "COALESCE(:usuario_representante_legal, 0))"}));
  // Users are deactivated, not deleted, so rows pointing at them stay valid; adqUsuario and
  // adqUsuarios stop returning them.
  r.push_back(S("adcEliminarUsuario", K::Command,
                {"UPDATE usuarios SET usuario_activo = 0 WHERE usuario_id = :usuario_id"}));
  // Parameters in id order, each with its from and to bounds.
  r.push_back(S("adqParametros", K::Query,
                {"SELECT parametro_nombre, parametro_desde, parametro_valor, parametro_hasta FROM parametros "
                 "ORDER BY parametro_id"}));
  // One stored report by name.
  r.push_back(S("adqReportes", K::Query,
                {"SELECT reporte_nombre, reporte_descripcion, reporte_data FROM reportes WHERE "
                 "reporte_nombre = :reporte_nombre"}));
  return r;
}

}  // namespace

// Builds the WHERE clause in this order: user filter, issuer filter, year. (false, true) gives
// "WHERE a.usuarios_usuario_id = :usuario_id AND a.factura_rut_emisor = :rut AND
// YEAR(a.factura_fecha) = :year_period", so SoloUsuario brings the issuer filter with it. With
// both false only the year remains.
QString SentenciaListaDocumentos(bool SoloEmisor, bool SoloUsuario) {
  QString sql = QString::fromUtf8(kListaDocumentos) + QStringLiteral("WHERE ");
  if (SoloUsuario) sql += QString::fromLatin1(kListaDocumentosUsuario);
  if (SoloEmisor || SoloUsuario) sql += QString::fromLatin1(kListaDocumentosEmisor);
  sql += QString::fromLatin1(kListaDocumentosAnio);
  return sql + QString::fromUtf8(kListaDocumentosFin);
}

QString NombresCamposPersonalizadosSql() {
  return QString::fromLatin1(kNombresCamposPersonalizados);
}

// CantidadCampos 2 adds "MAX(CASE WHEN c.campo_nombre = :campo_1 THEN c.campo_valor END) AS
// campo_1" and the same for campo_2. Every :campo_i has to be bound to a field name, and MAX picks
// that field's value from the document's grouped campos_extra rows. Zero or a negative count
// leaves only the fixed columns.
QString SentenciaReporteCamposPersonalizados(int CantidadCampos) {
  QString sql = QString::fromLatin1(kReporteCamposInicio);
  for (int i = 1; i <= CantidadCampos; ++i)
    sql += QStringLiteral(", MAX(CASE WHEN c.campo_nombre = :campo_%1 THEN c.campo_valor END) AS campo_%1")
               .arg(i);
  return sql + QString::fromLatin1(kReporteCamposFin);
}

const std::vector<TNamedStatement>& NamedStatements() {
  // Built once on first use and never modified afterwards, so the index below can hold pointers
  // into it.
  static const std::vector<TNamedStatement> registry = buildRegistry();
  return registry;
}

const TNamedStatement& NamedStatement(const QString& name) {
  // Built on the first call; QHash::insert keeps the last entry of a repeated name.
  static const QHash<QString, const TNamedStatement*> index = [] {
    QHash<QString, const TNamedStatement*> h;
    for (const auto& s : NamedStatements()) h.insert(s.Name, &s);
    return h;
  }();
  const auto* s = index.value(name);
  // An unknown name raises an ESqlError of kind Other with code 0.
  if (!s)
    throw ESqlError(QStringLiteral("No existe la sentencia \"%1\"").arg(name), TSqlErrorKind::Other, 0, {});
  return *s;
}

std::unique_ptr<TSqlQuery> NewNamedQuery(TSqlConnection& conn, const QString& name) {
  const TNamedStatement& s = NamedStatement(name);
  // Only single-statement entries become a query; a list such as adcDropFacturaYDetalle raises
  // here and has to go through NewNamedStatementList.
  if (s.Statements.size() != 1)
    throw ESqlError(QStringLiteral("La sentencia \"%1\" es una lista de %2 sentencias")
                        .arg(name)
                        .arg(s.Statements.size()),
                    TSqlErrorKind::Other, 0, {});
  return std::make_unique<TSqlQuery>(conn, s.Statements.front());
}

std::unique_ptr<TSqlStatementList> NewNamedStatementList(TSqlConnection& conn, const QString& name) {
  // Takes every statement of the entry in registry order, even when there is only one.
  return std::make_unique<TSqlStatementList>(conn, NamedStatement(name).Statements);
}

}  // namespace vorelin
