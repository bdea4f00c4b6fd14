/*
 * Exercises the document model through the test subclasses: defaults before and after
 * initialisation, range-checked rate setters, the service indicator rules, who owns added lines,
 * derived texts, moving a 64-bit IVA amount, copying, replacing owned companies and merging
 * customs data. Llenar fills a source document with something in every copied part, so the copy
 * tests can check that each part reaches the target. It refreshes the source last, so its Total()
 * is a settled value that copies can be compared against.
 */
#include "model/CalculaDetalle.h"
#include "model/ImpuestosFactory.h"

#include "DocumentosPrueba.h"
#include "ModelTestUtil.h"

using namespace vorelin;
using vorelin::test::C;
using vorelin::test::Q;

namespace {

// Builds a company that owns one address; the tests tell these companies apart only by the RUT
// they were given.
std::unique_ptr<TEmpresa> EmpresaConDireccion(int32_t rut) {
  auto e = std::make_unique<TEmpresa>(rut, QStringLiteral("N"), QStringLiteral("RS"), QStringLiteral("Giro"),
                                      QString(), QString(), QString());
  e->AddDireccion(QStringLiteral("Calle"), QStringLiteral("Comuna"), QStringLiteral("Ciudad"),
                  QStringLiteral("Chile"));
  return e;
}

// A source document with something in every copied part.
void Llenar(TDocumento& d) {
  // Sets the client together with an IVA rate of 19 and both dates; the copy test later expects
  // this client's RUT on a separate object.
  d.InicializarValores(EmpresaConDireccion(66666666), 19, 0, 0, 0, QDate(2024, 3, 5), QDate(2024, 4, 5));
  d.SetEmisor(EmpresaConDireccion(60803000));
  d.SetID(12);
  d.SetNumeroDeFolio(125);
  d.SetFormaDePago(QStringLiteral("Crédito"));
  d.Add(TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("A"), QStringLiteral("a"), C("2"), C("500")));
  d.Attach(QStringLiteral("801"), QStringLiteral("9"), QStringLiteral("OC"), QDate(2024, 3, 1), 0, false);
  d.AddDescuento(tpdMontoFijo, C("100"), QStringLiteral("d"), tixAfecto);
  d.AddRecargo(tpdMontoFijo, C("50"), QStringLiteral("r"), tixAfecto);
  d.ComisionesYOtrosCargos().Add(tcComision, QStringLiteral("c"), 1, 10, 0, 2);
  auto bulto = std::make_unique<TTipoBultos>();
  bulto->CantBultos = 3;
  // Three packages, so a copy that appended instead of replacing would report a different
  // TotalBultos.
  d.DatosAduanas().Bultos().push_back(std::move(bulto));
  d.DatosAduanas().CodClauVenta = 5;
  // The transport lives on the stack, so the document has to keep its own copy of it; the copy
  // test reads the plate back from the target after this function has returned.
  const TTransporte t(QStringLiteral("AB12"), 0, 0, QString(), QString(), QString(), QString());
  d.AsignaTransporte(&t);
  d.CamposExtra()[QStringLiteral("x")] = QStringLiteral("1");
  d.AsignarALibro(QDate(2024, 3, 1), 4, QStringLiteral("VENTA"));
  // Computes the totals now, so Total() is a settled value the copy tests compare against.
  d.Refrescar(true);
}

}  // namespace

