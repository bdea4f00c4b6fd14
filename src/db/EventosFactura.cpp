#include "db/EventosFactura.h"

#include "db/NamedStatements.h"

namespace vorelin {

void RegistrarEventoFactura(TSqlConnection& conn, int32_t FacturaID, TTipoEventoFactura Tipo,
                            const QString& Descripcion, int32_t UsuarioID) {
  QString texto = Descripcion.left(kLargoDescripcionEvento);
  // Never cut a character in half: a lone surrogate would not store.
  if (texto.size() == kLargoDescripcionEvento && texto.back().isHighSurrogate()) texto.chop(1);
  auto q = NewNamedQuery(conn, QStringLiteral("adcInsertarEventoEnDocumento"));
  q->setInt(QStringLiteral("tipo_evento"), static_cast<int32_t>(Tipo));
  q->setInt(QStringLiteral("facturas_factura_id"), FacturaID);
  q->setText(QStringLiteral("evento_descripcion"), texto);
  q->setInt(QStringLiteral("usuarios_usuario_id"), UsuarioID);
  q->execute();
}

std::vector<TEventoFactura> LeerEventosFactura(TSqlConnection& conn, int32_t FacturaID) {
  std::vector<TEventoFactura> lista;
  auto q = NewNamedQuery(conn, QStringLiteral("adqEventosEnDocumento"));
  q->setInt(QStringLiteral("factura_id"), FacturaID);
  q->open();
  while (q->next()) {
    lista.emplace_back(static_cast<TTipoEventoFactura>(q->asInt(QStringLiteral("tipo_evento_id"))),
                       q->asDateTime(QStringLiteral("evento_fecha")), q->asInt(QStringLiteral("usuario_id")),
                       q->asString(QStringLiteral("usuario_nombre_completo")),
                       q->asString(QStringLiteral("evento_descripcion")));
  }
  return lista;
}

}  // namespace vorelin
