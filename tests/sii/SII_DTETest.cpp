// The rules of the DTE builder, one table per rule: the steps and the failure report, the
// dates, IdDoc, the 64-bit folio, which documents carry amounts, the cut lengths, lines,
// discounts, references, totals, transport and the export blocks. Every DTE here is built in
// full (stamped, signed and checked against the SII's schema by the builder itself).

#include "model/BoletaElectronica.h"
#include "model/CalculaDetalle.h"
#include "model/FactoryDocumento.h"
#include "model/GuiaDespacho.h"
#include "model/ImpuestosFactory.h"
#include "model/NotaCredito.h"
#include "sii/CustomXMLSigner.h"
#include "sii/DTEPrueba.h"
#include "sii/SII_DTE.h"
#include "sii/SII_Timbre.h"
#include "sii/TextoPrueba.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// Expectations with accents are written as UTF-8 literals and turned into the Latin-1 bytes of the
// DTE, so they compare byte for byte.
QByteArray L(const char* utf8) {
  return QString::fromUtf8(utf8).toLatin1();
}

// Construir fills either Xml or the three failure fields, never both.
struct TResultadoDTE {
  QByteArray Xml;         // the DTE as written; empty when the build failed
  QString Error;          // the message of the failure
  bool Envuelto = false;  // the failure came as "Error creando DTE: …"
  bool SinXML = false;    // XMLDoc was empty after the failure
};

// Options for one build. A null Datos means DatosSIIPrueba(). Ahora is the clock the builder
// compares dates against. SinCertificado swaps the real signer for one with no certificate.
struct TOpciones {
  const TDocumento* Referida = nullptr;
  QDateTime Ahora = kAhoraDTE;
  const TSII_Data* Datos = nullptr;
  bool SinCertificado = false;
};

// Builds one DTE with the keys of this run and turns any thrown Exception into data, so a table
// can check failures and successes the same way.
TResultadoDTE Construir(const TDocumento& Doc, const TOpciones& o = {}) {
  TClavesDTE& claves = TClavesDTE::PorEjecucion();
  // A document whose TipoDTE is not positive, such as a quotation, still gets a stamp over the
  // folios of type 33. It then reaches the builder's own check for a missing SII code.
  TSII_Timbre timbre(&claves.Folios(Doc.TipoDTE() > 0 ? Doc.TipoDTE() : 33));
  TSII_DTE dte(o.Datos ? o.Datos : &DatosSIIPrueba(), &Doc, o.Referida, &timbre, o.Ahora, kTimbreDTE, false);
  // This signer for RUT 60803000 has no certificate. It is always constructed but used only when
  // SinCertificado is set.
  TCustomXMLSigner sinCertificado(60803000, std::nullopt);
  auto firmante = claves.NuevoFirmante();
  TResultadoDTE r;
  try {
    dte.Build(o.SinCertificado ? sinCertificado : *firmante);
    r.Xml = dte.XMLBytes();
  } catch (const Exception& e) {
    r.Error = e.message();
    // A failure inside the build steps comes wrapped with this prefix. The document's own issuing
    // check and a repeated Build do not.
    r.Envuelto = e.message().startsWith(QStringLiteral("Error creando DTE: "));
    // Records whether the builder dropped its partial XML after the failure.
    r.SinXML = dte.XMLDoc() == nullptr;
  }
  return r;
}

// The expectation does not stop the test, and the empty Xml of a failed build is returned. Callers
// comparing a cut element then see a mismatch instead of a crash.
QByteArray ConstruirOk(const TDocumento& Doc, const TOpciones& o = {}) {
  const TResultadoDTE r = Construir(Doc, o);
  EXPECT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
  return r.Xml;
}

// A default folio of 12 matches the expected "<Folio>12</Folio>" and ID F03300000012. Classes are
// registered on every call, before CrearDocumento is asked for a type.
std::unique_ptr<TDocumento> Nuevo(TTipoDocumento Tipo, int64_t Folio = 12) {
  RegistrarClasesDocumento();
  auto d = CrearDocumento(Tipo);
  d->SetEmisor(EmisorPrueba());
  d->SetCliente(ReceptorPrueba());
  d->SetNumeroDeFolio(Folio);
  d->SetFecha(kFechaDTE);
  return d;
}

// The line has a quantity of 1 and a price of 1000 unless told otherwise.
std::unique_ptr<TDetalle> Linea(const char* Descripcion, const char* Cantidad = "1",
                                const char* Precio = "1000") {
  return TCalculaDetalle::CrearDetalleAuto(0, QString(), Q(Descripcion), C(Cantidad), C(Precio));
}

// With one line of 1000 and its taxes recalculated, the totals become net 1000, VAT 190 and total
// 1190.
std::unique_ptr<TDocumento> FacturaSimple(int64_t Folio = 12) {
  auto d = Nuevo(tdFacturaElectronica, Folio);
  d->Add(Linea("Servicio"));
  d->RefrescarRecalculandoImpuestos();
  return d;
}

// ---- Steps and the failure report --------------------------------------------------------------

