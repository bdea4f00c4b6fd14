// Credit and debit notes: the referred document, the reason texts, the accepted kinds, text
// corrections and the reference from a stored document.

#include "model/CalculaDetalle.h"
#include "model/Factura.h"
#include "model/NotaCredito.h"

#include "ClasesDocumentoFixture.h"
#include "DocumentosEnMemoria.h"
#include "ModelTestUtil.h"

#include <map>
#include <tuple>

using namespace vorelin;
using vorelin::test::C;
using vorelin::test::EmpresaDe;
using vorelin::test::Q;
using vorelin::test::TDocumentosEnMemoria;

namespace {

using NotaTest = test::ClasesDocumentoTest;

// A stored electronic invoice to the receiver 77.777.777 with one line of 1000.
std::unique_ptr<TDocumento> Factura(const QString& giro = QStringLiteral("Ferretería"),
                                    const QString& direccion = QStringLiteral("Av. Uno 100")) {
  // The invoice is made by kind through the factory and then filled field by field; the folio 1500
  // and the ID 321 are what the note tests later read back.
  auto f = CrearDocumento(tdFacturaElectronica);
  f->SetEmisor(EmpresaDe(76000000));
  f->SetCliente(EmpresaDe(77777777, giro, direccion));
  f->SetNumeroDeFolio(1500);
  f->SetFecha(QDate(2024, 3, 4));
  f->SetID(321);
  f->Add(TCalculaDetalle::CrearDetalleAuto(5, QStringLiteral("P1"), QStringLiteral("Producto"), C("1"),
                                           C("1000")));
  // Refrescar(true) runs after the line is added, so the stored invoice is up to date before a
  // note refers to it.
  f->Refrescar(true);
  return f;
}

// The factory returns a TDocumento, and the cast to a reference throws std::bad_cast if the kind
// made is not a TNotaCredito, so a wrong kind fails the test instead of yielding null.
TNotaCredito& Nota(std::unique_ptr<TDocumento>& d) {
  return dynamic_cast<TNotaCredito&>(*d);
}

}  // namespace

// A new electronic credit note starts with the motive mnAnulaDocumento, which is why the reason
// texts below begin with "Anula".
TEST_F(NotaTest, CancellingAnElectronicInvoice) {
  const auto factura = Factura();
  auto doc = CrearDocumento(tdNotaCreditoElectronica);
  TNotaCredito& nota = Nota(doc);
  EXPECT_EQ(nota.Motivo(), mnAnulaDocumento);
  // SetDocumentoReferido keeps a copy of the invoice and adds one reference built from it: SII
  // code 33, folio 1500 as text, the invoice's day and ID 321, with the motive text as reason;
  // NotaRefTipoDocSII and NotaRefFolio take the same code and folio.
  nota.SetDocumentoReferido(factura.get());
  ASSERT_NE(nota.DocumentoReferido(), nullptr);
  EXPECT_NE(nota.DocumentoReferido(), factura.get());  // its own copy
  EXPECT_EQ(nota.DocumentoReferido()->TipoDocumentoID(), tdFacturaElectronica);
  EXPECT_EQ(nota.DescripcionExtra(), Q(u"Anula Factura electrónica"));
  // ShortDescription is the kind's name, then "sin folio" because the note has no folio, then
  // DescripcionExtra.
  EXPECT_EQ(nota.ShortDescription(), Q(u"Nota de crédito electrónica sin folio Anula Factura electrónica"));
  EXPECT_EQ(nota.NotaRefTipoDocSII(), 33);
  EXPECT_EQ(nota.NotaRefFolio(), 1500);
  ASSERT_EQ(nota.Attachments().size(), 1u);
  const TAttachment& r = *nota.Attachments().front();
  EXPECT_EQ(r.TipoDocRef(), QStringLiteral("33"));
  EXPECT_EQ(r.DocRef(), QStringLiteral("1500"));
  EXPECT_EQ(r.RazonReferencia(), Q(u"Anula Factura electrónica"));
  EXPECT_EQ(r.FechaReferencia(), QDate(2024, 3, 4));
  EXPECT_EQ(r.DocumentoReferidoID(), 321);
  EXPECT_FALSE(r.ReferenciaGlobal());

  // Setting it again replaces the reference; setting the held copy itself is safe.
  nota.SetMotivo(mnCorrigeMontos);
  // The note's own held copy is passed back in; the reference list is replaced rather than
  // appended, so there is still one entry and its reason now comes from mnCorrigeMontos.
  nota.SetDocumentoReferido(nota.DocumentoReferido());
  ASSERT_EQ(nota.Attachments().size(), 1u);
  EXPECT_EQ(nota.Attachments().front()->RazonReferencia(), QStringLiteral("Corrige montos"));
  EXPECT_EQ(nota.DescripcionExtra(), QStringLiteral("Corrige montos"));
  // nullptr drops the copy only.
  nota.SetDocumentoReferido(nullptr);
  EXPECT_EQ(nota.DocumentoReferido(), nullptr);
  EXPECT_EQ(nota.Attachments().size(), 1u);
  // NotaRefFolio still reads 1500 with no held copy, so it is not read through the copy.
  EXPECT_EQ(nota.NotaRefFolio(), 1500);
}

