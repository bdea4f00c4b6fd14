/*
 * Asks the SII's credit-assignment registry for a state through a SOAP client owned by each query
 * object, then reads ESTADO and GLOSA from the answer. Each of the three Init methods builds its
 * own parameter list, calls Invocar and hands the text to LeerRespuesta. LeerRespuesta stores the
 * raw answer before parsing, so it is kept even when unreadable. An unparseable answer, or one
 * without ESTADO, shows a message and returns false with FEstado and FGlosa left untouched.
 * ConsultarEstadoCesion wraps construction, one query and display of the gloss, and turns a "002"
 * state into EVorelinTokenInactivo.
 */
#include "sii/SII_Estado_Cesion.h"

#include "core/RUT.h"
#include "core/Utils.h"
#include "core/VorelinTypes.h"
#include "model/TipoDocumento.h"
#include "platform/dialogs/Dialogos.h"
#include "platform/http/Soap.h"
#include "sii/SII_Estado_DTE.h"

#include <spdlog/spdlog.h>

namespace vorelin {

namespace {

// The elements of the SII's answer stand in the namespace of its response schemas.
constexpr const char* kNamespaceRespuestaSII = "http://www.sii.cl/XMLSchema";

// The first element of that local name in the response namespace (or in none, as some of the
// SII's answers write it); null when there is none.
xmlNode* ElementoRespuesta(xmlNode* Nodo, const char* Nombre) {
  // Depth-first in document order: each sibling is tested, then its whole subtree, before the next
  // sibling. A match deep in an earlier branch therefore wins over a shallower one later. An
  // element in some other namespace is not a match, but its children are still searched.
  for (xmlNode* n = Nodo; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    const bool enNamespace =
        !n->ns || xmlStrEqual(n->ns->href, reinterpret_cast<const xmlChar*>(kNamespaceRespuestaSII));
    if (enNamespace && xmlStrEqual(n->name, reinterpret_cast<const xmlChar*>(Nombre))) return n;
    if (xmlNode* h = ElementoRespuesta(n->children, Nombre)) return h;
  }
  return nullptr;
}

// Throws before any call is made, so Init and InitRelacionada never send a query for a document
// without an issuer.
TRUT RutEmisor(const TDocumento& Doc) {
  if (!Doc.Emisor())
    throw EVorelinDocumentoInvalido(QStringLiteral("Documento sin emisor: no se puede consultar su cesión"));
  return TRUT(Doc.Emisor()->Rut());
}

}  // namespace

// A new client on each call, with the host taken from ServidorSII() at that moment; a query object
// keeps the host it was built with.
std::unique_ptr<TSoapCliente> GetwsRPETCConsulta() {
  return std::make_unique<TSoapCliente>(
      QStringLiteral("https://") + ServidorSII() + QStringLiteral("/DTEWS/services/wsRPETCConsulta"),
      QString::fromLatin1(kNamespaceServiciosSII));
}

// FUser and FDoc are stored as references, so the caller's user and document must outlive this
// object.
TSII_Estado_Cesion::TSII_Estado_Cesion(int64_t TrackID, QString Token, const TDocumento& Doc,
                                       const TEmpresa* Cesionario, const TUser& UsuarioConsulta)
    : FTrackID(TrackID),
      FUser(UsuarioConsulta),
      FToken(std::move(Token)),
      FDoc(Doc),
      FCesionario(Cesionario),
      FServicio(GetwsRPETCConsulta()) {}

TSII_Estado_Cesion::~TSII_Estado_Cesion() = default;

bool TSII_Estado_Cesion::LeerRespuesta(const QString& Respuesta) {
  // Stored before parsing so RawResponse shows what arrived even when the answer cannot be read.
  FRawResponse = Respuesta;
  TXmlExternoPtr doc = ParsearXmlExterno(Respuesta);
  if (!doc) {
    MostrarMensaje(
        QStringLiteral("No se pudo obtener información de estado desde el SII. Por favor intente más tarde"),
        QStringLiteral("Error obteniendo información"), 1);
    return false;
  }
  xmlNode* raiz = xmlDocGetRootElement(doc.get());
  xmlNode* estado = ElementoRespuesta(raiz, "ESTADO");
  if (!estado) {
    // An answer without a state is no state: nothing of it is taken.
    MostrarMensaje(
        QStringLiteral("No se pudo obtener información desde respuesta del SII: ") + EscaparHtml(Respuesta),
        QStringLiteral("Error en XML Respuesta"), 1);
    return false;
  }
  // The state is trimmed so that whitespace around it cannot defeat the "002" comparison in
  // TokenInactivo. A missing GLOSA gives an empty gloss rather than a failure.
  FEstado = Trim(TextoNodo(estado));
  xmlNode* glosa = ElementoRespuesta(raiz, "GLOSA");
  FGlosa = glosa ? TextoNodo(glosa) : QString();
  NormalizarEspacios(FGlosa);
  spdlog::info("Registro de cesiones: estado {}", FEstado.toStdString());
  return true;
}

bool TSII_Estado_Cesion::Init() {
  const TRUT emisor = RutEmisor(FDoc);
  // Each RUT is sent split into its number and its check digit; IdCesion is always sent as an
  // empty string.
  const QString r = FServicio->Invocar(QStringLiteral("getEstCesion"),
                                       {{QStringLiteral("Token"), FToken},
                                        {QStringLiteral("RutEmisor"), QString::number(emisor.rut())},
                                        {QStringLiteral("DVEmisor"), emisor.DigitoValidador()},
                                        {QStringLiteral("TipoDoc"), QString::number(FDoc.TipoDTE())},
                                        {QStringLiteral("FolioDoc"), QString::number(FDoc.NumeroDeFolio())},
                                        {QStringLiteral("IdCesion"), QString()}});
  return LeerRespuesta(r);
}

bool TSII_Estado_Cesion::InitEnvio() {
  const QString r = FServicio->Invocar(
      QStringLiteral("getEstEnvio"),
      {{QStringLiteral("Token"), FToken}, {QStringLiteral("TrackId"), QString::number(FTrackID)}});
  return LeerRespuesta(r);
}

bool TSII_Estado_Cesion::InitRelacionada() {
  // Checked before the issuer, and raised rather than returned as false: a null assignee, or one
  // whose Rut is not a valid RUT, never reaches the service.
  if (!FCesionario || !TRUT::IsRUT(FCesionario->Rut()))
    throw EVorelinDocumentoInvalido(QStringLiteral("Sin cesionario: no se puede consultar su cesión"));
  const TRUT emisor = RutEmisor(FDoc);
  const TRUT empresa(FCesionario->Rut());
  const QString r = FServicio->Invocar(QStringLiteral("getEstCesionRelac"),
                                       {{QStringLiteral("Token"), FToken},
                                        {QStringLiteral("RutEmisor"), QString::number(emisor.rut())},
                                        {QStringLiteral("DVEmisor"), emisor.DigitoValidador()},
                                        {QStringLiteral("TipoDoc"), QString::number(FDoc.TipoDTE())},
                                        {QStringLiteral("FolioDoc"), QString::number(FDoc.NumeroDeFolio())},
                                        {QStringLiteral("RutEmpresa"), QString::number(empresa.rut())},
                                        {QStringLiteral("DVEmpresa"), empresa.DigitoValidador()}});
  return LeerRespuesta(r);
}

void ConsultarEstadoCesion(const TUser& Usuario, const QString& Token, const TDocumento& Doc,
                           const TEmpresa* Cesionario, int64_t TrackID, bool Envio) {
  TSII_Estado_Cesion consulta(TrackID, Token, Doc, Cesionario, Usuario);
  // Envio picks the upload query by TrackID, otherwise the document query; InitRelacionada is not
  // reachable from here. A false result has already shown its own message, so the function just
  // returns.
  const bool ok = Envio ? consulta.InitEnvio() : consulta.Init();
  if (!ok) return;
  // The token check comes before display, so an expired session is raised to the caller instead of
  // being shown as a registry result.
  if (consulta.TokenInactivo()) throw EVorelinTokenInactivo(consulta.Glosa());
  MostrarMensaje(QStringLiteral("El documento de cesión presenta la siguiente información en el SII:\\n\\n") +
                     EscaparHtml(consulta.Glosa()),
                 QStringLiteral("Resultado de Consulta al Registro Electrónico de Cesiones"), 0);
}

}  // namespace vorelin