TEST(SII_DTETest, EachFailingStepIsReportedWithTheLastStepReached) {
  // The SII data here are authorised from 2000-01-01. A date of 2003-03-31 therefore passes the
  // authorisation check and reaches the 2003-04-01 bound. With the default data, the authorisation
  // date fails first (see DocumentDates).
  const TSII_Data datosAntiguos(nullptr, QDate(2000, 1, 1), QDate(2000, 1, 1), 1);
  struct TCaso {
    const char* Nombre;
    std::function<std::unique_ptr<TDocumento>()> Crear;
    TOpciones Opciones;
    QString Causa;  // the cause's text, exactly (or its beginning when it ends with "…")
    // The last step the builder reported as done before the failure. It follows the order of the
    // checks: Ingresando, Encabezado creado, IdDoc generado, Agregando totales, xmlBuilder
    // generado, DuplicateDOM, FormatDTE, Sign.
    QString Paso;
  };
  const TCaso casos[] = {
      {"fecha dos días en el futuro",
       [] {
         auto d = FacturaSimple();
         // Two days after the fixed today of 15-03-2024 shown in the message.
         d->SetFecha(QDate(2024, 3, 17));
         return d;
       },
       {},
       Q("Fecha del documento no puede estar en el futuro (Hoy: 15-03-2024, Documento: 17-03-2024)"),
       Q("Ingresando")},
      {"fecha anterior a la autorización del SII",
       [] {
         auto d = FacturaSimple();
         // One day before the authorisation date 22-08-2014 of the default data.
         d->SetFecha(QDate(2014, 8, 21));
         return d;
       },
       {},
       Q("No se pude emitir documento con fecha anterior (21-08-2014) a la Fecha de Autorización del SII "
         "(22-08-2014)"),
       Q("Ingresando")},
      {"fecha anterior a 2003-04-01",
       [] {
         auto d = FacturaSimple();
         d->SetFecha(QDate(2003, 3, 31));
         return d;
       },
       {.Datos = &datosAntiguos},
       Q("No se pude emitir documento con fecha anterior al 2003-04-01 o posterior al 2050-12-31 (valor "
         "especificado: "
         "31-03-2003)"),
       Q("Ingresando")},
      {"documento sin código SII",
       [] {
         // A quotation has no DTE interface, so it fails at the same first step as the date
         // checks.
         auto d = Nuevo(tdCotizacion);
         d->Add(Linea("Servicio"));
         return d;
       },
       {},
       Q("Documento Cotización Nº 12 no tiene interfaz DTE asociada."),
       Q("Ingresando")},
      {"vencimiento después de 2050",
       [] {
         auto d = FacturaSimple();
         // The due date is checked only after the header is built, unlike the issue date.
         d->SetFechaVencimiento(QDate(2051, 1, 1));
         return d;
       },
       {},
       Q("No se pude emitir documento con fecha de vencimiento anterior al 2002-08-01 o posterior al "
         "2050-12-31 "
         "(valor especificado: 01-01-2051)"),
       Q("Encabezado creado")},
      {"sin receptor",
       [] {
         auto d = FacturaSimple();
         d->SetCliente(nullptr);
         return d;
       },
       {},
       Q("El documento no tiene receptor"),
       Q("IdDoc generado")},
      {"moneda de aduana desconocida",
       [] {
         auto d = Exportacion110();
         // A customs currency code with no entry in the currency table.
         d->DatosAduanas().TpoMoneda = 999;
         return d;
       },
       {},
       Q("Código de Moneda inválido (999)"),
       Q("Agregando totales")},
      {"otra moneda sin código",
       [] {
         auto d = Exportacion110();
         // A zero code counts as no other currency at all, which an export document must have.
         d->DatosAduanas().OtraMoneda().TpoMoneda = 0;
         return d;
       },
       {},
       Q("Documento de Exportación debe contener información de otra moneda"),
       Q("Agregando totales")},
      {"otra moneda sin tipo de cambio",
       [] {
         auto d = Exportacion110();
         // An empty Currency counts as no exchange rate.
         d->DatosAduanas().OtraMoneda().TpoCambio = Currency();
         return d;
       },
       {},
       Q("Documento con otra moneda (200) pero no especifica tipo de cambio"),
       Q("Agregando totales")},
      {"línea exenta con impuesto",
       [] {
         auto d = Nuevo(tdFacturaElectronica);
         auto l = Linea("Jugo");
         // The additional tax is added before the line is marked exempt. The builder refuses the
         // combination when it adds the totals and names the line by number and description.
         l->AgregarImpuesto(CrearImpuestoPorCodigoSIIConValores(27, QDate(), 10, 0, Currency()));
         TCalculaDetalle::SetExento(*l, tifExento);
         d->Add(std::move(l));
         return d;
       },
       {},
       Q("Un item exento no puede tener impuestos adicionales (línea 1: Jugo)"),
       Q("Agregando totales")},
      {"referencia a un tipo sin código SII",
       [] {
         auto d = FacturaSimple();
         // Reference type "0" has no SII code. The message counts references from 1.
         d->Attach(Q("0"), Q("15"), Q("Cotización"), kFechaDTE, 0, false);
         return d;
       },
       {},
       Q("La referencia 1 es a un tipo de documento sin código SII (0)"),
       Q("xmlBuilder generado")},
      {"sin líneas",
       [] { return Nuevo(tdFacturaElectronica); },
       {},
       Q("No se puede crear DTE sin detalle (Factura electrónica Nº 12)"),
       Q("DuplicateDOM")},
      {"firmante sin certificado",
       [] { return FacturaSimple(); },
       {.SinCertificado = true},
       Q("No hay certificado digital para el rut 60.803.000-K"),
       Q("FormatDTE")},
      {"dirección más larga que la del esquema",
       [] {
         auto d = FacturaSimple();
         auto r = ReceptorPrueba();
         // The address is 74 characters against a maximum of 70 in the schema. This and the next
         // schema cases all report Sign, so the builder checks the schema after signing.
         const QString larga =
             Q("Avenida Libertador Bernardo O'Higgins 3363, torre B, piso 12, oficina 1204");
         r->AddDireccion(larga, Q("Estación Central"), Q("Santiago"), Q("Chile"));
         r->SeleccionarDireccion(TDireccion(larga, Q("Estación Central"), Q("Santiago"), Q("Chile")));
         d->SetCliente(std::move(r));
         return d;
       },
       {},
       Q("El DTE no cumple el esquema del SII en Documento/Encabezado/Receptor/DirRecep: el texto tiene 74 "
         "caracteres y el máximo es 70"),
       Q("Sign")},
      {"descuento global mayor que el neto",
       [] {
         auto d = FacturaSimple();
         // A fixed discount of 5000 on a net of 1000 gives MntNeto -4000. The model accepts it and
         // the schema check refuses it.
         d->AddDescuento(tpdMontoFijo, C("5000"), Q("Rebaja"), tixAfecto);
         d->RefrescarRecalculandoImpuestos();
         return d;
       },
       {},
       Q("El DTE no cumple el esquema del SII en Documento/Encabezado/Totales/MntNeto: el valor '-4000' no "
         "es "
         "válido para este campo"),
       Q("Sign")},
      {"glosa de descuento más larga que la del esquema",
       [] {
         auto d = FacturaSimple();
         // The discount's description is 55 characters against a maximum of 45.
         d->AddDescuento(tpdPorcentaje, C("5"), Q("Descuento especial por campaña de invierno 2024, región"),
                         tixAfecto);
         d->RefrescarRecalculandoImpuestos();
         return d;
       },
       {},
       Q("El DTE no cumple el esquema del SII en Documento/DscRcgGlobal/GlosaDR: el texto tiene 55 "
         "caracteres y "
         "el máximo es 45"),
       Q("Sign")},
      {"chofer sin nombre",
       [] {
         auto d = Guia52();
         // The driver has a RUT but no name, so the Chofer element lacks NombreChofer.
         const TTransporte t(QString(), 0, 12345678, QString(), QString(), QString(), Q("Rancagua"));
         d->AsignaTransporte(&t);
         return d;
       },
       {},
       Q("El DTE no cumple el esquema del SII en Documento/Encabezado/Transporte/Chofer: falta un elemento "
         "obligatorio (NombreChofer)"),
       Q("Sign")},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre);
    const auto doc = c.Crear();
    const TResultadoDTE r = Construir(*doc, c.Opciones);
    // Every failure leaves no bytes and no XMLDoc behind. The message is the cause, a CRLF, and
    // the last step reached.
    EXPECT_TRUE(r.Xml.isEmpty());
    EXPECT_TRUE(r.SinXML);
    EXPECT_EQ(r.Error.toStdString(),
              (Q("Error creando DTE: ") + c.Causa + Q("\r\nUltimo paso exitoso: ") + c.Paso).toStdString());
  }
}

