/*
 * A plain value type: each field has a getter (strings returned by const reference) and a setter
 * that replaces it without any check, copies are member-wise, and Caption is its only derived
 * result, so keeping the fields consistent is left to callers.
 */
#pragma once
// Transport data of a document that carries goods: vehicle, carrier, driver and destination.

#include <QString>

#include <cstdint>

namespace vorelin {

class TTransporte {
 public:
  TTransporte() = default;
  // The arguments come in a different order from the fields; the initializer list follows
  // declaration order, yet each parameter still lands in the field of the same name.
  TTransporte(const QString& Patente, int32_t RutTransportista, int32_t RutChofer,
              const QString& NombreChofer, const QString& DireccionDestino, const QString& ComunaDestino,
              const QString& CiudadDestino);
  TTransporte(const TTransporte& Source) = default;
  TTransporte& operator=(const TTransporte& Source) = default;

  const QString& CiudadDestino() const { return FCiudadDestino; }
  void SetCiudadDestino(const QString& v) { FCiudadDestino = v; }
  const QString& DireccionDestino() const { return FDireccionDestino; }
  void SetDireccionDestino(const QString& v) { FDireccionDestino = v; }
  int32_t RutChofer() const { return FRutChofer; }
  void SetRutChofer(int32_t v) { FRutChofer = v; }
  const QString& ComunaDestino() const { return FComunaDestino; }
  void SetComunaDestino(const QString& v) { FComunaDestino = v; }
  const QString& NombreChofer() const { return FNombreChofer; }
  void SetNombreChofer(const QString& v) { FNombreChofer = v; }
  const QString& Patente() const { return FPatente; }
  void SetPatente(const QString& v) { FPatente = v; }
  int32_t RutTransportista() const { return FRutTransportista; }
  void SetRutTransportista(int32_t v) { FRutTransportista = v; }

  // The parts present, joined with "; " (the destination city is not shown).
  QString Caption() const;

 private:
  QString FCiudadDestino;
  QString FDireccionDestino;
  // A RUT as a number; 0 means none was given, and Caption leaves it out.
  int32_t FRutChofer = 0;
  QString FComunaDestino;
  QString FNombreChofer;
  QString FPatente;
  int32_t FRutTransportista = 0;
};

}  // namespace vorelin
