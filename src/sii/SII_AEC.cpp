/*
 * Builds an AEC file that assigns an invoice's credit. TDTEAlmacenado takes the stored DTE from
 * the database and isolates its exact bytes. Two parts, the Cesion and the DTECedido carrying
 * those bytes, are built from AEC bindings as documents of their own and signed there, then copied
 * into a cover whose DocumentoAEC is signed last. In the serialized whole, the writer's rendering
 * of the DTE is swapped back for the stored bytes, and the result is parsed again and must pass
 * all three signature checks before ComponerAEC returns it. GenerarAEC gathers the cedente,
 * certificate and stored XML, calls ComponerAEC and writes the bytes atomically with QSaveFile.
 */
#include "sii/SII_AEC.h"

#include "bindings/AEC_v10.h"
#include "bindings/DTE_v10.h"
#include "core/Certificados.h"
#include "core/Formato.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "core/VorelinSetup.h"
#include "core/VorelinTypes.h"
#include "core/XMLUtils.h"
#include "db/DAOEmpresa.h"
#include "db/ExtraccionDTE.h"
#include "model/TipoDocumento.h"
#include "platform/dialogs/Dialogos.h"
#include "platform/sql/SqlQuery.h"
#include "platform/xml/XMLChar.h"
#include "platform/xml/XMLNode.h"
#include "platform/xmlsig/XMLSignatureVerify.h"
#include "sii/CustomXMLSigner.h"

#include <QBuffer>
#include <QSaveFile>

#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <spdlog/spdlog.h>

#include <cstring>

