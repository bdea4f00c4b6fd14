// The kind classes: their table, registration, the purchase-invoice and exempt rules, the
// dispatch guide, the export checks, the settlement invoice and the electronic receipt.

#include "model/BoletaElectronica.h"
#include "model/CalculaDetalle.h"
#include "model/Factura.h"
#include "model/FacturaExportacion.h"
#include "model/FacturaLiquidacion.h"
#include "model/GuiaDespacho.h"
#include "model/ImpuestosFactory.h"
#include "model/NotaCredito.h"

#include "ClasesDocumentoFixture.h"
#include "DocumentosEnMemoria.h"
#include "ModelTestUtil.h"

#include <QBuffer>

#include <map>
#include <tuple>

using namespace vorelin;
using vorelin::test::C;
using vorelin::test::EmpresaDe;
using vorelin::test::Q;
using vorelin::test::TDocumentosEnMemoria;

namespace {

using TiposTest = test::ClasesDocumentoTest;

// Builds a tax from its SII code with an empty date, the given rate and a zero amount. A null
// result fails the EXPECT_NE, tagged with the code, but the pointer is returned either way.
std::unique_ptr<TImpuesto> Impuesto(int32_t codigo, double tasa) {
  auto imp = CrearImpuestoPorCodigoSIIConValores(codigo, QDate(), tasa, 0, Currency());
  EXPECT_NE(imp, nullptr) << codigo;
  return imp;
}

// Builds a line from 1 and the given net text, taxed by default. SetExento runs only for other
// indicators, so Linea("100") and Linea("100", tifAfecto) build the same line.
std::unique_ptr<TDetalle> Linea(const char* neto, TIndicadorFacturacionExencion ind = tifAfecto) {
  auto d = TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("A"), QStringLiteral("a"), C("1"), C(neto));
  if (ind != tifAfecto) TCalculaDetalle::SetExento(*d, ind);
  return d;
}

}  // namespace

// ---- Class table and registration ---------------------------------------------------------

TEST_F(TiposTest, EveryKindHasItsClassNameAndCode) {
  // Each row ties a kind to the TipoDTE it must report and to its display name. The TipoDTE is -1
  // for every paper kind and the DTE number for every electronic one.
  struct Fila {
    TTipoDocumento tipo;
    int32_t dte;
    const char16_t* nombre;
  };
  const Fila filas[] = {
      {tdFactura, -1, u"Factura"},
      {tdCotizacion, -1, u"Cotización"},
      {tdFacturaCompra, -1, u"Factura de compra"},
      {tdGuiaDespacho, -1, u"Guía de despacho"},
      {tdOrdenCompra, -1, u"Orden de compra"},
      {tdNotaCredito, -1, u"Nota de crédito"},
      {tdFacturaElectronica, 33, u"Factura electrónica"},
      {tdNotaCreditoElectronica, 61, u"Nota de crédito electrónica"},
      {tdNotaDebito, -1, u"Nota de débito"},
      {tdNotaDebitoElectronica, 56, u"Nota de débito electrónica"},
      {tdFacturaCompraElectronica, 46, u"Factura de compra electrónica"},
      {tdFacturaExentaElectronica, 34, u"Factura No Afecta o Exenta Electrónica"},
      {tdFacturaExenta, -1, u"Factura de venta bienes y servicios no afectos o exentos de IVA"},
      {tdDeclaracionIngreso, -1, u"Declaración de Ingreso"},
      {tdGuiaDespachoElectronica, 52, u"Guía de Despacho Electrónica"},
      {tdLiquidacionFactura, -1, u"Liquidación Factura"},
      {tdLiquidacionFacturaElectronica, 43, u"Liquidación Factura Electrónica"},
      {tdFacturaExportacion, -1, u"Factura de Exportación"},
      {tdNotaDebitoExportacion, -1, u"Nota de Débito de Exportación"},
      {tdNotaCreditoExportacion, -1, u"Nota de Crédito de Exportación"},
      {tdFacturaExportacionElectronica, 110, u"Factura de Exportación Electrónica"},
      {tdNotaDebitoExportacionElectronica, 111, u"Nota de Débito de Exportación Electrónica"},
      {tdNotaCreditoExportacionElectronica, 112, u"Nota de Crédito de Exportación Electrónica"},
      {tdBoletaElectronica, 39, u"Boleta Electrónica"},
      {tdFacturaExentaTerritorioPreferencial, -1,
       u"Factura de ventas a empresas del territorio preferencial"},
  };
  // Every kind is built fresh from CrearDocumento. SCOPED_TRACE tags each failure with the kind's
  // integer value.
  for (const Fila& f : filas) {
    SCOPED_TRACE(int(f.tipo));
    const auto d = CrearDocumento(f.tipo);
    EXPECT_EQ(d->TipoDocumentoID(), f.tipo);
    EXPECT_EQ(d->TipoDTE(), f.dte);
    EXPECT_EQ(d->NombreDocumento(), Q(f.nombre));
    // Electronic kinds start without an electronic part.
    EXPECT_EQ(d->RefDTE(), nullptr);
    EXPECT_EQ(d->CloneDTE(), nullptr);
  }
  // Subclasses keep their parent's rules (the stored-document reader relies on these casts).
  EXPECT_NE(dynamic_cast<TFacturaElectronica*>(CrearDocumento(tdFacturaExentaElectronica).get()), nullptr);
  // By these checks the export electronic invoice must pass as the paper exempt invoice, and the
  // export electronic debit note as TNotaCredito.
  EXPECT_NE(dynamic_cast<TFacturaExenta*>(CrearDocumento(tdFacturaExportacionElectronica).get()), nullptr);
  EXPECT_NE(dynamic_cast<TFacturaCompra*>(CrearDocumento(tdFacturaCompraElectronica).get()), nullptr);
  EXPECT_NE(dynamic_cast<TNotaCredito*>(CrearDocumento(tdNotaDebitoExportacionElectronica).get()), nullptr);
  EXPECT_NE(dynamic_cast<TGuiaDespacho*>(CrearDocumento(tdGuiaDespachoElectronica).get()), nullptr);
}

