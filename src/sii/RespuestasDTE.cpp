/*
 * Builds the three answers a receiver sends for an envelope of DTEs, and signs them. The reception
 * response is read from the received envelope, the commercial response is derived from that
 * reception response, and the goods receipt is derived from the commercial response, so each
 * builder's output is the next one's input. Every builder reads all the values it needs before it
 * takes an identifier from the shared, mutex-guarded counter, so an input that throws uses up no
 * number. The signing functions serialize a binding, reparse it as a separate libxml2 document,
 * sign nodes there and check the result against the schema.
 */
#include "sii/RespuestasDTE.h"

#include "bindings/EnvioDTE_v10.h"
#include "bindings/EnvioRecibos_v10.h"
#include "bindings/RespuestaEnvioDTE_v10.h"
#include "core/User.h"
#include "core/VorelinTypes.h"
#include "model/Empresa.h"
#include "model/FactoryDocumento.h"
#include "platform/xml/XMLChar.h"
#include "platform/xml/XMLDocument.h"
#include "sii/CustomXMLSigner.h"
#include "sii/EnvioDTEReader.h"
#include "sii/SII_Esquemas.h"
#include "sii/SII_Internos.h"

#include <QIODevice>

#include <limits>
#include <mutex>
#include <vector>

namespace vorelin {

using EnvioDTE_v10::IXMLEnvioDTE;
using EnvioRecibos_v10::IXMLEnvioRecibos;
using RespuestaEnvioDTE_v10::IXMLRespuestaDTE;

namespace {

// Fixed legal text, written unchanged into every DocumentoRecibo's Declaracion.
constexpr const char* kDeclaracionRecibo =
    "El acuse de recibo que se declara en este acto, de acuerdo a lo dispuesto en la letra b) del Art. 4, y la "
    "letra c) del Art. 5 de la Ley 19.983, acredita que la entrega de mercaderias o servicio(s) prestado(s) ha(n) "
    "sido recibido(s).";

// ---- Counter ----

std::mutex gContadorLock;
// Next identifier to hand out; every builder shares it. It is read or advanced only while
// gContadorLock is held, and it lives only in memory.
uint32_t gContadorRespuestas = 1;

// Takes Cantidad consecutive identifiers in one step; the first is returned.
uint32_t TomarIdsRespuesta(uint32_t Cantidad) {
  // Reading and advancing under one lock reserves a contiguous block: with the counter at 7 and
  // Cantidad 3 this returns 7 and leaves 10, so no other thread can get 8 or 9.
  std::lock_guard lock(gContadorLock);
  const uint32_t primero = gContadorRespuestas;
  gContadorRespuestas += Cantidad;
  return primero;
}

// Identifier text, for example n = 12 gives R12.
QString IdR(uint32_t n) {
  return QStringLiteral("R") + QString::number(n);
}

// ---- Documents ----

QDateTime Momento(const QDateTime& Ahora) {
  // A time the caller supplies is used as given; only the invalid default falls back to the clock.
  if (Ahora.isValid()) return Ahora;
  const QDateTime t = QDateTime::currentDateTime();
  // Drops the milliseconds so the value holds whole seconds, e.g. 10:15:30.742 becomes
  // 10:15:30.000, matching the seconds-only time stamps written from it.
  return t.addMSecs(-t.time().msec());
}

// Throws EXMLError when the binding is not a TXMLNode or has no libxml2 node, so callers never
// receive null.
xmlNode* NodoDe(const IXMLNodePtr& Binding) {
  auto* nodo = dynamic_cast<TXMLNode*>(Binding.get());
  if (!nodo || !nodo->Node()) throw EXMLError(QStringLiteral("No XML element available."));
  return nodo->Node();
}

// version "1.0", xsi declared and the schema location, and the document's encoding.
void PrepararRaiz(const IXMLNodePtr& Raiz, const char* Esquema) {
  Raiz->SetAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
  xmlNode* raiz = NodoDe(Raiz);
  // Reuses an xsi prefix already in scope on the root and declares one only when none is found.
  xmlNs* xsi = xmlSearchNs(raiz->doc, raiz, X("xsi"));
  if (!xsi) xsi = xmlNewNs(raiz, X(kNamespaceXSI), X("xsi"));
  // schemaLocation is the SII namespace and the schema file name, separated by one space.
  const QByteArray ubicacion = QByteArray(kSIINamespace) + ' ' + Esquema;
  // A null from xmlNewNs or a failed xmlSetNsProp is reported as EXMLError.
  if (!xsi || !xmlSetNsProp(raiz, xsi, X("schemaLocation"), X(ubicacion.constData())))
    throw EXMLError(QString::fromUtf8("Sin memoria para escribir la respuesta"));
  Raiz->OwnerDocument()->SetEncoding(QStringLiteral("iso-8859-1"));
}

// The binding's document as written, read back as a document of its own.
TXmlDocPtr ComoDocumento(const IXMLNodePtr& Raiz) {
  QString error;
  // A round trip through bytes: the signer then works on what the serialized binding actually
  // contains, and signing never modifies the binding itself.
  TXmlDocPtr doc = LoadXMLFromBytes(Raiz->OwnerDocument()->SaveToXML(), &error);
  if (!doc) throw EXMLError(QString::fromUtf8("La respuesta no se pudo leer de nuevo: ") + error);
  return doc;
}

// Matches by local name and namespace URI, not by prefix, so an element with any prefix bound to
// the SII namespace qualifies.
bool EsDelSII(const xmlNode* n, const char* nombre) {
  return n && n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, X(nombre)) && n->ns &&
         xmlStrEqual(n->ns->href, X(kSIINamespace));
}

// The first element of that name in the SII namespace, in document order.
xmlNode* PrimerElemento(xmlNode* n, const QByteArray& nombre) {
  // Depth-first pre-order: each element is tested before its descendants, and its descendants
  // before its next sibling, so a Resultado nested under the root is found after the root itself
  // is tested.
  for (; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (EsDelSII(n, nombre.constData())) return n;
    if (xmlNode* hallado = PrimerElemento(n->children, nombre)) return hallado;
  }
  return nullptr;
}

// Direct children only; text nodes and elements outside the SII namespace are skipped. A null
// parent gives an empty list.
std::vector<xmlNode*> Hijos(xmlNode* padre, const char* nombre) {
  std::vector<xmlNode*> out;
  for (xmlNode* c = padre ? padre->children : nullptr; c; c = c->next)
    if (EsDelSII(c, nombre)) out.push_back(c);
  return out;
}

// ---- Reading the received envelope ----

QString TextoDe(const IXMLNodePtr& Padre, const char* Nombre) {
  // Empty both when the child is missing and when it has element content instead of text.
  const IXMLNodePtr n = Hijo(Padre, Nombre);
  return n && n->IsTextElement() ? n->Text() : QString();
}

// What a reception response states of one DTE.
struct TDatosDTE {
  // Defaults hold until LeerDTE fills each field; the text fields are copied from the envelope
  // without validation.
  uint32_t TipoDTE = 0;
  int64_t Folio = 0;
  QString FchEmis;
  QString RUTEmisor;
  QString RUTRecep;
  int64_t MntTotal = 0;
};

// Numero is the DTE's 1-based position in the envelope and is used only in error messages.
TDatosDTE LeerDTE(const std::shared_ptr<EnvioDTE_v10::IXMLDTEDefType>& Dte, int Numero) {
  IXMLNodePtr rama;
  // The first of the three branches that is present wins; the loop stops as soon as Hijo finds
  // one.
  for (const char* nombre : {"Documento", "Liquidacion", "Exportaciones"})
    if ((rama = Hijo(Dte, nombre))) break;
  if (!rama)
    throw EVorelinTipoDocumentoDesconocido(QString::fromUtf8("No se encuentra Documento o Liquidación en DTE"));
  const IXMLNodePtr encabezado = Hijo(rama, "Encabezado");
  if (!encabezado)
    throw EVorelinDocumentoInvalido(QString::fromUtf8("El DTE %1 del envío no tiene Encabezado").arg(Numero));
  // All four header parts are required up front, so the binding accessors below are never reached
  // on a header that lacks one.
  for (const char* parte : {"IdDoc", "Emisor", "Receptor", "Totales"})
    if (!Hijo(encabezado, parte))
      throw EVorelinDocumentoInvalido(
          QString::fromUtf8("El DTE %1 del envío no tiene %2 en su Encabezado").arg(Numero).arg(QLatin1String(parte)));
  const auto enc = IntfCast<EnvioDTE_v10::IXMLEncabezado>(encabezado);
  // Reads one numeric field through the accessor leer. A missing element and an accessor's
  // EXMLError both become EVorelinDocumentoInvalido naming the field and showing at most 40
  // characters of its text, e.g. Folio 12a is reported with '12a'.
  const auto numero = [&](const char* campo, const IXMLNodePtr& padre, auto leer) -> int64_t {
    const IXMLNodePtr n = Hijo(padre, campo);
    const QString texto = n && n->IsTextElement() ? n->Text() : QString();
    try {
      // Sends a missing element down the same path as text that does not parse, with empty text
      // shown.
      if (!n) throw EXMLError(QString());
      return leer();
    } catch (const EXMLError&) {
      throw EVorelinDocumentoInvalido(
          QString::fromUtf8("El DTE %1 del envío tiene en %2 un valor que no es un número: '%3'")
              .arg(Numero)
              .arg(QLatin1String(campo), texto.left(40)));
    }
  };
  TDatosDTE d;
  const auto idDoc = enc->IdDoc();
  const int64_t tipo = numero("TipoDTE", idDoc, [&] { return idDoc->TipoDTE(); });
  // TipoDTE is stored as uint32_t, so values outside 0..4294967295 are refused; 4294967296 would
  // otherwise wrap to 0.
  if (tipo < 0 || tipo > std::numeric_limits<uint32_t>::max())
    throw EVorelinDocumentoInvalido(
        QString::fromUtf8("El DTE %1 del envío tiene un TipoDTE fuera de rango: %2").arg(Numero).arg(tipo));
  d.TipoDTE = static_cast<uint32_t>(tipo);
  d.Folio = numero("Folio", idDoc, [&] { return idDoc->Folio(); });
  // Dates and RUTs are copied as text, without checks.
  d.FchEmis = TextoDe(idDoc, "FchEmis");
  d.RUTEmisor = TextoDe(Hijo(encabezado, "Emisor"), "RUTEmisor");
  d.RUTRecep = TextoDe(Hijo(encabezado, "Receptor"), "RUTRecep");
  const auto totales = enc->Totales();
  d.MntTotal = numero("MntTotal", totales, [&] { return totales->MntTotal(); });
  return d;
}

// A DTE accepted by a response, as the next document copies it.
struct TAceptado {
  // CodEnvio comes from the RecepcionEnvio that holds the DTE; CrearEnvioRecibos stores 0 there
  // because receipts do not write it.
  uint32_t TipoDTE;
  int64_t Folio;
  QString FchEmis;
  QString RUTEmisor;
  QString RUTRecep;
  int64_t MntTotal;
  uint32_t CodEnvio;
};

QByteArray LeerTodo(QIODevice& Stream) {
  // A closed stream, or one that cannot seek to 0, is refused, because both the digest bytes and
  // the binding must come from the start.
  if (!Stream.isOpen() || !Stream.seek(0))
    throw EXMLError(QString::fromUtf8("No se pudo leer el envío recibido desde su origen"));
  const QByteArray bytes = Stream.readAll();
  // Rewinds after reading so the caller's LoadEnvioDTEFromStream also starts at the beginning.
  Stream.seek(0);
  return bytes;
}

}  // namespace

