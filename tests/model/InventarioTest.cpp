// The inventory voucher of a document: direction by kind, parties and motive, batches, and
// the reverse voucher.

#include "model/CalculaDetalle.h"
#include "model/Inventario.h"
#include "model/NotaCredito.h"

#include "ClasesDocumentoFixture.h"
#include "ModelTestUtil.h"

#include <map>

using namespace vorelin;
using vorelin::test::C;
using vorelin::test::EmpresaDe;

namespace {

// The company whose point of view decides the direction; RutOtro stands for any other party.
constexpr int32_t RutEmpresa = 76000000;
constexpr int32_t RutOtro = 99999999;

// Keeps batches in memory: Actual maps product id to batch id, and reading returns nullptr for a
// product without one. Saving checks that the new batch arrives unsaved (ID -1, zero limits,
// autocommit) before giving it the next id, starting at 101.
class TLotesEnMemoria : public IAlmacenLotes {
 public:
  std::unique_ptr<TLote> LeerLoteProducto(int32_t ProductoID) override {
    const auto it = Actual.find(ProductoID);
    return it == Actual.end() ? nullptr : std::make_unique<TLote>(it->second, 10, 1);
  }
  void GuardarLote(TLote& Lote, bool AutoCommit) override {
    EXPECT_TRUE(AutoCommit);
    EXPECT_EQ(Lote.ID(), -1);
    EXPECT_EQ(Lote.Maximo(), 0);
    EXPECT_EQ(Lote.Minimo(), 0);
    Lote.SetID(++Ultimo);
    ++Guardados;
  }
  std::map<int32_t, int32_t> Actual;
  int32_t Ultimo = 100;
  int Guardados = 0;
};

using InventarioTest = test::ClasesDocumentoTest;

// The motive is only set when the document is a TNotaCredito; other kinds ignore it.
std::unique_ptr<TDocumento> Documento(TTipoDocumento tipo, bool registra, int32_t emisor, int32_t cliente,
                                      TMotivoNota motivo = mnAnulaDocumento) {
  auto d = CrearDocumento(tipo);
  d->SetRegistraStock(registra);
  d->SetEmisor(EmpresaDe(emisor));
  d->SetCliente(EmpresaDe(cliente));
  if (auto* n = dynamic_cast<TNotaCredito*>(d.get())) n->SetMotivo(motivo);
  return d;
}

}  // namespace

TEST_F(InventarioTest, DirectionOfTheDocument) {
  struct Caso {
    TTipoDocumento tipo;
    bool registra;
    int32_t emisor, cliente;
    TMotivoNota motivo;
    const char* operacion;
  };
  // The result is "E" when the company issues and "I" when it is the client. It is "" when the
  // document does not register stock, when the company is not a party, or for an exempt electronic
  // invoice. Credit notes the company issues go the other way ("I"), except with a text-correcting
  // motive. An electronic credit note the company receives moves nothing, while a received export
  // credit note gives "I".
  const Caso casos[] = {
      {tdFacturaElectronica, true, RutEmpresa, RutOtro, mnAnulaDocumento, "E"},
      {tdFacturaElectronica, true, RutOtro, RutEmpresa, mnAnulaDocumento, "I"},
      {tdFacturaElectronica, false, RutEmpresa, RutOtro, mnAnulaDocumento, ""},
      {tdFacturaElectronica, true, RutOtro, RutOtro, mnAnulaDocumento, ""},
      {tdFactura, true, RutEmpresa, RutOtro, mnAnulaDocumento, "E"},
      {tdGuiaDespacho, true, RutEmpresa, RutOtro, mnAnulaDocumento, "E"},
      {tdGuiaDespachoElectronica, true, RutEmpresa, RutOtro, mnAnulaDocumento, "E"},
      {tdNotaDebito, true, RutEmpresa, RutOtro, mnAnulaDocumento, "E"},
      {tdNotaDebitoElectronica, true, RutEmpresa, RutOtro, mnCorrigeTexto, "E"},
      {tdFacturaCompraElectronica, true, RutOtro, RutEmpresa, mnAnulaDocumento, "I"},
      {tdFacturaExentaElectronica, true, RutEmpresa, RutOtro, mnAnulaDocumento, ""},
      {tdNotaCredito, true, RutEmpresa, RutOtro, mnAnulaDocumento, "I"},
      {tdNotaCreditoElectronica, true, RutEmpresa, RutOtro, mnCorrigeMontos, "I"},
      {tdNotaCreditoElectronica, true, RutEmpresa, RutOtro, mnCorrigeTexto, ""},
      {tdNotaCreditoElectronica, false, RutEmpresa, RutOtro, mnAnulaDocumento, ""},
      {tdNotaCreditoElectronica, true, RutOtro, RutEmpresa, mnAnulaDocumento, ""},  // a received credit note
      {tdNotaCreditoExportacionElectronica, true, RutOtro, RutEmpresa, mnAnulaDocumento, "I"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.tipo) << " stock " << c.registra << " issuer "
                                    << c.emisor << " motive " << int(c.motivo));
    const auto d = Documento(c.tipo, c.registra, c.emisor, c.cliente, c.motivo);
    EXPECT_EQ(TValeInventario::OperacionDocumento(*d, RutEmpresa), QString::fromUtf8(c.operacion));
  }
}

