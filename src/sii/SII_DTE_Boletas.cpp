#include "sii/SII_DTE_Boletas.h"

#include "bindings/EnvioBOLETA_v11.h"
#include "core/RUT.h"
#include "core/Utils.h"
#include "core/VorelinTypes.h"
#include "core/XMLUtils.h"
#include "model/BoletaElectronica.h"
#include "model/Detalle.h"
#include "model/Impuesto.h"
#include "platform/xml/XMLDocument.h"
#include "sii/SII_DTE_Internos.h"
#include "sii/SII_Esquemas.h"
#include "sii/SII_Timbre.h"
#include "sii/SerializacionXML.h"


namespace vorelin {

using namespace dte_detalle;
using namespace EnvioBOLETA_v11;

namespace {

// The generic final consumer, whose receipts carry no receiver data but the tax identifier.
constexpr int32_t kRutConsumidorFinal = 66666666;

// "#.00" with "." as separator: two decimals, halves away from zero.
QString DosDecimales(Currency c) {
  // Integer division truncates toward zero, so negatives are mirrored before adding 50 to round
  // halves away from zero. Scaled 12345 gives 12395/100 = 123, written "1.23". Scaled -12350 gives
  // -(12400/100) = -124, written "-1.24".
  const int64_t v = c.scaled();
  const int64_t centesimos = (v < 0 ? -(-v + 50) : v + 50) / 100;
  const int64_t a = centesimos < 0 ? -centesimos : centesimos;
  return QStringLiteral("%1%2.%3")
      .arg(centesimos < 0 ? QStringLiteral("-") : QString())
      .arg(a / 100)
      .arg(a % 100, 2, 10, QLatin1Char('0'));
}

// A percentage as the schema's PctType holds it: at most two decimals.
double Porcentaje(Currency c) {
  // Uses the same rounding as DosDecimales, kept as a number: scaled 125050 gives 1251 hundredths,
  // returned as 12.51.
  const int64_t v = c.scaled();
  const int64_t centesimos = (v < 0 ? -(-v + 50) : v + 50) / 100;
  return static_cast<double>(centesimos) / 100.0;
}

// The name of an exemption indicator a receipt line cannot carry.
QString NombreIndicador(TIndicadorFacturacionExencion i) {
  // Only three indicators have a readable name; any other value is shown by its numeric value.
  switch (i) {
    case tifGarantiaDepositoEnvases:
      return QStringLiteral("tifGarantiaDepositoEnvases");
    case tifItemNoVenta:
      return QStringLiteral("tifItemNoVenta");
    case tifItemRebajarGuia:
      return QStringLiteral("tifItemRebajarGuia");
    default:
      return QString::number(static_cast<int>(i));
  }
}

// The IndExe of a line; 0 for a taxed line (no IndExe).
uint32_t IndicadorExencion(const TDetalle& d) {
  // Every indicator not listed here, including the three NombreIndicador names, refuses the whole
  // receipt rather than writing an IndExe the schema would reject.
  switch (d.IndicadorExento()) {
    case tifAfecto:
      return 0;
    case tifExento:
      return 1;
    case tifNoFacturable:
      return 2;
    case tifNoFacturableNegativo:
      return 6;
    default:
      throw EVorelinDocumentoInvalido(
          QString::fromUtf8("Indicador exención inválido (%1)").arg(NombreIndicador(d.IndicadorExento())));
  }
}

// A glosa that is blank after trimming gets the default text; otherwise the stored text is used
// untrimmed.
QString GlosaDescuento(const TDescuento& d) {
  // As TDescuento::Glosa reads it, without writing the default into the document.
  return Trim(d.GlosaAlmacenada()).isEmpty() ? QString::fromUtf8("Sin información") : d.GlosaAlmacenada();
}

void ExigirCantidades(const TBoletaElectronica& b) {
  // Exactly kMaximoLineasBoleta lines are still admitted; only more are refused.
  if (b.NumeroLineas() > kMaximoLineasBoleta)
    throw EVorelinDocumentoInvalido(
        QString::fromUtf8("La boleta tiene %1 líneas de detalle; el SII admite a lo más %2")
            .arg(b.NumeroLineas())
            .arg(kMaximoLineasBoleta));
  // Discounts and surcharges share one limit, so ten of each reach 20 and pass, while 21 in any
  // mix are refused.
  const size_t descuentos = b.Descuentos().size() + b.Recargos().size();
  if (descuentos > static_cast<size_t>(kMaximoDescuentosRecargosBoleta))
    throw EVorelinDocumentoInvalido(
        QString::fromUtf8("La boleta tiene %1 descuentos y recargos globales; el SII admite a lo más %2")
            .arg(descuentos)
            .arg(kMaximoDescuentosRecargosBoleta));
}

// The DTE element of the envelope as its own document, without the SII's default namespace it
// has from the envelope (the receipt is signed without namespace, as every DTE), in the
// encoding the engine writes. Refused when a text holds a character XML does not admit.
TXmlDocPtr DTEComoDocumento(const std::shared_ptr<IXMLBOLETADefType>& DTE) {
  // The binding object must also be an XML node so that its underlying node can be copied.
  const auto* nodo = dynamic_cast<const TXMLNode*>(DTE.get());
  if (!nodo) throw EXMLError(QStringLiteral("La boleta no tiene nodo XML"));
  TXmlDocPtr doc = CopiaDTETalComoSeFirmo(nodo->Node());
  // A false result means some text cannot be read back as XML, which would otherwise surface only
  // at signing or sending.
  if (!NormalizarComoSeLee(xmlDocGetRootElement(doc.get())))
    throw EVorelinDocumentoInvalido(
        QString::fromUtf8("La boleta no forma un XML válido (¿un texto con caracteres de control?)"));
  return doc;
}

// Raises EVorelinEsquemaSII naming the first finding of the receipt schema on Doc. Without its
// stamp and signature (Completo false), the findings that only say these are missing are left
// out; the validator's texts are read as they come and translated for the message only.
void ExigirEsquemaBoleta(xmlDoc* Doc, bool Completo) {
  // The schema expects the SII namespace, so validation runs on a namespaced copy and the
  // unnamespaced document Doc stays as it will be signed.
  TXmlDocPtr copia = CopiaEnNamespaceSII(Doc);
  const QList<TErrorEsquemaSII> errores = ValidarEsquemaSII(copia.get(), TEsquemaSII::Boleta, Completo);
  for (qsizetype i = 0; i < errores.size(); ++i) {
    TErrorEsquemaSII e = errores[i];
    // The loop throws on the first finding it does not skip, so at most one finding is reported
    // and the second validation runs at most once.
    if (!Completo) {
      const bool falta = e.Mensaje.startsWith(QLatin1String("Missing child element(s)."));
      if (falta && e.Ruta == QLatin1String("Documento") && e.Mensaje.contains(QLatin1String("}TED"))) continue;
      if (falta && e.Ruta.isEmpty() && e.Mensaje.contains(QLatin1String("}Signature"))) continue;
      // The same finding in the user's words (the validator reports in the same order).
      const QList<TErrorEsquemaSII> traducidos = ValidarEsquemaSII(copia.get(), TEsquemaSII::Boleta, true);
      // If the complete validation reports fewer findings, the original finding is kept as is.
      if (i < traducidos.size()) e = traducidos[i];
    }
    // A finding without a path is reported without the location part of the message.
    if (e.Ruta.isEmpty())
      throw EVorelinEsquemaSII(QStringLiteral("La boleta no cumple el esquema del SII: %1").arg(e.Mensaje));
    throw EVorelinEsquemaSII(
        QStringLiteral("La boleta no cumple el esquema del SII en %1: %2").arg(e.Ruta, e.Mensaje));
  }
}

}  // namespace

TSII_DTE_Boletas::TSII_DTE_Boletas(const TSII_Data* sii_data, const TBoletaElectronica* doc,
                                   TSII_Timbre* timbre, const QDateTime& FechaActual,
                                   const QDateTime& TimeStamp, bool LiberarTimbre)
    : TSII_DTE(sii_data, doc, nullptr, timbre, FechaActual, TimeStamp, LiberarTimbre), FBoleta(doc) {}

// The order matters: an existing XML is refused before any receipt check, which is why Rebuild
// clears FXMLDoc first.
void TSII_DTE_Boletas::ExigirFolioYMonto() const {
  if (FXMLDoc) throw EVorelinDocumentoGenerado(QStringLiteral("Documento XML ya generado"));
  if (!FBoleta) throw Exception(QStringLiteral("No hay documento para generar DTE"));
  if (FBoleta->NumeroDeFolio() <= 0)
    throw EVorelinOperacionNoSoportada(QString::fromUtf8("Documento sin número de folio"));
  // A total of exactly 180 passes; 179 is refused.
  if (FBoleta->Total() < kMontoMinimoBoleta)
    throw EVorelinOperacionNoSoportada(
        QString::fromUtf8("No se puede emitir boletas por menos de 180 pesos (Circular N° 33 de 1985)"));
}

void TSII_DTE_Boletas::Build(TCustomXMLSigner& signer) {
  ExigirFolioYMonto();
  std::vector<TSubtotalInformativo> subtotales;
  // The folio is read from the receipt and must already be positive, as ExigirFolioYMonto checked.
  TXmlDocPtr dom = ConstruirDocumento(FBoleta->NumeroDeFolio(), subtotales);
  Completar(signer, std::move(dom), std::move(subtotales));
}

void TSII_DTE_Boletas::Build(TCustomXMLSigner& signer, TBoletaRevisada Revisada) {
  ExigirFolioYMonto();
  xmlNode* documento = NodoDocumentoDTE(Revisada.Contenido.get(), nullptr);
  xmlNode* folio = documento ? SelectSingleNode(documento, QStringLiteral("Encabezado/IdDoc/Folio"), nullptr) : nullptr;
  // Also reached when Documento itself is not found.
  if (!folio) throw EXMLError(QStringLiteral("El contenido revisado de la boleta no tiene folio"));
  const int64_t numero = FBoleta->NumeroDeFolio();
  SetNodeTextEscaped(folio, QString::number(numero));
  SetNodeAttribute(documento, QStringLiteral("ID"), IdDocumento(FBoleta->TipoDTE(), numero));
  Completar(signer, std::move(Revisada.Contenido), std::move(Revisada.Subtotales));
}

void TSII_DTE_Boletas::Completar(TCustomXMLSigner& signer, TXmlDocPtr dom,
                                 std::vector<TSubtotalInformativo> subtotales) {
  // Checked first, so a missing stamp builder throws before the document is touched.
  if (!Timbre()) throw Exception(QStringLiteral("No hay timbre para el documento"));
  // The stamp goes in before the line breaks and the signature, so that the signature covers the
  // TED.
  AddStamp(dom.get(), *Timbre(), nullptr);
  AddLineBreaksExceptTED(xmlDocGetRootElement(dom.get()));
  Sign(dom.get(), signer, nullptr);
  // This check is complete and includes the stamp and signature, unlike the one in RevisarBoleta.
  ExigirEsquemaBoleta(dom.get(), true);
  // Both members are assigned only after every step has succeeded. If any step throws, dom is
  // destroyed during unwinding and FXMLDoc stays empty.
  FSubtotales = std::move(subtotales);
  FXMLDoc = std::move(dom);
}

void TSII_DTE_Boletas::Rebuild(TCustomXMLSigner& signer) {
  FXMLDoc.reset();
  Build(signer);
}

// These checks run before any folio is taken, so a receipt that will be refused does not use one
// up.
TBoletaRevisada TSII_DTE_Boletas::RevisarBoleta(const TBoletaElectronica& Boleta) {
  if (Boleta.Items().empty())
    throw EVorelinDocumentoInvalido(QString::fromUtf8("La boleta no tiene líneas de detalle"));
  if (Boleta.Total() < 0)
    throw EVorelinDocumentoInvalido(
        QString::fromUtf8("El total de la boleta no puede ser negativo (%1)").arg(Boleta.Total()));
  if (!Boleta.Emisor()) throw EVorelinDocumentoInvalido(QStringLiteral("La boleta no tiene emisor"));
  if (!Boleta.Cliente()) throw EVorelinDocumentoInvalido(QStringLiteral("La boleta no tiene receptor"));
  // This temporary builder has no SII data and no stamp; only ConstruirDocumento is called on it,
  // and that method reads nothing but FBoleta.
  TSII_DTE_Boletas builder(nullptr, &Boleta, nullptr, QDateTime(), QDateTime(), false);
  TBoletaRevisada r;
  // Any folio the schema admits stands for the one the receipt will take.
  const int64_t folio = Boleta.NumeroDeFolio() > 0 ? Boleta.NumeroDeFolio() : 1;
  r.Contenido = builder.ConstruirDocumento(folio, r.Subtotales);
  ExigirEsquemaBoleta(r.Contenido.get(), false);
  return r;
}

TXmlDocPtr TSII_DTE_Boletas::ConstruirDocumento(int64_t Folio,
                                                std::vector<TSubtotalInformativo>& Subtotales) const {
  const TBoletaElectronica& b = *FBoleta;
  // The emisor and receptor checks are repeated here because Build reaches this method without
  // going through RevisarBoleta.
  ExigirCantidades(b);
  const TEmpresa* emisor = b.Emisor();
  if (!emisor) throw EVorelinDocumentoInvalido(QStringLiteral("La boleta no tiene emisor"));
  const TEmpresa* cliente = b.Cliente();
  if (!cliente) throw EVorelinDocumentoInvalido(QStringLiteral("La boleta no tiene receptor"));

  const std::shared_ptr<IXMLEnvioBOLETA> envio = NewEnvioBOLETA();
  envio->OwnerDocument()->SetEncoding(QStringLiteral("ISO-8859-1"));
  envio->Set_Version(QStringLiteral("1.0"));
  envio->SetDTE()->Caratula()->Set_Version(QStringLiteral("1.0"));
  // The envelope exists only to give the binding a parent. Its single DTE is copied out at the end
  // and the envelope itself is discarded.
  const std::shared_ptr<IXMLBOLETADefType> dte = envio->SetDTE()->DTE()->Add();
  dte->Set_Version(QStringLiteral("1.0"));
  const auto documento = dte->Documento();
  // An identifier of its own, like every DTE's: two receipts of one envelope never share one.
  documento->Set_ID(IdDocumento(b.TipoDTE(), Folio));

  const auto idDoc = documento->Encabezado()->IdDoc();
  idDoc->Set_TipoDTE(static_cast<uint32_t>(b.TipoDTE()));
  idDoc->Set_Folio(Folio);
  idDoc->Set_FchEmis(DateToXMLText(b.Fecha()));
  idDoc->Set_IndServicio(3);
  // IndMntNeto is written only when the line amounts are not gross.
  if (!b.MontosBrutos()) idDoc->Set_IndMntNeto(2);

  const auto em = documento->Encabezado()->Emisor();
  em->Set_RUTEmisor(emisor->RutFormatoDTE());
  em->Set_RznSocEmisor(Primeros(emisor->RazonSocial(), 100));
  em->Set_GiroEmisor(Primeros(emisor->Giro(), 80));

  const auto rec = documento->Encabezado()->Receptor();
  rec->Set_RUTRecep(cliente->RutFormatoDTE());
  // A receipt for the generic final consumer carries only its tax identifier; every other receiver
  // also gets a name and an address, each cut to the schema's length.
  if (cliente->Rut() != kRutConsumidorFinal) {
    rec->Set_RznSocRecep(Primeros(cliente->RazonSocial(), 40));
    rec->Set_DirRecep(Primeros(cliente->Direccion(), 70));
    rec->Set_CmnaRecep(Primeros(cliente->Comuna(), 20));
    rec->Set_CiudadRecep(Primeros(cliente->Ciudad(), 20));
  }

  const auto tot = documento->Encabezado()->Totales();
  // MntNeto is always written, even when it is zero. MntExe is written only when it is nonzero,
  // whether positive or negative.
  tot->Set_MntNeto(b.Neto());
  if (b.Exento() != 0) tot->Set_MntExe(b.Exento());
  // The schema's IVA is a positive amount: a receipt without VAT carries none.
  if (b.IVA() > 0) tot->Set_IVA(b.IVA());
  tot->Set_MntTotal(b.Total());

  Subtotales.clear();
  // When set, the principal's RUT is repeated on every line.
  const QString mandante = b.RUTMandante() > 0 ? TRUT::RutAsStringFormatoDTE(b.RUTMandante()) : QString();
  int numero = 0;
  // Lines are numbered from 1 in item order, and each subtotal records the same number as its
  // Linea.
  for (const auto& d : b.Items()) {
    ++numero;
    const uint32_t indExe = IndicadorExencion(*d);
    const auto det = documento->Detalle()->Add();
    det->Set_NroLinDet(static_cast<uint32_t>(numero));
    if (!d->Codigo().isEmpty()) {
      const auto cdg = det->CdgItem()->Add();
      cdg->Set_TpoCodigo(QStringLiteral("Int"));
      cdg->Set_VlrCodigo(Primeros(d->Codigo(), 35));
    }
    if (indExe) det->Set_IndExe(indExe);
    if (!mandante.isEmpty()) det->Set_RUTMandante(mandante);
    det->Set_NmbItem(Primeros(d->Descripcion(), 80));
    if (!d->DescripcionExtendida().isEmpty()) det->Set_DscItem(Primeros(d->DescripcionExtendida(), 1000));
    det->Set_QtyItem(d->Cantidad().toDouble());
    // When the price is zero, PrcItem is left out, and so are the discount fields even if the line
    // has a discount.
    const Currency precio = b.MontosBrutos() ? d->BrutoUnitario() : d->NetoUnitario();
    if (!precio.isZero()) {
      det->Set_PrcItem(precio.toDouble());
      if (d->Descuento() > 0) {
        det->Set_DescuentoPct(Porcentaje(d->PorcentajeDescuento()));
        det->Set_DescuentoMonto(d->Descuento());
      }
    }
    // A gross amount is written as it is; a net amount is rounded first.
    det->Set_MontoItem(b.MontosBrutos() ? d->MontoBruto() : RedondearMonto(d->Neto()));
    // A line gives one subtotal no matter how many taxes it has: the glosa is taken from its last
    // tax and the amount is the sum of all of them.
    if (!d->impuestos().empty()) {
      TSubtotalInformativo s;
      s.Glosa = d->impuestos().back()->Descripcion();
      for (const auto& imp : d->impuestos()) s.impuestos += imp->Monto();
      s.Neto = d->Neto();
      s.Linea = numero;
      Subtotales.push_back(s);
    }
  }
  // This is checked after all lines have been collected; 21 lines carrying taxes are refused.
  if (Subtotales.size() > static_cast<size_t>(kMaximoSubtotalesBoleta))
    throw EVorelinDocumentoInvalido(
        QString::fromUtf8(
            "La boleta tiene %1 líneas con impuestos adicionales; el SII admite a lo más %2 subtotales "
            "informativos")
            .arg(Subtotales.size())
            .arg(kMaximoSubtotalesBoleta));

  int nroSTI = 0;
  const Currency uno = Currency::fromInt(1);
  for (const TSubtotalInformativo& s : Subtotales) {
    const auto sti = documento->SubTotInfo()->Add();
    sti->Set_NroSTI(static_cast<uint32_t>(++nroSTI));
    // The glosa whole within the schema's 80 characters, also after the negative-tax prefix.
    const QString glosa = s.impuestos >= uno ? Primeros(s.Glosa, 80)
                                             : Primeros(QStringLiteral("Impuesto negativo de ") +
                                                            FormatoMoneda(s.impuestos) + QLatin1Char(' ') +
                                                            Primeros(s.Glosa, 80),
                                                        80);
    sti->Set_GlosaSTI(glosa);
    sti->Set_SubTotNetoSTI(DosDecimales(s.Neto));
    // The IVA uses a fixed rate of 19 on the line's net amount and is turned into a whole Currency
    // value.
    const Currency iva = Currency::fromInt(AplicarTasa(s.Neto, 19));
    sti->Set_SubTotIVASTI(DosDecimales(iva));
    // When the glosa has the prefix, the additional-tax field is written as 1.00. The subtotal
    // value below still adds the actual tax sum.
    sti->Set_SubTotAdicSTI(s.impuestos >= uno ? DosDecimales(s.impuestos) : QStringLiteral("1.00"));
    sti->Set_ValSubtotSTI(DosDecimales(iva + s.Neto + s.impuestos));
  }

  int nroDR = 0;
  // Discounts and surcharges share one numbering: discounts are written first, then surcharges
  // continue from where they end. Any indicator other than exempt or non-billable writes no
  // IndExeDR.
  const auto escribir = [&](const TDescuento& e, const QString& TpoMov) {
    const auto dr = documento->DscRcgGlobal()->Add();
    dr->Set_NroLinDR(static_cast<uint32_t>(++nroDR));
    dr->Set_TpoMov(TpoMov);
    dr->Set_GlosaDR(Primeros(GlosaDescuento(e), 45));
    dr->Set_TpoValor(e.TipoValor() == tpdPorcentaje ? QStringLiteral("%") : QStringLiteral("$"));
    dr->Set_ValorDR(DosDecimales(e.Valor()));
    if (e.IndExe() == tixExento) dr->Set_IndExeDR(1);
    if (e.IndExe() == tixNoFacturable) dr->Set_IndExeDR(2);
  };
  for (const auto& d : b.Descuentos()) escribir(*d, QStringLiteral("D"));
  for (const auto& r : b.Recargos()) escribir(*r, QStringLiteral("R"));

  int nroRef = 0;
  // Each attachment becomes one reference, numbered from 1, with its code and reason cut to the
  // schema's lengths.
  for (const auto& a : b.Attachments()) {
    const auto ref = documento->Referencia()->Add();
    ref->Set_NroLinRef(static_cast<uint32_t>(++nroRef));
    ref->Set_CodRef(Primeros(a->TipoDocRef(), 18));
    ref->Set_RazonRef(Primeros(a->RazonReferencia(), 90));
  }
  // The copy is returned without a namespace and without a stamp or signature, which are added
  // later by Completar.
  return DTEComoDocumento(dte);
}

}  // namespace vorelin
