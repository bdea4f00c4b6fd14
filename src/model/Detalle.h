#pragma once
// One line of a document: product, codes and descriptions, quantity and unit price,
// discount and surcharge, exemption indicator, amounts and the line's taxes other than VAT.
// The amounts are written only by the constructors and by TCalculaDetalle (CalculaDetalle.h);
// the line itself keeps the limits of its texts and guards its tax list.

#include "base/Currency.h"
#include "base/Exception.h"
#include "model/Impuesto.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace vorelin {

VORELIN_DECLARE_EXCEPTION(EVorelinItemExentoNoPuedeTenerImpuestosAdicionales, Exception);

// How a line was entered; the document windows pick the line dialog by it.
enum TTipoIngreso : uint8_t {
  tpiNormal = 0,
  tpiCombustible = 1,             // fuel line entered from a gross amount
  tpiCombustibleLiquidacion = 2,  // fuel line of a settlement invoice
  tpiFacturaExportacion = 3,
};

// Exemption indicator of a line; the ordinal is the SII item exemption code (IndExe).
// Every value but tifAfecto makes the line bear no VAT and no additional taxes.
enum TIndicadorFacturacionExencion : uint8_t {
  tifAfecto = 0,
  tifExento = 1,
  tifNoFacturable = 2,
  tifGarantiaDepositoEnvases = 3,
  tifItemNoVenta = 4,
  tifItemRebajarGuia = 5,
  tifNoFacturableNegativo = 6,
};

// Change-of-taxpayer product code of a purchase-invoice line.
class TProductoCambioSujeto {
 public:
  TProductoCambioSujeto() = default;
  TProductoCambioSujeto(const TProductoCambioSujeto& Source) = default;
  TProductoCambioSujeto& operator=(const TProductoCambioSujeto&) = default;

  const QString& Producto() const { return FProducto; }
  void SetProducto(const QString& v) { FProducto = v; }
  int32_t Codigo() const { return FCodigo; }
  void SetCodigo(int32_t v) { FCodigo = v; }
  const QString& UnidadMedida2() const { return FUnidadMedida2; }
  void SetUnidadMedida2(const QString& v) { FUnidadMedida2 = v; }
  const QString& UnidadMedida1() const { return FUnidadMedida1; }
  void SetUnidadMedida1(const QString& v) { FUnidadMedida1 = v; }
  int32_t CodigoCambioSujetoTotal() const { return FCodigoCambioSujetoTotal; }
  void SetCodigoCambioSujetoTotal(int32_t v) { FCodigoCambioSujetoTotal = v; }
  int32_t CodigoCambioSujetoParcial() const { return FCodigoCambioSujetoParcial; }
  void SetCodigoCambioSujetoParcial(int32_t v) { FCodigoCambioSujetoParcial = v; }
  int32_t Tasa() const { return FTasa; }
  void SetTasa(int32_t v) { FTasa = v; }
  bool Retenedor() const { return FRetenedor; }
  void SetRetenedor(bool v) { FRetenedor = v; }

 private:
  QString FProducto;
  int32_t FCodigo = 0;
  QString FUnidadMedida2;
  QString FUnidadMedida1;
  int32_t FCodigoCambioSujetoTotal = 0;
  int32_t FCodigoCambioSujetoParcial = 0;
  int32_t FTasa = 0;
  bool FRetenedor = false;
};

class TDetalle {
 public:
  using TListaImpuestos = std::vector<std::unique_ptr<TImpuesto>>;

  // Stores the values as given (Codigo unchanged, Descripcion through its setter) and the
  // subtotal as quantity × net unit price; nothing else is recomputed.
  TDetalle(int32_t Posicion, int32_t ProductoID, const QString& Codigo, const QString& Descripcion,
           Currency Cantidad, Currency NetoUnitario, Currency Neto, double PorcentajeDescuento,
           int64_t Descuento, const QString& GlosaTipoUnidad);
  // A copy with clones of the taxes; its tax sum is 0 until the calculator refreshes it.
  explicit TDetalle(const TDetalle& Source);
  TDetalle& operator=(const TDetalle&) = delete;
  ~TDetalle();

  // Overwrites this line with the source's values and clones of its taxes; the product code
  // object is left as it is.
  void CopyFrom(const TDetalle& Source);

