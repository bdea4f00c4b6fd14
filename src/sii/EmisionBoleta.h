#pragma once
// Issuing an electronic receipt at the point of sale: no SII session and no upload. The receipt
// takes a folio from the shared receipt pool, is stamped with the folio's CAF, built and signed
// (SII_DTE_Boletas.h), gets its signed XML attached and is stored in the receipt store
// (AlmacenBoletas.h). Sending stored receipts to the SII is another program's work.
//
//   1. the resolution data of the issuer company (installation setup)
//   2. the user's signing certificate (none: the origin's certificate error, nothing taken)
//   3. the receipt checked as the builder will write it, the workstation's branch and the
//      issuer (refused here: nothing taken)
//   4. the folio (none: "Sin folios para firmar"), set on the receipt
//   5. the stamp, the DTE built and signed, its XML attached to the receipt
//   6. the receipt stored with its folio; the result of the issuing
//
// A folio, once taken in step 4, is never returned: a later failure (the receipt below 180
// pesos, the stamp, the signature, the store) leaves it taken, its StorageBoleta row still
// available. Everything runs on the caller's thread, on the thread of the store's connection.

#include "base/Exception.h"
#include "platform/crypto/X509.h"

#include <QDateTime>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vorelin {

class TAlmacenBoletas;
class TCustomXMLSigner;
class TDocumento;
class TRUT;
class TUser;
class TVorelinSetup;

// Who asks for the receipt; the origins differ in the certificate error and one check.
enum class TOrigenBoleta {
  Documento,         // the receipt window and the automation server (EmitirBoleta)
  VentaCombustible,  // the fuel-sale window
  BoletaRapida,      // the quick-receipt window
};

// The user's certificate made ready for signing receipts.
struct TFirmanteBoleta {
  int32_t Rut = 0;  // the user's tax number it was found for
  std::unique_ptr<TCustomXMLSigner> Signer;
  ~TFirmanteBoleta();
};

// What the issuing works with.
struct TEntornoEmisionBoleta {
  const TVorelinSetup* Setup = nullptr;  // resolution data; its tax identifier is the company's
  const TUser* Usuario = nullptr;        // the logged-in user, who signs
  TAlmacenBoletas* Almacen = nullptr;    // the folio pool and the issued receipts
  // The workstation's branch: the id of one of the company's addresses; below 1 none.
  int32_t Sucursal = 0;
  // The user's signing certificate with its key; none when the user has none in force.
  std::function<std::optional<TCertificateAndKey>(const TRUT&)> Certificado;
  // The current date-time (the system clock when not set).
  std::function<QDateTime()> Reloj;
  // Kept between the receipts issued with this environment: the user's certificate once found,
  // made ready for signing (a new environment looks it up again).
  mutable std::shared_ptr<TFirmanteBoleta> Firmante;
};

// The logged-in user for the program's issuing environment (installed by the application
// shell); nullptr when nobody is logged in.
void SetProveedorUsuarioBoletas(std::function<const TUser*()> Proveedor);
// The program's environment: the global setup, the installed user, the program's receipt
// store, the branch of the local preferences, the personal certificate store (certificates in
// force only) and the system clock. Raises EVorelinUsuarioNoDisponible without a user.
TEntornoEmisionBoleta EntornoEmisionBoletaDelPrograma();

// Issues the receipt (see the file comment). True when it was stored with its XML; false when
// the stamp cannot be bound or the store refused it (the receipt keeps its folio and XML).
// Raises: for a document that is not an electronic receipt; the origin's certificate error
// (EmitirBoleta: EVorelinCertificadoNoEncontrado "No hay certificado digital vigente instalado
// para el usuario <name>, RUT <tax id>"); the receipt's refusals (SII_DTE_Boletas.h), an
// unknown branch or another issuer than the company (nothing taken); "Sin folios para firmar";
// and the builder's, stamp's and signature's errors after the folio was taken.
bool EmitirBoleta(TDocumento& Documento, const TEntornoEmisionBoleta& Entorno,
                  TOrigenBoleta Origen = TOrigenBoleta::Documento);
// EmitirBoleta in the program's environment.
bool EmitirBoleta(TDocumento& Documento);

}  // namespace vorelin
