#pragma once
// Definitions of the custom document fields (table campos_personalizados).

#include "platform/sql/SqlConnection.h"

#include <QString>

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

}  // namespace vorelin
