/*
 * Walks libxml2 trees of received DTE envelopes to find DTEs by kind and folio, copy one into a
 * standalone document and read the digest of the envelope signature. Elements are matched by local
 * name and by SII or XML-DSig namespace URI. Before a copied DTE is written or returned,
 * AsignarNamespacesDTE rewrites its root namespaces. Typed bindings are handled by writing the DTE
 * to an owner-only temporary file and loading it again. TArchivoTemporal deletes such files when
 * it goes out of scope, unless Soltar hands the name to the caller.
 */
#include "sii/EnvioDTEReader.h"

#include "bindings/DTE_v10.h"
#include "bindings/EnvioDTE_v10.h"
#include "core/Utils.h"
#include "model/FactoryDocumento.h"
#include "platform/xml/XMLChar.h"

#include <QFile>
#include <QIODevice>

#include <utility>

#include <sys/stat.h>

namespace vorelin {

namespace {

// Matches on the namespace URI, not the prefix, so ds:Signature and a Signature under a default
// XML-DSig declaration both count.
bool EsElementoDSig(const xmlNode* n, const char* name) {
  return n && n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, X(name)) && n->ns &&
         xmlStrEqual(n->ns->href, X(kXMLDSigNamespace));
}

// The whole text of the node, as the tree holds it (no trimming).
QString TextoCompleto(const xmlNode* n) {
  // No trimming, so a Folio text of " 7" does not equal "7" in ExtraerDTEDesdeEnvio.
  return NodeText(n);
}

// Looks only at declarations made on that node itself, not inherited ones; a null prefix finds the
// default namespace declaration.
xmlNs* NsDefinido(xmlNode* root, const xmlChar* prefix) {
  for (xmlNs* ns = root->nsDef; ns; ns = ns->next)
    if (xmlStrEqual(ns->prefix, prefix)) return ns;
  return nullptr;
}

// Points `ns` at `href`, or declares it on `root`.
xmlNs* DeclararNs(xmlNode* root, const char* prefix, const char* href) {
  // An existing declaration is rewritten in place, so every node already pointing at it moves to
  // the new URI without being touched.
  if (xmlNs* ns = NsDefinido(root, prefix ? X(prefix) : nullptr)) {
    if (!xmlStrEqual(ns->href, X(href))) {
      xmlFree(const_cast<xmlChar*>(ns->href));
      ns->href = xmlStrdup(X(href));
    }
    return ns;
  }
  xmlNs* ns = xmlNewNs(root, X(href), prefix ? X(prefix) : nullptr);
  // A failed declaration becomes bad_alloc, which NuevoDocumentoDTEDesdeNodo catches as
  // std::exception.
  if (!ns) throw std::bad_alloc();
  return ns;
}

// A private temporary file removed when it goes out of scope.
class TArchivoTemporal {
 public:
  explicit TArchivoTemporal(QString nombre) : FNombre(std::move(nombre)) {}
  ~TArchivoTemporal() {
    // An empty name means the file was released with Soltar, so nothing is removed.
    if (!FNombre.isEmpty()) QFile::remove(FNombre);
  }
  TArchivoTemporal(const TArchivoTemporal&) = delete;
  TArchivoTemporal& operator=(const TArchivoTemporal&) = delete;
  const QString& Nombre() const { return FNombre; }
  // The caller takes the file over.
  QString Soltar() { return std::exchange(FNombre, QString()); }

 private:
  QString FNombre;
};

// The branch of an envelope DTE binding, tested by name without creating it.
vorelin::IXMLNodePtr RamaBinding(const std::shared_ptr<EnvioDTE_v10::IXMLDTEDefType>& dte, const char* nombre) {
  return dte->ChildNodes().FindNode(QString::fromLatin1(nombre));
}

std::shared_ptr<EnvioDTE_v10::IXMLIdDoc> IdDocBinding(const std::shared_ptr<EnvioDTE_v10::IXMLDTEDefType>& dte) {
  // Branches are tried in the order Documento, Liquidacion, Exportaciones; each accessor is called
  // only after its branch is found.
  if (RamaBinding(dte, "Documento")) return dte->Documento()->Encabezado()->IdDoc();
  if (RamaBinding(dte, "Liquidacion")) return dte->Liquidacion()->Encabezado()->IdDoc();
  if (RamaBinding(dte, "Exportaciones")) return dte->Exportaciones()->Encabezado()->IdDoc();
  throw EVorelinTipoDocumentoDesconocido(QString::fromUtf8("No se encuentra Documento o Liquidación en DTE"));
}

}  // namespace

