// The procedural step of the upgrade: older databases kept in `sii_dte.dte_xml` either a bare
// DTE or the whole envelope the document travelled in, one copy per document. The step stores
// each distinct envelope once in `sii_envios` and gives every document a `sii_dte` row with its
// own DTE, cut out of the envelope.
//
// The DTE is cut out element by element, never re-indented, under a root that carries the
// SII namespace declarations every stored DTE has: the signed `Documento` keeps the same
// canonical form it had inside the envelope, so its signature still verifies.

#include "core/RUT.h"
#include "core/Utils.h"
#include "core/XMLUtils.h"
#include "db/ActualizacionBaseDatos.h"
#include "db/ExtraccionDTE.h"
#include "platform/sql/SqlQuery.h"

#include <QFile>
#include <QHash>

#include <libxml/tree.h>

#include <spdlog/spdlog.h>

namespace vorelin {

using namespace actualizacion_detalle;

namespace {

TXmlDocPtr cargarArchivo(const QString& fileName) {
  TXmlDocPtr doc;
  LoadXMLFromFile(doc, fileName);
  return doc;
}

void escribirArchivo(const QString& fileName, const QByteArray& data) {
  QFile f(fileName);
  if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
    throw Exception(QStringLiteral("No se pudo escribir el archivo temporal %1").arg(fileName));
}

// The DTE of that kind and folio in the envelope as a file of its own; empty when none matches.
QString buscarDTEEnEnvioComoArchivo(xmlNode* envio, int64_t tipoDTE, int64_t folio) {
  xmlNode* dte = BuscarDTEEnEnvio(envio, tipoDTE, folio);
  if (!dte) return {};
  TXmlDocPtr copia = CopiaDTEConNamespaces(dte);
  const QString name = NewTempFileNameExt(QStringLiteral(".xml"));
  SaveXMLToFile(copia.get(), name, kXMLMetodoNormal);
  return name;
}

// Loads the file and writes it again with the SII namespace declarations on its root, to a new
// temporary file; empty when the file does not load as XML.
QString normalizarArchivoDTE(const QString& fileName) {
  if (fileName.isEmpty()) return {};
  TXmlDocPtr doc = cargarArchivo(fileName);
  if (!doc || !xmlDocGetRootElement(doc.get())) return {};
  TXmlDocPtr normal = CopiaDTEConNamespaces(xmlDocGetRootElement(doc.get()));
  const QString name = NewTempFileNameExt(QStringLiteral(".xml"));
  SaveXMLToFile(normal.get(), name, kXMLMetodoNormal);
  return name;
}

// The file loads and its root is a DTE; raises otherwise.
void comprobarDTE(const QString& fileName) {
  TXmlDocPtr doc = cargarArchivo(fileName);
  if (!doc) throw EXMLError(QStringLiteral("No se pudo leer el DTE %1").arg(fileName));
  if (!EsElementoSII(xmlDocGetRootElement(doc.get()), "DTE"))
    throw EXMLError(QStringLiteral("El archivo %1 no contiene un DTE").arg(fileName));
}

QByteArray leerArchivo(const QString& fileName) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly))
    throw Exception(QStringLiteral("No se pudo leer el archivo %1").arg(fileName));
  return f.readAll();
}

}  // namespace

