/*
 * Builds one process-wide fixture for tests that talk to the fake SII. The constructor points
 * XDG_CONFIG_HOME and TMPDIR at folders inside a temporary root, has the fake issue a user
 * certificate, imports its PKCS#12 into the certificate store under the base folder, and creates
 * the user and the setup object. Restablecer installs that setup globally and routes HTTP to the
 * fake, and Liberar undoes those process-wide settings, so a test calls Restablecer before using
 * the fake and Liberar afterwards. Escenario and Registro reach the fake's script and log through
 * the certificate's CN. EnvioFirmado rebuilds the example envelope signed with the user's key.
 */
#include "sii/EntornoFakeSII.h"

#include "core/PreferenciasLocales.h"
#include "core/XMLUtils.h"
#include "platform/certstore/AlmacenCertificados.h"
#include "platform/http/HttpClient.h"
#include "sii/CustomXMLSigner.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>

namespace vorelin::test {

// A function-local static, so the environment is built on the first call and the same instance is
// returned on every later call.
TEntornoFakeSII& TEntornoFakeSII::Instancia() {
  static TEntornoFakeSII entorno;  // its folders are removed when the process ends
  return entorno;
}

TEntornoFakeSII::~TEntornoFakeSII() {
  // Clears the global setup only if it still points at this object's Setup. A setup installed by
  // other code is left alone, and no pointer to the Setup about to be destroyed stays installed.
  if (GlobalSetup() == Setup.get()) SetGlobalSetup(nullptr);
}

TEntornoFakeSII::TEntornoFakeSII() {
  Fake = fakeSII();
  const QDir raiz(FRaiz.path());
  raiz.mkpath(QStringLiteral("config"));
  raiz.mkpath(QStringLiteral("tmp"));
  raiz.mkpath(QStringLiteral("trabajo"));
  // These variables are set before CarpetaBase is read from GetAppDataFolder below, so anything
  // that function derives from them already sees the temporary folders.
  qputenv("XDG_CONFIG_HOME", raiz.filePath(QStringLiteral("config")).toLocal8Bit());
  CarpetaTemporal = raiz.filePath(QStringLiteral("tmp"));
  qputenv("TMPDIR", CarpetaTemporal.toLocal8Bit());
  CarpetaTrabajo = raiz.filePath(QStringLiteral("trabajo"));
  CarpetaBase = GetAppDataFolder();

  // The same RUT goes into the certificate's subject and into the user, so the signer and the user
  // are one identity.
  const TRUT rut(7880442);
  // The CN carries the process id. Escenario and Registro address the fake by this CN, so each
  // process gets a script and a log of its own.
  Certificado =
      CrearCertificadoFakeSII(Fake, CarpetaTrabajo, rut.AsStringDTE(),
                              QStringLiteral("Usuario SII %1").arg(QCoreApplication::applicationPid()));
  // Two forms of one credential: the PEM pair kept in memory for signing in EnvioFirmado, and the
  // PKCS#12 imported into the store under CarpetaBase for code that looks certificates up there.
  CertificadoEnMemoria.Certificate = TX509Certificate::FromPem(readFile(Certificado.CertFile));
  CertificadoEnMemoria.PrivateKey = TRsaKey::FromPrivatePem(readFile(Certificado.KeyFile));
  TAlmacenCertificados(CarpetaBase).Importar(readFile(Certificado.Pkcs12File), Certificado.Password);

  Usuario = std::make_unique<TUser>(1, QStringLiteral("jperez"), QStringLiteral("admin"),
                                    QStringLiteral("Juan Pérez <Ñuñoa>"), rut.rut(), QString());
  // The setup's folder lies under CarpetaBase and is created before TVorelinSetup is given its
  // path.
  const QString configuracion = CarpetaBase + QStringLiteral("/prueba/");
  QDir().mkpath(configuracion);
  Setup = std::make_unique<TVorelinSetup>(configuracion);
  Setup->SetRut(TRUT(97975000));
  Setup->RazonSocial = QStringLiteral("RUT DE PRUEBA");
}

void TEntornoFakeSII::Restablecer(bool Certificacion) {
  SetGlobalSetup(Setup.get());
  ConfigurarAmbienteSII(TAmbienteSII{Certificacion, TServidoresSII{}});
  EstablecerDestinoPrueba(THttpDestinoPrueba{{TFakeSII::ConectarA(Fake.Port)}, Fake.CaFile()});
  EstablecerOpcionesHttp(THttpOpciones{});
  TPreferenciasLocales::Load().ServidorAutenticacion.clear();
  // Clearing the scenario last means each test starts from the fake's unscripted answers. A test
  // that needs scripted ones calls Escenario after Restablecer.
  Escenario({});
}

void TEntornoFakeSII::Liberar() {
  Escenario({});
  // std::nullopt removes the test destination altogether, unlike Restablecer, which installs one.
  EstablecerDestinoPrueba(std::nullopt);
  EstablecerOpcionesHttp(THttpOpciones{});
  TPreferenciasLocales::Finalizar();
  SetGlobalSetup(nullptr);
}

void TEntornoFakeSII::Escenario(const QJsonObject& E) const {
  EscribirEscenario(Fake, Certificado.Cn, E);
}

// Desde is a position taken from PosicionRegistro before the action under test. LeerRegistro
// filters by this certificate's CN, then entries are kept on an exact, case-sensitive endpoint
// match; an empty Endpoint keeps them all.
QList<QJsonObject> TEntornoFakeSII::Registro(qint64 Desde, const QString& Endpoint) const {
  QList<QJsonObject> r;
  for (const QJsonObject& o : LeerRegistro(Fake, Desde, Certificado.Cn))
    if (Endpoint.isEmpty() || o.value(QStringLiteral("endpoint")).toString() == Endpoint) r.append(o);
  return r;
}

QByteArray TEntornoFakeSII::EnvioFirmado(const std::function<void(QByteArray&)>& Antes,
                                         const std::function<void(QByteArray&)>& Despues) const {
  // The official example envelope, read from the fixtures folder; its existing signatures are
  // stripped below.
  const QByteArray ejemplo =
      readFile(QDir(fixturesDir()).filePath(QStringLiteral("sii/F60T33-ejemplo-oficial-SII.xml")));
  // Non-greedy, so each Signature block is removed on its own together with its trailing
  // whitespace.
  const QRegularExpression firma(QStringLiteral("<Signature[ >].*?</Signature>\\s*"),
                                 QRegularExpression::DotMatchesEverythingOption);
  // Greedy: the match runs from the first <DTE version="1.0"> to the last </DTE> in the text.
  const QRegularExpression dte(QStringLiteral("<DTE version=\"1.0\">.*</DTE>"),
                               QRegularExpression::DotMatchesEverythingOption);
  // Latin-1 maps each byte to one character and back, so no byte changes and the capture offsets
  // equal byte offsets, which the later replace on textoEnvio relies on.
  QString envio = QString::fromLatin1(ejemplo);
  envio.remove(firma);
  const QRegularExpressionMatch m = dte.match(envio);
  // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns a
  // value. With no match, the captured text is empty and the later steps fail instead.
  EXPECT_TRUE(m.hasMatch());

  // The DTE signed on its own, declaring the namespaces the envelope's root declares (so that
  // its signature verifies in place too).
  QByteArray textoDte = m.captured(0).toLatin1();
  textoDte.replace("<DTE version=\"1.0\">",
                   "<DTE xmlns=\"http://www.sii.cl/SiiDte\" "
                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" version=\"1.0\">");
  // Antes edits the text before it is parsed and signed, so its changes are covered by the DTE's
  // signature. Despues edits the signed text, so its changes break that signature but are still
  // covered by the set's signature.
  if (Antes) Antes(textoDte);
  // The prolog declares ISO-8859-1 so the Latin-1 bytes parse as they stand.
  TXmlDocPtr docDte = LoadXMLFromBytes("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + textoDte);
  EXPECT_TRUE(docDte);
  // The root is the DTE, and its first element child is the branch whose ID attribute SignNode
  // references.
  xmlNode* documento = xmlFirstElementChild(xmlDocGetRootElement(docDte.get()));
  // The same signer, with the user's RUT and the in-memory key, signs the set afterwards.
  TCustomXMLSigner firmante(Usuario->RutAsInteger(), CertificadoEnMemoria);
  firmante.SignNode(documento, QStringLiteral("ID"));
  QByteArray firmado = XMLToBytes(docDte.get(), kXMLMetodoNormal);
  // Serialization begins with an XML declaration; cutting at the first <DTE keeps only the
  // element, so it can be spliced into the envelope.
  firmado = firmado.mid(firmado.indexOf("<DTE"));
  if (Despues) Despues(firmado);

  // Then the set, signed inside the envelope.
  QByteArray textoEnvio = envio.toLatin1();
  // Trimmed so no surrounding whitespace from serialization is added inside the envelope.
  textoEnvio.replace(m.capturedStart(0), m.capturedLength(0), firmado.trimmed());
  TXmlDocPtr docEnvio = LoadXMLFromBytes(textoEnvio);
  EXPECT_TRUE(docEnvio);
  // The envelope root's first element child is the set, whose ID the second signature references.
  xmlNode* set = xmlFirstElementChild(xmlDocGetRootElement(docEnvio.get()));
  firmante.SignNode(set, QStringLiteral("ID"));
  return XMLToBytes(docEnvio.get(), kXMLMetodoNormal);
}

// Each logged entry keeps its headers under "encabezados" as an array of [name, value] pairs.
// Names compare case-insensitively and the first match wins; a missing header, or an entry without
// that key, yields an empty string.
QString EncabezadoRegistrado(const QJsonObject& Entrada, const QString& Nombre) {
  for (const QJsonValue& v : Entrada.value(QStringLiteral("encabezados")).toArray())
    if (v.toArray().at(0).toString().compare(Nombre, Qt::CaseInsensitive) == 0)
      return v.toArray().at(1).toString();
  return {};
}

}  // namespace vorelin::test