// ---- Helpers ---------------------------------------------------------------------------------

bool EsElementoDelSII(const xmlNode* Node, const char* Name) {
  return Node && Node->type == XML_ELEMENT_NODE && xmlStrEqual(Node->name, X(Name)) && Node->ns &&
         xmlStrEqual(Node->ns->href, X(kSIINamespace));
}

xmlNode* HijoDelSII(xmlNode* Parent, const char* Name) {
  if (!Parent) return nullptr;
  for (xmlNode* c = Parent->children; c; c = c->next)
    if (EsElementoDelSII(c, Name)) return c;
  return nullptr;
}

xmlNode* RamaDelDTE(xmlNode* DTE) {
  for (const char* rama : {"Documento", "Liquidacion", "Exportaciones"})
    if (xmlNode* r = HijoDelSII(DTE, rama)) return r;
  return nullptr;
}

std::vector<xmlNode*> DTEsDelEnvio(xmlNode* Envio) {
  std::vector<xmlNode*> out;
  // A null node or any other root yields an empty list rather than an error.
  if (!EsElementoDelSII(Envio, "EnvioDTE")) return out;
  // Every SetDTE child is scanned, not only the first, and non-DTE children are skipped.
  for (xmlNode* set = Envio->children; set; set = set->next) {
    if (!EsElementoDelSII(set, "SetDTE")) continue;
    for (xmlNode* dte = set->children; dte; dte = dte->next)
      if (EsElementoDelSII(dte, "DTE")) out.push_back(dte);
  }
  return out;
}

void EscribirArchivoPrivado(const QString& FileName, const QByteArray& Data) {
  QFile file(FileName);
  // An existing file of that name is truncated.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw EXMLError(QString::fromUtf8("No se pudo escribir el archivo %1: %2").arg(FileName, file.errorString()));
  // Owner only, before anything is written.
  ::fchmod(file.handle(), S_IRUSR | S_IWUSR);
  // A short write or a failed flush removes the partial file; the error text is captured before
  // the file is closed and removed.
  if (file.write(Data) != Data.size() || !file.flush()) {
    const QString error = file.errorString();
    file.close();
    QFile::remove(FileName);
    throw EXMLError(QString::fromUtf8("No se pudo escribir el archivo %1: %2").arg(FileName, error));
  }
}

// ---- Namespaces and copies -------------------------------------------------------------------

void AsignarNamespacesDTE(xmlDoc* Doc) {
  if (!Doc) return;
  xmlNode* root = xmlDocGetRootElement(Doc);
  if (!root) return;
  // Every root attribute is dropped first, so a second call leaves one version and one
  // schemaLocation rather than duplicates.
  xmlFreePropList(root->properties);
  root->properties = nullptr;
  xmlNs* sii = DeclararNs(root, nullptr, kSIINamespace);
  xmlNs* xsi = DeclararNs(root, "xsi", kNamespaceXSI);
  // The elements the root's default namespace covers when the document is read again.
  std::vector<xmlNode*> pendientes{root};
  // Depth-first walk over an explicit stack, so deep trees use no call-stack frames.
  while (!pendientes.empty()) {
    xmlNode* n = pendientes.back();
    pendientes.pop_back();
    if (n->type != XML_ELEMENT_NODE) continue;
    // A subtree that declares its own default namespace is skipped whole, with its children never
    // queued, so e.g. a Signature with the XML-DSig default keeps its namespace.
    if (n != root && NsDefinido(n, nullptr)) continue;  // a default namespace of its own (XML-DSig)
    // Unqualified elements and unprefixed SII elements move to the root's declaration; prefixed
    // and foreign-namespace elements keep their own.
    if (!n->ns || (!n->ns->prefix && xmlStrEqual(n->ns->href, X(kSIINamespace)))) n->ns = sii;
    for (xmlNode* c = n->children; c; c = c->next) pendientes.push_back(c);
  }
  xmlNewNsProp(root, xsi, X("schemaLocation"), X("http://www.sii.cl/SiiDte DTE_v10.xsd"));
  xmlNewProp(root, X("version"), X("1.0"));
  // The old version string is freed before the new one replaces it.
  if (Doc->version) xmlFree(const_cast<xmlChar*>(Doc->version));
  Doc->version = xmlStrdup(X("1.0"));
}