// A plain TEST with no fixture, so it sets up registration itself: it clears every class, checks
// the not-registered exception, registers all classes, then clears them again at the end so no
// registration leaks into later tests.
TEST(TiposRegistroTest, KindWithClassButNotRegisteredRaises) {
  // With no classes registered, a kind that has a class must raise
  // EVorelinClaseDocumentoNoRegistrada, which is a different exception from the unknown-kind one
  // raised at the tdBoleta check.
  OlvidarClasesDocumento();
  EXPECT_THROW(CrearDocumento(tdFacturaElectronica), EVorelinClaseDocumentoNoRegistrada);
  RegistrarClasesDocumento();
  // Walks every integer from TipoDocumentoMinimo to TipoDocumentoMaximo inclusive, so a kind is
  // registered exactly when TipoTieneClase says it has a class.
  for (int t = TipoDocumentoMinimo; t <= TipoDocumentoMaximo; ++t)
    EXPECT_EQ(ClaseDocumentoRegistrada(TTipoDocumento(t)), TipoTieneClase(TTipoDocumento(t))) << t;
  // Even with registration complete, tdBoleta raises the unknown-kind exception, not the
  // not-registered one.
  EXPECT_THROW(CrearDocumento(tdBoleta), EVorelinTipoDocumentoDesconocido);
  // Promotion goes to the real electronic class.
  auto guia = CrearDocumento(tdGuiaDespacho);
  // The static_cast holds only because the class registered for tdGuiaDespacho derives from
  // TGuiaDespacho.
  static_cast<TGuiaDespacho&>(*guia).SetMotivoGuia(mgTrasladoInterno);
  // The motive set on the paper guide must come through promotion unchanged.
  const auto dte = PromoteDTE(*guia);
  ASSERT_NE(dynamic_cast<TGuiaDespachoElectronica*>(dte.get()), nullptr);
  EXPECT_EQ(static_cast<TGuiaDespacho&>(*dte).MotivoGuia(), mgTrasladoInterno);
  OlvidarClasesDocumento();
}

// ---- Purchase invoice -------------------------------------------------------------------

