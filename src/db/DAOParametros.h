#pragma once
// Reads the company parameters from the name/value rows of the table `parametros`.

#include "base/Exception.h"
#include "core/Parametros.h"
#include "platform/sql/SqlConnection.h"

#include <memory>

namespace vorelin {

VORELIN_DECLARE_EXCEPTION(EVorelinDAOParametros, Exception);

class TDAOParametros {
 public:
  TDAOParametros(TParametros& params, TSqlConnection& conn) : FParametros(params), FConn(conn) {}

  // Applies every row in the order the table returns them (a later row of the same name
  // wins). Any failure raises EVorelinDAOParametros "Error obteniendo datos de aplicación: …".
  bool Read();

  // New parameters with their defaults, filled from the table; owned by the caller.
  static std::unique_ptr<TParametros> Load(TSqlConnection& conn);
  // The same on the program-wide data module's connection.
  static std::unique_ptr<TParametros> Load();

 private:
  TParametros& FParametros;
  TSqlConnection& FConn;
};

// The conversions the parameter values go through (the es-CL regional settings: decimal
// comma, no grouping). They raise EConvertError with the platform's messages.
int32_t ParametroComoEntero(const QString& text);
double ParametroComoDecimal(const QString& text);
// True when the first character is T, t, Y or y.
bool ParametroComoBooleano(const QString& text);

}  // namespace vorelin