TEST(SII_DTETest, ControlCharactersXmlCannotHoldAreDropped) {
  // XML 1.0 has no way to write U+0001: the writer drops it, and the DTE still builds, reads
  // back and passes the schema.
  auto d = Nuevo(tdFacturaElectronica);
  d->Add(Linea("Servicio\x01mensual"));
  d->RefrescarRecalculandoImpuestos();
  const TResultadoDTE r = Construir(*d, {});
  ASSERT_FALSE(r.Xml.isEmpty()) << r.Error.toStdString();
  // The control character is removed with nothing put in its place, so the two words join.
  EXPECT_TRUE(r.Xml.contains("<NmbItem>Serviciomensual</NmbItem>"));
  // Nor is it written as a numeric character reference.
  EXPECT_FALSE(r.Xml.contains("&#1;"));
}

TEST(SII_DTETest, ValidationAndASecondBuildAreNotWrapped) {
  // The document's own check for issuing: a guide without dispatch kind.
  auto guia = Nuevo(tdGuiaDespachoElectronica);
  guia->Add(Linea("Caja"));
  // The motive is set but not the dispatch kind, which the guide's own check refuses before the
  // builder steps run.
  dynamic_cast<TGuiaDespacho*>(guia.get())->SetMotivoGuia(mgVenta);
  TResultadoDTE r = Construir(*guia);
  // The message comes as the document raised it, without the "Error creando DTE: " prefix.
  EXPECT_EQ(r.Error, Q("Valor de Tipo de Despacho incorrecto"));

  TClavesDTE& claves = TClavesDTE::PorEjecucion();
  const auto doc = FacturaSimple();
  TSII_Timbre timbre(&claves.Folios(33));
  TSII_DTE dte(&DatosSIIPrueba(), doc.get(), nullptr, &timbre, kAhoraDTE, kTimbreDTE, false);
  auto firmante = claves.NuevoFirmante();
  dte.Build(*firmante);
  const QByteArray primero = dte.XMLBytes();
  try {
    // A second Build on the same TSII_DTE is refused.
    dte.Build(*firmante);
    FAIL();
  } catch (const FVorelinDocumentoXMLYaCreado& e) {
    EXPECT_EQ(e.message(), Q("Documento XML ya fue generado"));
  }
  // The XML of the first build survives the refused second one unchanged.
  EXPECT_EQ(dte.XMLBytes(), primero);
  EXPECT_EQ(dte.TipoDTE(), 33);
  EXPECT_EQ(dte.RutEmisor(), Q("60803000-K"));
}

// ---- Dates ---------------------------------------------------------------------------------------

TEST(SII_DTETest, DocumentDates) {
  // Each case pairs a document date with the builder's clock. Pasa tells whether the build
  // succeeds.
  struct TCaso {
    QDate Fecha;
    QDateTime Ahora;
    bool Pasa;
  } casos[] = {
      {kFechaDTE, kAhoraDTE, true},
      // Tomorrow passes while the current time is past midnight.
      {kFechaDTE.addDays(1), kAhoraDTE, true},
      {kFechaDTE.addDays(1), QDateTime(kFechaDTE, QTime(0, 0)), false},
      {kFechaDTE.addDays(2), QDateTime(kFechaDTE, QTime(23, 59)), false},
      {QDate(2014, 8, 22), kAhoraDTE, true},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Fecha.toString(Qt::ISODate).toStdString() + " at " +
                 c.Ahora.toString(Qt::ISODate).toStdString());
    auto d = FacturaSimple();
    d->SetFecha(c.Fecha);
    const TResultadoDTE r = Construir(*d, {.Ahora = c.Ahora});
    EXPECT_EQ(r.Error.isEmpty(), c.Pasa) << r.Error.toStdString();
  }
  // A date before 2003-04-01 fails on the authorisation date first when that is later.
  auto vieja = FacturaSimple();
  vieja->SetFecha(QDate(2003, 3, 31));
  // The default data's authorisation date, 2014-08-22, is later than 2003-04-01, so that is the
  // check named.
  EXPECT_TRUE(Construir(*vieja).Error.contains(Q("Fecha de Autorización del SII")));
}

