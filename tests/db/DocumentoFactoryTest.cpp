// Summaries, reference tracing, stored XML extraction, yearly counts and the document factory.
#include "DAOFacturaFixture.h"

#include "db/DocumentoFactory.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

namespace vorelin::test {
namespace {

class DocumentoFactoryTest : public DAOFacturaFixture {
 protected:
  // Creates a document through the fixture, dates it, adds one line of 1 unit at 1000,
  // recalculates it and saves it. A folio of 0 leaves a draft.
  std::unique_ptr<TDocumento> guardado(TTipoDocumento tipo, int64_t folio, QDate fecha) {
    auto d = nuevo(tipo, folio);
    d->SetFecha(fecha);
    d->Add(TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("P1"), QStringLiteral("Producto"), C("1"),
                                             C("1000")));
    d->Refrescar(true);
    GuardarFactura(conn(), *d, true, true);
    return d;
  }
};

TEST_F(DocumentoFactoryTest, ResumenDelPeriodo) {
  guardado(tdFacturaElectronica, 0, QDate(2024, 3, 10));  // draft: not listed
  EXPECT_TRUE(LeerResumenDocumentos(conn(), QDate(2024, 3, 1), QDate(2024, 3, 31)).empty());

  // Both ends of the period are inclusive, so March 1 and March 31 are both listed.
  auto a = guardado(tdFacturaElectronica, 5, QDate(2024, 3, 1));
  auto b = guardado(tdFacturaElectronica, 6, QDate(2024, 3, 31));
  auto n = guardado(tdNotaCreditoElectronica, 7, QDate(2024, 3, 15));
  guardado(tdFacturaElectronica, 8, QDate(2024, 4, 1));  // outside
  const auto lista = LeerResumenDocumentos(conn(), QDate(2024, 3, 1), QDate(2024, 3, 31));
  ASSERT_EQ(lista.size(), 3u);
  // By SII code (33 before 61), newest first within a code.
  EXPECT_EQ(lista[0]->ID(), b->ID());
  EXPECT_EQ(lista[1]->ID(), a->ID());
  EXPECT_EQ(lista[2]->ID(), n->ID());
  EXPECT_EQ(lista[0]->Tipo(), QStringLiteral("33"));
  EXPECT_EQ(lista[2]->Tipo(), QStringLiteral("61"));
  EXPECT_EQ(lista[1]->Folio(), 5);
  EXPECT_EQ(lista[1]->Fecha(), QDate(2024, 3, 1));
  EXPECT_EQ(lista[1]->RutEmisor(), kRutTitular);
  // Summary amounts are Currency values, compared against the document's integer totals.
  EXPECT_EQ(lista[1]->Total(), Currency::fromInt(a->Total()));
  EXPECT_EQ(lista[1]->IVA(), Currency::fromInt(a->IVA()));
  // These documents carry no due date.
  EXPECT_FALSE(lista[1]->FechaVencimiento().isValid());
}

TEST_F(DocumentoFactoryTest, TrazarReferencias) {
  auto borrador = guardado(tdFacturaElectronica, 0, QDate(2024, 3, 1));
  // A draft has nothing to trace, and the answer is null rather than an empty list.
  EXPECT_EQ(TrazarReferencias(conn(), borrador->ID()), nullptr);

  auto f = guardado(tdFacturaElectronica, 900, QDate(2024, 3, 1));
  // One note links the invoice by id, the other only by SII code and folio.
  auto n2 = nuevo(tdNotaCreditoElectronica, 21);
  n2->SetFecha(QDate(2024, 3, 20));
  n2->Attach(QStringLiteral("33"), QStringLiteral("900"), QStringLiteral("Corrige"), QDate(2024, 3, 1), 0,
             false);
  GuardarFactura(conn(), *n2, true, true);
  auto n1 = nuevo(tdNotaCreditoElectronica, 20);
  n1->SetFecha(QDate(2024, 3, 5));
  n1->Attach(QStringLiteral("33"), QStringLiteral("900"), QStringLiteral("Anula"), QDate(2024, 3, 1), f->ID(),
             false);
  // n1 is saved after n2 but must come first below. Its date (March 5) and its folio (20) are both
  // the lower of the two.
  GuardarFactura(conn(), *n1, true, true);
  guardado(tdNotaCreditoElectronica, 22, QDate(2024, 3, 6));  // refers to nothing

  const auto lista = TrazarReferencias(conn(), f->ID());
  ASSERT_NE(lista, nullptr);
  ASSERT_EQ(lista->size(), 2u);
  EXPECT_EQ((*lista)[0]->ID(), n1->ID());
  EXPECT_EQ((*lista)[1]->ID(), n2->ID());
  EXPECT_EQ((*lista)[0]->Folio(), 20);
  EXPECT_EQ((*lista)[0]->Fecha(), QDate(2024, 3, 5));
  EXPECT_FALSE((*lista)[0]->Tipo().isEmpty());
}

TEST_F(DocumentoFactoryTest, BusquedasYConteos) {
  auto din = nuevo(tdDeclaracionIngreso, 3344);
  din->SetEmisor(std::make_unique<TEmpresa>(kRutCliente, QStringLiteral("Aduana"), QStringLiteral("Aduana"),
                                            QString(), QString(), QString(), QString()));
  GuardarFactura(conn(), *din, true, true);
  // The import declaration is found by its number, and an unknown number gives -1.
  EXPECT_EQ(BuscarIDDeclaracionIngreso(conn(), 3344), din->ID());
  EXPECT_EQ(BuscarIDDeclaracionIngreso(conn(), 3345), -1);

  guardado(tdFacturaElectronica, 1, QDate(2023, 5, 1));
  guardado(tdFacturaElectronica, 2, QDate(2024, 5, 1));
  guardado(tdFacturaElectronica, 3, QDate(2024, 6, 1));
  const auto cuentas = ContarDocumentosPorAnio(conn());
  EXPECT_EQ(cuentas.value(2023), 1);
  EXPECT_EQ(cuentas.value(2024), 3);  // with the import declaration of the fixture's date
}

TEST_F(DocumentoFactoryTest, ExtraerXML) {
  QTemporaryDir dir;
  auto papel = guardado(tdFactura, 77, QDate(2024, 3, 1));
  const QString archivo = dir.filePath(QStringLiteral("dte.xml"));
  // A paper invoice with no stored DTE: extraction returns false and creates no file.
  EXPECT_FALSE(ExtraerXMLDTE(conn(), papel->ID(), archivo));
  EXPECT_FALSE(QFile::exists(archivo));
  QBuffer vacio;
  ASSERT_TRUE(vacio.open(QIODevice::ReadWrite));
  EXPECT_FALSE(ExtraerXMLEnvio(conn(), papel->ID(), vacio));

  const QByteArray dte("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<DTE>\xf1</DTE>\n");
  const QByteArray sobre("<EnvioDTE>envelope bytes \x01\x02</EnvioDTE>");
  // Hex literals keep the non-ASCII and control bytes exact.
  sql(QStringLiteral(
          "INSERT INTO sii_envios (envio_str_id, envio_timestamp, envio_rut_emisor, envio_rut_receptor, "
          "envio_xml) VALUES ('S', NOW(), 1, 2, X'%1')")
          .arg(QString::fromLatin1(sobre.toHex())));
  // LAST_INSERT_ID is per session, so these three statements must run on the same second session
  // in this order: envelope, DTE, then the invoice link.
  sql(QStringLiteral("INSERT INTO sii_dte (dte_tipo, dte_folio, dte_dtexml, sii_envios_envio_id) VALUES "
                     "(33, 77, X'%1', LAST_INSERT_ID())")
          .arg(QString::fromLatin1(dte.toHex())));
  sql(QStringLiteral("UPDATE facturas SET sii_dte_dte_id = LAST_INSERT_ID() WHERE factura_id = %1")
          .arg(papel->ID()));
  writeFile(archivo, QByteArray(500, 'x'));  // an older, longer file is overwritten
  EXPECT_TRUE(ExtraerXMLDTE(conn(), papel->ID(), archivo));
  // The file holds exactly the DTE bytes, so the longer 500-byte file was truncated, not just
  // overwritten from the start.
  EXPECT_EQ(readFile(archivo), dte);
  QBuffer b;
  ASSERT_TRUE(b.open(QIODevice::ReadWrite));
  EXPECT_TRUE(ExtraerXMLEnvio(conn(), papel->ID(), b));
  // The envelope bytes reach the buffer unchanged.
  EXPECT_EQ(b.data(), sobre);
}

TEST_F(DocumentoFactoryTest, Fabrica) {
  auto f = guardado(tdFacturaElectronica, 31, QDate(2024, 3, 1));
  const IDocumentoFactoryPtr fabrica = GetDocumentoFactory(conn());
  // Looks up by type, issuer RUT and folio, and the one line comes with the document.
  auto porFolio = fabrica->GetDocumentFromStore(tdFacturaElectronica, kRutTitular, 31);
  ASSERT_NE(porFolio, nullptr);
  EXPECT_EQ(porFolio->ID(), f->ID());
  EXPECT_EQ(porFolio->TipoDocumentoID(), tdFacturaElectronica);
  EXPECT_EQ(porFolio->NumeroLineas(), 1);
  // A wrong folio or a wrong RUT each give null.
  EXPECT_EQ(fabrica->GetDocumentFromStore(tdFacturaElectronica, kRutTitular, 32), nullptr);
  EXPECT_EQ(fabrica->GetDocumentFromStore(tdFacturaElectronica, kRutCliente, 31), nullptr);

  auto a = fabrica->GetDocumentFromStore(f->ID(), true);
  auto b = fabrica->GetDocumentFromStore(f->ID(), true);
  ASSERT_TRUE(a && b);
  // Two loads by id give separate objects, so changing a's folio leaves b at 31.
  EXPECT_NE(a.get(), b.get());
  a->SetNumeroDeFolio(99);
  EXPECT_EQ(b->NumeroDeFolio(), 31);
  // This variant returns the same stored document, with the same id and total.
  auto c = fabrica->GetDocumentoSinEspaciosEnXml(f->ID());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ID(), f->ID());
  EXPECT_EQ(c->Total(), f->Total());
}

}  // namespace
}  // namespace vorelin::test