TEST_F(TiposTest, PurchaseInvoiceLineRule) {
  // Each case lists the taxes to add to one line, the optional code object, and which of the two
  // exceptions is expected along with its message.
  struct Caso {
    const char* nombre;
    std::vector<std::pair<int32_t, double>> impuestos;  // SII code, rate
    int cpcs;                                           // -1 no code object, else total code (partial 0)
    const char16_t* error;                              // nullptr: accepted
    bool errorCPCS;
  };
  const Caso casos[] = {
      {"no tax", {}, -1, u"Items en factura de compra deben tener impuesto o retención", false},
      {"only an additional tax", {{24, 31.5}}, -1, u"Item sin impuesto retención", false},
      {"19% retention needing a code, no code object", {{31, 19}}, -1, u"Item sin CPCS", true},
      {"19% retention, codes both 0",
       {{31, 19}},
       0,
       u"Factura de Compra requiere código cambio sujeto total o parcial",
       true},
      {"19% retention with a total code", {{31, 19}}, 5, nullptr, false},
      {"10% retention needing a code, none given", {{30, 10}}, -1, nullptr, false},
      {"retention without product code", {{15, 19}}, -1, nullptr, false},
      {"additional tax first, then the retention", {{24, 31.5}, {15, 19}}, -1, nullptr, false},
      // Only the first retention decides: the second one's missing code is not checked.
      {"first retention decides", {{15, 19}, {31, 19}}, -1, nullptr, false},
  };
  // Every case runs on both the paper and the electronic purchase invoice. A fresh document and
  // line are built for each pass because Add takes the line.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    for (TTipoDocumento tipo : {tdFacturaCompra, tdFacturaCompraElectronica}) {
      auto doc = CrearDocumento(tipo);
      auto linea = Linea("1000");
      for (const auto& [codigo, tasa] : c.impuestos) linea->AgregarImpuesto(Impuesto(codigo, tasa));
      // With cpcs -1 no TProductoCambioSujeto is attached. With 0, the object has total and
      // partial codes both 0, which gives the "total o parcial" message.
      if (c.cpcs >= 0) {
        auto p = std::make_unique<TProductoCambioSujeto>();
        p->SetCodigoCambioSujetoTotal(c.cpcs);
        linea->SetCPCS(std::move(p));
      }
      // There are three outcomes: accepted with one line stored, refused for a missing code, or
      // refused for a missing tax. Neither refusal stores a line.
      if (!c.error) {
        EXPECT_NO_THROW(doc->Add(std::move(linea)));
        EXPECT_EQ(doc->NumeroLineas(), 1);
      } else if (c.errorCPCS) {
        EXPECT_RAISES_MSG(doc->Add(std::move(linea)), EVorelinDetalleFacturaCompraRequiereCPCS, c.error);
        EXPECT_NE(linea, nullptr);  // the refused line stays with the caller
        EXPECT_EQ(doc->NumeroLineas(), 0);
      } else {
        EXPECT_RAISES_MSG(doc->Add(std::move(linea)), EVorelinDetalleFacturaCompraRequiereImpuesto, c.error);
        EXPECT_EQ(doc->NumeroLineas(), 0);
      }
    }
  }
  // A partial code alone is enough.
  auto doc = CrearDocumento(tdFacturaCompra);
  auto linea = Linea("1000");
  linea->AgregarImpuesto(Impuesto(31, 19));
  auto p = std::make_unique<TProductoCambioSujeto>();
  p->SetCodigoCambioSujetoParcial(2);
  linea->SetCPCS(std::move(p));
  EXPECT_NO_THROW(doc->Add(std::move(linea)));
}

// ---- Exempt invoices --------------------------------------------------------------------

TEST_F(TiposTest, ExemptInvoiceLineRule) {
  // Of the seven indicators, only tifExento and tifNoFacturable may go on an exempt-type invoice.
  const std::pair<TIndicadorFacturacionExencion, bool> casos[] = {
      {tifAfecto, false},
      {tifExento, true},
      {tifNoFacturable, true},
      {tifGarantiaDepositoEnvases, false},
      {tifItemNoVenta, false},
      {tifItemRebajarGuia, false},
      {tifNoFacturableNegativo, false},
  };
  // All five kinds share the rule. Each kind and indicator pair gets its own fresh document, so a
  // refused line never affects the next case.
  for (TTipoDocumento tipo : {tdFacturaExenta, tdFacturaExentaElectronica, tdFacturaExportacion,
                              tdFacturaExportacionElectronica, tdFacturaExentaTerritorioPreferencial}) {
    for (const auto& [ind, aceptada] : casos) {
      SCOPED_TRACE(testing::Message() << "kind " << int(tipo) << " indicator " << int(ind));
      auto doc = CrearDocumento(tipo);
      if (aceptada) {
        EXPECT_NO_THROW(doc->Add(Linea("100", ind)));
        EXPECT_EQ(doc->NumeroLineas(), 1);
      } else {
        EXPECT_RAISES_MSG(doc->Add(Linea("100", ind)), EVorelinFacturaExentaNoPuedeRecibirItemsNoExentos,
                          u"Item para agregar a factura exenta debe ser exento");
        EXPECT_EQ(doc->NumeroLineas(), 0);
      }
    }
  }
}

// One exempt line of 1500 and one non-billable line of 300 give Exento 1500, Total 1500 and
// MontoNoFacturable 300: the non-billable amount stays outside the total. Every taxed figure reads
// 0.
TEST_F(TiposTest, ExemptInvoiceComputesNoVAT) {
  for (TTipoDocumento tipo : {tdFacturaExenta, tdFacturaExentaElectronica, tdFacturaExportacion}) {
    SCOPED_TRACE(int(tipo));
    auto doc = CrearDocumento(tipo);
    doc->SetUsoComun(false);
    doc->Add(Linea("1500", tifExento));
    doc->Add(Linea("300", tifNoFacturable));
    // The same document is refreshed twice, first without and then with recalculation, so the
    // second refresh must give the same figures and not add to the first.
    for (bool recalcular : {false, true}) {
      doc->Refrescar(recalcular);
      EXPECT_EQ(doc->Neto(), 0);
      EXPECT_EQ(doc->Afecto(), 0);
      EXPECT_EQ(doc->SubtotalAfecto(), Currency());
      EXPECT_EQ(doc->IVA(), 0);
      EXPECT_EQ(doc->IVARetenido(), 0);
      EXPECT_EQ(doc->IVAUsoComun(), 0);
      EXPECT_EQ(doc->CreditoIVAUsoComun(), 0);
      EXPECT_EQ(doc->IVANoRecuperable(), 0);
      EXPECT_EQ(doc->Exento(), 1500);
      EXPECT_EQ(doc->Total(), 1500);
      EXPECT_EQ(doc->MontoNoFacturable(), 300);
    }
  }
  // The paper exempt invoice reads 0 % whatever is set; the electronic one keeps what is set.
  auto papel = CrearDocumento(tdFacturaExenta);
  papel->SetPorcentajeIVA(19);
  EXPECT_EQ(papel->PorcentajeIVA(), 0);
  auto electronica = CrearDocumento(tdFacturaExentaElectronica);
  EXPECT_EQ(electronica->PorcentajeIVA(), 0);
  electronica->SetPorcentajeIVA(19);
  EXPECT_EQ(electronica->PorcentajeIVA(), 19);
}

