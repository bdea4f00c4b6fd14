#pragma once
// Free procedures through which the main window and some windows reach the shared queries of
// the program-wide data module.

#include "platform/sql/SqlQuery.h"

#include <QDate>
#include <QString>

#include <memory>

namespace vorelin {

// Refreshes the lists after a change made elsewhere. With autocommit there is no implicit
// transaction to commit; a transaction held by a unit of work is left to its owner.
void RefrescarListas();
std::unique_ptr<TSqlQuery> GetListaRecepcion(int32_t RUT);
std::unique_ptr<TSqlQuery> GetListaProductos();
std::unique_ptr<TSqlQuery> GetListaEmpresas();
void GetRangoFechasDocumentos(QDate& Desde, QDate& Hasta, bool Declaradas);
// Checks the session when the module is connected (through the reconnection rules).
void PingBaseDatos();
// The payment form of the company's newest document that has one; empty when none.
void UltimaFormaDePagoEmpresa(int32_t RUT, QString& FormaDePago);

}  // namespace vorelin
