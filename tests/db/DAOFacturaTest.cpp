/*
 * Round-trips documents through the store and checks what is kept, rewritten or refused. The
 * factura33 helper builds an invoice with several taxes, a change-of-subject line, discounts, a
 * surcharge and extra fields. ExpectMismoDocumento compares a saved document with the one read
 * back field by field. Tests cover hostile texts, duplicate folios and duplicate keys in later
 * steps, and all-or-nothing saves with or without the caller's transaction. They also cover
 * updates that skip rewriting lines, references between documents, and export and settlement
 * invoices. Failure paths use triggers or a test-only unique index to make a chosen step fail.
 */
#include "DAOFacturaFixture.h"

#include "model/FacturaExportacion.h"
#include "model/FacturaLiquidacion.h"
#include "model/GuiaDespacho.h"
#include "model/NotaCredito.h"

namespace vorelin::test {
namespace {

// Adds factura33, an invoice builder that touches most of the stored tables.
class DAOFacturaTest : public DAOFacturaFixture {
 protected:
  // Three taxed lines, two additional taxes, a change-of-subject line, a discount of each kind
  // and a surcharge, extra fields.
  std::unique_ptr<TDocumento> factura33(int64_t folio, const QString& glosa = QStringLiteral("Bebida")) {
    auto d = nuevo(tdFacturaElectronica, folio);
    // The first two lines each carry an additional tax built from an SII code, which gives two
    // impuestos_adicionales rows.
    d->Add(TCalculaDetalle::CrearDetalleAutoConImpuesto(0, QStringLiteral("B1"), glosa, C("3"), C("1000.5"),
                                                        CrearImpuestoPorCodigoSII(27)));
    d->Add(TCalculaDetalle::CrearDetalleAutoConImpuesto(7, QStringLiteral("L2"), QStringLiteral("Licor"),
                                                        C("2.25"), C("5000"), CrearImpuestoPorCodigoSII(24)));
    auto l3 =
        TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("O3"), QStringLiteral("Oro"), C("1"), C("20000"));
    // The third line carries a change-of-subject record, stored in detalle_cpcs.
    auto cpcs = std::make_unique<TProductoCambioSujeto>();
    cpcs->SetCodigo(15);
    cpcs->SetCodigoCambioSujetoTotal(15);
    cpcs->SetProducto(QStringLiteral("Oro"));
    cpcs->SetUnidadMedida1(QStringLiteral("GR"));
    cpcs->SetUnidadMedida2(QStringLiteral("KG"));
    cpcs->SetTasa(19);
    l3->SetCPCS(std::move(cpcs));
    d->Add(std::move(l3));
    // One discount of each kind, a percentage and a fixed amount, plus one surcharge. They are
    // stored as D1, D2 and R1.
    d->AddDescuento(tpdPorcentaje, C("5"), QStringLiteral("Pronto pago"), tixAfecto);
    d->AddDescuento(tpdMontoFijo, C("100"), QStringLiteral("No facturable"), tixNoFacturable);
    d->AddRecargo(tpdMontoFijo, C("250"), QStringLiteral("Flete"), tixAfecto);
    d->CamposExtra().insert(QStringLiteral("OC interna"), QStringLiteral("4471"));
    // An extra field with an empty value is not stored, as the campos_extra count in the draft
    // test shows.
    d->CamposExtra().insert(QStringLiteral("vacío"), QString());
    d->SetComentarios(QStringLiteral("Entregar en bodega"));
    d->Refrescar(true);
    return d;
  }
};

// Compares header, totals, parties, lines, taxes, change-of-subject data, discounts, surcharges
// and extra fields between the saved document a and the read-back document b.
void ExpectMismoDocumento(const TDocumento& a, const TDocumento& b) {
  EXPECT_EQ(a.TipoDocumentoID(), b.TipoDocumentoID());
  EXPECT_EQ(a.NumeroDeFolio(), b.NumeroDeFolio());
  EXPECT_EQ(a.Fecha(), b.Fecha());
  EXPECT_EQ(a.FechaVencimiento(), b.FechaVencimiento());
  EXPECT_EQ(a.Neto(), b.Neto());
  EXPECT_EQ(a.Exento(), b.Exento());
  EXPECT_EQ(a.IVA(), b.IVA());
  EXPECT_EQ(a.Total(), b.Total());
  EXPECT_EQ(a.MontoNoFacturable(), b.MontoNoFacturable());
  EXPECT_EQ(a.Comentarios(), b.Comentarios());
  EXPECT_EQ(a.FormaDePago(), b.FormaDePago());
  ASSERT_TRUE(b.Emisor() && b.Cliente());
  EXPECT_EQ(a.Emisor()->Rut(), b.Emisor()->Rut());
  EXPECT_EQ(a.Cliente()->Rut(), b.Cliente()->Rut());
  EXPECT_EQ(a.Cliente()->RazonSocial(), b.Cliente()->RazonSocial());
  EXPECT_EQ(a.Cliente()->Direccion(), b.Cliente()->Direccion());
  EXPECT_EQ(a.Cliente()->Comuna(), b.Cliente()->Comuna());
  EXPECT_EQ(a.Cliente()->Ciudad(), b.Cliente()->Ciudad());
  EXPECT_EQ(a.Cliente()->Pais(), b.Cliente()->Pais());
  EXPECT_EQ(a.Cliente()->CdgIntRecep(), b.Cliente()->CdgIntRecep());
  EXPECT_EQ(a.Cliente()->Contacto(), b.Cliente()->Contacto());
  ASSERT_EQ(a.NumeroLineas(), b.NumeroLineas());
  for (int i = 0; i < a.NumeroLineas(); ++i) {
    const TDetalle& x = *a.Items()[i];
    const TDetalle& y = *b.Items()[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(x.Codigo(), y.Codigo());
    EXPECT_EQ(x.Descripcion(), y.Descripcion());
    EXPECT_EQ(x.ProductoID(), y.ProductoID());
    EXPECT_EQ(x.Cantidad(), y.Cantidad());
    EXPECT_EQ(x.NetoUnitario(), y.NetoUnitario());
    // Line nets are compared after RedondearMonto, so a fractional net such as 3 × 1000.5 compares
    // by its rounded amount.
    EXPECT_EQ(RedondearMonto(x.Neto()), RedondearMonto(y.Neto()));
    EXPECT_EQ(x.Descuento(), y.Descuento());
    EXPECT_EQ(x.IndicadorExento(), y.IndicadorExento());
    ASSERT_EQ(x.impuestos().size(), y.impuestos().size());
    for (size_t t = 0; t < x.impuestos().size(); ++t) {
      EXPECT_EQ(x.impuestos()[t]->Codigo(), y.impuestos()[t]->Codigo());
      EXPECT_EQ(x.impuestos()[t]->Monto(), y.impuestos()[t]->Monto());
      EXPECT_DOUBLE_EQ(x.impuestos()[t]->TasaFija(), y.impuestos()[t]->TasaFija());
    }
    ASSERT_EQ(x.CPCS() != nullptr, y.CPCS() != nullptr);
    if (x.CPCS()) {
      EXPECT_EQ(x.CPCS()->Codigo(), y.CPCS()->Codigo());
      EXPECT_EQ(x.CPCS()->CodigoCambioSujetoTotal(), y.CPCS()->CodigoCambioSujetoTotal());
      EXPECT_EQ(x.CPCS()->Producto(), y.CPCS()->Producto());
      EXPECT_EQ(x.CPCS()->UnidadMedida1(), y.CPCS()->UnidadMedida1());
      EXPECT_EQ(x.CPCS()->UnidadMedida2(), y.CPCS()->UnidadMedida2());
    }
  }
  // An ASSERT inside this lambda returns only from the lambda, so a size mismatch still lets the
  // rest of ExpectMismoDocumento run.
  auto mismaLista = [](const TListaDescuentos& p, const TListaDescuentos& q) {
    ASSERT_EQ(p.size(), q.size());
    for (size_t i = 0; i < p.size(); ++i) {
      EXPECT_EQ(p[i]->TipoValor(), q[i]->TipoValor());
      EXPECT_EQ(p[i]->Valor(), q[i]->Valor());
      EXPECT_EQ(p[i]->IndExe(), q[i]->IndExe());
      EXPECT_EQ(p[i]->GlosaAlmacenada(), q[i]->GlosaAlmacenada());
    }
  };
  mismaLista(a.Descuentos(), b.Descuentos());
  mismaLista(a.Recargos(), b.Recargos());
  QMap<QString, QString> campos;
  // Empty-valued extra fields are left out of the expected map because they are never stored.
  for (auto it = a.CamposExtra().cbegin(); it != a.CamposExtra().cend(); ++it)
    if (!it.value().isEmpty()) campos.insert(it.key(), it.value());
  EXPECT_EQ(campos, b.CamposExtra());
}

TEST_F(DAOFacturaTest, InvoiceWithTaxesAndChangeOfSubjectRoundTrips) {
  auto d = factura33(1500);
  ASSERT_TRUE(GuardarFactura(conn(), *d, true, true));
  ASSERT_GT(d->ID(), 0);
  EXPECT_EQ(d->NombreVendedor(), QString::fromUtf8("Ana Pérez"));
  // Three lines, two additional taxes and one change-of-subject row. Even a plain invoice gets one
  // datos_aduana row.
  EXPECT_EQ(cuenta("detalle"), 3);
  EXPECT_EQ(cuenta("impuestos_adicionales"), 2);
  EXPECT_EQ(cuenta("detalle_cpcs"), 1);
  EXPECT_EQ(cuenta("datos_aduana"), 1);
  // The no-facturable discount is stored with desc_exento 2.
  EXPECT_EQ(scalar("SELECT desc_exento FROM factura_descuentos WHERE desc_glosa = 'No facturable'").toInt(),
            2);
  // Discounts and surcharges are numbered within their own kind, giving D1, D2, R1.
  EXPECT_EQ(
      scalar("SELECT GROUP_CONCAT(CONCAT(desc_tipo_descuento, desc_linea) ORDER BY desc_tipo_descuento, "
             "desc_linea) FROM factura_descuentos")
          .toString(),
      QStringLiteral("D1,D2,R1"));
  EXPECT_EQ(scalar("SELECT factura_pais FROM facturas").toString(), QStringLiteral("Chile"));

  // false asks for a full read. The true read further down is shallow.
  auto r = LeerFactura(conn(), d->ID(), false);
  ASSERT_NE(dynamic_cast<TFacturaElectronica*>(r.get()), nullptr);
  ExpectMismoDocumento(*d, *r);
  EXPECT_EQ(r->Descuentos()[1]->IndExe(), tixNoFacturable);
  EXPECT_EQ(r->NombreVendedor(), QString::fromUtf8("Ana Pérez"));
  EXPECT_EQ(r->Cliente()->Email(), QStringLiteral("pagos@cliente.cl"));

  // Shallow reads of an invoice skip the references and customs data but keep lines.
  auto s = LeerFactura(conn(), d->ID(), true);
  EXPECT_EQ(s->NumeroLineas(), 3);
}

TEST_F(DAOFacturaTest, HostileTextsComeBackUnchanged) {
  const QStringList textos = {QStringLiteral("O'Higgins \"Ltda\" \\n \\\\"),
                              QStringLiteral("'; DROP TABLE facturas;--"), QString::fromUtf8("Ñandú café ü"),
                              QString::fromUtf8("€ 😀 中文")};
  for (const QString& t : textos) {
    SCOPED_TRACE(t.toStdString());
    // Folio 0 makes each document a draft, so the four saves cannot clash on the folio.
    auto d = factura33(0, t);
    d->SetComentarios(t);
    d->CamposExtra().insert(QStringLiteral("k"), t);
    GuardarFactura(conn(), *d, true, true);
    auto r = LeerFactura(conn(), d->ID(), false);
    EXPECT_EQ(r->Items()[0]->Descripcion(), t);
    EXPECT_EQ(r->Comentarios(), t);
    EXPECT_EQ(r->CamposExtra().value(QStringLiteral("k")), t);
  }
  // All four headers exist, so the SQL-like text was stored as data.
  EXPECT_EQ(cuenta("facturas"), 4);
}

TEST_F(DAOFacturaTest, DuplicateFolioIsReportedAndLeavesNothing) {
  auto a = factura33(1500);
  GuardarFactura(conn(), *a, true, true);
  // Sum of rows across the tables a save writes, taken before the duplicate attempt.
  const auto antes =
      scalar(
          "SELECT (SELECT COUNT(*) FROM detalle) + (SELECT COUNT(*) FROM impuestos_adicionales) + "
          "(SELECT COUNT(*) FROM factura_descuentos) + (SELECT COUNT(*) FROM campos_extra) + "
          "(SELECT COUNT(*) FROM datos_aduana) + (SELECT COUNT(*) FROM facturas)")
          .toLongLong();
  auto b = factura33(1500);
  try {
    GuardarFactura(conn(), *b, true, true);
    FAIL() << "no failure";
  } catch (const EVorelinErrorFolioDuplicado& e) {
    EXPECT_EQ(e.message(),
              QString::fromUtf8("Folio duplicado (1500) - elija un nuevo folio e inténtelo nuevamente"));
  }
  // After a duplicate folio the document's folio is reset to 0 and its ID stays -1.
  EXPECT_EQ(b->NumeroDeFolio(), 0);
  EXPECT_EQ(b->ID(), -1);
  EXPECT_EQ(scalar("SELECT (SELECT COUNT(*) FROM detalle) + (SELECT COUNT(*) FROM impuestos_adicionales) + "
                   "(SELECT COUNT(*) FROM factura_descuentos) + (SELECT COUNT(*) FROM campos_extra) + "
                   "(SELECT COUNT(*) FROM datos_aduana) + (SELECT COUNT(*) FROM facturas)")
                .toLongLong(),
            antes);
  EXPECT_FALSE(conn().inTransaction());
}

// A duplicate key in a later step (here a unique key the test puts on the references) is
// reported like a duplicate folio, for an insert and for an update, and leaves nothing behind.
TEST_F(DAOFacturaTest, DuplicateKeyInALaterStepIsReportedAsADuplicateFolio) {
  // A test-only unique index on referencia_folio makes a second reference "OC-1" fail at the
  // reference step, after the header has been written.
  sql(QStringLiteral("ALTER TABLE doc_ref ADD UNIQUE INDEX uk_prueba_referencia (referencia_folio)"));
  auto a = factura33(1600);
  a->Attach(QStringLiteral("801"), QStringLiteral("OC-1"), QStringLiteral("Orden"), QDate(2024, 3, 1), 0,
            false);
  GuardarFactura(conn(), *a, true, true);
  const int64_t filas = cuenta("facturas") + cuenta("detalle") + cuenta("doc_ref") + cuenta("datos_aduana");

  struct Caso {
    const char* nombre;
    bool actualizar;
  };
  for (const Caso& c : {Caso{"insert", false}, Caso{"update", true}}) {
    SCOPED_TRACE(c.nombre);
    auto b = factura33(1601);
    // In the update case the first save has no reference, so the second save updates an existing
    // header.
    if (c.actualizar) GuardarFactura(conn(), *b, true, true);
    const int32_t id = b->ID();
    const int64_t antes = cuenta("facturas") + cuenta("detalle") + cuenta("doc_ref") + cuenta("datos_aduana");
    b->Attach(QStringLiteral("801"), QStringLiteral("OC-1"), QStringLiteral("Orden"), QDate(2024, 3, 1), 0,
              false);
    try {
      GuardarFactura(conn(), *b, true, true);
      FAIL() << "no failure";
    } catch (const EVorelinErrorFolioDuplicado& e) {
      EXPECT_EQ(e.message(),
                QString::fromUtf8("Folio duplicado (1601) - elija un nuevo folio e inténtelo nuevamente"));
    }
    EXPECT_EQ(b->NumeroDeFolio(), 0);
    // The ID is kept: -1 after the failed insert, the stored ID after the failed update.
    EXPECT_EQ(b->ID(), id);
    EXPECT_EQ(cuenta("facturas") + cuenta("detalle") + cuenta("doc_ref") + cuenta("datos_aduana"), antes);
    EXPECT_FALSE(conn().inTransaction());
    // Removes the document saved for the update case, child tables before the header, so the final
    // total matches the rows saved before the loop.
    if (c.actualizar) {
      sql(QStringLiteral("DELETE FROM datos_aduana WHERE facturas_factura_id = %1").arg(id));
      sql(QStringLiteral("DELETE FROM impuestos_adicionales WHERE detalle_facturas_factura_id = %1").arg(id));
      sql(QStringLiteral("DELETE FROM detalle_cpcs WHERE detalle_facturas_factura_id = %1").arg(id));
      sql(QStringLiteral("DELETE FROM detalle WHERE facturas_factura_id = %1").arg(id));
      sql(QStringLiteral("DELETE FROM factura_descuentos WHERE facturas_factura_id = %1").arg(id));
      sql(QStringLiteral("DELETE FROM campos_extra WHERE facturas_factura_id = %1").arg(id));
      sql(QStringLiteral("DELETE FROM facturas WHERE factura_id = %1").arg(id));
    }
  }
  EXPECT_EQ(cuenta("facturas") + cuenta("detalle") + cuenta("doc_ref") + cuenta("datos_aduana"), filas);
}

// Without AutoCommit and without a transaction of the caller's, the steps still run in one
// transaction: a failing later step leaves no header behind.
TEST_F(DAOFacturaTest, SaveWithoutAnyTransactionOfTheCallerIsStillAllOrNothing) {
  // Every invoice writes a customs row, so this trigger makes the save fail after the header and
  // lines are written.
  sql(
      QStringLiteral("CREATE TRIGGER falla_aduana BEFORE INSERT ON datos_aduana FOR EACH ROW "
                     "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'aduana rechazada'"));
  auto d = factura33(0);
  // false with no caller's transaction: the save still undoes the header, lines and extra fields.
  EXPECT_THROW(GuardarFactura(conn(), *d, false, true), Exception);
  EXPECT_EQ(d->ID(), -1);
  EXPECT_EQ(cuenta("facturas") + cuenta("detalle") + cuenta("campos_extra"), 0);
  EXPECT_FALSE(conn().inTransaction());
  sql(QStringLiteral("DROP TRIGGER falla_aduana"));
  // After the failure the ID is still -1, so the same object saves again as a fresh insert.
  GuardarFactura(conn(), *d, false, true);
  EXPECT_EQ(cuenta("facturas"), 1);
  EXPECT_EQ(cuenta("detalle"), 3);
}

TEST_F(DAOFacturaTest, UpdateByFolioReraisesDuplicateKeepingTheFolio) {
  auto a = factura33(11);
  GuardarFactura(conn(), *a, true, true);
  // A folio that was never stored gives false and writes nothing.
  EXPECT_FALSE(ActualizarFacturaPorFolio(conn(), *factura33(999), true, true));
  auto c = factura33(11);
  c->SetComentarios(QStringLiteral("segunda"));
  // Folio 11 is stored, so the update takes the existing document's ID and rewrites its comments.
  ASSERT_TRUE(ActualizarFacturaPorFolio(conn(), *c, true, true));
  EXPECT_EQ(c->ID(), a->ID());
  EXPECT_EQ(cuenta("facturas"), 1);
  EXPECT_EQ(scalar("SELECT factura_comentarios FROM facturas").toString(), QStringLiteral("segunda"));
  // The server answers the header update with its duplicate-key error.
  sql(
      QStringLiteral("CREATE TRIGGER duplicado BEFORE UPDATE ON facturas FOR EACH ROW "
                     "SIGNAL SQLSTATE '23000' SET MYSQL_ERRNO = 1062, MESSAGE_TEXT = 'clave repetida'"));
  auto d = factura33(11);
  EXPECT_THROW(ActualizarFacturaPorFolio(conn(), *d, true, true), EVorelinErrorFolioDuplicado);
  // Unlike a duplicate on insert, the folio stays 11 here, and the stored header and lines are
  // untouched.
  EXPECT_EQ(d->NumeroDeFolio(), 11);
  EXPECT_EQ(scalar("SELECT factura_folio FROM facturas").toLongLong(), 11);
  EXPECT_EQ(cuenta("detalle"), 3);
}

TEST_F(DAOFacturaTest, FailingTransportStepNamesTheStepAndStoresNothing) {
  sql(
      QStringLiteral("CREATE TRIGGER falla_transporte BEFORE INSERT ON transporte FOR EACH ROW "
                     "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'transporte rechazado'"));
  auto d = nuevo(tdGuiaDespachoElectronica, 77);
  d->Add(TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("X"), QStringLiteral("Caja"), C("1"), C("100")));
  TTransporte t(QStringLiteral("AB1234"), 11111111, 22222222, QStringLiteral("Pedro"),
                QStringLiteral("Ruta 5"), QStringLiteral("Providencia"), QStringLiteral("Santiago"));
  d->AsignaTransporte(&t);
  d->Refrescar(true);
  try {
    GuardarFactura(conn(), *d, true, true);
    FAIL() << "no failure";
  } catch (const EVorelinErrorFolioDuplicado&) {
    FAIL() << "reported as duplicate";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.message().startsWith(
        QString::fromUtf8("Error insertando nueva factura, insertando información de transporte: ")))
        << e.message().toStdString();
    EXPECT_TRUE(e.message().contains(QStringLiteral("transporte rechazado")));
  }
  EXPECT_EQ(d->ID(), -1);
  // A failure that is not a duplicate keeps the folio, here 77.
  EXPECT_EQ(d->NumeroDeFolio(), 77);
  EXPECT_EQ(cuenta("facturas") + cuenta("detalle"), 0);
}

