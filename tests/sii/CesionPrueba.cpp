/*
 * Test support for the cession (AEC) tests. It builds a signed DTE from the bundled example, cuts
 * XML elements out by plain text search, and checks documents against the AEC schema or with
 * xmlsec1 signature checks run on temporary files. The two fixtures reset the fake SII
 * environment. The database one also seeds a user, three companies, a folio range for type 33 and
 * folios 60 and 61, so that GuardarFactura can store an invoice alongside the given DTE bytes.
 */
#include "sii/CesionPrueba.h"

#include "core/XMLUtils.h"
#include "db/DAODTEXML.h"
#include "db/DAOEmpresa.h"
#include "db/DAOFactura.h"
#include "model/CalculaDetalle.h"
#include "model/FactoryDocumento.h"
#include "sii/CustomXMLSigner.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace vorelin::test {

namespace {

// Every call shares one static QTemporaryDir, created on first use and kept until the program
// exits. Calls that pass the same name overwrite the previous file.
QString ArchivoTemporal(const QString& Nombre) {
  static QTemporaryDir dir;
  return QDir(dir.path()).filePath(Nombre);
}

// Returns an empty string when xmlsec1 exits with 0, otherwise its stderr text. Each listed
// element name is declared to carry its ID in attribute "ID" so signature references resolve. Only
// x509 key data is accepted, and it must chain to the fake's CA file.
QString Xmlsec(const QString& Archivo, const QString& XPathFirma) {
  QStringList args{QStringLiteral("--verify"), QStringLiteral("--enabled-key-data"), QStringLiteral("x509"),
                   QStringLiteral("--trusted-pem"), TEntornoFakeSII::Instancia().Fake.CaFile()};
  for (const char* e : {"DocumentoAEC", "DocumentoDTECedido", "DocumentoCesion", "Documento"})
    args << QStringLiteral("--id-attr:ID") << QLatin1String(e);
  args << QStringLiteral("--node-xpath") << XPathFirma << Archivo;
  const TCommandResult r = runCommand(QStringLiteral("xmlsec1"), args);
  return r.exitCode == 0 ? QString() : QString::fromUtf8(r.err);
}

}  // namespace

