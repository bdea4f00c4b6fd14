#pragma once
// Definitions of the custom document fields (table campos_personalizados).

#include "platform/sql/SqlQuery.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace vorelin {

class TCampoPersonalizado {
 public:
  TCampoPersonalizado(int32_t id_, QString nombre, QString descripcion, int32_t usuarioId)
      : id(id_), Nombre(std::move(nombre)), Descripcion(std::move(descripcion)), UsuarioId(usuarioId) {}

  int32_t id;
  QString Nombre;
  QString Descripcion;
  int32_t UsuarioId;
};

// Every definition, by id ascending.
std::vector<TCampoPersonalizado> GetCamposPersonalizados(TSqlConnection& conn);

// The report of the documents the company issued (all kinds but quotations, plus purchase
// invoices naming it) dated Desde to Hasta, with one column per custom-field name: column
// "campo_<i>" holds the value of Nombres[i - 1]. The names are only ever bound as values.
struct TReporteCamposPersonalizados {
  QStringList Nombres;
  std::unique_ptr<TSqlQuery> Consulta;  // open
};
TReporteCamposPersonalizados ReporteDocumentoCamposPersonalizados(TSqlConnection& conn, const QDate& Desde,
                                                                  const QDate& Hasta, int32_t RutEmisor);

}  // namespace vorelin
