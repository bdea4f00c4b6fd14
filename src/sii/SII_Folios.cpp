/*
 * Loads a folio authorization file (CAF) from a path, a caller's stream or bytes, and exposes its
 * fields. Load reads the bytes into a libxml2 DOM as ISO-8859-1 and re-serialises it to UTF-8 for
 * the CAF binding. It then checks RE against the company RUT given to the constructor and verifies
 * FRMA over the canonical DA with the SII public key chosen by IDK. Most getters read through the
 * binding (FCAF), while CAF(), TieneClavePrivada and the signature check walk the DOM (FDOM)
 * directly. Each constructor ends in Load, so a constructed object has passed the RUT check.
 */
#include "sii/SII_Folios.h"

#include "bindings/CAF.h"
#include "core/RUT.h"
#include "core/Utils.h"
#include "core/VorelinTypes.h"
#include "platform/crypto/Keys.h"
#include "platform/crypto/X509.h"
#include "platform/xml/XMLChar.h"
#include "platform/xml/XMLValue.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>

#include <libxml/c14n.h>
#include <libxml/parser.h>

namespace vorelin {

namespace {

// Looks only at direct children and returns the first match. A null parent gives null, so chained
// lookups such as CAF then DA need no check between steps.
xmlNode* ChildElement(xmlNode* parent, const char* name) {
  if (!parent) return nullptr;
  for (xmlNode* c = parent->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, X(name))) return c;
  return nullptr;
}

void RemoveWhitespaceText(xmlNode* node) {
  for (xmlNode* c = node->children; c;) {
    // Saved before unlinking, since freeing c makes c->next unreadable. Only blank text nodes are
    // removed; the function recurses into elements and leaves all other node kinds alone.
    xmlNode* next = c->next;
    if (c->type == XML_TEXT_NODE && xmlIsBlankNode(c)) {
      xmlUnlinkNode(c);
      xmlFreeNode(c);
    } else if (c->type == XML_ELEMENT_NODE) {
      RemoveWhitespaceText(c);
    }
    c = next;
  }
}

// UTF-8 to ISO-8859-1 (the DOM was read as ISO-8859-1, so nothing falls outside).
QByteArray Latin1(const QByteArray& utf8) {
  return QString::fromUtf8(utf8).toLatin1();
}

// The canonical form of DA without whitespace between its elements, in ISO-8859-1.
QByteArray SignedBytesOfDA(xmlNode* da) {
  // The copy lives in a document of its own, so stripping whitespace leaves FDOM unchanged and
  // canonicalisation covers DA alone.
  std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(xmlNewDoc(X("1.0")), xmlFreeDoc);
  xmlNode* copy = xmlDocCopyNode(da, doc.get(), 1);
  if (!copy) throw Exception(QStringLiteral("Sin memoria"));
  xmlDocSetRootElement(doc.get(), copy);
  RemoveWhitespaceText(copy);
  xmlChar* out = nullptr;
  // Canonical XML 1.0 of the whole copy, without comments and with no inclusive namespace list.
  const int len = xmlC14NDocDumpMemory(doc.get(), nullptr, XML_C14N_1_0, nullptr, 0, &out);
  if (len < 0) throw Exception(QStringLiteral("No se pudo obtener la forma canónica de DA"));
  QByteArray bytes(reinterpret_cast<const char*>(out), len);
  xmlFree(out);
  // Canonicalisation yields UTF-8; the signature is checked over these bytes converted back to
  // ISO-8859-1.
  return Latin1(bytes);
}

}  // namespace

TSII_Folios::TSII_Folios(const QString& Path, int32_t RUT)
    : FRUTAsStringDTE(TRUT::RutAsStringFormatoDTE(RUT)) {
  // A missing file and one that cannot be opened give the same message.
  auto file = std::make_unique<QFile>(Path);
  if (!file->exists() || !file->open(QIODevice::ReadOnly))
    throw EVorelinArchivoFoliosNoEncontrado(QStringLiteral("No se puede abrir el archivo \"%1\"").arg(Path));
  // FOwnStream owns the file or buffer this object creates, and FStream points to whichever stream
  // Load reads.
  FOwnStream = std::move(file);
  FStream = FOwnStream.get();
  Load();
}

// The caller keeps ownership of Stream and must keep it alive for this object's lifetime.
TSII_Folios::TSII_Folios(QIODevice* Stream, int32_t RUT)
    : FStream(Stream), FRUTAsStringDTE(TRUT::RutAsStringFormatoDTE(RUT)) {
  Load();
}