bool TUpgradeXMLMultiplesDTEEnEnvio::Procesar(TSqlConnection& Conn) {
  EjecutarSentencia(CrearTablaSiFalta(QStringLiteral("sii_envios")), Conn);
  EjecutarSentencia(AgregarColumna(QStringLiteral("sii_dte"), QStringLiteral("sii_envios_envio_id"),
                                   QStringLiteral("INT(11) NULL DEFAULT NULL AFTER dte_xml")),
                    Conn);
  EjecutarSentencia(AgregarColumna(QStringLiteral("sii_dte"), QStringLiteral("dte_dtexml"),
                                   QStringLiteral("LONGBLOB NULL DEFAULT NULL AFTER sii_envios_envio_id")),
                    Conn);
  EjecutarSentencia(AgregarIndice(QStringLiteral("sii_dte"), QStringLiteral("fk_sii_dte_sii_envios1_idx"),
                                  QStringLiteral("sii_envios_envio_id")),
                    Conn);
  EjecutarSentencia(
      AgregarForanea(QStringLiteral("sii_dte"), QStringLiteral("fk_sii_dte_sii_envios1"),
                     QStringLiteral("FOREIGN KEY (sii_envios_envio_id) REFERENCES sii_envios (envio_id) "
                                    "ON DELETE NO ACTION ON UPDATE NO ACTION")),
      Conn);

  TSqlQuery docs(
      Conn, QStringLiteral(
                "select d.dte_id, f.factura_id, t.tipo_sii, f.factura_folio, f.factura_rut_emisor, "
                "f.empresas_empresa_rut, d.dte_xml from facturas f join factura_tipo_lookup t on t.id = "
                "f.factura_tipo_lookup_id join sii_dte d on f.sii_dte_dte_id = d.dte_id where d.dte_xml is "
                "not null order by t.tipo_sii asc, f.factura_folio desc"));
  docs.open();

  TSqlQuery insertEnvio(
      Conn, QStringLiteral("insert into sii_envios (envio_str_id, envio_timestamp, envio_rut_emisor, "
                           "envio_rut_receptor, envio_xml) values (:envio_str_id, :envio_timestamp, "
                           ":envio_rut_emisor, :envio_rut_receptor, :envio_xml)"));
  TSqlQuery insertDte(
      Conn, QStringLiteral(
                "insert into sii_dte (dte_tipo, dte_folio, dte_rut_emisor, dte_rut_receptor, dte_dtexml, "
                "sii_envios_envio_id) values (:dte_tipo, :dte_folio, :dte_rut_emisor, :dte_rut_receptor, "
                ":dte_dtexml, :sii_envios_envio_id) on duplicate key update dte_id =LAST_INSERT_ID(dte_id), "
                "dte_dtexml = :dte_dtexml,sii_envios_envio_id = :sii_envios_envio_id"));
  TSqlQuery ultimoId(Conn, QStringLiteral("SELECT LAST_INSERT_ID() AS id"));
  TSqlQuery enlazar(
      Conn, QStringLiteral("update facturas set sii_dte_dte_id = :dte_id where factura_id = :factura_id"));

  QHash<QString, int64_t> envios;  // digest of the stored file -> envelope id
  while (docs.next()) {
    const int64_t folio = docs.asInt64(QStringLiteral("factura_folio"));
    if (folio <= 0) continue;
    const int64_t tipo = docs.asInt64(QStringLiteral("tipo_sii"));
    const int32_t facturaId = docs.asInt(QStringLiteral("factura_id"));

    const QString archivo = NewTempFileNameExt(QStringLiteral(".xml"));
    escribirArchivo(archivo, docs.asBlob(QStringLiteral("dte_xml")));
    const QString digest = HashFile(archivo);

    TXmlDocPtr xml = cargarArchivo(archivo);
    if (!xml)
      throw EXMLError(QStringLiteral("No se pudo leer el XML guardado del documento %1").arg(facturaId));
    xmlNode* root = xmlDocGetRootElement(xml.get());

    QString archivoDTE;
    QVariant envioId;  // NULL for a bare DTE
    if (EsElementoSII(root, "EnvioDTE")) {
      if (const auto it = envios.constFind(digest); it != envios.constEnd()) {
        envioId = QVariant(static_cast<qlonglong>(*it));
      } else {
        xmlNode* set = HijoSII(root, "SetDTE");
        xmlNode* caratula = HijoSII(set, "Caratula");
        QString setId;
        if (set) {
          if (xmlChar* id = xmlGetProp(set, BAD_CAST "ID")) {
            setId = QString::fromUtf8(reinterpret_cast<const char*>(id));
            xmlFree(id);
          }
        }
        insertEnvio.setText(QStringLiteral("envio_str_id"), setId);
        insertEnvio.setText(QStringLiteral("envio_timestamp"),
                            TextoNodoSII(HijoSII(caratula, "TmstFirmaEnv")));
        insertEnvio.setInt(QStringLiteral("envio_rut_emisor"),
                           TRUT(TextoNodoSII(HijoSII(caratula, "RutEmisor"))).rut());
        insertEnvio.setInt(QStringLiteral("envio_rut_receptor"),
                           TRUT(TextoNodoSII(HijoSII(caratula, "RutReceptor"))).rut());
        insertEnvio.setBlob(QStringLiteral("envio_xml"), leerArchivo(archivo));
        insertEnvio.execute();
        const int64_t id = insertEnvio.lastInsertId().toLongLong();
        envios.insert(digest, id);
        envioId = QVariant(static_cast<qlonglong>(id));
      }
      archivoDTE = buscarDTEEnEnvioComoArchivo(root, tipo, folio);
    } else {
      archivoDTE = archivo;  // not an envelope: the stored file is the DTE itself
    }

    const QString normalizado = normalizarArchivoDTE(archivoDTE);
    if (normalizado.isEmpty())
      throw Exception(
          QStringLiteral("Error obteniendo DTE desde archivo %1 (envío: %2)").arg(archivoDTE, archivo));
    comprobarDTE(normalizado);

    int64_t dteId = -1;
    try {
      insertDte.setInt64(QStringLiteral("dte_tipo"), tipo);
      insertDte.setInt64(QStringLiteral("dte_folio"), folio);
      insertDte.setValue(QStringLiteral("dte_rut_emisor"), docs.value(QStringLiteral("factura_rut_emisor")));
      insertDte.setValue(QStringLiteral("dte_rut_receptor"),
                         docs.value(QStringLiteral("empresas_empresa_rut")));
      insertDte.setBlob(QStringLiteral("dte_dtexml"), leerArchivo(normalizado));
      insertDte.setValue(QStringLiteral("sii_envios_envio_id"), envioId);
      insertDte.execute();
      ultimoId.open();
      if (ultimoId.next()) dteId = ultimoId.asInt64(QStringLiteral("id"));
      ultimoId.close();
    } catch (const ESqlError& e) {
      spdlog::warn("upgrade: DTE of document {} not stored: {}", facturaId, e.message().toStdString());
      dteId = -1;
    }
    if (dteId > 0) {
      enlazar.setInt64(QStringLiteral("dte_id"), dteId);
      enlazar.setInt(QStringLiteral("factura_id"), facturaId);
      enlazar.execute();
    }
  }
  return true;
}

}  // namespace vorelin
