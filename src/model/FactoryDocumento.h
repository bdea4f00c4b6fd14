#pragma once
// Creates documents by kind, copies a document into a new one of another or the same kind, and
// promotes a paper document to its electronic counterpart.
//
// The document classes register themselves here (RegistrarClaseDocumento): the factory knows
// which kinds have a class and the rate each starts with, but not the classes, which live with
// the kind rules. A kind that has a class but none registered raises
// EVorelinClaseDocumentoNoRegistrada.

#include "base/Exception.h"
#include "model/Documento.h"
#include "model/TipoDocumento.h"

#include <functional>
#include <memory>

namespace vorelin {

VORELIN_DECLARE_EXCEPTION(EVorelinTipoDocumentoDesconocido, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinPromoteDTEError, Exception);
// The kind has a class, but it was not registered at start-up.
VORELIN_DECLARE_EXCEPTION(EVorelinClaseDocumentoNoRegistrada, Exception);

// The VAT rate, in percent, of new taxed documents.
inline constexpr double TasaIVA = 19.0;

// Builds an empty document of one class with its constructor without arguments.
using TConstructorDocumento = std::function<std::unique_ptr<TDocumento>()>;

// Registers (or replaces) the class of a kind. Kinds without a class (0, 18, 19, 20, 28 and
// values above 29) raise EVorelinTipoDocumentoDesconocido.
void RegistrarClaseDocumento(TTipoDocumento Tipo, TConstructorDocumento Constructor);
template <class T>
void RegistrarClaseDocumento(TTipoDocumento Tipo) {
  RegistrarClaseDocumento(Tipo, [] { return std::unique_ptr<TDocumento>(std::make_unique<T>()); });
}
// Registers the class of every kind that has one (RegistroClasesDocumento.cpp). Start-up
// calls it once before any document is created; tests call it in their set-up.
void RegistrarClasesDocumento();
// Removes every registration (tests).
void OlvidarClasesDocumento();
bool ClaseDocumentoRegistrada(TTipoDocumento Tipo);

// True for the kinds that have a document class.
bool TipoTieneClase(TTipoDocumento Tipo);
// The VAT rate a new document of the kind starts with: TasaIVA or 0.
double TasaInicialTipo(TTipoDocumento Tipo);

// A new empty document of the kind: ID -1, Fecha and FechaIngreso today, no receiver, the
// kind's rate, FormaDePago "Contado".
std::unique_ptr<TDocumento> CrearDocumento(TTipoDocumento Tipo);
// CrearDocumento(Tipo) filled with CopyFrom(Source, NewDoc).
std::unique_ptr<TDocumento> CrearDocumentoDesde(const TDocumento& Source, TTipoDocumento Tipo, bool NewDoc);
std::unique_ptr<TDocumento> ClonarDocumento(const TDocumento& Source, bool NewDoc);
// A document of the electronic counterpart of Documento's kind, built with its constructor
// without arguments and filled with CopyFrom(Documento, false). Kinds without counterpart
// raise EVorelinPromoteDTEError.
std::unique_ptr<TDocumento> PromoteDTE(const TDocumento& Documento);

}  // namespace vorelin