TEST_F(DAOFacturaTest, AutoCommitFalseLeavesTheCallersTransactionAlone) {
  auto d = factura33(5);
  {
    TSqlTransaction tx(conn());
    GuardarFactura(conn(), *d, false, true);
    EXPECT_TRUE(conn().inTransaction());
    tx.rollback();
  }
  EXPECT_EQ(cuenta("facturas"), 0);
}

// Saves a dispatch guide with transport, guide reason and dispatch type, and reads all of them
// back.
TEST_F(DAOFacturaTest, UpdateWithoutRedoStockKeepsLinesAndRemovesTransport) {
  auto d = nuevo(tdGuiaDespachoElectronica, 300);
  d->Add(TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("X"), QStringLiteral("Caja"), C("2"), C("100")));
  TTransporte t(QStringLiteral("AB1234"), 11111111, 22222222, QStringLiteral("Pedro"),
                QStringLiteral("Ruta 5"), QStringLiteral("Providencia"), QStringLiteral("Santiago"));
  d->AsignaTransporte(&t);
  static_cast<TGuiaDespacho&>(*d).SetMotivoGuia(mgVenta);
  static_cast<TGuiaDespacho&>(*d).SetTipoDespacho(tdpPorCuentaEmisorACliente);
  d->Refrescar(true);
  GuardarFactura(conn(), *d, true, true);

  auto r = LeerFactura(conn(), d->ID(), false);
  ASSERT_NE(dynamic_cast<TGuiaDespachoElectronica*>(r.get()), nullptr);
  ExpectMismoDocumento(*d, *r);
  ASSERT_NE(r->transporte(), nullptr);
  EXPECT_EQ(r->transporte()->Patente(), QStringLiteral("AB1234"));
  EXPECT_EQ(r->transporte()->ComunaDestino(), QStringLiteral("Providencia"));
  EXPECT_EQ(r->transporte()->CiudadDestino(), QStringLiteral("Santiago"));
  EXPECT_EQ(r->transporte()->RutChofer(), 22222222);
  EXPECT_EQ(static_cast<TGuiaDespacho&>(*r).MotivoGuia(), mgVenta);
  EXPECT_EQ(static_cast<TGuiaDespacho&>(*r).TipoDespacho(), tdpPorCuentaEmisorACliente);

  // The checksum is taken on the second connection, so it reads the detalle table outside the
  // DAO's connection.
  QSqlQuery cs(second());
  ASSERT_TRUE(cs.exec("CHECKSUM TABLE detalle") && cs.next());
  const auto antes = cs.value(1).toLongLong();
  d->Add(TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("Y"), QStringLiteral("Otra"), C("1"), C("5")));
  d->EliminarInformacionTransporte();
  // The fourth argument false skips rewriting the lines: the new line is not stored and the
  // detalle checksum does not change. The transport row is still removed.
  GuardarFactura(conn(), *d, true, false);
  ASSERT_TRUE(cs.exec("CHECKSUM TABLE detalle") && cs.next());
  EXPECT_EQ(cs.value(1).toLongLong(), antes);
  EXPECT_EQ(cuenta("transporte"), 0);
  EXPECT_EQ(cuenta("facturas"), 1);
}

