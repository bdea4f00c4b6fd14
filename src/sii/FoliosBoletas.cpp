/*
 * Holds the receipt folio store for the whole process: an atomic pointer to the installed
 * implementation, with a fallback whose every method raises EVorelinFoliosBoletasNoDisponibles.
 */
#include "sii/FoliosBoletas.h"

#include <atomic>

namespace vorelin {

namespace {

[[noreturn]] void NoDisponible() {
  throw EVorelinFoliosBoletasNoDisponibles(
      QStringLiteral("Folios de boletas electrónicas: operación no disponible en esta versión"));
}

class TAlmacenBoletasNoDisponible final : public IAlmacenFoliosBoletas {
 public:
  void ImportarFoliosBoletas(const TSII_Folios&) override { NoDisponible(); }
  void ObtenerFolioBoleta(int32_t, int32_t, std::unique_ptr<TSII_Folios>&, int64_t&) override {
    NoDisponible();
  }
  void PrimerFolioLibreBoleta(int32_t, int32_t, std::unique_ptr<TSII_Folios>&, int64_t&) override {
    NoDisponible();
  }
  void AgregarRangosBoletas(int32_t, TInformacionRangosDisponibles&) override { NoDisponible(); }
};

TAlmacenBoletasNoDisponible gNoDisponible;
// Atomic so that installing and looking up from different threads always see a whole pointer; null
// means none is installed.
std::atomic<IAlmacenFoliosBoletas*> gAlmacen{nullptr};

}  // namespace

IAlmacenFoliosBoletas& AlmacenFoliosBoletas() {
  IAlmacenFoliosBoletas* a = gAlmacen.load();
  return a ? *a : gNoDisponible;
}

IAlmacenFoliosBoletas* EstablecerAlmacenFoliosBoletas(IAlmacenFoliosBoletas* Almacen) {
  // The previous store is returned so that the caller can put it back.
  IAlmacenFoliosBoletas* anterior = gAlmacen.exchange(Almacen);
  return anterior;
}

}  // namespace vorelin
