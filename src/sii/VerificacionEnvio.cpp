/*
 * Checks a received SII envelope and its DTEs. The byte overload parses and hands over to the
 * document overload, which runs three checks for each DTE in envelope order (its XML signature,
 * its stamp and the SII's signature on the CAF) and then checks the envelope's signature over
 * SetDTE. Each check catches Exception and returns it as a failed result with the message, so one
 * bad DTE never stops the others. Stamp and CAF signatures are checked over markup rebuilt by
 * BytesFirmadosSII. XML signatures go to VerifyXMLSignature with the signing time read from
 * TmstFirma or TmstFirmaEnv.
 */
#include "sii/VerificacionEnvio.h"

#include "core/Formato.h"
#include "core/Utils.h"
#include "core/XMLUtils.h"
#include "platform/crypto/CryptoError.h"
#include "platform/crypto/Keys.h"
#include "platform/xml/XMLChar.h"
#include "sii/EnvioDTEReader.h"
#include "sii/SerializacionXML.h"

#include <QDir>

namespace vorelin {

namespace {

// The first element child with this local name in the XML-DSig namespace; a null parent gives
// null.
xmlNode* HijoDSig(xmlNode* parent, const char* name) {
  for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, X(name)) && c->ns &&
        xmlStrEqual(c->ns->href, X(kXMLDSigNamespace)))
      return c;
  return nullptr;
}

QString Texto(xmlNode* n) {
  return n ? NodeText(n).trimmed() : QString();
}

// False for a null node or for text ParseInt64 refuses.
bool Entero(xmlNode* n, int64_t& value) {
  return n && ParseInt64(NodeText(n).trimmed(), value);
}

QString AtributoSinNs(xmlNode* n, const char* name) {
  // libxml allocates the value, so it is converted to a QString before it is freed.
  xmlChar* v = xmlGetNoNsProp(n, X(name));
  const QString text = v ? QString::fromUtf8(reinterpret_cast<const char*>(v)) : QString();
  xmlFree(v);
  return text;
}

// Whitespace is removed first because base64 inside XML is often wrapped into lines. A decoding
// error gives an empty array, which callers treat as no signature. A character outside Latin-1
// becomes '?' and makes the decoding fail.
QByteArray Base64(xmlNode* n) {
  QByteArray compact;
  for (char c : NodeText(n).toLatin1())
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact.append(c);
  auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
  return decoded ? *decoded : QByteArray();
}

// The markup of an element as the SII signs stamp data and CAFs: no namespace declarations,
// no whitespace between the elements, empty elements as start and end tag, ISO-8859-1.
QByteArray BytesFirmadosSII(xmlNode* element) {
  // Works on a copy in a document of its own, so the received tree keeps its namespaces.
  TXmlDocPtr doc = NewXMLDocument();
  xmlNode* copia = xmlDocCopyNode(element, doc.get(), 1);
  // A failed copy is reported as std::bad_alloc.
  if (!copia) throw std::bad_alloc();
  xmlDocSetRootElement(doc.get(), copia);
  // The first pass drops every element's and attribute's namespace pointer. It uses an explicit
  // stack, so deep nesting does not deepen the call stack.
  std::vector<xmlNode*> pendientes{copia};
  while (!pendientes.empty()) {
    xmlNode* n = pendientes.back();
    pendientes.pop_back();
    if (n->type != XML_ELEMENT_NODE) continue;
    n->ns = nullptr;
    for (xmlAttr* a = n->properties; a; a = a->next) a->ns = nullptr;
    for (xmlNode* c = n->children; c; c = c->next) pendientes.push_back(c);
  }
  // The declarations go only after no element refers to them any more.
  pendientes.push_back(copia);
  while (!pendientes.empty()) {
    xmlNode* n = pendientes.back();
    pendientes.pop_back();
    if (n->type != XML_ELEMENT_NODE) continue;
    if (n->nsDef) {
      xmlFreeNsList(n->nsDef);
      n->nsDef = nullptr;
    }
    for (xmlNode* c = n->children; c; c = c->next) pendientes.push_back(c);
  }
  // Whitespace between elements is removed, so DD reads back as <DD><RE>…</RE>…</DD>, as it is
  // signed.
  RemoveBlankTextNodes(copia);
  return SerializarNodoSII(copia);
}

