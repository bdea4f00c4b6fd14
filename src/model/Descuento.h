#pragma once
// A global discount or surcharge of a document, and the sum of a list of them for one part
// of the document (taxed or exempt).

#include "base/Currency.h"
#include "base/Exception.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace vorelin {

// The range error of the platform (a value outside what the field accepts).
VORELIN_DECLARE_EXCEPTION(ERangeError, Exception);

enum TTipoValorDescuento : uint8_t {
  tpdMontoFijo = 0,   // a fixed amount
  tpdPorcentaje = 1,  // a percentage of the base
};

enum TIndicadorExentoDR : uint8_t {
  tixAfecto = 0,        // applies to the taxed part
  tixExento = 1,        // applies to the exempt part
  tixNoFacturable = 2,  // not invoiced
};

class TDescuento {
 public:
  // Kind, then the value (checked against that kind), then indicator and description.
  TDescuento(TTipoValorDescuento TipoDescuento, Currency Valor, const QString& Glosa,
             TIndicadorExentoDR IndExe);

  Currency Valor() const { return FValor; }
  // Refuses 0 or less, and above 100 for a percentage, with ERangeError; unchanged then.
  void SetValor(Currency v);
  TTipoValorDescuento TipoValor() const { return FTipoDescuento; }
  void SetTipoValor(TTipoValorDescuento v) { FTipoDescuento = v; }
  TIndicadorExentoDR IndExe() const { return FIndExe; }
  void SetIndExe(TIndicadorExentoDR v) { FIndExe = v; }
  // A blank description is replaced by "Sin información" on reading.
  const QString& Glosa();
  // The stored text as it is, for copies that must not change the source.
  const QString& GlosaAlmacenada() const { return FGlosa; }
  void SetGlosa(const QString& v) { FGlosa = v; }

 private:
  Currency FValor;
  TTipoValorDescuento FTipoDescuento = tpdMontoFijo;
  TIndicadorExentoDR FIndExe = tixAfecto;
  QString FGlosa;
};

using TListaDescuentos = std::vector<std::unique_ptr<TDescuento>>;

// Sum of the entries of one class: fixed amounts as they are, percentages of Base; each
// addition rounded to four decimals, ties to even.
Currency SumaDescuentos(const TListaDescuentos& Lista, TIndicadorExentoDR IndExe, Currency Base);

}  // namespace vorelin
