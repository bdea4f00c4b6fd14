#include "db/DocumentoFactory.h"

#include "db/Blobs.h"
#include "db/DAOFactura.h"
#include "db/NamedStatements.h"
#include "model/FactoryDocumento.h"

#include <QFile>

namespace vorelin {

int32_t BuscarIDDeclaracionIngreso(TSqlConnection& Conn, int64_t Folio) {
  auto q = NewNamedQuery(Conn, QStringLiteral("adqDIN"));
  q->setInt64(QStringLiteral("folio"), Folio);
  q->open();
  return q->next() ? q->asInt(QStringLiteral("ID")) : -1;
}

std::unique_ptr<TListaFormaDePago> LeerFormasDePago(TSqlConnection& Conn) {
  return TDAOFactura::ReadLookupFormaDePago(Conn);
}

TListaResumenDocumentos LeerResumenDocumentos(TSqlConnection& Conn, const QDate& Desde, const QDate& Hasta) {
  auto q = NewNamedQuery(Conn, QStringLiteral("adqListaFacturas"));
  q->setDate(QStringLiteral("desde"), Desde);
  q->setDate(QStringLiteral("hasta"), Hasta);
  q->open();
  TListaResumenDocumentos lista;
  while (q->next())
    lista.push_back(std::make_unique<TResumenDocumento>(
        q->asInt(QStringLiteral("factura_id")), QString::number(q->asInt(QStringLiteral("tipo_sii"))),
        q->asInt64(QStringLiteral("factura_folio")), q->asDate(QStringLiteral("factura_fecha")),
        q->asInt(QStringLiteral("factura_rut_emisor")), q->asCurrency(QStringLiteral("factura_total")),
        q->asCurrency(QStringLiteral("factura_iva"))));
  return lista;
}

std::unique_ptr<TListaResumenDocumentos> TrazarReferencias(TSqlConnection& Conn, int32_t FacturaID) {
  const auto doc = LeerFactura(Conn, FacturaID, true);
  if (!doc || doc->NumeroDeFolio() <= 0) return nullptr;
  auto q = NewNamedQuery(Conn, QStringLiteral("adqTrazarReferencias"));
  q->setInt(QStringLiteral("referencia_doc_referido"), doc->ID());
  q->setText(QStringLiteral("referencia_tipo_doc"),
             QString::number(TipoDocumentoACodigoSII(doc->TipoDocumentoID())));
  q->setText(QStringLiteral("referencia_folio"), QString::number(doc->NumeroDeFolio()));
  q->open();
  auto lista = std::make_unique<TListaResumenDocumentos>();
  while (q->next())
    lista->push_back(std::make_unique<TResumenDocumento>(
        q->asInt(QStringLiteral("factura_id")), q->asString(QStringLiteral("tipo")),
        q->asInt64(QStringLiteral("factura_folio")), q->asDate(QStringLiteral("factura_fecha")), 0,
        Currency(), Currency()));
  return lista;
}

QMap<int, int> ContarDocumentosPorAnio(TSqlConnection& Conn) {
  TSqlQuery q(Conn,
              QStringLiteral("SELECT YEAR(factura_fecha) as year, count(*) as qty FROM facturas GROUP BY "
                             "YEAR(factura_fecha) ORDER BY year(factura_fecha)"));
  q.open();
  QMap<int, int> r;
  while (q.next())
    r[q.isNull(QStringLiteral("year")) ? 0 : q.asInt(QStringLiteral("year"))] +=
        q.asInt(QStringLiteral("qty"));
  return r;
}

bool ExtraerXMLDTE(TSqlConnection& Conn, int32_t FacturaID, const QString& FileName) {
  TSqlQuery q(Conn, QStringLiteral("select dte_dtexml from facturas a join sii_dte b  on a.sii_dte_dte_id = "
                                   "b.dte_id where factura_id = :factura_id"));
  q.setInt(QStringLiteral("factura_id"), FacturaID);
  q.open();
  if (!q.next()) return false;
  QFile f(FileName);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw Exception(QStringLiteral("No se pudo crear el archivo %1: %2").arg(FileName, f.errorString()));
  WriteBlobFieldToStream(q, QStringLiteral("dte_dtexml"), f);
  if (!f.flush()) throw Exception(QStringLiteral("No se pudo escribir el archivo %1").arg(FileName));
  return true;
}

bool ExtraerXMLDTE(TSqlConnection& Conn, int32_t FacturaID, QByteArray& Xml) {
  Xml.clear();
  TSqlQuery q(Conn, QStringLiteral("select dte_dtexml from facturas a join sii_dte b  on a.sii_dte_dte_id = "
                                   "b.dte_id where factura_id = :factura_id"));
  q.setInt(QStringLiteral("factura_id"), FacturaID);
  q.open();
  if (!q.next() || q.isNull(QStringLiteral("dte_dtexml"))) return false;
  Xml = q.asBlob(QStringLiteral("dte_dtexml"));
  return !Xml.isEmpty();
}

bool ExtraerXMLEnvio(TSqlConnection& Conn, int32_t FacturaID, QIODevice& Stream) {
  auto q = NewNamedQuery(Conn, QStringLiteral("adqEnvioDTE"));
  q->setInt(QStringLiteral("factura_id"), FacturaID);
  q->open();
  if (!q->next()) return false;
  ReadBlobToStream(*q, QStringLiteral("envio_xml"), Stream);
  return true;
}

std::unique_ptr<TDocumento> TDocumentoFactory::GetDocumentFromStore(TTipoDocumento Tipo, int32_t RutEmisor,
                                                                    int64_t Folio) {
  const int32_t id = BuscarIDFactura(FConn, Tipo, RutEmisor, Folio);
  if (id <= 0) return nullptr;
  return GetDocumentFromStore(id, false);
}

std::unique_ptr<TDocumento> TDocumentoFactory::GetDocumentFromStore(int32_t ID, bool Shallow) {
  return LeerFactura(FConn, ID, Shallow);
}

std::unique_ptr<TDocumento> TDocumentoFactory::GetDocumentoSinEspaciosEnXml(int32_t ID) {
  const auto dao = TDAOFactura::LeerDocumentoConDteSinEspacios(FConn, ID);
  return ClonarDocumento(*dao->factura(), false);
}

IDocumentoFactoryPtr GetDocumentoFactory(TSqlConnection& Conn) {
  return std::make_shared<TDocumentoFactory>(Conn);
}

}  // namespace vorelin
