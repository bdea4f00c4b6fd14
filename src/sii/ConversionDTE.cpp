/*
 * Reads each DTE of a parsed EnvioDTE binding into a domain document and pairs it with the
 * envelope's signature checks. CrearDocumentosDesdeEnvio reads the stream's bytes once and checks
 * them when asked. It then builds one shared TXMLDTELeido for the DTE holders and runs a single
 * TConversor over every DTE in envelope order. TConversor::Convertir picks the Documento,
 * Liquidacion or Exportaciones branch and calls the header, totals, discount, line, tax,
 * reference, commission and customs steps in a fixed order; the header and totals leave working
 * values in the converter that later steps read. ConvertirEnvioRecibido adds the XML parsing of
 * the stream and turns its parse errors into EVorelinEnvioIlegible.
 */
#include "sii/ConversionDTE.h"

#include "bindings/EnvioDTE_v10.h"
#include "core/Formato.h"
#include "core/RUT.h"
#include "core/Utils.h"
#include "core/VorelinTypes.h"
#include "core/XMLUtils.h"
#include "model/CalculaDetalle.h"
#include "model/CodigosAduanas.h"
#include "model/DocumentoElectronicoXML.h"
#include "model/FactoryDocumento.h"
#include "model/GuiaDespacho.h"
#include "model/ImpuestosFactory.h"
#include "model/NotaCredito.h"
#include "model/TipoDocumento.h"
#include "platform/xml/XMLErrors.h"
#include "platform/xml/XMLParser.h"

#include <QIODevice>

#include <spdlog/spdlog.h>

#include <limits>

namespace vorelin {

using namespace EnvioDTE_v10;

namespace {

// Written into a city or commune when the DTE gives none (or an empty one) and no own-company
// address fills it.
const QString kSinInformacion = QString::fromUtf8("Sin información");

std::string Utf8(const QString& s) {
  return s.toStdString();
}

// True only when n is non-null and has a child element of this name; optional elements are tested
// with it so an absent one is skipped rather than read.
bool Tiene(const IXMLNodePtr& n, const char* nombre) {
  return n && n->ChildNodes().FindNode(QString::fromLatin1(nombre));
}

// A value read where an unreadable one has a default: the conversion errors of the platform
// (an absent or malformed number, a text where an element was expected) give the default.
template <class F, class T>
T Guardado(F&& leer, T porDefecto) {
  try {
    return leer();
  } catch (const Exception& e) {
    spdlog::debug("received DTE: value taken as default: {}", Utf8(e.message()));
    return porDefecto;
  }
}

// Narrows a 64-bit value from the binding into an int32 field, throwing EConvertError with the
// field's name instead of truncating: 2147483647 passes, 2147483648 throws.
int32_t Int32(int64_t v, const char* campo) {
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw EConvertError(QString::fromUtf8("El valor %1 de %2 está fuera de rango").arg(v).arg(QLatin1String(campo)));
  return static_cast<int32_t>(v);
}

// Whole text as an integer (blanks around it allowed); EConvertError otherwise.
int64_t Entero(const QString& texto, const char* campo) {
  int64_t v = 0;
  if (!ParseInt64(QStringView(texto).trimmed(), v))
    throw EConvertError(QString::fromUtf8("'%1' no es un número entero válido (%2)").arg(texto.left(40), QLatin1String(campo)));
  return v;
}

// TRUT::RutAsInteger signals an unusable RUT with a negative value, which becomes
// EVorelinDocumentoInvalido naming the part (issuer or receiver) and at most 20 characters of the
// text.
int32_t RutDe(const QString& texto, const char* parte) {
  const int32_t rut = TRUT::RutAsInteger(texto);
  if (rut < 0)
    throw EVorelinDocumentoInvalido(
        QString::fromUtf8("El RUT del %1 del DTE no es válido: \"%2\"").arg(QLatin1String(parte), texto.left(20)));
  return rut;
}

// Converts one DTE at a time; one instance serves a whole envelope, so Convertir must reset the
// working fields before each DTE.
class TConversor {
 public:
  // The company pointer may be null; the progress sink is held by reference and must outlive the
  // converter.
  TConversor(const TEmpresa* empresa, const QDate& fechaIngreso, IReporteProgreso& progreso)
      : FEmpresa(empresa), FFechaIngreso(fechaIngreso), FProgreso(progreso) {}

  std::unique_ptr<TDocumento> Convertir(const std::shared_ptr<IXMLDTEDefType>& dte);

 private:
  void Log(const char* texto) { FProgreso.Log(QString::fromUtf8(texto)); }
  std::unique_ptr<TDocumento> Encabezado(const std::shared_ptr<IXMLEncabezado>& enc);
  void Totales(TDocumento& doc, const std::shared_ptr<IXMLTotales>& totales);
  void Descuentos(TDocumento& doc, const std::shared_ptr<IXMLDscRcgGlobalList>& lista);
  void Detalles(TDocumento& doc, const std::shared_ptr<IXMLDetalleList>& lista);
  void ReajustarImpuestos(TDocumento& doc, const std::shared_ptr<IXMLTotales>& totales);
  void Referencias(TDocumento& doc, const std::shared_ptr<IXMLReferenciaList>& lista);
  void Comisiones(TDocumento& doc, const std::shared_ptr<IXMLComisionesTypeList>& lista);
  void DatosExportacion(TDocumento& doc, const std::shared_ptr<IXMLEncabezado>& enc);
  void OtraMoneda(TDocumento& doc, const std::shared_ptr<IXMLEncabezado>& enc);

