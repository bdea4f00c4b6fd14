/*
 * Finds the DTE of a folio and SII type in a parsed XML document, and writes the signed
 * single-document envelope of an issued document. BuscarNodoDTE first tries the envelope search.
 * When that fails with another Exception, it reads the root as a lone DTE through
 * NormalizarRaizDTE, which rewrites the root's namespaces and attributes in place.
 * CreateXmlFileFromDoc builds the envelope in an in-memory buffer from a copy of the stored DTE as
 * it was signed. SaveXmlFileFromDoc copies that buffer into a file block by block and replaces the
 * file only at commit.
 */
#include "sii/SII_BusquedaDTE.h"

#include "base/ArchivoPrivado.h"
#include "core/Certificados.h"
#include "core/Formato.h"
#include "core/VorelinSetup.h"
#include "core/VorelinTypes.h"
#include "core/XMLUtils.h"
#include "db/ExtraccionDTE.h"
#include "model/DocumentoElectronicoXML.h"
#include "model/FactoryDocumento.h"
#include "platform/xml/XMLChar.h"
#include "sii/CustomXMLSigner.h"
#include "sii/SII_DTE.h"
#include "sii/SII_DTE_Set.h"
#include "sii/SII_Data.h"

#include <QIODevice>
#include <QSaveFile>

#include <vector>