// The nonzero values handed to AsignarTotales and the 19 retention rate do not survive
// RefrescaTotalesImpuestos on an all-exempt document: additional taxes, retained VAT and its rate
// all read 0.
TEST_F(TiposTest, ElectronicExemptInvoiceRefusesTaxedLinesOnTaxRefresh) {
  auto exenta = CrearDocumento(tdFacturaExentaElectronica);
  exenta->Add(Linea("1000", tifExento));
  exenta->AsignarTotales(Currency(), Currency(), 0, 0, 0, 70, 0, 0, 0, 0, 55);
  exenta->SetPorcentajeIVARetenido(19);
  exenta->RefrescaTotalesImpuestos();
  EXPECT_EQ(exenta->ImpuestosAdicionales(), 0);
  EXPECT_EQ(exenta->IVARetenido(), 0);
  EXPECT_EQ(exenta->PorcentajeIVARetenido(), 0);

  // A taxed line can only arrive by copying (Add refuses it).
  auto factura = CrearDocumento(tdFacturaElectronica);
  auto linea = Linea("1000");
  linea->AgregarImpuesto(Impuesto(24, 31.5));
  factura->Add(std::move(linea));
  // CopyFrom with true brings in the taxed line, tax included, without passing through Add's
  // check. The next tax refresh is where it gets refused.
  exenta->CopyFrom(*factura, true);
  EXPECT_RAISES_MSG(exenta->RefrescaTotalesImpuestos(), EVorelinFacturaExentaNoPuedeTenerImpuestos,
                    u"No se puede generar factura exenta con impuestos adicionales");
}

// ---- Dispatch guide ---------------------------------------------------------------------

TEST_F(TiposTest, GuideIssuingChecks) {
  // A null error means ValidarParaEmision must pass. Otherwise it must raise ERangeError with that
  // text.
  struct Caso {
    TMotivoGuia motivo;
    TTipoDespacho despacho;
    const char16_t* error;
  };
  // With no motive, a set dispatch kind gives the motive message, yet an unset dispatch kind gives
  // the dispatch message. mgTrasladoInterno accepts tdpNinguno while mgVenta refuses it.
  // Out-of-range values 10 and 4 are refused like unset ones.
  const Caso casos[] = {
      {mgTrasladoInterno, tdpNinguno, nullptr},
      {mgVenta, tdpNinguno, u"Valor de Tipo de Despacho incorrecto"},
      {mgNinguno, tdpPorCuentaEmisorACliente, u"Valor de Motivo Guía incorrecto"},
      {mgNinguno, tdpNinguno, u"Valor de Tipo de Despacho incorrecto"},
      {TMotivoGuia(10), tdpPorCuentaReceptor, u"Valor de Motivo Guía incorrecto"},
      {mgVentaExportacion, TTipoDespacho(4), u"Valor de Tipo de Despacho incorrecto"},
      {mgVentaExportacion, tdpPorCuentaEmisorOtrasInstalaciones, nullptr},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(testing::Message() << int(c.motivo) << "/" << int(c.despacho));
    TGuiaDespachoElectronica g;
    g.SetMotivoGuia(c.motivo);
    g.SetTipoDespacho(c.despacho);
    if (c.error)
      EXPECT_RAISES_MSG(g.ValidarParaEmision(), ERangeError, c.error);
    else
      EXPECT_NO_THROW(g.ValidarParaEmision());
  }
  // On the paper guide, a set motive and dispatch kind each give their text, and mgNinguno and
  // tdpNinguno each give an empty text.
  TGuiaDespacho g;
  g.SetMotivoGuia(mgDevolucion);
  g.SetTipoDespacho(tdpPorCuentaEmisorOtrasInstalaciones);
  EXPECT_EQ(g.DescripcionMotivoGuia(), Q(u"Guía de devolución"));
  EXPECT_EQ(g.DescripcionTipoDespacho(),
            Q(u"Despacho por cuenta del emisor a otras instalaciones (p.e., entrega en obra)"));
  g.SetMotivoGuia(mgNinguno);
  g.SetTipoDespacho(tdpNinguno);
  EXPECT_TRUE(g.DescripcionMotivoGuia().isEmpty());
  EXPECT_TRUE(g.DescripcionTipoDespacho().isEmpty());
}