  Currency Subtotal() const { return FSubtotal; }
  Currency ImpuestosAdicionales() const { return FImpuestosAdicionales; }
  int32_t Posicion() const { return FPosicion; }
  int32_t ProductoID() const { return FProductoID; }
  void SetProductoID(int32_t v) { FProductoID = v; }
  const QString& Codigo() const { return FCodigo; }
  void SetCodigo(const QString& v);
  const QString& Descripcion() const { return FDescripcion; }
  void SetDescripcion(const QString& v);
  Currency Cantidad() const { return FCantidad; }
  Currency NetoUnitario() const { return FNetoUnitario; }
  Currency Neto() const { return FNeto; }
  int64_t IVA() const { return FIVA; }
  const QString& UnidadMedida() const { return FUnidadMedida; }
  void SetUnidadMedida(const QString& v) { FUnidadMedida = v; }
  int64_t Descuento() const { return FDescuento; }
  int64_t Recargo() const { return FRecargo; }
  // The percentages are kept as doubles and read as money (four decimals, ties to even).
  Currency PorcentajeDescuento() const { return Currency::fromDouble(FPorcentajeDescuento); }
  Currency PorcentajeRecargo() const { return Currency::fromDouble(FPorcentajeRecargo); }
  TIndicadorFacturacionExencion IndicadorExento() const { return FExento; }
  const QString& CodigoReemplazo() const { return FCodigoReemplazo; }
  void SetCodigoReemplazo(const QString& v);
  const QString& TipoCodigoReemplazo() const { return FTipoCodigoReemplazo; }
  void SetTipoCodigoReemplazo(const QString& v);
  const QString& DescripcionExtendida() const { return FDescripcionExtendida; }
  void SetDescripcionExtendida(const QString& v);
  TTipoIngreso TipoIngreso() const { return FTipoIngreso; }
  void SetTipoIngreso(TTipoIngreso v) { FTipoIngreso = v; }
  int64_t MontoBruto() const { return FMontoBruto; }
  int32_t TipoDocLiq() const { return FTipoDocLiq; }
  void SetTipoDocLiq(int32_t v) { FTipoDocLiq = v; }
  // Change-of-taxpayer product code; nullptr on most lines. The line owns it.
  TProductoCambioSujeto* CPCS() const { return FProductoCambioSujeto.get(); }
  void SetCPCS(std::unique_ptr<TProductoCambioSujeto> v) { FProductoCambioSujeto = std::move(v); }
  Currency BrutoUnitario() const { return FBrutoUnitario; }
  const TListaImpuestos& impuestos() const { return FImpuestos; }

  // Appends the tax; the line takes it only on success. A line that is not taxed raises
  // EVorelinItemExentoNoPuedeTenerImpuestosAdicionales and the tax stays with the caller.
  TImpuesto& AgregarImpuesto(std::unique_ptr<TImpuesto>&& Impuesto);
  // Creates the tax of a registry id with these values and appends it. An id the registry
  // does not hold raises EVorelinImpuestoDesconocido; nothing is added then.
  TImpuesto& AgregarImpuesto(double TasaFija, double TasaVariable, Currency CurrencyValue,
                             const QDate& DateValue, int32_t Id);
  // The tax's amount for this line's quantity and net amount, not stored.
  int64_t CalculaImpuesto(const TImpuesto& Impuesto) const;

 private:
  friend class TCalculaDetalle;
  void CopiarImpuestosDe(const TDetalle& Source);

  Currency FSubtotal;
  Currency FImpuestosAdicionales;
  int32_t FPosicion = 0;
  int32_t FProductoID = 0;
  QString FCodigo;
  QString FDescripcion;
  Currency FCantidad;
  Currency FNetoUnitario;
  Currency FNeto;
  int64_t FIVA = 0;
  QString FUnidadMedida;
  int64_t FDescuento = 0;
  int64_t FRecargo = 0;
  double FPorcentajeDescuento = 0;
  double FPorcentajeRecargo = 0;
  TIndicadorFacturacionExencion FExento = tifAfecto;
  QString FCodigoReemplazo;
  QString FTipoCodigoReemplazo;
  QString FDescripcionExtendida;
  TTipoIngreso FTipoIngreso = tpiNormal;
  int64_t FMontoBruto = 0;
  int32_t FTipoDocLiq = 0;
  std::unique_ptr<TProductoCambioSujeto> FProductoCambioSujeto;
  Currency FBrutoUnitario;
  TListaImpuestos FImpuestos;
};

}  // namespace vorelin
