// The child rows of a stored document: lines with their taxes and change-of-subject data,
// global discounts and surcharges, transport, extra fields, references, commissions, customs
// data and packages. Lists are written with multi-row prepared inserts (one statement per
// table and chunk), never one statement per row.
#include "db/DAOComun.h"
#include "db/DAOFactura.h"
#include "db/NamedStatements.h"
#include "model/CalculaDetalle.h"
#include "model/ImpuestosFactory.h"
#include "platform/sql/SqlQuery.h"

#include <QHash>

#include <vector>

namespace vorelin {

namespace {

// A null string is stored as an empty string, so these text columns get '' rather than NULL.
QVariant Texto(const QString& v) {
  return QVariant(v.isNull() ? QString(QLatin1String("")) : v);
}
// Money goes to the server as its text form.
QVariant Dinero(Currency v) {
  return QVariant(v.toString());
}
// Widened to qlonglong so the QVariant holds a 64-bit integer.
QVariant Entero(int64_t v) {
  return QVariant(static_cast<qlonglong>(v));
}
// An invalid date becomes a null QVariant, stored as NULL.
QVariant Fecha(const QDate& v) {
  return v.isValid() ? QVariant(v) : QVariant();
}

// Rows for one table, inserted with as few multi-row statements as the placeholder limit of
// the server allows. Table and column names are constants of this file.
class TInsercionFilas {
 public:
  // Keeps a reference to the connection and the raw name pointers, not copies; both must outlive
  // the object, which the string literals and the stack-scoped uses in this file satisfy.
  TInsercionFilas(TSqlConnection& Conn, const char* Tabla, std::vector<const char*> Columnas)
      : FConn(Conn), FTabla(Tabla), FColumnas(std::move(Columnas)) {}

  // Appends a row of one default (null) QVariant per column and returns it for filling; columns
  // left unset stay null. The reference is only good until the next call, since the outer vector
  // may reallocate, so callers fill it at once.
  std::vector<QVariant>& fila() {
    FFilas.emplace_back(FColumnas.size());
    return FFilas.back();
  }
  bool vacia() const { return FFilas.empty(); }

  void ejecutar() {
    // Placeholders are bound by position: the cost of a statement grows with its rows only.
    const size_t columnas = FColumnas.size();
    // Rows per statement keep placeholders at or below 30 000. With 17 columns: 30000 / 17 = 1764
    // rows, 29 988 placeholders, so 4000 lines go out as statements of 1764, 1764 and 472 rows. A
    // very wide table still gets at least one row per statement.
    const size_t porSentencia = std::max<size_t>(1, 30000 / columnas);
    QString cabecera = QStringLiteral("INSERT INTO %1 (").arg(QLatin1String(FTabla));
    for (size_t c = 0; c < columnas; ++c) {
      if (c) cabecera += QLatin1Char(',');
      cabecera += QLatin1String(FColumnas[c]);
    }
    cabecera += QStringLiteral(") VALUES ");
    // One "(?,?,...)" group per row, built once and repeated for every row of a chunk.
    QString fila = QStringLiteral("(");
    for (size_t c = 0; c < columnas; ++c) fila += c ? QStringLiteral(",?") : QStringLiteral("?");
    fila += QLatin1Char(')');
    // An empty row list runs no iteration and sends no statement.
    for (size_t inicio = 0; inicio < FFilas.size(); inicio += porSentencia) {
      const size_t fin = std::min(FFilas.size(), inicio + porSentencia);
      QString sql = cabecera;
      // Reserves room for each row group plus its separating comma.
      sql.reserve(cabecera.size() + static_cast<qsizetype>((fin - inicio) * (fila.size() + 1)));
      for (size_t r = inicio; r < fin; ++r) {
        if (r != inicio) sql += QLatin1Char(',');
        sql += fila;
      }
      // The placeholder count given to the query equals rows times columns of this chunk.
      TSqlQuery q(FConn, sql, TSqlPositional{static_cast<int>((fin - inicio) * columnas)});
      int k = 0;
      for (size_t r = inicio; r < fin; ++r)
        for (size_t c = 0; c < columnas; ++c) q.setPositional(k++, FFilas[r][c]);
      q.execute();
    }
  }