TEST_F(DAOFacturaTest, CreditNoteThatAnnulsItsInvoiceUnlinksTheInvoicesReferences) {
  auto guia = nuevo(tdGuiaDespachoElectronica, 40);
  guia->Add(
      TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("X"), QStringLiteral("Caja"), C("1"), C("100")));
  guia->Refrescar(true);
  GuardarFactura(conn(), *guia, true, true);
  auto f = factura33(41);
  // Attaching the guide stores the guide's ID in the invoice's referencia_doc_referido.
  f->Attach(*guia, QStringLiteral("Factura la guía"));
  GuardarFactura(conn(), *f, true, true);
  EXPECT_EQ(
      scalar(QStringLiteral("SELECT referencia_doc_referido FROM doc_ref WHERE facturas_factura_id = %1")
                 .arg(f->ID()))
          .toInt(),
      guia->ID());

  auto leida = LeerFactura(conn(), f->ID(), false);
  auto nota = nuevo(tdNotaCreditoElectronica, 9);
  auto& nc = static_cast<TNotaCreditoElectronica&>(*nota);
  nc.SetMotivo(mnAnulaDocumento);
  nc.SetDocumentoReferido(leida.get());
  nota->Refrescar(true);
  // Saving a note that annuls the invoice sets the invoice's link to the guide to NULL. The
  // invoice's three lines are kept.
  GuardarFactura(conn(), *nota, true, true);

  EXPECT_TRUE(
      scalar(QStringLiteral("SELECT referencia_doc_referido FROM doc_ref WHERE facturas_factura_id = %1")
                 .arg(f->ID()))
          .isNull());
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM detalle WHERE facturas_factura_id = %1").arg(f->ID()))
                .toInt(),
            3);
  auto r = LeerFactura(conn(), nota->ID(), false);
  auto* rn = dynamic_cast<TNotaCreditoElectronica*>(r.get());
  ASSERT_NE(rn, nullptr);
  EXPECT_EQ(rn->Motivo(), mnAnulaDocumento);
  // The referenced type 33 and folio 41 come from the document set as referred.
  EXPECT_EQ(rn->NotaRefTipoDocSII(), 33);
  EXPECT_EQ(rn->NotaRefFolio(), 41);
  ASSERT_NE(rn->DocumentoReferido(), nullptr);
  EXPECT_EQ(rn->DocumentoReferido()->ID(), f->ID());
}