// ---- State texts -------------------------------------------------------------------------------

QString EstadoRecepEnvAsString(int Codigo) {
  // Any code not listed, such as 4 to 89, gives empty text.
  switch (Codigo) {
    case 0:
      return QString::fromUtf8("Envío recibido conforme");
    case 1:
      return QString::fromUtf8("Envío rechazado - error de Schema");
    case 2:
      return QString::fromUtf8("Envío rechazado - Error de Firma");
    case 3:
      return QString::fromUtf8("Envío rechazado - RUT receptor no corresponde");
    case 90:
      return QString::fromUtf8("Envío rechazado - envío repetido");
    case 91:
      return QString::fromUtf8("Envío rechazado - envío ilegible");
    case 99:
      return QString::fromUtf8("Envío rechazado - Otros");
    default:
      return {};
  }
}

QString EstadoRecepDTEAsString(int Codigo) {
  switch (Codigo) {
    case 0:
      return QStringLiteral("DTE Recibido OK");
    case 1:
      return QStringLiteral("Error en Firma digital");
    case 2:
      return QStringLiteral("Error en RUT Emisor");
    case 3:
      return QStringLiteral("Error en RUT Receptor");
    case 4:
      return QStringLiteral("DTE Repetido");
    default:
      return {};
  }
}