TEST_F(InventarioTest, VoucherOfADocument) {
  auto d = Documento(tdFacturaElectronica, true, RutEmpresa, RutOtro);
  d->SetID(44);
  d->SetNumeroDeFolio(900);
  d->Add(TCalculaDetalle::CrearDetalleAuto(5, QStringLiteral("P5"), QStringLiteral("cinco"), C("3"),
                                           C("250.5")));
  d->Add(
      TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("S"), QStringLiteral("servicio"), C("1"), C("10")));
  d->Add(
      TCalculaDetalle::CrearDetalleAuto(9, QStringLiteral("P9"), QStringLiteral("nueve"), C("1"), C("99")));
  TLotesEnMemoria lotes;
  lotes.Actual[5] = 7;
  const QDateTime antes = QDateTime::currentDateTime();
  // The constructor takes voucher id, origin, destination, document, batch store and company rut,
  // and builds one movement per line that has a product.
  TValeInventario vale(12, 3, 5, *d, lotes, RutEmpresa);
  EXPECT_EQ(vale.ID(), 12);
  EXPECT_EQ(vale.OrigenID(), 3);
  EXPECT_EQ(vale.DestinoID(), 5);
  EXPECT_EQ(vale.DocumentoID(), 44);
  ASSERT_EQ(vale.Items().size(), 2u);  // the line without product moves nothing
  // The first movement copies product 5's quantity and price and takes the document's rate and
  // short description. It also gets the document's direction and the voucher id.
  const TInventario& m = *vale.Items()[0];
  EXPECT_EQ(m.LoteID(), 7);
  EXPECT_EQ(m.ProductoID(), 5);
  EXPECT_EQ(m.Cantidad(), C("3"));
  EXPECT_EQ(m.Precio(), C("250.5"));
  EXPECT_EQ(m.PorcentajeIVA(), 19);
  EXPECT_EQ(m.Comentarios(), d->ShortDescription());
  EXPECT_EQ(m.Operacion(), QStringLiteral("E"));
  EXPECT_EQ(m.ValeInventarioID(), 12);
  EXPECT_GE(m.FechaIngreso(), antes);
  // A product without batch gets a new one, stored at once.
  EXPECT_EQ(lotes.Guardados, 1);
  // Product 5 already had batch 7 in the store; product 9 had none, so it got batch 101 from the
  // single save.
  EXPECT_EQ(vale.Items()[1]->LoteID(), 101);

  // Setting the voucher id passes it on to every movement.
  vale.SetID(70);
  for (const auto& i : vale.Items()) EXPECT_EQ(i->ValeInventarioID(), 70);

  // A document without product lines gives an empty voucher.
  auto vacio = Documento(tdFacturaElectronica, true, RutEmpresa, RutOtro);
  EXPECT_TRUE(TValeInventario(0, 0, 0, *vacio, lotes, RutEmpresa).Items().empty());
}

TEST_F(InventarioTest, ReverseVoucher) {
  TValeInventario v(8, 3, 5);
  v.SetDocumentoID(44);
  const QDateTime ayer = QDateTime::currentDateTime().addDays(-1);
  v.Add(std::make_unique<TInventario>(7, 5, C("3"), C("250"), 19, QStringLiteral("Factura Nº 1"),
                                      QStringLiteral("E"), ayer, 8));
  v.Add(std::make_unique<TInventario>(7, 6, C("1"), C("10"), 19, QStringLiteral("b"), QStringLiteral("I"),
                                      ayer, 8));
  v.Add(std::make_unique<TInventario>(2, 9, C("2"), C("5"), 0, QStringLiteral("c"), QString(), ayer, 8));

  // The reverse swaps origin and destination, starts with ID 0 and keeps the document id.
  const auto r = TValeInventario::CreateInverso(v);
  EXPECT_EQ(r->ID(), 0);
  EXPECT_EQ(r->OrigenID(), 5);
  EXPECT_EQ(r->DestinoID(), 3);
  EXPECT_EQ(r->DocumentoID(), 44);
  ASSERT_EQ(r->Items().size(), 3u);
  // Operations flip between E and I, an empty one stays empty, and comments gain the prefix
  // "Reverso ".
  const char* ops[] = {"I", "E", ""};
  const char* comentarios[] = {"Reverso Factura Nº 1", "Reverso b", "Reverso c"};
  for (size_t i = 0; i < 3; ++i) {
    const TInventario& o = *v.Items()[i];
    const TInventario& m = *r->Items()[i];
    EXPECT_EQ(m.Operacion(), QString::fromUtf8(ops[i]));
    EXPECT_EQ(m.Comentarios(), QString::fromUtf8(comentarios[i]));
    EXPECT_EQ(m.LoteID(), o.LoteID());
    EXPECT_EQ(m.ProductoID(), o.ProductoID());
    EXPECT_EQ(m.Cantidad(), o.Cantidad());
    EXPECT_EQ(m.Precio(), o.Precio());
    EXPECT_EQ(m.PorcentajeIVA(), o.PorcentajeIVA());
    // Movements keep the id of the voucher they came from, 8, although the reverse voucher has ID
    // 0; their entry time is new.
    EXPECT_EQ(m.ValeInventarioID(), 8);
    EXPECT_GT(m.FechaIngreso(), ayer);
  }
  // The voucher it came from is not changed.
  EXPECT_EQ(v.Items()[0]->Operacion(), QStringLiteral("E"));
  EXPECT_EQ(v.Items()[0]->Comentarios(), QStringLiteral("Factura Nº 1"));
  EXPECT_EQ(v.OrigenID(), 3);
}
