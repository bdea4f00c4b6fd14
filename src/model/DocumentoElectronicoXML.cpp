#include "model/DocumentoElectronicoXML.h"

#include "core/Formato.h"
#include "core/Utils.h"
#include "core/VorelinTypes.h"
#include "core/XMLUtils.h"

#include <QFile>

#include <libxml/tree.h>
#include <libxml/xmlsave.h>

namespace vorelin {

namespace {

const xmlChar* X(const char* s) {
  return reinterpret_cast<const xmlChar*>(s);
}

bool EsElemento(const xmlNode* n, const char* Nombre) {
  return n && n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, X(Nombre));
}

xmlNode* PrimerHijo(xmlNode* Padre, const char* Nombre) {
  if (!Padre) return nullptr;
  for (xmlNode* c = Padre->children; c; c = c->next)
    if (EsElemento(c, Nombre)) return c;
  return nullptr;
}

// The first branch element a DTE element holds.
xmlNode* RamaDe(xmlNode* DTE) {
  for (const char* nombre : {"Documento", "Liquidacion", "Exportaciones"})
    if (xmlNode* r = PrimerHijo(DTE, nombre)) return r;
  return nullptr;
}

bool TextoEsNumero(xmlNode* n, int64_t Esperado) {
  int64_t v = 0;
  return n && ParseInt64(NodeText(n), v) && v == Esperado;
}

// The DTE element of the envelope whose first branch has this SII code and folio.
xmlNode* BuscarDTEEnEnvio(xmlNode* Raiz, int64_t Folio, int64_t TipoDTE) {
  for (xmlNode* set = Raiz->children; set; set = set->next) {
    if (!EsElemento(set, "SetDTE")) continue;
    for (xmlNode* dte = set->children; dte; dte = dte->next) {
      if (!EsElemento(dte, "DTE")) continue;
      xmlNode* idDoc = PrimerHijo(PrimerHijo(RamaDe(dte), "Encabezado"), "IdDoc");
      if (TextoEsNumero(PrimerHijo(idDoc, "TipoDTE"), TipoDTE) &&
          TextoEsNumero(PrimerHijo(idDoc, "Folio"), Folio))
        return dte;
    }
  }
  return nullptr;
}

// Puts every element without a namespace into the SII namespace, declared on the root, so that
// the binding binds a DTE stored without its namespace declaration.
void AsignarNamespaceSII(xmlNode* Raiz) {
  xmlNs* ns = xmlSearchNsByHref(Raiz->doc, Raiz, X(kSIINamespace));
  if (!ns) {
    if (xmlNs* defecto = xmlSearchNs(Raiz->doc, Raiz, nullptr)) {
      // Another default namespace: the element is not a DTE of the SII and the binding refuses it.
      (void)defecto;
      return;
    }
    ns = xmlNewNs(Raiz, X(kSIINamespace), nullptr);
  }
  std::vector<xmlNode*> pendientes{Raiz};
  while (!pendientes.empty()) {
    xmlNode* n = pendientes.back();
    pendientes.pop_back();
    if (n->type != XML_ELEMENT_NODE) continue;
    if (!n->ns) xmlSetNs(n, ns);
    for (xmlNode* c = n->children; c; c = c->next) pendientes.push_back(c);
  }
}

// A private temporary file removed when it goes out of scope (a failed removal is ignored).
class TArchivoTemporal {
 public:
  TArchivoTemporal() : FNombre(NewTempFileName()) {}
  ~TArchivoTemporal() { QFile::remove(FNombre); }
  const QString& Nombre() const { return FNombre; }

