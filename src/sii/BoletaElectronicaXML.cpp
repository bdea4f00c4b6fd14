/*
 * Holds the signed XML of one electronic receipt and finds the receipt of the holder's kind and
 * folio inside it. CopyFromStream parses the stream, normalises NEL characters when asked, then
 * binds either a standalone DTE root or a DTE inside an EnvioBOLETA envelope. FXMLDOMDocument owns
 * the parsed tree, FNode points into it, and Liberar frees both together. FBytes keeps the
 * original bytes when they can be returned unchanged. The typed binding and the TED text are built
 * lazily from that state and cached until the next Liberar.
 */
#include "sii/BoletaElectronicaXML.h"

#include "bindings/EnvioBOLETA_v11.h"
#include "core/Formato.h"
#include "core/Utils.h"
#include "core/VorelinTypes.h"
#include "core/XMLUtils.h"
#include "model/TipoDocumento.h"
#include "platform/xml/XMLChar.h"
#include "platform/xml/XMLDocument.h"
#include "sii/SII_Esquemas.h"
#include "sii/SII_Internos.h"
#include "sii/SerializacionXML.h"

#include <libxml/tree.h>

namespace vorelin {

namespace {

bool EnNamespaceSII(const xmlNode* n) {
  // A node with no namespace at all is not in the SII namespace here; EsElemento accepts that case
  // separately.
  return n->ns && xmlStrEqual(n->ns->href, X(kSIINamespace));
}

// An element of that local name with no namespace or the SII's.
bool EsElemento(const xmlNode* n, const char* Nombre) {
  // Accepts both unqualified elements and SII-qualified ones, so the same lookups work on a
  // standalone receipt and on one inside an envelope.
  return n && n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, X(Nombre)) && (!n->ns || EnNamespaceSII(n));
}

xmlNode* PrimerHijo(xmlNode* Padre, const char* Nombre) {
  // Returning null for a null parent lets calls be chained, as in PrimerHijo(PrimerHijo(dte,
  // "Documento"), "Encabezado"), without checking each step.
  if (!Padre) return nullptr;
  for (xmlNode* c = Padre->children; c; c = c->next)
    if (EsElemento(c, Nombre)) return c;
  return nullptr;
}

bool TextoEsNumero(xmlNode* n, int64_t Esperado) {
  int64_t v = 0;
  // Surrounding whitespace is trimmed before parsing, so " 120 " matches 120; a missing node or
  // text that is not an integer never matches.
  return n && ParseInt64(Trim(NodeText(n)), v) && v == Esperado;
}

QString Atributo(xmlNode* n, const char* Nombre) {
  // xmlGetProp returns an allocated copy, which is freed right after it is converted.
  xmlChar* v = n ? xmlGetProp(n, X(Nombre)) : nullptr;
  const QString texto = v ? QString::fromUtf8(reinterpret_cast<const char*>(v)) : QString();
  xmlFree(v);
  return texto;
}

// The envelope's DTE whose IdDoc has this SII code and folio.
xmlNode* BuscarBoletaEnEnvio(xmlNode* Raiz, int64_t Folio, int64_t TipoDTE) {
  // Only SetDTE elements directly under the root and DTE elements directly under a SetDTE are
  // searched, and the first DTE whose kind and folio both match is returned.
  for (xmlNode* set = Raiz->children; set; set = set->next) {
    if (!EsElemento(set, "SetDTE")) continue;
    for (xmlNode* dte = set->children; dte; dte = dte->next) {
      if (!EsElemento(dte, "DTE")) continue;
      // A DTE that lacks any part of the Documento/Encabezado/IdDoc path yields null here, and
      // TextoEsNumero then rejects it.
      xmlNode* idDoc = PrimerHijo(PrimerHijo(PrimerHijo(dte, "Documento"), "Encabezado"), "IdDoc");
      if (TextoEsNumero(PrimerHijo(idDoc, "TipoDTE"), TipoDTE) && TextoEsNumero(PrimerHijo(idDoc, "Folio"), Folio))
        return dte;
    }
  }
  return nullptr;
}

// The receipt binding of a copy of a DTE element, in the SII namespace (a stored receipt is
// written without it); the loaded document is not touched.
std::shared_ptr<EnvioBOLETA_v11::IXMLBOLETADefType> BindingDeCopia(xmlNode* DTE) {
  TXmlDocPtr copia = NewXMLDocument();
  // A deep copy (the final argument 1) into a new document, so the namespace rewrite never alters
  // the loaded tree whose bytes were signed.
  xmlNode* raiz = xmlDocCopyNode(DTE, copia.get(), 1);
  if (!raiz) throw EXMLError(QStringLiteral("No se pudo copiar la boleta"));
  xmlDocSetRootElement(copia.get(), raiz);
  TXmlDocPtr enNamespace = CopiaEnNamespaceSII(copia.get());
  // The copy is serialised and parsed again through TXMLDocument because the binding reads from a
  // loaded document.
  return EnvioBOLETA_v11::GetBOLETA(TXMLDocument::LoadFromXML(SerializarXMLSII(enNamespace.get())));
}

// NEL (U+0085) and LINE SEPARATOR (U+2028) in texts as line feeds.
void NormalizarNEL(xmlNode* Nodo) {
  // Walks the node and its following siblings, then recurses into the children of elements, so a
  // call on the root covers the whole tree.
  for (xmlNode* n = Nodo; n; n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      const QString texto = QString::fromUtf8(reinterpret_cast<const char*>(n->content));
      QString arreglado = texto;
      arreglado.replace(QStringLiteral("\r\u0085"), QStringLiteral("\n"));
      arreglado.replace(QChar(0x85), QLatin1Char('\n'));
      arreglado.replace(QChar(0x2028), QLatin1Char('\n'));
      // Nodes are rewritten only when a replacement changed their text, so untouched texts keep
      // their original content.
      if (arreglado != texto) xmlNodeSetContent(n, X(arreglado.toUtf8().constData()));
    }
    if (n->type == XML_ELEMENT_NODE && n->children) NormalizarNEL(n->children);
  }
}

}  // namespace