TEST_F(TiposTest, GuideCopiesMotiveAndDispatchKind) {
  auto guia = CrearDocumento(tdGuiaDespacho);
  auto& g = static_cast<TGuiaDespacho&>(*guia);
  g.SetMotivoGuia(mgConsignacion);
  g.SetTipoDespacho(tdpPorCuentaReceptor);
  for (bool nuevo : {true, false}) {
    // Both the new-document and the plain copy to the electronic guide must keep motive and
    // dispatch kind.
    const auto copia = CrearDocumentoDesde(*guia, tdGuiaDespachoElectronica, nuevo);
    const auto& c = static_cast<const TGuiaDespacho&>(*copia);
    EXPECT_EQ(c.MotivoGuia(), mgConsignacion);
    EXPECT_EQ(c.TipoDespacho(), tdpPorCuentaReceptor);
  }
  // From a document that is not a guide, nothing of the guide changes.
  auto factura = CrearDocumento(tdFactura);
  // Copying from a plain invoice must leave the guide's own fields as they were.
  g.CopyFrom(*factura, true);
  EXPECT_EQ(g.MotivoGuia(), mgConsignacion);
}

// The store holds one exempt invoice under kind tdFacturaExenta, issuer 76000000 and folio 81.
// getFactura reads the referenced folio from the guide's references and records it in
// FolioFacturaReferida.
TEST_F(TiposTest, GuideFindsItsCoveringInvoice) {
  TDocumentosEnMemoria store;
  auto factura = CrearDocumento(tdFacturaExenta);
  factura->SetEmisor(EmpresaDe(76000000));
  factura->SetNumeroDeFolio(81);
  factura->Add(Linea("500", tifExento));
  store.Guardar(*factura);

  TGuiaDespacho g;
  g.SetEmisor(EmpresaDe(76000000));
  g.SetFolioFacturaReferida(9);
  // Attach takes the reference's type text, folio text, a text, a date, a number and a flag. Only
  // the type, folio and date matter here.
  g.Attach(QStringLiteral("33"), QStringLiteral("5"), QString(), QDate(2024, 1, 1), 0, false);
  g.Attach(QStringLiteral("52"), QStringLiteral("6"), QString(), QDate(2024, 1, 1), 0, false);
  EXPECT_EQ(g.getFactura(store), nullptr);
  EXPECT_EQ(g.FolioFacturaReferida(), 9);
  // References of types 33 and 52 alone cause no store lookup at all, so Lecturas stays 0 and the
  // folio set by hand, 9, is kept.
  EXPECT_EQ(store.Lecturas, 0);

  // Two references of type 30 and 32: the last one wins.
  g.Attach(QStringLiteral("30"), QStringLiteral("80"), QString(), QDate(2024, 2, 1), 0, false);
  g.Attach(QStringLiteral("32"), QStringLiteral("81"), QString(), QDate(2024, 2, 3), 0, false);
  // The last reference is type 32 with folio 81, dated 2024-02-03. It is found as the
  // tdFacturaExenta at folio 81, so this reference type is looked up under that kind.
  const auto encontrada = g.getFactura(store);
  ASSERT_NE(encontrada, nullptr);
  EXPECT_EQ(encontrada->TipoDocumentoID(), tdFacturaExenta);
  EXPECT_EQ(encontrada->NumeroDeFolio(), 81);
  EXPECT_EQ(g.FolioFacturaReferida(), 81);
  EXPECT_EQ(g.FechaFacturaReferida(), QDate(2024, 2, 3));

  // Recorded but not stored: nullptr.
  g.Attach(QStringLiteral("30"), QStringLiteral("99"), QString(), QDate(2024, 3, 1), 0, false);
  // Folio 99 is recorded even though the store has no document under it.
  EXPECT_EQ(g.getFactura(store), nullptr);
  EXPECT_EQ(g.FolioFacturaReferida(), 99);

  // A folio text that is not a number raises and records nothing.
  g.Attach(QStringLiteral("30"), QStringLiteral("A-1"), QString(), QDate(2024, 4, 1), 0, false);
  // The conversion fails before anything is recorded, so the folio stays 99.
  EXPECT_THROW(g.getFactura(store), EConvertError);
  EXPECT_EQ(g.FolioFacturaReferida(), 99);
}

// ---- Export invoice ---------------------------------------------------------------------

