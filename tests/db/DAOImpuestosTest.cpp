// Tax rows of the database as tax values and tax objects: rounding, rates, dates and the
// kinds the registry does not hold.

#include "DbFixture.h"

#include "db/DAOImpuestos.h"

#include <gtest/gtest.h>

namespace vorelin::test {
namespace {

using DAOImpuestos = DbFixture;

TEST_F(DAOImpuestos, AdditionalTaxesOfADocumentOneEntryPerRow) {
  EXPECT_TRUE(LeerImpuestosAdicionales(conn(), 1).empty());
  sql(QStringLiteral(
      "INSERT INTO detalle (facturas_factura_id, detalle_posicion) VALUES (1, 1), (1, 2), (2, 1)"));
  sql(QStringLiteral(
      "INSERT INTO impuestos_adicionales (codigo, tasafija, tasavariable, monto, "
      "detalle_facturas_factura_id, "
      "detalle_detalle_posicion) VALUES (24, 31.5, 0, 1234.5, 1, 1), (24, 31.5, 0, -1234.5, 1, 2), "
      "(28, 1.5, 0.25, 1234.4999, 1, 2), (27, NULL, NULL, NULL, 1, 2), (25, 20.5, 0, 7, 2, 1)"));
  const auto v = LeerImpuestosAdicionales(conn(), 1);
  ASSERT_EQ(v.size(), 4u);  // the same code twice stays two entries; by line, then code
  struct Esperado {
    int32_t cod;
    double tasa;
    int64_t monto;
  };
  const Esperado esperados[] = {{24, 31.5, 1235}, {24, 31.5, -1235}, {27, 0, 0}, {28, 1.75, 1234}};
  for (size_t i = 0; i < v.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v[i].CodImp, esperados[i].cod);
    EXPECT_DOUBLE_EQ(v[i].TasaImp, esperados[i].tasa);
    EXPECT_EQ(v[i].MntImp, esperados[i].monto);
    EXPECT_EQ(v[i].Credito, 0);
  }
}

TEST_F(DAOImpuestos, GlobalTaxInForceOnADate) {
  // Diesel (registry id 9) dated the first of March and of April.
  sql(QStringLiteral(
      "INSERT INTO impuestos (impuesto_fecha, impuestos_variables_id, impuesto_tasa, impuesto_tasa_var, "
      "impuesto_monto) VALUES ('2024-03-01', 9, 1.5, 0.123456, 64666), ('2024-04-01', 9, 1.5, 0.25, 65182), "
      "('2024-03-10', 4, 31.5, NULL, NULL)"));
  const auto marzo = LeerImpuestoGlobal(conn(), 9, QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
  ASSERT_NE(marzo, nullptr);
  EXPECT_EQ(marzo->Id(), 9);
  EXPECT_EQ(marzo->Codigo(), 28);
  EXPECT_EQ(marzo->Fecha(), QDate(2024, 3, 1));
  EXPECT_DOUBLE_EQ(marzo->TasaFija(), 1.5);
  EXPECT_DOUBLE_EQ(marzo->TasaVariable(), 0.12346);  // as stored (five decimals)
  EXPECT_EQ(marzo->ValorUTM(), Currency::fromInt(64666));
  EXPECT_EQ(marzo->NombreAsignado(), QString::fromUtf8("Impuesto específico Diesel"));
  // The row of a date counts from its first moment.
  EXPECT_EQ(LeerImpuestoGlobal(conn(), 9, QDateTime(QDate(2024, 4, 1), QTime(0, 0)))->Fecha(),
            QDate(2024, 4, 1));
  EXPECT_EQ(LeerImpuestoGlobal(conn(), 9, QDateTime(QDate(2024, 2, 29), QTime(23, 59))), nullptr);

  EXPECT_TRUE(LeerImpuestosGlobales(conn(), QDate(2024, 2, 29)).empty());
  const auto todos = LeerImpuestosGlobales(conn(), QDate(2024, 4, 1));
  ASSERT_EQ(todos.size(), 3u);  // every dated row, newest first
  EXPECT_EQ(todos[0]->Fecha(), QDate(2024, 4, 1));
  EXPECT_EQ(todos[1]->Id(), 4);
  EXPECT_EQ(todos[2]->Fecha(), QDate(2024, 3, 1));
  EXPECT_DOUBLE_EQ(todos[2]->TasaVariable(), 0.1235);  // read as money: four decimals
  EXPECT_DOUBLE_EQ(todos[1]->TasaFija(), 31.5);

  // A stored kind the registry does not hold.
  sql(QStringLiteral("INSERT INTO impuestos_variables (id, codigo, nombre) VALUES (99, 777, 'Raro')"));
  sql(QStringLiteral("INSERT INTO impuestos VALUES ('2024-01-01', 99, 1, 0, 0)"));
  EXPECT_EQ(LeerImpuestoGlobal(conn(), 99, QDateTime(QDate(2024, 5, 1), QTime(0, 0))), nullptr);
  try {
    (void)LeerImpuestosGlobales(conn(), QDate(2024, 5, 1));
    FAIL() << "unknown kind not reported";
  } catch (const EVorelinImpuestoGlobalNoDefinido& e) {
    EXPECT_EQ(e.message(),
              QStringLiteral("Tipo de impuesto \"777 - Raro\" no definido en tabla de impuestos globales"));
  }
}

}  // namespace
}  // namespace vorelin::test