// A bare test document has ID 0 and no client, but initialising it sets ID -1 and builds the
// client from the loose fields.
TEST(DocumentoTest, NewAndInitialisedDocuments) {
  test::TFacturaPrueba vacio;
  EXPECT_EQ(vacio.ID(), 0);
  EXPECT_EQ(vacio.PorcentajeIVA(), 0);
  EXPECT_EQ(vacio.IndicadorServicio(), tisNoEspecificado);
  EXPECT_EQ(vacio.Cliente(), nullptr);

  test::TFacturaPrueba d;
  d.InicializarValores(76086428, QStringLiteral("N"), QStringLiteral("RS"), QStringLiteral("Av 1"), QString(),
                       QStringLiteral("22"), QStringLiteral("e@x.cl"), QStringLiteral("Ñuñoa"),
                       QStringLiteral("Santiago"), QStringLiteral("Chile"), 0, QDate(), QDate(2030, 1, 1));
  EXPECT_EQ(d.ID(), -1);
  // An empty QDate passed as the date becomes today's date, and the entry date is today as well.
  EXPECT_EQ(d.Fecha(), QDate::currentDate());
  EXPECT_EQ(d.FechaIngreso(), QDate::currentDate());
  EXPECT_EQ(d.PorcentajeIVA(), 0);  // stored without the setter's range check
  ASSERT_NE(d.Cliente(), nullptr);
  EXPECT_EQ(d.Cliente()->Direccion(), QStringLiteral("Av 1"));
  // The address built from the loose fields becomes the client's assigned address and is marked as
  // the main one.
  EXPECT_TRUE(d.Cliente()->DireccionAsignada()->Principal());
  EXPECT_EQ(d.Cliente()->Fono(), QStringLiteral("22"));
}

TEST(DocumentoTest, RateSettersAndIndicator) {
  test::TFacturaPrueba d;
  d.InicializarValores(nullptr, 19, 0, 0, 0, QDate(), QDate());
  // Both 0 and 100 are refused silently for the IVA rate, so the 19 from initialisation survives.
  d.SetPorcentajeIVA(0);
  d.SetPorcentajeIVA(100);
  EXPECT_EQ(d.PorcentajeIVA(), 19);
  d.SetPorcentajeIVA(10);
  EXPECT_EQ(d.PorcentajeIVA(), 10);
  // The retained rate has a different range: 100 is accepted here while 0 is refused.
  d.SetPorcentajeIVARetenido(100);
  EXPECT_EQ(d.PorcentajeIVARetenido(), 100);
  d.SetPorcentajeIVARetenido(0);
  EXPECT_EQ(d.PorcentajeIVARetenido(), 100);

  // The hotel-service indicator is accepted only on export documents.
  EXPECT_RAISES_MSG(d.SetIndicadorServicio(tisServiciosHoteleria), EVorelinDocumentoInvalido,
                    u"Indicador de Servicio especificado es sólo válido para documentos de exportación");
  d.SetIndicadorServicio(tisFacturaServicios);
  EXPECT_EQ(d.NombreIndicadorServicio(), QStringLiteral("Factura de Servicios"));
  test::TFacturaExportacionElectronicaPrueba exp;
  exp.SetIndicadorServicio(tisServicioTransporteTerrestreInternacional);
  EXPECT_EQ(exp.NombreIndicadorServicio(), QStringLiteral("Servicio de Transporte Terrestre Internacional"));
  // Copying a hotel-service indicator onto another kind raises.
  exp.SetIndicadorServicio(tisServiciosHoteleria);
  test::TFacturaPrueba destino;
  // CopyHeader carries the indicator over, so it raises on a target that is not an export
  // document.
  EXPECT_THROW(destino.CopyHeader(exp, true), EVorelinDocumentoInvalido);

  EXPECT_RAISES_MSG(d.SetEstadoSII(idDocumentoRecibidoOK), EVorelinEstadoSIINoAplicableADocumento,
                    u"Estado SII no puede ser asignado a documento tipo Factura");
}

TEST(DocumentoTest, LinesAndNegativeSubtotal) {
  test::TFacturaElectronicaPrueba d;
  auto negativa =
      TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("A"), QStringLiteral("a"), C("1"), C("-5"));
  // Add takes the line as an rvalue, and when it raises the pointer has not been moved from.
  EXPECT_RAISES_MSG(d.Add(std::move(negativa)), EVorelinLineaDetalleMontoNegativo,
                    u"Factura electrónica no pueden tener líneas de detalle con monto negativo");
  ASSERT_NE(negativa, nullptr);  // refused: still the caller's
  EXPECT_EQ(d.NumeroLineas(), 0);
  const auto propia =
      TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("A"), QStringLiteral("a"), C("1"), C("5"));
  // AddCopia stores a separate copy, so the caller's line stays owned by the caller.
  TDetalle& copia = d.AddCopia(*propia);
  EXPECT_NE(&copia, propia.get());
  EXPECT_EQ(d.NumeroLineas(), 1);
  d.Clear();
  EXPECT_EQ(d.NumeroLineas(), 0);
}

