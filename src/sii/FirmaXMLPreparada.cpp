/*
 * Computes and places an enveloped XML-DSig signature and produces the Canonical XML 1.0
 * (inclusive, without comments) that it digests. CanonicalizarElemento renders an element straight
 * from the tree through TCanonicalizador, and falls back to CanonicalizarElementoConLibxml2 when
 * the writer meets a node it does not render. That fallback copies the element into a fresh
 * document that carries the in-scope namespaces and inherited xml: attributes, then runs libxml2's
 * canonicaliser. TFirmaXMLPreparada checks the key and caches the KeyInfo texts once. Its Sign
 * resolves and digests the reference target, builds the Signature under the parent, signs the
 * canonical SignedInfo, and on any exception removes what it added.
 */
#include "sii/FirmaXMLPreparada.h"

#include "platform/crypto/Digest.h"
#include "platform/xml/XMLChar.h"

#include <libxml/c14n.h>
#include <libxml/valid.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vorelin {

namespace {

// Deleter for TDoc, so the temporary copy made for canonicalisation is freed on every exit, throws
// included.
struct TDocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using TDoc = std::unique_ptr<xmlDoc, TDocFree>;

// Null node set and no comments: the whole document in inclusive C14N 1.0. libxml2 allocates the
// buffer, which is copied into the QByteArray and then freed; a negative length or null buffer
// raises.
QByteArray CanonicalDocument(xmlDoc* doc) {
  xmlChar* out = nullptr;
  const int len = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 0, &out);
  if (len < 0 || !out) {
    xmlFree(out);
    throw EXMLSignatureError(QStringLiteral("No se pudo obtener la forma canónica del contenido firmado"));
  }
  QByteArray bytes(reinterpret_cast<const char*>(out), len);
  xmlFree(out);
  return bytes;
}

// xmlAddChild may merge a text node into a text node that is already the parent's last child,
// which TLineFeedBefore relies on; a node that was not added is freed before raising.
void AddText(xmlNode* parent, const char* text) {
  xmlNode* t = xmlNewDocText(parent->doc, X(text));
  if (!t || !xmlAddChild(parent, t)) {
    xmlFreeNode(t);
    throw EXMLSignatureError(QStringLiteral("Sin memoria para construir la firma"));
  }
}

// A line feed, then a new element in the signature's namespace as the parent's last child.
xmlNode* AddElement(xmlNode* parent, xmlNs* ns, const char* name) {
  // The line feed goes in before the element, so it is part of the parent's content and of every
  // canonical form and digest taken over it.
  AddText(parent, "\n");
  xmlNode* e = xmlNewDocNode(parent->doc, ns, X(name), nullptr);
  if (!e || !xmlAddChild(parent, e)) {
    xmlFreeNode(e);
    throw EXMLSignatureError(QStringLiteral("Sin memoria para construir la firma"));
  }
  return e;
}

// The element is already linked under its parent, so if setting Algorithm fails, Sign's handlers
// free it with the rest of the Signature.
xmlNode* AddAlgorithm(xmlNode* parent, xmlNs* ns, const char* name, const char* algorithm) {
  xmlNode* e = AddElement(parent, ns, name);
  if (!xmlSetProp(e, X("Algorithm"), X(algorithm)))
    throw EXMLSignatureError(QStringLiteral("Sin memoria para construir la firma"));
  return e;
}

// Base64 texts are ASCII: written as they are.
void SetText(xmlNode* element, const QByteArray& utf8) {
  // The length is passed explicitly, so only utf8.size() bytes become the text.
  xmlNode* t = xmlNewDocTextLen(element->doc, X(utf8.constData()), static_cast<int>(utf8.size()));
  if (!t || !xmlAddChild(element, t)) {
    xmlFreeNode(t);
    throw EXMLSignatureError(QStringLiteral("Sin memoria para construir la firma"));
  }
}

// An element with element children ends with a line feed before its end tag.
void CloseElement(xmlNode* element) {
  // This must follow the element's last child; the calls in Sign come after each element's
  // children for that reason.
  AddText(element, "\n");
}

