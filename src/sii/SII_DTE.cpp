// The DTE builder: the object, the build sequence with its steps and failure report, the
// identifier, the date checks, the stamp, the line breaks, the signature and the schema check.
// The blocks of the header and the repeated blocks are written in SII_DTE_Bloques.cpp.

#include "sii/SII_DTE.h"

#include "core/Formato.h"
#include "core/Utils.h"
#include "core/VorelinTypes.h"
#include "model/Documento.h"
#include "model/DocumentoElectronicoXML.h"
#include "model/FactoryDocumento.h"
#include "model/NotaCredito.h"
#include "platform/xml/XMLChar.h"
#include "sii/CustomXMLSigner.h"
#include "sii/EnvioDTEReader.h"
#include "sii/FluentXmlBuilder.h"
#include "sii/SII_DTE_Internos.h"
#include "sii/SII_Data.h"
#include "sii/SII_Esquemas.h"
#include "sii/SII_Internos.h"
#include "sii/SII_Timbre.h"
#include "sii/SerializacionXML.h"

namespace vorelin {

namespace {

// The earliest and latest dates the SII accepts on a document and on its due date.
const QDate kPrimeraFechaDocumento(2003, 4, 1);
const QDate kPrimeraFechaVencimiento(2002, 8, 1);
const QDate kUltimaFecha(2050, 12, 31);

QString Fecha(const QDate& d) {
  return FormatoFecha(false, d);
}

}  // namespace

namespace dte_detalle {

bool EsBoleta(const TDocumento& d) {
  const TTipoDocumento t = d.TipoDocumentoID();
  return t == tdBoleta || t == tdBoletaExenta || t == tdBoletaElectronica || t == tdBoletaExentaElectronica;
}

bool EsExportacion(const TDocumento& d) {
  const TTipoDocumento t = d.TipoDocumentoID();
  return t == tdFacturaExportacionElectronica || t == tdNotaDebitoExportacionElectronica ||
         t == tdNotaCreditoExportacionElectronica;
}

QString Primeros(const QString& Texto, int Largo) {
  // The first Largo UTF-16 units, as the system counts characters; a pair cut in two would
  // leave a character no XML can hold, so its first half goes too.
  if (Texto.size() <= Largo) return Texto;
  qsizetype n = Largo;
  if (n > 0 && Texto.at(n - 1).isHighSurrogate()) --n;
  return Texto.left(n);
}

}  // namespace dte_detalle

using namespace dte_detalle;

// ---- Object -----------------------------------------------------------------------------------

TSII_DTE::TSII_DTE(const TSII_Data* sii_data, const TDocumento* doc, const TDocumento* refdoc,
                   TSII_Timbre* timbre, const QDateTime& FechaActual, const QDateTime& TimeStamp,
                   bool LiberarTimbre)
    : FDoc(doc),
      FSII_Data(sii_data),
      FRefDoc(refdoc),
      FLiberarTimbre(LiberarTimbre),
      FTimbre(timbre),
      FFechaActual(FechaActual),
      FTimeStamp(TimeStamp) {}

TSII_DTE::~TSII_DTE() {
  FXMLDoc.reset();
  if (FLiberarTimbre) delete FTimbre;
}

xmlDoc* TSII_DTE::GetXMLDoc() {
  return FXMLDoc.get();
}

int32_t TSII_DTE::GetTipoDTE() const {
  if (!FDoc) throw Exception(QStringLiteral("No hay documento para generar DTE"));
  const int32_t tipo = FDoc->TipoDTE();
  if (tipo < 0)
    throw Exception(QStringLiteral("Documento ") + FDoc->ShortDescription() +
                    QStringLiteral(" no tiene interfaz DTE asociada."));
  return tipo;
}

QString TSII_DTE::GetRutEmisor() const {
  if (!FDoc || !FDoc->Emisor())
    throw EVorelinDocumentoInvalido(QStringLiteral("El documento no tiene emisor"));
  return FDoc->Emisor()->RutFormatoDTE();
}

QByteArray TSII_DTE::XMLBytes() {
  xmlDoc* doc = GetXMLDoc();
  if (!doc) throw EXMLError(QStringLiteral("El DTE aún no ha sido generado"));
  return SerializarXMLSII(doc);
}

QString TSII_DTE::IdDocumento(int32_t TipoDTE, int64_t Folio) {
  // The pattern F%.3d%.8d, with the folio whole: a folio above 2^31 keeps all its digits.
  const auto conCeros = [](int64_t v, int ancho) {
    const QString digitos = QString::number(v < 0 ? -v : v).rightJustified(ancho, QLatin1Char('0'));
    return v < 0 ? QStringLiteral("-") + digitos : digitos;
  };
  return QStringLiteral("F") + conCeros(TipoDTE, 3) + conCeros(Folio, 8);
}

bool TSII_DTE::IncluyeMontos() const {
  if (!FDoc) return true;
  if (dynamic_cast<const TNotaDebito*>(FDoc)) {
    const auto* referida = dynamic_cast<const TNotaCredito*>(FRefDoc);
    if (!referida || referida->Motivo() != mnCorrigeTexto) return true;
    for (const auto& a : FDoc->Attachments()) {
      int64_t codigo = 0;
      if (!ParseInt64(a->TipoDocRef(), codigo) || codigo < INT32_MIN || codigo > INT32_MAX) continue;
      try {
        const TTipoDocumento tipo = CodigoSIIATipoDocumento(static_cast<int32_t>(codigo));
        if (tipo == tdNotaCredito || tipo == tdNotaCreditoElectronica) return false;
      } catch (const EDocumentoSIISinEquivalenciaInterna&) {
        // A type without internal kind is not a credit note: the next reference decides.
        continue;
      }
    }
    return true;
  }
  if (const auto* nota = dynamic_cast<const TNotaCredito*>(FDoc)) return nota->Motivo() != mnCorrigeTexto;
  return true;
}

// ---- Build -------------------------------------------------------------------------------------

void TSII_DTE::Build(TCustomXMLSigner& signer) {
  if (FXMLDoc) throw FVorelinDocumentoXMLYaCreado(QStringLiteral("Documento XML ya fue generado"));
  if (!FDoc) throw Exception(QStringLiteral("No hay documento para generar DTE"));
  FPaso = QStringLiteral("Validando documento");
  // The document's own rules for issuing; their failures reach the caller as they are. The
  // model declares the check on a mutable document although it changes nothing.
  const_cast<TDocumento*>(FDoc)->ValidarParaEmision();

  try {
    FPaso = QStringLiteral("Ingresando");
    IFluentXmlBuilderPtr b = NewFluentXmlBuilder();
    const TTipoDocumento tipo = FDoc->TipoDocumentoID();
    QString rama = QStringLiteral("Documento");
    if (tipo == tdLiquidacionFacturaElectronica) rama = QStringLiteral("Liquidacion");
    if (EsExportacion(*FDoc)) rama = QStringLiteral("Exportaciones");
    b->AddChild(QStringLiteral("DTE")).SetAttrib(QStringLiteral("version"), QStringLiteral("1.0"));
    b->AddChild(rama).Mark().SetAttrib(QStringLiteral("ID"),
                                       IdDocumento(GetTipoDTE(), FDoc->NumeroDeFolio()));
    b->AddChild(QStringLiteral("Encabezado")).AddChild(QStringLiteral("IdDoc"));

    ChequearFechas();
    FPaso = QStringLiteral("Encabezado creado");
    EscribirIdDoc(*b);
    FPaso = QStringLiteral("IdDoc generado");
    EscribirEmisorReceptor(*b);
    EscribirTransporte(*b);
    EscribirTotales(*b);
    b->Return();

    EscribirDetalle(*b);
    if (IncluyeMontos()) EscribirDescuentosRecargos(*b);
    FPaso = QStringLiteral("xmlBuilder generado");
    if (EsBoleta(*FDoc)) {
      FPaso = QStringLiteral("Agregando subtotales informativos");
      EscribirSubTotInfo(*b);
    }
    EscribirReferencias(*b);
    FPaso = QStringLiteral("Agregando referencias");
    if (!EsBoleta(*FDoc)) {
      EscribirComisiones(*b);
      FPaso = QStringLiteral("Comisiones y Otros Cargos");
    }

    // As written out and read back: the tree a reader of the file sees, with the escaped
    // characters as plain text.
    FXMLDoc = CopiaComoSeLee(b->GetXmlDoc());
    b.reset();
    if (!FXMLDoc)
      throw EXMLError(
          QStringLiteral("El documento no forma un XML válido (¿un texto con caracteres de control?)"));
    FPaso = QStringLiteral("DuplicateDOM");

    if (!FTimbre) throw Exception(QStringLiteral("No hay timbre para el documento"));
    AddStamp(FXMLDoc.get(), *FTimbre, nullptr);
    FPaso = QStringLiteral("AddStamp");
    AddLineBreaksExceptTED(xmlDocGetRootElement(FXMLDoc.get()));
    FPaso = QStringLiteral("FormatDTE");
    Sign(FXMLDoc.get(), signer, nullptr);
    FPaso = QStringLiteral("Sign");
    ValidarEsquema(FXMLDoc.get());
  } catch (const std::exception& e) {
    // Nothing half built is handed on.
    FXMLDoc.reset();
    throw Exception(QStringLiteral("Error creando DTE: ") + MensajeDe(e) +
                    QStringLiteral("\r\nUltimo paso exitoso: ") + FPaso);
  }
}

void TSII_DTE::ChequearFechas() const {
  const QDate fecha = FDoc->Fecha();
  if (!fecha.isValid())
    throw EVorelinFechaInvalida(QString::fromUtf8("El documento no tiene fecha de emisión"));
  if (!FFechaActual.isValid())
    throw EVorelinFechaInvalida(QStringLiteral("No hay fecha actual para validar el documento"));
  // The document's day must begin before FechaActual plus one day: tomorrow passes once
  // FechaActual is past midnight.
  const QDate manana = FFechaActual.date().addDays(1);
  if (fecha > manana || (fecha == manana && FFechaActual.time() == QTime(0, 0)))
    throw EVorelinFechaInvalida(
        QStringLiteral("Fecha del documento no puede estar en el futuro (Hoy: %1, Documento: %2)")
            .arg(Fecha(FFechaActual.date()), Fecha(fecha)));
  if (!FSII_Data) throw Exception(QStringLiteral("No hay datos de resolución del SII para generar el DTE"));
  const QDate autorizacion = FSII_Data->FechaAutorizacion();
  if (autorizacion.isValid() && fecha < autorizacion)
    throw EVorelinFechaInvalida(
        QString::fromUtf8(
            "No se pude emitir documento con fecha anterior (%1) a la Fecha de Autorización del SII (%2)")
            .arg(Fecha(fecha), Fecha(autorizacion)));
  if (fecha < kPrimeraFechaDocumento || fecha > kUltimaFecha)
    throw EVorelinFechaInvalida(
        QStringLiteral(
            "No se pude emitir documento con fecha anterior al 2003-04-01 o posterior al 2050-12-31 "
            "(valor especificado: %1)")
            .arg(Fecha(fecha)));
}

// ---- Stamp, signature, schema -----------------------------------------------------------------

xmlNode* TSII_DTE::NodoDocumentoDTE(xmlDoc* dom, const TNamespaceMap* nsMap) {
  if (!dom) return nullptr;
  if (!nsMap) {
    // What "/DTE/Documento" (then Liquidacion, Exportaciones) selects when it selects one node.
    xmlNode* dte = xmlDocGetRootElement(dom);
    if (!dte || dte->ns || !xmlStrEqual(dte->name, X("DTE"))) return nullptr;
    for (const char* rama : {"Documento", "Liquidacion", "Exportaciones"}) {
      xmlNode* unico = nullptr;
      int cuenta = 0;
      for (xmlNode* c = dte->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && !c->ns && xmlStrEqual(c->name, X(rama))) {
          unico = c;
          ++cuenta;
        }
      if (cuenta == 1) return unico;
    }
    return nullptr;
  }
  xmlNode* raiz = reinterpret_cast<xmlNode*>(dom);
  for (const char* rama : {"Documento", "Liquidacion", "Exportaciones"}) {
    const QString xpath = nsMap ? QStringLiteral("/dft:DTE/dft:%1").arg(QLatin1String(rama))
                                : QStringLiteral("/DTE/%1").arg(QLatin1String(rama));
    if (xmlNode* n = SelectSingleNode(raiz, xpath, nsMap)) return n;
  }
  return nullptr;
}

void TSII_DTE::AddStamp(xmlDoc* dom, TSII_Timbre& timbre, const TNamespaceMap* nsMap) {
  timbre.Load(FDoc);
  xmlNode* rama = NodoDocumentoDTE(dom, nsMap);
  if (!rama) throw Exception(QString::fromUtf8("Nodo documento, liquidación o exportación no encontrado"));
  const bool montos = IncluyeMontos();
  TXmlDocPtr ted;
  if (EsExportacion(*FDoc) && montos) {
    // An export document states its total in its own currency, with decimals: the stamp
    // carries it exactly as MntTotal does.
    const QString total = SelectNodeText(rama,
                                         nsMap ? QStringLiteral("dft:Encabezado/dft:Totales/dft:MntTotal")
                                               : QStringLiteral("Encabezado/Totales/MntTotal"),
                                         nsMap);
    ted = timbre.BuildConTextoMonto(FTimeStamp, total);
  } else {
    ted = timbre.Build(FTimeStamp, !montos);
  }
  xmlNode* copia = xmlDocCopyNode(xmlDocGetRootElement(ted.get()), dom, 1);
  if (!copia || !xmlAddChild(rama, copia)) {
    xmlFreeNode(copia);
    throw EXMLError(QStringLiteral("No se pudo agregar el timbre al DTE"));
  }
  xmlNode* tmst = AddChildElement(rama, QStringLiteral("TmstFirma"));
  SetNodeTextEscaped(tmst, DateTimeToXMLText(timbre.LastTimestamp()));
}

void TSII_DTE::Sign(xmlDoc* dom, TCustomXMLSigner& signer, const TNamespaceMap* nsMap) {
  xmlNode* rama = NodoDocumentoDTE(dom, nsMap);
  if (!rama) throw Exception(QStringLiteral("Nodo \"Documento\" o \"Liquidacion\" no encontrado!"));
  // Signed with the namespaces an envelope's root declares in scope: the same bytes then verify
  // on their own, in place inside the envelope and cut out of it.
  DeclararNamespacesSII(xmlDocGetRootElement(dom));
  signer.SignNode(rama, QStringLiteral("ID"));
}

void DeclararNamespacesSII(xmlNode* Raiz) {
  if (!Raiz || Raiz->type != XML_ELEMENT_NODE) return;
  const xmlChar* sii = X(kSIINamespace);
  const xmlChar* xsi = X(kNamespaceXSI);
  xmlNs* defecto = nullptr;
  xmlNs* prefijoXsi = nullptr;
  for (xmlNs* ns = Raiz->nsDef; ns; ns = ns->next) {
    if (!ns->prefix) defecto = ns;
    else if (xmlStrEqual(ns->prefix, X("xsi"))) prefijoXsi = ns;
  }
  if (defecto && !xmlStrEqual(defecto->href, sii))
    throw EXMLError(QStringLiteral("El DTE declara otro namespace por omisión: %1")
                        .arg(QString::fromUtf8(reinterpret_cast<const char*>(defecto->href))));
  if (prefijoXsi && !xmlStrEqual(prefijoXsi->href, xsi))
    throw EXMLError(QStringLiteral("El DTE declara el prefijo xsi con otro namespace: %1")
                        .arg(QString::fromUtf8(reinterpret_cast<const char*>(prefijoXsi->href))));
  if (!defecto && !(defecto = xmlNewNs(Raiz, sii, nullptr)))
    throw EXMLError(QStringLiteral("Sin memoria para declarar los namespaces del DTE"));
  if (!prefijoXsi && !xmlNewNs(Raiz, xsi, X("xsi")))
    throw EXMLError(QStringLiteral("Sin memoria para declarar los namespaces del DTE"));
  // What the declaration means for the elements written without namespace, as a reader of the
  // written form sees them.
  std::vector<xmlNode*> pendientes{Raiz};
  while (!pendientes.empty()) {
    xmlNode* n = pendientes.back();
    pendientes.pop_back();
    if (!n->ns) n->ns = defecto;
    for (xmlNode* c = n->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) pendientes.push_back(c);
  }
}

void TSII_DTE::ValidarEsquema(xmlDoc* dom) const {
  // Receipts follow the receipt envelope's schema and are checked by the receipt builder.
  if (EsBoleta(*FDoc)) return;
  ExigirEsquemaDTE(dom, QStringLiteral("El DTE"));
}

// ---- Rebuild variant ----------------------------------------------------------------------------

TSII_DTE_FromCreatedDTEs::TSII_DTE_FromCreatedDTEs(std::unique_ptr<TDocumento> doc, const TDocumento* refdoc,
                                                   const QDateTime& TimeStamp)
    : TSII_DTE(nullptr, doc.get(), refdoc, nullptr, QDateTime::currentDateTime(), TimeStamp, false),
      FDocPropio(std::move(doc)) {}

TSII_DTE_FromCreatedDTEs::TSII_DTE_FromCreatedDTEs(const TSII_Data* sii_data, std::unique_ptr<TDocumento> doc,
                                                   const TDocumento* refdoc, TSII_Timbre* timbre,
                                                   const QDateTime& FechaActual, const QDateTime& TimeStamp,
                                                   bool LiberarTimbre)
    : TSII_DTE(sii_data, doc.get(), refdoc, timbre, FechaActual, TimeStamp, LiberarTimbre),
      FDocPropio(std::move(doc)) {}

TSII_DTE_FromCreatedDTEs::~TSII_DTE_FromCreatedDTEs() {
  // The XML first, then the document it was read from.
  FXMLDoc.reset();
}

xmlDoc* TSII_DTE_FromCreatedDTEs::GetXMLDoc() {
  if (FXMLDoc) return FXMLDoc.get();
  if (!FDoc) throw EVorelinDTENoAsignado(QStringLiteral("DTE no asignado a Documento"));
  const std::unique_ptr<TDocumentoElectronico> parte = FDoc->CloneDTE();
  const auto* xml = dynamic_cast<const TDocumentoElectronicoXML*>(parte.get());
  if (!xml) throw EVorelinDTENoAsignado(QStringLiteral("DTE no asignado a Documento"));
  xmlNode* dte = xml->NodoDocumento();
  if (dte && !xmlStrEqual(dte->name, X("DTE"))) dte = dte->parent;
  if (!dte || dte->type != XML_ELEMENT_NODE || !xmlStrEqual(dte->name, X("DTE")))
    throw EVorelinDOMNoAsignado(QStringLiteral("DOM DTE no asignado a Documento"));
  FXMLDoc = CopiaDTETalComoSeFirmo(dte);
  return FXMLDoc.get();
}

void TSII_DTE_FromCreatedDTEs::Rebuild(TCustomXMLSigner& signer) {
  FXMLDoc.reset();
  TSII_DTE::Build(signer);
}

// ---- The DTE element as it was signed ----------------------------------------------------------

TXmlDocPtr CopiaDTETalComoSeFirmo(xmlNode* DTE) {
  TXmlDocPtr doc = NewXMLDocument();
  xmlNode* copia = xmlDocCopyNode(DTE, doc.get(), 1);
  if (!copia) throw EXMLError(QStringLiteral("No se pudo copiar el DTE"));
  xmlDocSetRootElement(doc.get(), copia);
  // A DTE signed on its own and then placed in an envelope inherits the envelope's default
  // namespace; the copy declares it on its root. The DTE as it was signed, and as it reads when
  // cut out of the envelope, has no such declaration: it is taken off again.
  xmlNs* heredado = nullptr;
  for (xmlNs* ns = copia->nsDef; ns; ns = ns->next) {
    if (ns->prefix) continue;
    bool propio = false;
    for (const xmlNs* o = DTE->nsDef; o && !propio; o = o->next)
      propio = !o->prefix && xmlStrEqual(o->href, ns->href);
    if (!propio) heredado = ns;
  }
  if (!heredado) return doc;
  std::vector<xmlNode*> pendientes{copia};
  while (!pendientes.empty()) {
    xmlNode* n = pendientes.back();
    pendientes.pop_back();
    if (n->ns == heredado) n->ns = nullptr;
    for (xmlNode* c = n->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) pendientes.push_back(c);
  }
  xmlNs** enlace = &copia->nsDef;
  while (*enlace && *enlace != heredado) enlace = &(*enlace)->next;
  if (*enlace) {
    *enlace = heredado->next;
    heredado->next = nullptr;
    xmlFreeNs(heredado);
  }
  return doc;
}

}  // namespace vorelin