TEST(SII_DTETest, IdDocContent) {
  struct TCaso {
    const char* Nombre;
    std::function<std::unique_ptr<TDocumento>()> Crear;
    QByteArray Esperado;  // the IdDoc element as written
  };
  // A null due date writes no FchVenc.
  const auto factura = [](const char* forma, QDate vencimiento = {}) {
    auto d = FacturaSimple();
    d->SetFormaDePago(Q(forma));
    d->SetFechaVencimiento(vencimiento);
    return d;
  };
  const QByteArray inicio =
      "<IdDoc>\n<TipoDTE>33</TipoDTE>\n<Folio>12</Folio>\n<FchEmis>2024-03-15</FchEmis>\n";
  // FmaPago comes from the payment text. Surrounding blanks are ignored: " Contado " gives 1, "Sin
  // Costo" gives 3, and both "Crédito" and an empty text give 2.
  const TCaso casos[] = {
      {"contado con blanco y mayúsculas", [&] { return factura(" Contado "); },
       inicio + "<FmaPago>1</FmaPago>\n</IdDoc>"},
      {"sin costo", [&] { return factura("Sin Costo"); }, inicio + "<FmaPago>3</FmaPago>\n</IdDoc>"},
      {"crédito", [&] { return factura("Crédito"); }, inicio + "<FmaPago>2</FmaPago>\n</IdDoc>"},
      {"forma vacía", [&] { return factura(""); }, inicio + "<FmaPago>2</FmaPago>\n</IdDoc>"},
      {"vencimiento", [&] { return factura("Contado", QDate(2024, 4, 14)); },
       inicio + "<FmaPago>1</FmaPago>\n<FchVenc>2024-04-14</FchVenc>\n</IdDoc>"},
      {"montos brutos e indicador de servicio",
       [&] {
         auto d = factura("Contado");
         // IndServicio and MntBruto come before FmaPago, and MntBruto is written as 1.
         d->SetMontosBrutos(true);
         d->SetIndicadorServicio(tisFacturaServicios);
         return d;
       },
       inicio + "<IndServicio>3</IndServicio>\n<MntBruto>1</MntBruto>\n<FmaPago>1</FmaPago>\n</IdDoc>"},
      {"guía de venta con vencimiento",
       [] {
         auto g = Guia52();
         auto* guia = dynamic_cast<TGuiaDespacho*>(g.get());
         guia->SetMotivoGuia(mgVenta);
         guia->SetTipoDespacho(tdpPorCuentaEmisorACliente);
         // The guide's due date is set but not written. TipoDespacho and IndTraslado come before
         // FmaPago.
         g->SetFechaVencimiento(QDate(2024, 4, 14));
         return g;
       },
       "<IdDoc>\n<TipoDTE>52</TipoDTE>\n<Folio>31</Folio>\n<FchEmis>2024-03-15</FchEmis>\n<TipoDespacho>2</"
       "TipoDespacho>\n"
       "<IndTraslado>1</IndTraslado>\n<FmaPago>1</FmaPago>\n</IdDoc>"},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre);
    const auto doc = c.Crear();
    // Cortar cuts the element with its tags, so the comparison covers the exact order and line
    // breaks.
    EXPECT_EQ(Cortar(ConstruirOk(*doc), "IdDoc"), c.Esperado);
  }
}

// ---- The folio ---------------------------------------------------------------------------------

TEST(SII_DTETest, FoliosAboveThirtyTwoBitsStayWhole) {
  // Folios beyond 2^31 and 2^32 stay whole in the document ID, the Folio element, the stamp's F
  // and the signature's Reference URI.
  struct TCaso {
    int64_t Folio;
    QByteArray Id;
  } casos[] = {
      {12, "F03300000012"},
      {123456789, "F033123456789"},
      {2147483648LL, "F0332147483648"},
      {4294967296LL, "F0334294967296"},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Folio);
    // The ID is "F", the type in three digits, and the folio padded to at least eight digits. 12
    // gives F033 followed by 00000012. The nine-digit 123456789 is not padded: F033123456789.
    EXPECT_EQ(TSII_DTE::IdDocumento(33, c.Folio), QString::fromLatin1(c.Id));
    const auto doc = FacturaSimple(c.Folio);
    const QByteArray xml = ConstruirOk(*doc);
    EXPECT_TRUE(xml.contains("<Documento ID=\"" + c.Id + "\">"));
    EXPECT_EQ(Interior(xml, "Folio"), QByteArray::number(c.Folio));
    // F is the folio inside the stamp's DD.
    EXPECT_EQ(Interior(xml, "F"), QByteArray::number(c.Folio));
    // The signature's Reference points at the Documento's ID, so both must carry the same whole
    // folio.
    EXPECT_TRUE(xml.contains("<Reference URI=\"#" + c.Id + "\">"));
  }
}

// ---- Amounts --------------------------------------------------------------------------------------

TEST(SII_DTETest, WhichDocumentsCarryAmounts) {
  const auto factura = Factura33();
  const auto corrigeTexto = NotaCredito61(*factura);
  // A credit note that corrects amounts, made the referred document through SetDocumentoReferido.
  auto corrigeMontos = Nuevo(tdNotaCreditoElectronica, 8);
  dynamic_cast<TNotaCredito*>(corrigeMontos.get())->SetMotivo(mnCorrigeMontos);
  dynamic_cast<TNotaCredito*>(corrigeMontos.get())->SetDocumentoReferido(factura.get());
  corrigeMontos->Add(Linea("Diferencia de precio"));
  corrigeMontos->RefrescarRecalculandoImpuestos();
  // A debit note that refers to the text-correcting credit note (type 61).
  auto debito = Nuevo(tdNotaDebitoElectronica, 6);
  dynamic_cast<TNotaCredito*>(debito.get())->SetDocumentoReferido(corrigeTexto.get());
  debito->Add(Linea("Ajuste"));
  debito->AddDescuento(tpdMontoFijo, C("100"), Q("Ajuste"), tixAfecto);
  debito->RefrescarRecalculandoImpuestos();
  // The same note whose references name only the invoice.
  auto debitoFactura = Nuevo(tdNotaDebitoElectronica, 6);
  debitoFactura->Add(Linea("Cargo"));
  debitoFactura->Attach(Q("33"), Q("12"), Q("Cargo"), kFechaDTE, 0, false);
  debitoFactura->RefrescarRecalculandoImpuestos();

  // Referida is passed apart from the document, so one debit note can be built both with and
  // without its referred note.
  struct TCaso {
    const char* Nombre;
    const TDocumento* Doc;
    const TDocumento* Referida;
    bool Montos;
  } casos[] = {
      {"factura", factura.get(), nullptr, true},
      {"nota de crédito que corrige texto", corrigeTexto.get(), nullptr, false},
      {"nota de crédito que corrige montos", corrigeMontos.get(), nullptr, true},
      {"nota de débito sobre la nota que corrige texto", debito.get(), corrigeTexto.get(), false},
      {"nota de débito sin la nota referida", debito.get(), nullptr, true},
      {"nota de débito que no refiere a una nota de crédito", debitoFactura.get(), corrigeTexto.get(), true},
  };
  TClavesDTE& claves = TClavesDTE::PorEjecucion();
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre);
    TSII_Timbre timbre(&claves.Folios(c.Doc->TipoDTE()));
    const TSII_DTE dte(&DatosSIIPrueba(), c.Doc, c.Referida, &timbre, kAhoraDTE, kTimbreDTE, false);
    // IncluyeMontos on a TSII_DTE that was never built must agree with what the built XML shows.
    EXPECT_EQ(dte.IncluyeMontos(), c.Montos);
    const QByteArray xml = ConstruirOk(*c.Doc, {.Referida = c.Referida});
    // The stamp's MNT is "0" exactly when amounts are left out.
    EXPECT_EQ(Interior(xml, "MNT") == "0", !c.Montos);
    if (!c.Montos) {
      EXPECT_EQ(Interior(xml, "MntTotal"), "0");
      EXPECT_FALSE(xml.contains("<DscRcgGlobal>"));
      // When amounts are left out, so are the global discounts and the line quantities.
      EXPECT_FALSE(xml.contains("<QtyItem>"));
    }
  }
  // An export credit note that corrects texts writes the export branch's zero totals.
  auto exportacion = Exportacion110();
  auto notaExportacion = Nuevo(tdNotaCreditoExportacionElectronica, 2);
  // The export credit note copies the customer and the customs data of the export invoice it
  // corrects.
  notaExportacion->SetCliente(std::make_unique<TEmpresa>(*exportacion->Cliente()));
  notaExportacion->AsignarValoresAduanas(&exportacion->DatosAduanas());
  dynamic_cast<TNotaCredito*>(notaExportacion.get())->SetMotivo(mnCorrigeTexto);
  dynamic_cast<TNotaCredito*>(notaExportacion.get())->SetDocumentoReferido(exportacion.get());
  notaExportacion->RefrescarRecalculandoImpuestos();
  const QByteArray xml = ConstruirOk(*notaExportacion);
  // The zero totals keep the export branch's shape: currency, MntExe and MntTotal, with no MntNeto
  // or VAT.
  EXPECT_TRUE(
      xml.contains("<Totales>\n<TpoMoneda>DOLAR USA</TpoMoneda>\n<MntExe>0</MntExe>\n<MntTotal>0</MntTotal>\n"
                   "</Totales>"));
  EXPECT_EQ(Interior(xml, "MNT"), "0");
}