TEST_F(DAOFacturaTest, NotesReferringToEachOtherAreReadOnce) {
  // Each note refers to the other's folio, so reading one must not follow the references in a
  // loop.
  auto a = nuevo(tdNotaCreditoElectronica, 1);
  a->SetNotaRefTipoDocSII(61);
  a->SetNotaRefFolio(2);
  static_cast<TNotaCredito&>(*a).SetMotivo(mnCorrigeMontos);
  GuardarFactura(conn(), *a, true, true);
  auto b = nuevo(tdNotaCreditoElectronica, 2);
  b->SetNotaRefTipoDocSII(61);
  b->SetNotaRefFolio(1);
  static_cast<TNotaCredito&>(*b).SetMotivo(mnCorrigeMontos);
  GuardarFactura(conn(), *b, true, true);
  auto r = LeerFactura(conn(), a->ID(), false);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->NotaRefFolio(), 2);
}

TEST_F(DAOFacturaTest, ExportInvoiceWithCustomsDataAndPackages) {
  auto d = nuevo(tdFacturaExportacionElectronica, 500);
  d->Add(TCalculaDetalle::CrearDetalleAutoExento(0, QStringLiteral("V"), QStringLiteral("Vino"), C("10"),
                                                 C("12.3456")));
  TDatosAduanas& a = d->DatosAduanas();
  a.FmaPagExp = 1;
  a.CodModVenta = 1;
  a.CodClauVenta = 1;
  a.TotClauVenta = C("1234.56");
  a.CodViaTransp = 1;
  a.NombreTransp = QStringLiteral("Nave");
  a.CodPtoEmbarque = 906;
  a.CodPtoDesemb = 262;
  a.PesoBruto = C("12.5");
  a.PesoNeto = C("10.4");
  a.MntFlete = C("250.75");
  a.MntSeguro = C("12.5");
  a.CodPaisRecep = 224;
  a.CodPaisDestin = 224;
  a.TpoMoneda = 13;
  // A second currency with its own type, rate and total, stored along with the customs data.
  a.OtraMoneda().TpoMoneda = 200;
  a.OtraMoneda().TpoCambio = C("930.55");
  a.OtraMoneda().MntTotOtrMnda = C("114885.1");
  // Two packages with codes 71 and 72, quantities 10 and 20, and their texts numbered by i.
  for (int i = 1; i <= 2; ++i) {
    auto b = std::make_unique<TTipoBultos>();
    b->CodTpoBultos = 70 + i;
    b->CantBultos = 10 * i;
    b->Marcas = QStringLiteral("M%1").arg(i);
    b->IdContainer = QStringLiteral("C%1").arg(i);
    b->Sello = QStringLiteral("S%1").arg(i);
    b->EmisorSello = QStringLiteral("E%1").arg(i);
    a.Bultos().push_back(std::move(b));
  }
  d->Refrescar(true);
  GuardarFactura(conn(), *d, true, true);
  EXPECT_EQ(cuenta("bultos_aduana"), 2);
  auto r = LeerFactura(conn(), d->ID(), false);
  ASSERT_NE(dynamic_cast<TFacturaExportacionElectronica*>(r.get()), nullptr);
  ExpectMismoDocumento(*d, *r);
  const TDatosAduanas& x = r->DatosAduanas();
  EXPECT_EQ(x.CodPtoEmbarque, 906);
  EXPECT_EQ(x.NombreTransp, QStringLiteral("Nave"));
  // Amounts and weights with decimals come back exactly (whole-number columns rounded them).
  EXPECT_EQ(x.TotClauVenta, C("1234.56"));
  EXPECT_EQ(x.PesoBruto, C("12.5"));
  EXPECT_EQ(x.PesoNeto, C("10.4"));
  EXPECT_EQ(x.MntFlete, C("250.75"));
  EXPECT_EQ(x.MntSeguro, C("12.5"));
  EXPECT_EQ(x.OtraMoneda().TpoCambio, C("930.55"));
  // Compared with the value the saved document holds rather than a literal.
  EXPECT_EQ(x.OtraMoneda().MntTotOtrMnda, d->DatosAduanas().OtraMoneda().MntTotOtrMnda);
  EXPECT_EQ(x.OtraMoneda().TpoMoneda, 200);
  ASSERT_EQ(x.Bultos().size(), 2u);
  EXPECT_EQ(x.Bultos()[1]->CodTpoBultos, 72);
  EXPECT_EQ(x.Bultos()[1]->CantBultos, 20);
  EXPECT_EQ(x.Bultos()[1]->EmisorSello, QStringLiteral("E2"));
}