// Walks the parent chain from node upward; true when node is ancestor itself or lies below it.
// Sign uses it to tell whether the signature would land inside the signed content.
bool IsInside(const xmlNode* node, const xmlNode* ancestor) {
  for (const xmlNode* n = node; n; n = n->parent)
    if (n == ancestor) return true;
  return false;
}

// The line feed appended before the Signature and, on failure, taken out again (a line feed
// that xmlAddChild merged into the text before it is cut off that text).
class TLineFeedBefore {
 public:
  // If xmlAddChild merged the line feed into an existing trailing text node, parent->last is
  // unchanged. Example: the parent ends with text "abc", which becomes "abc\n", and FMerged is
  // true.
  explicit TLineFeedBefore(xmlNode* parent) {
    xmlNode* before = parent->last;
    AddText(parent, "\n");
    FNode = parent->last;
    FMerged = FNode == before;
  }
  // A separate node is unlinked and freed. A merged one is rebuilt without its last byte: "abc\n"
  // (length 4) keeps "abc".
  void Undo() {
    if (!FMerged) {
      xmlUnlinkNode(FNode);
      xmlFreeNode(FNode);
    } else if (FNode->content) {
      const int len = xmlStrlen(FNode->content);
      if (len > 0) {
        xmlChar* kept = xmlStrndup(FNode->content, len - 1);
        xmlNodeSetContent(FNode, nullptr);
        xmlNodeAddContent(FNode, kept);
        xmlFree(kept);
      }
    }
  }

 private:
  // The text node that holds the line feed, whether created for it or merged into.
  xmlNode* FNode = nullptr;
  // True when FNode was already in the tree, so Undo must trim it rather than free it.
  bool FMerged = false;
};

}  // namespace

// A recursive copy (flag 1) becomes the root of a new document, so canonicalising that whole
// document gives the element's subset rendering once the missing scope is added below.
QByteArray CanonicalizarElementoConLibxml2(xmlNode* Element) {
  if (!Element || Element->type != XML_ELEMENT_NODE || !Element->doc)
    throw EXMLSignatureError(QStringLiteral("No hay elemento que canonicalizar"));
  TDoc copy(xmlNewDoc(X("1.0")));
  if (!copy) throw EXMLSignatureError(QStringLiteral("Sin memoria para canonicalizar"));
  xmlNode* root = xmlDocCopyNode(Element, copy.get(), 1);
  if (!root) throw EXMLSignatureError(QStringLiteral("Sin memoria para canonicalizar"));
  xmlDocSetRootElement(copy.get(), root);

  // Every namespace in scope where the element stands (the nearest declaration of each prefix);
  // the copy already declares those it uses.
  if (xmlNs** inScope = xmlGetNsList(Element->doc, Element)) {
    for (xmlNs** p = inScope; *p; ++p) {
      const xmlNs* ns = *p;
      // A prefix-less entry with an empty URI is an undeclared default, which renders nothing on
      // the apex.
      if (!ns->href || (!ns->prefix && !*ns->href)) continue;
      bool declared = false;
      // Only the copy's own declarations are checked; xmlStrEqual treats two null prefixes as
      // equal, so the default namespace is matched too.
      for (const xmlNs* d = root->nsDef; d && !declared; d = d->next)
        declared = xmlStrEqual(d->prefix, ns->prefix);
      if (!declared && !xmlNewNs(root, ns->href, ns->prefix)) {
        // Only the array from xmlGetNsList is freed; its entries belong to the tree.
        xmlFree(inScope);
        throw EXMLSignatureError(QStringLiteral("Sin memoria para canonicalizar"));
      }
    }
    xmlFree(inScope);
  }
  // The xml: attributes (xml:lang, xml:space, ...) the element inherits from its ancestors.
  for (xmlNode* a = Element->parent; a && a->type == XML_ELEMENT_NODE; a = a->parent) {
    for (xmlAttr* attr = a->properties; attr; attr = attr->next) {
      if (!attr->ns || !xmlStrEqual(attr->ns->href, XML_XML_NAMESPACE)) continue;
      if (xmlHasNsProp(root, attr->name, XML_XML_NAMESPACE)) continue;
      // The attribute's child nodes joined into one string; a null result is written as an empty
      // value.
      xmlChar* value = xmlNodeListGetString(a->doc, attr->children, 1);
      // The xml prefix is looked up on the copy so the attribute lands in the XML namespace there
      // as well.
      xmlNs* xmlns = xmlSearchNsByHref(copy.get(), root, XML_XML_NAMESPACE);
      const bool ok = xmlns && xmlSetNsProp(root, xmlns, attr->name, value ? value : X(""));
      xmlFree(value);
      if (!ok) throw EXMLSignatureError(QStringLiteral("Sin memoria para canonicalizar"));
    }
  }
  return CanonicalDocument(copy.get());
}