QString EstadoDTEAsString(int Codigo) {
  switch (Codigo) {
    case 0:
      return QStringLiteral("DTE Aceptado OK");
    case 1:
      return QStringLiteral("DTE Aceptado con Discrepancia");
    case 2:
      return QStringLiteral("DTE Rechazado");
    default:
      return {};
  }
}

// ---- Counter -----------------------------------------------------------------------------------

QString IdRespuestaActual() {
  // Only reads under the lock; a builder on another thread may take this same value right
  // afterwards.
  std::lock_guard lock(gContadorLock);
  return IdR(gContadorRespuestas);
}

uint32_t SiguienteIdRespuesta() {
  // Uses the same reservation as the builders, so the next response skips an ID taken here.
  return TomarIdsRespuesta(1);
}

// ---- Reception response ----------------------------------------------------------------------------

TVerificacionEnvio CrearRespuestaRecepcion(xmlDoc* EnvioDOM, QIODevice& EnvioStream,
                                           std::shared_ptr<IXMLEnvioDTE>& Envio, const TRUT& RutPropio,
                                           std::shared_ptr<IXMLRespuestaDTE>& Respuesta,
                                           const TOpcionesVerificacion& Opciones, const QDateTime& Ahora) {
  // All bytes are read and the stream is rewound; the binding below then parses the same stream
  // again from position 0.
  const QByteArray bytes = LeerTodo(EnvioStream);
  std::shared_ptr<IXMLEnvioDTE> envio = EnvioDTE_v10::LoadEnvioDTEFromStream(EnvioStream);

  // The checks come first, on the bytes as they arrived; their outcome goes to the caller.
  TVerificacionEnvio verificacion = VerificarEnvio(bytes, Opciones);

  QString digest;
  // A DOM the caller parsed is preferred for the digest; otherwise the raw bytes are parsed just
  // for this, and that document is freed when dom leaves scope.
  if (EnvioDOM) {
    digest = ObtenerDigestEnvio(EnvioDOM);
  } else {
    const TXmlDocPtr dom = LoadXMLFromBytes(bytes);
    digest = ObtenerDigestEnvio(dom.get());
  }

  const IXMLNodePtr set = Hijo(envio, "SetDTE");
  if (!set) throw EVorelinDocumentoInvalido(QString::fromUtf8("El envío no contiene SetDTE"));
  const IXMLNodePtr caratula = Hijo(set, "Caratula");
  if (!caratula) throw EVorelinDocumentoInvalido(QString::fromUtf8("El envío no tiene carátula (Caratula)"));
  const auto dtes = envio->SetDTE()->DTE();
  const int total = dtes->Count();
  // An empty SetDTE is refused before any identifier is taken.
  if (total == 0) throw EVorelinDocumentoInvalido(QString::fromUtf8("El envío no contiene DTE"));
  const QString rutEmisor = TextoDe(caratula, "RutEmisor");
  const QString rutReceptor = TextoDe(caratula, "RutReceptor");
  // Compares by number through TRUT::RutAsInteger, so only the RUT's number decides, not how it is
  // written.
  const auto esPropio = [&](const QString& rut) { return TRUT::RutAsInteger(rut) == RutPropio.rut(); };
  // The envelope gets state 0 only when its carátula names this receiver; otherwise it gets 3, and
  // no DTE is read.
  const uint32_t estadoEnvio = esPropio(rutReceptor) ? 0 : 3;

  // Everything read (and refused) before an identifier is taken.
  std::vector<TDatosDTE> datos;
  if (estadoEnvio == 0) {
    datos.reserve(static_cast<size_t>(total));
    // LeerDTE throws on the first malformed DTE, before the counter is touched, so a refused
    // envelope uses up no ID.
    for (int i = 0; i < total; ++i) datos.push_back(LeerDTE(dtes->Items(i), i + 1));
  }

  const QDateTime ahora = Momento(Ahora);
  // Takes one ID; with the counter at n, the Resultado gets R followed by n, and NmbEnvio below is
  // written with n+1.
  const uint32_t id = TomarIdsRespuesta(1);
  std::shared_ptr<IXMLRespuestaDTE> respuesta = RespuestaEnvioDTE_v10::NewRespuestaDTE();
  PrepararRaiz(respuesta, "RespuestaEnvioDTE_v10.xsd");
  const auto resultado = respuesta->Resultado();
  resultado->Set_ID(IdR(id));
  const auto c = resultado->Caratula();
  c->Set_Version(QStringLiteral("1.0"));
  c->Set_RutResponde(RutPropio.AsStringDTE());
  c->Set_RutRecibe(rutEmisor);
  c->Set_IdRespuesta(id);
  // One detail, because this response holds exactly one RecepcionEnvio.
  c->Set_NroDetalles(1);
  c->Set_TmstFirmaResp(DateTimeToXMLText(ahora));

  const auto r = resultado->RecepcionEnvio()->Add();
  r->Set_NmbEnvio(QStringLiteral("RESP-") + IdR(id + 1));
  r->Set_FchRecep(DateTimeToXMLText(ahora));
  r->Set_CodEnvio(1);
  // Copies SetDTE's ID attribute, or empty text when the envelope has none.
  r->Set_EnvioDTEID(set->HasAttribute(QStringLiteral("ID")) ? set->Attribute(QStringLiteral("ID")) : QString());
  r->Set_Digest(digest);
  r->Set_RutEmisor(rutEmisor);
  r->Set_RutReceptor(rutReceptor);
  r->Set_EstadoRecepEnv(estadoEnvio);
  r->Set_RecepEnvGlosa(EstadoRecepEnvAsString(static_cast<int>(estadoEnvio)));
  // A refused envelope (state 3) carries neither NroDTE nor any RecepcionDTE entry.
  if (estadoEnvio == 0) {
    r->Set_NroDTE(static_cast<uint32_t>(total));
    for (const TDatosDTE& d : datos) {
      const auto rd = r->RecepcionDTE()->Add();
      rd->Set_TipoDTE(d.TipoDTE);
      rd->Set_Folio(d.Folio);
      rd->Set_FchEmis(d.FchEmis);
      rd->Set_RUTEmisor(d.RUTEmisor);
      rd->Set_RUTRecep(d.RUTRecep);
      rd->Set_MntTotal(d.MntTotal);
      // Each DTE is judged on its own RUTRecep, so one accepted envelope can mix details of state
      // 0 and state 3.
      const uint32_t estado = esPropio(d.RUTRecep) ? 0 : 3;
      rd->Set_EstadoRecepDTE(estado);
      rd->Set_RecepDTEGlosa(EstadoRecepDTEAsString(static_cast<int>(estado)));
    }
  }
  // The outputs are assigned only at the end, so any throw above leaves the caller's Envio and
  // Respuesta untouched.
  Envio = std::move(envio);
  Respuesta = std::move(respuesta);
  return verificacion;
}