TEST(SII_DTETest, Totals) {
  struct TCaso {
    const char* Nombre;
    std::function<std::unique_ptr<TDocumento>()> Crear;
    QByteArray Totales;  // the Totales element as written
  };
  const TCaso casos[] = {
      {"factura de 1000", [] { return FacturaSimple(); },
       "<Totales>\n<MntNeto>1000</MntNeto>\n<MntExe>0</MntExe>\n<TasaIVA>19</TasaIVA>\n<IVA>190</IVA>\n"
       "<MntTotal>1190</MntTotal>\n</Totales>"},
      {"monto no facturable",
       [] {
         auto d = FacturaSimple();
         // The non-billable 300 is written as MontoNF and added to the total for MontoPeriodo:
         // 1190 + 300 = 1490. MntTotal stays 1190.
         d->AsignarMontoNoFacturable(300);
         return d;
       },
       "<Totales>\n<MntNeto>1000</MntNeto>\n<MntExe>0</MntExe>\n<TasaIVA>19</TasaIVA>\n<IVA>190</IVA>\n"
       "<MntTotal>1190</MntTotal>\n<MontoNF>300</MontoNF>\n<MontoPeriodo>1490</MontoPeriodo>\n</Totales>"},
      {"impuesto adicional de monto cero",
       [] {
         auto d = Nuevo(tdFacturaElectronica);
         // With a price of 1, the VAT is 19% of 1, or 0.19, and is written as 0. The ImptoReten
         // block is still written.
         auto l = Linea("Agua mineral", "1", "1");
         l->AgregarImpuesto(CrearImpuestoPorCodigoSIIConValores(27, QDate(), 10, 0, Currency()));
         d->Add(std::move(l));
         d->RefrescarRecalculandoImpuestos();
         return d;
       },
       "<Totales>\n<MntNeto>1</MntNeto>\n<MntExe>0</MntExe>\n<TasaIVA>19</TasaIVA>\n<IVA>0</"
       "IVA>\n<ImptoReten>\n"
       "<TipoImp>27</TipoImp>\n<MontoImp>1</MontoImp>\n</ImptoReten>\n<MntTotal>1</MntTotal>\n</Totales>"},
      {"factura exenta",
       [] {
         // An exempt invoice writes MntNeto 0 and no TasaIVA or VAT.
         auto d = Nuevo(tdFacturaExentaElectronica);
         d->Add(TCalculaDetalle::CrearDetalleAutoExento(0, QString(), Q("Asesoría"), C("1"), C("5000")));
         d->RefrescarRecalculandoImpuestos();
         return d;
       },
       "<Totales>\n<MntNeto>0</MntNeto>\n<MntExe>5000</MntExe>\n<MntTotal>5000</MntTotal>\n</Totales>"},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre);
    const auto doc = c.Crear();
    EXPECT_EQ(Cortar(ConstruirOk(*doc), "Totales"), c.Totales);
  }
}

// ---- Texts ----------------------------------------------------------------------------------------

TEST(SII_DTETest, TextsAreCutByCharacters) {
  const QString cincuentaYCinco = Q("Sociedad Comercializadora de Productos Agrícolas del Sur");  // 56
  const QString cien = QString(Q("Ñ")).repeated(100);
  const QString cientoVeinte = QString(Q("á")).repeated(120);
  // Limits, counted in characters and not in bytes: RznSoc 40, RznSocRecep 100, GiroRecep 40,
  // Contacto 20, CdgIntRecep 20. One hundred "Ñ" fit exactly and are not cut.
  struct TCaso {
    const char* Nombre;
    std::function<void(TDocumento&)> Preparar;
    QByteArray Elemento;
    QString Esperado;
  };
  const TCaso casos[] = {
      {"razón social del emisor",
       [&](TDocumento& d) {
         auto e = EmisorPrueba();
         TModificaEmpresa::AsignaRazonSocial(*e, cincuentaYCinco);
         d.SetEmisor(std::move(e));
       },
       "RznSoc", cincuentaYCinco.left(40)},
      {"razón social del receptor de 100",
       [&](TDocumento& d) { TModificaEmpresa::AsignaRazonSocial(*d.Cliente(), cien); }, "RznSocRecep", cien},
      {"razón social del receptor de 120",
       [&](TDocumento& d) { TModificaEmpresa::AsignaRazonSocial(*d.Cliente(), cientoVeinte); }, "RznSocRecep",
       cientoVeinte.left(100)},
      {"giro del receptor", [&](TDocumento& d) { d.Cliente()->SetGiro(cincuentaYCinco); }, "GiroRecep",
       cincuentaYCinco.left(40)},
      {"contacto", [&](TDocumento& d) { d.Cliente()->SetContacto(cincuentaYCinco); }, "Contacto",
       cincuentaYCinco.left(20)},
      {"código interno del receptor", [&](TDocumento& d) { d.Cliente()->SetCdgIntRecep(cincuentaYCinco); },
       "CdgIntRecep", cincuentaYCinco.left(20)},
      // A character outside the BMP is never split: the cut drops the whole pair.
      {"par sustituto en el borde",
       [&](TDocumento& d) {
         // 99 "a", an emoji of two UTF-16 units and "b" make 102 units. A cut at 100 would split
         // the pair, so the pair goes and 99 "a" remain.
         TModificaEmpresa::AsignaRazonSocial(*d.Cliente(), QString(Q("a")).repeated(99) + Q("😀b"));
       },
       "RznSocRecep", QString(Q("a")).repeated(99)},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre);
    auto doc = FacturaSimple();
    c.Preparar(*doc);
    const QByteArray xml = ConstruirOk(*doc);
    // The expected text is compared as Latin-1, where "Ñ" and "á" take one byte each.
    EXPECT_EQ(Interior(xml, c.Elemento), c.Esperado.toLatin1());
  }
}

