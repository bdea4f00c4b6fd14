/*
 * Checks, deletes, annuls, drops and numbers stored documents by running named statement lists on
 * a connection. EliminarFactura calls ComprobarEliminable before any transaction opens. It then
 * runs one deletion script, and on any failure it rolls back and rethrows as one of the four
 * declared exceptions. AnularFactura and DropFactura open a transaction only when their flag or
 * the connection state calls for one, and commit only that one. NuevoFolioFactura reads a proposed
 * folio from the main data module.
 */
#include "db/DAOFacturaCiclo.h"

#include "db/MainDataModule.h"
#include "db/NamedStatements.h"
#include "model/Referencia.h"

#include <QLocale>

#include <memory>

namespace vorelin {

namespace {

// "(marzo 2024)": the book period with the regional month name.
QString PeriodoLibro(const QDate& Fecha) {
  // The locale is fixed, so the month name is always Spanish whatever the system locale is; the
  // quoted parentheses are literal text in the format.
  const QLocale es(QLocale::Spanish, QLocale::Chile);
  return es.toString(Fecha, QStringLiteral("'('MMMM yyyy')'"));
}

void ComprobarEliminable(const TDocumento& Factura) {
  // A quotation with a folio passes this check but is still refused below if it sits in a book;
  // because the folio is tested first, an issued document that is also in a book reports its
  // folio.
  if (Factura.NumeroDeFolio() > 0 && Factura.TipoDocumentoID() != tdCotizacion)
    throw EVorelinEliminarFacturaConFolio(
        QString::fromUtf8("No se puede eliminar documento emitido (número de folio: '%1')")
            .arg(Factura.NumeroDeFolio()));
  if (const TDescripcionLibro* l = Factura.LibroCompras())
    throw EVorelinEliminarFacturaEnLibro(
        QStringLiteral("No se puede eliminar documento registrado en libro de compras ") +
        PeriodoLibro(l->Fecha));
  if (const TDescripcionLibro* l = Factura.LibroVentas())
    throw EVorelinEliminarFacturaEnLibro(
        QStringLiteral("No se puede eliminar documento registrado en libro de ventas ") +
        PeriodoLibro(l->Fecha));
}

}  // namespace

void EliminarFactura(TSqlConnection& Conn, const TDocumento& Factura) {
  // Runs before the transaction opens, so a refused document causes no database work at all.
  ComprobarEliminable(Factura);
  TSqlTransaction tx(Conn);
  try {
    auto script = NewNamedStatementList(Conn, QStringLiteral("adcDropFacturaYDetalle"));
    script->setInt(QStringLiteral("factura_id"), Factura.ID());
    script->execute();
    tx.commit();
  } catch (const ESqlError& e) {
    tx.rollback();
    // A foreign-key violation is recognized either by the error's own flag or by its message text,
    // compared case-insensitively.
    if (e.isForeignKey() || e.message().contains(QLatin1String("foreign key constr"), Qt::CaseInsensitive))
      throw EVorelinEliminarFacturaReferida(
          QStringLiteral("No se puede eliminar documento, pues es referido por otro documento"));
    throw EVorelinEliminarFacturaOtro(QStringLiteral("Error eliminando factura: ") + e.message());
  } catch (const Exception& e) {
    tx.rollback();
    throw EVorelinEliminarFacturaOtro(QStringLiteral("Error eliminando factura: ") + e.message());
  } catch (const std::exception& e) {
    tx.rollback();
    throw EVorelinEliminarFacturaOtro(QStringLiteral("Error eliminando factura: ") +
                                      QString::fromUtf8(e.what()));
  }
}

void AnularFactura(TSqlConnection& Conn, const TDocumento& Factura, bool AutoCommit, int32_t UsuarioID) {
  // Two statement lists: one transaction holds both, the caller's or, when none is open, ours.
  std::unique_ptr<TSqlTransaction> tx;
  if (AutoCommit || !Conn.inTransaction()) tx = std::make_unique<TSqlTransaction>(Conn);
  auto anula = NewNamedStatementList(Conn, QStringLiteral("adcAnulaDocumento"));
  anula->setInt(QStringLiteral("factura_id"), Factura.ID());
  anula->setInt(QStringLiteral("usuarios_usuario_id_anulacion"), UsuarioID);
  anula->execute();
  auto refs = NewNamedStatementList(Conn, QStringLiteral("adcActualizaReferenciasDocumentoAnulado"));
  refs->setInt(QStringLiteral("factura_id"), Factura.ID());
  refs->execute();
  if (tx) tx->commit();
}

int64_t NuevoFolioFactura(TTipoDocumento TipoID, int32_t RUT) {
  auto q = MainDataModule().LookupNuevoFolio(static_cast<int32_t>(TipoID), RUT);
  // No row yields 1; a row whose folio is null yields 0; otherwise the stored value is returned
  // unchanged.
  if (!q->next()) return 1;
  return q->isNull(QStringLiteral("folio")) ? 0 : q->asInt64(QStringLiteral("folio"));
}

void DropFactura(TSqlConnection& Conn, bool Transaccion, int32_t FacturaID) {
  std::unique_ptr<TSqlTransaction> tx;
  // Without the flag no transaction is opened here and nothing is committed.
  if (Transaccion) tx = std::make_unique<TSqlTransaction>(Conn);
  auto script = NewNamedStatementList(Conn, QStringLiteral("adqDropFactura"));
  script->setInt(QStringLiteral("factura_id"), FacturaID);
  script->execute();
  if (tx) tx->commit();
}

}  // namespace vorelin