// A PEM holding a certificate yields that certificate's key; any other text is read as a public
// key PEM. ECryptoError from either path is caught by the caller.
TRsaKey ClaveDesdePem(const QByteArray& pem) {
  if (pem.contains("BEGIN CERTIFICATE")) return TX509Certificate::FromPem(pem).publicKey();
  return TRsaKey::FromPublicPem(pem);
}

// Null QDateTime for a missing, blank or unreadable time.
QDateTime MomentoFirma(xmlNode* n) {
  const QString texto = Texto(n);
  if (texto.isEmpty()) return {};
  try {
    return XMLTextToDateTime(texto);
  } catch (const Exception&) {
    return {};  // an unreadable time: the chain is checked at the present moment
  }
}

// Copies trust, its reason and the signer's RUT as given; Forma records which form of the document
// was checked.
TVerificacionFirma DeCheck(const TXMLSignatureCheck& check, const QString& forma) {
  TVerificacionFirma firma;
  firma.Integridad =
      check.IntegrityOk ? TResultadoVerificacion::Correcta() : TResultadoVerificacion::Fallida(check.IntegrityReason);
  firma.CadenaConfiable = check.Trusted;
  firma.MotivoCadena = check.TrustReason;
  firma.RutFirmante = check.SignerRut;
  firma.Forma = forma;
  return firma;
}

// The reason also goes to MotivoCadena, so Resumen shows it beside "no confiable", because
// CadenaConfiable stays false.
TVerificacionFirma FirmaFallida(const QString& motivo) {
  TVerificacionFirma firma;
  firma.Integridad = TResultadoVerificacion::Fallida(motivo);
  firma.MotivoCadena = motivo;
  return firma;
}

TVerificacionFirma FirmaNoVerificada(const QString& motivo) {
  TVerificacionFirma firma;
  firma.Integridad = TResultadoVerificacion::NoVerificada(motivo);
  firma.MotivoCadena = motivo;
  return firma;
}

// A null SigningTime from MomentoFirma is passed on unchanged.
TXMLSignatureCheck Verificar(xmlNode* firma, xmlNode* esperado, const QDateTime& momento,
                             const TTrustAnchors& confianza) {
  TXMLVerifyRequest request;
  request.Signature = firma;
  request.Expected = esperado;
  request.SigningTime = momento;
  return VerifyXMLSignature(request, confianza);
}

// A DTE element cut out into a document of its own; with xsi declared on its root when asked.
TXmlDocPtr Recortar(xmlNode* dte, bool conXsi) {
  TXmlDocPtr doc = NewXMLDocument();
  xmlNode* copia = xmlDocCopyNode(dte, doc.get(), 1);
  if (!copia) throw std::bad_alloc();
  xmlDocSetRootElement(doc.get(), copia);
  // On the root, xmlSearchNs sees only the copy's own declarations, so xsi is added only when the
  // DTE did not declare it itself.
  if (conXsi && !xmlSearchNs(doc.get(), copia, X("xsi"))) xmlNewNs(copia, X(kNamespaceXSI), X("xsi"));
  return doc;
}

}  // namespace

// ---- Texts -----------------------------------------------------------------------------------

QString TResultadoVerificacion::Texto() const {
  // NoVerificada, and any value outside the enumerators, fall through to the text after the
  // switch.
  switch (Estado) {
    case TEstadoVerificacion::Correcta:
      return QStringLiteral("correcta");
    case TEstadoVerificacion::Fallida:
      return QStringLiteral("fallida: ") + Motivo;
    case TEstadoVerificacion::NoVerificada:
      break;
  }
  return QStringLiteral("no verificada: ") + Motivo;
}

bool TVerificacionDTE::Integro() const {
  // A FirmaCAF that was not checked (no key configured) still counts as intact; only a failed one
  // spoils it.
  return Firma.Integridad.EsCorrecta() && Timbre.EsCorrecta() && !FirmaCAF.EsFallida();
}