// ---- Commercial response -----------------------------------------------------------------------

void CrearResultadoDTE(const std::shared_ptr<IXMLRespuestaDTE>& Recepcion, std::shared_ptr<IXMLRespuestaDTE>& Resultado,
                       const TRUT& RutPropio, const QDateTime& Ahora) {
  // A null input, or a response without RecepcionEnvio, returns silently and leaves Resultado
  // unchanged.
  if (!Recepcion) return;
  const IXMLNodePtr resultadoRecepcion = Hijo(Recepcion, "Resultado");
  if (!resultadoRecepcion || !Hijo(resultadoRecepcion, "RecepcionEnvio")) return;

  // Everything is read before an identifier is taken: a response that cannot be built takes none.
  std::vector<TAceptado> aceptados;
  QString rutRecibe;
  try {
    // In a response built by CrearRespuestaRecepcion, this is the envelope's RutEmisor, so the
    // commercial response goes back to the same party.
    rutRecibe = TextoDe(Hijo(resultadoRecepcion, "Caratula"), "RutRecibe");
    const auto envios = Recepcion->Resultado()->RecepcionEnvio();
    for (int i = 0; i < envios->Count(); ++i) {
      const auto e = envios->Items(i);
      // Only entries accepted at both levels are kept; e.g. an accepted envelope whose three DTEs
      // have states 0, 3, 0 yields two ResultadoDTE.
      if (e->EstadoRecepEnv() != 0) continue;
      const auto dtes = e->RecepcionDTE();
      for (int j = 0; j < dtes->Count(); ++j) {
        const auto d = dtes->Items(j);
        if (d->EstadoRecepDTE() != 0) continue;
        aceptados.push_back({d->TipoDTE(), d->Folio(), d->FchEmis(), d->RUTEmisor(), d->RUTRecep(), d->MntTotal(),
                             e->CodEnvio()});
      }
    }
  } catch (const EXMLError& e) {
    // Conversion failures from the binding while reading are rewrapped as
    // EVorelinDocumentoInvalido and keep their message.
    throw EVorelinDocumentoInvalido(QString::fromUtf8("La respuesta de recepción no se pudo leer: ") + e.message());
  }

  const QDateTime ahora = Momento(Ahora);
  std::shared_ptr<IXMLRespuestaDTE> respuesta = RespuestaEnvioDTE_v10::NewRespuestaDTE();
  PrepararRaiz(respuesta, "RespuestaEnvioDTE_v10.xsd");
  const uint32_t id = TomarIdsRespuesta(1);
  const auto resultado = respuesta->Resultado();
  resultado->Set_ID(IdR(id));
  const auto c = resultado->Caratula();
  c->Set_Version(QStringLiteral("1.0"));
  c->Set_RutResponde(RutPropio.AsStringDTE());
  c->Set_RutRecibe(rutRecibe);
  c->Set_IdRespuesta(id);
  // Counts the ResultadoDTE entries; it is 0 when nothing was accepted, and FirmarNodoRespuestaDTE
  // later refuses such a response.
  c->Set_NroDetalles(static_cast<uint32_t>(aceptados.size()));
  c->Set_TmstFirmaResp(DateTimeToXMLText(ahora));
  for (const TAceptado& a : aceptados) {
    const auto r = resultado->ResultadoDTE()->Add();
    r->Set_TipoDTE(a.TipoDTE);
    r->Set_Folio(a.Folio);
    r->Set_FchEmis(a.FchEmis);
    r->Set_RUTEmisor(a.RUTEmisor);
    r->Set_RUTRecep(a.RUTRecep);
    r->Set_MntTotal(a.MntTotal);
    r->Set_CodEnvio(a.CodEnvio);
    // Every entry is written as accepted; no discrepancy or rejection is produced here.
    r->Set_EstadoDTE(0);
    r->Set_EstadoDTEGlosa(EstadoDTEAsString(0));
  }
  Resultado = std::move(respuesta);
}