TEST_F(DAOFacturaTest, SettlementInvoiceWithCommissions) {
  auto d = nuevo(tdLiquidacionFacturaElectronica, 43);
  auto l =
      TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("P"), QStringLiteral("Venta"), C("1"), C("100000"));
  l->SetTipoDocLiq(33);
  d->Add(std::move(l));
  // The Add arguments are type, glosa, rate, net, exempt and VAT, as the reads below show: rate
  // 5.25, net 5250, VAT 998, and 3000 exempt for the second entry.
  d->ComisionesYOtrosCargos().Add(tcComision, QStringLiteral("Comisión 5%"), 5.25, 5250, 0, 998);
  d->ComisionesYOtrosCargos().Add(tcOtrosCargos, QStringLiteral("Flete"), 0, 0, 3000, 0);
  d->Refrescar(true);
  GuardarFactura(conn(), *d, true, true);
  auto r = LeerFactura(conn(), d->ID(), false);
  ASSERT_NE(dynamic_cast<TLiquidacionFacturaElectronica*>(r.get()), nullptr);
  ExpectMismoDocumento(*d, *r);
  ASSERT_EQ(r->ComisionesYOtrosCargos().Count(), 2);
  const TComision& c = r->ComisionesYOtrosCargos()[0];
  EXPECT_EQ(c.TipoMovimiento, tcComision);
  EXPECT_EQ(c.Glosa, QString::fromUtf8("Comisión 5%"));
  EXPECT_DOUBLE_EQ(c.TasaComision, 5.25);
  EXPECT_EQ(c.ValComNeto, 5250);
  EXPECT_EQ(c.ValComIVA, 998);
  EXPECT_EQ(r->ComisionesYOtrosCargos()[1].TipoMovimiento, tcOtrosCargos);
  EXPECT_EQ(r->ComisionesYOtrosCargos()[1].ValComExe, 3000);
  EXPECT_EQ(r->NetoComisiones(), d->NetoComisiones());
}

