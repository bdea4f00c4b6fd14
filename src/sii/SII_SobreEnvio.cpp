/*
 * Builds the EnvioDTE or EnvioBOLETA envelope in three steps that run in order. EscribirSobreEnvio
 * writes the root, SetDTE and cover and normalises them. AgregarDTEAlSobre strips each DTE root of
 * its schema attributes and appends a deep copy under SetDTE. FirmarSobreEnvio rereads everything
 * canonically and signs SetDTE by its ID. BuildForSingleDoc fills the cover from one document and
 * runs the three steps.
 */
#include "sii/SII_SobreEnvio.h"

#include "model/Documento.h"
#include "sii/CustomXMLSigner.h"
#include "sii/FluentXmlBuilder.h"
#include "sii/SII_Data.h"

#include <vector>

namespace vorelin {

namespace {

const xmlChar* X(const char* s) {
  return reinterpret_cast<const xmlChar*>(s);
}

// True when the node, any of its attributes or any element below it is bound to ns; text and other
// non-element children are not searched.
bool UsaNamespace(const xmlNode* n, const xmlNs* ns) {
  if (n->ns == ns) return true;
  for (const xmlAttr* a = n->properties; a; a = a->next)
    if (a->ns == ns) return true;
  for (const xmlNode* c = n->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && UsaNamespace(c, ns)) return true;
  return false;
}

// schemaLocation (in any namespace), a plain "xsi" attribute, and the xsi declaration when
// nothing under the root uses it any more.
void QuitarAtributosEsquema(xmlNode* raiz) {
  for (xmlAttr* a = raiz->properties; a;) {
    // The next attribute is read first because xmlRemoveProp frees the current one.
    xmlAttr* siguiente = a->next;
    if (xmlStrEqual(a->name, X("schemaLocation")) || (!a->ns && xmlStrEqual(a->name, X("xsi"))))
      xmlRemoveProp(a);
    a = siguiente;
  }
  // Walking through a pointer to each link lets a declaration be cut out of the singly linked
  // nsDef list in place, the first one included.
  xmlNs** enlace = &raiz->nsDef;
  while (*enlace) {
    xmlNs* ns = *enlace;
    // The xsi declaration is dropped only when nothing under the root still refers to it, since
    // freeing a used declaration would leave dangling ns pointers.
    if (ns->prefix && xmlStrEqual(ns->prefix, X("xsi")) && !UsaNamespace(raiz, ns)) {
      *enlace = ns->next;
      ns->next = nullptr;
      xmlFreeNs(ns);
      continue;
    }
    enlace = &ns->next;
  }
}

}  // namespace

TXmlDocPtr EscribirSobreEnvio(const QString& NombreEnvio, const TCaratulaEnvio& Caratula, bool EnvioBoletas) {
  const QString raiz = EnvioBoletas ? QStringLiteral("EnvioBOLETA") : QStringLiteral("EnvioDTE");
  const QString esquema =
      QString::fromLatin1(kSIINamespace) +
      (EnvioBoletas ? QStringLiteral(" EnvioBOLETA_v11.xsd") : QStringLiteral(" EnvioDTE_v10.xsd"));
  TXmlDocPtr envio;
  {
    IFluentXmlBuilderPtr b = NewFluentXmlBuilder();
    b->AddChild(raiz);
    SetRootAttributes(*b, esquema);
    b->AddChild(QStringLiteral("SetDTE"))
        .SetAttrib(QStringLiteral("ID"), NombreEnvio)
        .AddChild(QStringLiteral("Caratula"))
        .SetAttrib(QStringLiteral("version"), QStringLiteral("1.0"))
        .Mark()
        .AddChild(QStringLiteral("RutEmisor"), Caratula.RutEmisor)
        .AddSibling(QStringLiteral("RutEnvia"), Caratula.RutEnvia)
        .AddSibling(QStringLiteral("RutReceptor"), Caratula.RutReceptor)
        .AddSibling(QStringLiteral("FchResol"), DateToXMLText(Caratula.FchResol))
        .AddSibling(QStringLiteral("NroResol"), Caratula.NroResol)
        .AddSibling(QStringLiteral("TmstFirmaEnv"), Caratula.TmstFirmaEnv);
    // One SubTotDTE per pair, in the list's order: {{33, 2}, {61, 1}} writes TpoDTE 33 with NroDTE
    // 2, then TpoDTE 61 with NroDTE 1.
    for (const auto& [tipo, cantidad] : Caratula.SubTotDTE)
      b->Mark()
          .AddSibling(QStringLiteral("SubTotDTE"))
          .AddChild(QStringLiteral("TpoDTE"), tipo)
          .AddSibling(QStringLiteral("NroDTE"), cantidad)
          .Return();
    b->Return();
    // Cloned inside the block, before the builder goes out of scope.
    envio = CloneXMLDocument(b->GetXmlDoc());
  }
  if (!envio) throw EXMLError(QStringLiteral("No se pudo escribir el sobre de envío"));
  // The reload leaves the pointer empty on failure, hence the second check.
  ReloadXMLDocument(envio, kXMLMetodoCanonico);
  if (!envio) throw EXMLError(QStringLiteral("No se pudo escribir el sobre de envío"));
  AddLineBreaksExceptTED(xmlDocGetRootElement(envio.get()));
  return envio;
}

xmlNode* NodoSetDTE(xmlDoc* Envio) {
  const TNamespaceMap mapa = CreateSIINamespaceMap();
  xmlNode* set =
      Envio ? SelectSingleNode(reinterpret_cast<xmlNode*>(Envio), QStringLiteral("//dft:SetDTE"), &mapa)
            : nullptr;
  if (!set) throw Exception(QStringLiteral("Nodo SetDTE no encontrado!"));
  return set;
}

void AgregarDTEAlSobre(xmlDoc* Envio, xmlDoc* Dte) {
  xmlNode* set = NodoSetDTE(Envio);
  xmlNode* raiz = Dte ? xmlDocGetRootElement(Dte) : nullptr;
  if (!raiz) throw EXMLError(QStringLiteral("No hay DTE que agregar al sobre de envío"));
  QuitarAtributosEsquema(raiz);
  // The copy belongs to the envelope's document; the DTE document keeps its own root, changed only
  // by the attribute removal above.
  xmlNode* copia = xmlDocCopyNode(raiz, Envio, 1);
  if (!copia || !xmlAddChild(set, copia)) {
    // A copy that was not linked into the tree is freed here.
    xmlFreeNode(copia);
    throw EXMLError(QStringLiteral("No se pudo agregar el DTE al sobre de envío"));
  }
}

void FirmarSobreEnvio(TXmlDocPtr& Envio, TCustomXMLSigner& Signer) {
  // Rereading brings the skeleton and the appended DTEs into one canonical form before the digest
  // over SetDTE is taken.
  ReloadXMLDocument(Envio, kXMLMetodoCanonico);
  if (!Envio) throw EXMLError(QStringLiteral("El sobre de envío no se pudo leer de nuevo"));
  Signer.SignNode(NodoSetDTE(Envio.get()), QStringLiteral("ID"));
}

TXmlDocPtr BuildForSingleDoc(const TSII_Data& Datos, const QDateTime& TimeStamp, const QString& NombreEnvio,
                             TCustomXMLSigner& Signer, const TDocumento& Document, xmlDoc* DocumentoXML,
                             const QString& RUTReceptor) {
  if (!Document.Emisor()) throw EVorelinDocumentoInvalido(QStringLiteral("El documento no tiene emisor"));
  TCaratulaEnvio caratula;
  caratula.RutEmisor = Document.Emisor()->RutFormatoDTE();
  caratula.RutEnvia = Signer.rut().AsStringDTE();
  caratula.RutReceptor = RUTReceptor;
  caratula.FchResol = Datos.FechaResolucion();
  caratula.NroResol = Datos.NumeroResolucion();
  caratula.TmstFirmaEnv = TimeStamp.isValid() ? TimeStamp : QDateTime::currentDateTime();
  // One DTE of the document's type: a type-33 invoice gives SubTotDTE 33 with NroDTE 1.
  caratula.SubTotDTE = {{Document.TipoDTE(), 1}};
  TXmlDocPtr envio = EscribirSobreEnvio(NombreEnvio, caratula, false);
  AgregarDTEAlSobre(envio.get(), DocumentoXML);
  FirmarSobreEnvio(envio, Signer);
  return envio;
}

}  // namespace vorelin
