/*
 * Checks a discount or surcharge value against its kind and totals a list of them for one
 * exemption class. Percentages are computed exactly in 128-bit integers on Currency's scaled
 * values.
 */
#include "model/Descuento.h"

#include "core/Utils.h"

namespace vorelin {

namespace {

// Base × Porcentaje / 100 from the exact product, rounded once to four decimals, ties to even.
Currency PorcentajeDe(Currency Base, Currency Porcentaje) {
  // Both scaled values carry the scale, so their product carries it twice. Dividing by Scale × 100
  // removes one scale and applies the percent. __int128 holds any product of two int64 values.
  const __int128 producto = static_cast<__int128>(Base.scaled()) * Porcentaje.scaled();
  const __int128 divisor = static_cast<__int128>(Currency::Scale) * 100;
  __int128 q = producto / divisor;
  const __int128 r = producto % divisor;
  const __int128 r2 = (r < 0 ? -r : r) * 2;
  // C++ division truncates toward zero, so the step away from zero follows the product's sign. On
  // an exact half, a quotient of 7 becomes 8 while 6 stays 6.
  if (r2 > divisor || (r2 == divisor && (q % 2) != 0)) q += (producto < 0) ? -1 : 1;
  if (q > INT64_MAX || q < INT64_MIN) throw ECurrencyOverflow("money overflow");
  return Currency::fromScaled(static_cast<int64_t>(q));
}

}  // namespace

TDescuento::TDescuento(TTipoValorDescuento TipoDescuento, Currency Valor, const QString& Glosa,
                       TIndicadorExentoDR IndExe) {
  // The kind is set before the value so that the 100% cap is checked against the kind given here.
  SetTipoValor(TipoDescuento);
  SetValor(Valor);
  SetIndExe(IndExe);
  SetGlosa(Glosa);
}

void TDescuento::SetValor(Currency v) {
  if (v <= Currency()) throw ERangeError(QString::fromUtf8("Descuento debe ser un número positivo"));
  if (FTipoDescuento == tpdPorcentaje && v > Currency::fromInt(100))
    throw ERangeError(QString::fromUtf8("Descuento en porcentaje no puede ser mayor a 100%"));
  FValor = v;
}

const QString& TDescuento::Glosa() {
  // The replacement is written into the field, so after one read GlosaAlmacenada returns "Sin
  // información" too.
  if (Trim(FGlosa).isEmpty()) FGlosa = QString::fromUtf8("Sin información");
  return FGlosa;
}

Currency SumaDescuentos(const TListaDescuentos& Lista, TIndicadorExentoDR IndExe, Currency Base) {
  Currency suma;
  for (const auto& d : Lista) {
    // Only entries of the asked class count; tixNoFacturable entries are summed only when that
    // class is requested.
    if (d->IndExe() != IndExe) continue;
    if (d->TipoValor() == tpdMontoFijo)
      suma += d->Valor();
    else
      suma += PorcentajeDe(Base, d->Valor());
  }
  return suma;
}

}  // namespace vorelin