// Checks AceptaReferencia for each note kind against every kind number 1 to 29: export credit
// notes accept only 24, 25 and 26, export debit notes only 24 and 26, and all other notes exactly
// the kinds in normales.
TEST_F(NotaTest, AcceptedKinds) {
  const QList<int> normales = {1, 3, 6, 7, 8, 9, 10, 11, 12, 13, 18, 19, 20, 27, 28};
  for (TTipoDocumento clase : {tdNotaCredito, tdNotaCreditoElectronica, tdNotaDebito, tdNotaDebitoElectronica,
                               tdNotaCreditoExportacion, tdNotaCreditoExportacionElectronica,
                               tdNotaDebitoExportacion, tdNotaDebitoExportacionElectronica}) {
    auto d = CrearDocumento(clase);
    const TNotaCredito& n = Nota(d);
    const bool exportacionCredito =
        clase == tdNotaCreditoExportacion || clase == tdNotaCreditoExportacionElectronica;
    const bool exportacionDebito =
        clase == tdNotaDebitoExportacion || clase == tdNotaDebitoExportacionElectronica;
    for (int t = 1; t <= 29; ++t) {
      bool esperado = normales.contains(t);
      // The export cases overwrite esperado rather than add to it, so export notes accept none of
      // the kinds in normales.
      if (exportacionCredito) esperado = t == 24 || t == 25 || t == 26;
      if (exportacionDebito) esperado = t == 24 || t == 26;
      EXPECT_EQ(n.AceptaReferencia(TTipoDocumento(t)), esperado) << int(clase) << " refers to " << t;
    }
  }

  // A refused kind raises EVorelinDocumentoNoValidoParaNota naming the kind, and leaves the note
  // with neither a held copy nor a reference.
  auto credito = CrearDocumento(tdNotaCredito);
  const auto cotizacion = CrearDocumento(tdCotizacion);
  EXPECT_RAISES_MSG(Nota(credito).SetDocumentoReferido(cotizacion.get()), EVorelinDocumentoNoValidoParaNota,
                    u"Tipo de documento no es válido para crear nota: Cotización");
  EXPECT_EQ(Nota(credito).DocumentoReferido(), nullptr);
  EXPECT_TRUE(Nota(credito).Attachments().empty());

  // An export credit note refuses a domestic electronic invoice even though ordinary notes accept
  // it, since kind 7 is in normales.
  auto exportacion = CrearDocumento(tdNotaCreditoExportacionElectronica);
  const auto factura = Factura();
  EXPECT_RAISES_MSG(Nota(exportacion).SetDocumentoReferido(factura.get()), EVorelinDocumentoNoValidoParaNota,
                    u"Tipo de documento no es válido para crear nota: Factura electrónica");

  // An export debit note accepts an export electronic invoice, whose SII code 110 becomes
  // NotaRefTipoDocSII, but refuses an export electronic debit note.
  auto debitoExp = CrearDocumento(tdNotaDebitoExportacion);
  auto fexp = CrearDocumento(tdFacturaExportacionElectronica);
  fexp->SetNumeroDeFolio(9);
  EXPECT_NO_THROW(Nota(debitoExp).SetDocumentoReferido(fexp.get()));
  EXPECT_EQ(Nota(debitoExp).NotaRefTipoDocSII(), 110);
  auto ndexp = CrearDocumento(tdNotaDebitoExportacionElectronica);
  EXPECT_THROW(Nota(debitoExp).SetDocumentoReferido(ndexp.get()), EVorelinDocumentoNoValidoParaNota);

  // TipoDocReferencia gives the SII code used in a reference, and 0 instead of an exception for
  // the kinds it does not map, such as tdCotizacion and tdBoletaElectronica.
  const std::pair<TTipoDocumento, int> codigos[] = {{tdFactura, 30},
                                                    {tdFacturaCompra, 45},
                                                    {tdGuiaDespacho, 50},
                                                    {tdOrdenCompra, 801},
                                                    {tdNotaCredito, 60},
                                                    {tdFacturaElectronica, 33},
                                                    {tdNotaCreditoElectronica, 61},
                                                    {tdNotaDebito, 55},
                                                    {tdNotaDebitoElectronica, 56},
                                                    {tdFacturaCompraElectronica, 46},
                                                    {tdFacturaExentaElectronica, 0},
                                                    {tdCotizacion, 0},
                                                    {tdBoletaElectronica, 0}};
  for (const auto& [tipo, codigo] : codigos)
    EXPECT_EQ(TNotaCredito::TipoDocReferencia(tipo), codigo) << int(tipo);
}

