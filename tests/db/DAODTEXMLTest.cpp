// The DTE XML store on the test server: envelopes and their DTEs, folio links, SII answers,
// credit assignments and the export of stored DTEs. DTEs are signed in test setup by xmlsec1
// with a certificate of a test CA and checked again by xmlsec1 and xmllint.
#include "DAOFacturaFixture.h"

#include "db/DAODTEXML.h"
#include "model/DocumentoElectronicoXML.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace vorelin::test {
namespace {

// Passed to xmlsec1 after --id-attr:ID, so ID attributes count as identifiers on Documento
// elements in the SII namespace. The signature reference then resolves to the signed document.
const QString kIdAttr = QStringLiteral("http://www.sii.cl/SiiDte:Documento");

// A test CA, a signer certified by it, and DTEs of kind 33 signed from the fixture template.
struct TFirmas {
  // Holds the keys, certificates and every template, signed and stored file, all deleted with the
  // struct.
  QTemporaryDir dir;
  QString ruta(const QString& n) const { return dir.path() + QLatin1Char('/') + n; }

  // Static so the constructor can use it. A failed ASSERT here only returns from run, so later
  // commands still run after a failure, which is reported with the tool's stderr.
  static void run(const QString& prog, const QStringList& args) {
    const auto r = runCommand(prog, args);
    ASSERT_EQ(r.exitCode, 0) << prog.toStdString() << ": " << r.err.toStdString();
  }

  // The order matters: the self-signed CA (CA:TRUE, allowed to sign certificates) must exist
  // before it signs the signer's CSR. Both certificates last 30 days.
  TFirmas() {
    const auto S = [](const char* s) { return QString::fromLatin1(s); };
    run(S("openssl"), {S("req"), S("-x509"), S("-newkey"), S("rsa:2048"), S("-nodes"), S("-keyout"),
                       ruta(S("ca.key")), S("-out"), ruta(S("ca.crt")), S("-subj"), S("/CN=Vorelin Test CA"),
                       S("-days"), S("30"), S("-addext"), S("basicConstraints=critical,CA:TRUE"),
                       S("-addext"), S("keyUsage=critical,keyCertSign,cRLSign")});
    run(S("openssl"), {S("req"), S("-newkey"), S("rsa:2048"), S("-nodes"), S("-keyout"), ruta(S("firma.key")),
                       S("-out"), ruta(S("firma.csr")), S("-subj"), S("/CN=Firmante de prueba")});
    run(S("openssl"),
        {S("x509"), S("-req"), S("-in"), ruta(S("firma.csr")), S("-CA"), ruta(S("ca.crt")), S("-CAkey"),
         ruta(S("ca.key")), S("-CAcreateserial"), S("-out"), ruta(S("firma.crt")), S("-days"), S("30")});
  }

  // Fills the template's ID and folio; folio 10 gives ID "F10T33". The template is signed with the
  // signer's key and certificate together, and the signed file is read back as bytes.
  QByteArray dteFirmado(int folio) const {
    QByteArray t = readFile(fixturesDir() + QStringLiteral("/dtestore/dte-plantilla.xml"));
    t.replace("@ID@", QByteArray("F") + QByteArray::number(folio) + "T33");
    t.replace("@FOLIO@", QByteArray::number(folio));
    const QString plantilla = ruta(QStringLiteral("plantilla-%1.xml").arg(folio));
    const QString firmado = ruta(QStringLiteral("firmado-%1.xml").arg(folio));
    writeFile(plantilla, t);
    run(QStringLiteral("xmlsec1"),
        {QStringLiteral("--sign"), QStringLiteral("--privkey-pem"),
         ruta(QStringLiteral("firma.key")) + QLatin1Char(',') + ruta(QStringLiteral("firma.crt")),
         QStringLiteral("--id-attr:ID"), kIdAttr, QStringLiteral("--output"), firmado, plantilla});
    return readFile(firmado);
  }