namespace {

// Inclusive Canonical XML 1.0 without comments of an element and its descendants, written
// straight from the tree: the document-subset rules (every namespace in scope and the xml:
// attributes of the ancestors rendered on the apex; below it, a namespace only where it differs
// from its parent's), attributes sorted by namespace URI and local name, the C14N escapes. A
// tree holding a node the writer does not render (an entity reference, a DTD part) is left to
// libxml2's canonicaliser.
class TCanonicalizador {
 public:
  // Borrowed pointers into the source tree's xmlNs records, valid only while that tree lives.
  struct TNs {
    const xmlChar* Prefix;  // null for the default namespace
    const xmlChar* Href;    // empty for "no default namespace"
  };

  // Apex rendering: alcance gets the nearest declaration of each prefix, and visibles is the
  // subset written on the apex. heredados are the xml: attributes of ancestors that the apex
  // lacks.
  bool Escribir(xmlNode* apex) {
    std::vector<TNs> alcance;
    if (xmlNs** lista = xmlGetNsList(apex->doc, apex)) {
      for (xmlNs** p = lista; *p; ++p) {
        if (!(*p)->href) continue;
        // The xml prefix is bound implicitly and never written as a declaration.
        if ((*p)->prefix && xmlStrEqual((*p)->prefix, X("xml"))) continue;
        alcance.push_back({(*p)->prefix, (*p)->href});
      }
      xmlFree(lista);
    }
    // The apex renders every namespace in scope (not an empty default).
    std::vector<TNs> visibles;
    for (const TNs& ns : alcance)
      if (ns.Prefix || *ns.Href) visibles.push_back(ns);
    std::vector<xmlAttr*> heredados;
    std::vector<const xmlChar*> nombres;
    // Nearest ancestor first. nombres keeps the names already taken, so a farther xml:lang cannot
    // add a second one.
    for (xmlNode* a = apex->parent; a && a->type == XML_ELEMENT_NODE; a = a->parent)
      for (xmlAttr* attr = a->properties; attr; attr = attr->next)
        if (attr->ns && xmlStrEqual(attr->ns->href, XML_XML_NAMESPACE) &&
            !xmlHasNsProp(apex, attr->name, XML_XML_NAMESPACE) &&
            std::find_if(nombres.begin(), nombres.end(),
                         [&](const xmlChar* n) { return xmlStrEqual(n, attr->name); }) == nombres.end()) {
          heredados.push_back(attr);
          nombres.push_back(attr->name);
        }
    // alcance goes by reference so Elemento can push and pop child declarations while descending.
    return Elemento(apex, alcance, visibles, heredados);
  }

  // Element as a child of Padre (another document's element): the scope of Padre is what is
  // in force, and only the declarations of Element that differ from it are rendered.
  bool EscribirComoHijoDe(xmlNode* e, xmlNode* padre) {
    // The scope comes from Padre, not from e's own ancestors. No xml: attributes are inherited, as
    // for any element below an apex.
    std::vector<TNs> alcance;
    if (xmlNs** lista = xmlGetNsList(padre->doc, padre)) {
      for (xmlNs** p = lista; *p; ++p) {
        if (!(*p)->href) continue;
        if ((*p)->prefix && xmlStrEqual((*p)->prefix, X("xml"))) continue;
        alcance.push_back({(*p)->prefix, (*p)->href});
      }
      xmlFree(lista);
    }
    // Computed before e's declarations are pushed; otherwise each one would be found in scope and
    // match itself.
    std::vector<TNs> propios = DeclaracionesQueCambian(e, alcance);
    for (xmlNs* ns = e->nsDef; ns; ns = ns->next)
      if (ns->href && !(ns->prefix && xmlStrEqual(ns->prefix, X("xml")))) alcance.push_back({ns->prefix, ns->href});
    return Elemento(e, alcance, std::move(propios), {});
  }