 private:
  QString FNombre;
};

// The binding of a standalone copy of the DTE element (which may sit inside an envelope).
std::shared_ptr<DTE_v10::IXMLDTEDefType> BindingDeCopia(xmlNode* DTE) {
  TXmlDocPtr copia = NewXMLDocument();
  xmlNode* raiz = xmlDocCopyNode(DTE, copia.get(), 1);
  if (!raiz) throw EXMLError(QStringLiteral("No se pudo copiar el DTE"));
  xmlDocSetRootElement(copia.get(), raiz);
  AsignarNamespaceSII(raiz);
  TArchivoTemporal archivo;
  SaveXMLToFile(copia.get(), archivo.Nombre(), kXMLMetodoNormal);
  return dte_xml_detail::CargarBindingDTE(archivo.Nombre());
}

QByteArray NodoComoLatin1(xmlNode* Nodo) {
  xmlBufferPtr buf = xmlBufferCreate();
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, "ISO-8859-1", XML_SAVE_NO_DECL);
  if (!save) {
    xmlBufferFree(buf);
    throw EXMLError(QStringLiteral("No se pudo escribir el timbre"));
  }
  const long rc = xmlSaveTree(save, Nodo);
  xmlSaveClose(save);
  QByteArray out(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
  xmlBufferFree(buf);
  if (rc < 0) throw EXMLError(QStringLiteral("No se pudo escribir el timbre"));
  return out;
}

}  // namespace

TDocumentoElectronicoXML::TDocumentoElectronicoXML(TTipoDocumento TipoDocumento, int64_t Folio)
    : TDocumentoElectronico(TipoDocumento, Folio) {}

TDocumentoElectronicoXML::~TDocumentoElectronicoXML() {
  Liberar();
}

void TDocumentoElectronicoXML::Liberar() {
  FDTE.reset();
  FNode = nullptr;
  if (FXMLDOMDocument) xmlFreeDoc(FXMLDOMDocument);
  FXMLDOMDocument = nullptr;
}

std::unique_ptr<QBuffer> TDocumentoElectronicoXML::getStream() const {
  if (!FDTE) throw EVorelinDTENoAsignado(QStringLiteral("DTE no asignado a Documento"));
  if (!FXMLDOMDocument) throw EVorelinDOMNoAsignado(QStringLiteral("DOM DTE no asignado a Documento"));
  auto stream = std::make_unique<QBuffer>();
  stream->open(QIODevice::ReadWrite);
  SaveXMLToStream(FXMLDOMDocument, *stream, kXMLMetodoNormal);
  stream->seek(0);
  return stream;
}

void TDocumentoElectronicoXML::CopyFromStream(QIODevice& S, bool NormalizeNEL) {
  try {
    TArchivoTemporal archivo;
    {
      QFile f(archivo.Nombre());
      if (!f.open(QIODevice::WriteOnly)) {
        Liberar();
        return;
      }
      if (!S.isOpen() || !S.seek(0)) {
        Liberar();
        return;
      }
      const QByteArray datos = S.readAll();
      if (f.write(datos) != datos.size()) {
        Liberar();
        return;
      }
    }
    (void)CargarDesdeArchivo(archivo.Nombre(), NormalizeNEL);
  } catch (const std::exception&) {
    // The temporary folder could not be made: the holder stays empty, as for unusable XML.
    Liberar();
  }
}

bool TDocumentoElectronicoXML::CargarDesdeArchivo(const QString& FileName, bool NormalizeNEL) {
  Liberar();
  try {
    TXmlDocPtr doc;
    LoadXMLFromFile(doc, FileName, NormalizeNEL);
    if (!doc) return false;
    FXMLDOMDocument = doc.release();
    xmlNode* raiz = xmlDocGetRootElement(FXMLDOMDocument);
    xmlNode* nodo = nullptr;
    if (EsElemento(raiz, "EnvioDTE"))
      nodo = CargarDesdeEnvio();
    else if (EsElemento(raiz, "DTE"))
      nodo = CargarDTE();
    if (!nodo) {
      Liberar();
      return false;
    }
    FNode = nodo;
    return true;
  } catch (const std::exception&) {
    Liberar();
    return false;
  }
}

