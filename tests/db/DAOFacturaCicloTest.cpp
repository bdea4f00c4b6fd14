// Deleting, annulling and folio numbering of stored documents, on the test server.
#include "DAOFacturaFixture.h"

#include "db/DAOFacturaCiclo.h"
#include "db/NamedStatements.h"
#include "model/Transporte.h"

#include <functional>

namespace vorelin::test {
namespace {

// Adds the helpers these tests need for saving documents and counting the rows one document owns.
class DAOFacturaCicloTest : public DAOFacturaFixture {
 protected:
  // Builds with nuevo and, unless lineas is false, adds one line of 2 × 1000. It refreshes the
  // document, then saves it with autocommit, so the result carries its stored ID.
  std::unique_ptr<TDocumento> guardado(TTipoDocumento tipo, int64_t folio, bool lineas = true) {
    auto d = nuevo(tipo, folio);
    if (lineas)
      d->Add(TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("P1"), QStringLiteral("Producto"), C("2"),
                                               C("1000")));
    d->Refrescar(true);
    GuardarFactura(conn(), *d, true, true);
    return d;
  }
  // Counts the rows of a child table that belong to one document. The table name is put straight
  // into the SQL, so only fixed names are passed in.
  int64_t filas(const char* tabla, int32_t id) {
    return scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE facturas_factura_id = %2")
                      .arg(QLatin1String(tabla))
                      .arg(id))
        .toLongLong();
  }
  // True only when exactly one header row has this id.
  bool existe(int32_t id) {
    return scalar(QStringLiteral("SELECT COUNT(*) FROM facturas WHERE factura_id = %1").arg(id)).toInt() == 1;
  }
};