// For each case the note's receiver gets a new line of business and address, then under
// mnCorrigeTexto SetDocumentoReferido compares them with the invoice's receiver and describes what
// differs.
TEST_F(NotaTest, TextCorrection) {
  const QChar q = QLatin1Char('"');
  struct Caso {
    const char* nombre;
    QString giroNuevo, direccionNueva;
    QString descripcion;
  };
  // A changed line of business alone gives only the Giro part, a changed address alone is prefixed
  // with "Corrige texto - ", both are joined by "; ", and no change gives just "Corrige texto".
  const Caso casos[] = {
      {"line of business changed", QStringLiteral("Panadería"), QStringLiteral("Av. Uno 100"),
       QStringLiteral("Giro: dice ") + q + Q(u"Ferretería") + q + QStringLiteral(", debe decir ") + q +
           Q(u"Panadería") + q},
      {"address changed", Q(u"Ferretería"), QStringLiteral("Calle Dos 5"),
       QStringLiteral("Corrige texto - ") + Q(u"Dirección: dice ") + q + QStringLiteral("Av. Uno 100") + q +
           QStringLiteral(", debe decir ") + q + QStringLiteral("Calle Dos 5") + q},
      {"both changed", QStringLiteral("Panadería"), QStringLiteral("Calle Dos 5"),
       QStringLiteral("Giro: dice ") + q + Q(u"Ferretería") + q + QStringLiteral(", debe decir ") + q +
           QStringLiteral("Panadería") + q + QStringLiteral("; ") + Q(u"Dirección: dice ") + q +
           QStringLiteral("Av. Uno 100") + q + QStringLiteral(", debe decir ") + q +
           QStringLiteral("Calle Dos 5") + q},
      {"nothing changed", Q(u"Ferretería"), QStringLiteral("Av. Uno 100"), QStringLiteral("Corrige texto")},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto factura = Factura();
    auto doc = CrearDocumento(tdNotaCredito);
    TNotaCredito& nota = Nota(doc);
    // The receiver is set before the referred document, which is when the test expects the
    // differences to be computed.
    nota.SetCliente(EmpresaDe(77777777, c.giroNuevo, c.direccionNueva));
    // This priced line of 2 at 700 does not survive: after SetDocumentoReferido the note holds a
    // single line with zero amounts.
    nota.Add(
        TCalculaDetalle::CrearDetalleAuto(5, QStringLiteral("X"), QStringLiteral("x"), C("2"), C("700")));
    nota.SetMotivo(mnCorrigeTexto);
    EXPECT_TRUE(nota.EsCorrigeTexto());
    nota.SetDocumentoReferido(factura.get());
    EXPECT_EQ(nota.DescripcionExtra(), c.descripcion);
    EXPECT_EQ(nota.GiroAnterior(), Q(u"Ferretería"));
    EXPECT_EQ(nota.DireccionAnterior(), QStringLiteral("Av. Uno 100"));
    // The reference reason stays "Corrige texto" whatever differs; the details go to
    // DescripcionExtra and to the line's extended description.
    EXPECT_EQ(nota.Attachments().front()->RazonReferencia(), QStringLiteral("Corrige texto"));
    ASSERT_EQ(nota.NumeroLineas(), 1);
    const TDetalle& l = *nota.Items().front();
    EXPECT_EQ(l.Descripcion(), QStringLiteral("Corrige texto"));
    EXPECT_EQ(l.DescripcionExtendida(), c.descripcion);
    EXPECT_EQ(l.Cantidad(), C("1"));
    EXPECT_EQ(l.Neto(), Currency());
    EXPECT_EQ(l.NetoUnitario(), Currency());
    EXPECT_EQ(l.ProductoID(), 0);
    // Whether or not Refrescar recalculates, the single zero line gives zero for every total, and
    // Refrescar returns 0.
    for (bool recalcular : {true, false}) {
      EXPECT_EQ(nota.Refrescar(recalcular), 0);
      EXPECT_EQ(nota.Neto(), 0);
      EXPECT_EQ(nota.IVA(), 0);
      EXPECT_EQ(nota.Exento(), 0);
      EXPECT_EQ(nota.Total(), 0);
    }
  }
  // A receiver without line of business reads as "Sin información".
  const auto sinGiro = Factura(QString(), QStringLiteral("Av. Uno 100"));
  auto doc = CrearDocumento(tdNotaCredito);
  Nota(doc).SetMotivo(mnCorrigeTexto);
  Nota(doc).SetDocumentoReferido(sinGiro.get());
  EXPECT_EQ(Nota(doc).GiroAnterior(), Q(u"Sin información"));
  EXPECT_EQ(Nota(doc).DireccionAnterior(), QStringLiteral("Av. Uno 100"));
}