// ---- Goods receipt -----------------------------------------------------------------------------------

TXmlDocPtr CrearEnvioRecibos(const std::shared_ptr<IXMLRespuestaDTE>& Comercial,
                             std::shared_ptr<IXMLEnvioRecibos>& Recibos, const TCertificateAndKey& Certificado,
                             const TEmpresa& EmpresaPropia, const TUser& Usuario, const QDateTime& Ahora) {
  const QDateTime ahora = Momento(Ahora);
  std::vector<TAceptado> aceptados;
  // A commercial response without ResultadoDTE yields no receipts rather than an error.
  const IXMLNodePtr resultado = Hijo(Comercial, "Resultado");
  try {
    if (resultado && Hijo(resultado, "ResultadoDTE")) {
      const auto lista = Comercial->Resultado()->ResultadoDTE();
      for (int i = 0; i < lista->Count(); ++i) {
        const auto d = lista->Items(i);
        // Only DTEs with EstadoDTE 0 get a receipt.
        if (d->EstadoDTE() != 0) continue;
        aceptados.push_back({d->TipoDTE(), d->Folio(), d->FchEmis(), d->RUTEmisor(), d->RUTRecep(), d->MntTotal(), 0});
      }
    }
  } catch (const EXMLError& e) {
    throw EVorelinDocumentoInvalido(QString::fromUtf8("La respuesta comercial no se pudo leer: ") + e.message());
  }

  std::shared_ptr<IXMLEnvioRecibos> envio = EnvioRecibos_v10::NewEnvioRecibos();
  PrepararRaiz(envio, "EnvioRecibos_v10.xsd");
  const auto set = envio->SetRecibos();
  const auto c = set->Caratula();
  c->Set_Version(QStringLiteral("1.0"));
  c->Set_RutResponde(EmpresaPropia.RutFormatoDTE());
  // This value stays only when there is nothing to acknowledge; below it is replaced by the first
  // accepted DTE's RUTEmisor.
  c->Set_RutRecibe(QStringLiteral("1-0"));
  c->Set_TmstFirmaEnv(DateTimeToXMLText(ahora));
  if (!aceptados.empty()) {
    // The receipts of one set carry consecutive identifiers.
    uint32_t id = TomarIdsRespuesta(static_cast<uint32_t>(aceptados.size()));
    // The whole set goes to one recipient, the issuer of the first accepted DTE, even when later
    // DTEs name another issuer.
    c->Set_RutRecibe(aceptados.front().RUTEmisor);
    for (const TAceptado& a : aceptados) {
      const auto recibo = set->Recibo()->Add();
      recibo->Set_Version(QStringLiteral("1.0"));
      const auto d = recibo->DocumentoRecibo();
      d->Set_ID(IdR(id++));
      d->Set_TipoDoc(a.TipoDTE);
      d->Set_Folio(a.Folio);
      d->Set_FchEmis(a.FchEmis);
      d->Set_RUTEmisor(a.RUTEmisor);
      d->Set_RUTRecep(a.RUTRecep);
      d->Set_MntTotal(a.MntTotal);
      d->Set_Recinto(QStringLiteral("CASA MATRIZ"));
      // RutFirma is the signing user's RUT, the same user whose certificate FirmarEnvioRecibos
      // uses.
      d->Set_RutFirma(Usuario.rut().AsStringDTE());
      d->Set_Declaracion(QString::fromUtf8(kDeclaracionRecibo));
      d->Set_TmstFirmaRecibo(DateTimeToXMLText(ahora));
    }
  }
  // The unsigned binding is handed back even when nothing was accepted.
  Recibos = envio;
  // Nothing to sign: FirmarEnvioRecibos would throw on a set without DocumentoRecibo, so a null
  // document is returned instead.
  if (aceptados.empty()) return {};
  return FirmarEnvioRecibos(envio, Usuario, Certificado);
}

