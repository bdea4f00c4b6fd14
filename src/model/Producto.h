#pragma once
// An item of the product catalogue: code, description, stock on hand, the latest purchase and
// sale prices with their moments, list price, sales factor, unit and assigned taxes. A plain
// value holder; the product store reads and writes it.

#include "base/Currency.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>

namespace vorelin {

class TProducto {
 public:
  // ID -1, empty texts, zero amounts, both price moments now.
  TProducto();
  TProducto(int32_t ID, const QString& Codigo, const QString& Descripcion, Currency Stock,
            Currency PrecioCompra, Currency PrecioVenta, Currency PVP, Currency FactorVenta,
            const QString& Tipo, const QString& UnidadMedida, const QDateTime& FechaPrecioCompra,
            const QDateTime& FechaPrecioVenta);

  int32_t ID() const { return FID; }
  void SetID(int32_t newID) { FID = newID; }
  const QString& Codigo() const { return FCodigo; }
  const QString& Descripcion() const { return FDescripcion; }
  void SetDescripcion(const QString& v) { FDescripcion = v; }
  Currency Stock() const { return FStock; }
  Currency PrecioCompra() const { return FPrecioCompra; }
  Currency PrecioVenta() const { return FPrecioVenta; }
  Currency PVP() const { return FPVP; }
  void SetPVP(Currency v) { FPVP = v; }
  Currency FactorVenta() const { return FFactorVenta; }
  void SetFactorVenta(Currency v) { FFactorVenta = v; }
  const QString& Tipo() const { return FTipo; }
  const QString& UnidadMedida() const { return FUnidadMedida; }
  void SetUnidadMedida(const QString& v) { FUnidadMedida = v; }
  const QDateTime& FechaPrecioCompra() const { return FFechaPrecioCompra; }
  void SetFechaPrecioCompra(const QDateTime& v) { FFechaPrecioCompra = v; }
  const QDateTime& FechaPrecioVenta() const { return FFechaPrecioVenta; }
  void SetFechaPrecioVenta(const QDateTime& v) { FFechaPrecioVenta = v; }
  // Registry ids of the additional taxes assigned to the product.
  QList<int32_t>& ListaImpuestos() { return FListaImpuestos; }
  const QList<int32_t>& ListaImpuestos() const { return FListaImpuestos; }

 private:
  int32_t FID = -1;
  QString FCodigo;
  QString FDescripcion;
  Currency FStock;
  Currency FPrecioCompra;
  Currency FPrecioVenta;
  Currency FPVP;
  Currency FFactorVenta;
  QString FTipo;
  QString FUnidadMedida;
  QDateTime FFechaPrecioCompra;
  QDateTime FFechaPrecioVenta;
  QList<int32_t> FListaImpuestos;
};

}  // namespace vorelin