// With no held copy, DescripcionExtra is built from the last reference: code 33 names the kind,
// its folio follows "Nº", and the wording changes with the motive.
TEST_F(NotaTest, DescriptionFromReferencesWithoutHeldCopy) {
  auto doc = CrearDocumento(tdNotaDebito);
  TNotaCredito& nota = Nota(doc);
  nota.SetMotivo(mnCorrigeMontos);
  // Attach takes the kind code as text, the folio as text, the reason, the day, the referred ID
  // and the global flag, in that order.
  nota.Attach(QStringLiteral("33"), QStringLiteral("15"), QString(), QDate(2024, 1, 1), 0, false);
  EXPECT_EQ(nota.DescripcionExtra(), Q(u"Corrige montos Factura electrónica Nº 15"));
  nota.SetMotivo(mnAnulaDocumento);
  EXPECT_EQ(nota.DescripcionExtra(), Q(u"Anula Factura electrónica Nº 15"));
  nota.SetMotivo(mnCorrigeTexto);
  EXPECT_EQ(nota.DescripcionExtra(), Q(u"Corrige textos de Factura electrónica Nº 15"));
  // Here ShortDescription carries no reason text although DescripcionExtra is set.
  EXPECT_EQ(nota.ShortDescription(), Q(u"Nota de débito sin folio"));
  // The last reference decides: an unreadable one, or one of a kind not accepted, empties it.
  nota.Attach(QStringLiteral("SET"), QStringLiteral("1"), QString(), QDate(2024, 1, 1), 0, false);
  EXPECT_TRUE(nota.DescripcionExtra().isEmpty());
  nota.ClearAttachments();
  nota.Attach(QStringLiteral("33"), QStringLiteral("15"), QString(), QDate(2024, 1, 1), 0, false);
  // Code 52 converts to kind 15, which is not among the kinds an ordinary note accepts, so the
  // earlier 33 reference does not count.
  nota.Attach(QStringLiteral("52"), QStringLiteral("16"), QString(), QDate(2024, 1, 1), 0, false);
  EXPECT_TRUE(nota.DescripcionExtra().isEmpty());
}