TEST(DocumentoTest, DerivedTexts) {
  test::TFacturaElectronicaPrueba d;
  // Folio 0 means no folio yet.
  EXPECT_EQ(d.ShortDescription(), Q(u"Factura electrónica sin folio"));
  d.SetNumeroDeFolio(125);
  EXPECT_EQ(d.ShortDescription(), Q(u"Factura electrónica Nº 125"));
  d.SetFecha(QDate(2024, 3, 5));
  EXPECT_EQ(d.FechaTextoLargo(), QStringLiteral("5 de marzo de 2024"));
  EXPECT_EQ(d.FechaTextoCorto(), QStringLiteral("05-03-2024"));
  EXPECT_EQ(d.RUTMandanteImprimir(), QString());
  d.SetRUTMandante(60803000);
  // The printed RUT has thousands separators and a check digit, while the DTE format of the
  // seller's RUT below has no separators.
  EXPECT_EQ(d.RUTMandanteImprimir(), QStringLiteral("60.803.000-K"));
  d.SetRutVendedor(7654321);
  EXPECT_EQ(d.RutVendedorFormatoDTE(), QStringLiteral("7654321-6"));
  d.SetTotal(2021);
  EXPECT_EQ(d.TotalEnPalabras(), QStringLiteral("dos mil veintiuno"));
  d.AsignarMontoNoFacturable(1000);
  // The period amount is the total plus the non-billable amount: 2021 + 1000 = 3021.
  EXPECT_EQ(d.MontoPeriodo(), 3021);
  EXPECT_EQ(d.TotalPeriodoEnPalabras(), QStringLiteral("tres mil veintiuno"));
  EXPECT_EQ(d.DescripcionMotivoGuia(), QString());
  const char16_t* nombres[] = {u"No especificado", u"Factura de Servicios Periódicos Domiciliarios",
                               u"Factura Otros Servicios Periódicos", u"Factura de Servicios"};
  // The indicator values 0 to 3 map, in order, to the four names above.
  for (int i = 0; i < 4; ++i) {
    d.SetIndicadorServicio(static_cast<TIndicadorServicio>(i));
    EXPECT_EQ(d.NombreIndicadorServicio(), Q(nombres[i]));
  }
}

TEST(DocumentoTest, ModificaIVANoRecuperableMovesTheWhole64BitAmount) {
  test::TFacturaPrueba d;
  // 3000000000 does not fit in 32 bits, so a narrowing anywhere in the move would change the
  // amount.
  d.SetIVA(3000000000LL);
  // Code 2 moves the whole IVA into the non-recoverable amount, and code 0 moves it back.
  TModificaIVANoRecuperable::ModificaIVANoRecuperable(d, 2);
  EXPECT_EQ(d.IVA(), 0);
  EXPECT_EQ(d.IVANoRecuperable(), 3000000000LL);
  EXPECT_EQ(d.CodigoIVANoRecuperable(), 2);
  TModificaIVANoRecuperable::ModificaIVANoRecuperable(d, 0);
  EXPECT_EQ(d.IVA(), 3000000000LL);
  EXPECT_EQ(d.IVANoRecuperable(), 0);
}

