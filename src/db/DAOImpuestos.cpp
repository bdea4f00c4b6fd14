/*
 * Reads tax data through named queries: the additional taxes stored for one document as plain
 * value records, the global tax with a given id at a date, and the list of global taxes at a date.
 * Tax objects come from the tax factory, which may decline an id; the single lookup then returns
 * null while the list lookup throws. Each reader has an overload that uses the main data module's
 * connection.
 */
#include "db/DAOImpuestos.h"

#include "base/Currency.h"
#include "db/MainDataModule.h"
#include "db/NamedStatements.h"
#include "model/ImpuestosFactory.h"
#include "platform/sql/SqlQuery.h"

namespace vorelin {

std::vector<TValoresImpuesto> LeerImpuestosAdicionales(TSqlConnection& conn, int32_t FacturaID) {
  auto q = NewNamedQuery(conn, QStringLiteral("adqImpuestosAdicionales"));
  q->setInt(QStringLiteral("factura_id"), FacturaID);
  q->open();
  std::vector<TValoresImpuesto> lista;
  while (q->next()) {
    TValoresImpuesto v;
    v.CodImp = q->asInt(QStringLiteral("codigo"));
    // The record carries one combined rate: fixed 10 plus variable 8 gives 18.
    v.TasaImp = q->asDouble(QStringLiteral("tasafija")) + q->asDouble(QStringLiteral("tasavariable"));
    // The amount is rounded to a whole value.
    v.MntImp = RedondearMonto(q->asCurrency(QStringLiteral("monto")));
    lista.push_back(v);
  }
  q->close();
  return lista;
}

std::unique_ptr<TImpuesto> LeerImpuestoGlobal(TSqlConnection& conn, int32_t ID, const QDateTime& Fecha) {
  auto q = NewNamedQuery(conn, QStringLiteral("adqImpuestoGlobal"));
  q->setDateTime(QStringLiteral("fecha"), Fecha);
  q->setInt(QStringLiteral("id"), ID);
  q->open();
  std::unique_ptr<TImpuesto> imp;
  // Only the first row is used; no row, or an id the factory does not know, returns null.
  if (q->next()) {
    imp = CrearImpuestoPorIdConValores(
        q->asInt(QStringLiteral("impuestos_variables_id")), q->asDate(QStringLiteral("impuesto_fecha")),
        q->asDouble(QStringLiteral("impuesto_tasa")), q->asDouble(QStringLiteral("impuesto_tasa_var")),
        q->asCurrency(QStringLiteral("impuesto_monto")));
    // The name from the query replaces the tax's name only when a tax was built.
    if (imp) imp->SetNombreAsignado(q->asString(QStringLiteral("nombre")));
  }
  q->close();
  return imp;
}

std::vector<std::unique_ptr<TImpuesto>> LeerImpuestosGlobales(TSqlConnection& conn, const QDate& Fecha) {
  auto q = NewNamedQuery(conn, QStringLiteral("adqListadoImpuestosGlobales"));
  q->setDate(QStringLiteral("fecha"), Fecha);
  q->open();
  std::vector<std::unique_ptr<TImpuesto>> lista;
  while (q->next()) {
    // Rates as money values: four decimals.
    const double tasa = q->asCurrency(QStringLiteral("impuesto_tasa")).toDouble();
    const double tasaVar = q->asCurrency(QStringLiteral("impuesto_tasa_var")).toDouble();
    auto imp = CrearImpuestoPorIdConValores(q->asInt(QStringLiteral("impuestos_variables_id")),
                                            q->asDate(QStringLiteral("impuesto_fecha")), tasa, tasaVar,
                                            q->asCurrency(QStringLiteral("impuesto_monto")));
    // An unknown id aborts the whole listing with an exception naming the tax code and name.
    if (!imp)
      throw EVorelinImpuestoGlobalNoDefinido(
          QStringLiteral("Tipo de impuesto \"%1 - %2\" no definido en tabla de impuestos globales")
              .arg(q->asInt(QStringLiteral("codigo")))
              .arg(q->asString(QStringLiteral("nombre"))));
    imp->SetNombreAsignado(q->asString(QStringLiteral("nombre")));
    lista.push_back(std::move(imp));
  }
  q->close();
  return lista;
}

// The overloads without a connection delegate to the main data module's connection.
std::vector<TValoresImpuesto> LeerImpuestosAdicionales(int32_t FacturaID) {
  return LeerImpuestosAdicionales(MainDataModule().MainConnection(), FacturaID);
}

std::unique_ptr<TImpuesto> LeerImpuestoGlobal(int32_t ID, const QDateTime& Fecha) {
  return LeerImpuestoGlobal(MainDataModule().MainConnection(), ID, Fecha);
}

std::vector<std::unique_ptr<TImpuesto>> LeerImpuestosGlobales(const QDate& Fecha) {
  return LeerImpuestosGlobales(MainDataModule().MainConnection(), Fecha);
}

}  // namespace vorelin