TBoletaElectronicaXML::TBoletaElectronicaXML(TTipoDocumento TipoDocumento, int64_t Folio)
    : TDocumentoElectronico(TipoDocumento, Folio) {}

TBoletaElectronicaXML::~TBoletaElectronicaXML() {
  Liberar();
}

void TBoletaElectronicaXML::Liberar() {
  FBoleta.reset();
  // The node pointer is cleared together with the document because it points into that document's
  // tree.
  FNode = nullptr;
  if (FXMLDOMDocument) xmlFreeDoc(FXMLDOMDocument);
  FXMLDOMDocument = nullptr;
  FBytes.clear();
  FTimbre.clear();
  // Resetting the flag makes the next Timbre call search the newly loaded document instead of
  // returning the previous stamp.
  FTimbreLeido = false;
}

const std::shared_ptr<EnvioBOLETA_v11::IXMLBOLETADefType>& TBoletaElectronicaXML::Boleta() const {
  // Inside an envelope FNode is the Documento element, so its parent DTE is the element copied for
  // the binding.
  if (!FBoleta && FNode) FBoleta = BindingDeCopia(EsElemento(FNode, "DTE") ? FNode : FNode->parent);
  return FBoleta;
}

std::unique_ptr<QBuffer> TBoletaElectronicaXML::getStream() const {
  if (!FNode) throw EVorelinDTENoAsignado(QStringLiteral("DTE no asignado a Documento"));
  if (!FXMLDOMDocument) throw EVorelinDOMNoAsignado(QStringLiteral("DOM DTE no asignado a Documento"));
  auto stream = std::make_unique<QBuffer>();
  // The kept bytes are returned unchanged when present; otherwise the tree is serialised the way
  // SII XML is written.
  stream->setData(FBytes.isEmpty() ? SerializarXMLSII(FXMLDOMDocument) : FBytes);
  // Opening does not move the position, so the caller reads from the start.
  stream->open(QIODevice::ReadWrite);
  return stream;
}