  // xmlsec1's verdict on the file, trusting only the test CA.
  QString verifica(const QString& archivo) const {
    const auto r =
        runCommand(QStringLiteral("xmlsec1"),
                   {QStringLiteral("--verify"), QStringLiteral("--enabled-key-data"), QStringLiteral("x509"),
                    QStringLiteral("--trusted-pem"), ruta(QStringLiteral("ca.crt")),
                    QStringLiteral("--id-attr:ID"), kIdAttr, archivo});
    // An empty string means the signature verified; otherwise xmlsec1's stderr is returned, so
    // tests compare against QString().
    return r.exitCode == 0 ? QString() : r.err;
  }
};

// An envelope holding the signed DTEs, as the SII receives them: each DTE's own root
// declarations give way to the envelope's.
QByteArray envio(const QList<QByteArray>& dtes) {
  // The carátula fixes the values the envelope test checks once stored: the set ID "SetDoc", the
  // receiving RUT and the signing timestamp.
  QByteArray e =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      "<EnvioDTE xmlns=\"http://www.sii.cl/SiiDte\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:schemaLocation=\"http://www.sii.cl/SiiDte EnvioDTE_v10.xsd\" version=\"1.0\">\n"
      "<SetDTE ID=\"SetDoc\">\n<Caratula version=\"1.0\">\n<RutEmisor>76000001-3</RutEmisor>\n"
      "<RutEnvia>12345678-5</RutEnvia>\n<RutReceptor>60803000-K</RutReceptor>\n<FchResol>2014-08-22</"
      "FchResol>\n"
      "<NroResol>80</NroResol>\n<TmstFirmaEnv>2024-03-15T10:05:00</TmstFirmaEnv>\n</Caratula>\n";
  // Anchored at the start, so only a leading XML declaration and the whitespace after it are
  // removed.
  static const QRegularExpression decl(QStringLiteral("^<\\?xml[^>]*\\?>\\s*"));
  // Replaces only the opening DTE tag at the start of each document, dropping its own attributes
  // and namespace declarations in favour of a bare version attribute.
  static const QRegularExpression raiz(QStringLiteral("^<DTE [^>]*>"));
  for (const auto& d : dtes) {
    // Latin-1 maps each byte to one character and back, so the signed bytes pass through unchanged
    // apart from the two edits.
    QString t = QString::fromLatin1(d);
    t.remove(decl);
    t.replace(raiz, QStringLiteral("<DTE version=\"1.0\">"));
    e += t.toLatin1();
  }
  e += "</SetDTE>\n</EnvioDTE>\n";
  return e;
}

class DAODTEXMLTest : public DAOFacturaFixture {
 protected:
  void SetUp() override {
    DAOFacturaFixture::SetUp();
    // A CAF of kind 33 for folios 1..100 with its folio rows 10 to 12.
    sql(
        QStringLiteral("INSERT INTO sii_aut_folios (saf_tipo_doc, saf_rango_min, saf_rango_max, saf_fecha) "
                       "VALUES (33, 1, 100, '2024-01-01')"));
    sql(
        QStringLiteral("INSERT INTO sii_factura_electronica (folio_numero, sii_aut_folios_saf_tipo_doc, "
                       "sii_aut_folios_saf_rango_min, sii_aut_folios_saf_rango_max, sii_estado_sii) VALUES "
                       "(10, 33, 1, 100, 'XXX'), (11, 33, 1, 100, 'XXX'), (12, 33, 1, 100, 'XXX')"));
  }
  // Returns a new electronic invoice for the folio with a single detail line. It is not saved;
  // each test decides how to save it.
  std::unique_ptr<TDocumento> factura(int64_t folio) {
    auto d = nuevo(tdFacturaElectronica, folio);
    d->Add(TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("P1"), QStringLiteral("Parlantes"), C("20"),
                                             C("4500")));
    d->Refrescar(true);
    return d;
  }
  QByteArray dteGuardado(int64_t folio) {
    return scalar(QStringLiteral("SELECT dte_dtexml FROM sii_dte WHERE dte_folio = %1").arg(folio))
        .toByteArray();
  }
  // The column name is pasted into the SQL, so this is only called with the fixed column names
  // used in these tests.
  QVariant folioFila(int64_t folio, const char* columna) {
    return scalar(QStringLiteral("SELECT %1 FROM sii_factura_electronica WHERE folio_numero = %2")
                      .arg(QLatin1String(columna))
                      .arg(folio));
  }
  // Matches the CAF row inserted in SetUp: kind 33, folios 1..100.
  const TRangoFolios caf{33, 1, 100};
};