QString TVerificacionDTE::Resumen() const {
  // Example: "DTE tipo 33 folio 120: firma correcta; certificado no confiable (<motivo>); timbre
  // correcta; firma del SII en el CAF no verificada: <motivo>". The five-argument arg fills %3 to
  // %7 in order, so " de <RUT>" follows the chain text directly.
  QString cadena = Firma.CadenaConfiable ? QStringLiteral("confiable") : QStringLiteral("no confiable");
  if (!Firma.CadenaConfiable && !Firma.MotivoCadena.isEmpty()) cadena += QStringLiteral(" (%1)").arg(Firma.MotivoCadena);
  return QString::fromUtf8("DTE tipo %1 folio %2: firma %3; certificado %4%5; timbre %6; firma del SII en el CAF %7")
      .arg(TipoDTE)
      .arg(Folio)
      .arg(Firma.Integridad.Texto(), cadena,
           Firma.RutFirmante.isEmpty() ? QString() : QString::fromUtf8(" de %1").arg(Firma.RutFirmante),
           Timbre.Texto(), FirmaCAF.Texto());
}

bool TVerificacionEnvio::Integro() const {
  // The envelope's signature is checked first, then each DTE; an empty DTE list does not fail.
  if (!FirmaEnvio.Integridad.EsCorrecta()) return false;
  for (const TVerificacionDTE& d : DTEs)
    if (!d.Integro()) return false;
  return true;
}

bool TVerificacionEnvio::TodoCorrecto() const {
  if (!Integro() || !FirmaEnvio.CadenaConfiable) return false;
  for (const TVerificacionDTE& d : DTEs)
    if (!d.Firma.CadenaConfiable) return false;
  return true;
}

QByteArray TClavesCAFSIIFijas::ClavePublicaCAF(int32_t IDK) const {
  // The first pair added for an IDK wins; later duplicates are never returned.
  for (const auto& [idk, pem] : FClaves)
    if (idk == IDK) return pem;
  return {};
}

TOpcionesVerificacion OpcionesVerificacionInstalacion(const QString& CarpetaBase, const IClavesCAFSII* ClavesSII) {
  TOpcionesVerificacion opciones;
  // Verificar keeps its default of true.
  opciones.Confianza = TTrustAnchors::FromFolder(TTrustAnchors::FolderOf(CarpetaBase));
  opciones.ClavesSII = ClavesSII;
  return opciones;
}

// ---- Stamp -----------------------------------------------------------------------------------