// ---- Lines, discounts, references -----------------------------------------------------------------

TEST(SII_DTETest, Lines) {
  struct TCaso {
    const char* Nombre;
    std::function<std::unique_ptr<TDetalle>()> Crear;
    QByteArray Detalle;  // the first Detalle as written
  };
  const TCaso casos[] = {
      {"código interno",
       [] { return TCalculaDetalle::CrearDetalleAuto(0, Q("A1"), Q("Tornillo"), C("3"), C("10")); },
       "<Detalle>\n<NroLinDet>1</NroLinDet>\n<CdgItem>\n<TpoCodigo>INTERNO</TpoCodigo>\n<VlrCodigo>A1</"
       "VlrCodigo>\n"
       "</CdgItem>\n<NmbItem>Tornillo</NmbItem>\n<QtyItem>3</QtyItem>\n<PrcItem>10</PrcItem>\n<MontoItem>30</"
       "MontoItem>\n"
       "</Detalle>"},
      {"tres códigos y retenedor, unidad del producto de cambio de sujeto",
       [] {
         // The codes are written in the order CPCS, INTERNO, then the replacement code, followed
         // by Retenedor with IndAgente R. UnmdItem takes the trimmed CPCS unit "KG" instead of the
         // line's "SACO". The amount is 2 × 100 = 200.
         auto d = TCalculaDetalle::CrearDetalleAuto(0, Q("A1"), Q("Trigo"), C("2"), C("100"));
         d->SetTipoCodigoReemplazo(Q("EAN13"));
         d->SetCodigoReemplazo(Q("7801234567890"));
         d->SetUnidadMedida(Q("SACO"));
         auto cpcs = std::make_unique<TProductoCambioSujeto>();
         cpcs->SetCodigo(1234);
         cpcs->SetRetenedor(true);
         cpcs->SetCodigoCambioSujetoTotal(34);
         cpcs->SetTasa(4);
         cpcs->SetUnidadMedida1(Q(" KG "));
         d->SetCPCS(std::move(cpcs));
         return d;
       },
       "<Detalle>\n<NroLinDet>1</NroLinDet>\n<CdgItem>\n<TpoCodigo>CPCS</TpoCodigo>\n<VlrCodigo>1234</"
       "VlrCodigo>\n"
       "</CdgItem>\n<CdgItem>\n<TpoCodigo>INTERNO</TpoCodigo>\n<VlrCodigo>A1</VlrCodigo>\n</"
       "CdgItem>\n<CdgItem>\n"
       "<TpoCodigo>EAN13</TpoCodigo>\n<VlrCodigo>7801234567890</VlrCodigo>\n</CdgItem>\n<Retenedor>\n"
       "<IndAgente>R</IndAgente>\n</Retenedor>\n<NmbItem>Trigo</NmbItem>\n<QtyItem>2</"
       "QtyItem>\n<UnmdItem>KG</UnmdItem>\n"
       "<PrcItem>100</PrcItem>\n<MontoItem>200</MontoItem>\n</Detalle>"},
      {"cantidad cero y precio cero con descuento",
       [] {
         auto d = TCalculaDetalle::CrearDetalleAuto(0, QString(), Q("Regalo"), C("0"), C("0"));
         // With a quantity and price of zero, neither QtyItem, PrcItem nor the line discount is
         // written, only MontoItem 0.
         TCalculaDetalle::SetDescuentoMonto(*d, 5);
         return d;
       },
       "<Detalle>\n<NroLinDet>1</NroLinDet>\n<NmbItem>Regalo</NmbItem>\n<MontoItem>0</MontoItem>\n</"
       "Detalle>"},
      {"medio peso se redondea alejándose de cero",
       [] { return TCalculaDetalle::CrearDetalleAuto(0, QString(), Q("Servicio"), C("1"), C("234.5")); },
       "<Detalle>\n<NroLinDet>1</NroLinDet>\n<NmbItem>Servicio</NmbItem>\n<QtyItem>1</QtyItem>\n"
       "<PrcItem>234.5</PrcItem>\n<MontoItem>235</MontoItem>\n</Detalle>"},
      {"recargo de la línea",
       [] {
         auto d = TCalculaDetalle::CrearDetalleAuto(0, QString(), Q("Servicio"), C("1"), C("1000"));
         // Refrescar runs after SetRecargo so the line includes the surcharge: 12.5% of 1000 is
         // 125, written with RecargoPct "012.50" and MontoItem 1125.
         TCalculaDetalle::SetRecargo(*d, 12.5);
         TCalculaDetalle::Refrescar(*d);
         return d;
       },
       "<Detalle>\n<NroLinDet>1</NroLinDet>\n<NmbItem>Servicio</NmbItem>\n<QtyItem>1</QtyItem>\n"
       "<PrcItem>1000</PrcItem>\n<RecargoPct>012.50</RecargoPct>\n<RecargoMonto>125</RecargoMonto>\n"
       "<MontoItem>1125</MontoItem>\n</Detalle>"},
      {"impuesto de monto negativo en la descripción",
       [] {
         auto d = TCalculaDetalle::CrearDetalleAuto(0, QString(), Q("Petróleo diésel"), C("100"), C("900"));
         d->SetDescripcionExtendida(Q("Estanque 2"));
         d->AgregarImpuesto(CrearImpuestoPorCodigoSIIConValores(28, QDate(2024, 3, 1), 1.5, 0, C("64000")));
         // The tax amount is forced to -1500 after creation. CodImpAdic is still written, and
         // DscItem gets the extended description followed by a text naming the negative tax. The
         // amount is 100 × 900 = 90000.
         d->impuestos().front()->SetMonto(C("-1500"));
         return d;
       },
       L("<Detalle>\n<NroLinDet>1</NroLinDet>\n<NmbItem>Petróleo diésel</NmbItem>\n<DscItem>Estanque 2, "
         "Impuesto "
         "específico Diesel negativo de 1.000 (-$ "
         "1.500)</DscItem>\n<QtyItem>100</QtyItem>\n<PrcItem>900</PrcItem>\n"
         "<CodImpAdic>28</CodImpAdic>\n<MontoItem>90000</MontoItem>\n</Detalle>")},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre);
    auto doc = Nuevo(tdFacturaElectronica);
    doc->Add(c.Crear());
    // Taxes are not recalculated here, so the forced -1500 survives into the build.
    doc->RefrescarSinRecalcularImpuestos();
    EXPECT_EQ(Cortar(ConstruirOk(*doc), "Detalle"), c.Detalle);
  }
}