TEST_F(DAOFacturaCicloTest, TablaDeEliminaciones) {
  // Maps each exception that EliminarFactura can throw to a value, so outcome and message are
  // compared per case.
  enum class Resultado { Eliminado, Emitido, EnLibro, Referido };
  struct Caso {
    const char* nombre;
    // Each lambda runs inside the loop, so a case's rows are created just before it tries the
    // delete.
    std::function<std::unique_ptr<TDocumento>()> preparar;
    Resultado esperado;
    QString mensaje;
  };
  // A factura with folio 1500 is refused as issued, while a cotización with a folio can be
  // deleted. Drafts with folio 0 are refused when assigned to a book or referred to by another
  // document.
  const std::vector<Caso> casos = {
      {"factura emitida", [&] { return guardado(tdFacturaElectronica, 1500); }, Resultado::Emitido,
       QString::fromUtf8("No se puede eliminar documento emitido (número de folio: '1500')")},
      {"cotización con folio", [&] { return guardado(tdCotizacion, 12); }, Resultado::Eliminado, {}},
      {"borrador en libro de ventas",
       [&] {
         auto d = guardado(tdFacturaElectronica, 0);
         // The date 2024-03-01 with "VENTA" appears in the message as "libro de ventas (marzo
         // 2024)". The next case shows that December with "COMPRA" gives "libro de compras
         // (diciembre 2024)".
         d->AsignarALibro(QDate(2024, 3, 1), 7, QStringLiteral("VENTA"));
         return d;
       },
       Resultado::EnLibro,
       QStringLiteral("No se puede eliminar documento registrado en libro de ventas (marzo 2024)")},
      {"borrador en libro de compras",
       [&] {
         auto d = guardado(tdFacturaCompraElectronica, 0, false);
         d->AsignarALibro(QDate(2024, 12, 1), 8, QStringLiteral("COMPRA"));
         return d;
       },
       Resultado::EnLibro,
       QStringLiteral("No se puede eliminar documento registrado en libro de compras (diciembre 2024)")},
      {"borrador referido",
       [&] {
         auto d = guardado(tdFacturaElectronica, 0);
         // The note attaches the draft by its ID and is saved, so the draft now has a document
         // that refers to it.
         auto nota = nuevo(tdNotaCreditoElectronica, 0);
         nota->Attach(QStringLiteral("33"), QStringLiteral("0"), QStringLiteral("Anula"), QDate(2024, 3, 15),
                      d->ID(), false);
         GuardarFactura(conn(), *nota, true, true);
         return d;
       },
       Resultado::Referido,
       QStringLiteral("No se puede eliminar documento, pues es referido por otro documento")},
      {"guía con transporte",
       [&] {
         auto g = nuevo(tdGuiaDespachoElectronica, 0);
         const TTransporte t(QStringLiteral("AB1234"), 77000001, 11111111, QStringLiteral("Pedro"),
                             QStringLiteral("Ruta 5"), QStringLiteral("Talca"), QStringLiteral("Talca"));
         g->AsignaTransporte(&t);
         GuardarFactura(conn(), *g, true, true);
         // Confirms the transport row exists before the delete, so the later zero count shows the
         // delete removed it.
         EXPECT_EQ(filas("transporte", g->ID()), 1);
         return g;
       },
       Resultado::Eliminado,
       {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto d = c.preparar();
    ASSERT_GT(d->ID(), 0);
    // Recorded before the delete, so a refused delete can be shown to have left the lines
    // untouched.
    const int64_t detalle = filas("detalle", d->ID());
    QString mensaje;
    // Stays Eliminado when nothing is thrown, which is the outcome of a successful delete.
    Resultado r = Resultado::Eliminado;
    try {
      EliminarFactura(conn(), *d);
    } catch (const EVorelinEliminarFacturaConFolio& e) {
      r = Resultado::Emitido;
      mensaje = e.message();
    } catch (const EVorelinEliminarFacturaEnLibro& e) {
      r = Resultado::EnLibro;
      mensaje = e.message();
    } catch (const EVorelinEliminarFacturaReferida& e) {
      r = Resultado::Referido;
      mensaje = e.message();
    }
    EXPECT_EQ(r, c.esperado);
    EXPECT_EQ(mensaje, c.mensaje);
    // Holds for both refused and successful deletes: no transaction is left open.
    EXPECT_FALSE(conn().inTransaction());
    if (c.esperado == Resultado::Eliminado) {
      EXPECT_FALSE(existe(d->ID()));
      // The deleted document owns no rows in any of these child tables.
      for (const char* t : {"detalle", "transporte", "doc_ref", "campos_extra", "factura_descuentos"})
        EXPECT_EQ(filas(t, d->ID()), 0) << t;
    } else {
      EXPECT_TRUE(existe(d->ID()));
      EXPECT_EQ(filas("detalle", d->ID()), detalle);
    }
  }
}

// Imports replace documents with DropFactura: transport and packages must go with the document.
TEST_F(DAOFacturaCicloTest, DropFacturaQuitaTransporteYBultos) {
  auto g = nuevo(tdGuiaDespachoElectronica, 44);
  const TTransporte t(QStringLiteral("XY9876"), 77000001, 11111111, QStringLiteral("Luis"),
                      QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"));
  g->AsignaTransporte(&t);
  GuardarFactura(conn(), *g, true, true);
  // The export invoice is saved without lines, and its customs and package rows are added by hand
  // below.
  auto e = guardado(tdFacturaExportacionElectronica, 45, false);
  sql(QStringLiteral("INSERT INTO datos_aduana (facturas_factura_id, cod_mod_venta) VALUES (%1, 1)")
          .arg(e->ID()));
  sql(QStringLiteral(
          "INSERT INTO bultos_aduana (facturas_factura_id, cod_tpo_bultos, cant_bultos) VALUES (%1, 1, 3)")
          .arg(e->ID()));

  DropFactura(conn(), true, g->ID());
  DropFactura(conn(), true, e->ID());
  EXPECT_FALSE(existe(g->ID()));
  EXPECT_FALSE(existe(e->ID()));
  // cuenta counts the whole table, and each test starts on a fresh schema, so 0 means both
  // documents' rows are gone.
  EXPECT_EQ(cuenta(QStringLiteral("transporte")), 0);
  EXPECT_EQ(cuenta(QStringLiteral("bultos_aduana")), 0);
  EXPECT_EQ(cuenta(QStringLiteral("datos_aduana")), 0);
}

TEST_F(DAOFacturaCicloTest, NuevoFolio) {
  // Stores folios 1 to 57, so the next folio for this type and RUT is 58.
  for (int f = 1; f <= 57; ++f) guardado(tdFacturaElectronica, f);
  // The stored draft note has no folio, and the note's next folio is 0, like that of types with
  // nothing stored.
  guardado(tdNotaCreditoElectronica, 0);  // a draft: no folio yet
  struct Caso {
    TTipoDocumento tipo;
    int32_t rut;
    int64_t esperado;
  };
  for (const Caso& c :
       {Caso{tdFacturaElectronica, kRutTitular, 58}, Caso{tdNotaCreditoElectronica, kRutTitular, 0},
        Caso{tdGuiaDespachoElectronica, kRutTitular, 0}, Caso{tdFacturaElectronica, kRutCliente, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.tipo));
    // Returns 0 for any type and RUT pair with no stored folio, including the customer's own
    // facturas.
    EXPECT_EQ(NuevoFolioFactura(c.tipo, c.rut), c.esperado);
  }
}

TEST_F(DAOFacturaCicloTest, AnularDosVecesCuentaDos) {
  auto d = guardado(tdFacturaElectronica, 300);
  auto nota = nuevo(tdNotaCreditoElectronica, 301);
  nota->Attach(QStringLiteral("33"), QStringLiteral("300"), QStringLiteral("Anula"), QDate(2024, 3, 15),
               d->ID(), false);
  GuardarFactura(conn(), *nota, true, true);

  // Annuls with autocommit on behalf of user 1. The second identical call is not ignored.
  AnularFactura(conn(), *nota, true, 1);
  AnularFactura(conn(), *nota, true, 1);
  // factura_nula counts the annulments, giving 2 here, while the annulling user stays 1.
  EXPECT_EQ(scalar(QStringLiteral("SELECT factura_nula FROM facturas WHERE factura_id = %1").arg(nota->ID()))
                .toInt(),
            2);
  EXPECT_EQ(scalar(QStringLiteral("SELECT usuarios_usuario_id_anulacion FROM facturas WHERE factura_id = %1")
                       .arg(nota->ID()))
                .toInt(),
            1);
  // The void note no longer links the invoice it named.
  EXPECT_TRUE(
      scalar(QStringLiteral("SELECT referencia_doc_referido FROM doc_ref WHERE facturas_factura_id = %1")
                 .arg(nota->ID()))
          .isNull());
  // Only the stored rows change: the in-memory note does not become Nulo.
  EXPECT_FALSE(nota->Nulo());
}

TEST_F(DAOFacturaCicloTest, AnulacionEnTransaccionDelLlamadorRevertida) {
  auto d = guardado(tdFacturaElectronica, 400);
  {
    TSqlTransaction tx(conn());
    // With false the annulment joins the open transaction.
    AnularFactura(conn(), *d, false, 1);
    EXPECT_TRUE(conn().inTransaction());
    // An annulment with its own transaction joins the caller's one and does not commit it.
    AnularFactura(conn(), *d, true, 1);
    EXPECT_TRUE(conn().inTransaction());
    // The rollback undoes both annulments, leaving factura_nula at 0 and the user column NULL.
    tx.rollback();
  }
  EXPECT_EQ(
      scalar(QStringLiteral("SELECT factura_nula FROM facturas WHERE factura_id = %1").arg(d->ID())).toInt(),
      0);
  EXPECT_TRUE(
      scalar(QStringLiteral("SELECT usuarios_usuario_id_anulacion FROM facturas WHERE factura_id = %1")
                 .arg(d->ID()))
          .isNull());
}

// The named script that removes one document with all its rows also clears the transport
// and package rows, which would otherwise block the delete through their foreign keys.
TEST_F(DAOFacturaCicloTest, EliminarDocumentoBorraTransporteYBultos) {
  auto g = nuevo(tdGuiaDespachoElectronica, 0);
  const TTransporte t(QStringLiteral("AB1234"), 77000001, 11111111, QStringLiteral("Pedro"),
                      QStringLiteral("Ruta 5"), QStringLiteral("Talca"), QStringLiteral("Talca"));
  g->AsignaTransporte(&t);
  GuardarFactura(conn(), *g, true, true);
  ASSERT_EQ(filas("transporte", g->ID()), 1);

  // Loads the script named "adqEliminarDocumento". Its factura_id parameter must be set before
  // execute.
  auto script = NewNamedStatementList(conn(), QStringLiteral("adqEliminarDocumento"));
  script->setInt(QStringLiteral("factura_id"), g->ID());
  script->execute();
  EXPECT_EQ(filas("transporte", g->ID()), 0);
  EXPECT_FALSE(existe(g->ID()));
}

}  // namespace
}  // namespace vorelin::test