void TBoletaElectronicaXML::CopyFromStream(QIODevice& S, bool NormalizeNEL) {
  // Freeing first means that any failure below leaves the holder empty rather than holding the
  // previous receipt.
  Liberar();
  FLoadError.clear();
  try {
    // A closed stream or one that cannot seek back to the start is reported through FLoadError
    // without raising.
    if (!S.isOpen() || !S.seek(0)) {
      FLoadError = QStringLiteral("No se pudo leer el XML de la boleta");
      return;
    }
    QByteArray bytes = S.readAll();
    TXmlDocPtr doc = LoadXMLFromBytes(bytes);
    if (!doc) {
      FLoadError = QStringLiteral("El XML de la boleta no se pudo leer");
      return;
    }
    // Normalisation runs before the bytes are considered, so a normalised document is always
    // serialised again instead of returning its raw bytes.
    if (NormalizeNEL) NormalizarNEL(xmlDocGetRootElement(doc.get()));
    // The document is never changed once loaded: its stream gives back the bytes it was read
    // from (in the encoding the stream writes), with no second serialisation.
    if (!NormalizeNEL && bytes.startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")) FBytes = std::move(bytes);
    // The raw pointer now owns the tree; from here on, a failure is cleaned up by the Liberar call
    // in the handler below.
    FXMLDOMDocument = doc.release();
    xmlNode* raiz = xmlDocGetRootElement(FXMLDOMDocument);
    xmlNode* nodo = nullptr;
    // The root name alone selects the envelope path; CargarDesdeEnvio then requires the SII
    // namespace.
    if (raiz && xmlStrEqual(raiz->name, X("EnvioBOLETA")))
      nodo = CargarDesdeEnvio();
    else
      nodo = CargarDTE();
    if (!nodo) throw EVorelinDTENoObtenidoDesdeDocumento(QStringLiteral("DTE no pudo ser obtenido desde XML asignado"));
    // FNode is set only after a receipt was found, so Cargada stays false on every failed path.
    FNode = nodo;
  } catch (const std::exception& e) {
    // Whatever the XML holds, the holder is left empty; the reason stays for the caller.
    FLoadError = MensajeDe(e);
    // This also frees the document released above, which would otherwise leak when the receipt is
    // not found.
    Liberar();
  }
}

xmlNode* TBoletaElectronicaXML::CargarDesdeEnvio() {
  xmlNode* raiz = xmlDocGetRootElement(FXMLDOMDocument);
  // An EnvioBOLETA root outside the SII namespace is refused before any DTE is looked at.
  if (!EnNamespaceSII(raiz)) throw EVorelinDocumentoInvalido(QStringLiteral("Documento no reconocido"));
  // The holder's document kind is converted to the SII code so it can be compared with the TipoDTE
  // text.
  xmlNode* dte = BuscarBoletaEnEnvio(raiz, Folio(), TipoDocumentoACodigoSII(TipoDocumento()));
  if (!dte)
    throw EVorelinDTENoObtenidoDesdeDocumento(QStringLiteral("DTE no pudo ser obtenido desde XML asignado"));
  const QString id = Atributo(PrimerHijo(dte, "Documento"), "ID");
  if (id.isEmpty()) throw Exception(QStringLiteral("DTE no contiene Documento (Boleta)"));
  // The ID must name exactly one receipt of the whole envelope, the one found by kind and folio.
  const TNamespaceMap mapa = CreateSIINamespaceMap();
  // The ID is passed as the XPath variable $id and is never spliced into the expression text.
  xmlNode* nodo = SelectSingleNode(raiz, QStringLiteral("//dft:DTE/dft:Documento[@ID = $id]"), &mapa,
                                   {{QStringLiteral("id"), id}});
  // The Documento that the ID selects must belong to the DTE found by kind and folio; the node
  // returned is that Documento, not the DTE.
  if (!nodo || nodo->parent != dte)
    throw EVorelinNodoDTENoEncontrado(QStringLiteral("No se pudo encontrar nodo correspondiente al documento"));
  return nodo;
}

xmlNode* TBoletaElectronicaXML::CargarDTE() {
  xmlNode* raiz = xmlDocGetRootElement(FXMLDOMDocument);
  if (!raiz || !EsElemento(raiz, "DTE"))
    throw EVorelinDTENoObtenidoDesdeDocumento(
        QString::fromUtf8("Documento XML provisto no es un DTE válido (nodo raíz: %1)").arg(NodeName(raiz)));
  // On a standalone receipt, the kind and folio are checked on the root DTE itself.
  xmlNode* idDoc = PrimerHijo(PrimerHijo(PrimerHijo(raiz, "Documento"), "Encabezado"), "IdDoc");
  // For example, a holder with folio 120 needs <Folio>120</Folio>; a DTE of another folio or
  // another kind fails to load instead of being bound.
  if (!TextoEsNumero(PrimerHijo(idDoc, "TipoDTE"), TipoDocumentoACodigoSII(TipoDocumento())) ||
      !TextoEsNumero(PrimerHijo(idDoc, "Folio"), Folio()))
    throw EVorelinDTENoObtenidoDesdeDocumento(QStringLiteral("Folio y tipo de documento XML no concuerda"));
  return raiz;
}

QByteArray TBoletaElectronicaXML::Timbre() {
  if (FTimbreLeido) return FTimbre;
  // FNode is a DTE root for a standalone receipt and a Documento for a receipt inside an envelope,
  // so both cases end on the Documento that carries the ID.
  xmlNode* documento = FNode && EsElemento(FNode, "DTE") ? PrimerHijo(FNode, "Documento") : FNode;
  const QString id = Atributo(documento, "ID");
  if (id.isEmpty())
    throw EVorelinTimbreNoEncontrado(QStringLiteral("Nodo Documento no encontrado en XML (boleta)"));
  // A receipt stands in the SII namespace inside an envelope and without one on its own.
  const QString enSII = QStringLiteral("(namespace-uri() = '%1' or namespace-uri() = '')").arg(kSIINamespace);
  // The match uses local names plus an explicit namespace test, so no namespace map is needed and
  // both the qualified and unqualified forms are found.
  xmlNode* ted =
      SelectSingleNode(xmlDocGetRootElement(FXMLDOMDocument),
                       QStringLiteral("//*[local-name() = 'Documento' and %1 and @ID = $id]/*[local-name() = 'TED' "
                                      "and %1]")
                           .arg(enSII),
                       nullptr, {{QStringLiteral("id"), id}});
  if (!ted)
    throw EVorelinTimbreNoEncontrado(
        QStringLiteral("Ha ocurrido un error buscando el timbre dentro del documento XML"));
  FTimbre = SerializarNodoSII(ted);
  // The result is cached only on success; a missing stamp raises again on every call.
  FTimbreLeido = true;
  return FTimbre;
}

std::unique_ptr<TDocumentoElectronico> TBoletaElectronicaXML::DoClone() const {
  auto copia = std::make_unique<TBoletaElectronicaXML>(TipoDocumento(), Folio());
  // The state, assignment, send identifier and ID are copied first, so an empty holder still
  // clones them.
  copia->SetEstadoSII(EstadoSII());
  copia->SetDatosCesion(TrackIDCesionElectronica(), RUTCesionario());
  copia->SetIdentificadorEnvio(IdentificadorEnvio());
  copia->SetID(ID());
  // The XML travels through the stream, without NEL normalisation, so the clone parses its own
  // tree and shares no nodes with this holder.
  if (FNode && FXMLDOMDocument) {
    const auto stream = getStream();
    copia->CopyFromStream(*stream, false);
  }
  return copia;
}

}  // namespace vorelin