  std::string Salida;

 private:
  // The declarations of c that a child rendering shows: those that differ from the scope.
  static std::vector<TNs> DeclaracionesQueCambian(xmlNode* c, const std::vector<TNs>& alcance) {
    std::vector<TNs> propios;
    for (xmlNs* ns = c->nsDef; ns; ns = ns->next) {
      if (!ns->href) continue;
      if (ns->prefix && xmlStrEqual(ns->prefix, X("xml"))) continue;
      const xmlChar* antes = Buscar(alcance, ns->prefix);
      const bool vacio = !*ns->href;
      // An empty default is rendered only when a default was in force.
      const bool cambia = ns->prefix ? !antes || !xmlStrEqual(antes, ns->href)
                                     : (vacio ? antes && *antes : !antes || !xmlStrEqual(antes, ns->href));
      if (cambia) propios.push_back({ns->prefix, ns->href});
    }
    return propios;
  }

  // Searches from the back, so the innermost declaration (pushed last) wins; null means the prefix
  // is not bound.
  static const xmlChar* Buscar(const std::vector<TNs>& alcance, const xmlChar* prefix) {
    for (auto it = alcance.rbegin(); it != alcance.rend(); ++it)
      if (xmlStrEqual(it->Prefix, prefix)) return it->Href;
    return nullptr;
  }

  // Text escapes: &, <, > and CR; every other byte is copied unchanged from the tree's UTF-8.
  void Texto(const xmlChar* t) {
    for (; t && *t; ++t) {
      switch (*t) {
        case '&':
          Salida += "&amp;";
          break;
        case '<':
          Salida += "&lt;";
          break;
        case '>':
          Salida += "&gt;";
          break;
        case '\r':
          Salida += "&#xD;";
          break;
        default:
          Salida += static_cast<char>(*t);
      }
    }
  }

  // Attribute escapes: &, <, ", tab, LF and CR, with > left as is; namespace URIs go through it
  // too.
  void ValorAtributo(const xmlChar* t) {
    for (; t && *t; ++t) {
      switch (*t) {
        case '&':
          Salida += "&amp;";
          break;
        case '<':
          Salida += "&lt;";
          break;
        case '"':
          Salida += "&quot;";
          break;
        case '\t':
          Salida += "&#x9;";
          break;
        case '\n':
          Salida += "&#xA;";
          break;
        case '\r':
          Salida += "&#xD;";
          break;
        default:
          Salida += static_cast<char>(*t);
      }
    }
  }

  // Only a namespace with a prefix adds "prefix:"; default-namespace elements and unqualified
  // attributes write the local name alone.
  void Nombre(const xmlNs* ns, const xmlChar* local) {
    if (ns && ns->prefix) {
      Salida += reinterpret_cast<const char*>(ns->prefix);
      Salida += ':';
    }
    Salida += reinterpret_cast<const char*>(local);
  }

  // The value of an attribute when it is plain text (null otherwise).
  static const xmlChar* Valor(const xmlAttr* a, bool& simple) {
    simple = true;
    if (!a->children) return X("");
    if (a->children->next || a->children->type != XML_TEXT_NODE) {
      simple = false;
      return nullptr;
    }
    return a->children->content ? a->children->content : X("");
  }

