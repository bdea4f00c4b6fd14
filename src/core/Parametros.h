#pragma once
// The company parameters shared by every computer on the same database (table "parametros"),
// read once at start-up into one process-wide object.

#include "core/RUT.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace vorelin {

class TParametros {
 public:
  TParametros() = default;

  double IVA() const { return FIVA; }
  // Kept only when 0 < newIVA < 99; any other value leaves the rate as it was.
  void setIVA(double newIVA);

  // Absent until a "RUT" row was read.
  const TRUT* rut() const { return FRUT.get(); }
  // A new identifier from the number (empty outside 1..99999999).
  void setRUT(int32_t newRUT);
  void setRUT(const TRUT& newRUT) { setRUT(newRUT.rut()); }
  // The number of rut; 0 while it is absent.
  int32_t getRUTAsInteger() const { return FRUT ? FRUT->rut() : 0; }

  QString DireccionRegionalSII;
  QString CasillaDTE;
  bool RecibeFacturasDeCompra = false;
  int32_t CodigoRetencionFacturaCompra = 0;
  int32_t MaxItems = 25;
  QString PaginaBoletas;
  bool EmiteFacturaExentaTerritorioPreferencial = false;

  static constexpr double kIVAPorDefecto = 19.0;

 private:
  double FIVA = kIVAPorDefecto;
  std::unique_ptr<TRUT> FRUT;
};

// The process-wide parameters (not owned here; start-up creates and frees them).
TParametros* GlobalParametros();
void SetGlobalParametros(TParametros* Parametros);

}  // namespace vorelin
