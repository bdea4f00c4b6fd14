// The blocks of the DTE, written with the fluent builder's discipline: the first child of an
// element as a child, the following ones as siblings, and a mark before descending into a
// sub-element so that the writer comes back to a known place whatever it wrote inside.

#include "core/Formato.h"
#include "core/RUT.h"
#include "core/Utils.h"
#include "core/XMLUtils.h"
#include "model/CodigosAduanas.h"
#include "model/Detalle.h"
#include "model/Documento.h"
#include "model/GuiaDespacho.h"
#include "model/NotaCredito.h"
#include "sii/FluentXmlBuilder.h"
#include "sii/SII_DTE.h"
#include "sii/SII_DTE_Internos.h"

#include <algorithm>

namespace vorelin {

using namespace dte_detalle;

namespace {

// An optional item of a block: the block element is the current position before and after.
void Item(IFluentXmlBuilder& b, const QString& Nombre, const TXMLValue& Valor) {
  // Mark saves the block element and Return restores it, so a run of Items writes siblings under
  // one block; for example, three Items after Extranjero leave NumId, Nacionalidad and IdAdicRecep
  // as its children, and the next AddSibling is a sibling of Extranjero.
  b.Mark().AddChild(Nombre, Valor).Return();
}

// Strictly greater than a default Currency: an equal or smaller value counts as absent, so no
// element is written for it.
bool Positivo(Currency c) {
  return c > Currency();
}

// Customs data that gives the export document a transport block. IdAdicTransp alone does not.
bool TieneDatosAduana(const TDatosAduanas& a) {
  // Any one of these values is enough to write Transporte/Aduana. IdAdicTransp is written only
  // inside a block that another value opened.
  return a.CodModVenta > 0 || a.CodClauVenta > 0 || Positivo(a.TotClauVenta) || a.CodViaTransp > 0 ||
         !a.NombreTransp.isEmpty() || !a.RUTCiaTransp.isEmpty() || !a.NomCiaTransp.isEmpty() ||
         a.CodPtoEmbarque > 0 || a.CodPtoDesemb > 0 || a.Tara > 0 || a.CodUnidMedTara > 0 ||
         Positivo(a.PesoBruto) || a.CodUnidPesoBruto > 0 || Positivo(a.PesoNeto) || a.CodUnidPesoNeto > 0 ||
         !a.Bultos().empty() || Positivo(a.MntFlete) || Positivo(a.MntSeguro) || a.CodPaisRecep > 0 ||
         a.CodPaisDestin > 0;
}

// Trimmed and lower-cased before comparing, so " Contado " gives 1 and "SIN COSTO" gives 3. Any
// other text gives 2, including an empty one.
int FmaPago(const QString& FormaDePago) {
  const QString forma = Trim(FormaDePago).toLower();
  if (forma == QLatin1String("contado")) return 1;
  if (forma == QLatin1String("sin costo")) return 3;
  return 2;
}

// The currency name of a customs code; a code the table does not hold is refused.
QString SiglaMonedaConocida(int32_t Codigo) {
  // An empty name from the table means the code is unknown. The build stops here rather than
  // writing an empty TpoMoneda.
  const QString sigla = ObtenerSiglaMoneda(Codigo);
  if (sigla.isEmpty()) throw Exception(QString::fromUtf8("Código de Moneda inválido (%1)").arg(Codigo));
  return sigla;
}

}  // namespace

// ---- IdDoc ----------------------------------------------------------------------------------

void TSII_DTE::EscribirIdDoc(IFluentXmlBuilder& b) const {
  // Expects the builder positioned on IdDoc, so TipoDTE becomes its first child and the other
  // values become siblings of it.
  const TTipoDocumento tipo = FDoc->TipoDocumentoID();
  const bool boleta = EsBoleta(*FDoc);
  b.AddChild(QStringLiteral("TipoDTE"), GetTipoDTE())
      .AddSibling(QStringLiteral("Folio"), static_cast<long long>(FDoc->NumeroDeFolio()))
      .AddSibling(QStringLiteral("FchEmis"), DateToXMLText(FDoc->Fecha()));
  // Only dispatch guides reach this. An internal transfer omits TipoDespacho, but every guide
  // writes IndTraslado with the numeric value of its reason.
  if (const auto* guia = dynamic_cast<const TGuiaDespacho*>(FDoc)) {
    if (guia->MotivoGuia() != mgTrasladoInterno)
      b.AddSibling(QStringLiteral("TipoDespacho"), static_cast<int>(guia->TipoDespacho()));
    b.AddSibling(QStringLiteral("IndTraslado"), static_cast<int>(guia->MotivoGuia()));
  }
  // The indicator's enum value is written as its number; the unspecified value writes nothing.
  if (FDoc->IndicadorServicio() != tisNoEspecificado)
    b.AddSibling(QStringLiteral("IndServicio"), static_cast<int>(FDoc->IndicadorServicio()));
  // Boletas carry neither MntBruto nor FmaPago. Other documents write MntBruto=1 only when their
  // amounts are gross.
  if (!boleta && FDoc->MontosBrutos()) b.AddSibling(QStringLiteral("MntBruto"), 1);
  if (!boleta) b.AddSibling(QStringLiteral("FmaPago"), FmaPago(FDoc->FormaDePago()));
  // Written for any document whose customs data has a positive export payment form, not only for
  // export kinds.
  if (FDoc->DatosAduanas().FmaPagExp > 0)
    b.AddSibling(QStringLiteral("FmaPagExp"), FDoc->DatosAduanas().FmaPagExp);
  const QDate vencimiento = FDoc->FechaVencimiento();
  // The due-date range is checked only for invoices and exempt invoices. An invalid date skips
  // both the check and FchVenc. A due date of 2051-01-01 raises EVorelinFechaInvalida.
  if ((tipo == tdFacturaElectronica || tipo == tdFacturaExentaElectronica) && vencimiento.isValid()) {
    if (vencimiento < QDate(2002, 8, 1) || vencimiento > QDate(2050, 12, 31))
      throw EVorelinFechaInvalida(
          QStringLiteral(
              "No se pude emitir documento con fecha de vencimiento anterior al 2002-08-01 o posterior "
              "al 2050-12-31 (valor especificado: %1)")
              .arg(FormatoFecha(false, vencimiento)));
    b.AddSibling(QStringLiteral("FchVenc"), DateToXMLText(vencimiento));
  }
  // Back to IdDoc: the issuer follows it.
  b.Up();
}

// ---- Issuer and receiver --------------------------------------------------------------------

void TSII_DTE::EscribirEmisorReceptor(IFluentXmlBuilder& b) {
  const TEmpresa* emisor = FDoc->Emisor();
  // Both parties are required before anything is written under Emisor.
  if (!emisor) throw EVorelinDocumentoInvalido(QStringLiteral("El documento no tiene emisor"));
  const TEmpresa* receptor = FDoc->Cliente();
  if (!receptor) throw EVorelinDocumentoInvalido(QStringLiteral("El documento no tiene receptor"));
  const bool boleta = EsBoleta(*FDoc);

  // The mark is taken on Emisor, so the Return below comes back to it and Receptor is added as its
  // sibling. Texts are cut with Primeros to the lengths given here.
  b.AddSibling(QStringLiteral("Emisor"))
      .Mark()
      .AddChild(QStringLiteral("RUTEmisor"), emisor->RutFormatoDTE())
      .AddSibling(boleta ? QStringLiteral("RznSocEmisor") : QStringLiteral("RznSoc"),
                  Primeros(emisor->RazonSocial(), 40));
  // Boletas name the issuer RznSocEmisor and carry no GiroEmis or Acteco.
  if (!boleta)
    b.AddSibling(QStringLiteral("GiroEmis"), Primeros(emisor->Giro(), 40))
        .AddSibling(QStringLiteral("Acteco"), emisor->CodigoActividadEconomica());
  b.AddSibling(QStringLiteral("DirOrigen"), Primeros(emisor->Direccion(), 80))
      .AddSibling(QStringLiteral("CmnaOrigen"), Primeros(emisor->Comuna(), 20))
      .AddSibling(QStringLiteral("CiudadOrigen"), Primeros(emisor->Ciudad(), 20));
  // The seller's code is not used: always empty.
  if (!boleta) b.AddSibling(QStringLiteral("CdgVendedor"));
  b.Return();

  // The mark is on Receptor, so after the closing Return the caller's next sibling follows
  // Receptor.
  b.AddSibling(QStringLiteral("Receptor"))
      .Mark()
      .AddChild(QStringLiteral("RUTRecep"), receptor->RutFormatoDTE());
  if (!receptor->CdgIntRecep().isEmpty())
    b.AddSibling(QStringLiteral("CdgIntRecep"), Primeros(receptor->CdgIntRecep(), 20));
  b.AddSibling(QStringLiteral("RznSocRecep"), Primeros(receptor->RazonSocial(), 100));
  // From here on, a failure reports the issuer and receiver as the last step completed.
  FPaso = QStringLiteral("Emisor y Receptor");
  // Extranjero is written only for export documents, and only when at least one of the three
  // values is non-empty.
  if (EsExportacion(*FDoc)) {
    FPaso = QStringLiteral("Agregando informacion extranjero");
    const QString numId = receptor->NumeroIdentificacionReceptorExtranjero();
    const QString nacionalidad = receptor->NacionalidadReceptorExtranjero();
    const QString idAdicional = receptor->IdentificadorAdicionalReceptorExtranjero();
    if (!numId.isEmpty() || !nacionalidad.isEmpty() || !idAdicional.isEmpty()) {
      b.AddSibling(QStringLiteral("Extranjero"));
      if (!numId.isEmpty()) Item(b, QStringLiteral("NumId"), numId);
      if (!nacionalidad.isEmpty()) Item(b, QStringLiteral("Nacionalidad"), nacionalidad);
      // The SII's export schema names the additional identifier IdAdicRecep.
      if (!idAdicional.isEmpty()) Item(b, QStringLiteral("IdAdicRecep"), idAdicional);
    }
  }
  // The rest of the receiver's data are siblings of Extranjero when it was written, because each
  // Item returned to Extranjero.
  if (!boleta) b.AddSibling(QStringLiteral("GiroRecep"), Primeros(receptor->Giro(), 40));
  if (!receptor->Contacto().isEmpty())
    b.AddSibling(QStringLiteral("Contacto"), Primeros(receptor->Contacto(), 20));
  b.AddSibling(QStringLiteral("DirRecep"), Primeros(receptor->Direccion(), 80))
      .AddSibling(QStringLiteral("CmnaRecep"), Primeros(receptor->Comuna(), 20))
      .AddSibling(QStringLiteral("CiudadRecep"), Primeros(receptor->Ciudad(), 20));
  b.Return();
}

// ---- Transport ------------------------------------------------------------------------------

void TSII_DTE::EscribirTransporte(IFluentXmlBuilder& b) {
  // Export documents write only the customs branch and then return. A TTransporte on the document
  // is ignored for them, and FPaso is set even when no block was written.
  if (EsExportacion(*FDoc)) {
    const TDatosAduanas& a = FDoc->DatosAduanas();
    if (TieneDatosAduana(a)) {
      // The mark is taken before Transporte, so the closing Return goes back to the element that
      // was current on entry. Items then hang under Aduana.
      b.Mark().AddSibling(QStringLiteral("Transporte")).AddChild(QStringLiteral("Aduana"));
      if (a.CodModVenta > 0) Item(b, QStringLiteral("CodModVenta"), a.CodModVenta);
      if (a.CodClauVenta > 0) Item(b, QStringLiteral("CodClauVenta"), a.CodClauVenta);
      if (Positivo(a.TotClauVenta)) Item(b, QStringLiteral("TotClauVenta"), a.TotClauVenta);
      if (a.CodViaTransp > 0) Item(b, QStringLiteral("CodViaTransp"), a.CodViaTransp);
      if (!a.NombreTransp.isEmpty()) Item(b, QStringLiteral("NombreTransp"), a.NombreTransp);
      if (!a.RUTCiaTransp.isEmpty()) Item(b, QStringLiteral("RUTCiaTransp"), a.RUTCiaTransp);
      if (!a.NomCiaTransp.isEmpty()) Item(b, QStringLiteral("NomCiaTransp"), a.NomCiaTransp);
      if (!a.IdAdicTransp.isEmpty()) Item(b, QStringLiteral("IdAdicTransp"), a.IdAdicTransp);
      if (a.CodPtoEmbarque > 0) {
        Item(b, QStringLiteral("CodPtoEmbarque"), a.CodPtoEmbarque);
        // The port code is always written. Its abbreviation is added only when the table knows it.
        const QString sigla = ObtenerSiglaPuerto(a.CodPtoEmbarque);
        if (!sigla.isEmpty()) Item(b, QStringLiteral("IdAdicPtoEmb"), sigla);
      }
      if (a.CodPtoDesemb > 0) {
        Item(b, QStringLiteral("CodPtoDesemb"), a.CodPtoDesemb);
        const QString sigla = ObtenerSiglaPuerto(a.CodPtoDesemb);
        if (!sigla.isEmpty()) Item(b, QStringLiteral("IdAdicPtoDesemb"), sigla);
      }
      if (a.Tara > 0) Item(b, QStringLiteral("Tara"), a.Tara);
      if (a.CodUnidMedTara > 0) Item(b, QStringLiteral("CodUnidMedTara"), a.CodUnidMedTara);
      if (Positivo(a.PesoBruto)) Item(b, QStringLiteral("PesoBruto"), a.PesoBruto);
      if (a.CodUnidPesoBruto > 0) Item(b, QStringLiteral("CodUnidPesoBruto"), a.CodUnidPesoBruto);
      if (Positivo(a.PesoNeto)) Item(b, QStringLiteral("PesoNeto"), a.PesoNeto);
      if (a.CodUnidPesoNeto > 0) Item(b, QStringLiteral("CodUnidPesoNeto"), a.CodUnidPesoNeto);
      if (!a.Bultos().empty()) {
        // TotBultos is the sum of CantBultos over every package, written before the packages
        // themselves. Packages of 3 and 5 give 8.
        long long total = 0;
        for (const auto& p : a.Bultos()) total += p->CantBultos;
        Item(b, QStringLiteral("TotBultos"), total);
        for (const auto& p : a.Bultos()) {
          // Each TipoBultos is a child of Aduana. Return puts the builder back on Aduana before
          // the next package or item.
          b.Mark()
              .AddChild(QStringLiteral("TipoBultos"))
              .AddChild(QStringLiteral("CodTpoBultos"), p->CodTpoBultos)
              .AddSibling(QStringLiteral("CantBultos"), p->CantBultos);
          if (!p->Marcas.isEmpty()) b.AddSibling(QStringLiteral("Marcas"), p->Marcas);
          if (!p->IdContainer.isEmpty()) b.AddSibling(QStringLiteral("IdContainer"), p->IdContainer);
          if (!p->Sello.isEmpty()) b.AddSibling(QStringLiteral("Sello"), p->Sello);
          if (!p->EmisorSello.isEmpty()) b.AddSibling(QStringLiteral("EmisorSello"), p->EmisorSello);
          b.Return();
        }
      }
      if (Positivo(a.MntFlete)) Item(b, QStringLiteral("MntFlete"), a.MntFlete);
      if (Positivo(a.MntSeguro)) Item(b, QStringLiteral("MntSeguro"), a.MntSeguro);
      if (a.CodPaisRecep > 0) Item(b, QStringLiteral("CodPaisRecep"), a.CodPaisRecep);
      if (a.CodPaisDestin > 0) Item(b, QStringLiteral("CodPaisDestin"), a.CodPaisDestin);
      b.Return();
    }
    FPaso = QStringLiteral("Datos aduana");
    return;
  }
  const TTransporte* t = FDoc->transporte();
  // A settlement invoice never gets a transport block, even when the document has one; a document
  // without one gets none either.
  if (!t || FDoc->TipoDocumentoID() == tdLiquidacionFacturaElectronica) return;
  b.Mark().AddSibling(QStringLiteral("Transporte"));
  if (!t->Patente().isEmpty()) Item(b, QStringLiteral("Patente"), t->Patente());
  if (t->RutTransportista() > 0)
    Item(b, QStringLiteral("RUTTrans"), TRUT::RutAsStringFormatoDTE(t->RutTransportista()));
  // Chofer is written only when the driver's RUT is positive, so a driver's name without a RUT is
  // dropped.
  if (t->RutChofer() > 0) {
    b.Mark()
        .AddChild(QStringLiteral("Chofer"))
        .AddChild(QStringLiteral("RUTChofer"), TRUT::RutAsStringFormatoDTE(t->RutChofer()));
    if (!t->NombreChofer().isEmpty()) b.AddSibling(QStringLiteral("NombreChofer"), t->NombreChofer());
    b.Return();
  }
  if (!t->DireccionDestino().isEmpty()) Item(b, QStringLiteral("DirDest"), t->DireccionDestino());
  if (!t->ComunaDestino().isEmpty()) Item(b, QStringLiteral("CmnaDest"), t->ComunaDestino());
  if (!t->CiudadDestino().isEmpty()) Item(b, QStringLiteral("CiudadDest"), t->CiudadDestino());
  b.Return();
}

// ---- Totals ---------------------------------------------------------------------------------

void TSII_DTE::EscribirTotales(IFluentXmlBuilder& b) {
  const TTipoDocumento tipo = FDoc->TipoDocumentoID();
  const bool boleta = EsBoleta(*FDoc);
  const bool exportacion = EsExportacion(*FDoc);
  const TDatosAduanas& aduanas = FDoc->DatosAduanas();

  // The mark is on Totales: Items write its children and the final Return comes back to it, ready
  // for OtraMoneda.
  b.AddSibling(QStringLiteral("Totales")).Mark();
  FPaso = QStringLiteral("Agregando totales");
  // Export documents only. A positive code the table does not know aborts the build.
  if (exportacion && aduanas.TpoMoneda > 0)
    Item(b, QStringLiteral("TpoMoneda"), SiglaMonedaConocida(aduanas.TpoMoneda));
  if (IncluyeMontos()) {
    // Export totals have no net amount. When TpoMoneda and MntNeto are both absent, MntExe becomes
    // the first child of Totales.
    if (!exportacion) Item(b, QStringLiteral("MntNeto"), static_cast<long long>(FDoc->Neto()));
    b.AddChild(QStringLiteral("MntExe"), static_cast<long long>(FDoc->Exento()));
    // Exempt kinds write no VAT. Boletas write IVA only when positive and never TasaIVA; other
    // documents write both, even when the VAT is zero.
    if (!EsTipoExento(tipo)) {
      if (boleta) {
        if (FDoc->IVA() > 0) b.AddSibling(QStringLiteral("IVA"), static_cast<long long>(FDoc->IVA()));
      } else {
        b.AddSibling(QStringLiteral("TasaIVA"), FDoc->PorcentajeIVA())
            .AddSibling(QStringLiteral("IVA"), static_cast<long long>(FDoc->IVA()));
      }
    }
    // A settlement declares all its VAT as third parties': IVAProp is 0 and IVATerc is the
    // document's VAT.
    if (tipo == tdLiquidacionFacturaElectronica)
      b.AddSibling(QStringLiteral("IVAProp"), 0)
          .AddSibling(QStringLiteral("IVATerc"), static_cast<long long>(FDoc->IVA()));
    if (!boleta) {
      // One ImptoReten per tax-table entry. MontoImp is raised to at least 1, so an entry of 0 is
      // written as 1.
      for (const auto& [codigo, entrada] : FDoc->TablaImpuestos()) {
        b.AddSibling(QStringLiteral("ImptoReten"))
            .Mark()
            .AddChild(QStringLiteral("TipoImp"), entrada->Codigo)
            .AddSibling(QStringLiteral("MontoImp"),
                        static_cast<long long>(std::max<int64_t>(entrada->Monto, 1)))
            .Return();
      }
      // The commission totals are written only when some value is non-zero, and each value only
      // when non-zero; negative values are written as they are.
      if (FDoc->NetoComisiones() != 0 || FDoc->ExentoComisiones() != 0 || FDoc->IVAComisiones() != 0) {
        b.AddSibling(QStringLiteral("Comisiones")).Mark();
        if (FDoc->NetoComisiones() != 0)
          Item(b, QStringLiteral("ValComNeto"), static_cast<long long>(FDoc->NetoComisiones()));
        if (FDoc->ExentoComisiones() != 0)
          Item(b, QStringLiteral("ValComExe"), static_cast<long long>(FDoc->ExentoComisiones()));
        if (FDoc->IVAComisiones() != 0)
          Item(b, QStringLiteral("ValComIVA"), static_cast<long long>(FDoc->IVAComisiones()));
        b.Return();
      }
    }
    b.AddSibling(QStringLiteral("MntTotal"), static_cast<long long>(FDoc->Total()));
    // MontoPeriodo is written only together with a non-zero non-billable amount.
    if (FDoc->MontoNoFacturable() != 0)
      b.AddSibling(QStringLiteral("MontoNF"), static_cast<long long>(FDoc->MontoNoFacturable()))
          .AddSibling(QStringLiteral("MontoPeriodo"), static_cast<long long>(FDoc->MontoPeriodo()));
  } else if (exportacion) {
    // An export note that corrects texts: the export branch's totals have no net or VAT.
    b.AddChild(QStringLiteral("MntExe"), 0).AddSibling(QStringLiteral("MntTotal"), 0);
  } else {
    // A note that only corrects texts writes zero amounts in the order of the ordinary totals. The
    // exempt invoice alone omits TasaIVA.
    b.AddChild(QStringLiteral("MntNeto"), 0).AddSibling(QStringLiteral("MntExe"), 0);
    if (tipo != tdFacturaExentaElectronica) b.AddSibling(QStringLiteral("TasaIVA"), FDoc->PorcentajeIVA());
    b.AddSibling(QStringLiteral("IVA"), 0).AddSibling(QStringLiteral("MntTotal"), 0);
  }
  b.Return();

  // These checks run after Totales is written, but a throw still aborts the whole build. A zero
  // currency code or a zero exchange rate refuses the export.
  if (!exportacion) return;
  const TOtraMoneda& otra = aduanas.OtraMoneda();
  if (otra.TpoMoneda == 0)
    throw EVorelinDocumentoInvalido(
        QString::fromUtf8("Documento de Exportación debe contener información de otra moneda"));
  if (otra.TpoCambio.isZero())
    throw EVorelinDocumentoInvalido(
        QStringLiteral("Documento con otra moneda (%1) pero no especifica tipo de cambio")
            .arg(otra.TpoMoneda));
  // The mark on Totales makes OtraMoneda its sibling, and Return leaves the builder on Totales for
  // the caller.
  b.Mark()
      .AddSibling(QStringLiteral("OtraMoneda"))
      .AddChild(QStringLiteral("TpoMoneda"), ObtenerSiglaMoneda(otra.TpoMoneda))
      .AddSibling(QStringLiteral("TpoCambio"), otra.TpoCambio)
      .AddSibling(QStringLiteral("MntExeOtrMnda"), otra.MntExeOtraMnda)
      .AddSibling(QStringLiteral("MntTotOtrMnda"), otra.MntTotOtrMnda)
      .Return();
}

// ---- Lines ----------------------------------------------------------------------------------

void TSII_DTE::EscribirDetalle(IFluentXmlBuilder& b) const {
  // Evaluated once, so every line of the document uses the same choice.
  const bool montos = IncluyeMontos();
  const bool liquidacion = FDoc->TipoDocumentoID() == tdLiquidacionFacturaElectronica;
  int numero = 0;
  for (const auto& d : FDoc->Items()) {
    ++numero;
    // Line numbers start at 1. An exempt third line with an additional tax reports "línea 3" with
    // its description.
    if (d->IndicadorExento() != tifAfecto && !d->impuestos().empty())
      throw EVorelinItemExentoNoPuedeTenerImpuestosAdicionales(
          QStringLiteral("Un item exento no puede tener impuestos adicionales (línea %1: %2)")
              .arg(numero)
              .arg(d->Descripcion()));
    // Each Detalle is a child of the element current on entry, which Return restores, so every
    // line goes under the same parent.
    b.Mark().AddChild(QStringLiteral("Detalle")).AddChild(QStringLiteral("NroLinDet"), numero);
    // Up to three CdgItem entries, in this order: CPCS when its code is non-zero, INTERNO when the
    // line has a code, and the replacement code only when both its type and its value are set.
    const TProductoCambioSujeto* cpcs = d->CPCS();
    if (cpcs && cpcs->Codigo() != 0)
      b.Mark()
          .AddSibling(QStringLiteral("CdgItem"))
          .AddChild(QStringLiteral("TpoCodigo"), QStringLiteral("CPCS"))
          .AddSibling(QStringLiteral("VlrCodigo"), cpcs->Codigo())
          .Return();
    if (!d->Codigo().isEmpty())
      b.Mark()
          .AddSibling(QStringLiteral("CdgItem"))
          .AddChild(QStringLiteral("TpoCodigo"), QStringLiteral("INTERNO"))
          .AddSibling(QStringLiteral("VlrCodigo"), Primeros(d->Codigo(), 35))
          .Return();
    if (!d->TipoCodigoReemplazo().isEmpty() && !d->CodigoReemplazo().isEmpty())
      b.Mark()
          .AddSibling(QStringLiteral("CdgItem"))
          .AddChild(QStringLiteral("TpoCodigo"), Primeros(d->TipoCodigoReemplazo(), 10))
          .AddSibling(QStringLiteral("VlrCodigo"), Primeros(d->CodigoReemplazo(), 35))
          .Return();
    // Only settlement invoices carry TpoDocLiq on their lines.
    if (liquidacion) b.AddSibling(QStringLiteral("TpoDocLiq"), d->TipoDocLiq());
    // IndExe before Retenedor, in the order of the SII's schema.
    if (d->IndicadorExento() != tifAfecto)
      b.AddSibling(QStringLiteral("IndExe"), static_cast<int>(d->IndicadorExento()));
    // The line is marked as withheld by the agent only when its CPCS says so.
    if (cpcs && cpcs->Retenedor())
      b.Mark()
          .AddSibling(QStringLiteral("Retenedor"))
          .AddChild(QStringLiteral("IndAgente"), QStringLiteral("R"))
          .Return();
    b.AddSibling(QStringLiteral("NmbItem"), d->Descripcion());
    // Every negative tax is appended to the extended description, separated by ", ". A description
    // "Caja" with one negative tax gives "Caja, <tax name> negative of 1.000 (<amount as
    // FormatoMoneda writes it>)".
    QString dsc = d->DescripcionExtendida();
    for (const auto& imp : d->impuestos()) {
      if (!(imp->Monto() < Currency())) continue;
      if (!dsc.isEmpty()) dsc += QStringLiteral(", ");
      dsc +=
          QStringLiteral("%1 negativo de 1.000 (%2)").arg(imp->Nombre(), FormatoMoneda(imp->Monto(), true));
    }
    if (!dsc.isEmpty()) b.AddSibling(QStringLiteral("DscItem"), dsc);
    if (montos) {
      // A zero quantity writes no QtyItem.
      if (!d->Cantidad().isZero()) b.AddSibling(QStringLiteral("QtyItem"), d->Cantidad());
      // With a CPCS product, its first unit replaces the line's. The unit is trimmed and cut to 4
      // characters, and an empty result writes nothing.
      const QString unidad = Primeros(Trim(cpcs ? cpcs->UnidadMedida1() : d->UnidadMedida()), 4);
      if (!unidad.isEmpty()) b.AddSibling(QStringLiteral("UnmdItem"), unidad);
      // Price, discount and surcharge appear only with a positive unit price. Each of discount and
      // surcharge writes its percentage and its amount together.
      if (Positivo(d->NetoUnitario())) {
        b.AddSibling(QStringLiteral("PrcItem"), d->NetoUnitario());
        if (d->Descuento() > 0)
          b.AddSibling(QStringLiteral("DescuentoPct"), FormatoDecimalXML(d->PorcentajeDescuento().toDouble()))
              .AddSibling(QStringLiteral("DescuentoMonto"), static_cast<long long>(d->Descuento()));
        if (d->Recargo() > 0)
          b.AddSibling(QStringLiteral("RecargoPct"), FormatoDecimalXML(d->PorcentajeRecargo().toDouble()))
              .AddSibling(QStringLiteral("RecargoMonto"), static_cast<long long>(d->Recargo()));
      }
      // Every additional tax of the line is listed, negative ones included.
      for (const auto& imp : d->impuestos()) b.AddSibling(QStringLiteral("CodImpAdic"), imp->Codigo());
      // The line amount is the rounded net, written as a whole number.
      b.AddSibling(QStringLiteral("MontoItem"), static_cast<long long>(RedondearMonto(d->Neto())));
    } else {
      // A text-correcting note keeps only a zero MontoItem: no quantity, unit or price.
      b.AddSibling(QStringLiteral("MontoItem"), 0);
    }
    b.Return();
  }
}

// ---- Global discounts and surcharges, informative subtotals ----------------------------------

void TSII_DTE::EscribirDescuentosRecargos(IFluentXmlBuilder& b) const {
  // One counter for both kinds: discounts are numbered first and surcharges continue after them,
  // so two discounts and one surcharge give NroLinDR 1, 2 and then 3 with TpoMov R.
  int numero = 0;
  const auto escribir = [&](TDescuento& e, const QString& TpoMov) {
    b.Mark()
        .AddChild(QStringLiteral("DscRcgGlobal"))
        .AddChild(QStringLiteral("NroLinDR"), ++numero)
        .AddSibling(QStringLiteral("TpoMov"), TpoMov)
        .AddSibling(QStringLiteral("GlosaDR"), e.Glosa())
        .AddSibling(QStringLiteral("TpoValor"),
                    e.TipoValor() == tpdPorcentaje ? QStringLiteral("%") : QStringLiteral("$"))
        .AddSibling(QStringLiteral("ValorDR"), FormatoDecimalXML(e.Valor().toDouble()));
    // IndExeDR is written only for an exempt discount or surcharge; the others omit it.
    if (e.IndExe() == tixExento) b.AddSibling(QStringLiteral("IndExeDR"), 1);
    b.Return();
  };
  for (const auto& d : FDoc->Descuentos()) escribir(*d, QStringLiteral("D"));
  for (const auto& r : FDoc->Recargos()) escribir(*r, QStringLiteral("R"));
}

// One SubTotInfo per tax-table entry, numbered from 1. Unlike MontoImp, the amount is written as
// it stands, even zero.
void TSII_DTE::EscribirSubTotInfo(IFluentXmlBuilder& b) const {
  int numero = 0;
  for (const auto& [codigo, entrada] : FDoc->TablaImpuestos())
    b.Mark()
        .AddChild(QStringLiteral("SubTotInfo"))
        .AddChild(QStringLiteral("NroSTI"), ++numero)
        .AddSibling(QStringLiteral("GlosaSTI"), entrada->Nombre)
        .AddSibling(QStringLiteral("SubTotAdicSTI"), static_cast<long long>(entrada->Monto))
        .Return();
}

// ---- References and commissions --------------------------------------------------------------

void TSII_DTE::EscribirReferencias(IFluentXmlBuilder& b) const {
  // The credit-note cast also matches any type derived from TNotaCredito.
  const bool boleta = EsBoleta(*FDoc);
  const auto* nota = dynamic_cast<const TNotaCredito*>(FDoc);
  int numero = 0;
  for (const auto& a : FDoc->Attachments()) {
    ++numero;
    b.Mark().AddChild(QStringLiteral("Referencia")).AddChild(QStringLiteral("NroLinRef"), numero);
    // A boleta reference carries only the reference type as CodRef and the reason, cut to 90.
    if (boleta) {
      b.AddSibling(QStringLiteral("CodRef"), a->TipoDocRef())
          .AddSibling(QStringLiteral("RazonRef"), Primeros(a->RazonReferencia(), 90));
      b.Return();
      continue;
    }
    // The type is cut to 3 characters.
    const QString tipo = Primeros(a->TipoDocRef(), 3);
    // A reference to a kind that has no SII code (a quotation, a document not issued to the SII)
    // would be refused by the SII or misread as another document.
    int64_t codigo = 0;
    // Only a type that parses as an integer is checked: "0" or "-1" is refused, "33" passes, and a
    // non-numeric type such as "SET" is written as it is.
    if (ParseInt64(tipo, codigo) && codigo <= 0)
      throw EVorelinDocumentoInvalido(
          QString::fromUtf8("La referencia %1 es a un tipo de documento sin código SII (%2)")
              .arg(numero)
              .arg(tipo));
    b.AddSibling(QStringLiteral("TpoDocRef"), tipo);
    if (a->ReferenciaGlobal()) b.AddSibling(QStringLiteral("IndGlobal"), 1);
    b.AddSibling(QStringLiteral("FolioRef"), Primeros(a->DocRef(), 18))
        .AddSibling(QStringLiteral("FchRef"), DateToXMLText(a->FechaReferencia()));
    // CodRef is written only for credit notes and only for numeric types. Every such reference
    // takes the same code, the note's reason.
    if (nota && IsNumeric(tipo)) b.AddSibling(QStringLiteral("CodRef"), static_cast<int>(nota->Motivo()));
    b.AddSibling(QStringLiteral("RazonRef"), Primeros(a->RazonReferencia(), 90));
    b.Return();
  }
}

// Numbered from 1. Any movement that is not a commission is written as O.
void TSII_DTE::EscribirComisiones(IFluentXmlBuilder& b) const {
  int numero = 0;
  for (const auto& c : FDoc->ComisionesYOtrosCargos()) {
    b.Mark()
        .AddChild(QStringLiteral("Comisiones"))
        .AddChild(QStringLiteral("NroLinCom"), ++numero)
        .AddSibling(QStringLiteral("TipoMovim"),
                    c->TipoMovimiento == tcComision ? QStringLiteral("C") : QStringLiteral("O"))
        .AddSibling(QStringLiteral("Glosa"), Primeros(c->Glosa, 60));
    // A zero or negative rate is omitted, but the three amounts below are always written, zeros
    // included.
    if (c->TasaComision > 0) b.AddSibling(QStringLiteral("TasaComision"), c->TasaComision);
    b.AddSibling(QStringLiteral("ValComNeto"), static_cast<long long>(c->ValComNeto))
        .AddSibling(QStringLiteral("ValComExe"), static_cast<long long>(c->ValComExe))
        .AddSibling(QStringLiteral("ValComIVA"), static_cast<long long>(c->ValComIVA))
        .Return();
  }
}

}  // namespace vorelin