QString NormalizarArchivoDTE(const QString& FileName) {
  TXmlDocPtr doc;
  LoadXMLFromFile(doc, FileName);
  // A file that does not parse yields an empty name and no temporary file.
  if (!doc) return QString();
  AsignarNamespacesDTE(doc.get());
  // If writing throws, the destructor deletes the half-made file; on success Soltar hands it to
  // the caller.
  TArchivoTemporal archivo(NewTempFileNameExt(QStringLiteral(".xml")));
  EscribirArchivoPrivado(archivo.Nombre(), XMLToBytes(doc.get(), kXMLMetodoNormal));
  return archivo.Soltar();
}

QString GuardarDTEEnArchivoTemporal(const std::shared_ptr<EnvioDTE_v10::IXMLDTEDefType>& DTE) {
  if (!DTE) throw EXMLError(QString::fromUtf8("No hay DTE que guardar"));
  TXmlDocPtr doc;
  // Serialising the binding and parsing the text gives a separate DOM, so the namespace rewrite
  // never touches the envelope binding.
  LoadXMLFromString(doc, QString::fromUtf8(DTE->XML()));
  AsignarNamespacesDTE(doc.get());
  TArchivoTemporal archivo(NewTempFileName());
  EscribirArchivoPrivado(archivo.Nombre(), XMLToBytes(doc.get(), kXMLMetodoNormal));
  return archivo.Soltar();
}

TXmlDocPtr NuevoDocumentoDTEDesdeNodo(xmlNode* Node) {
  if (!Node || Node->type != XML_ELEMENT_NODE) return {};
  try {
    TXmlDocPtr doc = NewXMLDocument();
    // The argument 1 requests a recursive copy into the new document, so the result stays valid
    // after the envelope is freed.
    xmlNode* copia = xmlDocCopyNode(Node, doc.get(), 1);
    if (!copia) return {};
    xmlDocSetRootElement(doc.get(), copia);
    AsignarNamespacesDTE(doc.get());
    return doc;
  } catch (const std::exception&) {
    // A copy that cannot be made is no document: the new one is freed with the pointer.
    return {};
  }
}

// ---- Searches --------------------------------------------------------------------------------

TXmlDocPtr ExtraerDTEDesdeEnvio(xmlDoc* Envio, int64_t TipoDTE, int64_t Folio) {
  if (!Envio) return {};
  const QString tipo = QString::number(TipoDTE);
  const QString folio = QString::number(Folio);
  for (xmlNode* dte : DTEsDelEnvio(xmlDocGetRootElement(Envio))) {
    for (const char* nombre : {"Documento", "Liquidacion", "Exportaciones"}) {
      // HijoDelSII returns null for a null parent, so a missing branch or Encabezado collapses the
      // chain to null and the next branch is tried.
      xmlNode* idDoc = HijoDelSII(HijoDelSII(HijoDelSII(dte, nombre), "Encabezado"), "IdDoc");
      if (!idDoc) continue;
      xmlNode* t = HijoDelSII(idDoc, "TipoDTE");
      xmlNode* f = HijoDelSII(idDoc, "Folio");
      // An IdDoc that lacks either field cannot match; the search moves on rather than failing.
      if (!t || !f) continue;
      if (TextoCompleto(t) == tipo && TextoCompleto(f) == folio) return NuevoDocumentoDTEDesdeNodo(dte);
    }
  }
  return {};
}

TXmlDocPtr ExtraerDTEDesdeStreamEnvio(QIODevice& Stream, int64_t TipoDTE, int64_t Folio) {
  TXmlDocPtr envio = LoadXMLFromStream(Stream);
  if (!envio) return {};
  return ExtraerDTEDesdeEnvio(envio.get(), TipoDTE, Folio);
}