  // Writes e; visibles are the namespace declarations it renders, alcance what is in scope at
  // it (its own declarations included).
  bool Elemento(xmlNode* e, std::vector<TNs>& alcance, std::vector<TNs> visibles,
                const std::vector<xmlAttr*>& heredados) {
    Salida += '<';
    Nombre(e->ns, e->name);

    // A null prefix sorts as "", so xmlns comes before any xmlns:p.
    std::sort(visibles.begin(), visibles.end(), [](const TNs& a, const TNs& b) {
      return xmlStrcmp(a.Prefix ? a.Prefix : X(""), b.Prefix ? b.Prefix : X("")) < 0;
    });
    for (const TNs& ns : visibles) {
      if (ns.Prefix) {
        Salida += " xmlns:";
        Salida += reinterpret_cast<const char*>(ns.Prefix);
      } else {
        Salida += " xmlns";
      }
      Salida += "=\"";
      ValorAtributo(ns.Href);
      Salida += '"';
    }

    // Inherited and own attributes are sorted together. An unqualified attribute has URI "", so
    // a="1" comes before xml:lang.
    std::vector<xmlAttr*> atributos(heredados);
    for (xmlAttr* a = e->properties; a; a = a->next) atributos.push_back(a);
    if (atributos.size() > 1)
      std::sort(atributos.begin(), atributos.end(), [](const xmlAttr* a, const xmlAttr* b) {
        const int n = xmlStrcmp(a->ns ? a->ns->href : X(""), b->ns ? b->ns->href : X(""));
        return n != 0 ? n < 0 : xmlStrcmp(a->name, b->name) < 0;
      });
    for (const xmlAttr* a : atributos) {
      bool simple = true;
      const xmlChar* valor = Valor(a, simple);
      // Salida is left half-written; each caller discards it on false.
      if (!simple) return false;
      Salida += ' ';
      Nombre(a->ns, a->name);
      Salida += "=\"";
      ValorAtributo(valor);
      Salida += '"';
    }
    Salida += '>';

    for (xmlNode* c = e->children; c; c = c->next) {
      switch (c->type) {
        case XML_ELEMENT_NODE: {
          // The differing declarations are taken before c's are pushed. After the child, the scope
          // is cut back to marca, so siblings never see them.
          std::vector<TNs> propios = DeclaracionesQueCambian(c, alcance);
          const size_t marca = alcance.size();
          for (xmlNs* ns = c->nsDef; ns; ns = ns->next)
            if (ns->href && !(ns->prefix && xmlStrEqual(ns->prefix, X("xml"))))
              alcance.push_back({ns->prefix, ns->href});
          const bool ok = Elemento(c, alcance, std::move(propios), {});
          alcance.resize(marca);
          if (!ok) return false;
          break;
        }
        case XML_TEXT_NODE:
        // CDATA is written as escaped text, with no section markers.
        case XML_CDATA_SECTION_NODE:
          Texto(c->content);
          break;
        // Target, then a space and the data only when there is data; only CR is escaped inside it.
        case XML_PI_NODE:
          Salida += "<?";
          Salida += reinterpret_cast<const char*>(c->name);
          if (c->content && *c->content) {
            Salida += ' ';
            for (const xmlChar* t = c->content; *t; ++t) {
              if (*t == '\r')
                Salida += "&#xD;";
              else
                Salida += static_cast<char>(*t);
            }
          }
          Salida += "?>";
          break;
        // Comments are dropped, since this is the form without comments.
        case XML_COMMENT_NODE:
          break;
        // Entity references, DTD parts and any other node type stop the writer.
        default:
          return false;
      }
    }
    Salida += "</";
    Nombre(e->ns, e->name);
    Salida += '>';
    return true;
  }
};

}  // namespace

// The writer's partial output is discarded and the libxml2 path recomputes from scratch. 8192 is
// only an initial capacity.
QByteArray CanonicalizarElemento(xmlNode* Element) {
  if (!Element || Element->type != XML_ELEMENT_NODE || !Element->doc)
    throw EXMLSignatureError(QStringLiteral("No hay elemento que canonicalizar"));
  TCanonicalizador c;
  c.Salida.reserve(8192);
  if (!c.Escribir(Element)) return CanonicalizarElementoConLibxml2(Element);
  return QByteArray(c.Salida.data(), static_cast<qsizetype>(c.Salida.size()));
}