TResultadoVerificacion VerificarTimbre(xmlNode* DTE) {
  // Checks structure and algorithm first, then the CAF key and the FRMT signature, and the stamp's
  // agreement with the document only after the signature holds.
  try {
    xmlNode* rama = RamaDelDTE(DTE);
    if (!rama) return TResultadoVerificacion::Fallida(QString::fromUtf8("El DTE no tiene Documento, Liquidacion ni Exportaciones"));
    xmlNode* ted = HijoDelSII(rama, "TED");
    if (!ted) return TResultadoVerificacion::Fallida(QString::fromUtf8("El DTE no tiene timbre electrónico (TED)"));
    xmlNode* dd = HijoDelSII(ted, "DD");
    xmlNode* frmt = HijoDelSII(ted, "FRMT");
    if (!dd || !frmt) return TResultadoVerificacion::Fallida(QString::fromUtf8("El timbre no tiene datos (DD) o firma (FRMT)"));
    // The attribute is shortened to 40 characters in the message, so a long value cannot flood the
    // reason.
    if (AtributoSinNs(frmt, "algoritmo") != QLatin1String("SHA1withRSA"))
      return TResultadoVerificacion::Fallida(
          QString::fromUtf8("El algoritmo de la firma del timbre no es SHA1withRSA: %1")
              .arg(AtributoSinNs(frmt, "algoritmo").left(40)));
    xmlNode* da = HijoDelSII(HijoDelSII(dd, "CAF"), "DA");
    xmlNode* rsapk = HijoDelSII(da, "RSAPK");
    if (!rsapk) return TResultadoVerificacion::Fallida(QString::fromUtf8("El timbre no trae el CAF con su clave pública (RSAPK)"));
    TRsaKey clave;
    try {
      clave = RsaPublicKeyFromValue(Base64(HijoDelSII(rsapk, "M")), Base64(HijoDelSII(rsapk, "E")));
    } catch (const ECryptoError&) {
      return TResultadoVerificacion::Fallida(QString::fromUtf8("La clave pública del CAF del timbre no es válida"));
    }
    const QByteArray firma = Base64(frmt);
    // An empty or undecodable FRMT fails without calling the verifier.
    if (firma.isEmpty() || !VerifyRsaSha1(clave, BytesFirmadosSII(dd), firma))
      return TResultadoVerificacion::Fallida(
          QString::fromUtf8("La firma del timbre (FRMT) no corresponde a sus datos con la clave del CAF"));

    // The stamp speaks of this document, and its CAF authorises it.
    xmlNode* encabezado = HijoDelSII(rama, "Encabezado");
    xmlNode* idDoc = HijoDelSII(encabezado, "IdDoc");
    const QString re = Texto(HijoDelSII(dd, "RE"));
    int64_t td = 0, f = 0, tipo = 0, folio = 0, tdCaf = 0, desde = 0, hasta = 0;
    // Compared case-insensitively, so a check digit written as "k" matches "K".
    if (re.compare(Texto(HijoDelSII(HijoDelSII(encabezado, "Emisor"), "RUTEmisor")), Qt::CaseInsensitive) != 0)
      return TResultadoVerificacion::Fallida(QString::fromUtf8("El emisor del timbre (%1) no es el del documento").arg(re.left(20)));
    // Both numbers must parse and be equal; text that cannot be read fails just as a mismatch
    // does.
    if (!Entero(HijoDelSII(dd, "TD"), td) || !Entero(HijoDelSII(idDoc, "TipoDTE"), tipo) || td != tipo)
      return TResultadoVerificacion::Fallida(QString::fromUtf8("El tipo de documento del timbre no es el del documento"));
    if (!Entero(HijoDelSII(dd, "F"), f) || !Entero(HijoDelSII(idDoc, "Folio"), folio) || f != folio)
      return TResultadoVerificacion::Fallida(QString::fromUtf8("El folio del timbre no es el del documento"));
    // The CAF inside the stamp must belong to the stamp's issuer and document type.
    if (Texto(HijoDelSII(da, "RE")).compare(re, Qt::CaseInsensitive) != 0 || !Entero(HijoDelSII(da, "TD"), tdCaf) ||
        tdCaf != td)
      return TResultadoVerificacion::Fallida(QString::fromUtf8("El CAF del timbre es de otro emisor o de otro tipo de documento"));
    xmlNode* rango = HijoDelSII(da, "RNG");
    // Inclusive range: with D=1 and H=100, folio 100 passes and folio 101 fails.
    if (!Entero(HijoDelSII(rango, "D"), desde) || !Entero(HijoDelSII(rango, "H"), hasta) || f < desde || f > hasta)
      return TResultadoVerificacion::Fallida(
          QString::fromUtf8("El folio %1 está fuera del rango autorizado por el CAF del timbre").arg(f));
    return TResultadoVerificacion::Correcta();
  } catch (const Exception& e) {
    return TResultadoVerificacion::Fallida(QString::fromUtf8("El timbre no se pudo verificar: ") + e.message());
  }
}