TSII_Folios::TSII_Folios(const QByteArray& Datos, int32_t RUT)
    : FRUTAsStringDTE(TRUT::RutAsStringFormatoDTE(RUT)) {
  auto buffer = std::make_unique<QBuffer>();
  buffer->setData(Datos);
  buffer->open(QIODevice::ReadOnly);
  FOwnStream = std::move(buffer);
  FStream = FOwnStream.get();
  Load();
}

TSII_Folios::~TSII_Folios() = default;

void TSII_Folios::Load() {
  if (!FStream) throw Exception(QStringLiteral("Error obteniendo file stream para documento folios"));

  // The DOM, read as ISO-8859-1 whatever the file declares; no network, entities or DTDs.
  QByteArray data;
  // A closed or unseekable stream leaves data empty. The parse below then fails with the format
  // error, instead of reading from the stream's current position.
  if (FStream->isOpen() && FStream->seek(0)) data = FStream->readAll();
  // XML_PARSE_IGNORE_ENC makes the given ISO-8859-1 override any encoding the file declares.
  FDOM.reset(xmlReadMemory(data.constData(), static_cast<int>(data.size()), nullptr, "ISO-8859-1",
                           XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!FDOM || !xmlDocGetRootElement(FDOM.get()))
    throw EVorelinCAFInvalido(
        QStringLiteral("Error abriendo documento XML; verifique que el formato sea correcto"));

  // The binding reads the same DOM from memory (UTF-8), never from a file.
  QString re;
  try {
    xmlChar* utf8 = nullptr;
    int len = 0;
    xmlDocDumpMemoryEnc(FDOM.get(), &utf8, &len, "UTF-8");
    const QByteArray text(reinterpret_cast<const char*>(utf8), len);
    xmlFree(utf8);
    FCAF = ::CAF::LoadAUTORIZACIONFromXML(text);
    // Reading RE inside the try makes a binding failure here report as an invalid CAF format as
    // well.
    re = FCAF->CAF()->DA()->RE();
  } catch (const Exception&) {
    throw EVorelinCAFInvalido(QStringLiteral("Formato de Documento de Autorización de Folios inválido"));
  }
  // An exact text comparison with the constructor's RUT in DTE format; any difference in
  // formatting fails.
  if (re != FRUTAsStringDTE)
    throw EVorelinCAFInvalido(
        QStringLiteral("Rut en archivo de folios (%1) distinto a rut de la empresa (%2)")
            .arg(re, FRUTAsStringDTE));

  // A signature found Invalida throws only when the configured keys ask for rejection.
  // SinVerificar never throws; the state and description stay for the caller.
  VerificarFirmaSII();
  if (FEstadoFirma == TEstadoFirmaSII::Invalida && ClavesPublicasSII().RechazarFirmaInvalida)
    throw EVorelinCAFInvalido(FDescripcionFirma);
  // Set only after every check above has passed.
  FLoaded = true;
}

// Every way out sets both FEstadoFirma and FDescripcionFirma. A missing IDK, a missing key or an
// unreadable key gives SinVerificar; once a key is loaded, the result is Valida or Invalida.
void TSII_Folios::VerificarFirmaSII() {
  const TClavesSII claves = ClavesPublicasSII();
  int32_t idk = 0;
  try {
    idk = IDK();
  } catch (const Exception&) {
    FEstadoFirma = TEstadoFirmaSII::SinVerificar;
    FDescripcionFirma = QStringLiteral("Firma del SII no verificada: el archivo de folios no indica su IDK");
    return;
  }
  const QByteArray pem = claves.Clave(idk);
  if (pem.trimmed().isEmpty()) {
    FEstadoFirma = TEstadoFirmaSII::SinVerificar;
    FDescripcionFirma =
        QStringLiteral("Firma del SII no verificada: no hay clave pública del SII para el IDK %1").arg(idk);
    return;
  }
  TRsaKey key;
  try {
    // The PEM may hold either a certificate, whose public key is taken, or a bare RSA public key.
    key = pem.contains("BEGIN CERTIFICATE") ? TX509Certificate::FromPem(pem).publicKey()
                                            : TRsaKey::FromPublicPem(pem);
  } catch (const Exception&) {
    FEstadoFirma = TEstadoFirmaSII::SinVerificar;
    FDescripcionFirma =
        QStringLiteral("Firma del SII no verificada: la clave pública del SII para el IDK %1 no es válida")
            .arg(idk);
    return;
  }
  // A CAF without DA or FRMA is reported as Invalida, not SinVerificar.
  xmlNode* cafNode = ChildElement(xmlDocGetRootElement(FDOM.get()), "CAF");
  xmlNode* da = ChildElement(cafNode, "DA");
  xmlNode* frma = ChildElement(cafNode, "FRMA");
  bool valid = false;
  if (da && frma) {
    xmlChar* content = xmlNodeGetContent(frma);
    const QByteArray signature = QByteArray::fromBase64(QByteArray(reinterpret_cast<const char*>(content)));
    xmlFree(content);
    xmlChar* algorithm = xmlGetProp(frma, X("algoritmo"));
    // Only the exact SHA1withRSA algorithm is accepted. Any other algorithm, a missing attribute
    // or an empty decoded signature makes the result invalid without attempting verification.
    const bool sha1rsa = algorithm && xmlStrEqual(algorithm, X("SHA1withRSA"));
    xmlFree(algorithm);
    valid = sha1rsa && !signature.isEmpty() && VerifyRsaSha1(key, SignedBytesOfDA(da), signature);
  }
  FEstadoFirma = valid ? TEstadoFirmaSII::Valida : TEstadoFirmaSII::Invalida;
  FDescripcionFirma = valid ? QStringLiteral("Firma del SII verificada")
                            : QStringLiteral("La firma del SII en el archivo de folios no es válida");
}

// Unlike the binding getters, this checks that the root is AUTORIZACION and returns null when it
// is not; before Load it throws.
xmlNode* TSII_Folios::CAF() const {
  if (!FDOM) throw Exception(QStringLiteral("Código de autorización no ha sido cargado"));
  xmlNode* root = xmlDocGetRootElement(FDOM.get());
  if (!root || !xmlStrEqual(root->name, X("AUTORIZACION"))) return nullptr;
  return ChildElement(root, "CAF");
}

QString TSII_Folios::RUT() const {
  return FCAF->CAF()->DA()->RE();
}
QString TSII_Folios::RazonSocial() const {
  return FCAF->CAF()->DA()->RS();
}
uint32_t TSII_Folios::TipoDTE() const {
  return FCAF->CAF()->DA()->TD();
}
// The binding reads D and H as 32-bit numbers; the range is read from their text as 64-bit
// numbers with the binding's own conversion rules and messages.
int64_t TSII_Folios::RangoMin() const {
  return xmlvalue::ToInt64(
      std::optional<QString>(FCAF->CAF()->DA()->RNG()->ChildNodes().Nodes(QStringLiteral("D"))->Text()));
}
int64_t TSII_Folios::RangoMax() const {
  return xmlvalue::ToInt64(
      std::optional<QString>(FCAF->CAF()->DA()->RNG()->ChildNodes().Nodes(QStringLiteral("H"))->Text()));
}
QDate TSII_Folios::Fecha() const {
  const QString fa = FCAF->CAF()->DA()->FA();
  // yyyy-mm-dd only (ParseFechaISO also takes other forms).
  if (fa.size() != 10 || fa[4] != QLatin1Char('-') || fa[7] != QLatin1Char('-'))
    throw EConvertError(QStringLiteral("'%1' no es una fecha válida").arg(fa));
  return ParseFechaISO(fa);
}
int32_t TSII_Folios::IDK() const {
  return FCAF->CAF()->DA()->IDK();
}
QString TSII_Folios::PK_Modulo() const {
  return FCAF->CAF()->DA()->RSAPK()->M();
}
QString TSII_Folios::PK_Exponente() const {
  return FCAF->CAF()->DA()->RSAPK()->E();
}
QString TSII_Folios::FRMA() const {
  return FCAF->CAF()->FRMA()->Text();
}
QString TSII_Folios::AlgoritmoFRMA() const {
  return FCAF->CAF()->FRMA()->algoritmo();
}
// Read from the DOM rather than the binding; an RSASK holding only whitespace counts as absent.
// PrivateKey checks this first, so a missing key raises a CAF error.
bool TSII_Folios::TieneClavePrivada() const {
  xmlNode* root = FDOM ? xmlDocGetRootElement(FDOM.get()) : nullptr;
  xmlNode* rsask = ChildElement(root, "RSASK");
  if (!rsask) return false;
  xmlChar* content = xmlNodeGetContent(rsask);
  const bool tiene = content && !QByteArray(reinterpret_cast<const char*>(content)).trimmed().isEmpty();
  xmlFree(content);
  return tiene;
}
QString TSII_Folios::PrivateKey() const {
  if (!TieneClavePrivada())
    throw EVorelinCAFInvalido(QStringLiteral("El CAF no contiene la clave privada (RSASK)"));
  return FCAF->RSASK();
}
QString TSII_Folios::PublicKey() const {
  return FCAF->RSAPUBK();
}

// The date argument is ignored. The result is true whenever FA is well formed, and a malformed FA
// raises EConvertError instead of returning false.
bool TSII_Folios::Valido(QDate) const {
  (void)Fecha();
  return true;
}

}  // namespace vorelin
