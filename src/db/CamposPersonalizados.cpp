#include "db/CamposPersonalizados.h"

#include "platform/sql/SqlQuery.h"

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
  std::stable_sort(lista.begin(), lista.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return lista;
}

}  // namespace vorelin
