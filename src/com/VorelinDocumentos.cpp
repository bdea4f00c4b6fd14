/*
 * Creates the owned parts of a new document and validates the two note values with closed
 * meanings. The New* methods append a fresh item to the document's collection and return that same
 * object, so what the client sets on it later is what the server reads. The note setters check
 * before assigning: a rejected value throws and the earlier value stays.
 */
#include "com/VorelinDocumentos.h"

#include "model/TipoDocumento.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <array>

namespace vorelin {

namespace {

// The kinds a credit or debit note may refer to, in ascending kind.
constexpr std::array<TTipoDocumento, 9> kTiposReferibles = {tdFactura,
                                                            tdFacturaElectronica,
                                                            tdNotaCreditoElectronica,
                                                            tdNotaDebitoElectronica,
                                                            tdFacturaExentaElectronica,
                                                            tdFacturaExenta,
                                                            tdBoleta,
                                                            tdValeComprobantePagoElectronico,
                                                            tdBoletaElectronica};

}  // namespace

// Fecha is taken from the current local date and time at construction, not at issuing.
TVorelinDTE::TVorelinDTE()
    : FFecha(FechaOLEDesdeFechaHora(QDateTime::currentDateTime())),
      FEmisor(std::make_shared<TVorelinEmpresa>()),
      FReceptor(std::make_shared<TVorelinEmpresa>()),
      FDetalle(std::make_shared<TVorelinDetalles>()),
      FDocReferencia(std::make_shared<TVorelinDocumentosReferencia>()) {}

std::shared_ptr<IVorelinLineaDetalle> TVorelinDTE::NuevaLineaDetalle() {
  auto linea = std::make_shared<TVorelinLineaDetalle>();
  FDetalle->Add(linea);
  return linea;
}

std::shared_ptr<IVorelinDocumentoReferencia> TVorelinDTE::NuevoDocumentoReferencia() {
  auto referencia = std::make_shared<TVorelinDocumentoReferencia>();
  FDocReferencia->Add(referencia);
  return referencia;
}

void TVorelinNotaCreditoElectronica::SetTipoDocRef(int32_t Value) {
  const TTipoDocumento tipo = CodigoSIIATipoDocumento(Value);  // a code without a kind raises here
  // Linear search over the nine referable kinds. On a miss, the message names the rejected kind
  // and lists all nine names in the array's order.
  if (std::find(kTiposReferibles.begin(), kTiposReferibles.end(), tipo) == kTiposReferibles.end()) {
    QStringList nombres;
    for (TTipoDocumento t : kTiposReferibles) nombres << NombreTipoDocumento(t);
    throw EVorelinTipoDocumentoReferenciaNoSoportado(
        QStringLiteral("Tipo de documento \"%1\" no soportado (Valores soportados: %2)")
            .arg(NombreTipoDocumento(tipo), nombres.join(QStringLiteral(", "))));
  }
  // The SII code itself is stored, not the kind it was converted to for the check.
  FTipoDocRef = Value;
}

// The range 1 to 3 is inclusive, so the default 0 is never accepted through here. For example, 4
// throws and FMotivoNota keeps its previous value.
void TVorelinNotaCreditoElectronica::SetMotivoNota(int32_t Value) {
  if (Value < 1 || Value > 3)
    throw EVorelinMotivoNotaFueraDeRango(QStringLiteral(
        "Motivo fuera de rango - valores: 1 - Anulación, 2 - corrige texto, 3 - corrige montos"));
  FMotivoNota = Value;
}

}  // namespace vorelin
