/*
 * Writes and signs the SII envelope around DTEs that are already signed, without ever holding a
 * tree of the whole envelope. Componer is the one path every public builder takes. It builds the
 * cover from the items, writes a skeleton with EscribirEsqueleto, serialises it and parses it
 * again, then appends each DTE's bytes after the skeleton's text. As it goes, a SHA-1 is fed with
 * the canonical form each piece takes inside SetDTE. The signer receives that digest and signs the
 * reparsed skeleton's SetDTE, and its Signature element is serialised and appended.
 */
#include "sii/SII_DTE_Set.h"

#include "core/VorelinTypes.h"
#include "model/Documento.h"
#include "platform/crypto/Digest.h"
#include "platform/xml/XMLChar.h"
#include "sii/CustomXMLSigner.h"
#include "sii/EnvioDTEReader.h"
#include "sii/FirmaXMLPreparada.h"
#include "sii/FluentXmlBuilder.h"
#include "sii/SII_DTE.h"
#include "sii/SII_Data.h"
#include "sii/SerializacionXML.h"

#include <QList>
#include <QPair>

#include <algorithm>

namespace vorelin {

namespace {

// Applies the same test QuitarAtributosEsquema uses; when it is false, the DTE is serialised
// directly, with no copy and no change.
bool TieneAtributosEsquema(const xmlNode* raiz) {
  for (const xmlAttr* a = raiz->properties; a; a = a->next)
    if (xmlStrEqual(a->name, X("schemaLocation")) || (!a->ns && xmlStrEqual(a->name, X("xsi")))) return true;
  return false;
}

// The schema location (in any namespace) and a plain "xsi" attribute: what a stored DTE's root
// may carry that belongs to a standalone file. The DTE's signature does not cover its root's
// attributes; its namespace declarations it does cover, and they are left alone.
void QuitarAtributosEsquema(xmlNode* raiz) {
  // The next pointer is read before xmlRemoveProp frees the attribute, so the walk goes on past
  // each removed one.
  for (xmlAttr* a = raiz->properties; a;) {
    xmlAttr* siguiente = a->next;
    if (xmlStrEqual(a->name, X("schemaLocation")) || (!a->ns && xmlStrEqual(a->name, X("xsi")))) xmlRemoveProp(a);
    a = siguiente;
  }
}

// Searches the whole document through the SII namespace map under the prefix "dft"; a null
// document and a missing SetDTE both throw.
xmlNode* NodoSetDTE(xmlDoc* Envio) {
  const TNamespaceMap mapa = CreateSIINamespaceMap();
  xmlNode* set =
      Envio ? SelectSingleNode(reinterpret_cast<xmlNode*>(Envio), QStringLiteral("//dft:SetDTE"), &mapa) : nullptr;
  if (!set) throw Exception(QStringLiteral("Nodo SetDTE no encontrado!"));
  return set;
}

// The values of the Caratula element, filled by Componer from the signer, the resolution data and
// the items.
struct TCaratula {
  QString RutEmisor;
  QString RutEnvia;
  QString RutReceptor;
  QDate FchResol;
  int32_t NroResol = 0;
  QDateTime TmstFirmaEnv;
  QList<QPair<int32_t, int32_t>> SubTotDTE;  // (TpoDTE, NroDTE) in order of first appearance
};

// The root with its SII attributes, SetDTE with its ID and the cover; copied, read back in
// canonical form and with a line feed before every element.
TXmlDocPtr EscribirEsqueleto(const QString& NombreEnvio, const TCaratula& Caratula, bool EnvioBoletas) {
  // EnvioBoletas picks both the root name and the schema written into xsi:schemaLocation, as the
  // namespace, a space and the file name.
  const QString raiz = EnvioBoletas ? QStringLiteral("EnvioBOLETA") : QStringLiteral("EnvioDTE");
  const QString esquema = QString::fromLatin1(kSIINamespace) +
                          (EnvioBoletas ? QStringLiteral(" EnvioBOLETA_v11.xsd") : QStringLiteral(" EnvioDTE_v10.xsd"));
  TXmlDocPtr envio;
  {
    IFluentXmlBuilderPtr b = NewFluentXmlBuilder();
    // The namespaces a DTE declares when it is signed (DeclararNamespacesSII), and no other:
    // one more declaration here would enter the canonical form of every DTE in place.
    b->AddChild(raiz)
        .SetAttrib(QStringLiteral("version"), QStringLiteral("1.0"))
        .SetAttrib(QStringLiteral("xsi:schemaLocation"), esquema)
        .SetAttrib(QStringLiteral("xmlns"), QString::fromLatin1(kSIINamespace))
        .SetAttrib(QStringLiteral("xmlns:xsi"), QString::fromLatin1(kNamespaceXSI));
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
    // Each pair becomes one SubTotDTE with TpoDTE and NroDTE children, in the list's order.
    for (const auto& [tipo, cantidad] : Caratula.SubTotDTE)
      b->Mark()
          .AddSibling(QStringLiteral("SubTotDTE"))
          .AddChild(QStringLiteral("TpoDTE"), tipo)
          .AddSibling(QStringLiteral("NroDTE"), cantidad)
          .Return();
    b->Return();
    // Cloned while the builder still exists, so the returned document does not depend on it after
    // the block ends.
    envio = CloneXMLDocument(b->GetXmlDoc());
  }
  // The canonical reload and the added line feeds give the layout that Componer serialises and
  // then cuts at the closing SetDTE tag; a null result at either step throws.
  if (envio) ReloadXMLDocument(envio, kXMLMetodoCanonico);
  if (!envio) throw EXMLError(QString::fromUtf8("No se pudo escribir el sobre de envío"));
  AddLineBreaksExceptTED(xmlDocGetRootElement(envio.get()));
  return envio;
}

// Searches backwards from the last child and skips text nodes such as line feeds, so whitespace
// after the signature does not hide it.
xmlNode* UltimoHijoElemento(xmlNode* n) {
  for (xmlNode* c = n ? n->last : nullptr; c; c = c->prev)
    if (c->type == XML_ELEMENT_NODE) return c;
  return nullptr;
}

}  // namespace

// ---- Base ---------------------------------------------------------------------------------------

TSII_DTE_Set_Base::TSII_DTE_Set_Base(const TSII_Data* sii_data, const QDateTime& TimeStamp)
    : FRutReceptor(QString::fromLatin1(kRutReceptorSII)), FSII_Data(sii_data), FTimeStamp(TimeStamp) {}

TSII_DTE_Set_Base::~TSII_DTE_Set_Base() = default;

namespace {

// Actuales is the count already held: with 2,000 held, the next addition throws and the message
// names DTE 2001.
void ExigirCupo(int Actuales) {
  if (Actuales >= kMaximoDTEPorSobre)
    throw EVorelinSobreExcedido(
        QString::fromUtf8("Un envío admite a lo más %1 DTE: el DTE número %2 no se puede agregar")
            .arg(kMaximoDTEPorSobre)
            .arg(Actuales + 1));
}

}  // namespace

// The check calls the virtual NumeroDTE, so in TSII_DTE_Set the builders added with Add count
// toward the same limit. A null or non-DTE document is accepted here and refused only when
// Componer runs.
void TSII_DTE_Set_Base::AddXmlDoc(int32_t TipoDTE, xmlDoc* XMLDoc) {
  ExigirCupo(NumeroDTE());
  FItems.push_back({XMLDoc, TipoDTE});
}

// The issuer is the company in the resolution data and the receiver is FRutReceptor.
// CambiarDocumentos is false, so a caller's DTE with schema attributes is copied, not changed.
QByteArray TSII_DTE_Set_Base::BuildXML(const QString& NombreEnvio, TCustomXMLSigner& signer, const QDate&,
                                       bool EnvioBoletas) {
  if (FItems.empty()) throw Exception(QString::fromUtf8("No se puede crear un Set DTE vacío"));
  if (!FSII_Data || !FSII_Data->empresa())
    throw EVorelinDocumentoInvalido(QString::fromUtf8("No hay empresa emisora para el envío"));
  return Componer(FItems, NombreEnvio, signer, EnvioBoletas, FSII_Data->empresa()->RutFormatoDTE(), FRutReceptor,
                  false);
}

// The written bytes are parsed again, so the tree matches exactly what BuildXML produced; a parse
// failure carries the parser's message.
TXmlDocPtr TSII_DTE_Set_Base::Build(const QString& NombreEnvio, TCustomXMLSigner& signer, const QDate& FechaHoy,
                                    bool EnvioBoletas) {
  QString error;
  TXmlDocPtr doc = LoadXMLFromBytes(BuildXML(NombreEnvio, signer, FechaHoy, EnvioBoletas), &error);
  if (!doc) throw EXMLError(QString::fromUtf8("El envío escrito no se pudo leer: ") + error);
  return doc;
}

// Ignores FItems: exactly one item, never a receipt envelope, the issuer from the document and the
// receiver from the parameter. CambiarDocumentos is true, so schema attributes are stripped from
// DocumentoXML itself.
QByteArray TSII_DTE_Set_Base::BuildForSingleDocXML(const QString& NombreEnvio, TCustomXMLSigner& signer,
                                                   const TDocumento& Document, xmlDoc* DocumentoXML,
                                                   const QString& RUTReceptor) {
  if (!Document.Emisor()) throw EVorelinDocumentoInvalido(QStringLiteral("El documento no tiene emisor"));
  return Componer({{DocumentoXML, Document.TipoDTE()}}, NombreEnvio, signer, false, Document.Emisor()->RutFormatoDTE(),
                  RUTReceptor, true);
}

TXmlDocPtr TSII_DTE_Set_Base::BuildForSingleDoc(const QString& NombreEnvio, TCustomXMLSigner& signer,
                                                const TDocumento& Document, xmlDoc* DocumentoXML,
                                                const QString& RUTReceptor) {
  QString error;
  TXmlDocPtr doc =
      LoadXMLFromBytes(BuildForSingleDocXML(NombreEnvio, signer, Document, DocumentoXML, RUTReceptor), &error);
  if (!doc) throw EXMLError(QString::fromUtf8("El envío escrito no se pudo leer: ") + error);
  return doc;
}

QByteArray TSII_DTE_Set_Base::Componer(const std::vector<TSII_DTE_Set_Item>& Items, const QString& NombreEnvio,
                                       TCustomXMLSigner& signer, bool EnvioBoletas, const QString& RutEmisor,
                                       const QString& RutReceptor, bool CambiarDocumentos) const {
  if (Items.empty()) throw Exception(QString::fromUtf8("No se puede crear un Set DTE vacío"));
  // Reached only with more items than the limit, and it makes ExigirCupo throw: 2,005 items give
  // ExigirCupo(2004), whose message names DTE 2005.
  if (Items.size() > static_cast<size_t>(kMaximoDTEPorSobre)) ExigirCupo(static_cast<int>(Items.size()) - 1);
  if (!FSII_Data) throw EVorelinDocumentoInvalido(QString::fromUtf8("No hay datos de resolución del SII para el envío"));

  TCaratula caratula;
  caratula.RutEmisor = RutEmisor;
  caratula.RutEnvia = signer.rut().AsStringDTE();
  caratula.RutReceptor = RutReceptor;
  caratula.FchResol = FSII_Data->FechaResolucion();
  caratula.NroResol = FSII_Data->NumeroResolucion();
  // An invalid stored timestamp means the current clock, read once per envelope.
  caratula.TmstFirmaEnv = FTimeStamp.isValid() ? FTimeStamp : QDateTime::currentDateTime();
  // Counts per type in order of first appearance: items of types 33, 61, 33 give (33, 2) and then
  // (61, 1).
  for (const TSII_DTE_Set_Item& item : Items) {
    auto it = std::find_if(caratula.SubTotDTE.begin(), caratula.SubTotDTE.end(),
                           [&](const auto& p) { return p.first == item.TipoDTE; });
    if (it == caratula.SubTotDTE.end())
      caratula.SubTotDTE.append({item.TipoDTE, 1});
    else
      ++it->second;
  }

  // The skeleton as written, and as a reader sees it.
  TXmlDocPtr esqueleto = EscribirEsqueleto(NombreEnvio, caratula, EnvioBoletas);
  const QByteArray textoEsqueleto = SerializarXMLSII(esqueleto.get());
  // The written tree is freed before the reparse, so only one skeleton tree is alive at a time.
  esqueleto.reset();
  QString error;
  TXmlDocPtr leido = LoadXMLFromBytes(textoEsqueleto, &error);
  if (!leido) throw EXMLError(QString::fromUtf8("El sobre de envío no se pudo leer de nuevo: ") + error);
  xmlNode* set = NodoSetDTE(leido.get());
  // corte is where the closing tag starts in the written text; everything before it is kept
  // verbatim, and the DTEs fill the gap.
  const QByteArray finSet = "</SetDTE>";
  const qsizetype corte = textoEsqueleto.lastIndexOf(finSet);
  // The bare skeleton's canonical SetDTE, without its closing tag, is the digest's first input;
  // the tag itself is fed after every DTE.
  QByteArray canonico = CanonicalizarElemento(set);
  if (corte < 0 || !canonico.endsWith(finSet))
    throw EXMLError(QString::fromUtf8("El sobre de envío no tiene la forma esperada"));
  canonico.chop(finSet.size());

  TDigest digest(TDigest::Algorithm::Sha1);
  digest.update(canonico);
  QByteArray envio = textoEsqueleto.left(corte);
  // One-based; used only to name the failing document in messages.
  int numero = 0;
  for (const TSII_DTE_Set_Item& item : Items) {
    ++numero;
    xmlNode* raiz = item.XMLDoc ? xmlDocGetRootElement(item.XMLDoc) : nullptr;
    if (!raiz || !xmlStrEqual(raiz->name, X("DTE")))
      throw EVorelinDocumentoInvalido(QString::fromUtf8("El documento %1 del envío no es un DTE").arg(numero));
    QByteArray bytes;
    // Three cases: without schema attributes the DTE is serialised as is; with them and
    // CambiarDocumentos it is stripped in the caller's tree; otherwise a deep copy is stripped.
    if (!TieneAtributosEsquema(raiz)) {
      bytes = SerializarNodoSII(raiz);
    } else if (CambiarDocumentos) {
      QuitarAtributosEsquema(raiz);
      bytes = SerializarNodoSII(raiz);
    } else {
      // The caller's DTE stays as it is; the envelope takes a copy without those attributes.
      TXmlDocPtr copia(xmlCopyDoc(item.XMLDoc, 1));
      if (!copia) throw std::bad_alloc();
      QuitarAtributosEsquema(xmlDocGetRootElement(copia.get()));
      bytes = SerializarNodoSII(xmlDocGetRootElement(copia.get()));
    }
    // The DTE read back from its bytes, canonicalised as it stands inside SetDTE.
    TXmlDocPtr dte = LoadXMLFromBytes(bytes, &error);
    if (!dte)
      throw EVorelinDocumentoInvalido(
          QString::fromUtf8("El DTE %1 del envío no forma un XML válido: %2").arg(numero).arg(error));
    // The digest takes each DTE in the same order as its bytes are written, and the line feed
    // after it matches the one written after each DTE.
    digest.update(CanonicalizarComoHijoDe(xmlDocGetRootElement(dte.get()), set));
    digest.update("\n", 1);
    // Reserved once, assuming every DTE is the size of the first plus a line feed, with 8,192
    // bytes more.
    if (numero == 1) envio.reserve(envio.size() + (bytes.size() + 1) * static_cast<qsizetype>(Items.size()) + 8192);
    envio += bytes;
    envio += '\n';
  }
  digest.update(finSet);

  // The signature over SetDTE, made beside the skeleton (the same root, so the same namespaces
  // in scope of SignedInfo) and written after SetDTE.
  signer.SignNodeConDigest(set, QStringLiteral("ID"), digest.final());
  // The Signature must be the last element child of the root; anything else there is reported as a
  // failure.
  xmlNode* firma = UltimoHijoElemento(xmlDocGetRootElement(leido.get()));
  if (!firma || !xmlStrEqual(firma->name, X("Signature")))
    throw EXMLError(QString::fromUtf8("La firma del sobre de envío no quedó en su lugar"));
  envio += finSet;
  envio += '\n';
  // Only the Signature subtree is serialised from the skeleton; the cover was already written as
  // part of the skeleton's text.
  envio += SerializarNodoSII(firma);
  envio += '\n';
  envio += "</";
  envio += EnvioBoletas ? "EnvioBOLETA" : "EnvioDTE";
  envio += ">\n";
  return envio;
}

// ---- Set of DTE builders --------------------------------------------------------------------------

TSII_DTE_Set::TSII_DTE_Set(const TSII_Data* sii_data, const QDateTime& TimeStamp)
    : TSII_DTE_Set_Base(sii_data, TimeStamp) {}

TSII_DTE_Set::~TSII_DTE_Set() = default;

// The builder is neither owned nor built here; BuildXML builds it if it still has no XML.
void TSII_DTE_Set::Add(TSII_DTE* dte) {
  if (!dte) throw EVorelinDocumentoInvalido(QString::fromUtf8("No hay DTE que agregar al envío"));
  ExigirCupo(NumeroDTE());
  FSet.push_back(dte);
}

// Makes a fresh list on each call, FItems first and then FSet, and leaves both members unchanged.
QByteArray TSII_DTE_Set::BuildXML(const QString& NombreEnvio, TCustomXMLSigner& signer, const QDate& FechaHoy,
                                  bool EnvioBoletas) {
  if (FItems.empty() && FSet.empty()) throw Exception(QString::fromUtf8("No se puede crear un Set DTE vacío"));
  std::vector<TSII_DTE_Set_Item> items = FItems;
  items.reserve(FItems.size() + FSet.size());
  for (TSII_DTE* dte : FSet) {
    // Only builders without XML are built, so a builder built earlier keeps its signed DTE.
    if (!dte->XMLDoc()) dte->Build(signer);
    items.push_back({dte->XMLDoc(), dte->TipoDTE()});
  }
  (void)FechaHoy;
  if (!Datos() || !Datos()->empresa())
    throw EVorelinDocumentoInvalido(QString::fromUtf8("No hay empresa emisora para el envío"));
  return Componer(items, NombreEnvio, signer, EnvioBoletas, Datos()->empresa()->RutFormatoDTE(), RUTReceptor(), false);
}

}  // namespace vorelin
