#pragma once
// A company as documents see it (issuer, receiver, principal, assignee) with its addresses,
// one of which is the assigned address a document prints. Company texts are stored as given;
// address texts are trimmed. Blank lines of business and street addresses read as
// "Sin información".

#include "base/Exception.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace vorelin {

VORELIN_DECLARE_EXCEPTION(EVorelinDireccionNoEncontrada, Exception);

class TDireccion {
 public:
  TDireccion(const QString& Direccion, const QString& Comuna, const QString& Ciudad, const QString& Pais);
  TDireccion(const TDireccion& Source) { Assign(Source); }
  TDireccion& operator=(const TDireccion& Other) {
    if (this != &Other) Assign(Other);
    return *this;
  }

  // Copies the id, the flag and the four texts (the street through Other's getter).
  void Assign(const TDireccion& Other);
  // Street (through the getter), city, comuna and country equal, exactly; id and flag ignored.
  bool Equals(const TDireccion& Other) const;

  bool Principal() const { return FPrincipal; }
  void SetPrincipal(bool v) { FPrincipal = v; }
  const QString& Ciudad() const { return FCiudad; }
  void SetCiudad(const QString& v);
  // The street, or "Sin información" when it is blank.
  QString Direccion() const;
  void SetDireccion(const QString& v);
  const QString& Comuna() const { return FComuna; }
  void SetComuna(const QString& v);
  const QString& Pais() const { return FPais; }
  void SetPais(const QString& v);
  int32_t Id() const { return FId; }
  void SetId(int32_t v) { FId = v; }

  // "street, comuna" and ", city" when the city differs from the comuna.
  QString AsText() const;

 private:
  TDireccion() = default;
  friend class TEmpresa;

  bool FPrincipal = false;
  QString FCiudad;
  QString FDireccion;
  QString FComuna;
  QString FPais;
  int32_t FId = 0;
};

class TEmpresa {
 public:
  TEmpresa() = default;
  TEmpresa(int32_t Rut, const QString& Nombre, const QString& RazonSocial, const QString& Giro,
           const QString& Email, const QString& Fono, const QString& EmailIntercambioDTE);
  // A copy: the line of business through its getter, the activity code, contact and internal
  // code, the addresses and the assigned one. The foreign-receiver texts are not copied.
  TEmpresa(const TEmpresa& Source);
  TEmpresa& operator=(const TEmpresa&) = delete;
  ~TEmpresa();

  int32_t Rut() const { return FRut; }
  const QString& Nombre() const { return FNombre; }
  const QString& RazonSocial() const { return FRazonSocial; }
  // The line of business, or "Sin información" when blank (the field keeps its value).
  QString Giro() const;
  void SetGiro(const QString& v) { FGiro = v; }
  const QString& Email() const { return FEmail; }
  const QString& Fono() const { return FFono; }
  const QString& EmailIntercambioDTE() const { return FEmailIntercambioDTE; }
  void SetEmailIntercambioDTE(const QString& v) { FEmailIntercambioDTE = v; }
  int32_t CodigoActividadEconomica() const { return FCodigoActividadEconomica; }
  void SetCodigoActividadEconomica(int32_t v) { FCodigoActividadEconomica = v; }
  // The assigned address; nullptr when none.
  const TDireccion* DireccionAsignada() const { return FDireccion; }
  const QString& NacionalidadReceptorExtranjero() const { return FNacionalidadReceptorExtranjero; }
  void SetNacionalidadReceptorExtranjero(const QString& v) { FNacionalidadReceptorExtranjero = v; }
  const QString& IdentificadorAdicionalReceptorExtranjero() const {
    return FIdentificadorAdicionalReceptorExtranjero;
  }
  void SetIdentificadorAdicionalReceptorExtranjero(const QString& v) {
    FIdentificadorAdicionalReceptorExtranjero = v;
  }
  const QString& NumeroIdentificacionReceptorExtranjero() const {
    return FNumeroIdentificacionReceptorExtranjero;
  }
  void SetNumeroIdentificacionReceptorExtranjero(const QString& v) {
    FNumeroIdentificacionReceptorExtranjero = v;
  }
  const QString& CdgIntRecep() const { return FCdgIntRecep; }
  void SetCdgIntRecep(const QString& v) { FCdgIntRecep = v; }
  const QString& Contacto() const { return FContacto; }
  void SetContacto(const QString& v) { FContacto = v; }

  QString RutFormato() const;
  QString RutFormatoDTE() const;
  // Street of the assigned address. A company without one gets an empty assigned address
  // (owned, not listed), so the result is then "Sin información".
  QString Direccion() const;
  // Texts of the assigned address; empty without one.
  QString Comuna() const;
  QString Ciudad() const;
  QString Pais() const;

  // Adds a copy of Value unless an equal address is listed; returns the listed address.
  TDireccion* AddDireccion(const TDireccion& Value);
  TDireccion* AddDireccion(const QString& Direccion, const QString& Comuna, const QString& Ciudad,
                           const QString& Pais);
  // Makes the listed address equal to Value the assigned one; raises
  // EVorelinDireccionNoEncontrada when none is equal.
  void SeleccionarDireccion(const TDireccion& Value);

  // The addresses, in the order they were added.
  const std::vector<std::unique_ptr<TDireccion>>& Direcciones() const { return FDirecciones; }

 private:
  friend class TModificaEmpresa;

  int32_t FRut = 0;
  QString FNombre;
  QString FRazonSocial;
  QString FGiro;
  QString FEmail;
  QString FFono;
  QString FEmailIntercambioDTE;
  int32_t FCodigoActividadEconomica = 0;
  // Points into FDirecciones or to FDireccionVacia.
  mutable TDireccion* FDireccion = nullptr;
  QString FNacionalidadReceptorExtranjero;
  QString FIdentificadorAdicionalReceptorExtranjero;
  QString FNumeroIdentificacionReceptorExtranjero;
  QString FCdgIntRecep;
  QString FContacto;
  std::vector<std::unique_ptr<TDireccion>> FDirecciones;
  mutable std::unique_ptr<TDireccion> FDireccionVacia;
};

// Overwrites the read-only data of a company (used by the company editor).
class TModificaEmpresa {
 public:
  static void AsignaRUT(TEmpresa& e, int32_t Value) { e.FRut = Value; }
  static void AsignaNombre(TEmpresa& e, const QString& Value) { e.FNombre = Value; }
  static void AsignaRazonSocial(TEmpresa& e, const QString& Value) { e.FRazonSocial = Value; }
  static void AsignaGiro(TEmpresa& e, const QString& Value) { e.FGiro = Value; }
  static void AsignaEmail(TEmpresa& e, const QString& Value) { e.FEmail = Value; }
  static void AsignaFono(TEmpresa& e, const QString& Value) { e.FFono = Value; }
};

}  // namespace vorelin