TEST_F(DAODTEXMLTest, EnvioConDosDTEsFirmados) {
  TFirmas firmas;
  const QByteArray xml = envio({firmas.dteFirmado(10), firmas.dteFirmado(11)});
  // Both saves read the same buffer, which holds the envelope with folios 10 and 11; each call has
  // to find its own document in it.
  QBuffer stream;
  stream.setData(xml);
  ASSERT_TRUE(stream.open(QIODevice::ReadOnly));

  auto d10 = factura(10);
  auto d11 = factura(11);
  // Passed in as -1. The first save inserts the envelope and writes its id back; the second
  // receives that id and reuses it, so only one sii_envios row exists.
  int32_t envioId = -1;
  // 5551234 is the shipment identifier; the loop below expects it in each folio row.
  const int32_t dte10 = GuardarDocumentoYDTE(conn(), *d10, &caf, stream, 5551234, envioId, true, true, 1);
  ASSERT_GT(envioId, 0);
  const int32_t primerEnvio = envioId;
  const int32_t dte11 = GuardarDocumentoYDTE(conn(), *d11, &caf, stream, 5551234, envioId, true, true, 1);
  EXPECT_EQ(envioId, primerEnvio);
  EXPECT_NE(dte10, dte11);

  EXPECT_EQ(cuenta(QStringLiteral("sii_envios")), 1);
  EXPECT_EQ(cuenta(QStringLiteral("sii_dte")), 2);
  // The envelope is kept byte for byte, while its ID, RUTs and timestamp are parsed into their own
  // columns.
  EXPECT_EQ(scalar(QStringLiteral("SELECT envio_xml FROM sii_envios")).toByteArray(), xml);
  EXPECT_EQ(scalar(QStringLiteral("SELECT envio_str_id FROM sii_envios")).toString(),
            QStringLiteral("SetDoc"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT envio_rut_emisor FROM sii_envios")).toInt(), kRutTitular);
  // The receiving RUT "60803000-K" is stored as its number alone, without the check digit.
  EXPECT_EQ(scalar(QStringLiteral("SELECT envio_rut_receptor FROM sii_envios")).toInt(), 60803000);
  EXPECT_EQ(scalar(QStringLiteral("SELECT envio_timestamp FROM sii_envios")).toDateTime(),
            QDateTime(QDate(2024, 3, 15), QTime(10, 5)));

  // For each document: invoice to DTE, DTE to envelope, folio row to invoice. The 'XXX' status is
  // cleared to NULL.
  for (const auto& [doc, dteId] : {std::pair{d10.get(), dte10}, std::pair{d11.get(), dte11}}) {
    const int64_t folio = doc->NumeroDeFolio();
    SCOPED_TRACE(folio);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT sii_dte_dte_id FROM facturas WHERE factura_id = %1").arg(doc->ID()))
            .toInt(),
        dteId);
    EXPECT_EQ(scalar(QStringLiteral("SELECT sii_envios_envio_id FROM sii_dte WHERE dte_id = %1").arg(dteId))
                  .toInt(),
              envioId);
    EXPECT_EQ(folioFila(folio, "facturas_factura_id").toInt(), doc->ID());
    EXPECT_TRUE(folioFila(folio, "sii_estado_sii").isNull());
    EXPECT_EQ(folioFila(folio, "sii_identificador_envio").toLongLong(), 5551234);

    // The stored DTE, cut out, in ISO-8859-1 with the SII declarations, verifies and validates.
    const QByteArray dte = dteGuardado(folio);
    // The DTE is cut out of the envelope and given its own ISO-8859-1 declaration. The byte check
    // below finds the template's text in single-byte form, so it was not re-encoded.
    EXPECT_TRUE(dte.startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"))
        << dte.left(80).constData();
    EXPECT_TRUE(
        dte.contains("Compa\xf1\xed"
                     "a \xd1"
                     "and\xfa"));
    const QString archivo = firmas.ruta(QStringLiteral("guardado-%1.xml").arg(folio));
    writeFile(archivo, dte);
    EXPECT_EQ(firmas.verifica(archivo), QString());
    // The cut-out DTE still verifies against the test CA and validates against the DTE schema.
    EXPECT_EQ(validateWithSchema(archivo, QStringLiteral("DTE_v10.xsd")), QString());
    // The check has teeth: one changed amount breaks the signature.
    QByteArray alterado = dte;
    // A one-digit change in the net amount must fail verification, which shows verifica does not
    // always return empty.
    alterado.replace("<MntNeto>100000</MntNeto>", "<MntNeto>100001</MntNeto>");
    writeFile(archivo, alterado);
    EXPECT_NE(firmas.verifica(archivo), QString());
  }
  // Folio 12 was not saved, so its row stays unlinked.
  EXPECT_TRUE(folioFila(12, "facturas_factura_id").isNull());

  // Export: byte-identical files named after kind and folio, progress 0 then 1 of 2.
  QTemporaryDir destino;
  QList<std::tuple<QString, int, int>> llamadas;
  // The callback receives each file's full path together with the current index and the total,
  // passed by reference.
  const int n = ExportarDTEsAArchivos(conn(), destino.path(), [&](const QString& f, int& c, int& t) {
    llamadas << std::tuple{f, c, t};
  });
  EXPECT_EQ(n, 2);
  ASSERT_EQ(llamadas.size(), 2);
  for (int i = 0; i < 2; ++i) {
    // Files are named doc-<kind>-<folio>.xml. Folio 10 comes first with progress 0 of 2, then
    // folio 11 with 1 of 2.
    const QString nombre = destino.filePath(QStringLiteral("doc-33-%1.xml").arg(10 + i));
    EXPECT_EQ(std::get<0>(llamadas[i]), nombre);
    EXPECT_EQ(std::get<1>(llamadas[i]), i);
    EXPECT_EQ(std::get<2>(llamadas[i]), 2);
    const QString blob = destino.filePath(QStringLiteral("blob-%1").arg(i));
    writeFile(blob, dteGuardado(10 + i));
    // cmp exits with 0 only when the two files are byte-identical.
    EXPECT_EQ(runCommand(QStringLiteral("cmp"), {nombre, blob}).exitCode, 0) << nombre.toStdString();
  }
  // Four files: the two exports plus the two blobs this loop wrote, so the export wrote nothing
  // else.
  EXPECT_EQ(QDir(destino.path()).entryList(QDir::Files).size(), 4);
}

TEST_F(DAODTEXMLTest, DTESueltoRecibidoSinEnvioNiFolio) {
  TFirmas firmas;
  const QByteArray xml = firmas.dteFirmado(11);
  QBuffer stream;
  stream.setData(xml);
  ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
  // Issued by another company to us: stored, not linked to any of our folio rows.
  auto d = factura(11);
  // The issuer is set to the client, so the DTE counts as received from another company rather
  // than issued by the holder.
  d->SetEmisor(std::make_unique<TEmpresa>(kRutCliente, QStringLiteral("Cliente"),
                                          QStringLiteral("Cliente Ltda"), QStringLiteral("Servicios"),
                                          QString(), QString(), QString()));
  int32_t envioId = -1;
  // No CAF and identifier -1: no envelope is created, envioId stays -1 and the DTE row has no
  // envelope link.
  const int32_t dteId = GuardarDocumentoYDTE(conn(), *d, nullptr, stream, -1, envioId, true, true, 1);
  EXPECT_EQ(envioId, -1);
  EXPECT_EQ(cuenta(QStringLiteral("sii_envios")), 0);
  EXPECT_TRUE(scalar(QStringLiteral("SELECT sii_envios_envio_id FROM sii_dte WHERE dte_id = %1").arg(dteId))
                  .isNull());
  // A lone DTE is stored exactly as read, with no cutting or re-declaring as in the envelope case.
  EXPECT_EQ(dteGuardado(11), xml);
  EXPECT_EQ(scalar(QStringLiteral("SELECT dte_rut_emisor FROM sii_dte")).toInt(), kRutCliente);
  EXPECT_TRUE(folioFila(11, "facturas_factura_id").isNull());
  // Unlike an imported document of the holder, a received one adds no CAF; only SetUp's row
  // remains.
  EXPECT_EQ(cuenta(QStringLiteral("sii_aut_folios")), 1);
}

TEST_F(DAODTEXMLTest, ImportadoDelTitularCreaSuCAFDeUnFolio) {
  TFirmas firmas;
  QBuffer stream;
  // Folio 500 is outside the 1..100 CAF from SetUp, and no CAF is passed below.
  stream.setData(envio({firmas.dteFirmado(500)}));
  ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
  auto d = factura(500);
  // Saving the holder's DTE without a CAF creates a one-folio CAF (500..500) marked 'Documento
  // importado', plus a folio row linked to the DTE and the invoice.
  const int32_t dteId = GuardarDTE(conn(), *d, nullptr, stream, -1, true, 1);
  EXPECT_EQ(scalar(QStringLiteral(
                       "SELECT COUNT(*) FROM sii_aut_folios WHERE saf_tipo_doc = 33 AND saf_rango_min = 500 "
                       "AND saf_rango_max = 500 AND saf_data = 'Documento importado'"))
                .toInt(),
            1);
  EXPECT_EQ(folioFila(500, "sii_dte_dte_id").toInt(), dteId);
  EXPECT_EQ(folioFila(500, "facturas_factura_id").toInt(), d->ID());
  // The identifier -1 leaves the folio row's shipment identifier NULL.
  EXPECT_TRUE(folioFila(500, "sii_identificador_envio").isNull());
  EXPECT_EQ(scalar(QStringLiteral("SELECT sii_dte_dte_id FROM facturas WHERE factura_id = %1").arg(d->ID()))
                .toInt(),
            dteId);
}

TEST_F(DAODTEXMLTest, DocumentoQueRegistraStockGuardaSuVale) {
  QBuffer stream;
  QByteArray xml = readFile(fixturesDir() + QStringLiteral("/dtestore/dte-plantilla.xml"));
  // The template is filled but not signed; saving does not check the signature.
  xml.replace("@ID@", "F11T33").replace("@FOLIO@", "11");
  stream.setData(xml);
  ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
  auto d = factura(11);
  // With stock registration on, saving also writes exactly one inventory voucher for the invoice.
  d->SetRegistraStock(true);
  GuardarDTE(conn(), *d, &caf, stream, -1, true, 1);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM vale_inventario WHERE factura_id = %1").arg(d->ID()))
                .toInt(),
            1);
  EXPECT_EQ(folioFila(11, "facturas_factura_id").toInt(), d->ID());
}

TEST_F(DAODTEXMLTest, FallosDejanTodoSinGuardar) {
  TFirmas firmas;
  QBuffer stream;
  stream.setData(envio({firmas.dteFirmado(10)}));
  ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
  {
    // The envelope holds only folio 10, so asking for folio 12 throws.
    SCOPED_TRACE("el envío no trae el folio");
    auto d = factura(12);
    int32_t envioId = -1;
    try {
      GuardarDocumentoYDTE(conn(), *d, &caf, stream, -1, envioId, true, true, 1);
      ADD_FAILURE() << "no falló";
    } catch (const EVorelinDTENoObtenidoDesdeDocumento& e) {
      EXPECT_EQ(e.message(), QString::fromUtf8("No se pudo obtener documento desde envío"));
    }
    // Nothing is saved, not even the invoice or the envelope, and no transaction is left open.
    EXPECT_EQ(cuenta(QStringLiteral("facturas")), 0);
    EXPECT_EQ(cuenta(QStringLiteral("sii_envios")), 0);
    EXPECT_EQ(cuenta(QStringLiteral("sii_dte")), 0);
    EXPECT_FALSE(conn().inTransaction());
  }
  {
    SCOPED_TRACE("folio ya guardado");
    auto d = factura(10);
    // Folio 10 is already taken by a saved invoice before a second document with the same folio is
    // tried.
    GuardarFactura(conn(), *d, true, true);
    auto otra = factura(10);
    int32_t envioId = -1;
    try {
      GuardarDocumentoYDTE(conn(), *otra, &caf, stream, -1, envioId, true, false, 1);
      ADD_FAILURE() << "no falló";
    } catch (const EVorelinErrorFolioDuplicado& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Error al guardar DTE y Envio, folio duplicado"));
    }
    EXPECT_EQ(cuenta(QStringLiteral("sii_dte")), 0);
    // Allowed: the DTE goes to the stored document, no second document.
    const int32_t dteId = GuardarDTE(conn(), *otra, &caf, stream, -1, true, 1);
    EXPECT_EQ(cuenta(QStringLiteral("facturas")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT sii_dte_dte_id FROM facturas WHERE factura_id = %1").arg(d->ID()))
                  .toInt(),
              dteId);
  }
}

TEST_F(DAODTEXMLTest, UnaSolaVezPorAlmacen) {
  QBuffer stream;
  // A minimal body is enough for the insert; this test only checks that a second insert is
  // refused.
  stream.setData("<DTE/>");
  ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
  auto d = factura(10);
  GuardarFactura(conn(), *d, true, true);
  // -1, -1: no shipment identifier and no envelope.
  TDAO_SII_DTE dao(conn(), *d, &caf, stream, -1, -1, 1);
  dao.Insert(false, true);
  EXPECT_THROW(dao.Insert(false, true), Exception);
  // The first insert records no error; the refused second insert throws and leaves exactly one
  // message, starting with the fixed text below.
  EXPECT_EQ(dao.Errors().size(), 1);
  EXPECT_TRUE(dao.Errors().value(0).startsWith(
      QString::fromUtf8("Error insertando DTE: Imposible insertar DTE más de una vez")));
  EXPECT_EQ(cuenta(QStringLiteral("sii_dte")), 1);
}

TEST_F(DAODTEXMLTest, TablaDeEstadosSII) {
  auto d = factura(10);
  GuardarFactura(conn(), *d, true, true);
  // The template DTE is loaded into parte and assigned to the document, so ActualizarEstadoDTE has
  // a DTE whose EstadoSII it can set.
  TDocumentoElectronicoXML parte(tdFacturaElectronica, 10);
  QByteArray xml = readFile(fixturesDir() + QStringLiteral("/dtestore/dte-plantilla.xml"));
  xml.replace("@ID@", "F10T33").replace("@FOLIO@", "10");
  QBuffer b(&xml);
  ASSERT_TRUE(b.open(QIODevice::ReadOnly));
  parte.CopyFromStream(b, false);
  d->AssignDTE(&parte);
  ASSERT_NE(d->RefDTE(), nullptr);
  // Links folio 10's row to the document so the status updates land on that row.
  sql(QStringLiteral("UPDATE sii_factura_electronica SET facturas_factura_id = %1 WHERE folio_numero = 10")
          .arg(d->ID()));
  struct Caso {
    const char* estado;
    QVariant guardado;  // null for SQL NULL
    TEstadoDocumentoSII esperado;
  };
  // The stored gloss has each run of whitespace collapsed to a single space without trimming: "
  // sin\r\nerror" becomes " sin error" and the trailing space here stays.
  const QString glosa = QStringLiteral("Documento\n   recibido\t por  el SII ");
  // Only an exact uppercase code counts. "DOK   " becomes DOK and "FAN - Anulado" becomes FAN;
  // "EPR", "", "NULL" and "dok" are stored as NULL and read as not consulted.
  for (const Caso& c : {Caso{"DOK   ", QStringLiteral("DOK"), idDocumentoRecibidoOK},
                        Caso{"EPR", QVariant(), idNoConsultado}, Caso{"", QVariant(), idNoConsultado},
                        Caso{"FAN - Anulado", QStringLiteral("FAN"), idDocumentoAnulado},
                        Caso{"NULL", QVariant(), idNoConsultado}, Caso{"dok", QVariant(), idNoConsultado}}) {
    SCOPED_TRACE(c.estado);
    QString texto;
    ActualizarEstadoDTE(conn(), *d, QString::fromLatin1(c.estado), glosa, 7, QStringLiteral("  sin\r\nerror"),
                        texto);
    // texto echoes the raw status string unchanged, padding and all, whatever is stored.
    EXPECT_EQ(texto, QString::fromLatin1(c.estado));
    EXPECT_EQ(d->RefDTE()->EstadoSII(), c.esperado);
    const QVariant v = folioFila(10, "sii_estado_sii");
    EXPECT_EQ(v.isNull(), c.guardado.isNull());
    if (!c.guardado.isNull()) {
      EXPECT_EQ(v.toString(), c.guardado.toString());
    }
    EXPECT_EQ(folioFila(10, "sii_glosa_sii").toString(), QStringLiteral("Documento recibido por el SII "));
    EXPECT_EQ(folioFila(10, "sii_glosa_err").toString(), QStringLiteral(" sin error"));
    // The numeric error code 7 is read back as the text "7".
    EXPECT_EQ(folioFila(10, "sii_err_code").toString(), QStringLiteral("7"));
  }
}

TEST_F(DAODTEXMLTest, IdentificadorDeEnvioYCesionInformanFallos) {
  auto d = factura(10);
  GuardarFactura(conn(), *d, true, true);
  // Folio 0 gives a saved invoice with no folio row to write to.
  auto sinFolio = factura(0);
  GuardarFactura(conn(), *sinFolio, true, true);
  sql(QStringLiteral("UPDATE sii_factura_electronica SET facturas_factura_id = %1 WHERE folio_numero = 10")
          .arg(d->ID()));

  EXPECT_TRUE(GuardarIdentificadorEnvio(conn(), *d, true, 987654321));
  EXPECT_EQ(folioFila(10, "sii_identificador_envio").toLongLong(), 987654321);
  // Writing the same identifier again still reports success.
  EXPECT_TRUE(GuardarIdentificadorEnvio(conn(), *d, true, 987654321));     // the same again
  EXPECT_FALSE(GuardarIdentificadorEnvio(conn(), *sinFolio, true, 1));     // no folio row
  // A document that was never saved has no linked folio row, so the call reports failure instead
  // of throwing.
  EXPECT_FALSE(GuardarIdentificadorEnvio(conn(), *factura(11), true, 1));  // not stored

  // Adds an assignment row with the invoice id, track id 4455 and assignee RUT 77111222, which the
  // CONCAT reads back.
  GuardarTrackIDCesion(conn(), *d, 77111222, 4455);
  EXPECT_EQ(scalar(QStringLiteral(
                       "SELECT CONCAT(facturas_factura_id, '/', cesion_track_id, '/', cesion_rut_cesionario) "
                       "FROM cesiones"))
                .toString(),
            QStringLiteral("%1/4455/77111222").arg(d->ID()));

  // A failing server is reported, never taken for success.
  sql(QStringLiteral("RENAME TABLE cesiones TO cesiones_fuera, sii_factura_electronica TO sfe_fuera"));
  // With the tables renamed, the server error comes out as ESqlError instead of being ignored.
  EXPECT_THROW(GuardarTrackIDCesion(conn(), *d, 77111222, 4456), ESqlError);
  // The boolean result is dropped on purpose; only the exception matters here.
  EXPECT_THROW((void)GuardarIdentificadorEnvio(conn(), *d, true, 1), ESqlError);
  // Neither failure leaves a transaction open on the connection.
  EXPECT_FALSE(conn().inTransaction());
}

}  // namespace
}  // namespace vorelin::test
