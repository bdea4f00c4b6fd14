#include "model/DocumentoElectronicoXML.h"

#include "core/Formato.h"
#include "core/Utils.h"
#include "core/VorelinTypes.h"
#include "core/XMLUtils.h"
#include "platform/xml/XMLChar.h"

#include <QFile>

#include <libxml/tree.h>
#include <libxml/xmlsave.h>

namespace vorelin {

namespace {

bool EsElemento(const xmlNode* n, const char* Nombre) {
  return n && n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, X(Nombre));
}

bool EsDelSII(const xmlNode* n) {
  return n && n->ns && xmlStrEqual(n->ns->href, X(kSIINamespace));
}

xmlNode* PrimerHijo(xmlNode* Padre, const char* Nombre) {
  if (!Padre) return nullptr;
  for (xmlNode* c = Padre->children; c; c = c->next)
    if (EsElemento(c, Nombre)) return c;
  return nullptr;
}

xmlNode* PrimerHijoElemento(xmlNode* Padre) {
  for (xmlNode* c = Padre ? Padre->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return c;
  return nullptr;
}

// The first branch element a DTE element holds.
xmlNode* RamaDe(xmlNode* DTE) {
  for (const char* nombre : {"Documento", "Liquidacion", "Exportaciones"})
    if (xmlNode* r = PrimerHijo(DTE, nombre)) return r;
  return nullptr;
}

bool LeerNumero(xmlNode* n, int64_t& Valor) {
  return n && ParseInt64(NodeText(n), Valor);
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

// A namespace name as the parser keeps it (UTF-8, its references still written as references),
// for a document declared ISO-8859-1: as it is, with every character outside ASCII as a
// character reference.
QByteArray NombreNamespace(const xmlChar* t) {
  QByteArray out;
  for (const char32_t c : QString::fromUtf8(reinterpret_cast<const char*>(t)).toUcs4()) {
    if (c < 0x80)
      out += static_cast<char>(c);
    else
      out += "&#" + QByteArray::number(static_cast<uint>(c)) + ';';
  }
  return out;
}

// A root and a SetDTE declaring the namespaces in scope at Padre: a DTE written inside them reads
// as it did where it stood.
QByteArray AperturaPara(xmlNode* Padre) {
  QByteArray declaraciones;
  if (xmlNs** lista = xmlGetNsList(Padre->doc, Padre)) {
    for (xmlNs** p = lista; *p; ++p) {
      const xmlNs* ns = *p;
      if (!ns->href || (ns->prefix && xmlStrEqual(ns->prefix, X("xml")))) continue;
      declaraciones += ns->prefix ? " xmlns:" + QByteArray(reinterpret_cast<const char*>(ns->prefix)) : " xmlns";
      declaraciones += "=\"" + NombreNamespace(ns->href) + '"';
    }
    xmlFree(lista);
  }
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<EnvioDTE" + declaraciones + "><SetDTE>";
}

const QByteArray kCierre = "</SetDTE></EnvioDTE>";

}  // namespace

// ---- The stored XML read once -------------------------------------------------------------------

TXMLDTELeido::TXMLDTELeido(QIODevice& S, bool NormalizeNEL) {
  try {
    if (!S.isOpen() || !S.seek(0)) return;
    const QByteArray datos = S.readAll();
    TArchivoTemporal archivo;
    {
      QFile f(archivo.Nombre());
      if (!f.open(QIODevice::WriteOnly) || f.write(datos) != datos.size()) return;
    }
    TXmlDocPtr doc;
    LoadXMLFromFile(doc, archivo.Nombre(), NormalizeNEL);
    if (doc) Leer(doc.get());
  } catch (const std::exception&) {
    // The temporary folder could not be made, or the XML not read: nothing usable.
    Vaciar();
  }
}

void TXMLDTELeido::Vaciar() {
  FValido = FEsSobre = FSobreDelSII = FEsDTE = false;
  FNormal.clear();
  FDTEs.clear();
  FIds.clear();
}

TXMLDTELeido::TXMLDTELeido(_xmlDoc* Doc) {
  try {
    if (Doc) Leer(Doc);
  } catch (const std::exception&) {
    // A copy that cannot be made (memory): nothing usable.
    Vaciar();
  }
}

void TXMLDTELeido::Leer(_xmlDoc* Doc) {
  xmlNode* raiz = xmlDocGetRootElement(Doc);
  if (!raiz) return;
  FNormal = XMLToBytes(Doc, kXMLMetodoNormal);
  FEsSobre = EsElemento(raiz, "EnvioDTE");
  FEsDTE = EsElemento(raiz, "DTE");
  FSobreDelSII = FEsSobre && EsDelSII(raiz);
  FValido = true;
  if (!FEsSobre) return;

  std::map<const xmlNode*, int> indice;
  for (xmlNode* set = raiz->children; set; set = set->next) {
    if (!EsElemento(set, "SetDTE")) continue;
    const QByteArray apertura = AperturaPara(set);
    for (xmlNode* dte = set->children; dte; dte = dte->next) {
      if (!EsElemento(dte, "DTE")) continue;
      TDTE d;
      xmlNode* idDoc = PrimerHijo(PrimerHijo(RamaDe(dte), "Encabezado"), "IdDoc");
      d.TieneTipo = LeerNumero(PrimerHijo(idDoc, "TipoDTE"), d.Tipo);
      d.TieneFolio = LeerNumero(PrimerHijo(idDoc, "Folio"), d.Folio);
      d.Texto = NodoComoLatin1(dte);
      d.Apertura = apertura;
      indice[dte] = static_cast<int>(FDTEs.size());
      FDTEs.push_back(std::move(d));
    }
  }
  // What the query //dft:DTE/dft:<branch>[@ID = …] finds, over the whole document.
  std::vector<xmlNode*> pendientes{raiz};
  while (!pendientes.empty()) {
    xmlNode* n = pendientes.back();
    pendientes.pop_back();
    if (EsElemento(n, "DTE") && EsDelSII(n)) {
      for (xmlNode* r = n->children; r; r = r->next) {
        if (r->type != XML_ELEMENT_NODE || !EsDelSII(r)) continue;
        if (!EsElemento(r, "Documento") && !EsElemento(r, "Liquidacion") && !EsElemento(r, "Exportaciones")) continue;
        xmlChar* id = xmlGetNoNsProp(r, X("ID"));
        if (!id) continue;
        const auto clave = std::make_pair(QString::fromUtf8(reinterpret_cast<const char*>(r->name)),
                                          QString::fromUtf8(reinterpret_cast<const char*>(id)));
        xmlFree(id);
        auto& [cuantos, cual] = FIds[clave];
        const auto it = indice.find(n);
        cual = ++cuantos == 1 && it != indice.end() ? it->second : -1;
      }
    }
    for (xmlNode* c = n->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) pendientes.push_back(c);
  }
}

// ---- Holder ---------------------------------------------------------------------------------------

struct TDocumentoElectronicoXML::TArbol {
  TXmlDocPtr Doc;
  xmlNode* Nodo = nullptr;
  std::shared_ptr<DTE_v10::IXMLDTEDefType> Binding;
};

TDocumentoElectronicoXML::TDocumentoElectronicoXML(TTipoDocumento TipoDocumento, int64_t Folio)
    : TDocumentoElectronico(TipoDocumento, Folio) {}

TDocumentoElectronicoXML::~TDocumentoElectronicoXML() = default;

void TDocumentoElectronicoXML::Liberar() {
  FCargado = false;
  FEnSobre = false;
  FXML.clear();
  FTexto.clear();
  FApertura.clear();
  FRama.clear();
  FRamaID.clear();
  FArbol.reset();
}

std::unique_ptr<QBuffer> TDocumentoElectronicoXML::getStream() const {
  if (!FCargado) throw EVorelinDTENoAsignado(QStringLiteral("DTE no asignado a Documento"));
  auto stream = std::make_unique<QBuffer>();
  stream->setData(FXML);
  stream->open(QIODevice::ReadWrite);
  return stream;
}

void TDocumentoElectronicoXML::CopyFromStream(QIODevice& S, bool NormalizeNEL) {
  AsignarDesde(TXMLDTELeido(S, NormalizeNEL));
}

bool TDocumentoElectronicoXML::Arbol() const {
  if (FArbol) return FArbol->Nodo != nullptr;
  if (!FCargado) return false;
  auto arbol = std::make_unique<TArbol>();
  arbol->Doc = LoadXMLFromBytes(FEnSobre ? FApertura + FTexto + kCierre : FTexto);
  xmlNode* raiz = arbol->Doc ? xmlDocGetRootElement(arbol->Doc.get()) : nullptr;
  if (!FEnSobre) {
    arbol->Nodo = raiz;
  } else {
    xmlNode* dte = PrimerHijoElemento(PrimerHijoElemento(raiz));
    for (xmlNode* r = dte ? dte->children : nullptr; r && !arbol->Nodo; r = r->next) {
      if (r->type != XML_ELEMENT_NODE || !EsDelSII(r) || NodeName(r) != FRama) continue;
      xmlChar* id = xmlGetNoNsProp(r, X("ID"));
      if (id && QString::fromUtf8(reinterpret_cast<const char*>(id)) == FRamaID) arbol->Nodo = r;
      xmlFree(id);
    }
  }
  FArbol = std::move(arbol);
  return FArbol->Nodo != nullptr;
}

_xmlNode* TDocumentoElectronicoXML::NodoDocumento() const {
  return Arbol() ? FArbol->Nodo : nullptr;
}

_xmlDoc* TDocumentoElectronicoXML::DocumentoXML() const {
  return Arbol() ? FArbol->Doc.get() : nullptr;
}

const std::shared_ptr<DTE_v10::IXMLDTEDefType>& TDocumentoElectronicoXML::DTE() const {
  static const std::shared_ptr<DTE_v10::IXMLDTEDefType> ninguno;
  if (!Arbol()) return ninguno;
  if (!FArbol->Binding) {
    try {
      FArbol->Binding = BindingDeCopia(FEnSobre ? FArbol->Nodo->parent : FArbol->Nodo);
    } catch (const std::exception&) {
      // It loaded when the holder was filled; a failure now (no temporary folder) leaves none.
      return ninguno;
    }
  }
  return FArbol->Binding;
}

void TDocumentoElectronicoXML::AsignarDesde(const TXMLDTELeido& Leido) {
  // The stamp already read stays, as the stored document's printed stamp.
  Liberar();
  if (!Leido.FValido) return;
  try {
    const int64_t tipo = TipoDocumentoACodigoSII(TipoDocumento());
    if (Leido.FEsDTE) {
      // A single DTE: the held document is not touched (rewriting its root's namespace
      // declarations would change what the DTE's signature covers).
      FTexto = Leido.FNormal;
      FCargado = true;
      if (!Arbol() || !DTE() || !DTECorrespondeAFolio(DTE(), Folio(), tipo)) {
        Liberar();
        return;
      }
      FXML = Leido.FNormal;
      return;
    }
    if (!Leido.FSobreDelSII) return;
    const TXMLDTELeido::TDTE* propio = nullptr;
    int indice = 0;
    for (const TXMLDTELeido::TDTE& d : Leido.FDTEs) {
      if (d.TieneTipo && d.TieneFolio && d.Tipo == tipo && d.Folio == Folio()) {
        propio = &d;
        break;
      }
      ++indice;
    }
    if (!propio) return;
    FEnSobre = true;
    FTexto = propio->Texto;
    FApertura = propio->Apertura;
    // The tree of the DTE alone, to read its branch through the binding.
    TArbol arbol;
    arbol.Doc = LoadXMLFromBytes(FApertura + FTexto + kCierre);
    xmlNode* dte = arbol.Doc ? PrimerHijoElemento(PrimerHijoElemento(xmlDocGetRootElement(arbol.Doc.get()))) : nullptr;
    if (!dte) {
      Liberar();
      return;
    }
    arbol.Binding = BindingDeCopia(dte);
    const dte_xml_detail::TRamaDTE rama = dte_xml_detail::RamaConID(arbol.Binding);
    // The ID must name exactly one branch in the whole envelope, that of this DTE.
    const auto it = Leido.FIds.find({rama.Nombre, rama.ID});
    if (rama.Nombre.isEmpty() || it == Leido.FIds.end() || it->second.first != 1 || it->second.second != indice) {
      Liberar();
      return;
    }
    FRama = rama.Nombre;
    FRamaID = rama.ID;
    FCargado = true;
    FXML = Leido.FNormal;
    // The tree just made serves this holder too.
    FArbol = std::make_unique<TArbol>(std::move(arbol));
    FArbol->Nodo = nullptr;
    for (xmlNode* r = dte->children; r && !FArbol->Nodo; r = r->next) {
      if (r->type != XML_ELEMENT_NODE || !EsDelSII(r) || NodeName(r) != FRama) continue;
      xmlChar* id = xmlGetNoNsProp(r, X("ID"));
      if (id && QString::fromUtf8(reinterpret_cast<const char*>(id)) == FRamaID) FArbol->Nodo = r;
      xmlFree(id);
    }
    if (!FArbol->Nodo) Liberar();
  } catch (const std::exception&) {
    // XML that does not give this document leaves the holder empty.
    Liberar();
  }
}

QByteArray TDocumentoElectronicoXML::Timbre() {
  if (FTimbreLeido) return FTimbre;
  QString rama = FRama;
  QString id = FRamaID;
  if (FCargado && !FEnSobre) {
    const dte_xml_detail::TRamaDTE r = dte_xml_detail::RamaConID(DTE());
    rama = r.Nombre;
    id = r.ID;
  }
  if (rama.isEmpty()) throw EVorelinTimbreNoEncontrado(QStringLiteral("Nodo Documento o Liquidacion no encontrado"));
  const TNamespaceMap mapa{{QStringLiteral("dft"), QString::fromLatin1(kSIINamespace)}};
  xmlDoc* doc = DocumentoXML();
  xmlNode* ted = doc ? SelectSingleNode(xmlDocGetRootElement(doc), QStringLiteral("//dft:%1[@ID = $id]/dft:TED").arg(rama),
                                        &mapa, {{QStringLiteral("id"), id}})
                     : nullptr;
  if (!ted)
    throw EVorelinTimbreNoEncontrado(QStringLiteral("Ha ocurrido un error buscando el timbre dentro del documento XML"));
  FTimbre = NodoComoLatin1(ted);
  FTimbreLeido = true;
  return FTimbre;
}

std::unique_ptr<TDocumentoElectronico> TDocumentoElectronicoXML::DoClone() const {
  if (!FCargado) throw EVorelinDTENoAsignado(QStringLiteral("DTE no asignado a Documento"));
  auto copia = std::make_unique<TDocumentoElectronicoXML>(TipoDocumento(), Folio());
  copia->SetEstadoSII(EstadoSII());
  copia->SetDatosCesion(TrackIDCesionElectronica(), RUTCesionario());
  copia->SetIdentificadorEnvio(IdentificadorEnvio());
  copia->SetID(ID());
  // The same stored text, shared; the copy makes its own tree when it needs one.
  copia->FCargado = true;
  copia->FEnSobre = FEnSobre;
  copia->FXML = FXML;
  copia->FTexto = FTexto;
  copia->FApertura = FApertura;
  copia->FRama = FRama;
  copia->FRamaID = FRamaID;
  return copia;
}

}  // namespace vorelin
