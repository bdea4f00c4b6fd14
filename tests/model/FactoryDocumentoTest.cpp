/*
 * Checks the document factory: which TTipoDocumento values have a class and which raise as
 * unknown, the initial VAT rate of each kind, and the defaults of a new document. It also covers
 * copying into another kind with CrearDocumentoDesde, cloning with ClonarDocumento and promotion
 * to the electronic counterpart with PromoteDTE. Tests that create documents first build a
 * test::TRegistroPrueba, after which the factory hands back the test:: classes that the
 * dynamic_casts check. Without registered classes, even a known kind raises
 * EVorelinClaseDocumentoNoRegistrada, as the first test shows at its end.
 */
#include "model/CalculaDetalle.h"

#include "DocumentosPrueba.h"
#include "ModelTestUtil.h"

using namespace vorelin;
using vorelin::test::C;
using vorelin::test::Q;

// Every value from 0 to 40 is tried, so gaps and values past the last kind are covered; for
// example 18 has no class and must raise "Tipo de documento desconocido (18)".
TEST(FactoryDocumentoTest, KindsRatesAndUnknownKinds) {
  for (int t = 0; t <= 40; ++t) {
    const auto tipo = static_cast<TTipoDocumento>(t);
    const bool clase = t >= 1 && t <= 29 && t != 18 && t != 19 && t != 20 && t != 28;
    EXPECT_EQ(TipoTieneClase(tipo), clase) << t;
    if (!clase)
      EXPECT_RAISES_MSG(CrearDocumento(tipo), EVorelinTipoDocumentoDesconocido,
                        QStringLiteral("Tipo de documento desconocido (%1)").arg(t));
  }
  // The rate-0 list and the rate-19 list together name all 25 kinds that have a class (1 to 29
  // without 18, 19, 20 and 28), so no such kind goes unchecked.
  for (int t : {12, 13, 14, 22, 25, 29}) EXPECT_EQ(TasaInicialTipo(static_cast<TTipoDocumento>(t)), 0) << t;
  for (int t : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 16, 17, 21, 23, 24, 26, 27})
    EXPECT_EQ(TasaInicialTipo(static_cast<TTipoDocumento>(t)), 19) << t;

  // This runs last and outside any TRegistroPrueba. With the classes forgotten, tdFactura, a kind
  // that has a class, raises the not-registered error rather than the unknown-kind one.
  OlvidarClasesDocumento();
  EXPECT_THROW(CrearDocumento(tdFactura), EVorelinClaseDocumentoNoRegistrada);
}

TEST(FactoryDocumentoTest, CrearDocumento) {
  test::TRegistroPrueba registro;
  const auto d = CrearDocumento(tdFacturaElectronica);
  EXPECT_NE(dynamic_cast<test::TFacturaElectronicaPrueba*>(d.get()), nullptr);
  // A new document is not stored yet, so its ID is -1; it is dated today, has no client, a rate of
  // 19 and cash payment.
  EXPECT_EQ(d->ID(), -1);
  EXPECT_EQ(d->Fecha(), QDate::currentDate());
  EXPECT_EQ(d->FechaIngreso(), QDate::currentDate());
  EXPECT_EQ(d->Cliente(), nullptr);
  EXPECT_EQ(d->PorcentajeIVA(), 19);
  EXPECT_EQ(d->FormaDePago(), QStringLiteral("Contado"));
}

