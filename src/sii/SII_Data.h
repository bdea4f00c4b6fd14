#pragma once
// The issuer's SII resolution data: the resolution that authorises the company to issue
// electronic documents (number and date) and the date from which it may issue them. The DTE
// builder refuses documents dated before that date; the envelope writes the resolution into
// its cover. The company is referenced, not owned.

#include <QDate>

#include <cstdint>

namespace vorelin {

class TEmpresa;

class TSII_Data {
 public:
  TSII_Data(const TEmpresa* empresa, QDate FechaResolucion, QDate FechaAutorizacion, int32_t NumeroResolucion)
      : FEmpresa(empresa),
        FFechaResolucion(FechaResolucion),
        FFechaAutorizacion(FechaAutorizacion),
        FNumeroResolucion(NumeroResolucion) {}

  const TEmpresa* empresa() const { return FEmpresa; }
  QDate FechaResolucion() const { return FFechaResolucion; }
  QDate FechaAutorizacion() const { return FFechaAutorizacion; }
  int32_t NumeroResolucion() const { return FNumeroResolucion; }

 private:
  const TEmpresa* FEmpresa;
  QDate FFechaResolucion;
  QDate FFechaAutorizacion;
  int32_t FNumeroResolucion;
};

}  // namespace vorelin