xmlNode* TDocumentoElectronicoXML::CargarDTE() {
  try {
    xmlNode* raiz = xmlDocGetRootElement(FXMLDOMDocument);
    if (!EsElemento(raiz, "DTE"))
      throw EVorelinDTENoObtenidoDesdeDocumento(
          QString::fromUtf8("Documento XML provisto no es un DTE válido (nodo raíz: %1)")
              .arg(NodeName(raiz)));
    // The held document is not touched: rewriting its root's namespace declarations would
    // change what the DTE's signature covers.
    FDTE = BindingDeCopia(raiz);
    if (!DTECorrespondeAFolio(FDTE, Folio(), TipoDocumentoACodigoSII(TipoDocumento())))
      throw EVorelinDTENoObtenidoDesdeDocumento(QStringLiteral("Folio y tipo de documento XML no concuerda"));
    return raiz;
  } catch (const std::exception&) {
    FDTE.reset();
    return nullptr;
  }
}

xmlNode* TDocumentoElectronicoXML::CargarDesdeEnvio() {
  try {
    xmlNode* raiz = xmlDocGetRootElement(FXMLDOMDocument);
    if (!EsElemento(raiz, "EnvioDTE") || !raiz->ns || !xmlStrEqual(raiz->ns->href, X(kSIINamespace)))
      throw EVorelinDocumentoInvalido(QStringLiteral("Documento no reconocido"));
    xmlNode* dte = BuscarDTEEnEnvio(raiz, Folio(), TipoDocumentoACodigoSII(TipoDocumento()));
    if (dte) FDTE = BindingDeCopia(dte);
    if (!dte || !FDTE)
      throw EVorelinDTENoObtenidoDesdeDocumento(
          QStringLiteral("DTE no pudo ser obtenido desde XML asignado"));
    const dte_xml_detail::TRamaDTE rama = dte_xml_detail::RamaConID(FDTE);
    if (rama.Nombre.isEmpty())
      throw Exception(QStringLiteral("DTE no contiene Documento, Liquidacion o Exportaciones"));
    // The ID is bound as a variable, and must name exactly one branch in the whole envelope:
    // the node is that branch of the DTE found by kind and folio.
    const TNamespaceMap mapa = CreateSIINamespaceMap();
    xmlNode* nodo = SelectSingleNode(raiz, QStringLiteral("//dft:DTE/dft:%1[@ID = $id]").arg(rama.Nombre),
                                     &mapa, {{QStringLiteral("id"), rama.ID}});
    if (!nodo || nodo->parent != dte)
      throw EVorelinNodoDTENoEncontrado(
          QStringLiteral("No se pudo encontrar nodo correspondiente al documento"));
    return nodo;
  } catch (...) {
    FDTE.reset();
    throw;
  }
}

QByteArray TDocumentoElectronicoXML::Timbre() {
  if (FTimbreLeido) return FTimbre;
  const dte_xml_detail::TRamaDTE rama = dte_xml_detail::RamaConID(FDTE);
  if (rama.Nombre.isEmpty())
    throw EVorelinTimbreNoEncontrado(QStringLiteral("Nodo Documento o Liquidacion no encontrado"));
  const TNamespaceMap mapa{{QStringLiteral("dft"), QString::fromLatin1(kSIINamespace)}};
  xmlNode* ted = FXMLDOMDocument
                     ? SelectSingleNode(xmlDocGetRootElement(FXMLDOMDocument),
                                        QStringLiteral("//dft:%1[@ID = $id]/dft:TED").arg(rama.Nombre), &mapa,
                                        {{QStringLiteral("id"), rama.ID}})
                     : nullptr;
  if (!ted)
    throw EVorelinTimbreNoEncontrado(
        QStringLiteral("Ha ocurrido un error buscando el timbre dentro del documento XML"));
  FTimbre = NodoComoLatin1(ted);
  FTimbreLeido = true;
  return FTimbre;
}

std::unique_ptr<TDocumentoElectronico> TDocumentoElectronicoXML::DoClone() const {
  auto copia = std::make_unique<TDocumentoElectronicoXML>(TipoDocumento(), Folio());
  copia->SetEstadoSII(EstadoSII());
  copia->SetDatosCesion(TrackIDCesionElectronica(), RUTCesionario());
  copia->SetIdentificadorEnvio(IdentificadorEnvio());
  copia->SetID(ID());
  const auto stream = getStream();
  copia->CopyFromStream(*stream, false);
  return copia;
}

}  // namespace vorelin