TEST_F(TiposTest, ExportChecksCollectedAndJoined) {
  // These are the seven goods messages, in the order ValidarParaEmision reports them.
  const QString bienes[] = {
      Q(u"Debe especificar Tipo de Moneda"),
      Q(u"Vía de Transporte obligatorio para factura de exportación"),
      Q(u"Puerto de Embarque obligatorio para factura de exportación"),
      Q(u"Puerto de Desembarque obligatorio para factura de exportación"),
      Q(u"Código de Modalidad de Venta obligatorio para factura de exportación de bienes"),
      Q(u"Código de Cláusula de Venta obligatorio para factura de exportación de bienes"),
      Q(u"Total Cláusula de Venta obligatorio para factura de exportación de bienes"),
  };
  // The messages are joined with "\r\n - ", giving "Debe especificar Tipo de Moneda\r\n - Vía de
  // Transporte…" and so on through all seven.
  QString esperado = bienes[0];
  for (int i = 1; i < 7; ++i) esperado += QStringLiteral("\r\n - ") + bienes[i];
  for (TTipoDocumento tipo : {tdFacturaExportacion, tdFacturaExportacionElectronica}) {
    auto doc = CrearDocumento(tipo);
    EXPECT_RAISES_MSG(doc->ValidarParaEmision(), EVorelinDatosFacturaExportacionIncorrectos, esperado);
  }

  auto exp = CrearDocumento(tdFacturaExportacionElectronica);
  // A reference to the document's customs data, so each later field change is seen by the next
  // ValidarParaEmision.
  TDatosAduanas& a = exp->DatosAduanas();
  a.TpoMoneda = 13;
  // Hotel services: the currency is enough.
  exp->SetIndicadorServicio(tisServiciosHoteleria);
  EXPECT_NO_THROW(exp->ValidarParaEmision());
  // Services: transport and ports, no sale data.
  exp->SetIndicadorServicio(tisFacturaServicios);
  // Ordinary services need transport and both ports but no sale data. With the currency set,
  // exactly these three messages remain.
  EXPECT_RAISES_MSG(
      exp->ValidarParaEmision(), EVorelinDatosFacturaExportacionIncorrectos,
      bienes[1] + QStringLiteral("\r\n - ") + bienes[2] + QStringLiteral("\r\n - ") + bienes[3]);
  a.CodViaTransp = 1;
  a.CodPtoEmbarque = 901;
  a.CodPtoDesemb = 262;
  EXPECT_NO_THROW(exp->ValidarParaEmision());
  // Periodic services never apply; goods need the sale data too, the clause total above 0.
  exp->SetIndicadorServicio(tisFacturaServiciosPeriodicosDomiciliarios);
  a.CodModVenta = 1;
  a.CodClauVenta = 1;
  a.TotClauVenta = C("-5");
  // The modality and clause codes are now set, so the only goods message left is the clause total,
  // which is refused at -5. The not-applicable message for periodic services comes before it.
  EXPECT_RAISES_MSG(
      exp->ValidarParaEmision(), EVorelinDatosFacturaExportacionIncorrectos,
      Q(u"Tipo de Indicador de Servicio no aplica para factura de exportación\r\n - ") + bienes[6]);
  // tisNoEspecificado is checked as goods. With every field set and a positive total of 1500.5, it
  // passes.
  exp->SetIndicadorServicio(tisNoEspecificado);
  a.TotClauVenta = C("1500.5");
  EXPECT_NO_THROW(exp->ValidarParaEmision());
  // A negative code counts as missing.
  a.TpoMoneda = -1;
  EXPECT_RAISES_MSG(exp->ValidarParaEmision(), EVorelinDatosFacturaExportacionIncorrectos, bienes[0]);
}

// ---- Settlement invoice -----------------------------------------------------------------

TEST_F(TiposTest, SettlementLineRulesAndKeptTaxAmounts) {
  // A settlement line without a liquidated document type is refused. A negative amount is no
  // obstacle once that type is set.
  auto liq = CrearDocumento(tdLiquidacionFacturaElectronica);
  EXPECT_RAISES_MSG(liq->Add(Linea("1000")), EVorelinLiquidacionFacturaItemDoc,
                    u"Líneas de detalle en liquidación factura deben contener tipo de documento liquidado");
  auto negativa = Linea("-1000");
  negativa->SetTipoDocLiq(7);
  EXPECT_NO_THROW(liq->Add(std::move(negativa)));

  auto linea = Linea("100000");
  linea->SetTipoDocLiq(7);
  linea->AgregarImpuesto(Impuesto(24, 31.5));
  // Add returns a reference to the stored line, which stays valid after the move and is used to
  // set the tax by hand.
  TDetalle& d = liq->Add(std::move(linea));
  d.impuestos().front()->SetMonto(Currency::fromInt(1234));  // set by hand
  liq->Refrescar(true);
  // A full refresh keeps the hand-set 1234. Neto 99000 is the 100000 line plus the earlier -1000
  // line.
  EXPECT_EQ(d.impuestos().front()->Monto(), Currency::fromInt(1234));
  EXPECT_EQ(liq->ImpuestosAdicionales(), 1234);
  EXPECT_EQ(liq->Neto(), 99000);
}