TEST(FactoryDocumentoTest, InvoiceIntoCreditNote) {
  test::TRegistroPrueba registro;
  auto factura = CrearDocumento(tdFactura);
  factura->SetID(40);
  factura->SetNumeroDeFolio(77);
  factura->SetFormaDePago(Q(u"Crédito"));
  factura->SetCliente(std::make_unique<TEmpresa>(66666666, QStringLiteral("C"), QStringLiteral("C SA"),
                                                 QString(), QString(), QString(), QString()));
  factura->Add(
      TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("A"), QStringLiteral("a"), C("1"), C("1000")));
  factura->Attach(QStringLiteral("801"), QStringLiteral("3"), QString(), QDate(2024, 1, 1), 0, false);
  // Refrescar(true) runs before the copy; the copy's expected total is 1000 net plus 19% VAT of
  // 190, that is 1190.
  factura->Refrescar(true);

  const auto nota = CrearDocumentoDesde(*factura, tdNotaCredito, true);
  EXPECT_EQ(nota->TipoDocumentoID(), tdNotaCredito);
  // The copy gets a fresh identity (ID -1, folio 0), while lines, attachments, client and payment
  // form come along.
  EXPECT_EQ(nota->ID(), -1);
  EXPECT_EQ(nota->NumeroDeFolio(), 0);
  EXPECT_EQ(nota->NumeroLineas(), 1);
  EXPECT_EQ(nota->Attachments().size(), 1u);
  EXPECT_EQ(nota->Cliente()->Rut(), 66666666);
  EXPECT_EQ(nota->Total(), 1190);
  EXPECT_EQ(nota->FormaDePago(), Q(u"Crédito"));

  // Unlike CrearDocumentoDesde, a clone keeps its kind, ID 40 and folio 77.
  const auto clon = ClonarDocumento(*factura, false);
  EXPECT_EQ(clon->TipoDocumentoID(), tdFactura);
  EXPECT_EQ(clon->ID(), 40);
  EXPECT_EQ(clon->NumeroDeFolio(), 77);
}

TEST(FactoryDocumentoTest, DispatchGuideKeepsItsMotiveAndKindBehaviour) {
  test::TRegistroPrueba registro;
  auto guia = CrearDocumento(tdGuiaDespacho);
  auto& g = dynamic_cast<test::TGuiaPrueba&>(*guia);
  g.MotivoGuia = 7;
  g.TipoDespacho = 2;
  // The guide fields survive copying into both the paper and the electronic guide, and motive 7
  // reads as "Guía de devolución".
  for (TTipoDocumento destino : {tdGuiaDespacho, tdGuiaDespachoElectronica}) {
    const auto copia = CrearDocumentoDesde(*guia, destino, true);
    const auto* c = dynamic_cast<const test::TGuiaPrueba*>(copia.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->TipoDocumentoID(), destino);
    EXPECT_EQ(c->MotivoGuia, 7);
    EXPECT_EQ(c->TipoDespacho, 2);
    EXPECT_EQ(copia->DescripcionMotivoGuia(), Q(u"Guía de devolución"));
  }
  // Promotion copies through the electronic class's own CopyHeader too.
  g.SetNumeroDeFolio(15);
  const auto dte = PromoteDTE(*guia);
  const auto* e = dynamic_cast<const test::TGuiaElectronicaPrueba*>(dte.get());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->MotivoGuia, 7);
  EXPECT_EQ(e->NumeroDeFolio(), 15);
  EXPECT_EQ(e->TipoDTE(), 52);
}

TEST(FactoryDocumentoTest, PromoteDTE) {
  test::TRegistroPrueba registro;
  auto factura = CrearDocumento(tdFactura);
  factura->SetID(9);
  factura->SetNumeroDeFolio(300);
  const auto fe = PromoteDTE(*factura);
  EXPECT_EQ(fe->TipoDocumentoID(), tdFacturaElectronica);
  // Promotion keeps ID and folio, unlike CrearDocumentoDesde, which resets them.
  EXPECT_EQ(fe->ID(), 9);
  EXPECT_EQ(fe->NumeroDeFolio(), 300);
  EXPECT_EQ(fe->PorcentajeIVA(), 19);
  // A source rate of 0 leaves the promoted document's rate at 0 (constructed without values).
  factura->InicializarValores(nullptr, 0, 0, 0, 0, QDate(), QDate());
  EXPECT_EQ(PromoteDTE(*factura)->PorcentajeIVA(), 0);

  // A quotation has no electronic counterpart, so promotion raises EVorelinPromoteDTEError rather
  // than the not-registered error seen below.
  const auto cotizacion = CrearDocumento(tdCotizacion);
  EXPECT_RAISES_MSG(PromoteDTE(*cotizacion), EVorelinPromoteDTEError,
                    u"Documento no implementado para emitir como DTE");
  // A registered kind whose counterpart has no registered class yet.
  auto nota = CrearDocumento(tdNotaCredito);
  EXPECT_THROW(PromoteDTE(*nota), EVorelinClaseDocumentoNoRegistrada);
}