TEST(SII_DTETest, GlobalDiscountsAndSurcharges) {
  auto doc = Nuevo(tdFacturaElectronica);
  doc->Add(Linea("Servicio", "1", "100000"));
  doc->Add(TCalculaDetalle::CrearDetalleAutoExento(0, QString(), Q("Exento"), C("1"), C("10000")));
  doc->AddDescuento(tpdPorcentaje, C("10"), Q("Exento al 10"), tixExento);
  doc->AddDescuento(tpdMontoFijo, C("1500"), QString(), tixAfecto);
  doc->AddDescuento(tpdPorcentaje, C("7.5"), Q("Cliente frecuente"), tixNoFacturable);
  doc->AddRecargo(tpdMontoFijo, C("500"), Q("Flete"), tixAfecto);
  doc->AddRecargo(tpdPorcentaje, C("2"), Q("Seguro"), tixAfecto);
  doc->RefrescarRecalculandoImpuestos();
  const QByteArray xml = ConstruirOk(*doc);
  // Entries are numbered in the order they were added. An empty description becomes "Sin
  // información". Percentages take three integer digits (7.5 gives 007.50) and fixed amounts take
  // two decimals (1500.00). Only the exempt entry writes IndExeDR. The non-billable entry writes
  // none, like the taxable ones.
  const QByteArray esperado =
      L("<DscRcgGlobal>\n<NroLinDR>1</NroLinDR>\n<TpoMov>D</TpoMov>\n<GlosaDR>Exento al 10</GlosaDR>\n"
        "<TpoValor>%</TpoValor>\n<ValorDR>010.00</ValorDR>\n<IndExeDR>1</IndExeDR>\n</"
        "DscRcgGlobal>\n<DscRcgGlobal>\n"
        "<NroLinDR>2</NroLinDR>\n<TpoMov>D</TpoMov>\n<GlosaDR>Sin "
        "información</GlosaDR>\n<TpoValor>$</TpoValor>\n"
        "<ValorDR>1500.00</ValorDR>\n</DscRcgGlobal>\n<DscRcgGlobal>\n<NroLinDR>3</NroLinDR>\n<TpoMov>D</"
        "TpoMov>\n"
        "<GlosaDR>Cliente "
        "frecuente</GlosaDR>\n<TpoValor>%</TpoValor>\n<ValorDR>007.50</ValorDR>\n</DscRcgGlobal>\n"
        "<DscRcgGlobal>\n<NroLinDR>4</NroLinDR>\n<TpoMov>R</TpoMov>\n<GlosaDR>Flete</GlosaDR>\n<TpoValor>$</"
        "TpoValor>\n"
        "<ValorDR>500.00</ValorDR>\n</DscRcgGlobal>\n<DscRcgGlobal>\n<NroLinDR>5</NroLinDR>\n<TpoMov>R</"
        "TpoMov>\n"
        "<GlosaDR>Seguro</GlosaDR>\n<TpoValor>%</TpoValor>\n<ValorDR>002.00</ValorDR>\n</DscRcgGlobal>");
  const qsizetype a = xml.indexOf("<DscRcgGlobal>");
  // 15 is the length of "</DscRcgGlobal>", so the slice runs from the first opening tag to the end
  // of the last closing tag.
  EXPECT_EQ(xml.mid(a, xml.lastIndexOf("</DscRcgGlobal>") + 15 - a), esperado);
}

TEST(SII_DTETest, References) {
  struct TCaso {
    const char* Nombre;
    TTipoDocumento Tipo;
    TMotivoNota Motivo;
    const char* TipoRef;
    bool Global;
    QByteArray Referencia;
  } casos[] = {
      {"factura con referencia global a una orden de compra", tdFacturaElectronica, mnAnulaDocumento, "801",
       true,
       "<Referencia>\n<NroLinRef>1</NroLinRef>\n<TpoDocRef>801</TpoDocRef>\n<IndGlobal>1</"
       "IndGlobal>\n<FolioRef>0"
       "</FolioRef>\n<FchRef>2024-03-01</FchRef>\n<RazonRef>Pedido</RazonRef>\n</Referencia>"},
      {"nota de crédito que anula una factura", tdNotaCreditoElectronica, mnAnulaDocumento, "33", false,
       "<Referencia>\n<NroLinRef>1</NroLinRef>\n<TpoDocRef>33</TpoDocRef>\n<FolioRef>0</FolioRef>\n"
       "<FchRef>2024-03-01</FchRef>\n<CodRef>1</CodRef>\n<RazonRef>Pedido</RazonRef>\n</Referencia>"},
      {"nota de crédito con referencia de set, sin código", tdNotaCreditoElectronica, mnCorrigeMontos, "SET",
       false,
       "<Referencia>\n<NroLinRef>1</NroLinRef>\n<TpoDocRef>SET</TpoDocRef>\n<FolioRef>0</FolioRef>\n"
       "<FchRef>2024-03-01</FchRef>\n<RazonRef>Pedido</RazonRef>\n</Referencia>"},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre);
    auto doc = Nuevo(c.Tipo);
    // Only documents that are credit notes by their dynamic type get the case's motive.
    if (auto* nota = dynamic_cast<TNotaCredito*>(doc.get())) nota->SetMotivo(c.Motivo);
    doc->Add(Linea("Servicio"));
    doc->Attach(Q(c.TipoRef), Q("0"), Q("Pedido"), QDate(2024, 3, 1), 0, c.Global);
    doc->RefrescarRecalculandoImpuestos();
    EXPECT_EQ(Cortar(ConstruirOk(*doc), "Referencia"), c.Referencia);
  }
}

// ---- Receipts ----------------------------------------------------------------------------------