// ---- Signing -----------------------------------------------------------------------------------------

TXmlDocPtr FirmarNodoRespuestaDTE(const std::shared_ptr<IXMLRespuestaDTE>& Respuesta, const TUser& Usuario,
                                  const TCertificateAndKey& Certificado, const QString& Nombre) {
  if (!Respuesta) throw EXMLError(QStringLiteral("No XML element available."));
  TXmlDocPtr doc = ComoDocumento(Respuesta);
  // The search starts at the root and compares Nombre as UTF-8 against libxml2's names.
  xmlNode* nodo = PrimerElemento(xmlDocGetRootElement(doc.get()), Nombre.toUtf8());
  if (!nodo) throw Exception(QString::fromUtf8("¡Nodo \"%1\" no encontrado!").arg(Nombre));
  // Applies only when the node to sign is Resultado; an empty response, such as a commercial one
  // with NroDetalles 0, is refused before any signing.
  if (EsDelSII(nodo, "Resultado") && Hijos(nodo, "RecepcionEnvio").empty() && Hijos(nodo, "ResultadoDTE").empty())
    throw EVorelinDocumentoInvalido(
        QString::fromUtf8("La respuesta no informa ningún envío ni DTE (ni RecepcionEnvio ni ResultadoDTE)"));
  TCustomXMLSigner firmante(Usuario.RutAsInteger(), Certificado);
  // The signer locates and references the node through its ID attribute.
  firmante.SignNode(nodo, QStringLiteral("ID"));
  // The schema check runs on the signed document, so when it fails the caller receives no document
  // at all.
  ExigirEsquemaSII(doc.get(), TEsquemaSII::RespuestaDTE, QStringLiteral("La respuesta"));
  return doc;
}