// There is no fallback here, because the libxml2 path renders the element as an apex; an
// unrenderable node raises instead.
QByteArray CanonicalizarComoHijoDe(xmlNode* Element, xmlNode* Padre) {
  if (!Element || Element->type != XML_ELEMENT_NODE || !Element->doc || !Padre ||
      Padre->type != XML_ELEMENT_NODE || !Padre->doc)
    throw EXMLSignatureError(QStringLiteral("No hay elemento que canonicalizar"));
  TCanonicalizador c;
  c.Salida.reserve(8192);
  if (!c.EscribirComoHijoDe(Element, Padre))
    throw EXMLSignatureError(QStringLiteral("El contenido firmado tiene nodos que no se pueden canonicalizar"));
  return QByteArray(c.Salida.data(), static_cast<qsizetype>(c.Salida.size()));
}

// Checks the certificate, the private key and that the two match once, then keeps the RSA signer
// and the Base64Lines76 texts of the modulus, the exponent and the DER certificate as Latin-1
// bytes for SetText.
TFirmaXMLPreparada::TFirmaXMLPreparada(const TCertificateAndKey& Signer) {
  if (Signer.Certificate.isNull()) throw ECryptoError(QStringLiteral("No hay certificado para firmar"));
  if (!Signer.hasPrivateKey()) throw ECryptoError(QStringLiteral("El certificado no tiene clave privada"));
  const TRsaKey publicKey = Signer.Certificate.publicKey();
  if (!(publicKey == Signer.PrivateKey))
    throw ECryptoError(QStringLiteral("La clave privada no corresponde al certificado"));
  FRsa = std::make_unique<TRsaSha1Signer>(Signer.PrivateKey);
  FModulus = Base64Lines76(RsaModulus(publicKey)).toLatin1();
  FExponent = Base64Lines76(RsaPublicExponent(publicKey)).toLatin1();
  FCertificate = Base64Lines76(Signer.Certificate.toDer()).toLatin1();
}

TFirmaXMLPreparada::~TFirmaXMLPreparada() = default;

