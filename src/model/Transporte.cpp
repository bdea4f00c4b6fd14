/*
 * Builds the transport data object and its one-line summary, which lists only the parts that are
 * set: empty strings and RUTs of 0 count as absent.
 */
#include "model/Transporte.h"

#include "core/RUT.h"

#include <QStringList>

namespace vorelin {

TTransporte::TTransporte(const QString& Patente, int32_t RutTransportista, int32_t RutChofer,
                         const QString& NombreChofer, const QString& DireccionDestino,
                         const QString& ComunaDestino, const QString& CiudadDestino)
    : FCiudadDestino(CiudadDestino),
      FDireccionDestino(DireccionDestino),
      FRutChofer(RutChofer),
      FComunaDestino(ComunaDestino),
      FNombreChofer(NombreChofer),
      FPatente(Patente),
      FRutTransportista(RutTransportista) {}

QString TTransporte::Caption() const {
  QStringList partes;
  if (!FPatente.isEmpty()) partes << QStringLiteral("Patente: ") + FPatente;
  if (FRutTransportista != 0)
    partes << QStringLiteral("Rut Transportista: ") + TRUT::RutAsString(FRutTransportista);
  if (FRutChofer != 0) partes << QStringLiteral("Rut Chofer: ") + TRUT::RutAsString(FRutChofer);
  if (!FNombreChofer.isEmpty()) partes << QStringLiteral("Nombre: ") + FNombreChofer;
  // The commune appears only together with a non-empty address, after a single space.
  if (!FDireccionDestino.isEmpty())
    partes << QString::fromUtf8("Dirección: ") + FDireccionDestino + QLatin1Char(' ') + FComunaDestino;
  return partes.join(QStringLiteral("; "));
}

}  // namespace vorelin
