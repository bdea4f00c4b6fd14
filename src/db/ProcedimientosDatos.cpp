/*
 * Thin wrappers that forward to the program-wide data module: some delegate to its methods, others
 * open a named statement on its main connection with the company RUT bound as :rut. Returned
 * queries are already open and owned by the caller.
 */
#include "db/ProcedimientosDatos.h"

#include "db/MainDataModule.h"
#include "db/NamedStatements.h"

namespace vorelin {

void RefrescarListas() {
  MainDataModule().SincronizaListas();
}

std::unique_ptr<TSqlQuery> GetListaRecepcion(int32_t RUT) {
  auto q = NewNamedQuery(MainDataModule().MainConnection(), QStringLiteral("adqListaRecepcion"));
  q->setInt(QStringLiteral("rut"), RUT);
  q->open();
  return q;
}

std::unique_ptr<TSqlQuery> GetListaProductos() {
  return MainDataModule().ProductList();
}

std::unique_ptr<TSqlQuery> GetListaEmpresas() {
  return MainDataModule().getListaEmpresasDataSet();
}

void GetRangoFechasDocumentos(QDate& Desde, QDate& Hasta, bool Declaradas) {
  MainDataModule().GetValidRanges(Desde, Hasta, Declaradas, -1);
}

void PingBaseDatos() {
  TSqlConnection& conn = MainDataModule().MainConnection();
  // The ping is skipped only when the connection is closed and its generation is zero.
  if (conn.isOpen() || conn.generation() > 0) conn.ping();
}

void UltimaFormaDePagoEmpresa(int32_t RUT, QString& FormaDePago) {
  auto q = NewNamedQuery(MainDataModule().MainConnection(), QStringLiteral("adqUltimaFormaPagoEmpresa"));
  q->setInt(QStringLiteral("rut"), RUT);
  q->open();
  // Only the first row is read; when there is none, the result is an empty string.
  FormaDePago = q->next() ? q->asString(QStringLiteral("forma_de_pago")) : QString(QLatin1String(""));
  q->close();
}

}  // namespace vorelin