TEST(DocumentoTest, CopyKeepsOrDropsIdentity) {
  test::TFacturaPrueba src;
  Llenar(src);
  for (bool nuevo : {true, false}) {
    SCOPED_TRACE(nuevo);
    test::TFacturaPrueba d;
    d.InicializarCopia(src, nuevo);
    // The ID is reset whichever way the copy goes; only the folio and the sales-book link depend
    // on nuevo.
    EXPECT_EQ(d.ID(), -1);
    EXPECT_EQ(d.NumeroDeFolio(), nuevo ? 0 : 125);
    EXPECT_EQ(d.LibroVentas() != nullptr, !nuevo);
    ASSERT_NE(d.Cliente(), nullptr);
    // The client is a copy of its own, not the source's object.
    EXPECT_NE(d.Cliente(), src.Cliente());
    EXPECT_EQ(d.Cliente()->Rut(), 66666666);
    EXPECT_EQ(d.Emisor()->Rut(), 60803000);
    EXPECT_EQ(d.FormaDePago(), Q(u"Crédito"));
    EXPECT_EQ(d.NumeroLineas(), 1);
    EXPECT_EQ(d.Attachments().size(), 1u);
    EXPECT_EQ(d.Total(), src.Total());
    EXPECT_EQ(d.transporte()->Patente(), QStringLiteral("AB12"));
    EXPECT_EQ(d.CamposExtra().value(QStringLiteral("x")), QStringLiteral("1"));
    // The customs copy keeps code 5, which the test expects to read back as "FOB".
    EXPECT_EQ(d.DatosAduanas().NombreClausulaVenta(), QStringLiteral("FOB"));
    // Refreshing the copy gives the source's totals again.
    EXPECT_EQ(d.Refrescar(true), src.Total());
  }
}

TEST(DocumentoTest, CopyHeaderOntoAFilledTargetReplacesDiscountsCommissionsAndPackages) {
  test::TFacturaPrueba src;
  Llenar(src);
  test::TFacturaPrueba d;
  Llenar(d);
  d.AddDescuento(tpdMontoFijo, C("1"), QString(), tixAfecto);
  // The target already had two discounts; having exactly one afterwards shows the lists are
  // replaced, not appended to.
  d.CopyFrom(src, true);
  EXPECT_EQ(d.Descuentos().size(), 1u);
  EXPECT_EQ(d.Recargos().size(), 1u);
  EXPECT_EQ(d.ComisionesYOtrosCargos().Count(), 1);
  // Three packages and not six, for the same reason.
  EXPECT_EQ(d.DatosAduanas().TotalBultos(), 3);
  EXPECT_EQ(d.Refrescar(true), src.Total());
  EXPECT_EQ(d.NetoComisiones(), src.NetoComisiones());
}

TEST(DocumentoTest, ReplacingCompaniesFreesThePreviousOnes) {
  // Under the address sanitizer a leak or a double free here fails the run.
  test::TFacturaPrueba d;
  d.SetCliente(EmpresaConDireccion(1));
  d.SetCliente(EmpresaConDireccion(2));
  d.SetEmisor(EmpresaConDireccion(3));
  d.SetEmisor(EmpresaConDireccion(4));
  // Handing the document back the pointer it already owns must keep that object; it must not free
  // it first.
  d.SetCliente(std::unique_ptr<TEmpresa>(d.Cliente()));  // the same object again is kept
  EXPECT_EQ(d.Cliente()->Rut(), 2);
  EXPECT_EQ(d.Emisor()->Rut(), 4);
  d.SetCliente(nullptr);
  EXPECT_EQ(d.Cliente(), nullptr);
}

// Unlike CopyFrom, AsignarValoresAduanas appends packages on each call and overwrites the scalar
// fields, and a null source changes nothing.
TEST(DocumentoTest, CustomsCopyAppendsPackages) {
  test::TFacturaPrueba d;
  TDatosAduanas src;
  src.CodPtoEmbarque = 906;
  src.OtraMoneda().TpoCambio = C("950.5");
  src.Bultos().push_back(std::make_unique<TTipoBultos>(TTipoBultos{22, 4, {}, {}, {}, {}}));
  d.AsignarValoresAduanas(&src);
  d.AsignarValoresAduanas(&src);
  d.AsignarValoresAduanas(nullptr);
  EXPECT_EQ(d.DatosAduanas().Bultos().size(), 2u);
  EXPECT_EQ(d.DatosAduanas().CodPtoEmbarque, 906);
  EXPECT_EQ(d.DatosAduanas().OtraMoneda().TpoCambio, C("950.5"));
}