// The settlement has folio 120, id 55, one line of 100000 with VAT 19000 and an additional tax of
// 5000, and one commission of 10000 net and 1900 VAT.
TEST_F(TiposTest, CrearAnulacionReversesTheSettlement) {
  auto doc = CrearDocumento(tdLiquidacionFacturaElectronica);
  auto& liq = static_cast<TLiquidacionFactura&>(*doc);
  liq.SetNumeroDeFolio(120);
  liq.SetID(55);
  liq.SetFecha(QDate(2024, 5, 10));
  liq.SetEmisor(EmpresaDe(76000000));
  auto linea = Linea("100000");
  linea->SetTipoDocLiq(33);
  linea->AgregarImpuesto(Impuesto(24, 31.5));
  TCalculaDetalle::SetIVA(*linea, 19000);
  linea->impuestos().front()->SetMonto(Currency::fromInt(5000));
  TCalculaDetalle::SetImpuestosAdicionales(*linea, 5000);
  liq.Add(std::move(linea));
  liq.ComisionesYOtrosCargos().Add(tcComision, QStringLiteral("Comisión"), 10, 10000, 0, 1900);
  // This refresh keeps the hand-set tax amounts, so totalAntes already includes them.
  liq.RefrescarSinRecalcularImpuestos();
  const int64_t totalAntes = liq.Total();

  // The cancellation is the paper settlement kind even though it comes from the electronic one. It
  // is unnumbered and unsaved (folio 0, id -1) and dated today.
  const auto anul = liq.CrearAnulacion();
  EXPECT_EQ(anul->TipoDocumentoID(), tdLiquidacionFactura);
  EXPECT_EQ(dynamic_cast<TLiquidacionFacturaElectronica*>(anul.get()), nullptr);
  EXPECT_EQ(anul->NumeroDeFolio(), 0);
  EXPECT_EQ(anul->ID(), -1);
  EXPECT_EQ(anul->Fecha(), QDate::currentDate());
  ASSERT_EQ(anul->Attachments().size(), 1u);
  const TAttachment& r = *anul->Attachments().front();
  // Its single reference points back at the source: type "43", the electronic settlement's DTE
  // number from the kind table, folio text "120", id 55, the source's date, and not global.
  EXPECT_EQ(r.TipoDocRef(), QStringLiteral("43"));
  EXPECT_EQ(r.DocRef(), QStringLiteral("120"));
  EXPECT_EQ(r.RazonReferencia(), Q(u"Corrige montos de liquidación"));
  EXPECT_EQ(r.DocumentoReferidoID(), 55);
  EXPECT_EQ(r.FechaReferencia(), QDate(2024, 5, 10));
  EXPECT_FALSE(r.ReferenciaGlobal());
  ASSERT_EQ(anul->NumeroLineas(), 1);
  const TDetalle& d = *anul->Items().front();
  // Net, unit net, VAT, the line tax and the line's additional taxes are all negated, and so are
  // both commission amounts.
  EXPECT_EQ(d.Neto(), C("-100000"));
  EXPECT_EQ(d.NetoUnitario(), C("-100000"));
  EXPECT_EQ(d.IVA(), -19000);
  EXPECT_EQ(d.impuestos().front()->Monto(), C("-5000"));
  EXPECT_EQ(d.ImpuestosAdicionales(), C("-5000"));
  ASSERT_EQ(anul->ComisionesYOtrosCargos().Count(), 1);
  EXPECT_EQ(anul->ComisionesYOtrosCargos()[0].ValComNeto, -10000);
  EXPECT_EQ(anul->ComisionesYOtrosCargos()[0].ValComIVA, -1900);
  // The totals follow the negated lines, taxes not recomputed.
  EXPECT_EQ(anul->Neto(), -100000);
  EXPECT_EQ(anul->ImpuestosAdicionales(), -5000);
  EXPECT_EQ(anul->Total(), -totalAntes);
  // The settlement it came from is not changed.
  EXPECT_EQ(liq.Items().front()->Neto(), C("100000"));
  EXPECT_EQ(liq.ComisionesYOtrosCargos()[0].ValComNeto, 10000);
  EXPECT_EQ(liq.NumeroDeFolio(), 120);

  // A settlement not yet stored refers to no id.
  liq.SetID(-1);
  // With the source at id -1, the reference's referred id is 0, not -1.
  EXPECT_EQ(liq.CrearAnulacion()->Attachments().front()->DocumentoReferidoID(), 0);
}

// ---- Electronic receipt -----------------------------------------------------------------

namespace {
// Stands in for the engine's receipt XML holder: a part that hands out its XML and copies.
class TParteBoletaPrueba : public TDocumentoElectronico {
 public:
  explicit TParteBoletaPrueba(int64_t folio) : TDocumentoElectronico(tdBoletaElectronica, folio) {}
  // Each call returns a new read-only buffer holding a fixed EnvioBOLETA element, so every reader
  // starts at the beginning.
  std::unique_ptr<QBuffer> getStream() const override {
    auto b = std::make_unique<QBuffer>();
    b->setData("<EnvioBOLETA version=\"1.0\"/>");
    b->open(QIODevice::ReadOnly);
    return b;
  }

