/*
 * Keeps a process-wide table of document constructors indexed by kind, filled by
 * RegistrarClaseDocumento. Every creation goes through Construir, which checks that the kind has a
 * class, that a constructor is registered and that the built object reports the requested kind.
 * CrearDocumento adds the initial values, CrearDocumentoDesde and ClonarDocumento then copy a
 * source into the result, and PromoteDTE copies into the electronic counterpart. Registration must
 * happen before any creation.
 */
#include "model/FactoryDocumento.h"

#include <array>

namespace vorelin {

namespace {

std::array<TConstructorDocumento, TipoDocumentoMaximo + 1>& Registro() {
  // Sized so that kind values index the table directly. Slots of kinds without a class stay empty.
  static std::array<TConstructorDocumento, TipoDocumentoMaximo + 1> r;
  return r;
}

[[noreturn]] void Desconocido(TTipoDocumento Tipo) {
  throw EVorelinTipoDocumentoDesconocido(QStringLiteral("Tipo de documento desconocido (%1)").arg(int(Tipo)));
}

std::unique_ptr<TDocumento> Construir(TTipoDocumento Tipo) {
  if (!TipoTieneClase(Tipo)) Desconocido(Tipo);
  const TConstructorDocumento& c = Registro()[Tipo];
  if (!c)
    throw EVorelinClaseDocumentoNoRegistrada(
        QStringLiteral("Clase de documento no registrada para el tipo %1 (%2)")
            .arg(int(Tipo))
            .arg(NombreTipoDocumento(Tipo)));
  auto d = c();
  // This catches a constructor that returns null or one registered under the wrong kind.
  if (!d || d->TipoDocumentoID() != Tipo)
    throw EVorelinClaseDocumentoNoRegistrada(
        QStringLiteral("Clase de documento registrada para el tipo %1 no corresponde").arg(int(Tipo)));
  return d;
}

}  // namespace

bool TipoTieneClase(TTipoDocumento Tipo) {
  const int t = Tipo;
  // The kind must lie within the range and must not be one of the four excluded values.
  return t >= TipoDocumentoMinimo && t <= TipoDocumentoMaximo && t != 18 && t != 19 && t != 20 && t != 28;
}

double TasaInicialTipo(TTipoDocumento Tipo) {
  switch (Tipo) {
    case tdFacturaExentaElectronica:
    case tdFacturaExenta:
    case tdDeclaracionIngreso:
    case tdNotaDebitoExportacion:
    case tdNotaDebitoExportacionElectronica:
    case tdFacturaExentaTerritorioPreferencial:
      return 0;
    default:
      return TasaIVA;
  }
}

void RegistrarClaseDocumento(TTipoDocumento Tipo, TConstructorDocumento Constructor) {
  if (!TipoTieneClase(Tipo)) Desconocido(Tipo);
  Registro()[Tipo] = std::move(Constructor);
}

void OlvidarClasesDocumento() {
  // Creation then raises EVorelinClaseDocumentoNoRegistrada until the classes are registered
  // again.
  for (auto& c : Registro()) c = nullptr;
}

bool ClaseDocumentoRegistrada(TTipoDocumento Tipo) {
  return TipoTieneClase(Tipo) && Registro()[Tipo] != nullptr;
}

std::unique_ptr<TDocumento> CrearDocumento(TTipoDocumento Tipo) {
  auto d = Construir(Tipo);
  // The rate comes from TasaInicialTipo, so the exempt kinds start at 0.
  d->InicializarValores(nullptr, TasaInicialTipo(Tipo), 0, 0, 0, QDate(), QDate());
  d->SetFormaDePago(QStringLiteral("Contado"));
  return d;
}

std::unique_ptr<TDocumento> CrearDocumentoDesde(const TDocumento& Source, TTipoDocumento Tipo, bool NewDoc) {
  auto d = CrearDocumento(Tipo);
  d->CopyFrom(Source, NewDoc);
  return d;
}

std::unique_ptr<TDocumento> ClonarDocumento(const TDocumento& Source, bool NewDoc) {
  return CrearDocumentoDesde(Source, Source.TipoDocumentoID(), NewDoc);
}

std::unique_ptr<TDocumento> PromoteDTE(const TDocumento& Documento) {
  TTipoDocumento destino = tdNinguno;
  switch (Documento.TipoDocumentoID()) {
    case tdFactura:
    case tdFacturaCompra:
    case tdGuiaDespacho:
    case tdNotaCredito:
    case tdNotaDebito:
    case tdFacturaExenta:
    case tdLiquidacionFactura:
    case tdFacturaExportacion:
    case tdNotaDebitoExportacion:
    case tdNotaCreditoExportacion:
      destino = EquivalenteElectronico(Documento.TipoDocumentoID());
      break;
    default:
      throw EVorelinPromoteDTEError(QStringLiteral("Documento no implementado para emitir como DTE"));
  }
  // The target does not go through InicializarValores and gets no FormaDePago before CopyFrom,
  // unlike CrearDocumentoDesde.
  auto d = Construir(destino);
  d->CopyFrom(Documento, false);
  return d;
}

}  // namespace vorelin