TEST_F(DAOFacturaTest, DraftWithExtraFieldsReadsWithTodaysDate) {
  auto d = factura33(0);
  d->CamposExtra().insert(QStringLiteral("Proyecto"), QStringLiteral("Norte"));
  GuardarFactura(conn(), *d, true, true);
  // Folio 0 is stored as NULL.
  EXPECT_TRUE(scalar("SELECT factura_folio FROM facturas").isNull());
  // Two rows, "OC interna" and "Proyecto". The empty "vacío" field is not stored.
  EXPECT_EQ(cuenta("campos_extra"), 2);
  auto r = LeerFactura(conn(), d->ID(), false);
  EXPECT_EQ(r->NumeroDeFolio(), 0);
  // A draft reads with today's date, not the 2024-03-15 it was saved with.
  EXPECT_EQ(r->Fecha(), QDate::currentDate());
  EXPECT_EQ(r->CamposExtra().value(QStringLiteral("Proyecto")), QStringLiteral("Norte"));
  EXPECT_EQ(r->CamposExtra().value(QStringLiteral("OC interna")), QStringLiteral("4471"));
  // The update writes the country and the amount not invoiced like the insert.
  sql("UPDATE facturas SET factura_pais = 'X', factura_monto_no_facturable = 1");
  // The document now has an ID, so this save is an update. It writes back "Chile" and the
  // document's no-facturable amount over the altered values.
  GuardarFactura(conn(), *d, true, true);
  EXPECT_EQ(scalar("SELECT factura_pais FROM facturas").toString(), QStringLiteral("Chile"));
  EXPECT_EQ(scalar("SELECT factura_monto_no_facturable FROM facturas").toLongLong(), d->MontoNoFacturable());
  EXPECT_TRUE(scalar("SELECT factura_folio FROM facturas").isNull());
}

