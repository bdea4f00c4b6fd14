/*
 * Reads the custom-field definitions and runs the custom-field report. The report first reads the
 * field names, then builds a statement sized to that count and binds each name in order to a
 * campo_<i> parameter, so the names and the result columns stay aligned by position.
 */
#include "db/CamposPersonalizados.h"

#include "db/NamedStatements.h"

#include <algorithm>

namespace vorelin {

std::vector<TCampoPersonalizado> GetCamposPersonalizados(TSqlConnection& conn) {
  TSqlQuery q(conn, QStringLiteral("select campo_id, campo_nombre, campo_descripcion, usuarios_usuario_id "
                                   "from campos_personalizados"));
  q.open();
  std::vector<TCampoPersonalizado> lista;
  while (q.next()) {
    lista.emplace_back(q.asInt(QStringLiteral("campo_id")), q.asString(QStringLiteral("campo_nombre")),
                       q.asString(QStringLiteral("campo_descripcion")),
                       q.asInt(QStringLiteral("usuarios_usuario_id")));
  }
  // The select has no ORDER BY, so the order by id comes from this in-memory sort; rows with equal
  // ids keep the order they were read in.
  std::stable_sort(lista.begin(), lista.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return lista;
}

TReporteCamposPersonalizados ReporteDocumentoCamposPersonalizados(TSqlConnection& conn, const QDate& Desde,
                                                                  const QDate& Hasta, int32_t RutEmisor) {
  TReporteCamposPersonalizados r;
  {
    TSqlQuery nombres(conn, NombresCamposPersonalizadosSql());
    nombres.open();
    while (nombres.next()) r.Nombres << nombres.asString(QStringLiteral("campo_nombre"));
  }
  // The query is heap-owned so that it stays open after this function returns and passes to the
  // caller inside the result.
  r.Consulta = std::make_unique<TSqlQuery>(
      conn, SentenciaReporteCamposPersonalizados(static_cast<int>(r.Nombres.size())));
  // With names "A" and "B", campo_1 gets "A" and campo_2 gets "B". With no names the statement is
  // built for 0 fields and only the dates and RUT are bound.
  for (qsizetype i = 0; i < r.Nombres.size(); ++i)
    r.Consulta->setText(QStringLiteral("campo_%1").arg(i + 1), r.Nombres[i]);
  r.Consulta->setDate(QStringLiteral("dtfrom"), Desde);
  r.Consulta->setDate(QStringLiteral("dtto"), Hasta);
  r.Consulta->setInt(QStringLiteral("rutemisor"), RutEmisor);
  r.Consulta->open();
  return r;
}

}  // namespace vorelin