TEST(SII_DTETest, ReceiptShape) {
  auto boleta = Nuevo(tdBoletaElectronica, 100);
  boleta->Add(Linea("Café", "2", "1500"));
  // The reason text is 26 characters × 5 = 130 and is cut to 90, as checked below.
  boleta->Attach(Q("SET"), Q("1"), QString(Q("Caso 1 del set de pruebas ")).repeated(5), kFechaDTE, 0, false);
  boleta->RefrescarRecalculandoImpuestos();
  const QByteArray xml = ConstruirOk(*boleta);
  // A receipt writes RznSocEmisor and leaves out several elements of an invoice.
  EXPECT_TRUE(xml.contains("<RznSocEmisor>EMPRESA DE PRUEBA S.A.</RznSocEmisor>"));
  for (const char* ausente :
       {"<GiroEmis>", "<Acteco>", "<CdgVendedor>", "<GiroRecep>", "<FmaPago>", "<TasaIVA>"})
    EXPECT_FALSE(xml.contains(ausente)) << ausente;
  // On a receipt, a SET reference gives CodRef the value "SET".
  EXPECT_EQ(Interior(xml, "CodRef"), "SET");
  EXPECT_EQ(Interior(xml, "RazonRef").size(), 90);
}

// ---- Transport and export blocks ---------------------------------------------------------------

TEST(SII_DTETest, TransportBlocks) {
  struct TCaso {
    const char* Nombre;
    std::function<std::unique_ptr<TDocumento>()> Crear;
    // A settlement, and an export of services that has only IdAdicTransp, write no Transporte at
    // all.
    QByteArray Transporte;  // empty: no Transporte element
  };
  const TCaso casos[] = {
      {"chofer con nombre y ciudad de destino",
       [] {
         auto d = Guia52();
         // Only the driver and the destination city are given. The RUT is written with its check
         // digit, 12345678-5.
         const TTransporte t(QString(), 0, 12345678, Q("Luis Díaz"), QString(), QString(), Q("Rancagua"));
         d->AsignaTransporte(&t);
         return d;
       },
       L("<Transporte>\n<Chofer>\n<RUTChofer>12345678-5</RUTChofer>\n<NombreChofer>Luis "
         "Díaz</NombreChofer>\n</Chofer>\n"
         "<CiudadDest>Rancagua</CiudadDest>\n</Transporte>")},
      {"transporte vacío",
       [] {
         auto d = FacturaSimple();
         // A transport with every field empty still writes an empty Transporte element on an
         // invoice.
         const TTransporte t;
         d->AsignaTransporte(&t);
         return d;
       },
       "<Transporte></Transporte>"},
      {"liquidación con transporte",
       [] {
         auto d = Liquidacion43();
         const TTransporte t(Q("AB1234"), 0, 0, QString(), QString(), QString(), QString());
         d->AsignaTransporte(&t);
         return d;
       },
       {}},
      {"exportación de servicios con solo IdAdicTransp",
       [] {
         auto d = Exportacion110();
         d->SetIndicadorServicio(tisServiciosHoteleria);
         TDatosAduanas& a = d->DatosAduanas();
         // Every other customs field is cleared, leaving IdAdicTransp alone, together with the
         // service indicator.
         a.CodModVenta = a.CodClauVenta = a.CodViaTransp = a.CodPtoEmbarque = a.CodPtoDesemb = 0;
         a.Tara = a.CodUnidMedTara = a.CodUnidPesoBruto = a.CodUnidPesoNeto = a.CodPaisRecep =
             a.CodPaisDestin = 0;
         a.TotClauVenta = a.PesoBruto = a.PesoNeto = a.MntFlete = a.MntSeguro = Currency();
         a.NombreTransp.clear();
         a.Bultos().clear();
         a.IdAdicTransp = Q("X-1");
         return d;
       },
       {}},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre);
    const auto doc = c.Crear();
    const TResultadoDTE r = Construir(*doc);
    ASSERT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
    EXPECT_EQ(Cortar(r.Xml, "Transporte"), c.Transporte);
  }
}

TEST(SII_DTETest, ExportBlocks) {
  struct TCaso {
    const char* Nombre;
    std::function<void(TDocumento&)> Preparar;
    std::function<void(const QByteArray&)> Revisar;
  };
  const TCaso casos[] = {
      {"receptor con solo nacionalidad",
       [](TDocumento& d) { d.Cliente()->SetNumeroIdentificacionReceptorExtranjero(QString()); },
       [](const QByteArray& x) {
         // A receptor without an identification number writes only Nacionalidad inside Extranjero.
         EXPECT_EQ(Cortar(x, "Extranjero"), "<Extranjero>\n<Nacionalidad>225</Nacionalidad>\n</Extranjero>");
       }},
      {"identificador adicional del receptor con el nombre del esquema",
       [](TDocumento& d) { d.Cliente()->SetIdentificadorAdicionalReceptorExtranjero(Q("TAX-77")); },
       [](const QByteArray& x) {
         EXPECT_TRUE(x.contains("<IdAdicRecep>TAX-77</IdAdicRecep>\n</Extranjero>"));
       }},
      {"puerto sin abreviatura en la tabla", [](TDocumento& d) { d.DatosAduanas().CodPtoEmbarque = 9999; },
       [](const QByteArray& x) {
         // A port code with no abbreviation in the table is written as it is, with no
         // IdAdicPtoEmb.
         EXPECT_TRUE(x.contains("<CodPtoEmbarque>9999</CodPtoEmbarque>\n<CodPtoDesemb>175</CodPtoDesemb>"));
         EXPECT_FALSE(x.contains("<IdAdicPtoEmb>"));
       }},
      {"bultos de 3 y 5",
       [](TDocumento& d) {
         d.DatosAduanas().Bultos().front()->CantBultos = 3;
         d.DatosAduanas().Bultos().back()->CantBultos = 5;
       },
       [](const QByteArray& x) { EXPECT_TRUE(x.contains("<TotBultos>8</TotBultos>\n<TipoBultos>")); }},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre);
    auto doc = Exportacion110();
    c.Preparar(*doc);
    const QByteArray xml = ConstruirOk(*doc);
    c.Revisar(xml);
  }
  // A domestic invoice never writes Extranjero.
  auto factura = FacturaSimple();
  // Even with a nationality set on the receptor, the domestic invoice writes no Extranjero.
  factura->Cliente()->SetNacionalidadReceptorExtranjero(Q("225"));
  EXPECT_FALSE(ConstruirOk(*factura).contains("<Extranjero>"));
}

}  // namespace