 private:
  TSqlConnection& FConn;
  const char* FTabla;
  std::vector<const char*> FColumnas;
  // One inner vector per row, indexed in the order of FColumnas.
  std::vector<std::vector<QVariant>> FFilas;
};

}  // namespace

// ---- writing --------------------------------------------------------------------------------

void TDAOFactura::InsertarDetalle() {
  const TDocumento& d = *FFact;
  // A document without lines writes nothing, not even the per-line tax or change-of-subject rows,
  // which only exist under lines.
  if (d.NumeroLineas() == 0) return;
  TInsercionFilas lineas(
      FConn, "detalle",
      {"facturas_factura_id", "detalle_posicion", "detalle_producto_id", "productos_producto_codigo",
       "detalle_descripcion", "detalle_precio", "detalle_cantidad", "detalle_total", "detalle_descuento",
       "detalle_porcentaje_descuento", "detalle_exento", "detalle_codigo_reemplazo",
       "detalle_tipo_codigo_reemplazo", "detalle_descripcion_larga", "detalle_tipo_ingreso",
       "detalle_tipo_doc_liq", "detalle_glosa_unidad"});
  TInsercionFilas cpcs(FConn, "detalle_cpcs",
                       {"codigo", "codigo_retencion_total", "producto", "unmd1", "unmd2", "tasa",
                        "detalle_facturas_factura_id", "detalle_detalle_posicion"});
  TInsercionFilas impuestos(FConn, "impuestos_adicionales",
                            {"detalle_facturas_factura_id", "detalle_detalle_posicion", "codigo", "fcurrency",
                             "tasafija", "tasavariable", "fdate", "monto"});
  // p is the 1-based position shared by each line and its child rows, which name their line by
  // document id and this position.
  int p = 0;
  for (const auto& l : d.Items()) {
    ++p;
    auto& f = lineas.fila();
    f[0] = d.ID();
    f[1] = p;
    // Product id 0 leaves the column null.
    if (l->ProductoID() != 0) f[2] = l->ProductoID();
    f[3] = Texto(l->Codigo());
    f[4] = Texto(l->Descripcion());
    f[5] = Dinero(l->NetoUnitario());
    f[6] = Dinero(l->Cantidad());
    // The net total is stored as a whole amount after RedondearMonto.
    f[7] = Entero(RedondearMonto(l->Neto()));
    f[8] = Entero(l->Descuento());
    f[9] = Dinero(l->PorcentajeDescuento());
    f[10] = static_cast<int>(l->IndicadorExento());
    f[11] = Texto(l->CodigoReemplazo());
    f[12] = Texto(l->TipoCodigoReemplazo());
    f[13] = Texto(l->DescripcionExtendida());
    f[14] = static_cast<int>(l->TipoIngreso());
    f[15] = l->TipoDocLiq();
    f[16] = Texto(l->UnidadMedida());
    if (const TProductoCambioSujeto* c = l->CPCS()) {
      auto& g = cpcs.fila();
      // The brace list replaces the whole row, so its entries must follow the eight columns of
      // cpcs in order.
      g = {c->Codigo(),
           c->CodigoCambioSujetoTotal(),
           Texto(c->Producto()),
           Texto(c->UnidadMedida1()),
           Texto(c->UnidadMedida2()),
           c->Tasa(),
           d.ID(),
           p};
    }
    for (const auto& t : l->impuestos()) {
      auto& g = impuestos.fila();
      g = {d.ID(),
           p,
           t->Codigo(),
           Dinero(t->ValorUTM()),
           Tasa(t->TasaFija()),
           Tasa(t->TasaVariable()),
           t->Fecha().isValid() ? QVariant(t->Fecha().startOfDay()) : QVariant(),
           Dinero(t->Monto())};
    }
  }
  // Lines go in before their child rows, so each child's document id and position pair already
  // exists when it is written.
  lineas.ejecutar();
  if (!cpcs.vacia()) cpcs.ejecutar();
  if (!impuestos.vacia()) impuestos.ejecutar();
}

void TDAOFactura::InsertarDescuentos() {
  const TDocumento& d = *FFact;
  TInsercionFilas filas(FConn, "factura_descuentos",
                        {"facturas_factura_id", "desc_linea", "desc_tipo_descuento", "desc_glosa",
                         "desc_tipo_valor", "desc_exento", "desc_valor"});
  // Discounts and surcharges share one table and one batch; the type column 'D' or 'R' tells them
  // apart, and line numbers restart at 1 for each list, so (D,1) and (R,1) can both occur.
  auto agregar = [&](const TListaDescuentos& lista, const char* tipo) {
    int linea = 0;
    for (const auto& x : lista) {
      auto& f = filas.fila();
      // The indicator is kept whole (0 taxed, 1 exempt, 2 not invoiced), so a "not invoiced"
      // entry reads back as such.
      f = {FFact->ID(),
           ++linea,
           QString::fromLatin1(tipo),
           Texto(x->GlosaAlmacenada()),
           x->TipoValor() == tpdPorcentaje ? QStringLiteral("%") : QStringLiteral("$"),
           static_cast<int>(x->IndExe()),
           Dinero(x->Valor())};
    }
  };
  agregar(d.Descuentos(), "D");
  agregar(d.Recargos(), "R");
  if (!filas.vacia()) filas.ejecutar();
}

void TDAOFactura::InsertarTransporte() {
  const TTransporte* t = FFact->transporte();
  // No transport object, no row.
  if (!t) return;
  auto q = NewNamedQuery(FConn, QStringLiteral("adcInsertarTransporteFactura"));
  q->setInt("facturas_factura_id", FFact->ID());
  q->setText("transporte_patente", t->Patente());
  q->setInt("transporte_rut_transportista", t->RutTransportista());
  q->setInt("transporte_rut_chofer", t->RutChofer());
  q->setText("transporte_nombre_chofer", t->NombreChofer());
  q->setText("transporte_direccion_destino", t->DireccionDestino());
  q->setText("transporte_comuna_destino", t->ComunaDestino());
  q->setText("transporte_ciudad_destino", t->CiudadDestino());
  q->execute();
}

void TDAOFactura::InsertarCamposExtra() {
  TInsercionFilas filas(FConn, "campos_extra", {"campo_nombre", "campo_valor", "facturas_factura_id"});
  const auto& campos = FFact->CamposExtra();
  // Iterates key and value pairs; entries with an empty value are not stored.
  for (auto it = campos.cbegin(); it != campos.cend(); ++it)
    if (!it.value().isEmpty()) filas.fila() = {Texto(it.key()), Texto(it.value()), FFact->ID()};
  if (!filas.vacia()) filas.ejecutar();
}

void TDAOFactura::InsertarReferencias() {
  TInsercionFilas filas(
      FConn, "doc_ref",
      {"facturas_factura_id", "referencia_posicion", "referencia_tipo_doc", "referencia_folio",
       "referencia_razon", "referencia_fecha", "referencia_doc_referido", "referencia_global"});
  int p = 0;
  for (const auto& a : FFact->Attachments()) {
    // A referred document id of 0 or less is stored as NULL; LeerReferencias relies on that NULL
    // to choose a plain textual reference over loading the referred document.
    filas.fila() = {FFact->ID(),
                    ++p,
                    Texto(a->TipoDocRef()),
                    Texto(a->DocRef()),
                    Texto(a->RazonReferencia()),
                    Fecha(a->FechaReferencia()),
                    a->DocumentoReferidoID() > 0 ? QVariant(a->DocumentoReferidoID()) : QVariant(),
                    a->ReferenciaGlobal() ? 1 : 0};
  }
  if (!filas.vacia()) filas.ejecutar();
}

void TDAOFactura::InsertarComisiones() {
  TInsercionFilas filas(FConn, "comisiones",
                        {"NroLinCom", "TipoMovim", "Glosa", "TasaComision", "ValComNeto", "ValComExe",
                         "ValComIVA", "facturas_factura_id"});
  int n = 0;
  for (const auto& c : FFact->ComisionesYOtrosCargos()) {
    // NroLinCom is a 1-based counter; other charges store 'O' and everything else 'C', which
    // LeerComisiones maps back, reading any value but 'O' as a commission.
    filas.fila() = {++n,
                    c->TipoMovimiento == tcOtrosCargos ? QStringLiteral("O") : QStringLiteral("C"),
                    Texto(c->Glosa),
                    Tasa(c->TasaComision),
                    Entero(c->ValComNeto),
                    Entero(c->ValComExe),
                    Entero(c->ValComIVA),
                    FFact->ID()};
  }
  if (!filas.vacia()) filas.ejecutar();
}

void TDAOFactura::InsertarDatosAduana() {
  const TDatosAduanas& a = FFact->DatosAduanas();
  // A customs row is inserted for every document that reaches this method, whatever its customs
  // data hold.
  auto q = NewNamedQuery(FConn, QStringLiteral("adcInsertarAduana"));
  q->setInt("facturaid", FFact->ID());
  q->setInt("fmapagexp", a.FmaPagExp);
  // FchCancel is a date-time; only its date part is bound.
  q->setDate("fchcancel", a.FchCancel.date());
  q->setInt("codmodventa", a.CodModVenta);
  q->setCurrency("totclauventa", a.TotClauVenta);
  q->setInt("codviatransp", a.CodViaTransp);
  q->setText("nombretransp", a.NombreTransp);
  q->setText("rutciatransp", a.RUTCiaTransp);
  q->setText("nomciatransp", a.NomCiaTransp);
  q->setText("idadictransp", a.IdAdicTransp);
  q->setInt("tara", a.Tara);
  q->setInt("codunidmedtara", a.CodUnidMedTara);
  q->setText("booking", a.Booking);
  q->setText("operador", a.Operador);
  q->setInt("codptoembarque", a.CodPtoEmbarque);
  q->setText("idadicptoemb", a.IdAdicPtoEmb);
  q->setInt("codptodesemb", a.CodPtoDesemb);
  q->setText("idadicptodesemb", a.IdAdicPtoDesemb);
  q->setCurrency("pesobruto", a.PesoBruto);
  q->setInt("codunidpesobruto", a.CodUnidPesoBruto);
  q->setCurrency("pesoneto", a.PesoNeto);
  q->setInt("codunidpesoneto", a.CodUnidPesoNeto);
  q->setInt64("totitems", a.TotItems);
  q->setCurrency("mntflete", a.MntFlete);
  q->setCurrency("mntseguro", a.MntSeguro);
  q->setInt("codpaisrecep", a.CodPaisRecep);
  q->setInt("codpaisdestin", a.CodPaisDestin);
  q->setInt("codclauventa", a.CodClauVenta);
  q->setInt("tpomoneda", a.TpoMoneda);
  q->setInt("otramonedatpomoneda", a.OtraMoneda().TpoMoneda);
  q->setCurrency("otramonedatpocambio", a.OtraMoneda().TpoCambio);
  q->setCurrency("otramonedamntexeotrmnda", a.OtraMoneda().MntExeOtraMnda);
  q->setCurrency("otramonedamnttototramnda", a.OtraMoneda().MntTotOtrMnda);
  q->execute();
  // The generated id of the customs row is kept in FAduanaEscrita.
  FAduanaEscrita = q->lastInsertId().toLongLong();

  // Packages are written after the customs row, each keyed by the document id.
  TInsercionFilas bultos(FConn, "bultos_aduana",
                         {"facturas_factura_id", "cod_tpo_bultos", "cant_bultos", "marcas", "id_container",
                          "sello", "emisor_sello"});
  for (const auto& b : a.Bultos())
    bultos.fila() = {FFact->ID(),           b->CodTpoBultos, b->CantBultos,        Texto(b->Marcas),
                     Texto(b->IdContainer), Texto(b->Sello), Texto(b->EmisorSello)};
  if (!bultos.vacia()) bultos.ejecutar();
}

// ---- reading --------------------------------------------------------------------------------

TDocumento::TListaDetalles TDAOFactura::LeerDetalle(int32_t FacturaID) {
  auto q = NewNamedQuery(FConn, QStringLiteral("adqDetalle"));
  q->setInt("factura_id", FacturaID);
  q->open();
  TDocumento::TListaDetalles lineas;
  // Lines are built in the order the query returns its rows.
  while (q->next()) {
    const Currency cantidad = q->asCurrency("detalle_cantidad");
    const Currency unitario = q->asCurrency("detalle_precio");
    // The stored discount is rounded to a whole amount before use.
    const int64_t descuento = RedondearMonto(q->asCurrency("detalle_descuento"));
    const double porcentaje = q->asCurrency("detalle_porcentaje_descuento").toDouble();
    auto l = std::make_unique<TDetalle>(
        q->asInt("detalle_posicion"), q->isNull("detalle_producto_id") ? 0 : q->asInt("detalle_producto_id"),
        q->asString("productos_producto_codigo"), q->asString("detalle_descripcion"), cantidad, unitario,
        Currency::fromInt(q->asInt64("detalle_total")), porcentaje, descuento,
        q->asString("detalle_glosa_unidad"));
    // Only a stored amount without a stored percentage triggers derivation. Example: quantity 2,
    // unit price 1500, discount 300 gives base 3000 and 100 * 300 / 3000 = 10, so the line gets 10
    // percent; RedondearMonto makes the percentage whole. A zero base is skipped, avoiding a
    // division by zero.
    if (descuento != 0 && porcentaje == 0) {
      // The percentage is derived from the amount; a line without base has none to derive.
      const Currency base = cantidad * unitario;
      if (base != Currency())
        TCalculaDetalle::SetDescuento(
            *l,
            static_cast<double>(RedondearMonto(100.0 * static_cast<double>(descuento) / base.toDouble())));
    }
    TCalculaDetalle::SetExento(*l, IndicadorExencionDesdeCodigo(q->asInt("detalle_exento")));
    // A null cpcs_codigo means the line has no change-of-subject data.
    if (!q->isNull("cpcs_codigo")) {
      auto c = std::make_unique<TProductoCambioSujeto>();
      c->SetCodigo(q->asInt("cpcs_codigo"));
      c->SetCodigoCambioSujetoTotal(q->asInt("codigo_retencion_total"));
      c->SetProducto(q->asString("cpcs_producto"));
      c->SetUnidadMedida1(q->asString("unmd1"));
      c->SetUnidadMedida2(q->asString("unmd2"));
      l->SetCPCS(std::move(c));
    }
    // The replacement type is only read when a replacement code is present.
    if (!q->isNull("detalle_codigo_reemplazo")) {
      l->SetCodigoReemplazo(q->asString("detalle_codigo_reemplazo"));
      if (!q->isNull("detalle_tipo_codigo_reemplazo"))
        l->SetTipoCodigoReemplazo(q->asString("detalle_tipo_codigo_reemplazo"));
    }
    if (!q->isNull("detalle_descripcion_larga"))
      l->SetDescripcionExtendida(q->asString("detalle_descripcion_larga"));
    l->SetTipoIngreso(static_cast<TTipoIngreso>(q->asInt("detalle_tipo_ingreso")));
    l->SetTipoDocLiq(q->asInt("detalle_tipo_doc_liq"));
    lineas.push_back(std::move(l));
  }
  return lineas;
}

void TDAOFactura::LeerImpuestosDetalle(int32_t FacturaID, TDocumento::TListaDetalles& Lineas) {
  // Lines are indexed by position; with duplicate positions the first line keeps the slot.
  QHash<int, TDetalle*> porPosicion;
  porPosicion.reserve(static_cast<qsizetype>(Lineas.size()));
  for (auto& l : Lineas)
    if (!porPosicion.contains(l->Posicion())) porPosicion.insert(l->Posicion(), l.get());
  auto q = NewNamedQuery(FConn, QStringLiteral("adqImpuestosAdicionales"));
  q->setInt("factura_id", FacturaID);
  q->open();
  while (q->next()) {
    // QHash::value returns nullptr for an unknown position, so tax rows of lines that are not in
    // Lineas are skipped.
    TDetalle* linea = porPosicion.value(q->asInt("detalle_detalle_posicion"));
    if (!linea) continue;
    auto t = CrearImpuestoPorCodigoSIIConValores(
        q->asInt("codigo"), q->asDate("fdate"), q->asCurrency("tasafija").toDouble(),
        q->asCurrency("tasavariable").toDouble(), q->asCurrency("fcurrency"));
    // A code the factory does not recognize yields no tax and the row is dropped.
    if (!t) continue;
    t->SetMonto(q->asCurrency("monto"));
    linea->AgregarImpuesto(std::move(t));
  }
}

void TDAOFactura::LeerDescuentos(int32_t FacturaID) {
  auto q = NewNamedQuery(FConn, QStringLiteral("adqDescuentosFacturas"));
  q->setInt("factura_id", FacturaID);
  q->open();
  while (q->next()) {
    // Anything other than '%' reads as a fixed amount.
    const auto tipo = q->asString("desc_tipo_valor") == QLatin1String("%") ? tpdPorcentaje : tpdMontoFijo;
    const int indicador = q->asInt("desc_exento");
    // 1 is exempt, 2 not invoiced, any other value taxed, matching the indicator written by
    // InsertarDescuentos.
    const auto ind = indicador == 1 ? tixExento : indicador == 2 ? tixNoFacturable : tixAfecto;
    // Any type other than 'D' is loaded as a surcharge.
    if (q->asString("desc_tipo_descuento") == QLatin1String("D"))
      FFact->AddDescuento(tipo, q->asCurrency("desc_valor"), q->asString("desc_glosa"), ind);
    else
      FFact->AddRecargo(tipo, q->asCurrency("desc_valor"), q->asString("desc_glosa"), ind);
  }
  // Called once, after every entry has been added.
  FFact->ActualizaDescuentos();
}

void TDAOFactura::LeerComisiones(int32_t FacturaID) {
  auto q = NewNamedQuery(FConn, QStringLiteral("adqComisiones"));
  q->setInt("factura_id", FacturaID);
  q->open();
  while (q->next()) {
    // The three amounts are rounded to whole values; the rate is read as a double.
    FFact->ComisionesYOtrosCargos().Add(
        q->asString("TipoMovim") == QLatin1String("O") ? tcOtrosCargos : tcComision, q->asString("Glosa"),
        q->asCurrency("TasaComision").toDouble(), RedondearMonto(q->asCurrency("ValComNeto")),
        RedondearMonto(q->asCurrency("ValComExe")), RedondearMonto(q->asCurrency("ValComIVA")));
  }
}

void TDAOFactura::LeerDatosAduana(int32_t FacturaID) {
  TDatosAduanas& a = FFact->DatosAduanas();
  auto q = NewNamedQuery(FConn, QStringLiteral("adqDatosAduana"));
  q->setInt("factura_id", FacturaID);
  q->open();
  // Only the first row is used; with no row the customs fields keep the values they had.
  if (q->next()) {
    a.FmaPagExp = q->asInt("FmaPagExp");
    const QDate cancel = q->asDate("FchCancel");
    // A null or invalid cancel date leaves an invalid QDateTime.
    a.FchCancel = cancel.isValid() ? cancel.startOfDay() : QDateTime();
    a.CodModVenta = q->asInt("CodModVenta");
    a.TotClauVenta = q->asCurrency("TotClauVenta");
    a.CodViaTransp = q->asInt("CodViaTransp");
    a.NombreTransp = q->asString("NombreTransp");
    a.RUTCiaTransp = q->asString("RUTCiaTransp");
    a.NomCiaTransp = q->asString("NomCiaTransp");
    a.IdAdicTransp = q->asString("IdAdicTransp");
    a.Tara = q->asInt("Tara");
    a.CodUnidMedTara = q->asInt("CodUnidMedTara");
    a.Booking = q->asString("Booking");
    a.Operador = q->asString("Operador");
    a.CodPtoEmbarque = q->asInt("CodPtoEmbarque");
    a.IdAdicPtoEmb = q->asString("IdAdicPtoEmb");
    a.CodPtoDesemb = q->asInt("CodPtoDesemb");
    a.IdAdicPtoDesemb = q->asString("IdAdicPtoDesemb");
    a.PesoBruto = q->asCurrency("PesoBruto");
    a.CodUnidPesoBruto = q->asInt("CodUnidPesoBruto");
    a.PesoNeto = q->asCurrency("PesoNeto");
    a.CodUnidPesoNeto = q->asInt("CodUnidPesoNeto");
    a.TotItems = q->asInt64("TotItems");
    a.MntFlete = q->asCurrency("MntFlete");
    a.MntSeguro = q->asCurrency("MntSeguro");
    a.CodPaisRecep = q->asInt("CodPaisRecep");
    a.CodPaisDestin = q->asInt("CodPaisDestin");
    a.CodClauVenta = q->asInt("CodClauVenta");
    a.TpoMoneda = q->asInt("TpoMoneda");
    // The other-currency block is only filled when the exchange rate is present and greater than
    // zero; otherwise it keeps its previous values.
    if (!q->isNull("OtraMonedaTpoCambio") && q->asCurrency("OtraMonedaTpoCambio") > Currency()) {
      a.OtraMoneda().TpoMoneda = q->asInt("OtraMonedaTpoMoneda");
      a.OtraMoneda().TpoCambio = q->asCurrency("OtraMonedaTpoCambio");
      a.OtraMoneda().MntExeOtraMnda = q->asCurrency("OtraMonedaMntExeOtrMnda");
      a.OtraMoneda().MntTotOtrMnda = q->asCurrency("OtraMonedaMntTotOtraMnda");
    }
  }
  // The main query is closed before the package query opens.
  q->close();
  // Packages are cleared first, so reading twice does not duplicate them, even when the customs
  // query returned no row.
  a.Bultos().clear();
  auto b = NewNamedQuery(FConn, QStringLiteral("adqBultosAduana"));
  b->setInt("factura_id", FacturaID);
  b->open();
  while (b->next()) {
    auto t = std::make_unique<TTipoBultos>();
    t->CodTpoBultos = b->asInt("CodTpoBultos");
    t->CantBultos = b->asInt("CantBultos");
    t->Marcas = b->asString("Marcas");
    t->IdContainer = b->asString("IdContainer");
    t->Sello = b->asString("Sello");
    t->EmisorSello = b->asString("EmisorSello");
    a.Bultos().push_back(std::move(t));
  }
}

void TDAOFactura::LeerReferencias(int32_t FacturaID) {
  auto q = NewNamedQuery(FConn, QStringLiteral("adqReferenciasFactura"));
  q->setInt("factura_id", FacturaID);
  q->open();
  while (q->next()) {
    // A NULL referred id means a reference by text only: it is attached with its stored type,
    // folio, reason, date and global flag, and id 0.
    if (q->isNull("referencia_doc_referido")) {
      FFact->Attach(q->asString("referencia_tipo_doc"), q->asString("referencia_folio"),
                    q->asString("referencia_razon"), q->asDate("referencia_fecha"), 0,
                    q->asBool("referencia_global"));
    } else {
      // Otherwise the referred document is loaded through CreateFactura and attached with the
      // stored reason; the stored type, folio and date are not read in this branch.
      auto doc = CreateFactura(FConn, q->asInt("referencia_doc_referido"), true);
      FFact->Attach(*doc, q->asString("referencia_razon"));
    }
  }
}

}  // namespace vorelin
