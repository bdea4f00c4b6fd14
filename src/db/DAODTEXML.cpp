/*
 * Stores a document together with its signed XML, the envelope it arrived in and the folio it
 * uses, and records later tax-authority replies for it. GuardarDocumentoYDTE saves the document
 * row, or finds an existing one. A TDAO_SII_DTE then inserts the envelope when none is known yet,
 * the single-document XML and, for the company's own documents, the folio link. The new XML id is
 * then written back onto the document row. The envelope id is handed back through EnvioID so that
 * the caller can reuse it. Other functions store track ids and statuses, and export every stored
 * XML to files.
 */
#include "db/DAODTEXML.h"

#include "core/RUT.h"
#include "core/VorelinSetup.h"
#include "core/XMLUtils.h"
#include "db/Blobs.h"
#include "db/DAOComun.h"
#include "db/DAOEmpresa.h"
#include "db/DAOFactura.h"
#include "db/DAOInventario.h"
#include "db/DMFolios.h"
#include "db/ExtraccionDTE.h"
#include "db/NamedStatements.h"
#include "db/TransaccionesDocumento.h"
#include "model/Inventario.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <memory>

namespace vorelin {

namespace {

// A missing company counts as RUT 0.
int32_t RutDe(const TEmpresa* e) {
  return e ? e->Rut() : 0;
}

// -1 stands for no track id yet and is stored as NULL.
void SetIdentificador(TSqlParameterSet& p, const QString& name, int64_t v) {
  if (v == -1)
    p.setNull(name);
  else
    p.setInt64(name, v);
}

}  // namespace

TDAO_SII_DTE::TDAO_SII_DTE(TSqlConnection& Conn, TDocumento& Doc, const TRangoFolios* Folios,
                           QIODevice& Stream, int32_t ArchivoEnvioID, int64_t IdentificadorEnvioSII,
                           int32_t UsuarioID)
    : FConn(Conn),
      FDoc(Doc),
      FFolios(Folios),
      FIdentificadorEnvio(IdentificadorEnvioSII),
      FArchivoEnvioID(ArchivoEnvioID),
      FStream(Stream),
      FUsuarioID(UsuarioID) {}

// With autoCommit the method opens and ends its own transaction; otherwise it runs inside the
// caller's. A second Insert on the same object is refused, because FDTE_ID is no longer -1. On any
// Exception the message is added to FErrors, the method's own transaction is rolled back and the
// exception is rethrown.
void TDAO_SII_DTE::Insert(bool Importar, bool autoCommit) {
  std::unique_ptr<TSqlTransaction> tx;
  try {
    if (autoCommit) tx = std::make_unique<TSqlTransaction>(FConn);
    if (FDTE_ID != -1) throw Exception(QString::fromUtf8("Imposible insertar DTE más de una vez"));
    FDTE_ID = InsertarXML();
    // A folio is tied only to documents issued by the company itself; Importar picks between an
    // imported folio and one from the given range.
    if (RutDe(FDoc.Emisor()) == RutTitular()) {
      if (Importar)
        ImportarFolioDTE(FDTE_ID);
      else
        AsignarFolioDTE(FDTE_ID);
    }
    if (tx) tx->commit();
  } catch (const Exception& e) {
    FErrors << QStringLiteral("Error insertando DTE: ") + e.message();
    if (tx) tx->rollback();
    throw;
  }
}

int32_t TDAO_SII_DTE::InsertarXML() {
  // The whole stream is read from the start and kept. For a single document these exact bytes are
  // what gets stored.
  FStream.seek(0);
  const QByteArray datos = FStream.readAll();
  TXmlDocPtr xml = LoadXMLFromBytes(datos);
  xmlNode* envio = xml ? xmlDocGetRootElement(xml.get()) : nullptr;
  // When the XML does not parse or its root is not EnvioDTE, the stream is treated as one
  // document.
  if (!EsElementoSII(envio, "EnvioDTE")) envio = nullptr;  // a single DTE

  // An envelope row is inserted only while no envelope id is known. Afterwards FArchivoEnvioID
  // holds the new id, which EnvioID() hands back so that later documents of the same envelope do
  // not insert it again.
  if (envio && FArchivoEnvioID == -1) {
    try {
      xmlNode* set = HijoSII(envio, "SetDTE");
      xmlNode* caratula = HijoSII(set, "Caratula");
      QString setId;
      if (set) {
        if (xmlChar* id = xmlGetProp(set, BAD_CAST "ID")) {
          setId = QString::fromUtf8(reinterpret_cast<const char*>(id));
          xmlFree(id);
        }
      }
      QDateTime momento = QDateTime::fromString(TextoNodoSII(HijoSII(caratula, "TmstFirmaEnv")), Qt::ISODate);
      // A missing or unparsable TmstFirmaEnv falls back to the current time.
      if (!momento.isValid()) momento = QDateTime::currentDateTime();
      auto q = NewNamedQuery(FConn, QStringLiteral("adcInsertarEnvioXML"));
      q->setText(QStringLiteral("envio_str_id"), setId);
      q->setDateTime(QStringLiteral("envio_timestamp"), momento);
      q->setInt(QStringLiteral("envio_rut_emisor"),
                TRUT::RutAsInteger(TextoNodoSII(HijoSII(caratula, "RutEmisor"))));
      q->setInt(QStringLiteral("envio_rut_receptor"),
                TRUT::RutAsInteger(TextoNodoSII(HijoSII(caratula, "RutReceptor"))));
      // LoadBlobParamFromStream rewinds the stream, so the full envelope is stored even though the
      // stream was already read to its end.
      LoadBlobParamFromStream(*q, QStringLiteral("envio_xml"), FStream);
      q->execute();
      FArchivoEnvioID = q->lastInsertId().toInt();
    } catch (const Exception& e) {
      FErrors << QString::fromUtf8("Error insertando envío: ") + e.message();
      throw;
    }
  }

  const int32_t tipo = TipoDocumentoACodigoSII(FDoc.TipoDocumentoID());
  auto q = NewNamedQuery(FConn, QStringLiteral("adcInsertarDTEXML"));
  q->setInt(QStringLiteral("dte_tipo"), tipo);
  q->setInt64(QStringLiteral("dte_folio"), FDoc.NumeroDeFolio());
  q->setInt(QStringLiteral("dte_rut_emisor"), RutDe(FDoc.Emisor()));
  q->setInt(QStringLiteral("dte_rut_receptor"), RutDe(FDoc.Cliente()));
  if (!envio) {
    q->setBlob(QStringLiteral("dte_dtexml"), datos);
    q->setNull(QStringLiteral("envio_id"));
  } else {
    // The document is looked up in the envelope by its SII type code and folio. The copy made by
    // CopiaDTEConNamespaces is serialized and stored instead of the envelope bytes.
    xmlNode* dte = BuscarDTEEnEnvio(envio, tipo, FDoc.NumeroDeFolio());
    if (!dte)
      throw EVorelinDTENoObtenidoDesdeDocumento(
          QString::fromUtf8("No se pudo obtener documento desde envío"));
    TXmlDocPtr propio = CopiaDTEConNamespaces(dte);
    q->setBlob(QStringLiteral("dte_dtexml"), XMLToBytes(propio.get(), kXMLMetodoNormal));
    q->setInt(QStringLiteral("envio_id"), FArchivoEnvioID);
  }
  q->execute();
  return q->lastInsertId().toInt();
}

// Requires the folio range. The statement list then links the document, its folio within that
// range, the track id and the XML row.
void TDAO_SII_DTE::AsignarFolioDTE(int32_t DTE_ID) {
  if (!FFolios) throw Exception(QStringLiteral("Falta el rango de folios del documento"));
  // The folio row must be free (or already this document's): never taken from another one.
  TdmFolios(FConn).ExigirFolio(*FFolios, FDoc.NumeroDeFolio(), FDoc.ID());
  auto s = NewNamedStatementList(FConn, QStringLiteral("adcInsertarDTE"));
  s->setInt(QStringLiteral("facturas_factura_id"), FDoc.ID());
  s->setNull(QStringLiteral("sii_estado_sii"));
  SetIdentificador(*s, QStringLiteral("sii_identificador_envio"), FIdentificadorEnvio);
  s->setInt64(QStringLiteral("folio_numero"), FDoc.NumeroDeFolio());
  s->setInt(QStringLiteral("sii_aut_folios_saf_tipo_doc"), FFolios->TipoDTE);
  s->setInt64(QStringLiteral("sii_aut_folios_saf_rango_min"), FFolios->RangoMin);
  s->setInt64(QStringLiteral("sii_aut_folios_saf_rango_max"), FFolios->RangoMax);
  s->setInt(QStringLiteral("sii_dte_dte_id"), DTE_ID);
  s->execute();
}

// For an imported document, registers an authorization range made of the one folio, for example
// min = max = 1520, with placeholder data and the document's date. It then links the folio to the
// document and the XML row exactly as AsignarFolioDTE does.
void TDAO_SII_DTE::ImportarFolioDTE(int32_t DTE_ID) {
  auto s = NewNamedStatementList(FConn, QStringLiteral("adcImportarDTEEmitidoSII"));
  s->setInt(QStringLiteral("saf_tipo_doc"), TipoDocumentoACodigoSII(FDoc.TipoDocumentoID()));
  s->setInt64(QStringLiteral("saf_rango_min"), FDoc.NumeroDeFolio());
  s->setInt64(QStringLiteral("saf_rango_max"), FDoc.NumeroDeFolio());
  s->setDate(QStringLiteral("saf_fecha"), FDoc.Fecha());
  s->setBlob(QStringLiteral("saf_data"), QByteArrayLiteral("Documento importado"));
  s->setInt(QStringLiteral("usuarios_usuario_id"), FUsuarioID);
  s->setInt64(QStringLiteral("folio_numero"), FDoc.NumeroDeFolio());
  s->setInt(QStringLiteral("facturas_factura_id"), FDoc.ID());
  s->setNull(QStringLiteral("sii_estado_sii"));
  SetIdentificador(*s, QStringLiteral("sii_identificador_envio"), FIdentificadorEnvio);
  s->setInt(QStringLiteral("sii_dte_dte_id"), DTE_ID);
  s->execute();
}

// With Transaccion one outer transaction covers everything, and !Transaccion is passed as the
// autocommit flag so that inner calls do not open their own. A null Folios selects the import path
// in Insert.
int32_t GuardarDocumentoYDTE(TSqlConnection& Conn, TDocumento& Doc, const TRangoFolios* Folios,
                             QIODevice& Stream, int64_t IdentificadorEnvio, int32_t& EnvioID,
                             bool Transaccion, bool PermitirExistente, int32_t UsuarioID) {
  std::unique_ptr<TSqlTransaction> tx;
  if (Transaccion) tx = std::make_unique<TSqlTransaction>(Conn);

  auto insertarDTEDocumento = [&](TDocumento& D) {
    Stream.seek(0);
    TDAO_SII_DTE dao(Conn, D, Folios, Stream, EnvioID, IdentificadorEnvio, UsuarioID);
    dao.Insert(Folios == nullptr, !Transaccion);
    auto q = NewNamedQuery(Conn, QStringLiteral("adcUpdateXMLID"));
    q->setInt(QStringLiteral("xml_id"), dao.DTE_ID());
    q->setInt(QStringLiteral("factura_id"), D.ID());
    q->execute();
    EnvioID = dao.EnvioID();
    return dao.DTE_ID();
  };

  int32_t dteId = -1;
  const int32_t rutEmisor = RutDe(Doc.Emisor());
  // A document with the same type, issuer and folio already exists. With PermitirExistente the XML
  // is attached to that row; otherwise EVorelinErrorFolioDuplicado is raised before anything is
  // written.
  if (auto existente =
          LeerFacturaPorFolio(Conn, Doc.TipoDocumentoID(), rutEmisor, true, Doc.NumeroDeFolio())) {
    if (!PermitirExistente)
      throw EVorelinErrorFolioDuplicado(QStringLiteral("Error al guardar DTE y Envio, folio duplicado"));
    dteId = insertarDTEDocumento(*existente);
  } else {
    // The issuer and client are offered for insertion before the document row that refers to them;
    // the results are ignored.
    if (Doc.Emisor()) (void)IntentarInsertarEmpresa(Conn, *Doc.Emisor(), !Transaccion);
    if (Doc.Cliente()) (void)IntentarInsertarEmpresa(Conn, *Doc.Cliente(), !Transaccion);
    // Documents that move stock are saved together with an inventory voucher; the others are saved
    // directly.
    if (Doc.RegistraStock()) {
      TAlmacenLotes lotes(Conn);
      TValeInventario vale(-1, -1, -1, Doc, lotes);
      GuardarFacturaConInventario(Conn, Doc, vale, !Transaccion, UsuarioID);
    } else {
      GuardarFactura(Conn, Doc, !Transaccion, true);
    }
    dteId = insertarDTEDocumento(Doc);
  }
  if (tx) tx->commit();
  return dteId;
}

int32_t GuardarDTE(TSqlConnection& Conn, TDocumento& Doc, const TRangoFolios* Folios, QIODevice& Stream,
                   int64_t IdentificadorEnvio, bool Transaccion, int32_t UsuarioID) {
  // Always allows an existing document and starts with no known envelope, so a stream holding an
  // EnvioDTE inserts its envelope row on every call.
  int32_t envioId = -1;
  return GuardarDocumentoYDTE(Conn, Doc, Folios, Stream, IdentificadorEnvio, envioId, Transaccion, true,
                              UsuarioID);
}

bool GuardarIdentificadorEnvio(TSqlConnection& Conn, const TDocumento& Doc, bool Transaccion,
                               int64_t IdentificadorEnvio) {
  // An unsaved document (ID <= 0) yields false without touching the database.
  if (Doc.ID() <= 0) return false;
  std::unique_ptr<TSqlTransaction> tx;
  if (Transaccion) tx = std::make_unique<TSqlTransaction>(Conn);
  auto q = NewNamedQuery(Conn, QStringLiteral("adcUpdateIdentificadorEnvioSII"));
  q->setInt64(QStringLiteral("sii_identificador_envio"), IdentificadorEnvio);
  q->setInt(QStringLiteral("factura_id"), Doc.ID());
  bool guardado = q->execute() > 0;
  if (!guardado) {
    // The server counts changed rows only: the same track id stored again changes nothing.
    TSqlQuery c(Conn, QStringLiteral("SELECT COUNT(*) AS n FROM sii_factura_electronica WHERE "
                                     "facturas_factura_id = :factura_id AND sii_identificador_envio = :id"));
    c.setInt(QStringLiteral("factura_id"), Doc.ID());
    c.setInt64(QStringLiteral("id"), IdentificadorEnvio);
    c.open();
    // True when the row already holds this track id, so storing the same id twice still reports
    // success.
    guardado = c.next() && c.asInt(QStringLiteral("n")) > 0;
  }
  if (tx) tx->commit();
  return guardado;
}

QString NormalizarEspacios(const QString& Texto) {
  static const QRegularExpression espacios(QStringLiteral("\\s+"));
  QString r = Texto;
  return r.replace(espacios, QStringLiteral(" "));
}

void ActualizarEstadoDTE(TSqlConnection& Conn, TDocumento& Doc, const QString& Estado,
                         const QString& GlosaEstado, int32_t ErrCode, const QString& GlosaErr,
                         QString& EstadoTexto) {
  // Only the first three characters are taken as the status code. An unrecognised code stores NULL
  // and marks the document idNoConsultado, while the full text is still returned in EstadoTexto.
  const QString codigo = Estado.left(3);
  TEstadoDocumentoSII estado = idNoConsultado;
  try {
    estado = EstadoSIIDesdeCodigo(codigo);
  } catch (const EVorelinEstadoSIINoReconocido&) {
    estado = idNoConsultado;
  }
  auto q = NewNamedQuery(Conn, QStringLiteral("adcUpdateEstadoDTE"));
  if (estado == idNoConsultado)
    q->setNull(QStringLiteral("estado_sii"));
  else
    q->setText(QStringLiteral("estado_sii"), codigo);
  // Runs of whitespace collapse to one space, so "a\n  b" is stored as "a b".
  q->setText(QStringLiteral("sii_glosa_sii"), NormalizarEspacios(GlosaEstado));
  q->setText(QStringLiteral("sii_glosa_err"), NormalizarEspacios(GlosaErr));
  q->setInt(QStringLiteral("sii_err_code"), ErrCode);
  q->setInt(QStringLiteral("factura_id"), Doc.ID());
  q->execute();
  Doc.SetEstadoSII(estado);
  EstadoTexto = Estado;
}

void GuardarTrackIDCesion(TSqlConnection& Conn, const TDocumento& Doc, int32_t RutCesionario,
                          int64_t TrackID) {
  // Always runs in its own transaction, whatever the caller holds.
  TSqlTransaction tx(Conn);
  auto q = NewNamedQuery(Conn, QStringLiteral("adcUpdateTrackIDCesion"));
  q->setInt(QStringLiteral("factura_id"), Doc.ID());
  q->setInt64(QStringLiteral("track_id"), TrackID);
  q->setInt(QStringLiteral("rut_cesionario"), RutCesionario);
  q->execute();
  tx.commit();
}

// The export runs inside a single transaction. The callback receives the file's zero-based index
// and the row count that the query reports, so the first file is reported as 0.
int ExportarDTEsAArchivos(TSqlConnection& Conn, const QString& Carpeta,
                          const TEventoArchivoExportado& OnArchivo) {
  TSqlTransaction tx(Conn);
  auto q = NewNamedQuery(Conn, QStringLiteral("adqSeleccionarDTEs"));
  q->open();
  int total = q->size();
  int cuenta = 0;
  const QDir carpeta(Carpeta);
  while (q->next()) {
    // The name is made of two numbers only; nothing of the document's text reaches the path.
    const QString nombre = QStringLiteral("doc-%1-%2.xml")
                               .arg(q->asInt64(QStringLiteral("dte_tipo")))
                               .arg(q->asInt64(QStringLiteral("dte_folio")));
    // fileName() keeps only the last path component before the name is joined to the folder.
    const QString archivo = carpeta.filePath(QFileInfo(nombre).fileName());
    QFile f(archivo);
    // Truncate replaces any existing file of the same name.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      throw Exception(QStringLiteral("No se pudo crear el archivo %1: %2").arg(archivo, f.errorString()));
    WriteBlobFieldToStream(*q, QStringLiteral("dte_dtexml"), f);
    // The flush is checked so that a failed write raises before the callback reports the file as
    // exported.
    if (!f.flush()) throw Exception(QStringLiteral("No se pudo escribir el archivo %1").arg(archivo));
    f.close();
    if (OnArchivo) OnArchivo(archivo, cuenta, total);
    ++cuenta;
  }
  tx.commit();
  return cuenta;
}

}  // namespace vorelin