xmlNode* TFirmaXMLPreparada::Sign(const TXMLSignatureRequest& Request, const QByteArray* DigestSHA1) {
  xmlNode* parent = Request.Parent;
  if (!parent || !parent->doc || parent->type != XML_ELEMENT_NODE)
    throw EXMLSignaturePlacementError(QStringLiteral("no hay elemento que reciba la firma"));
  xmlDoc* doc = parent->doc;

  // What the reference covers: the whole document, or the element holding that ID.
  xmlNode* target = nullptr;
  if (!Request.Uri.isEmpty()) {
    if (!Request.Uri.startsWith(QLatin1Char('#')))
      throw EXMLSignatureError(QStringLiteral("Solo se firman referencias dentro del mismo documento"));
    // The ID after '#', in UTF-8; xmlGetID only finds attributes registered as IDs in this
    // document.
    const QByteArray id = Request.Uri.mid(1).toUtf8();
    xmlAttr* attr = xmlGetID(doc, X(id.constData()));
    target = attr ? attr->parent : nullptr;
    if (!target || target->type != XML_ELEMENT_NODE || target->doc != doc)
      throw EXMLSignatureError(QStringLiteral("La referencia %1 no está en el documento").arg(Request.Uri));
  }
  // With no target the whole document is signed, so any parent is inside it. Placing the signature
  // there without the enveloped transform would change the digested content.
  const bool inside = !target || IsInside(parent, target);
  if (inside && !Request.Enveloped)
    throw EXMLSignaturePlacementError(
        QStringLiteral("la firma quedaría dentro del contenido firmado sin la transformación envolvente"));

  // The line feed before the Signature is part of an enveloping content; the Signature itself
  // is not (the enveloped-signature transform), so the digest is taken before it is placed.
  TLineFeedBefore lineFeed(parent);
  xmlNode* signature = nullptr;
  // lineFeed is built before the try, so a failure while adding it leaves nothing to undo.
  // signature stays null until it exists, so the handlers know whether to remove it.
  try {
    // A given digest must be the raw 20-byte SHA-1. A computed one sees the new line feed but not
    // the Signature, which is not yet placed.
    if (DigestSHA1 && DigestSHA1->size() != 20)
      throw EXMLSignatureError(QStringLiteral("El digest SHA-1 dado no tiene 20 bytes"));
    const QByteArray digest =
        DigestSHA1 ? *DigestSHA1 : Sha1Digest(target ? CanonicalizarElemento(target) : CanonicalDocument(doc));

    // The XML-DSig namespace is declared as the default on Signature, so every child element is
    // written without a prefix.
    signature = xmlNewDocNode(doc, nullptr, X("Signature"), nullptr);
    if (!signature) throw EXMLSignaturePlacementError(QStringLiteral("sin memoria"));
    xmlNs* ns = xmlNewNs(signature, X(kXMLDSigNS), nullptr);
    if (!ns) {
      // Not yet linked, so it is freed here and reset to null to keep the handlers from freeing it
      // again.
      xmlFreeNode(signature);
      signature = nullptr;
      throw EXMLSignaturePlacementError(QStringLiteral("sin memoria"));
    }
    xmlSetNs(signature, ns);
    // From here on, failures are cleaned up by the handlers, which unlink and free the whole
    // Signature subtree.
    if (!xmlAddChild(parent, signature)) {
      xmlFreeNode(signature);
      signature = nullptr;
      throw EXMLSignaturePlacementError(QStringLiteral("no se pudo insertar el elemento Signature"));
    }

    xmlNode* signedInfo = AddElement(signature, ns, "SignedInfo");
    AddAlgorithm(signedInfo, ns, "CanonicalizationMethod", kAlgC14N10);
    AddAlgorithm(signedInfo, ns, "SignatureMethod", kAlgRsaSha1);
    xmlNode* reference = AddElement(signedInfo, ns, "Reference");
    const QByteArray uri = Request.Uri.toUtf8();
    if (!xmlSetProp(reference, X("URI"), X(uri.constData())))
      throw EXMLSignatureError(QStringLiteral("Sin memoria para construir la firma"));
    xmlNode* transforms = AddElement(reference, ns, "Transforms");
    // The enveloped transform comes before C14N in the Transforms list.
    if (Request.Enveloped) AddAlgorithm(transforms, ns, "Transform", kAlgEnveloped);
    AddAlgorithm(transforms, ns, "Transform", kAlgC14N10);
    CloseElement(transforms);
    AddAlgorithm(reference, ns, "DigestMethod", kAlgSha1);
    // toBase64 gives one unbroken line; SignatureValue and KeyInfo use 76-character lines.
    SetText(AddElement(reference, ns, "DigestValue"), digest.toBase64());
    CloseElement(reference);
    CloseElement(signedInfo);

    // SignedInfo is closed first so its trailing line feed is signed. Its canonical form includes
    // the namespaces in scope from Signature and from the parent's ancestors.
    const QByteArray value = FRsa->SignDigest(Sha1Digest(CanonicalizarElemento(signedInfo)));
    SetText(AddElement(signature, ns, "SignatureValue"), Base64Lines76(value).toLatin1());

    xmlNode* keyInfo = AddElement(signature, ns, "KeyInfo");
    xmlNode* keyValue = AddElement(keyInfo, ns, "KeyValue");
    xmlNode* rsaKeyValue = AddElement(keyValue, ns, "RSAKeyValue");
    SetText(AddElement(rsaKeyValue, ns, "Modulus"), FModulus);
    SetText(AddElement(rsaKeyValue, ns, "Exponent"), FExponent);
    CloseElement(rsaKeyValue);
    CloseElement(keyValue);
    xmlNode* x509Data = AddElement(keyInfo, ns, "X509Data");
    SetText(AddElement(x509Data, ns, "X509Certificate"), FCertificate);
    CloseElement(x509Data);
    CloseElement(keyInfo);
    CloseElement(signature);
  } catch (const ECryptoError& e) {
    if (signature) {
      xmlUnlinkNode(signature);
      xmlFreeNode(signature);
    }
    lineFeed.Undo();
    throw EXMLSignatureError(QStringLiteral("No se pudo calcular la firma XML: ") + e.message());
  } catch (...) {
    // Nothing is swallowed: the document is put back as it was and the failure goes on.
    if (signature) {
      xmlUnlinkNode(signature);
      xmlFreeNode(signature);
    }
    lineFeed.Undo();
    throw;
  }
  // The Signature is owned by the document, as a child of Request.Parent.
  return signature;
}

}  // namespace vorelin