// A CAF without DA or FRMA fails before any key is looked for. A missing or unusable configured
// key gives NotVerificada, not Fallida, so Integro still holds.
TResultadoVerificacion VerificarFirmaCAF(xmlNode* DTE, const IClavesCAFSII* ClavesSII) {
  try {
    xmlNode* caf = HijoDelSII(HijoDelSII(HijoDelSII(RamaDelDTE(DTE), "TED"), "DD"), "CAF");
    xmlNode* da = HijoDelSII(caf, "DA");
    xmlNode* frma = HijoDelSII(caf, "FRMA");
    if (!da || !frma) return TResultadoVerificacion::Fallida(QString::fromUtf8("El timbre no trae el CAF con su firma (FRMA)"));
    if (!ClavesSII)
      return TResultadoVerificacion::NoVerificada(QString::fromUtf8("no hay clave pública del SII configurada"));
    int64_t idk = 0;
    if (!Entero(HijoDelSII(da, "IDK"), idk))
      return TResultadoVerificacion::Fallida(QString::fromUtf8("El CAF del timbre no indica la clave del SII (IDK)"));
    const QByteArray pem = ClavesSII->ClavePublicaCAF(static_cast<int32_t>(idk));
    // A PEM that is empty or whitespace only counts as no key configured.
    if (pem.trimmed().isEmpty())
      return TResultadoVerificacion::NoVerificada(
          QString::fromUtf8("no hay clave pública del SII configurada para el IDK %1").arg(idk));
    TRsaKey clave;
    try {
      clave = ClaveDesdePem(pem);
    } catch (const ECryptoError&) {
      // A configured key that cannot be read leaves the check not done rather than failing the
      // document.
      return TResultadoVerificacion::NoVerificada(
          QString::fromUtf8("la clave pública del SII configurada para el IDK %1 no es válida").arg(idk));
    }
    const QByteArray firma = Base64(frma);
    // The wrong algorithm, an empty signature or a mismatch all give the same failure.
    if (AtributoSinNs(frma, "algoritmo") != QLatin1String("SHA1withRSA") || firma.isEmpty() ||
        !VerifyRsaSha1(clave, BytesFirmadosSII(da), firma))
      return TResultadoVerificacion::Fallida(QString::fromUtf8("La firma del SII sobre el CAF (FRMA) no es válida"));
    return TResultadoVerificacion::Correcta();
  } catch (const Exception& e) {
    return TResultadoVerificacion::Fallida(QString::fromUtf8("La firma del CAF no se pudo verificar: ") + e.message());
  }
}

// ---- Signatures ------------------------------------------------------------------------------

TVerificacionFirma VerificarFirmaDTE(xmlNode* DTE, const TTrustAnchors& Confianza) {
  // The DTE must be a DTE branch with an XML-DSig Signature child; the signing time comes from the
  // branch's TmstFirma.
  try {
    xmlNode* rama = RamaDelDTE(DTE);
    if (!rama) return FirmaFallida(QString::fromUtf8("El DTE no tiene Documento, Liquidacion ni Exportaciones"));
    if (!HijoDSig(DTE, "Signature")) return FirmaFallida(QString::fromUtf8("El DTE no está firmado"));
    const QDateTime momento = MomentoFirma(HijoDelSII(rama, "TmstFirma"));
    // A standalone DTE is its own root, so only the in-place form applies.
    if (DTE == xmlDocGetRootElement(DTE->doc))
      return DeCheck(Verificar(HijoDSig(DTE, "Signature"), rama, momento, Confianza), QString::fromUtf8("en su lugar"));

    // Cut out as it was signed; the first form that verifies counts, else the first one's reason.
    TVerificacionFirma primera;
    const struct {
      bool ConXsi;
      const char* Forma;
    } formas[] = {{false, "en el DTE recortado"}, {true, "en el DTE recortado, con xsi declarado"}};
    for (const auto& forma : formas) {
      // Each form is a fresh copy, so declaring xsi for the second form does not touch the first.
      TXmlDocPtr recorte = Recortar(DTE, forma.ConXsi);
      xmlNode* raiz = xmlDocGetRootElement(recorte.get());
      const TVerificacionFirma r =
          DeCheck(Verificar(HijoDSig(raiz, "Signature"), RamaDelDTE(raiz), momento, Confianza), QString::fromUtf8(forma.Forma));
      // Example: if the cut-out without xsi fails and the one with xsi verifies, the second result
      // is returned and records that form.
      if (r.Integridad.EsCorrecta()) return r;
      // Keeps the first failure that carries a reason, so the reported reason comes from the plain
      // cut-out when it has one.
      if (primera.Integridad.Motivo.isEmpty()) primera = r;
    }
    const TVerificacionFirma enLugar =
        DeCheck(Verificar(HijoDSig(DTE, "Signature"), rama, momento, Confianza), QString::fromUtf8("en su lugar"));
    // In place is tried last; when it fails too, the cut-out's reason is returned.
    return enLugar.Integridad.EsCorrecta() ? enLugar : primera;
  } catch (const Exception& e) {
    return FirmaFallida(QString::fromUtf8("La firma del DTE no se pudo verificar: ") + e.message());
  }
}

