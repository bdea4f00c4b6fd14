#pragma once
// Stored tax rows turned into tax values and tax objects: the additional taxes of one
// document's lines (for the books), the global tax of one kind in force on a date, and every
// global tax row up to a date (for pickers). Taxes are built through the program-wide tax
// registry; the caller owns what is returned.

#include "model/Impuesto.h"
#include "platform/sql/SqlConnection.h"

#include <QDate>
#include <QDateTime>

#include <cstdint>
#include <memory>
#include <vector>

namespace vorelin {

// One entry per stored row (per line and tax, never merged), in the database's order:
// CodImp the code, TasaImp fixed + variable rate, MntImp the amount rounded half away from
// zero, Credito 0.
std::vector<TValoresImpuesto> LeerImpuestosAdicionales(TSqlConnection& conn, int32_t FacturaID);

// The tax of registry id ID from its newest row dated on or before Fecha, with that row's
// rates, date and UTM value and the stored name as assigned name; nullptr when there is no
// such row or the registry holds no kind of that id.
std::unique_ptr<TImpuesto> LeerImpuestoGlobal(TSqlConnection& conn, int32_t ID, const QDateTime& Fecha);

// One tax per row of every kind dated on or before the date, newest first. A row whose kind
// the registry does not hold raises EVorelinImpuestoGlobalNoDefinido.
std::vector<std::unique_ptr<TImpuesto>> LeerImpuestosGlobales(TSqlConnection& conn, const QDate& Fecha);

// The same on the program-wide data module's connection.
std::vector<TValoresImpuesto> LeerImpuestosAdicionales(int32_t FacturaID);
std::unique_ptr<TImpuesto> LeerImpuestoGlobal(int32_t ID, const QDateTime& Fecha);
std::vector<std::unique_ptr<TImpuesto>> LeerImpuestosGlobales(const QDate& Fecha);

}  // namespace vorelin
