/*
 * Authenticates a user against the SII's SOAP services by certificate. Authenticate runs getSeed,
 * which posts a getSeed envelope and stores the seed read from the reply, and then getAuthToken,
 * which signs that seed once inside a getToken document and posts it to the token service until a
 * token is read or kIntentosToken tries are used up. Each try waits the random pause drawn after
 * the previous one, through the IPausaSII given to the constructor. The seed, the token and the
 * last status message are kept on the object between these calls. TSII_Auth reads the server from
 * the local preferences the first time it is needed and keeps it.
 */
#include "sii/SII_Auth.h"

#include "core/Certificados.h"
#include "core/PreferenciasLocales.h"
#include "core/Utils.h"
#include "core/VorelinTypes.h"
#include "core/XMLUtils.h"
#include "model/TipoDocumento.h"
#include "platform/crypto/CryptoError.h"
#include "platform/http/HttpClient.h"
#include "platform/http/Soap.h"
#include "platform/xml/XMLChar.h"
#include "platform/xmlsig/XMLSignature.h"
#include "sii/FluentXmlBuilder.h"
#include "sii/SII_Internos.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <libxml/xmlsave.h>
#include <spdlog/spdlog.h>

#include <cstring>

namespace vorelin {

namespace {

// The pause used when the constructor receives none; it blocks the calling thread for the whole
// wait.
class TPausaDelSistema final : public IPausaSII {
 public:
  void Pausar(int Milisegundos) override { QThread::msleep(static_cast<unsigned long>(Milisegundos)); }
};

// The service namespaces below always use the production host, whatever server GetUriSii picks for
// the requests themselves.
QString ServidorProduccion() {
  return AmbienteSII().Servidores.Produccion;
}

const QString kMensajeXmlInvalido = QStringLiteral("Error recuperando respuesta del servidor (xml inválido)");

// Both services get the same request shape: the SoapAction header names the operation, and the
// client certificate is presented on the TLS connection.
THttpSolicitud SolicitudAutenticacion(const QString& Url, const QByteArray& SoapAction,
                                      const QByteArray& Cuerpo, const QByteArray& TipoContenido,
                                      const TCertificateAndKey& Cert) {
  THttpSolicitud s;
  s.Url = Url;
  s.Encabezados = {{"SoapAction", SoapAction}, {"Accept", "application/xml"}};
  s.Cuerpo = Cuerpo;
  s.TipoContenido = TipoContenido;
  s.CertificadoCliente = Cert;
  return s;
}

// The first element, depth first in document order, whose name carries a namespace prefix and
// whose local part is Nombre.
xmlNode* BuscarElementoPrefijado(xmlNode* n, const char* Nombre) {
  // Only the presence of a prefix is checked, not which namespace it maps to, so an unprefixed
  // element of the same name is skipped and the search goes on into its children.
  for (; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (n->ns && n->ns->prefix && std::strcmp(reinterpret_cast<const char*>(n->name), Nombre) == 0) return n;
    if (xmlNode* r = BuscarElementoPrefijado(n->children, Nombre)) return r;
  }
  return nullptr;
}

// The element of that local name in that namespace, depth first.
xmlNode* BuscarElementoNS(xmlNode* n, const char* Namespace, const char* Nombre) {
  // The namespace URI is compared exactly, so a prefixed element and a default-namespace element
  // match alike when their URI is the same.
  for (; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (n->ns && std::strcmp(reinterpret_cast<const char*>(n->ns->href), Namespace) == 0 &&
        std::strcmp(reinterpret_cast<const char*>(n->name), Nombre) == 0)
      return n;
    if (xmlNode* r = BuscarElementoNS(n->children, Namespace, Nombre)) return r;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<IPausaSII> PausaDelSistema() {
  return std::make_shared<TPausaDelSistema>();
}

QString NamespaceServicioSemilla() {
  return QStringLiteral("https://") + ServidorProduccion() + QStringLiteral("/DTEWS/CrSeed.jws");
}

QString NamespaceServicioToken() {
  return QStringLiteral("https://") + ServidorProduccion() + QStringLiteral("/DTEWS/GetTokenFromSeed.jws");
}

QByteArray CuerpoGetSeed() {
  TXmlExternoPtr doc(xmlNewDoc(X("1.0")));
  xmlNode* env = xmlNewDocNode(doc.get(), nullptr, X("Envelope"), nullptr);
  xmlDocSetRootElement(doc.get(), env);
  xmlNs* soapEnv = xmlNewNs(env, X(kSoapEnvelopeNS), X("SOAP-ENV"));
  xmlSetNs(env, soapEnv);
  xmlNewNs(env, X(kSoapEncodingNS), X("SOAP-ENC"));
  xmlNewNs(env, X(kXmlSchemaNS), X("xsd"));
  xmlNewNs(env, X(kXmlSchemaInstanceNS), X("xsi"));
  xmlNewNsProp(env, soapEnv, X("encodingStyle"), X(kSoapEncodingNS));
  xmlNode* body = xmlNewChild(env, soapEnv, X("Body"), nullptr);
  xmlNode* getSeed = xmlNewChild(body, nullptr, X("getSeed"), nullptr);
  // getSeed carries its own declaration of prefix m, bound to the seed service's namespace.
  xmlSetNs(getSeed, xmlNewNs(getSeed, X(NamespaceServicioSemilla().toUtf8().constData()), X("m")));
  // One line: the declaration written by hand, the element without formatting.
  xmlBufferPtr buffer = xmlBufferCreate();
  xmlSaveCtxtPtr ctx = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL);
  xmlSaveTree(ctx, env);
  xmlSaveClose(ctx);
  // The declaration written here carries no encoding; the body is saved as UTF-8, which is XML's
  // default, and this matches the content type getSeed sends.
  QByteArray r = "<?xml version=\"1.0\"?>" +
                 QByteArray(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
  xmlBufferFree(buffer);
  return r;
}

// SignedSeed, the whole signed getToken document as text, becomes the text content of pszXml,
// typed xsd:string.
QByteArray CrearCuerpoGetToken(const QString& SignedSeed) {
  const QString soapEnv = QString::fromLatin1(kSoapEnvelopeNS);
  const QString soapEnc = QString::fromLatin1(kSoapEncodingNS);
  IFluentXmlBuilderPtr b = NewFluentXmlBuilder();
  b->AddChild(QStringLiteral("SOAP-ENV:Envelope"))
      .SetAttrib(QStringLiteral("xmlns:SOAP-ENV"), soapEnv)
      .SetAttrib(QStringLiteral("xmlns:SOAP-ENC"), soapEnc)
      .SetAttrib(QStringLiteral("xmlns:xsi"), QString::fromLatin1(kXmlSchemaInstanceNS))
      .SetAttrib(QStringLiteral("xmlns:xsd"), QString::fromLatin1(kXmlSchemaNS))
      .SetAttrib(QStringLiteral("SOAP-ENV:encodingStyle"), soapEnc)
      .AddChild(QStringLiteral("SOAP-ENV:Body"))
      .AddChild(QStringLiteral("m:getToken"))
      .SetAttrib(QStringLiteral("xmlns:m"), NamespaceServicioToken())
      .AddChild(QStringLiteral("pszXml"), SignedSeed)
      .SetAttrib(QStringLiteral("xsi:type"), QStringLiteral("xsd:string"));
  return XMLToBytes(b->GetXmlDoc(), kXMLMetodoNormal);
}

// Hides token values before logging. For example, "<SII:TOKEN>ABC</SII:TOKEN>" becomes
// "<SII:TOKEN>[oculto]</SII:TOKEN>". The second pattern handles the escaped form inside
// getTokenReturn's text; its lazy match stops at the first "&lt;/".
QString OcultarToken(const QString& Texto) {
  static const QRegularExpression token(QStringLiteral("(<([A-Za-z_][\\w.-]*:)?TOKEN>)[^<]*(</)"),
                                        QRegularExpression::CaseInsensitiveOption);
  QString r = Texto;
  r.replace(token, QStringLiteral("\\1[oculto]\\3"));
  static const QRegularExpression escapado(QStringLiteral("(&lt;([A-Za-z_][\\w.-]*:)?TOKEN&gt;).*?(&lt;/)"),
                                           QRegularExpression::CaseInsensitiveOption);
  r.replace(escapado, QStringLiteral("\\1[oculto]\\3"));
  return r;
}

QString ValidarServidorAutenticacion(const QString& Texto) {
  const QUrl url(Texto, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
      !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
    throw EVorelinErrorAuth(
        QStringLiteral("El servidor de autenticación del SII \"%1\" no es una dirección https "
                       "válida; corríjalo en las preferencias locales")
            .arg(Texto));
  QString base = Texto;
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base;
}

// --- TSII_Auth_Base -----------------------------------------------------------------------------

TSII_Auth_Base::TSII_Auth_Base(const TUser& Usuario, std::shared_ptr<IPausaSII> Pausa)
    : FUsuario(Usuario), FPausa(Pausa ? std::move(Pausa) : PausaDelSistema()) {}

TSII_Auth_Base::~TSII_Auth_Base() = default;

// Without a certificate no request is made. Exceptions from getSeed and from signing are not
// caught here and reach the caller.
bool TSII_Auth_Base::Authenticate() {
  if (!FCert) return false;
  if (!getSeed()) return false;
  return getAuthToken();
}

void TSII_Auth_Base::SetStatus(const QString& msg) {
  FStatus = msg;
  spdlog::info("{}", U(msg));
}

void TSII_Auth_Base::StartCooldown() {
  // QRandomGenerator's bounded(lo, hi) excludes hi, so the pause lies in [kPausaMinimaMs,
  // kPausaMaximaMs).
  FSleepAmount = QRandomGenerator::global()->bounded(kPausaMinimaMs, kPausaMaximaMs);
}

void TSII_Auth_Base::WaitForCooldown() {
  // The pause drawn after one try is taken before the next; zero or less means no wait.
  if (FSleepAmount > 0) FPausa->Pausar(FSleepAmount);
}

// An enveloped signature with an empty URI references the whole document. It is placed under
// tgtNode, or under the root when tgtNode is null. Signing and crypto failures both surface as
// EVorelinErrorAuth.
void TSII_Auth_Base::SignAuthNode(xmlDoc* dom, xmlNode* tgtNode) {
  if (!FCert || FCert->Certificate.isNull())
    throw EVorelinCertificadoNoEncontrado(QStringLiteral("No hay certificado digital para firmar"));
  try {
    TXMLSigner signer(*FCert);
    TXMLSignatureRequest request;
    request.Parent = tgtNode ? tgtNode : xmlDocGetRootElement(dom);
    request.Uri.clear();
    request.Enveloped = true;
    signer.Sign(request);
  } catch (const EXMLSignatureError& e) {
    throw EVorelinErrorAuth(QStringLiteral("Error firmando autentificación (%1)").arg(e.message()));
  } catch (const ECryptoError& e) {
    throw EVorelinErrorAuth(QStringLiteral("Error firmando autentificación (%1)").arg(e.message()));
  }
}

// Builds getToken/item/Semilla holding the seed and signs the getToken root, so the signature
// becomes its last child.
QString TSII_Auth_Base::createSignedPackage(const QString& Seed) {
  if (!FCert || FCert->Certificate.isNull())
    throw EVorelinCertificadoNoEncontrado(QStringLiteral("No hay certificado digital para firmar"));
  TXmlDocPtr doc = NewXMLDocument();
  xmlNode* root = xmlNewDocNode(doc.get(), nullptr, X("getToken"), nullptr);
  xmlDocSetRootElement(doc.get(), root);
  xmlNode* item = xmlNewChild(root, nullptr, X("item"), nullptr);
  xmlNode* semilla = xmlNewChild(item, nullptr, X("Semilla"), nullptr);
  xmlNodeAddContent(semilla, X(Seed.toUtf8().constData()));
  SignAuthNode(doc.get(), root);
  return XMLToString(doc.get());
}

// Reads the inner reply of getTokenReturn. FAuthToken is set only when ESTADO is "00" and the
// token passes the character check. Every other case leaves FAuthToken empty and records why in
// the status, so getAuthToken tries again.
void TSII_Auth_Base::LeerRespuestaToken(const QString& Reply) {
  TXmlExternoPtr doc = ParsearXmlExterno(Reply);
  if (!doc) {
    SetStatus(QStringLiteral("Respuesta inválida desde SII"));
    return;
  }
  xmlNode* raiz = xmlDocGetRootElement(doc.get());
  const QString estado = Trim(TextoElementoLocal(raiz, "ESTADO"));
  if (estado != QLatin1String("00")) {
    const QString glosa = Trim(TextoElementoLocal(raiz, "GLOSA"));
    SetStatus(glosa.isEmpty()
                  ? QStringLiteral("El SII no entregó el token (estado %1)").arg(estado)
                  : QStringLiteral("El SII no entregó el token (estado %1: %2)").arg(estado, glosa));
    return;
  }
  const QString token = Trim(TextoElementoLocal(raiz, "TOKEN"));
  // The token travels as a cookie: only cookie characters, so that no answer can add headers.
  static const QRegularExpression valido(QStringLiteral("^[!#-+\\--:<-\\[\\]-~]+$"));
  if (token.isEmpty())
    SetStatus(QStringLiteral("El SII no entregó el token (respuesta sin TOKEN)"));
  else if (!valido.match(token).hasMatch())
    SetStatus(QStringLiteral("El SII entregó un token con caracteres no válidos"));
  else
    FAuthToken = token;
}

// The seed is signed once and the same package is sent on every try. When a token is already held,
// no request is sent. A failed try is caught, logged and counted, but a signing failure raised
// before the loop propagates.
bool TSII_Auth_Base::getAuthToken() {
  spdlog::debug("Creando requerimiento cifrado para SII");
  const QString firmado = createSignedPackage(FSessionSeed);
  if (FAuthToken.isEmpty()) {
    spdlog::debug("Obteniendo token de autentificación");
    for (int intento = 0; intento < kIntentosToken && FAuthToken.isEmpty(); ++intento) {
      WaitForCooldown();
      spdlog::debug("Leyendo token desde SII");
      try {
        QString respuesta;
        getToken(firmado, respuesta);
        LeerRespuestaToken(respuesta);
      } catch (const Exception& e) {
        // The try failed; the next one follows and the caller sees the status.
        spdlog::warn("Solicitud de token fallida: {}", U(e.message()));
        SetStatus(QStringLiteral("Error obteniendo token"));
      }
      StartCooldown();
    }
  }
  if (!FAuthToken.isEmpty()) SetStatus(QStringLiteral("Token de autentificación obtenido"));
  return !FAuthToken.isEmpty();
}

// --- TSII_Auth ----------------------------------------------------------------------------------

TSII_Auth::TSII_Auth(const TUser& Usuario, std::shared_ptr<IPausaSII> Pausa)
    : TSII_Auth_Base(Usuario, std::move(Pausa)) {
  std::optional<TCertificateAndKey> cert = FindUserCertificateByRut(Usuario.rut(), true);
  if (!cert)
    throw EVorelinCertificadoNoEncontrado(
        QStringLiteral("No hay certificado para usuario %1").arg(Usuario.rut().AsString()));
  // This certificate is the one presented on the TLS connection of both requests.
  FCertTls = *cert;
}

QString TSII_Auth::GetUriSii() {
  // The value is cached only after it is validated. An invalid preference raises on every call,
  // because FUriSii stays empty and the preference is read again.
  if (FUriSii.isEmpty()) {
    const QString preferencia = Trim(TPreferenciasLocales::Load().ServidorAutenticacion);
    FUriSii = preferencia.isEmpty() ? QStringLiteral("https://") + ServidorSII()
                                    : ValidarServidorAutenticacion(preferencia);
  }
  return FUriSii;
}

bool TSII_Auth::getSeed() {
  const QString url = GetUriSii() + QStringLiteral("/DTEWS/CrSeed.jws");
  spdlog::debug("Obteniendo semilla desde {}", U(url));
  const THttpRespuesta r = EnviarPost(
      SolicitudAutenticacion(url, "getSeed", CuerpoGetSeed(), "text/xml; charset=utf-8", FCertTls));
  // Error statuses raise; any other status that is not 200, such as a redirect, returns false
  // without setting a status.
  if (r.Estado >= 400)
    throw EVorelinErrorAuth(
        QStringLiteral("El servidor de autenticación del SII respondió %1 al pedir la semilla")
            .arg(r.LineaEstado));
  if (r.Estado != 200) return false;
  TXmlExternoPtr doc = ParsearXmlExterno(r.Cuerpo);
  if (!doc) throw EVorelinErrorAuth(kMensajeXmlInvalido);
  const QByteArray ns = NamespaceServicioSemilla().toUtf8();
  const QString retorno =
      TextoNodo(BuscarElementoNS(xmlDocGetRootElement(doc.get()), ns.constData(), "getSeedReturn"));
  if (retorno.isEmpty()) {
    SetStatus(QStringLiteral("Respuesta sin semilla desde SII"));
    return false;
  }
  // getSeedReturn's text is itself an XML document, so it is parsed a second time to reach
  // SEMILLA.
  TXmlExternoPtr interior = ParsearXmlExterno(retorno);
  if (!interior) throw EVorelinErrorAuth(kMensajeXmlInvalido);
  const QString semilla = Trim(TextoElementoLocal(xmlDocGetRootElement(interior.get()), "SEMILLA"));
  // The seed is stored even when empty, replacing any earlier seed.
  SetSessionSeed(semilla);
  if (semilla.isEmpty()) {
    // Nothing to sign: no token request is made with an empty seed.
    SetStatus(QStringLiteral("El SII no entregó semilla (estado %1)")
                  .arg(Trim(TextoElementoLocal(xmlDocGetRootElement(interior.get()), "ESTADO"))));
    return false;
  }
  return true;
}

void TSII_Auth::getToken(const QString& SignedPackage, QString& Reply) {
  Reply.clear();
  const QByteArray cuerpo = CrearCuerpoGetToken(SignedPackage);
  const QString url = GetUriSii() + QStringLiteral("/DTEWS/GetTokenFromSeed.jws");
  const THttpRespuesta r =
      EnviarPost(SolicitudAutenticacion(url, "getToken", cuerpo, "text/xml; charset=ISO-8859-1", FCertTls));
  // A status other than 200 leaves Reply empty and raises nothing; LeerRespuestaToken then decides
  // the status.
  if (r.Estado != 200) return;
  TXmlExternoPtr doc = ParsearXmlExterno(r.Cuerpo);
  if (!doc) {
    spdlog::error("Error enviando token - Excepción: {{{}}}", U(kMensajeXmlInvalido));
    spdlog::error("Payload: {{{}}}", U(QString::fromLatin1(cuerpo)));
    // The reply is masked before logging so a token it may hold is not written to the log.
    spdlog::error("Respuesta: {{{}}}", U(OcultarToken(QString::fromUtf8(r.Cuerpo))));
    throw EVorelinErrorAuth(kMensajeXmlInvalido);
  }
  // The text of getTokenReturn, under any prefix, is itself the XML that LeerRespuestaToken reads.
  Reply = TextoNodo(BuscarElementoPrefijado(xmlDocGetRootElement(doc.get()), "getTokenReturn"));
}

}  // namespace vorelin
