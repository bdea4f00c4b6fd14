#pragma once
// What the folio range store asks of the receipt store (electronic receipts, SII codes 39 and
// 41, keep their CAFs and folios in tables of their own): importing a receipt CAF, taking and
// peeking at the next receipt folio, and adding the receipt kinds to the available-ranges
// summary.
//
// The receipt store installs its implementation at start-up. Until one is installed every
// call raises EVorelinFoliosBoletasNoDisponibles, so that a receipt CAF is never stored
// anywhere else and no receipt folio is ever taken from the wrong tables.

#include "base/Exception.h"
#include "sii/SII_Folios.h"

#include <cstdint>
#include <memory>

namespace vorelin {

struct TInformacionRangosDisponibles;

VORELIN_DECLARE_EXCEPTION(EVorelinFoliosBoletasNoDisponibles, Exception);

class IAlmacenFoliosBoletas {
 public:
  virtual ~IAlmacenFoliosBoletas() = default;
  // Stores a receipt CAF; "Folios ya ingresados" (EVorelinFoliosYaIngresados) when stored.
  virtual void ImportarFoliosBoletas(const TSII_Folios& Folios) = 0;
  // Takes the next free folio of the code for this system; Folio -1 and no CAF when none.
  virtual void ObtenerFolioBoleta(int32_t TipoDTE, int32_t RutEmpresa, std::unique_ptr<TSII_Folios>& Folios,
                                  int64_t& Folio) = 0;
  // The first free folio of the code and its CAF, without taking it; both untouched when none.
  virtual void PrimerFolioLibreBoleta(int32_t TipoDTE, int32_t RutEmpresa,
                                      std::unique_ptr<TSII_Folios>& Folios, int64_t& Folio) = 0;
  // Adds the receipt kinds that have a free folio to the summary.
  virtual void AgregarRangosBoletas(int32_t RutEmpresa, TInformacionRangosDisponibles& Rangos) = 0;
};

// The receipt store in use; one that raises EVorelinFoliosBoletasNoDisponibles until the
// receipt store installs itself.
IAlmacenFoliosBoletas& AlmacenFoliosBoletas();
// Installs an implementation (not owned; null restores the unavailable one); returns the
// previous one.
IAlmacenFoliosBoletas* EstablecerAlmacenFoliosBoletas(IAlmacenFoliosBoletas* Almacen);

}  // namespace vorelin
