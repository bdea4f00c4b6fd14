#pragma once
// The event log of a document: e-mail sent, exchange sent, SII upload done or failed.

#include "platform/sql/SqlConnection.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace vorelin {

// Values equal to the ids of table tipo_evento.
enum class TTipoEventoFactura : int32_t {
  EnvioCorreo = 1,          // "Envío de Correo"
  EnvioDTEIntercambio = 2,  // "Envío DTE Intercambio"
  EnvioDTEAlSII = 3,        // "Envío DTE al SII"
  FalloEnvioDTEAlSII = 4,   // "Fallo al enviar al SII"
};

class TEventoFactura {
 public:
  TEventoFactura(TTipoEventoFactura tipo, QDateTime fecha, int32_t autorId, QString nombreAutor,
                 QString descripcion)
      : Tipo(tipo),
        Fecha(std::move(fecha)),
        AutorId(autorId),
        NombreAutor(std::move(nombreAutor)),
        Descripcion(std::move(descripcion)) {}

  TTipoEventoFactura Tipo;
  QDateTime Fecha;
  int32_t AutorId;
  QString NombreAutor;
  QString Descripcion;
};

// The longest description stored (the column holds 80 characters).
inline constexpr int kLargoDescripcionEvento = 80;

// Records an event now (server time) with the first 80 characters of the description. Runs in
// the caller's transaction, if any; a failure (such as an unknown document) propagates.
void RegistrarEventoFactura(TSqlConnection& conn, int32_t FacturaID, TTipoEventoFactura Tipo,
                            const QString& Descripcion, int32_t UsuarioID);

// The document's events, newest first.
std::vector<TEventoFactura> LeerEventosFactura(TSqlConnection& conn, int32_t FacturaID);

}  // namespace vorelin