  const TEmpresa* FEmpresa;
  QDate FFechaIngreso;
  IReporteProgreso& FProgreso;
  // Working values of the DTE being converted.
  QString FCiudad;
  QString FComuna;
  // Header totals set by Totales; FNeto, FExento and FIVA also carry the commission totals for a
  // moment there.
  Currency FNeto;
  Currency FExento;
  int64_t FIVA = 0;
  int64_t FTotal = 0;
  // The header's TipoDTE as read; Detalles uses it to force exemption and to copy header
  // withholdings into lines.
  int64_t FTipoDTE = 0;
  // The header's withholding and additional taxes (ImptoReten), in their order.
  std::vector<TResumenImpuesto> FRetenciones;
};

std::unique_ptr<TDocumento> TConversor::Convertir(const std::shared_ptr<IXMLDTEDefType>& dte) {
  // Everything is cleared because Encabezado and Totales assign some fields only conditionally;
  // without this, a DTE lacking ImptoReten would inherit the previous DTE's withholdings.
  FCiudad.clear();
  FComuna.clear();
  FNeto = FExento = Currency();
  FIVA = FTotal = FTipoDTE = 0;
  FRetenciones.clear();

  // The branches are exclusive and tried in this order, so a DTE holding Documento is read as one
  // even if another branch is also present.
  const bool esDocumento = Tiene(dte, "Documento");
  const bool esLiquidacion = !esDocumento && Tiene(dte, "Liquidacion");
  const bool esExportacion = !esDocumento && !esLiquidacion && Tiene(dte, "Exportaciones");
  std::shared_ptr<IXMLEncabezado> enc;
  if (esDocumento)
    enc = dte->Documento()->Encabezado();
  else if (esLiquidacion)
    enc = dte->Liquidacion()->Encabezado();
  else if (esExportacion)
    enc = dte->Exportaciones()->Encabezado();
  else
    throw EVorelinTipoDocumentoDesconocido(QString::fromUtf8("No se encuentra Documento o Liquidación en DTE"));

  // The header comes first: it creates the document of the DTE's kind and fills FTipoDTE and
  // FRetenciones, which Detalles reads.
  std::unique_ptr<TDocumento> doc = Encabezado(enc);
  if (esDocumento) {
    const auto rama = dte->Documento();
    Descuentos(*doc, rama->DscRcgGlobal());
    Detalles(*doc, rama->Detalle());
    // Must follow Detalles, since it writes the header's tax amounts onto taxes the lines already
    // carry.
    ReajustarImpuestos(*doc, enc->Totales());
    Referencias(*doc, rama->Referencia());
    Comisiones(*doc, rama->Comisiones());
  } else if (esLiquidacion) {
    const auto rama = dte->Liquidacion();
    // A settlement's lines are read without a catch, so their errors stop the conversion; no
    // global discounts or tax readjustment are read for it.
    Detalles(*doc, rama->Detalle());
    // A settlement's references and commissions are taken when they read; a failure there
    // leaves the rest of the document as converted.
    try {
      Referencias(*doc, rama->Referencia());
    } catch (const Exception& e) {
      spdlog::warn("received settlement {}: references skipped: {}", doc->NumeroDeFolio(), Utf8(e.message()));
    }
    try {
      Comisiones(*doc, rama->Comisiones());
    } catch (const Exception& e) {
      spdlog::warn("received settlement {}: commissions skipped: {}", doc->NumeroDeFolio(), Utf8(e.message()));
    }
  } else {
    // Exports read discounts, lines and references strictly, then customs data and the other
    // currency from the header; no commissions and no tax readjustment.
    const auto rama = dte->Exportaciones();
    Descuentos(*doc, rama->DscRcgGlobal());
    Detalles(*doc, rama->Detalle());
    Referencias(*doc, rama->Referencia());
    DatosExportacion(*doc, enc);
    OtraMoneda(*doc, enc);
  }
  return doc;
}

std::unique_ptr<TDocumento> TConversor::Encabezado(const std::shared_ptr<IXMLEncabezado>& enc) {
  Log("Procesando encabezado");
  const auto idDoc = enc->IdDoc();
  // FTipoDTE keeps the raw value before the range check; a negative or over-int32 kind throws
  // before any document exists.
  const int64_t tipoDTE = FTipoDTE = idDoc->TipoDTE();
  if (tipoDTE < 0 || tipoDTE > std::numeric_limits<int32_t>::max())
    throw EDocumentoSIISinEquivalenciaInterna(
        QStringLiteral("Tipo de documento SII %1 no tiene equivalencia interna").arg(tipoDTE));
  // The class CrearDocumento returns decides the dynamic_casts to TGuiaDespacho here and
  // TNotaCredito in Referencias.
  std::unique_ptr<TDocumento> doc = CrearDocumento(CodigoSIIATipoDocumento(static_cast<int32_t>(tipoDTE)));
  doc->SetFecha(ParseFechaISO(idDoc->FchEmis()));
  if (Tiene(idDoc, "FchVenc")) doc->SetFechaVencimiento(ParseFechaISO(idDoc->FchVenc()));
  doc->SetNumeroDeFolio(idDoc->Folio());

  const auto emisor = enc->Emisor();
  // FCiudad holds the issuer's city only until the receiver's replaces it below, so the issuer's
  // address must be built in between.
  FCiudad = Tiene(emisor, "CiudadOrigen") ? emisor->CiudadOrigen() : kSinInformacion;
  if (Tiene(idDoc, "IndServicio")) {
    const int64_t indicador = idDoc->IndServicio();
    // Only indicators within tisNoEspecificado..tisServicioTransporteTerrestreInternacional are
    // kept; any other leaves the document's default.
    if (indicador >= tisNoEspecificado && indicador <= tisServicioTransporteTerrestreInternacional)
      doc->SetIndicadorServicio(static_cast<TIndicadorServicio>(indicador));
  }
  if (Tiene(idDoc, "FmaPagExp")) doc->DatosAduanas().FmaPagExp = Int32(idDoc->FmaPagExp(), "FmaPagExp");

  // The business name serves as both names; the three remaining text fields are left empty.
  auto empresaEmisor = std::make_unique<TEmpresa>(RutDe(emisor->RUTEmisor(), "emisor"), emisor->RznSoc(),
                                                  emisor->RznSoc(), emisor->GiroEmis(), QString(), QString(), QString());
  empresaEmisor->AddDireccion(emisor->DirOrigen(), emisor->CmnaOrigen(), FCiudad.isEmpty() ? kSinInformacion : FCiudad,
                              QStringLiteral("Chile"));
  doc->SetEmisor(std::move(empresaEmisor));
  // The date the document entered the system when the caller knows it, else its issue date.
  doc->SetFechaIngreso(FFechaIngreso.isValid() ? FFechaIngreso : doc->Fecha());
  // Gross amounts are on only when MntBruto is present and reads as 1; absent, unreadable or any
  // other value gives false.
  doc->SetMontosBrutos(Tiene(idDoc, "MntBruto") && Guardado([&] { return idDoc->MntBruto(); }, int64_t(0)) == 1);
  if (auto* guia = dynamic_cast<TGuiaDespacho*>(doc.get())) {
    // A value that does not read, or names no motive or dispatch kind, is taken as 1.
    const int64_t motivo = Guardado([&] { return idDoc->IndTraslado(); }, int64_t(1));
    // A motive outside mgVenta..mgVentaExportacion, say 9, becomes 1, as does one whose read
    // throws; the dispatch kind below follows the same rule.
    guia->SetMotivoGuia(static_cast<TMotivoGuia>(motivo >= mgVenta && motivo <= mgVentaExportacion ? motivo : 1));
    const int64_t despacho = Guardado([&] { return idDoc->TipoDespacho(); }, int64_t(1));
    guia->SetTipoDespacho(static_cast<TTipoDespacho>(
        despacho >= tdpPorCuentaReceptor && despacho <= tdpPorCuentaEmisorOtrasInstalaciones ? despacho : 1));
  }

  const auto receptor = enc->Receptor();
  // The own company's assigned address, when there is one, supplies the receiver's city and
  // commune if the DTE's cannot be read.
  const TDireccion* propia = FEmpresa ? FEmpresa->DireccionAsignada() : nullptr;
  // Replaces the issuer's city; an empty result from either the DTE or the fallback becomes the
  // placeholder.
  FCiudad = Guardado([&] { return receptor->CiudadRecep(); }, propia ? propia->Ciudad() : QString());
  if (FCiudad.isEmpty()) FCiudad = kSinInformacion;
  // The commune falls back in steps: CmnaRecep, then CmnaPostal, then the own company's commune,
  // with an empty result ending as the placeholder.
  try {
    FComuna = receptor->CmnaRecep();
  } catch (const Exception&) {
    FComuna = Guardado([&] { return receptor->CmnaPostal(); }, propia ? propia->Comuna() : QString());
  }
  if (FComuna.isEmpty()) FComuna = kSinInformacion;
  auto cliente = std::make_unique<TEmpresa>(RutDe(receptor->RUTRecep(), "receptor"), receptor->RznSocRecep(),
                                            receptor->RznSocRecep(), receptor->GiroRecep(), QString(), QString(),
                                            QString());
  // The receiver's address gets the resolved commune and city, neither of them empty.
  cliente->AddDireccion(receptor->DirRecep(), FComuna, FCiudad, QStringLiteral("Chile"));
  doc->SetCliente(std::move(cliente));

  // Run inside the header step so the totals and header withholdings are in place before Convertir
  // reads any line.
  Totales(*doc, enc->Totales());
  return doc;
}

void TConversor::Totales(TDocumento& doc, const std::shared_ptr<IXMLTotales>& totales) {
  FNeto = FExento = Currency();
  FIVA = FTotal = 0;
  // Commission totals borrow FNeto, FExento and FIVA only to feed AsignarComisiones; all three are
  // overwritten by the document totals right after.
  if (Tiene(totales, "Comisiones")) {
    const auto c = totales->Comisiones();
    FNeto = Currency::fromInt(Guardado([&] { return c->ValComNeto(); }, int64_t(0)));
    FExento = Currency::fromInt(Guardado([&] { return c->ValComExe(); }, int64_t(0)));
    FIVA = Guardado([&] { return c->ValComIVA(); }, int64_t(0));
    doc.AsignarComisiones(RedondearMonto(FNeto), RedondearMonto(FExento), FIVA);
  }
  // MntExe is guarded (unreadable gives 0), while MntNeto, IVA, MontoNF and MntTotal below are
  // read unguarded, so their read errors stop the conversion.
  FExento = Tiene(totales, "MntExe") ? Currency::fromInt(Guardado([&] { return totales->MntExe(); }, int64_t(0)))
                                     : Currency();
  // TpoMoneda is taken from the node's raw text and mapped from its currency code.
  if (const IXMLNodePtr moneda = totales->ChildNodes().FindNode(QStringLiteral("TpoMoneda")))
    doc.DatosAduanas().TpoMoneda = ObtenerCodigoMonedaDesdeSigla(moneda->Text());
  FNeto = Tiene(totales, "MntNeto") ? Currency::fromInt(totales->MntNeto()) : Currency();
  FIVA = Tiene(totales, "IVA") ? totales->IVA() : 0;
  doc.AsignarMontoNoFacturable(Tiene(totales, "MontoNF") ? totales->MontoNF() : 0);
  FTotal = Tiene(totales, "MntTotal") ? totales->MntTotal() : 0;

  // Entries with the same TipoImp are merged, adding their amounts under the first entry's rate
  // and name: two entries of one code with 100 and 50 leave one entry of 150.
  const auto retenciones = totales->ImptoReten();
  for (int i = 0; i < retenciones->Count(); ++i) {
    const auto r = retenciones->Items(i);
    TResumenImpuesto entrada;
    // A TipoImp that is not an integer or exceeds int32 throws EConvertError; an unreadable rate
    // only logs and gives 0.0.
    entrada.Codigo = Int32(Entero(r->TipoImp(), "TipoImp"), "TipoImp");
    entrada.Tasa = Guardado([&] { return StrToFloatXML(r->TasaImp()); }, 0.0);
    entrada.Monto = r->MontoImp();
    entrada.Retencion = EsRetencionCodigoSII(entrada.Codigo);
    // The name stays empty when CrearImpuestoPorCodigoSII knows no tax for the code.
    if (const auto impuesto = CrearImpuestoPorCodigoSII(entrada.Codigo)) entrada.Nombre = impuesto->Nombre();
    auto it = std::find_if(FRetenciones.begin(), FRetenciones.end(),
                           [&](const TResumenImpuesto& e) { return e.Codigo == entrada.Codigo; });
    if (it != FRetenciones.end())
      it->Monto += entrada.Monto;
    else
      FRetenciones.push_back(entrada);
  }
  // The rounded net is passed in two positions and the rounded exempt amount in one, alongside the
  // unrounded Currency values.
  doc.AsignarTotales(FNeto, FExento, FIVA, 0, 0, 0, FTotal, RedondearMonto(FNeto), RedondearMonto(FNeto),
                     RedondearMonto(FExento), 0);
}

void TConversor::Descuentos(TDocumento& doc, const std::shared_ptr<IXMLDscRcgGlobalList>& lista) {
  Log("Procesando descuentos y recargos");
  for (int i = 0; i < lista->Count(); ++i) {
    const auto d = lista->Items(i);
    // ValorDR is read unguarded; the value is a percentage only when TpoValor is exactly "%",
    // otherwise a fixed amount.
    const Currency valor = StrToCurrXML(d->ValorDR());
    const TTipoValorDescuento tipo = d->TpoValor() == QLatin1String("%") ? tpdPorcentaje : tpdMontoFijo;
    const int64_t indicador = Guardado([&] { return d->IndExeDR(); }, int64_t(0));
    // IndExeDR 1 is exempt, 2 non-billable, anything else (an unreadable one reads as 0) taxable.
    const TIndicadorExentoDR indExe = indicador == 1 ? tixExento : indicador == 2 ? tixNoFacturable : tixAfecto;
    const QString glosa = Guardado([&] { return d->GlosaDR(); }, QString());
    // Only TpoMov exactly "D" is a discount; any other value is a surcharge.
    if (d->TpoMov() == QLatin1String("D"))
      doc.AddDescuento(tipo, valor, glosa, indExe);
    else
      doc.AddRecargo(tipo, valor, glosa, indExe);
  }
}

void TConversor::Detalles(TDocumento& doc, const std::shared_ptr<IXMLDetalleList>& lista) {
  Log("Procesando detalle");
  const int64_t tipoDTE = FTipoDTE;
  for (int i = 0; i < lista->Count(); ++i) {
    const auto det = lista->Items(i);
    const auto codigos = det->CdgItem();
    // Only the first CdgItem's value becomes the line's code.
    const QString codigo = codigos->Count() > 0 ? codigos->Items(0)->VlrCodigo() : QString();
    const Currency cantidad = Tiene(det, "QtyItem") ? StrToCurrXML(det->QtyItem()) : Currency();
    const Currency precio = Tiene(det, "PrcItem") ? StrToCurrXML(det->PrcItem()) : Currency();
    const int64_t descuento = Tiene(det, "DescuentoMonto") ? det->DescuentoMonto() : 0;
    // Without MontoItem the net is quantity times price, rounded: QtyItem 2.5 and PrcItem 1000
    // give 2500; a missing quantity or price counts as zero.
    const Currency neto = Tiene(det, "MontoItem") ? Currency::fromInt(det->MontoItem())
                                                  : Currency::fromInt(RedondearMonto(cantidad * precio));
    // NroLinDet minus one turns the DTE's 1-based line numbers into 0-based indexes.
    auto linea = std::make_unique<TDetalle>(Int32(det->NroLinDet() - 1, "NroLinDet"), 0, codigo, det->NmbItem(),
                                            cantidad, precio, neto, 0.0, 0, QString());
    TCalculaDetalle::SetDescuentoMonto(*linea, descuento);
    // IndExe 0 leaves the line taxable; a nonzero value within tifExento..tifNoFacturableNegativo
    // is kept, any other nonzero becomes tifAfecto.
    if (Tiene(det, "IndExe")) {
      const int64_t indicador = det->IndExe();
      if (indicador != 0)
        TCalculaDetalle::SetExento(*linea, indicador >= tifExento && indicador <= tifNoFacturableNegativo
                                               ? static_cast<TIndicadorFacturacionExencion>(indicador)
                                               : tifAfecto);
    }
    // Kind 34 makes every line exempt whatever its IndExe, a non-billable indicator included.
    if (tipoDTE == 34) {
      TCalculaDetalle::SetExento(*linea, tifExento);
    } else if (linea->IndicadorExento() == tifAfecto && EsTipoExento(doc.TipoDocumentoID())) {
      // The other exempt kinds (exports) take only exempt lines; their DTEs need not say so
      // line by line.
      TCalculaDetalle::SetExento(*linea, tifExento);
    }
    if (Tiene(det, "DscItem")) linea->SetDescripcionExtendida(det->DscItem());
    // TpoDocLiq is read as raw node text and must be an int32 integer when present; absent gives
    // 0.
    const IXMLNodePtr tpoDocLiq = det->ChildNodes().FindNode(QStringLiteral("TpoDocLiq"));
    linea->SetTipoDocLiq(tpoDocLiq ? Int32(Entero(tpoDocLiq->Text(), "TpoDocLiq"), "TpoDocLiq") : 0);
    const auto adicionales = det->CodImpAdic();
    // Each CodImpAdic must name a tax CrearImpuestoPorCodigoSII knows; a non-numeric, negative or
    // unknown code throws EVorelinImpuestoDesconocido. Amounts start at zero; for Documento DTEs
    // ReajustarImpuestos may set them later.
    for (int j = 0; j < adicionales->Count(); ++j) {
      const QString texto = adicionales->Items(j);
      int64_t codigo = 0;
      std::unique_ptr<TImpuesto> impuesto;
      if (ParseInt64(QStringView(texto).trimmed(), codigo) && codigo >= 0 && codigo <= std::numeric_limits<int32_t>::max())
        impuesto = CrearImpuestoPorCodigoSII(static_cast<int32_t>(codigo));
      if (!impuesto)
        throw EVorelinImpuestoDesconocido(QString::fromUtf8("Código de Impuesto %1 desconocido").arg(texto.left(20)));
      impuesto->SetMonto(Currency());
      linea->AgregarImpuesto(std::move(impuesto));
    }
    // Purchase invoices may state their withholding in the header only: each line without a
    // tax of its own carries the header's first one.
    if ((tipoDTE == 45 || tipoDTE == 46) && linea->impuestos().empty() && !FRetenciones.empty()) {
      // An unknown first code adds nothing here and does not throw, unlike CodImpAdic.
      if (auto impuesto = CrearImpuestoPorCodigoSII(FRetenciones.front().Codigo)) {
        impuesto->SetMonto(Currency());
        linea->AgregarImpuesto(std::move(impuesto));
      }
    }
    doc.Add(std::move(linea));
  }
}

void TConversor::ReajustarImpuestos(TDocumento& doc, const std::shared_ptr<IXMLTotales>& totales) {
  Log("Reajustando impuestos");
  const auto retenciones = totales->ImptoReten();
  // For each header withholding, the first line tax of the same code, in line then tax order, gets
  // the header's whole amount; other taxes of that code keep zero, and a code on no line is
  // skipped.
  for (int i = 0; i < retenciones->Count(); ++i) {
    const auto r = retenciones->Items(i);
    const int64_t codigo = Entero(r->TipoImp(), "TipoImp");
    TImpuesto* encontrado = nullptr;
    for (const auto& linea : doc.Items()) {
      for (const auto& impuesto : linea->impuestos())
        if (impuesto->Codigo() == codigo) {
          encontrado = impuesto.get();
          break;
        }
      if (encontrado) break;
    }
    if (!encontrado) continue;
    encontrado->SetMonto(Currency::fromInt(r->MontoImp()));
    try {
      // An unreadable rate keeps the tax's previous rates, while the amount set above stays.
      TModificaImpuesto::SetTasaFija(*encontrado, StrToFloatXML(r->TasaImp()));
      TModificaImpuesto::SetTasaVariable(*encontrado, 0);
    } catch (const Exception& e) {
      spdlog::debug("received DTE {}: rate of tax {} kept: {}", doc.NumeroDeFolio(), codigo, Utf8(e.message()));
    }
  }
}

void TConversor::Referencias(TDocumento& doc, const std::shared_ptr<IXMLReferenciaList>& lista) {
  Log("Procesando referencias");
  // Only a TNotaCredito takes a reason and a referenced document from the references; every
  // document attaches them all.
  auto* nota = dynamic_cast<TNotaCredito*>(&doc);
  // Only the first reference with a positive CodRef fills the note; later ones are just attached.
  bool notaReferida = false;
  for (int i = 0; i < lista->Count(); ++i) {
    const auto ref = lista->Items(i);
    // An unreadable reason is left empty, never carried over from the previous reference.
    const QString razon = Guardado([&] { return ref->RazonRef(); }, QString());
    const QDate fecha = ParseFechaISO(ref->FchRef());
    const QString tipo = ref->TpoDocRef();
    // FolioRef is trimmed before both Attach and the integer parse.
    const QString folio = Trim(ref->FolioRef());
    doc.Attach(tipo, folio, razon, fecha, 0, false);
    if (nota && !notaReferida) {
      const int64_t codRef = Guardado([&] { return ref->CodRef(); }, int64_t(0));
      if (codRef > 0) {
        notaReferida = true;
        // A CodRef outside mnAnulaDocumento..mnCorrigeMontos leaves the note's reason unchanged
        // but still records the referenced kind and folio.
        if (codRef >= mnAnulaDocumento && codRef <= mnCorrigeMontos) nota->SetMotivo(static_cast<TMotivoNota>(codRef));
        // Here TpoDocRef and FolioRef must be integers or EConvertError stops the conversion; for
        // other documents they stay text only.
        nota->SetNotaRefTipoDocSII(Int32(Entero(tipo, "TpoDocRef"), "TpoDocRef"));
        nota->SetNotaRefFolio(Entero(folio, "FolioRef"));
      }
    }
  }
}

void TConversor::Comisiones(TDocumento& doc, const std::shared_ptr<IXMLComisionesTypeList>& lista) {
  Log("Procesando comisiones");
  for (int i = 0; i < lista->Count(); ++i) {
    const auto c = lista->Items(i);
    // Only TipoMovim exactly "O" is another charge; anything else is a commission.
    const TTipoComision tipo = c->TipoMovim() == QLatin1String("O") ? tcOtrosCargos : tcComision;
    const QString glosa = Tiene(c, "Glosa") ? c->Glosa() : QString();
    // The rate is passed as 0.0, and each unreadable amount as 0.
    doc.ComisionesYOtrosCargos().Add(tipo, glosa, 0.0, Guardado([&] { return c->ValComNeto(); }, int64_t(0)),
                                     Guardado([&] { return c->ValComExe(); }, int64_t(0)),
                                     Guardado([&] { return c->ValComIVA(); }, int64_t(0)));
  }
}

void TConversor::DatosExportacion(TDocumento& doc, const std::shared_ptr<IXMLEncabezado>& enc) {
  Log("Procesando datos de Exportación");
  // Without Transporte/Aduana the customs data keep only what Encabezado and Totales set
  // (FmaPagExp, TpoMoneda).
  if (!Tiene(enc, "Transporte") || !Tiene(enc->Transporte(), "Aduana")) return;
  const auto a = enc->Transporte()->Aduana();
  TDatosAduanas& d = doc.DatosAduanas();
  // The helpers write a field only when its element is present, so absent elements keep the
  // field's prior value; integers beyond int32 throw.
  auto entero = [&](const char* nombre, int32_t& destino, auto leer) {
    if (Tiene(a, nombre)) destino = Int32(leer(), nombre);
  };
  auto texto = [&](const char* nombre, QString& destino, auto leer) {
    if (Tiene(a, nombre)) destino = leer();
  };
  auto decimal = [&](const char* nombre, Currency& destino, auto leer) {
    if (Tiene(a, nombre)) destino = StrToCurrXML(leer());
  };
  entero("CodModVenta", d.CodModVenta, [&] { return a->CodModVenta(); });
  entero("CodClauVenta", d.CodClauVenta, [&] { return a->CodClauVenta(); });
  entero("CodViaTransp", d.CodViaTransp, [&] { return a->CodViaTransp(); });
  entero("CodPtoEmbarque", d.CodPtoEmbarque, [&] { return a->CodPtoEmbarque(); });
  entero("CodPtoDesemb", d.CodPtoDesemb, [&] { return a->CodPtoDesemb(); });
  entero("Tara", d.Tara, [&] { return a->Tara(); });
  entero("CodUnidMedTara", d.CodUnidMedTara, [&] { return a->CodUnidMedTara(); });
  entero("CodUnidPesoBruto", d.CodUnidPesoBruto, [&] { return a->CodUnidPesoBruto(); });
  entero("CodUnidPesoNeto", d.CodUnidPesoNeto, [&] { return a->CodUnidPesoNeto(); });
  entero("CodPaisRecep", d.CodPaisRecep, [&] { return a->CodPaisRecep(); });
  entero("CodPaisDestin", d.CodPaisDestin, [&] { return a->CodPaisDestin(); });
  if (Tiene(a, "TotItems")) d.TotItems = a->TotItems();
  texto("NombreTransp", d.NombreTransp, [&] { return a->NombreTransp(); });
  texto("RUTCiaTransp", d.RUTCiaTransp, [&] { return a->RUTCiaTransp(); });
  texto("NomCiaTransp", d.NomCiaTransp, [&] { return a->NomCiaTransp(); });
  texto("IdAdicTransp", d.IdAdicTransp, [&] { return a->IdAdicTransp(); });
  texto("Booking", d.Booking, [&] { return a->Booking(); });
  texto("Operador", d.Operador, [&] { return a->Operador(); });
  texto("IdAdicPtoEmb", d.IdAdicPtoEmb, [&] { return a->IdAdicPtoEmb(); });
  texto("IdAdicPtoDesemb", d.IdAdicPtoDesemb, [&] { return a->IdAdicPtoDesemb(); });
  decimal("TotClauVenta", d.TotClauVenta, [&] { return a->TotClauVenta(); });
  decimal("PesoBruto", d.PesoBruto, [&] { return a->PesoBruto(); });
  decimal("PesoNeto", d.PesoNeto, [&] { return a->PesoNeto(); });
  decimal("MntFlete", d.MntFlete, [&] { return a->MntFlete(); });
  decimal("MntSeguro", d.MntSeguro, [&] { return a->MntSeguro(); });
  // Each package group becomes one TTipoBultos; its code and count must fit int32, and its text
  // fields are read unguarded.
  const auto bultos = a->TipoBultos();
  for (int i = 0; i < bultos->Count(); ++i) {
    const auto b = bultos->Items(i);
    auto t = std::make_unique<TTipoBultos>();
    t->CodTpoBultos = Int32(b->CodTpoBultos(), "CodTpoBultos");
    t->CantBultos = Int32(b->CantBultos(), "CantBultos");
    t->Marcas = b->Marcas();
    t->IdContainer = b->IdContainer();
    t->Sello = b->Sello();
    t->EmisorSello = b->EmisorSello();
    d.Bultos().push_back(std::move(t));
  }
}

void TConversor::OtraMoneda(TDocumento& doc, const std::shared_ptr<IXMLEncabezado>& enc) {
  Log("Procesando Otra Moneda");
  // Each field is written only when its element is present; the others keep their defaults.
  if (!Tiene(enc, "OtraMoneda")) return;
  const auto om = enc->OtraMoneda();
  TOtraMoneda& o = doc.DatosAduanas().OtraMoneda();
  if (Tiene(om, "TpoMoneda")) o.TpoMoneda = ObtenerCodigoMonedaDesdeSigla(om->TpoMoneda());
  if (Tiene(om, "TpoCambio")) o.TpoCambio = StrToCurrXML(om->TpoCambio());
  if (Tiene(om, "MntExeOtrMnda")) o.MntExeOtraMnda = StrToCurrXML(om->MntExeOtrMnda());
  if (Tiene(om, "MntTotOtrMnda")) o.MntTotOtrMnda = StrToCurrXML(om->MntTotOtrMnda());
}

// The envelope's bytes from the start of the stream; false when there are none to check.
bool LeerBytes(QIODevice* stream, QByteArray& bytes, QString& motivo) {
  if (!stream) {
    motivo = QString::fromUtf8("no se recibieron los bytes del envío");
    return false;
  }
  // A random-access stream is rewound to 0 so the whole envelope is read even after an earlier
  // read; a sequential one is read from where it stands.
  if (!stream->isOpen() || (!stream->isSequential() && !stream->seek(0))) {
    motivo = QString::fromUtf8("el envío no se pudo leer de nuevo");
    return false;
  }
  // The size limit applies only where the size is known; a sequential stream is read whole.
  if (!stream->isSequential() && stream->size() > kMaxXMLDocumentSize) {
    motivo = QString::fromUtf8("el envío supera el máximo de 64 MB");
    return false;
  }
  bytes = stream->readAll();
  return true;
}

}  // namespace

TDocListOwned CrearDocumentosDesdeEnvio(const std::shared_ptr<IXMLEnvioDTE>& Envio, QIODevice* Stream,
                                        const TEmpresa* Empresa, const QDate& FechaIngreso, IReporteProgreso& Progreso,
                                        TVerificacionEnvio* Verificacion, const TOpcionesVerificacion& Opciones) {
  TDocListOwned lista;
  // Reset before any return, so a null envelope leaves the caller's results empty.
  if (Verificacion) *Verificacion = {};
  if (!Envio) return lista;
  const auto dtes = Envio->SetDTE()->DTE();
  const int total = dtes->Count();

  // The bytes as they arrived, parsed once with their whitespace: the checks are made on them
  // (the binding's tree is read below and may grow), and the DTE XML holders of the documents
  // share them (TXMLDTELeido), instead of each holder reading the whole envelope.
  TVerificacionEnvio verificacion;
  QByteArray bytes;
  QString motivo = QString::fromUtf8("verificación desactivada");
  QString motivoLectura;
  // Bytes are read only when checks are wanted or a stream exists; with checks on and no stream,
  // LeerBytes records why.
  const bool leidos = (Opciones.Verificar || Stream) && LeerBytes(Stream, bytes, motivoLectura);
  // When the bytes do not parse, arbol is null: the checks run on the raw bytes and the holder
  // reads the stream itself.
  TXmlDocPtr arbol = leidos ? LoadXMLFromBytes(bytes) : TXmlDocPtr();
  if (Opciones.Verificar && leidos) {
    verificacion = arbol ? VerificarEnvio(arbol.get(), Opciones) : VerificarEnvio(bytes, Opciones);
    // A count of checked DTEs unlike the binding's means the bytes are not this envelope; the
    // envelope signature is then marked failed unless its check already gave a reason.
    if (verificacion.DTEs.size() != static_cast<size_t>(total) && verificacion.FirmaEnvio.Integridad.Motivo.isEmpty())
      verificacion.FirmaEnvio.Integridad =
          TResultadoVerificacion::Fallida(QString::fromUtf8("los bytes recibidos no son los del envío convertido"));
  } else {
    // The reason shown on unchecked results: checks disabled, or why the bytes could not be read.
    if (Opciones.Verificar) motivo = motivoLectura;
    verificacion.FirmaEnvio.Integridad = TResultadoVerificacion::NoVerificada(motivo);
  }
  std::unique_ptr<TXMLDTELeido> almacenado;
  if (Stream)
    almacenado = arbol ? std::make_unique<TXMLDTELeido>(arbol.get()) : std::make_unique<TXMLDTELeido>(*Stream, false);
  // The tree and bytes are released before conversion; from here only the holder is used.
  arbol.reset();
  bytes = QByteArray();
  // When results do not match the DTEs one to one (checks off, unread bytes, count mismatch),
  // every DTE gets a fresh "not checked" entry with the envelope's reason, so DTEs[i] exists for
  // each document i.
  if (verificacion.DTEs.size() != static_cast<size_t>(total)) {
    const TResultadoVerificacion sin = TResultadoVerificacion::NoVerificada(
        verificacion.FirmaEnvio.Integridad.Motivo.isEmpty() ? motivo : verificacion.FirmaEnvio.Integridad.Motivo);
    verificacion.DTEs.assign(static_cast<size_t>(total), TVerificacionDTE{});
    for (TVerificacionDTE& d : verificacion.DTEs) {
      d.Firma.Integridad = d.Timbre = d.FirmaCAF = sin;
    }
  }
  // An unreadable envelope ID is logged as empty instead of failing.
  spdlog::info("received envelope {}: {} DTE, envelope signature {}", Utf8(Guardado([&] { return Envio->SetDTE()->ID(); }, QString())),
               total, Utf8(verificacion.FirmaEnvio.Integridad.Texto()));

  TConversor conversor(Empresa, FechaIngreso, Progreso);
  // A DTE that fails to convert throws out of this loop, and documents already converted are
  // dropped with the local list.
  for (int i = 0; i < total; ++i) {
    Progreso.Log(QStringLiteral("Procesando DTE %1 de %2").arg(i + 1).arg(total));
    std::unique_ptr<TDocumento> doc = conversor.Convertir(dtes->Items(i));
    if (Stream) {
      Progreso.Log(QStringLiteral("Stream encontrado"));
      // Each holder is tagged with the document's kind and folio and takes the shared envelope
      // copy from almacenado.
      auto holder = std::make_unique<TDocumentoElectronicoXML>(doc->TipoDocumentoID(), doc->NumeroDeFolio());
      Progreso.Log(QStringLiteral("Copiando stream"));
      holder->AsignarDesde(*almacenado);
      Progreso.Log(QStringLiteral("Asignando DTE"));
      doc->AssignDTE(holder.get());
    }
    Progreso.Log(QStringLiteral("Refrescando impuestos"));
    // Runs after the DTE XML is attached and before the document joins the list.
    doc->RefrescaTotalesImpuestos();

    TVerificacionDTE& v = verificacion.DTEs[static_cast<size_t>(i)];
    // Entries made above carry no kind or folio; they are filled from the converted document so
    // the log and the caller can tell which DTE they belong to.
    if (v.TipoDTE == 0 && v.Folio == 0) {
      v.TipoDTE = doc->TipoDTE();
      v.Folio = doc->NumeroDeFolio();
    }
    // Unchecked results log at debug, intact ones at info, failed ones as warnings; a failed check
    // never stops the conversion.
    if (!Opciones.Verificar || v.Firma.Integridad.Estado == TEstadoVerificacion::NoVerificada)
      spdlog::debug("received {}", Utf8(v.Resumen()));
    else if (v.Integro())
      spdlog::info("received {}", Utf8(v.Resumen()));
    else
      spdlog::warn("received {}", Utf8(v.Resumen()));

    Progreso.Log(QStringLiteral("Agregando a lista resultados"));
    lista.push_back(std::move(doc));
  }
  // The results reach the caller only after every DTE has converted.
  if (Verificacion) *Verificacion = std::move(verificacion);
  return lista;
}

TEnvioRecibido ConvertirEnvioRecibido(QIODevice& Stream, const TEmpresa* Empresa, const QDate& FechaIngreso,
                                      IReporteProgreso& Progreso, const TOpcionesVerificacion& Opciones) {
  std::shared_ptr<IXMLEnvioDTE> envio;
  try {
    envio = LoadEnvioDTEFromStream(Stream);
  } catch (const EDOMParseError& e) {
    throw EVorelinEnvioIlegible(QString::fromUtf8("El archivo recibido no es un documento XML legible: %1%2")
                                    .arg(e.reason(), e.line() > 0 ? QString::fromUtf8(" (línea %1)").arg(e.line()) : QString()));
  } catch (const EIntfCastError&) {
    throw EVorelinEnvioIlegible(QString::fromUtf8("El archivo recibido no es un envío de DTE (EnvioDTE del SII)"));
  }
  TEnvioRecibido recibido;
  // The same stream goes on so the checks and DTE holders see the bytes just parsed; LeerBytes
  // rewinds it when it can.
  recibido.Documentos = CrearDocumentosDesdeEnvio(envio, &Stream, Empresa, FechaIngreso, Progreso,
                                                  &recibido.Verificacion, Opciones);
  return recibido;
}

}  // namespace vorelin