 protected:
  // The clone carries only the folio, which is all the receipt test checks.
  std::unique_ptr<TDocumentoElectronico> DoClone() const override {
    return std::make_unique<TParteBoletaPrueba>(Folio());
  }
};

// A line whose net is 0 and whose amount is given only as a gross figure through SetMontoBruto.
std::unique_ptr<TDetalle> LineaBruta(int64_t bruto) {
  auto d = Linea("0");
  TCalculaDetalle::SetMontoBruto(*d, bruto);
  return d;
}
}  // namespace

// With gross amounts, 1190 gross plus 500 exempt returns 1690 from Refrescar. The taxed part is
// 1190 / 1.19 = 1000, and IVA is 190.
TEST_F(TiposTest, ReceiptGrossTotals) {
  {
    TBoletaElectronica b;
    b.SetMontosBrutos(true);
    b.Add(LineaBruta(1190));
    b.Add(Linea("500", tifExento));
    EXPECT_EQ(b.Refrescar(false), 1690);
    EXPECT_EQ(b.Exento(), 500);
    EXPECT_EQ(b.Afecto(), 1000);
    EXPECT_EQ(b.Neto(), 1000);
    EXPECT_EQ(b.IVA(), 190);
    EXPECT_EQ(b.Total(), 1690);
  }
  {
    TBoletaElectronica b;
    b.SetMontosBrutos(true);
    b.Add(LineaBruta(1000));
    b.Add(LineaBruta(500));
    // The net comes from the summed gross: 1500 / 1.19 = 1260.5, rounded to 1261, so IVA is 239.
    // Dividing each line first would give 840 + 420 = 1260 and IVA 240.
    b.Refrescar(true);
    EXPECT_EQ(b.IVA(), 1500 - 1261);
    EXPECT_EQ(b.Total(), 1500);
    // Fixed at 1.19 whatever the document's rate.
    b.SetPorcentajeIVA(10);
    b.Refrescar(true);
    EXPECT_EQ(b.IVA(), 239);
  }
}

// In both gross and net mode, a fixed 100 discount on the taxed part leaves Neto, IVA and Total
// exactly as they were before it.
TEST_F(TiposTest, ReceiptIgnoresGlobalDiscountsOnTheTaxedPart) {
  for (bool brutos : {true, false}) {
    SCOPED_TRACE(brutos);
    auto b = CrearDocumento(tdBoletaElectronica);
    b->SetMontosBrutos(brutos);
    if (brutos)
      b->Add(LineaBruta(1190));
    else
      b->Add(Linea("1000"));
    b->Refrescar(false);
    const int64_t neto = b->Neto(), iva = b->IVA(), total = b->Total();
    EXPECT_EQ(neto, 1000);
    EXPECT_EQ(iva, 190);
    EXPECT_EQ(total, 1190);
    b->AddDescuento(tpdMontoFijo, C("100"), QStringLiteral("descuento"), tixAfecto);
    // Two refreshes check that the ignored discount is not applied on a later pass either.
    b->Refrescar(false);
    b->Refrescar(false);
    EXPECT_EQ(b->Neto(), neto);
    EXPECT_EQ(b->IVA(), iva);
    EXPECT_EQ(b->Total(), total);
  }
}

TEST_F(TiposTest, ReceiptElectronicPart) {
  TBoletaElectronica b;
  // The receipt refuses SetEstadoSII outright. XmlStream and TimbreSII_Impresion both raise while
  // no electronic part is assigned.
  EXPECT_RAISES_MSG(b.SetEstadoSII(idDocumentoRecibidoOK), EVorelinOperacionNoSoportada,
                    u"SetEstadoSIIDTE: no soportado");
  EXPECT_RAISES_MSG(b.XmlStream(), Exception, u"Documento Electrónico no cargado");
  EXPECT_RAISES_MSG(b.TimbreSII_Impresion(), Exception, u"Documento Electrónico no cargado");

  TParteBoletaPrueba parte(31);
  // After AssignDTE, RefDTE still reads null, yet CloneDTE and XmlStream both work from the
  // assigned part.
  b.AssignDTE(&parte);
  EXPECT_EQ(b.RefDTE(), nullptr);
  const auto copia = b.CloneDTE();
  ASSERT_NE(copia, nullptr);
  EXPECT_EQ(copia->Folio(), 31);
  EXPECT_TRUE(b.XmlStream()->data().contains("EnvioBOLETA"));

  // AjustaTotal sets the total directly. The next Refrescar recomputes it from the receipt's empty
  // line list, giving 0.
  b.AjustaTotal(5000);
  EXPECT_EQ(b.Total(), 5000);
  b.Refrescar(false);
  EXPECT_EQ(b.Total(), 0);
}