namespace vorelin {

namespace {

// The order matters: RamaDTE returns the first branch present, so a DTE holding both Documento and
// Liquidacion is read through Documento.
const char* const kRamas[] = {"Documento", "Liquidacion", "Exportaciones"};

// The first branch a DTE element holds, Documento before Liquidacion before Exportaciones.
xmlNode* RamaDTE(xmlNode* dte) {
  for (const char* rama : kRamas)
    if (xmlNode* r = HijoSII(dte, rama)) return r;
  return nullptr;
}

// The text is trimmed before parsing, so " 33 " equals 33; a null node or text that does not parse
// as an integer gives false.
bool EnteroIgual(xmlNode* n, int64_t esperado) {
  int64_t v = 0;
  return n && ParseInt64(NodeText(n).trimmed(), v) && v == esperado;
}

// Both TipoDTE and Folio of the first branch's Encabezado/IdDoc must parse and match.
bool CorrespondeAFolio(xmlNode* dte, int64_t Folio, int64_t TipoDTE) {
  xmlNode* idDoc = HijoSII(HijoSII(RamaDTE(dte), "Encabezado"), "IdDoc");
  return idDoc && EnteroIgual(HijoSII(idDoc, "TipoDTE"), TipoDTE) &&
         EnteroIgual(HijoSII(idDoc, "Folio"), Folio);
}

// An absent attribute gives the same empty text as an empty one, so callers test xmlHasProp first
// when that difference matters.
QString Atributo(const xmlNode* n, const char* nombre) {
  xmlChar* v = xmlGetProp(n, X(nombre));
  const QString texto = v ? QString::fromUtf8(reinterpret_cast<const char*>(v)) : QString();
  xmlFree(v);
  return texto;
}

// Every DTE element of the document with a branch (any of the three) whose ID is Id.
int ContarDTEConID(xmlNode* n, const QString& Id, xmlNode*& encontrado) {
  int cuenta = 0;
  for (xmlNode* c = n->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (EsElementoSII(c, "DTE")) {
      for (const char* rama : kRamas) {
        xmlNode* r = HijoSII(c, rama);
        if (r && xmlHasProp(r, X("ID")) && Atributo(r, "ID") == Id) {
          ++cuenta;
          encontrado = c;
          break;
        }
      }
    }
    // Every element child is searched, DTE elements included, so nested DTEs count too; encontrado
    // ends as the last match in document order.
    cuenta += ContarDTEConID(c, Id, encontrado);
  }
  return cuenta;
}

// Accepts the document node itself or any node inside it.
xmlDoc* DocumentoDe(xmlNode* Node) {
  if (!Node) return nullptr;
  if (Node->type == XML_DOCUMENT_NODE) return reinterpret_cast<xmlDoc*>(Node);
  return Node->doc;
}

}  // namespace

// Nodo is cleared before parsing, so a stream that does not parse leaves it null; exceptions from
// the search still reach the caller, with Doc already set.
bool BuscarDTEEnStream(QIODevice& Stream, TXmlDocPtr& Doc, xmlNode*& Nodo, int64_t Folio, int64_t TipoDTE,
                       int64_t RutEmisor) {
  Nodo = nullptr;
  Doc = LoadXMLFromStream(Stream);
  if (!Doc) return false;
  Nodo = BuscarNodoDTE(reinterpret_cast<xmlNode*>(Doc.get()), Folio, TipoDTE, RutEmisor);
  return Nodo != nullptr;
}

// An envelope that holds no DTE of this folio and type is reported as such rather than retried as
// a single DTE.
xmlNode* BuscarNodoDTE(xmlNode* Node, int64_t Folio, int64_t TipoDTE, int64_t RutEmisor) {
  try {
    return BuscarDTEEnEnvioDOM(Node, Folio, TipoDTE, RutEmisor);
  } catch (const EVorelinDTENoObtenidoDesdeDocumento&) {
    throw;
  } catch (const Exception&) {
    // Not an envelope, or its node could not be told apart: the document is a single DTE or
    // nothing usable, which NormalizarRaizDTE tells.
  }
  return NormalizarRaizDTE(DocumentoDe(Node), Folio, TipoDTE, RutEmisor);
}

xmlNode* BuscarDTEEnEnvioDOM(xmlNode* Node, int64_t Folio, int64_t TipoDTE, int64_t /*RutEmisor*/) {
  xmlDoc* doc = DocumentoDe(Node);
  xmlNode* raiz = doc ? xmlDocGetRootElement(doc) : nullptr;
  if (!EsElementoSII(raiz, "EnvioDTE"))
    throw EVorelinDocumentoInvalido(QStringLiteral("Documento no reconocido"));
  xmlNode* elegido = nullptr;
  // Only direct children of SetDTE are checked, and the first match wins; an envelope without
  // SetDTE matches nothing and raises the not-obtained error.
  for (xmlNode* dte = HijoSII(raiz, "SetDTE") ? HijoSII(raiz, "SetDTE")->children : nullptr; dte && !elegido;
       dte = dte->next)
    if (EsElementoSII(dte, "DTE") && CorrespondeAFolio(dte, Folio, TipoDTE)) elegido = dte;
  if (!elegido)
    throw EVorelinDTENoObtenidoDesdeDocumento(QStringLiteral("DTE no pudo ser obtenido desde XML asignado"));
  // The DTE is returned only when its identifier names it alone in the whole document.
  xmlNode* rama = RamaDTE(elegido);
  const QString id = Atributo(rama, "ID");
  xmlNode* encontrado = nullptr;
  // A branch without an ID attribute counts 0 and is refused. Example: two DTEs whose branches
  // share one ID give cuenta 2 and raise; BuscarNodoDTE then tries NormalizarRaizDTE, which
  // refuses the EnvioDTE root.
  const int cuenta =
      xmlHasProp(rama, X("ID")) ? ContarDTEConID(reinterpret_cast<xmlNode*>(doc), id, encontrado) : 0;
  if (cuenta != 1 || encontrado != elegido)
    throw EVorelinNodoDTENoEncontrado(
        QStringLiteral("No se pudo encontrar nodo correspondiente al documento"));
  return elegido;
}

xmlNode* NormalizarRaizDTE(xmlDoc* Document, int64_t Folio, int64_t TipoDTE, int64_t /*RutEmisor*/) {
  xmlNode* raiz = Document ? xmlDocGetRootElement(Document) : nullptr;
  // A DTE root without namespace or in the SII namespace is accepted; any other namespace is
  // refused before anything changes.
  if (!raiz || !xmlStrEqual(raiz->name, X("DTE")) ||
      (raiz->ns && !xmlStrEqual(raiz->ns->href, X(kSIINamespace))))
    throw EVorelinDTENoObtenidoDesdeDocumento(
        QString::fromUtf8("Documento XML provisto no es un DTE válido (nodo raíz: %1)").arg(NodeName(raiz)));

  // Every attribute of the root goes, and only version and the schema location are put back below.
  xmlFreePropList(raiz->properties);
  raiz->properties = nullptr;
  xmlNs* sii = nullptr;
  xmlNs* xsi = nullptr;
  for (xmlNs* ns = raiz->nsDef; ns; ns = ns->next) {
    if (!ns->prefix && xmlStrEqual(ns->href, X(kSIINamespace))) sii = ns;
    if (ns->prefix && xmlStrEqual(ns->prefix, X("xsi")) && xmlStrEqual(ns->href, X(kXSINamespace))) xsi = ns;
  }
  // Reuses a default SII declaration, else the root's own unprefixed namespace, else declares a
  // new one.
  if (!sii) sii = raiz->ns && !raiz->ns->prefix ? raiz->ns : xmlNewNs(raiz, X(kSIINamespace), nullptr);
  if (!xsi) xsi = xmlNewNs(raiz, X(kXSINamespace), X("xsi"));
  bool sig = false;
  for (xmlNs* ns = raiz->nsDef; ns; ns = ns->next)
    sig = sig || (ns->prefix && xmlStrEqual(ns->prefix, X("sig")));
  // A sig prefix already declared with any address is left as it is.
  if (!sig) xmlNewNs(raiz, X(kXMLDSigNamespace), X("sig"));
  if (!sii || !xsi)
    throw EXMLError(QStringLiteral("No se pudo asignar el espacio de nombres del SII al DTE"));
  xmlNewNsProp(raiz, xsi, X("schemaLocation"), X("http://www.sii.cl/SiiDte DTE_v10.xsd"));
  xmlNewProp(raiz, X("version"), X("1.0"));
  // Iterative walk over all elements: those already in a namespace keep it, and only those without
  // are placed in the SII's.
  std::vector<xmlNode*> pendientes{raiz};
  while (!pendientes.empty()) {
    xmlNode* n = pendientes.back();
    pendientes.pop_back();
    if (!n->ns) n->ns = sii;
    for (xmlNode* c = n->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) pendientes.push_back(c);
  }
  // The folio check runs after the rewrite, so a document refused here keeps the new namespaces
  // and attributes.
  if (!CorrespondeAFolio(raiz, Folio, TipoDTE))
    throw EVorelinDTENoObtenidoDesdeDocumento(QStringLiteral("Folio y tipo de documento XML no concuerda"));
  return raiz;
}

std::optional<TCertificateAndKey> CertificadoDelUsuario(const TRUT& Rut) {
  return FindUserCertificateByRut(Rut, true);
}

std::unique_ptr<QBuffer> CreateXmlFileFromDoc(const TDocumento& DocumentoAEnviar, const QString& NombreEnvio,
                                              const QString& RUTReceptor, const TRUT& RutUsuario,
                                              const TVorelinSetup* Setup, const TBuscadorCertificado& Buscar,
                                              const QDateTime& TimeStamp) {
  // A null Buscar counts as no certificate found.
  std::optional<TCertificateAndKey> certificado = Buscar ? Buscar(RutUsuario) : std::nullopt;
  if (!certificado)
    throw Exception(QString::fromUtf8("No se encuentró un certificado digital para el rut ") +
                    RutUsuario.AsString() + QStringLiteral(" instalado en este equipo"));
  // TipoDTE 0 and negative codes mean the document has no SII code.
  if (DocumentoAEnviar.TipoDTE() < 1)
    throw EVorelinTipoDocumentoDesconocido(QStringLiteral("Documento no es un DTE"));
  const std::unique_ptr<TDocumentoElectronico> parte = DocumentoAEnviar.CloneDTE();
  const auto* xml = dynamic_cast<const TDocumentoElectronicoXML*>(parte.get());
  if (!xml) throw Exception(QStringLiteral("DocumentoAEnviar.CloneDTE retorna nulo"));
  if (!Setup || !DocumentoAEnviar.Emisor()) throw Exception(QStringLiteral("SII_Data no se pudo crear"));
  const TSII_Data datos(DocumentoAEnviar.Emisor(), Setup->FechaResolucion, Setup->AutorizadoDesde,
                        Setup->NumeroResolucion);
  xmlNode* dte = xml->NodoDocumento();
  // NodoDocumento may be the branch rather than the DTE element; its parent is taken then.
  if (dte && !xmlStrEqual(dte->name, X("DTE"))) dte = dte->parent;
  if (!dte || dte->type != XML_ELEMENT_NODE)
    throw EVorelinDOMNoAsignado(QStringLiteral("DOM DTE no asignado a Documento"));
  // The envelope carries the DTE as it was signed, so its signature still verifies.
  TXmlDocPtr copia = CopiaDTETalComoSeFirmo(dte);
  TCustomXMLSigner signer(RutUsuario.rut(), std::move(certificado));
  TSII_DTE_Set sobre(&datos, TimeStamp);
  auto stream = std::make_unique<QBuffer>();
  stream->setData(sobre.BuildForSingleDocXML(NombreEnvio, signer, DocumentoAEnviar, copia.get(), RUTReceptor));
  // setData leaves the position at 0, which is where the caller starts reading.
  stream->open(QIODevice::ReadWrite);
  return stream;
}

bool SaveXmlFileFromDoc(const QString& NombreEnvio, const TDocumento& Documento, const QString& FileName,
                        const QString& RUTReceptor, const TRUT& RutUsuario, const TVorelinSetup* Setup,
                        const TBuscadorCertificado& Buscar, const QDateTime& TimeStamp) {
  std::unique_ptr<QBuffer> stream =
      CreateXmlFileFromDoc(Documento, NombreEnvio, RUTReceptor, RutUsuario, Setup, Buscar, TimeStamp);
  if (!stream) throw Exception(QStringLiteral("CreateXmlFileFromDoc retorna nulo"));
  // QSaveFile writes to a temporary file and replaces FileName only at commit; when an exception
  // leaves before commit, the existing file stays untouched.
  QSaveFile file(FileName);
  QString error;
  if (!AbrirArchivoPrivado(file, error))
    throw EInOutError(QStringLiteral("No se pudo crear el archivo %1: %2").arg(FileName, error));
  stream->seek(0);
  // Blocks of 1 MiB (1 << 20 = 1048576 bytes); a short write of any block raises at once.
  constexpr qint64 kBloque = 1 << 20;
  while (!stream->atEnd()) {
    const QByteArray bloque = stream->read(kBloque);
    if (file.write(bloque) != bloque.size())
      throw EInOutError(
          QStringLiteral("No se pudo escribir el archivo %1: %2").arg(FileName, file.errorString()));
  }
  if (!file.commit())
    throw EInOutError(
        QStringLiteral("No se pudo escribir el archivo %1: %2").arg(FileName, file.errorString()));
  return true;
}

}  // namespace vorelin