TEST_F(DAOFacturaTest, DerivedDiscountPercentageSkipsLinesWithoutBase) {
  auto d = factura33(8);
  GuardarFactura(conn(), *d, true, true);
  sql("UPDATE detalle SET detalle_descuento = 1000, detalle_cantidad = 2, detalle_precio = 5000, "
      "detalle_porcentaje_descuento = 0 WHERE detalle_posicion = 1");
  sql("UPDATE detalle SET detalle_descuento = 1000, detalle_cantidad = 0, detalle_porcentaje_descuento = 0 "
      "WHERE detalle_posicion = 2");
  auto r = LeerFactura(conn(), d->ID(), false);
  // The percentage is worked out on read when the stored one is 0. For example, 1000 off 2 × 5000
  // is 10.
  EXPECT_EQ(r->Items()[0]->PorcentajeDescuento(), C("10"));
  // A line with quantity 0 has no base, so its percentage stays at the default Currency.
  EXPECT_EQ(r->Items()[1]->PorcentajeDescuento(), Currency());
}

TEST_F(DAOFacturaTest, SaveWithoutDocumentAndReadOfForeignDocumentFail) {
  // A DAO without a document fails on Save with EVorelinErrorInicializandoDAO.
  TDAOFactura dao(conn(), nullptr);
  EXPECT_THROW(dao.Save(true, true), EVorelinErrorInicializandoDAO);
  auto d = factura33(3);
  GuardarFactura(conn(), *d, true, true);
  // Changes the stored issuer to RUT 1 and the receiver to 2. RUT 2 is then stored, so only the
  // issuer differs from the titular.
  sql("UPDATE facturas SET factura_rut_emisor = 1, empresas_empresa_rut = 2");
  sql("INSERT INTO empresas (empresa_rut) VALUES (2)");
  // A document whose issuer is not the titular fails on read by ID, and is not found by folio.
  EXPECT_THROW(LeerFactura(conn(), d->ID(), false), EVorelinDocumentoNoCorrespondeATitular);
  EXPECT_EQ(LeerFacturaPorFolio(conn(), tdFacturaElectronica, kRutTitular, false, 3), nullptr);
}

}  // namespace
}  // namespace vorelin::test