TVerificacionEnvio VerificarEnvio(xmlDoc* Envio, const TOpcionesVerificacion& Opciones) {
  TVerificacionEnvio v;
  xmlNode* raiz = Envio ? xmlDocGetRootElement(Envio) : nullptr;
  // Anything but an SII EnvioDTE root gives a failed envelope signature and no DTE entries.
  if (!EsElementoDelSII(raiz, "EnvioDTE")) {
    v.FirmaEnvio = FirmaFallida(QString::fromUtf8("El documento no es un envío de DTE (EnvioDTE)"));
    return v;
  }
  for (xmlNode* dte : DTEsDelEnvio(raiz)) {
    TVerificacionDTE d;
    xmlNode* idDoc = HijoDelSII(HijoDelSII(RamaDelDTE(dte), "Encabezado"), "IdDoc");
    // Type and folio are read even when checking is off, and set to 0 when they cannot be read, so
    // every entry can still be listed.
    if (!Entero(HijoDelSII(idDoc, "TipoDTE"), d.TipoDTE)) d.TipoDTE = 0;
    if (!Entero(HijoDelSII(idDoc, "Folio"), d.Folio)) d.Folio = 0;
    if (!Opciones.Verificar) {
      d.Firma = FirmaNoVerificada(QString::fromUtf8("verificación desactivada"));
      d.Timbre = d.FirmaCAF = TResultadoVerificacion::NoVerificada(QString::fromUtf8("verificación desactivada"));
    } else {
      d.Firma = VerificarFirmaDTE(dte, Opciones.Confianza);
      d.Timbre = VerificarTimbre(dte);
      d.FirmaCAF = VerificarFirmaCAF(dte, Opciones.ClavesSII);
    }
    v.DTEs.push_back(std::move(d));
  }
  if (!Opciones.Verificar) {
    v.FirmaEnvio = FirmaNoVerificada(QString::fromUtf8("verificación desactivada"));
    return v;
  }
  // The envelope signature is checked after the DTEs, over SetDTE, in place.
  try {
    xmlNode* set = HijoDelSII(raiz, "SetDTE");
    xmlNode* firma = HijoDSig(raiz, "Signature");
    if (!set)
      v.FirmaEnvio = FirmaFallida(QString::fromUtf8("El envío no tiene SetDTE"));
    else if (!firma)
      v.FirmaEnvio = FirmaFallida(QString::fromUtf8("El envío no está firmado"));
    else
      v.FirmaEnvio = DeCheck(Verificar(firma, set, MomentoFirma(HijoDelSII(HijoDelSII(set, "Caratula"), "TmstFirmaEnv")),
                                       Opciones.Confianza),
                             QString::fromUtf8("en su lugar"));
  } catch (const Exception& e) {
    v.FirmaEnvio = FirmaFallida(QString::fromUtf8("La firma del envío no se pudo verificar: ") + e.message());
  }
  return v;
}

TVerificacionEnvio VerificarEnvio(const QByteArray& Envio, const TOpcionesVerificacion& Opciones) {
  QString error;
  TXmlDocPtr doc = LoadXMLFromBytes(Envio, &error);
  // A parse failure fills only FirmaEnvio with the parser's reason; DTEs stays empty.
  if (!doc) {
    TVerificacionEnvio v;
    v.FirmaEnvio = FirmaFallida(QString::fromUtf8("El envío no se pudo leer: ") + error);
    return v;
  }
  return VerificarEnvio(doc.get(), Opciones);
}

}  // namespace vorelin