namespace vorelin {

namespace {

// Prepended to cut-out element bytes so the parser reads them as ISO-8859-1 instead of the UTF-8
// that XML assumes without a declaration.
constexpr const char* kDeclaracionLatin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";

// Lengths of the AEC schema (SiiTypes_v10.xsd).
constexpr int kLargoRazonSocial = 100;
constexpr int kLargoDireccion = 80;
constexpr int kLargoMail = 80;
constexpr int kLargoNombre = 40;

// Throws instead of returning null, so callers can pass the node straight to libxml2.
xmlNode* NodoDeBinding(const std::shared_ptr<IXMLNode>& Binding) {
  auto* n = dynamic_cast<TXMLNode*>(Binding.get());
  if (!n || !n->Node()) throw EXMLError(QStringLiteral("Nodo XML no disponible"));
  return n->Node();
}

// First element child; text, comment and whitespace nodes are skipped. A null parent, or no
// element child, gives null.
xmlNode* PrimerElemento(xmlNode* Padre) {
  for (xmlNode* c = Padre ? Padre->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return c;
  return nullptr;
}

// Next element sibling; ExigirFirma expects a node's Signature to be found here.
xmlNode* SiguienteElemento(xmlNode* Nodo) {
  for (xmlNode* c = Nodo ? Nodo->next : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return c;
  return nullptr;
}

// Compares the local name only, so a DTE without a namespace and one in the SII namespace both
// match.
bool EsLocal(const xmlNode* n, const char* Nombre) {
  return n && n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, X(Nombre));
}

// The nodes the expression selects, with "def" bound to the SII namespace; the first one, or null.
xmlNode* PrimerNodoSeleccionado(xmlDoc* Doc, const QString& XPath) {
  // The context is freed right after evaluation; the returned node belongs to Doc, so it stays
  // valid after the XPath object is freed.
  xmlXPathContextPtr ctx = xmlXPathNewContext(Doc);
  if (!ctx) throw std::bad_alloc();
  xmlXPathRegisterNs(ctx, X("def"), X(kSIINamespace));
  const QByteArray expr = XPath.toUtf8();
  xmlXPathObjectPtr r = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.constData()), ctx);
  xmlXPathFreeContext(ctx);
  // A null result, as from a syntax error, throws; an expression that selects nothing or gives no
  // node set returns null.
  if (!r) throw EXMLError(QStringLiteral("Expresión XPath inválida: %1").arg(XPath));
  xmlNode* nodo = nullptr;
  if (r->type == XPATH_NODESET && r->nodesetval && r->nodesetval->nodeNr > 0)
    nodo = r->nodesetval->nodeTab[0];
  xmlXPathFreeObject(r);
  return nodo;
}

// One node written on its own in ISO-8859-1, as it stands inside its document.
QByteArray NodoLatin1(xmlNode* Nodo) {
  xmlBufferPtr buf = xmlBufferCreate();
  if (!buf) throw std::bad_alloc();
  xmlBufferSetAllocationScheme(buf, XML_BUFFER_ALLOC_DOUBLEIT);
  // No declaration is written, so the output is the bare element, ready to be searched for in
  // other bytes or spliced into them.
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, "ISO-8859-1", XML_SAVE_NO_DECL);
  if (!save) {
    xmlBufferFree(buf);
    throw EXMLError(QStringLiteral("No se pudo escribir el documento XML"));
  }
  const long rc = xmlSaveTree(save, Nodo);
  xmlSaveClose(save);
  // The content is copied before the buffer is freed, and a negative rc throws only after cleanup,
  // so nothing leaks either way.
  QByteArray out(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
  xmlBufferFree(buf);
  if (rc < 0) throw EXMLError(QStringLiteral("No se pudo escribir el documento XML"));
  return out;
}

// Pure ASCII reads the same in ISO-8859-1 and UTF-8, so such bytes can be relabelled with the
// Latin-1 declaration unchanged.
bool SoloAscii(const QByteArray& b) {
  for (char c : b)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool EsLatin1(const xmlChar* Codificacion) {
  if (!Codificacion) return true;  // the store reads undeclared XML as ISO-8859-1
  // Compared in upper case, so latin1 and iso-8859-1 both match.
  const QString c = QString::fromUtf8(reinterpret_cast<const char*>(Codificacion)).toUpper();
  return c == QLatin1String("ISO-8859-1") || c == QLatin1String("ISO8859-1") ||
         c == QLatin1String("ISO_8859-1") || c == QLatin1String("LATIN1") || c == QLatin1String("LATIN-1");
}

bool Empieza(const QByteArray& b, qsizetype i, const char* s) {
  // mid clamps at the end of the text, so a prefix that runs past it gives false.
  return b.mid(i, qsizetype(std::strlen(s))) == s;
}

bool EsBlanco(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The bytes of the document element: from its start tag to the end of its end tag, without the
// declaration, comments, processing instructions and white space around it. Empty when the
// text has no such shape (the caller checks the result against the parsed document).
QByteArray ElementoRaiz(const QByteArray& Texto) {
  // For a text made of an XML declaration, a newline, a comment, a newline, a DTE element and a
  // trailing newline, the first loop leaves i on the DTE's start tag and the second trims e to
  // just after its end tag.
  qsizetype i = 0;
  const qsizetype n = Texto.size();
  for (;;) {
    while (i < n && EsBlanco(Texto[i])) ++i;
    if (Empieza(Texto, i, "<?")) {
      const qsizetype f = Texto.indexOf("?>", i + 2);
      // An unterminated declaration or comment means the shape is not recognised, so empty is
      // returned.
      if (f < 0) return {};
      i = f + 2;
    } else if (Empieza(Texto, i, "<!--")) {
      const qsizetype f = Texto.indexOf("-->", i + 4);
      if (f < 0) return {};
      i = f + 3;
    } else {
      break;
    }
  }
  // A start with an exclamation mark, such as a DOCTYPE, is not taken as the document element.
  if (i >= n || Texto[i] != '<' || Empieza(Texto, i, "<!")) return {};
  qsizetype e = n;
  for (;;) {
    while (e > i && EsBlanco(Texto[e - 1])) --e;
    // Trailing comments and processing instructions are peeled off from the end, one per pass,
    // along with the whitespace between them.
    if (e - i > 3 && Texto.mid(e - 3, 3) == "-->") {
      const qsizetype a = Texto.lastIndexOf("<!--", e - 3);
      // A comment start not after i cannot belong to a comment that follows the element, so empty
      // is returned.
      if (a <= i) return {};
      e = a;
    } else if (e - i > 2 && Texto.mid(e - 2, 2) == "?>") {
      const qsizetype a = Texto.lastIndexOf("<?", e - 2);
      if (a <= i) return {};
      e = a;
    } else {
      break;
    }
  }
  // The remaining span must end with the closing bracket of the end tag; the constructor still
  // compares it with the parsed element.
  if (e <= i || Texto[e - 1] != '>') return {};
  return Texto.mid(i, e - i);
}

// Canonical form of a copy of the element as the root of a document of its own.
QByteArray CanonicaComoRaiz(xmlNode* Elemento) {
  // Both sides of the constructor's comparison go through this, so they are compared as standalone
  // roots, regardless of what surrounds them in their source.
  TXmlDocPtr copia = NewXMLDocument();
  xmlNode* raiz = xmlDocCopyNode(Elemento, copia.get(), 1);
  if (!raiz) throw std::bad_alloc();
  xmlDocSetRootElement(copia.get(), raiz);
  return CanonicalXMLUtf8(copia.get());
}

// A new document whose root is a copy of Elemento with the namespaces it has inside the AEC
// declared on it: the SII's as default (carried over by the copy) and xsi.
TXmlDocPtr EscribirComoParte(xmlNode* Elemento) {
  // The copy keeps the SII default namespace; xsi is declared only when it is not already in
  // scope.
  TXmlDocPtr doc = NewXMLDocument();
  xmlNode* raiz = xmlDocCopyNode(Elemento, doc.get(), 1);
  if (!raiz) throw std::bad_alloc();
  xmlDocSetRootElement(doc.get(), raiz);
  if (!xmlSearchNs(doc.get(), raiz, X("xsi"))) xmlNewNs(raiz, X(kXSINamespace), X("xsi"));
  return doc;
}

// Written and read back: what is signed is what a reader of the file reads.
TXmlDocPtr Releer(const QByteArray& Texto, const char* Que) {
  // Que names the part in the error text, e.g. la cesión.
  QString error;
  TXmlDocPtr doc = LoadXMLFromBytes(Texto, &error);
  if (!doc) throw EXMLError(QStringLiteral("No se pudo releer %1: %2").arg(QLatin1String(Que), error));
  return doc;
}

// The values of the stored DTE the assignment copies.
struct TValoresDTE {
  // ValoresDTE fills these from whichever header branch the DTE has, and requires TmstFirma to be
  // non-empty.
  int32_t TipoDTE = 0;
  QString RUTEmisor;
  QString RUTRecep;
  QString RznSocRecep;
  int64_t Folio = 0;
  QString FchEmis;
  int64_t MntTotal = 0;
  QString TmstFirma;
};

// The overloads let LeerEncabezado read Folio and MntTotal whatever type the header binding
// returns: integers pass through, and text is trimmed and parsed, e.g. ' 1500 ' gives 1500 while
// '15a' throws EConvertError.
int64_t ComoEntero(int64_t v) {
  return v;
}
int64_t ComoEntero(int32_t v) {
  return v;
}
int64_t ComoEntero(const QString& s) {
  int64_t v = 0;
  if (!ParseInt64(Trim(s), v))
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
  return v;
}

template <class TEncabezado>
void LeerEncabezado(const std::shared_ptr<TEncabezado>& E, TValoresDTE& V) {
  // TipoDTE is narrowed to int32_t.
  V.TipoDTE = static_cast<int32_t>(E->IdDoc()->TipoDTE());
  V.Folio = ComoEntero(E->IdDoc()->Folio());
  V.FchEmis = Trim(E->IdDoc()->FchEmis());
  V.RUTEmisor = Trim(E->Emisor()->RUTEmisor());
  V.RUTRecep = Trim(E->Receptor()->RUTRecep());
  // RznSocRecep is kept untrimmed, unlike the other text fields.
  V.RznSocRecep = E->Receptor()->RznSocRecep();
  V.MntTotal = ComoEntero(E->Totales()->MntTotal());
}

TValoresDTE ValoresDTE(const TDocumentoElectronicoXML& DTE) {
  const auto& b = DTE.DTE();
  TValoresDTE v;
  try {
    // Documento is tried first, then Liquidacion; any other DTE is read through its Exportaciones
    // header.
    const TEncabezadoDTE e = ObtenerEncabezadoDTE(b);
    if (e.Documento) {
      LeerEncabezado(e.Documento, v);
      v.TmstFirma = Trim(b->Documento()->TmstFirma());
    } else if (e.Liquidacion) {
      LeerEncabezado(e.Liquidacion, v);
      v.TmstFirma = Trim(b->Liquidacion()->TmstFirma());
    } else {
      LeerEncabezado(e.Exportaciones, v);
      v.TmstFirma = Trim(b->Exportaciones()->TmstFirma());
    }
  } catch (const Exception& ex) {
    // Exceptions from reading the header are rewrapped as EVorelinCesionInvalida and keep the
    // original message.
    throw EVorelinCesionInvalida(QStringLiteral("El DTE almacenado del documento no se puede leer: ") +
                                 ex.message());
  }
  // Required because CrearDTECedido copies this value into DocumentoDTECedido.
  if (v.TmstFirma.isEmpty())
    throw EVorelinCesionInvalida(QStringLiteral("El DTE almacenado no tiene fecha de firma (TmstFirma)"));
  return v;
}

void ExigirCedible(int32_t TipoDTE) {
  // ComponerAEC checks this first, before any part is built.
  if (!EsDTECedible(TipoDTE))
    throw EVorelinCesionInvalida(
        QStringLiteral("Solo se puede ceder el crédito de facturas electrónicas (tipos 33, 34, 43 y 46); "
                       "el DTE es de tipo %1")
            .arg(TipoDTE));
}

void ExigirFirma(xmlDoc* Doc, const QString& XPath, const TTrustAnchors& Anclas, const char* Que) {
  // The Signature must be the element immediately after the signed node; a missing node, or any
  // other element in that place, fails.
  xmlNode* firmado = PrimerNodoSeleccionado(Doc, XPath);
  xmlNode* firma = SiguienteElemento(firmado);
  if (!firmado || !EsLocal(firma, "Signature"))
    throw Exception(QStringLiteral("El AEC generado no tiene la firma de %1").arg(QLatin1String(Que)));
  TXMLVerifyRequest r;
  r.Signature = firma;
  r.Expected = firmado;
  // Only IntegrityOk is required; the anchors passed by ComponerAEC hold only the user's
  // certificate.
  const TXMLSignatureCheck c = VerifyXMLSignature(r, Anclas);
  if (!c.IntegrityOk)
    throw Exception(QStringLiteral("La firma de %1 del AEC generado no se verifica: %2")
                        .arg(QLatin1String(Que), c.IntegrityReason));
}

}  // namespace

bool EsDTECedible(int32_t TipoDTE) {
  // The same four codes that ExigirCedible's message lists; any other code is refused.
  return TipoDTE == 33 || TipoDTE == 34 || TipoDTE == 43 || TipoDTE == 46;
}

// --- The stored DTE ---------------------------------------------------------------------------

TDTEAlmacenado::TDTEAlmacenado(const QByteArray& Almacenado, TTipoDocumento Tipo, int64_t Folio) {
  QString error;
  TXmlDocPtr doc = LoadXMLFromBytes(Almacenado, &error);
  if (!doc)
    throw EVorelinCesionInvalida(QStringLiteral("El DTE almacenado del documento no se puede leer: ") +
                                 error);
  xmlNode* raiz = xmlDocGetRootElement(doc.get());
  const int32_t tipoSII = TipoDocumentoACodigoSII(Tipo);
  // Two shapes are accepted: an EnvioDTE that holds the DTE, or a DTE root in the SII namespace or
  // in none.
  if (EsElementoSII(raiz, "EnvioDTE")) {
    // An envelope stored whole: the DTE is cut out of it as the store cuts DTEs out.
    xmlNode* dte = BuscarDTEEnEnvio(raiz, tipoSII, Folio);
    if (!dte)
      throw EVorelinCesionInvalida(
          QStringLiteral("El envío almacenado no contiene el DTE del documento (tipo %1, folio %2)")
              .arg(tipoSII)
              .arg(Folio));
    // The copied DTE keeps the namespace declarations it had inside the envelope and is written
    // out in ISO-8859-1.
    TXmlDocPtr propio = CopiaDTEConNamespaces(dte);
    FBytes = NodoLatin1(xmlDocGetRootElement(propio.get()));
  } else {
    const bool enSII = EsElementoSII(raiz, "DTE");
    const bool sinNamespace = raiz && !raiz->ns && EsLocal(raiz, "DTE");
    if (!enSII && !sinNamespace)
      throw EVorelinCesionInvalida(QStringLiteral("El XML almacenado del documento no es un DTE"));
    // A UTF-8 byte order mark means the bytes are not Latin-1 even if the rest is ASCII, so they
    // are written out again.
    const bool bom = Almacenado.startsWith("\xEF\xBB\xBF");
    // The stored bytes are reused verbatim only when relabelling them as ISO-8859-1 keeps their
    // meaning: the encoding is declared Latin-1 or absent, or the text is pure ASCII.
    if (!bom && (EsLatin1(doc->encoding) || SoloAscii(Almacenado))) {
      FBytes = ElementoRaiz(Almacenado);
    } else {
      // Another encoding: the same element written in ISO-8859-1.
      FBytes = NodoLatin1(raiz);
    }
    // The bytes taken must be the stored element itself.
    QString errorCopia;
    // The cut bytes are parsed with the Latin-1 declaration, as they will be read inside the AEC,
    // and must canonicalize the same as the element parsed from the stored text.
    TXmlDocPtr copia =
        FBytes.isEmpty() ? nullptr : LoadXMLFromBytes(kDeclaracionLatin1 + FBytes, &errorCopia);
    if (!copia || CanonicaComoRaiz(xmlDocGetRootElement(copia.get())) != CanonicaComoRaiz(raiz))
      throw EVorelinCesionInvalida(
          QStringLiteral("No se pudo separar el DTE almacenado de su documento sin alterarlo"));
  }

  // FDTE is parsed from the same declared bytes that FBytes holds, so the values read from it
  // match what the AEC carries.
  FDTE = std::make_unique<TDocumentoElectronicoXML>(Tipo, Folio);
  QByteArray propio = kDeclaracionLatin1 + FBytes;
  QBuffer buffer(&propio);
  buffer.open(QIODevice::ReadOnly);
  FDTE->CopyFromStream(buffer, false);
  // Refuses a stored DTE whose type or folio differs from the document's, e.g. folio 120 stored
  // for a document with folio 121.
  if (!FDTE->DTE() || !DTECorrespondeAFolio(FDTE->DTE(), Folio, tipoSII))
    throw EVorelinCesionInvalida(
        QStringLiteral("El DTE almacenado no corresponde al documento (tipo %1, folio %2)")
            .arg(tipoSII)
            .arg(Folio));
}

TDTEAlmacenado::~TDTEAlmacenado() = default;

QByteArray LeerXMLDTEAlmacenado(TSqlConnection& Conn, int32_t FacturaID) {
  // The XML comes from the sii_dte row linked to the invoice; a missing row, a NULL column and an
  // empty blob all give the same error.
  TSqlQuery q(Conn, QStringLiteral("SELECT b.dte_dtexml FROM facturas a JOIN sii_dte b ON a.sii_dte_dte_id = "
                                   "b.dte_id WHERE a.factura_id = :factura_id"));
  q.setInt(QStringLiteral("factura_id"), FacturaID);
  q.open();
  if (!q.next() || q.isNull(QStringLiteral("dte_dtexml")))
    throw EVorelinCesionInvalida(QStringLiteral("El documento no tiene un DTE almacenado"));
  QByteArray xml = q.asBlob(QStringLiteral("dte_dtexml"));
  if (xml.isEmpty()) throw EVorelinCesionInvalida(QStringLiteral("El documento no tiene un DTE almacenado"));
  return xml;
}

std::unique_ptr<TEmpresa> DeudorDeDTE(const TDocumentoElectronicoXML& DTE) {
  const TValoresDTE v = ValoresDTE(DTE);
  // The debtor is the DTE's receiver: its RUT number, with RznSocRecep passed twice and the other
  // text fields left empty.
  return std::make_unique<TEmpresa>(TRUT(v.RUTRecep).rut(), v.RznSocRecep, v.RznSocRecep, QString(),
                                    QString(), QString(), QString());
}

// --- The parts --------------------------------------------------------------------------------

QString TextoDeclaracionJurada(const TUser& Usuario, const TEmpresa& Cesionario, const TEmpresa& Deudor) {
  // Built in full; CrearCesion truncates it to kLargoDeclaracionJurada.
  return QStringLiteral("Se declara bajo juramento que ") + Usuario.NombreCompleto +
         QStringLiteral(", RUT ") + Usuario.rut().AsString() +
         QStringLiteral(" ha puesto a disposición del cesionario ") + Cesionario.RazonSocial() +
         QStringLiteral(", RUT ") + Cesionario.RutFormato() +
         QStringLiteral(", el o los documentos donde constan ") +
         QStringLiteral("los recibos de las mercaderías entregadas o servicios prestados, ") +
         QStringLiteral("entregados por parte del deudor de la factura ") + Deudor.RazonSocial() +
         QStringLiteral(", RUT ") + Deudor.RutFormatoDTE() +
         QStringLiteral(", de acuerdo a lo establecido en la Ley N°19.983");
}

void FirmarNodoAEC(xmlDoc* Doc, const TUser& Usuario, const std::optional<TCertificateAndKey>& Certificado,
                   const QString& XPath) {
  TCustomXMLSigner firmante(Usuario.RutAsInteger(), Certificado);
  // Only the first node the expression selects is signed, by its ID attribute.
  xmlNode* nodo = PrimerNodoSeleccionado(Doc, XPath);
  if (!nodo) throw Exception(QStringLiteral("¡Nodo \"%1\" no encontrado!").arg(XPath));
  firmante.SignNode(nodo, QStringLiteral("ID"));
}

TXmlDocPtr CrearCesion(const TDTEAlmacenado& DTE, const TEmpresa& Cedente, const TEmpresa& Cesionario,
                       const TUser& Usuario, const QDateTime& Fecha, int64_t MontoCesion) {
  const TValoresDTE v = ValoresDTE(DTE.DTE());
  // A negative MontoCesion means the whole total: with MntTotal 500000, -1 cedes 500000, 0 is
  // refused and 600000 exceeds the total.
  const int64_t monto = MontoCesion < 0 ? v.MntTotal : MontoCesion;
  if (monto <= 0)
    throw EVorelinCesionInvalida(
        QStringLiteral("El monto a ceder debe ser mayor que cero (es %1)").arg(monto));
  if (monto > v.MntTotal)
    throw EVorelinCesionInvalida(QStringLiteral("El monto a ceder (%1) supera el total de la factura (%2)")
                                     .arg(monto)
                                     .arg(v.MntTotal));

  std::shared_ptr<AEC_v10::IXMLAEC> aec = AEC_v10::NewAEC();
  // The Cesion element is built inside a full AEC binding so it gets the binding's namespace; only
  // that element is kept afterwards.
  std::shared_ptr<AEC_v10::IXMLCesionDefType> cesion = aec->DocumentoAEC()->Cesiones()->Cesion()->Add();
  cesion->Set_version(QStringLiteral("1.0"));
  const auto doc = cesion->DocumentoCesion();
  doc->Set_SeqCesion(1);
  const auto id = doc->IdDTE();
  id->Set_TipoDTE(static_cast<std::uint32_t>(v.TipoDTE));
  id->Set_RUTEmisor(v.RUTEmisor);
  id->Set_RUTReceptor(v.RUTRecep);
  id->Set_Folio(v.Folio);
  id->Set_FchEmis(v.FchEmis);
  id->Set_MntTotal(v.MntTotal);

  const auto cedente = doc->Cedente();
  cedente->Set_RUT(Cedente.RutFormatoDTE());
  // Texts are cut to the schema lengths; left counts characters, not bytes.
  cedente->Set_RazonSocial(Cedente.RazonSocial().left(kLargoRazonSocial));
  cedente->Set_Direccion(Cedente.Direccion().left(kLargoDireccion));
  cedente->Set_eMail(Cedente.Email().left(kLargoMail));
  const auto autorizado = cedente->RUTAutorizado()->Add();
  autorizado->Set_RUT(Usuario.rut().AsStringDTE());
  autorizado->Set_Nombre(Usuario.NombreCompleto.left(kLargoNombre));
  cedente->Set_DeclaracionJurada(
      TextoDeclaracionJurada(Usuario, Cesionario, *DeudorDeDTE(DTE.DTE())).left(kLargoDeclaracionJurada));

  const auto cesionario = doc->Cesionario();
  cesionario->Set_RUT(Cesionario.RutFormatoDTE());
  cesionario->Set_RazonSocial(Cesionario.RazonSocial().left(kLargoRazonSocial));
  cesionario->Set_Direccion(Cesionario.Direccion().left(kLargoDireccion));
  cesionario->Set_eMail(Cesionario.Email().left(kLargoMail));

  doc->Set_MontoCesion(monto);
  // UltimoVencimiento is filled with the DTE's issue date.
  doc->Set_UltimoVencimiento(v.FchEmis);
  doc->Set_TmstCesion(DateTimeToXMLText(Fecha));

  TXmlDocPtr parte = EscribirComoParte(NodoDeBinding(cesion));
  // Written and read back so that signing works on the parsed form of this exact text.
  return Releer(XMLToBytes(parte.get(), kXMLMetodoNormal), "la cesión");
}

TXmlDocPtr CrearDTECedido(const TDTEAlmacenado& DTE) {
  const TValoresDTE v = ValoresDTE(DTE.DTE());
  std::shared_ptr<AEC_v10::IXMLAEC> aec = AEC_v10::NewAEC();
  const auto cedido = aec->DocumentoAEC()->Cesiones()->DTECedido();
  cedido->Set_version(QStringLiteral("1.0"));
  cedido->DocumentoDTECedido()->Set_TmstFirma(v.TmstFirma);

  TXmlDocPtr parte = EscribirComoParte(NodoDeBinding(cedido));
  QByteArray texto = XMLToBytes(parte.get(), kXMLMetodoNormal);
  // The DTE goes in as the bytes the store keeps, first child of DocumentoDTECedido, read in the
  // namespace context it keeps inside the AEC.
  const qsizetype documento = texto.indexOf("<DocumentoDTECedido>");
  // The search relies on the writer emitting these tags without a prefix; the DTE bytes go in
  // before TmstFirma, so they become the first child.
  const qsizetype tmst = documento < 0 ? -1 : texto.indexOf("<TmstFirma>", documento);
  if (tmst < 0) throw EXMLError(QStringLiteral("No se pudo componer el DTE cedido"));
  texto.insert(tmst, DTE.Bytes());
  TXmlDocPtr doc = Releer(texto, "el DTE cedido");
  xmlNode* primero = PrimerElemento(PrimerElemento(xmlDocGetRootElement(doc.get())));
  // After the re-read, the root's first grandchild must be the DTE, which confirms the insertion
  // landed inside DocumentoDTECedido.
  if (!EsLocal(primero, "DTE")) throw EXMLError(QStringLiteral("No se pudo componer el DTE cedido"));
  return doc;
}

// --- The whole file ---------------------------------------------------------------------------

QByteArray ComponerAEC(const TDTEAlmacenado& DTE, const TEmpresa& Cedente, const TEmpresa& Cesionario,
                       const TUser& Usuario, const std::optional<TCertificateAndKey>& Certificado,
                       const QDateTime& Momento, int64_t MontoCesion) {
  const TValoresDTE v = ValoresDTE(DTE.DTE());
  // The type and both RUTs are checked before any part is built or signed.
  ExigirCedible(v.TipoDTE);
  if (!TRUT::IsRUT(Cesionario.Rut()))
    throw EVorelinCesionInvalida(
        QStringLiteral("El RUT del cesionario (%1) no es válido").arg(Cesionario.Rut()));
  if (!TRUT::IsRUT(Cedente.Rut()))
    throw EVorelinCesionInvalida(QStringLiteral("El RUT del cedente (%1) no es válido").arg(Cedente.Rut()));

  TXmlDocPtr cesion = CrearCesion(DTE, Cedente, Cesionario, Usuario, Momento, MontoCesion);
  TXmlDocPtr cedido = CrearDTECedido(DTE);

  // The cover.
  std::shared_ptr<AEC_v10::IXMLAEC> aec = AEC_v10::NewAEC();
  aec->Set_version(QStringLiteral("1.0"));
  xmlNode* raizBinding = NodoDeBinding(aec);
  // xsi is declared on the cover root for schemaLocation; each part declares its own through
  // EscribirComoParte.
  xmlNs* xsi = xmlNewNs(raizBinding, X(kXSINamespace), X("xsi"));
  xmlNewNsProp(raizBinding, xsi, X("schemaLocation"), X("http://www.sii.cl/SiiDte AEC_v10.xsd"));
  const auto caratula = aec->DocumentoAEC()->Caratula();
  caratula->Set_version(QStringLiteral("1.0"));
  caratula->Set_RutCedente(Cedente.RutFormatoDTE());
  caratula->Set_RutCesionario(Cesionario.RutFormatoDTE());
  caratula->Set_TmstFirmaEnvio(DateTimeToXMLText(Momento));

  // The assignment, then the ceded DTE.
  FirmarNodoAEC(cesion.get(), Usuario, Certificado, QStringLiteral("//def:DocumentoCesion"));
  FirmarNodoAEC(cedido.get(), Usuario, Certificado, QStringLiteral("//def:DocumentoDTECedido"));

  // The whole: the cover read back, laid out, the two signed parts appended as they are.
  TXmlDocPtr doc = Releer(XMLToBytes(raizBinding->doc, kXMLMetodoNormal), "el AEC");
  xmlNode* raiz = xmlDocGetRootElement(doc.get());
  xmlNode* documentoAEC = PrimerElemento(raiz);
  if (!EsLocal(documentoAEC, "DocumentoAEC")) throw EXMLError(QStringLiteral("No se pudo componer el AEC"));
  // Cesiones is added empty, and line breaks are laid out before the signed parts go in, so the
  // layout pass cannot alter content that is already signed.
  xmlNode* cesiones = xmlNewChild(documentoAEC, documentoAEC->ns, X("Cesiones"), nullptr);
  AddLineBreaksExceptTED(raiz);
  // DTECedido is appended before Cesion.
  for (xmlDoc* parte : {cedido.get(), cesion.get()}) {
    xmlNode* copia = xmlDocCopyNode(xmlDocGetRootElement(parte), doc.get(), 1);
    if (!copia || !xmlAddChild(cesiones, copia)) throw std::bad_alloc();
  }
  // The outer signature comes last, over a DocumentoAEC that already contains both signed parts.
  FirmarNodoAEC(doc.get(), Usuario, Certificado, QStringLiteral("/def:AEC/def:DocumentoAEC"));

  QByteArray bytes = XMLToBytes(doc.get(), kXMLMetodoNormal);
  // The DTE as stored, in place of the writer's rendering of the same element.
  xmlNode* dte =
      PrimerElemento(PrimerNodoSeleccionado(doc.get(), QStringLiteral("//def:DocumentoDTECedido")));
  // The writer's rendering of the DTE element must appear exactly once in the output; a second
  // match would make the replacement ambiguous.
  const QByteArray escrito = NodoLatin1(dte);
  const qsizetype pos = bytes.indexOf(escrito);
  if (pos < 0 || bytes.indexOf(escrito, pos + 1) >= 0)
    throw EXMLError(QStringLiteral("No se pudo ubicar el DTE en el AEC generado"));
  // The stored bytes replace it; re-reading and verifying below shows whether the signatures still
  // hold over the swapped text.
  bytes.replace(pos, escrito.size(), DTE.Bytes());

  // What is written must verify as written.
  TXmlDocPtr leido = Releer(bytes, "el AEC generado");
  TTrustAnchors anclas;
  anclas.Add(Certificado->Certificate);
  ExigirFirma(leido.get(), QStringLiteral("//def:DocumentoCesion"), anclas, "la cesión");
  ExigirFirma(leido.get(), QStringLiteral("//def:DocumentoDTECedido"), anclas, "el DTE cedido");
  ExigirFirma(leido.get(), QStringLiteral("/def:AEC/def:DocumentoAEC"), anclas, "el documento AEC");
  return bytes;
}

bool GenerarAEC(TSqlConnection& Conn, const TDocumento& Documento, const TEmpresa* Cesionario,
                const QString& Archivo, const TUser& Usuario, const TVorelinSetup& Setup,
                const QDateTime& Momento) {
  // An invalid Momento falls back to the clock, and that one value is used for every time stamp in
  // the file.
  const QDateTime momento = Momento.isValid() ? Momento : QDateTime::currentDateTime();
  const std::unique_ptr<TEmpresa> cedente = LeerEmpresa(Conn, Setup.rut().rut());
  // Missing cedente or cesionario data is reported to the user and signalled by returning false,
  // not by an exception.
  if (!cedente || cedente->Rut() <= 0 || !Cesionario) {
    const QString texto = QStringLiteral("Información de Cesionario o Cedente incompleta");
    MostrarMensaje(texto, texto, 1,
                   QStringLiteral("Ingrese los datos del cesionario como una Empresa nueva"));
    return false;
  }
  if (!EsCedible(Documento.TipoDocumentoID()))
    throw EVorelinCesionInvalida(
        QStringLiteral("Solo se puede ceder el crédito de facturas electrónicas; el documento es %1")
            .arg(Documento.NombreDocumento()));
  if (Documento.ID() <= 0) throw EVorelinCesionInvalida(QStringLiteral("El documento no está guardado"));

  const TDTEAlmacenado dte(LeerXMLDTEAlmacenado(Conn, Documento.ID()), Documento.TipoDocumentoID(),
                           Documento.NumeroDeFolio());
  // The certificate is looked up by the user's RUT and is passed, possibly empty, to every signing
  // step.
  const std::optional<TCertificateAndKey> certificado = FindUserCertificateByRut(Usuario.rut(), true);
  const QByteArray bytes = ComponerAEC(dte, *cedente, *Cesionario, Usuario, certificado, momento);

  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves any existing file as it was.
  QSaveFile archivo(Archivo);
  if (!archivo.open(QIODevice::WriteOnly) || archivo.write(bytes) != bytes.size() || !archivo.commit())
    throw EFCreateError(QStringLiteral("No se pudo escribir el archivo de cesión %1: %2")
                            .arg(Archivo, archivo.errorString()));
  spdlog::info("AEC generado: {}", Archivo.toStdString());
  return true;
}

}  // namespace vorelin
