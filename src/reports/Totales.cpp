/*
 * Computes the totals rows of a document and lays them out in a report. CalcularTotales refreshes
 * the document's tax summary, then appends rows in a fixed order: discounts and charges, net,
 * exempt, VAT or retained VAT, additional taxes by code, commissions, the non-billable amount,
 * Total and the period amount. AgregarTotalizadores takes that list and clones the template's two
 * model text objects once per row, captions on the left and amounts on the right, stacking each
 * row under the previous one. It removes the objects of an earlier build first, so running it
 * again on the same copy replaces the block.
 */
#include "reports/Totales.h"

#include "core/Formato.h"
#include "core/Utils.h"
#include "model/Documento.h"
#include "model/ImpuestosFactory.h"
#include "platform/report/Report.h"

namespace vorelin {

namespace {

// A percentage without decimals, rounded half away from zero ("19", "9").
QString Pct(double v) {
  return FormatDouble(v, 0);
}

// Wraps the document's whole-peso amounts as Currency, so they share one row type with the
// discount and charge amounts, which are already Currency.
Currency Pesos(int64_t v) {
  return Currency::fromInt(v);
}

}  // namespace

// Discount and charge rows appear only when nonzero; Total is the one row added unconditionally.
TTotales CalcularTotales(TDocumento& d) {
  TTotales t;
  if (!d.DescuentosAfectos().isZero())
    t.AgregarLineaTotal(QStringLiteral("Descuentos Afectos"), d.DescuentosAfectos());
  if (!d.DescuentosExentos().isZero())
    t.AgregarLineaTotal(QStringLiteral("Descuentos Exentos"), d.DescuentosExentos());
  if (!d.RecargosAfectos().isZero())
    t.AgregarLineaTotal(QStringLiteral("Recargos Afectos"), d.RecargosAfectos());
  if (!d.RecargosExentos().isZero())
    t.AgregarLineaTotal(QStringLiteral("Recargos Exentos"), d.RecargosExentos());
  const TTipoDocumento tipo = d.TipoDocumentoID();
  // Exempt invoices never get a Neto row, even with a nonzero net. The same flag also gates the
  // plain VAT branch below.
  const bool tieneNeto = d.Neto() != 0 && tipo != tdFacturaExentaElectronica && tipo != tdFacturaExenta;
  if (tieneNeto) t.AgregarLineaTotal(QStringLiteral("Neto"), Pesos(d.Neto()));
  if (d.Exento() != 0) t.AgregarLineaTotal(QStringLiteral("Exento"), Pesos(d.Exento()));

  // Runs before the rate and TablaImpuestos are read, so both reflect the document's current
  // lines.
  d.RefrescaTotalesImpuestos();
  const double tasa = d.GetPorcentajeIVA();
  // With retained VAT, for example a rate of 19 and 10 retained, the rows are "10% IVA a retener",
  // then "9% no retenido" (IVA minus the retained part), a separator, "=" with the total including
  // retained VAT, and "Menos: 10% IVA retenido". When the whole rate is retained, the "no
  // retenido" row is left out.
  if (d.IVARetenido() != 0) {
    const double retenido = d.PorcentajeIVARetenido();
    t.AgregarLineaTotal(QStringLiteral("%1% IVA a retener").arg(Pct(retenido)), Pesos(d.IVARetenido()));
    if (tasa != retenido)
      t.AgregarLineaTotal(QStringLiteral("%1% no retenido").arg(Pct(tasa - retenido)),
                          Pesos(d.IVA() - d.IVARetenido()));
    // A separator row; its zero amount is never shown. Both renderers draw a line under the
    // previous row instead.
    t.AgregarLineaTotal(QStringLiteral("-"), Currency());
    t.AgregarLineaTotal(QStringLiteral("="), Pesos(d.TotalIncluyeIVARetenido()));
    t.AgregarLineaTotal(QStringLiteral("Menos: %1% IVA retenido").arg(Pct(retenido)), Pesos(d.IVARetenido()));
  } else if (tieneNeto) {
    // Non-recoverable VAT gets its own row before the VAT row when both are nonzero. When both are
    // zero a "% IVA" row with zero is still shown. When only the non-recoverable part is nonzero,
    // only that row appears.
    if (d.IVA() != 0) {
      if (d.IVANoRecuperable() != 0)
        t.AgregarLineaTotal(QStringLiteral("%1% IVA (no recuperable)").arg(Pct(tasa)),
                            Pesos(d.IVANoRecuperable()));
      t.AgregarLineaTotal(QStringLiteral("%1% IVA").arg(Pct(tasa)), Pesos(d.IVA()));
    } else if (d.IVANoRecuperable() == 0) {
      t.AgregarLineaTotal(QStringLiteral("%1% IVA").arg(Pct(tasa)), Pesos(d.IVA()));
    } else {
      t.AgregarLineaTotal(QStringLiteral("%1% IVA (no recuperable)").arg(Pct(tasa)),
                          Pesos(d.IVANoRecuperable()));
    }
  }
  // The summary is keyed by tax code, so these rows come in code order.
  for (const auto& [codigo, resumen] : d.TablaImpuestos()) {
    // Retention entries of the summary are left out of this block.
    if (resumen->Retencion) continue;
    // The printable rate prefixes the tax name only when the code has one, for example "rate
    // name"; otherwise the name stands alone.
    const QString tasaTexto = TasaImprimibleCodigoSII(resumen->Codigo);
    t.AgregarLineaTotal(tasaTexto.isEmpty() ? resumen->Nombre : tasaTexto + u' ' + resumen->Nombre,
                        Pesos(resumen->Monto));
  }
  if (d.NetoComisiones() != 0)
    t.AgregarLineaTotal(QStringLiteral("Neto comisiones"), Pesos(d.NetoComisiones()));
  if (d.ExentoComisiones() != 0)
    t.AgregarLineaTotal(QStringLiteral("Exento comisiones"), Pesos(d.ExentoComisiones()));
  // The commissions VAT row is gated on the commission net, not on the VAT amount, so it can show
  // a zero.
  if (d.NetoComisiones() != 0)
    t.AgregarLineaTotal(QStringLiteral("IVA comisiones"), Pesos(d.IVAComisiones()));
  if (d.MontoNoFacturable() != 0)
    t.AgregarLineaTotal(QStringLiteral("Monto no facturable"), Pesos(d.MontoNoFacturable()));
  // Total is last and printed bold, unless a non-billable amount adds "Monto período" after it;
  // that row then becomes the bold one.
  t.AgregarLineaTotal(QStringLiteral("Total"), Pesos(d.Total()));
  if (d.MontoNoFacturable() != 0)
    t.AgregarLineaTotal(QStringLiteral("Monto período"), Pesos(d.MontoPeriodo()));
  return t;
}

void AgregarTotalizadores(TReport& Report, TDocumento& Documento, const QString& ContactoSoporte) {
  TTextObject* modeloIzq = nullptr;
  TTextObject* modeloDer = nullptr;
  const std::vector<TReportObject*> objetos = Report.AllObjects();
  // Works on a snapshot of the pointers, so removing earlier generated objects does not disturb
  // the walk. Because the walk is backwards and later matches overwrite earlier ones, a duplicated
  // model name resolves to the first object in AllObjects order.
  for (auto it = objetos.rbegin(); it != objetos.rend(); ++it) {
    TReportObject* o = *it;
    if (o->Name.startsWith(QLatin1String("dynlblTotales_"), Qt::CaseInsensitive) ||
        o->Name.startsWith(QLatin1String("memoTotales_"), Qt::CaseInsensitive)) {
      Report.RemoveObject(o);
      continue;
    }
    // Only text objects count as models; a picture or other object named "modelLeft" leaves the
    // model missing.
    if (o->Kind() != TReportObject::TKind::Text) continue;
    if (o->Name.compare(QLatin1String("modelLeft"), Qt::CaseInsensitive) == 0)
      modeloIzq = static_cast<TTextObject*>(o);
    else if (o->Name.compare(QLatin1String("modelRight"), Qt::CaseInsensitive) == 0)
      modeloDer = static_cast<TTextObject*>(o);
  }
  if (!modeloIzq || !modeloDer) {
    // The contact is trimmed and HTML-escaped so it appears literally inside the message; a blank
    // contact falls back to generic wording.
    const QString contacto =
        ContactoSoporte.trimmed().isEmpty()
            ? QStringLiteral("soporte técnico")
            : QStringLiteral("soporte (%1)").arg(ContactoSoporte.trimmed().toHtmlEscaped());
    throw EVorelinFaltanEtiquetasModelo(
        QStringLiteral("Faltan etiquetas modelo para totalizadores. Solicite a %1 una plantilla actualizada.")
            .arg(contacto));
  }

  const TTotales filas = CalcularTotales(Documento);
  // Each clone copies the model's font, left, width, height and alignment; only the name, top,
  // text and bold flag vary per row.
  auto crear = [](const TTextObject& modelo, const QString& nombre, double top, const QString& texto,
                  bool negrita) {
    auto t = std::make_unique<TTextObject>();
    t->Name = nombre;
    t->Font = modelo.Font;
    t->Font.Bold = negrita;
    t->Left = modelo.Left;
    t->Width = modelo.Width;
    t->Height = modelo.Height;
    t->Top = top;
    t->HAlign = modelo.HAlign;
    t->VAlign = modelo.VAlign;
    t->WordWrap = false;
    t->Expressions = false;  // captions and amounts are literal text
    t->Visible = true;
    t->Text = texto;
    return t;
  };
  double top = modeloIzq->Top;
  double alturaAcumulada = 0;
  TTextObject* anterior = nullptr;
  for (int i = 0; i < filas.size(); ++i) {
    const TLineaTotal& fila = filas[i];
    const int n = i + 1;
    // Counts every row, separators included, even though separators add no vertical space; the
    // header height below relies on this sum.
    alturaAcumulada += modeloIzq->Height;
    if (fila.EsSeparador()) {
      // A separator becomes a bottom border on the previous amount object, in the right model's
      // font colour. A separator in first position draws nothing.
      if (anterior) {
        anterior->Frame.Bottom = true;
        anterior->Frame.Width = 1;
        anterior->Frame.Color = modeloDer->Font.Color;
      }
      continue;
    }
    // Rows after the first are placed right under the previous amount object, so they follow its
    // top and height rather than the caption's.
    if (anterior) top = anterior->Top + anterior->Height;
    const bool ultima = n == filas.size();
    // Each clone goes into its own model's band, so captions and amounts may sit in different
    // bands.
    modeloIzq->Band()->AddObject(
        crear(*modeloIzq, QStringLiteral("dynlblTotales_%1").arg(n), top, fila.Caption, ultima));
    anterior = static_cast<TTextObject*>(&modeloDer->Band()->AddObject(crear(
        *modeloDer, QStringLiteral("memoTotales_%1").arg(n), top, FormatoMoneda(fila.Total, true), ultima)));
  }
  // The band only grows, never shrinks. For example, 7 rows with a model height of 4 and a model
  // top of 2 need 28 + 4 = 32.
  if (TReportBand* cabecera = Report.FindBand(QStringLiteral("headerTotales"))) {
    cabecera->Visible = true;
    cabecera->Height = std::max(cabecera->Height, alturaAcumulada + 2 * modeloIzq->Top);
  }
}

}  // namespace vorelin