TXmlDocPtr FirmarResultadoRespuestaDTE(const std::shared_ptr<IXMLRespuestaDTE>& Respuesta, const TUser& Usuario,
                                       const TCertificateAndKey& Certificado) {
  return FirmarNodoRespuestaDTE(Respuesta, Usuario, Certificado, QStringLiteral("Resultado"));
}

TXmlDocPtr FirmarEnvioRecibos(const std::shared_ptr<IXMLEnvioRecibos>& Recibos, const TUser& Usuario,
                              const TCertificateAndKey& Certificado) {
  if (!Recibos) throw EXMLError(QStringLiteral("No XML element available."));
  TXmlDocPtr doc = ComoDocumento(Recibos);
  xmlNode* raiz = xmlDocGetRootElement(doc.get());
  // The set is used only when the root is EnvioRecibos with exactly one SetRecibos child.
  xmlNode* set = EsDelSII(raiz, "EnvioRecibos") && Hijos(raiz, "SetRecibos").size() == 1 ? Hijos(raiz, "SetRecibos").front()
                                                                                          : nullptr;
  std::vector<xmlNode*> documentos;
  if (set)
    for (xmlNode* recibo : Hijos(set, "Recibo"))
      for (xmlNode* d : Hijos(recibo, "DocumentoRecibo")) documentos.push_back(d);
  if (documentos.empty())
    throw Exception(QString::fromUtf8("No se encontraron recibos de mercaderías para firmar"));
  if (!set) throw Exception(QString::fromUtf8("No se encontró nodo de Recibos para firmar"));
  TCustomXMLSigner firmante(Usuario.RutAsInteger(), Certificado);
  for (xmlNode* d : documentos) firmante.SignNode(d, QStringLiteral("ID"));
  firmante.SignNode(set, QStringLiteral("ID"));
  ExigirEsquemaSII(doc.get(), TEsquemaSII::EnvioRecibos, QStringLiteral("El acuse de recibo"));
  return doc;
}

}  // namespace vorelin