TEST_F(NotaTest, CopyingANote) {
  const auto factura = Factura();
  auto doc = CrearDocumento(tdNotaCredito);
  TNotaCredito& nota = Nota(doc);
  nota.SetMotivo(mnCorrigeMontos);
  nota.SetIvaFueraPlazo(true);
  nota.SetDocumentoReferido(factura.get());
  nota.SetGiroAnterior(QStringLiteral("G"));

  // With the third argument false, the copy into an electronic credit note keeps Motivo,
  // IvaFueraPlazo, GiroAnterior and a referred document with folio 1500.
  const auto igual = CrearDocumentoDesde(*doc, tdNotaCreditoElectronica, false);
  const auto& c = dynamic_cast<const TNotaCredito&>(*igual);
  EXPECT_EQ(c.Motivo(), mnCorrigeMontos);
  EXPECT_TRUE(c.IvaFueraPlazo());
  EXPECT_EQ(c.GiroAnterior(), QStringLiteral("G"));
  ASSERT_NE(c.DocumentoReferido(), nullptr);
  EXPECT_EQ(c.DocumentoReferido()->NumeroDeFolio(), 1500);

  // With true, the debit note starts from its defaults, mnAnulaDocumento and IvaFueraPlazo false,
  // yet still receives the referred document.
  const auto nueva = CrearDocumentoDesde(*doc, tdNotaDebito, true);
  const auto& n = dynamic_cast<const TNotaCredito&>(*nueva);
  EXPECT_EQ(n.Motivo(), mnAnulaDocumento);
  EXPECT_FALSE(n.IvaFueraPlazo());
  ASSERT_NE(n.DocumentoReferido(), nullptr);
  // The referred document is set again with the new note's own motive; the references are
  // then copied from the source.
  EXPECT_EQ(n.DescripcionExtra(), Q(u"Anula Factura electrónica"));
  EXPECT_EQ(n.Attachments().front()->RazonReferencia(), QStringLiteral("Corrige montos"));
}

// SetReferencia looks up a kind and folio in the store for the note's issuer: it raises without an
// issuer RUT, sets only the two reference fields when nothing matches, and holds a copy plus one
// reference when the stored document matches.
TEST_F(NotaTest, ReferenceFromTheStore) {
  TDocumentosEnMemoria store;
  store.Guardar(*Factura());

  auto doc = CrearDocumento(tdNotaCreditoElectronica);
  TNotaCredito& nota = Nota(doc);
  EXPECT_RAISES_MSG(nota.SetReferencia(tdFacturaElectronica, 1500, store),
                    EVorelinReferenciaEnDocumentoIncompleto,
                    u"No se puede asignar referencia a documento sin RUT del emisor");
  // An issuer with RUT 0 counts as missing too, and the failed call leaves NotaRefFolio at 0.
  nota.SetEmisor(EmpresaDe(0));
  EXPECT_THROW(nota.SetReferencia(tdFacturaElectronica, 1500, store),
               EVorelinReferenciaEnDocumentoIncompleto);
  EXPECT_EQ(nota.NotaRefFolio(), 0);

  // Not stored (another issuer's folio): only the two reference fields.
  nota.SetEmisor(EmpresaDe(99999999));
  nota.SetReferencia(tdFacturaElectronica, 1500, store);
  EXPECT_EQ(nota.NotaRefTipoDocSII(), 33);
  EXPECT_EQ(nota.NotaRefFolio(), 1500);
  EXPECT_EQ(nota.DocumentoReferido(), nullptr);
  EXPECT_TRUE(nota.Attachments().empty());
  // The kind's SII code is needed even when nothing is stored, so tdCotizacion, which has none,
  // raises.
  EXPECT_THROW(nota.SetReferencia(tdCotizacion, 4, store), EVorelinDocumentoSinEquivalenciaEnSII);

  // With the invoice's own issuer, 76000000, the stored invoice is found and its ID 321 reaches
  // both the held copy and the reference.
  nota.SetEmisor(EmpresaDe(76000000));
  nota.SetReferencia(tdFacturaElectronica, 1500, store);
  ASSERT_NE(nota.DocumentoReferido(), nullptr);
  EXPECT_EQ(nota.DocumentoReferido()->ID(), 321);
  ASSERT_EQ(nota.Attachments().size(), 1u);
  EXPECT_EQ(nota.Attachments().front()->DocumentoReferidoID(), 321);
}
