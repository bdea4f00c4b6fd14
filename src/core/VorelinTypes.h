#pragma once
// Program-wide failure classes raised or caught by more than one subsystem, the progress sink
// that long operations report through, and the few general runtime failures
// (conversion, range, file) that the shared helpers raise.

#include "base/Exception.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace vorelin {

// --- Runtime failures -------------------------------------------------------------------

// Text that does not fit the form a conversion expects (number, date, check digit).
// An index outside the valid range of a collection.
VORELIN_DECLARE_EXCEPTION(EArgumentOutOfRangeException, Exception);
// A file that cannot be opened or read.
VORELIN_DECLARE_EXCEPTION(EInOutError, Exception);
VORELIN_DECLARE_EXCEPTION(EFOpenError, EInOutError);

// --- Shared failures of the system ------------------------------------------------------

VORELIN_DECLARE_EXCEPTION(EVorelinErrorInicializacion, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinDOMNoAsignado, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinDTENoAsignado, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinDTENoObtenidoDesdeDocumento, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinNodoDTENoEncontrado, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinTimbreNoEncontrado, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinDocumentoInvalido, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinCertificadoNoEncontrado, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinArchivoFoliosNoEncontrado, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinFoliosYaIngresados, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinOperacionNoSoportada, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinDocumentoGenerado, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinErrorAuth, Exception);
// The message is the SII's own explanation text.
VORELIN_DECLARE_EXCEPTION(EVorelinTokenInactivo, Exception);

// Base of the failures that carry a status value from the SII or from the HTTP layer.
// Handlers catch it before `Exception` so they can show the status with the message.
class EVorelinErrorStatus : public Exception {
 public:
  EVorelinErrorStatus(QString msg, int32_t status) : Exception(std::move(msg)), FStatus(status) {}
  int32_t Status() const noexcept { return FStatus; }

 private:
  int32_t FStatus;
};

// The answer to an upload is not valid XML.
VORELIN_DECLARE_EXCEPTION(EVorelinErrorEnviandoDTE, EVorelinErrorStatus);
// The upload failed at the HTTP level; the status is the HTTP status.
VORELIN_DECLARE_EXCEPTION(EVorelinErrorConectandoConServidorSII, EVorelinErrorStatus);
// The upload answer holds no track id; the status is the SII's.
VORELIN_DECLARE_EXCEPTION(EVorelinErrorObteniendoIdentificadorEnvio, EVorelinErrorStatus);

// --- Progress reporting -----------------------------------------------------------------

// Sink of a long operation's progress. Implementations may be called from a worker thread.
// The operation receives it from its caller and never keeps it beyond its own run; callers
// hold it as `std::shared_ptr<IReporteProgreso>`.
class IReporteProgreso {
 public:
  virtual ~IReporteProgreso() = default;
  // Announces how many steps the operation has.
  virtual void SetNumeroPasos(int Valor) = 0;
  // Reports the step now under way.
  virtual void SetPasoActual(int Valor) = 0;
  // Adds one line to the operation's log.
  virtual void Log(const QString& msg) = 0;
};

using IReporteProgresoPtr = std::shared_ptr<IReporteProgreso>;

// Sink that discards everything; stateless and safe from any thread.
class TReporteProgresoNulo final : public IReporteProgreso {
 public:
  void SetNumeroPasos(int) override {}
  void SetPasoActual(int) override {}
  void Log(const QString&) override {}

  static IReporteProgresoPtr Create() { return std::make_shared<TReporteProgresoNulo>(); }
};

}  // namespace vorelin