// The example is read as Latin-1, matching the ISO-8859-1 declaration added before parsing. Every
// Signature element and its trailing whitespace is removed non-greedily. The greedy match then
// keeps the text from the first DTE opening tag to the last "</DTE>". Raiz replaces that opening
// tag and Editar may rewrite the text before it is signed. Returns empty if the result does not
// parse.
QByteArray DTEFirmadoComoAlmacenado(const std::function<void(QByteArray&)>& Editar, const QByteArray& Raiz) {
  const QByteArray ejemplo =
      readFile(QDir(fixturesDir()).filePath(QStringLiteral("sii/F60T33-ejemplo-oficial-SII.xml")));
  static const QRegularExpression firma(QStringLiteral("<Signature[ >].*?</Signature>\\s*"),
                                        QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression dte(QStringLiteral("<DTE version=\"1.0\">.*</DTE>"),
                                      QRegularExpression::DotMatchesEverythingOption);
  QString envio = QString::fromLatin1(ejemplo);
  envio.remove(firma);
  const QRegularExpressionMatch m = dte.match(envio);
  EXPECT_TRUE(m.hasMatch());
  QByteArray texto = m.captured(0).toLatin1();
  // Line endings are normalised to LF before parsing and signing.
  texto.replace("\r\n", "\n");
  texto.replace("<DTE version=\"1.0\">", Raiz);
  if (Editar) Editar(texto);
  TXmlDocPtr doc = LoadXMLFromBytes("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + texto);
  EXPECT_TRUE(doc);
  if (!doc) return {};
  TEntornoFakeSII& e = TEntornoFakeSII::Instancia();
  TCustomXMLSigner firmante(e.Usuario->RutAsInteger(), e.CertificadoEnMemoria);
  // Signs the root's first element child, referenced through its "ID" attribute, with the fake
  // user's in-memory certificate.
  firmante.SignNode(xmlFirstElementChild(xmlDocGetRootElement(doc.get())), QStringLiteral("ID"));
  return XMLToBytes(doc.get(), kXMLMetodoNormal);
}

QByteArray ElementoDTE(const QByteArray& Almacenado) {
  const qsizetype a = Almacenado.indexOf("<DTE");
  const qsizetype b = Almacenado.lastIndexOf("</DTE>");
  // 6 is the length of "</DTE>", so the slice ends just after the last closing tag. It returns
  // empty if either tag is missing.
  return a < 0 || b < 0 ? QByteArray() : Almacenado.mid(a, b + 6 - a);
}

// Searching for "<Nombre>" and "<Nombre " allows attributes but skips longer names sharing the
// prefix. For example, Nombre "Cedente" does not match "<CedenteX>". The earliest hit wins and the
// slice ends at the first matching close tag after it.
QByteArray CortarElemento(const QByteArray& Xml, const QByteArray& Nombre) {
  qsizetype a = -1;
  for (const QByteArray& inicio : {"<" + Nombre + ">", "<" + Nombre + " "}) {
    const qsizetype i = Xml.indexOf(inicio);
    if (i >= 0 && (a < 0 || i < a)) a = i;
  }
  if (a < 0) return {};
  const QByteArray fin = "</" + Nombre + ">";
  const qsizetype b = Xml.indexOf(fin, a);
  return b < 0 ? QByteArray() : Xml.mid(a, b + fin.size() - a);
}

// Returns empty when the element is absent and "(no se lee)" when the cut text does not parse.
// Parsing decodes entities and Latin-1 characters into the returned text.
QString TextoElemento(const QByteArray& Xml, const QByteArray& Nombre) {
  const QByteArray e = CortarElemento(Xml, Nombre);
  if (e.isEmpty()) return {};
  TXmlDocPtr doc = LoadXMLFromBytes("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + e);
  return doc ? NodeText(xmlDocGetRootElement(doc.get())) : QStringLiteral("(no se lee)");
}

QString ValidarAEC(const QByteArray& Aec) {
  const QString archivo = ArchivoTemporal(QStringLiteral("aec-validar.xml"));
  writeFile(archivo, Aec);
  return validateWithSchema(archivo, QStringLiteral("AEC_v10.xsd"));
}

// Checks the signature inside the whole document, and XPathFirma chooses which Signature node is
// checked.
QString VerificarEnLugar(const QByteArray& Xml, const QString& XPathFirma) {
  const QString archivo = ArchivoTemporal(QStringLiteral("aec-en-lugar.xml"));
  writeFile(archivo, Xml);
  return Xmlsec(archivo, XPathFirma);
}

// The cut element becomes the document root, so its own signature is a direct child of the root,
// which the fixed XPath selects. When the element is missing, the returned text names it.
QString VerificarRecortado(const QByteArray& Xml, const QByteArray& Nombre) {
  const QByteArray parte = CortarElemento(Xml, Nombre);
  if (parte.isEmpty()) return QStringLiteral("no hay ") + QString::fromLatin1(Nombre);
  const QString archivo = ArchivoTemporal(QStringLiteral("aec-recortado.xml"));
  writeFile(archivo, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + parte);
  return Xmlsec(archivo, QStringLiteral("/*/*[local-name()='Signature']"));
}

// --- Fixture -----------------------------------------------------------------------------------

std::unique_ptr<TEmpresa> EmpresaCedente() {
  auto e = std::make_unique<TEmpresa>(kRutEmpresa, QStringLiteral("Prueba"), QStringLiteral("RUT DE PRUEBA"),
                                      QStringLiteral("Servicios informáticos"),
                                      QStringLiteral("cedente@prueba.cl"), QStringLiteral("+56 2 2345 6789"),
                                      QString());
  e->AddDireccion(QStringLiteral("Av. Apoquindo 3000, of. 12"), QStringLiteral("Las Condes"),
                  QStringLiteral("Santiago"), QStringLiteral("Chile"));
  return e;
}

std::unique_ptr<TEmpresa> EmpresaCesionaria() {
  // The legal name holds "&", "<", ">" and non-ASCII letters, so XML written from this company
  // must escape and encode them.
  auto e = std::make_unique<TEmpresa>(kRutCesionario, QStringLiteral("Ñandú"),
                                      QString::fromUtf8("Factoring Ñandú & Cía. <Ltda>"),
                                      QStringLiteral("Factoring"), QStringLiteral("operaciones@factoring.cl"),
                                      QStringLiteral("+56 2 2999 0000"), QString());
  e->AddDireccion(QString::fromUtf8("Huérfanos 1160, piso 8"), QStringLiteral("Santiago"),
                  QStringLiteral("Santiago"), QStringLiteral("Chile"));
  return e;
}

std::unique_ptr<TEmpresa> EmpresaDeudora() {
  auto e = std::make_unique<TEmpresa>(kRutDeudor, QStringLiteral("Deudor"), QStringLiteral("EMPRESA  LTDA"),
                                      QStringLiteral("Comercio"), QStringLiteral("pagos@deudor.cl"),
                                      QStringLiteral("+56 2 2111 1111"), QString());
  e->AddDireccion(QStringLiteral("Teatinos 120"), QStringLiteral("Santiago"), QStringLiteral("Santiago"),
                  QStringLiteral("Chile"));
  return e;
}

void EntornoCesionFixture::SetUp() {
  // The fake's environment (its base folder, setup and certificate store), whatever another
  // suite of the binary set before.
  qputenv("XDG_CONFIG_HOME", QFileInfo(E.CarpetaBase).path().toLocal8Bit());
  // Desde records the log position after the reset, so later checks only see entries made by the
  // test.
  E.Restablecer();
  Desde = E.PosicionRegistro();
}

void EntornoCesionFixture::TearDown() {
  E.Liberar();
}

void CesionFixture::SetUp() {
  DbFixture::SetUp();
  // XDG_CONFIG_HOME is pointed at the parent of CarpetaBase before Restablecer, as in
  // EntornoCesionFixture.
  qputenv("XDG_CONFIG_HOME", QFileInfo(E.CarpetaBase).path().toLocal8Bit());
  E.Restablecer();
  RegistrarClasesDocumento();
  // The provider captures this and returns the fake user, so TearDown clears it before E.Liberar.
  SetProveedorUsuarioDocumentos([this] { return E.Usuario.get(); });
  sql(QStringLiteral(
      "INSERT INTO usuarios (usuario_id, usuario_nombre, usuario_nombre_completo, usuario_digest, "
      "usuario_rut) VALUES (1, 'jperez', 'Juan Pérez', 'x', 7880442)"));
  // An ASSERT failure here ends SetUp and the test body does not run.
  ASSERT_TRUE(GuardarEmpresa(conn(), *EmpresaCedente(), true));
  ASSERT_TRUE(GuardarEmpresa(conn(), *EmpresaCesionaria(), true));
  ASSERT_TRUE(GuardarEmpresa(conn(), *EmpresaDeudora(), true));
  // This folio range of type 33, 1 to 100, matches the TRangoFolios passed in GuardarFactura.
  // Folios 60 and 61 are the ones tests may store.
  sql(
      QStringLiteral("INSERT INTO sii_aut_folios (saf_tipo_doc, saf_rango_min, saf_rango_max, saf_fecha) "
                     "VALUES (33, 1, 100, '2003-09-02')"));
  sql(
      QStringLiteral("INSERT INTO sii_factura_electronica (folio_numero, sii_aut_folios_saf_tipo_doc, "
                     "sii_aut_folios_saf_rango_min, sii_aut_folios_saf_rango_max) VALUES (60, 33, 1, 100), "
                     "(61, 33, 1, 100)"));
  // Taken after seeding, so setup work does not count as test activity.
  Desde = E.PosicionRegistro();
}

void CesionFixture::TearDown() {
  // The steps run in the reverse order of SetUp.
  SetProveedorUsuarioDocumentos({});
  E.Liberar();
  DbFixture::TearDown();
}

// Builds a type 33 invoice dated 2003-10-13 with one line of quantity 1 at 100000 and recalculates
// taxes. It then stores the invoice with DTEAlmacenado streamed as its DTE bytes and returns a
// fresh read by ID from the database.
std::unique_ptr<TDocumento> CesionFixture::GuardarFactura(const QByteArray& DTEAlmacenado, int64_t Folio) {
  std::unique_ptr<TDocumento> d = CrearDocumento(tdFacturaElectronica);
  d->SetEmisor(EmpresaCedente());
  d->SetCliente(EmpresaDeudora());
  d->SetNumeroDeFolio(Folio);
  d->SetFecha(QDate(2003, 10, 13));
  d->Add(TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("P1"), QStringLiteral("Parlantes"),
                                           Currency::fromString(std::string_view("1")),
                                           Currency::fromString(std::string_view("100000"))));
  d->RefrescarRecalculandoImpuestos();
  QBuffer stream;
  stream.setData(DTEAlmacenado);
  stream.open(QIODevice::ReadOnly);
  const TRangoFolios caf{33, 1, 100};
  GuardarDTE(conn(), *d, &caf, stream, -1, true, 1);
  return LeerFactura(conn(), d->ID(), false);
}

}  // namespace vorelin::test