std::shared_ptr<DTE_v10::IXMLDTEDefType> CopiarDTEDesdeEnvio(const std::shared_ptr<EnvioDTE_v10::IXMLDTEDefType>& DTE) {
  try {
    // LoadDTE reads the file while it still exists, and the destructor removes it whether the load
    // returns or throws.
    TArchivoTemporal archivo(GuardarDTEEnArchivoTemporal(DTE));
    return DTE_v10::LoadDTE(archivo.Nombre());
  } catch (const Exception&) {
    throw EVorelinErrorExtrayendoDTE(QString::fromUtf8("Error extrayendo documento desde envío"));
  }
}

bool DTECorrespondeA(const std::shared_ptr<EnvioDTE_v10::IXMLDTEDefType>& DTE, int64_t TipoDTE, int64_t Folio) {
  if (!DTE) return false;
  // Throws when the DTE has none of the three branches, which also ends the search in PrimerDTE.
  const auto idDoc = IdDocBinding(DTE);
  return idDoc->TipoDTE() == TipoDTE && idDoc->Folio() == Folio;
}

namespace {

std::shared_ptr<EnvioDTE_v10::IXMLDTEDefType> PrimerDTE(const std::shared_ptr<EnvioDTE_v10::IXMLEnvioDTE>& Envio,
                                                        int64_t TipoDTE, int64_t Folio) {
  if (!Envio) return nullptr;
  const auto lista = Envio->SetDTE()->DTE();
  // Linear search: the first match in SetDTE order wins, and later duplicates are ignored.
  for (int i = 0; i < lista->Count(); ++i) {
    auto dte = lista->Items(i);
    if (DTECorrespondeA(dte, TipoDTE, Folio)) return dte;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<DTE_v10::IXMLDTEDefType> BuscarDTEEnEnvio(const std::shared_ptr<EnvioDTE_v10::IXMLEnvioDTE>& Envio,
                                                          int64_t TipoDTE, int64_t Folio) {
  const auto dte = PrimerDTE(Envio, TipoDTE, Folio);
  // Only the match is copied through a temporary file; with no match, null is returned without any
  // file work.
  return dte ? CopiarDTEDesdeEnvio(dte) : nullptr;
}

QString BuscarDTEEnEnvioComoArchivo(const std::shared_ptr<EnvioDTE_v10::IXMLEnvioDTE>& Envio, int64_t TipoDTE,
                                    int64_t Folio) {
  const auto dte = PrimerDTE(Envio, TipoDTE, Folio);
  return dte ? GuardarDTEEnArchivoTemporal(dte) : QString();
}

TDTEList ListaDTEDesdeEnvio(const std::shared_ptr<EnvioDTE_v10::IXMLEnvioDTE>& Envio) {
  TDTEList lista;
  if (!Envio) return lista;
  const auto dtes = Envio->SetDTE()->DTE();
  lista.reserve(static_cast<size_t>(dtes->Count()));
  // Each DTE goes through its own temporary file; one failing copy throws, and no partial list is
  // returned.
  for (int i = 0; i < dtes->Count(); ++i) lista.push_back(CopiarDTEDesdeEnvio(dtes->Items(i)));
  return lista;
}

QString ObtenerDigestEnvio(xmlDoc* Envio) {
  xmlNode* root = Envio ? xmlDocGetRootElement(Envio) : nullptr;
  std::vector<xmlNode*> digests;
  // Only Signature children of the envelope root count, so signatures inside each DTE are not
  // collected. Example: one Signature whose SignedInfo holds two References yields two digests and
  // throws.
  if (EsElementoDelSII(root, "EnvioDTE")) {
    for (xmlNode* sig = root->children; sig; sig = sig->next) {
      if (!EsElementoDSig(sig, "Signature")) continue;
      for (xmlNode* si = sig->children; si; si = si->next) {
        if (!EsElementoDSig(si, "SignedInfo")) continue;
        for (xmlNode* ref = si->children; ref; ref = ref->next) {
          if (!EsElementoDSig(ref, "Reference")) continue;
          for (xmlNode* d = ref->children; d; d = d->next)
            if (EsElementoDSig(d, "DigestValue")) digests.push_back(d);
        }
      }
    }
  }
  if (digests.size() != 1)
    throw EVorelinDocumentoSinFirma(QString::fromUtf8("Documento no contiene firma digital"));
  // Returned untrimmed, as the tree holds it.
  return NodeText(digests.front());
}

}  // namespace vorelin
