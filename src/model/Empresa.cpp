/*
 * Implements companies and their addresses. Address texts are trimmed as they are set, and two
 * addresses are equal when their four texts are equal. A company owns a list of addresses without
 * duplicates and a pointer to the assigned one. Adding, selecting and copying all find listed
 * addresses by equality, and reading the street of a company with no assigned address creates an
 * owned empty one.
 */
#include "model/Empresa.h"

#include "core/RUT.h"
#include "core/Utils.h"

namespace vorelin {

namespace {
const QString& SinInformacion() {
  // A function-local static, so every blank street and business line returns the same text object.
  static const QString s = QString::fromUtf8("Sin información");
  return s;
}
}  // namespace

TDireccion::TDireccion(const QString& Direccion, const QString& Comuna, const QString& Ciudad,
                       const QString& Pais) {
  SetDireccion(Direccion);
  SetComuna(Comuna);
  SetCiudad(Ciudad);
  SetPais(Pais);
}

void TDireccion::Assign(const TDireccion& Other) {
  FId = Other.FId;
  FPrincipal = Other.FPrincipal;
  // Because the street is read through the getter, a blank street is copied as the literal "Sin
  // información".
  SetDireccion(Other.Direccion());
  SetComuna(Other.FComuna);
  SetCiudad(Other.FCiudad);
  SetPais(Other.FPais);
}

bool TDireccion::Equals(const TDireccion& Other) const {
  // Comparing through the getter makes a blank street equal to a street reading "Sin información".
  return Direccion() == Other.Direccion() && FCiudad == Other.FCiudad && FComuna == Other.FComuna &&
         FPais == Other.FPais;
}

void TDireccion::SetCiudad(const QString& v) {
  FCiudad = Trim(v);
}
void TDireccion::SetDireccion(const QString& v) {
  FDireccion = Trim(v);
}
void TDireccion::SetComuna(const QString& v) {
  FComuna = Trim(v);
}
void TDireccion::SetPais(const QString& v) {
  FPais = Trim(v);
}

QString TDireccion::Direccion() const {
  return Trim(FDireccion).isEmpty() ? SinInformacion() : FDireccion;
}

QString TDireccion::AsText() const {
  QString r = Direccion() + QStringLiteral(", ") + FComuna;
  // For example, street S, comuna C and city C give "S, C", while city D gives "S, C, D".
  if (FCiudad != FComuna) r += QStringLiteral(", ") + FCiudad;
  return r;
}

TEmpresa::TEmpresa(int32_t Rut, const QString& Nombre, const QString& RazonSocial, const QString& Giro,
                   const QString& Email, const QString& Fono, const QString& EmailIntercambioDTE)
    : FRut(Rut),
      FNombre(Nombre),
      FRazonSocial(RazonSocial),
      FGiro(Giro),
      FEmail(Email),
      FFono(Fono),
      FEmailIntercambioDTE(EmailIntercambioDTE) {}

// Addresses are re-added in order through AddDireccion, so the first one, or the last one marked
// Principal, becomes assigned. The source's assigned address is then looked up by equality. The
// line of business is copied through its getter, so a blank one arrives as "Sin información".
TEmpresa::TEmpresa(const TEmpresa& Source)
    : TEmpresa(Source.FRut, Source.FNombre, Source.FRazonSocial, Source.Giro(), Source.FEmail, Source.FFono,
               Source.FEmailIntercambioDTE) {
  FCodigoActividadEconomica = Source.FCodigoActividadEconomica;
  FContacto = Source.FContacto;
  FCdgIntRecep = Source.FCdgIntRecep;
  for (const auto& d : Source.FDirecciones) AddDireccion(*d);
  if (Source.FDireccion && !FDirecciones.empty()) {
    // The source's empty unlisted address has no listed equal; the copy then keeps the
    // assignment AddDireccion made.
    for (const auto& d : FDirecciones)
      if (d->Equals(*Source.FDireccion)) {
        FDireccion = d.get();
        break;
      }
  }
}

TEmpresa::~TEmpresa() = default;

QString TEmpresa::Giro() const {
  return Trim(FGiro).isEmpty() ? SinInformacion() : FGiro;
}

QString TEmpresa::RutFormato() const {
  return TRUT::RutAsString(FRut);
}
QString TEmpresa::RutFormatoDTE() const {
  return TRUT::RutAsStringFormatoDTE(FRut);
}

QString TEmpresa::Direccion() const {
  if (!FDireccion) {
    // After this call FDireccion is no longer null. A later AddDireccion therefore makes its
    // address the assigned one only when it is marked Principal.
    FDireccionVacia.reset(new TDireccion());
    FDireccion = FDireccionVacia.get();
  }
  return FDireccion->Direccion();
}

QString TEmpresa::Comuna() const {
  return FDireccion ? FDireccion->Comuna() : QString();
}
QString TEmpresa::Ciudad() const {
  return FDireccion ? FDireccion->Ciudad() : QString();
}
QString TEmpresa::Pais() const {
  return FDireccion ? FDireccion->Pais() : QString();
}

TDireccion* TEmpresa::AddDireccion(const TDireccion& Value) {
  for (const auto& d : FDirecciones) {
    if (d->Equals(Value)) {
      // For a duplicate, the listed address keeps its own Principal flag; only the assignment
      // follows Value.
      if (Value.Principal()) FDireccion = d.get();
      return d.get();
    }
  }
  auto nueva = std::make_unique<TDireccion>(Value);
  TDireccion* r = nueva.get();
  FDirecciones.push_back(std::move(nueva));
  // The list owns the copy, so the returned pointer is valid for as long as the company is.
  if (Value.Principal() || !FDireccion) FDireccion = r;
  return r;
}

TDireccion* TEmpresa::AddDireccion(const QString& Direccion, const QString& Comuna, const QString& Ciudad,
                                   const QString& Pais) {
  const TDireccion temporal(Direccion, Comuna, Ciudad, Pais);
  return AddDireccion(temporal);
}

void TEmpresa::SeleccionarDireccion(const TDireccion& Value) {
  // Only listed addresses can be selected; the empty unlisted one never matches here.
  for (const auto& d : FDirecciones) {
    if (d->Equals(Value)) {
      FDireccion = d.get();
      return;
    }
  }
  throw EVorelinDireccionNoEncontrada(QString::fromUtf8("Dirección en listado no encontrada"));
}

}  // namespace vorelin
