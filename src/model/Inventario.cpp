/*
 * Builds inventory vouchers from documents and reverses them. The document constructor fixes one
 * direction for the whole voucher through OperacionDocumento, then adds one movement for each line
 * with a product, creating and saving a batch when the product has none. CreateInverso copies a
 * voucher with origin and destination swapped and each operation flipped, and SetID keeps the
 * voucher id of every movement in step with the voucher's own.
 */
#include "model/Inventario.h"

#include "core/VorelinSetup.h"
#include "core/VorelinTypes.h"
#include "model/NotaCredito.h"

namespace vorelin {

namespace {

int32_t RutEmpresaInstalacion() {
  const TVorelinSetup* setup = GlobalSetup();
  // Without a global setup there is no company to compare the document's parties with, so
  // construction stops here.
  if (!setup)
    throw EVorelinErrorInicializacion(
        QString::fromUtf8("No se conoce la empresa de la instalación para registrar el inventario"));
  return setup->rut().rut();
}

// A missing issuer or client counts as not being the company.
bool EsEmpresa(const TEmpresa* e, int32_t RutEmpresa) {
  return e && e->Rut() == RutEmpresa;
}

}  // namespace

TInventario::TInventario(int32_t LoteID, int32_t ProductoID, Currency Cantidad, Currency Precio,
                         double PorcentajeIVA, const QString& Comentarios, const QString& Operacion,
                         const QDateTime& FechaIngreso, int32_t ValeInventarioID)
    : FLoteID(LoteID),
      FProductoID(ProductoID),
      FFechaIngreso(FechaIngreso),
      FOperacion(Operacion),
      FCantidad(Cantidad),
      FPrecio(Precio),
      FPorcentajeIVA(PorcentajeIVA),
      FComentarios(Comentarios),
      FValeInventarioID(ValeInventarioID) {}

TValeInventario::TValeInventario(int32_t ID, int32_t OrigenID, int32_t DestinoID)
    : FID(ID), FOrigenID(OrigenID), FDestinoID(DestinoID) {}

TValeInventario::TValeInventario(int32_t ID, int32_t OrigenID, int32_t DestinoID, const TDocumento& documento,
                                 IAlmacenLotes& Lotes)
    : TValeInventario(ID, OrigenID, DestinoID, documento, Lotes, RutEmpresaInstalacion()) {}

TValeInventario::TValeInventario(int32_t ID, int32_t OrigenID, int32_t DestinoID, const TDocumento& documento,
                                 IAlmacenLotes& Lotes, int32_t RutEmpresa)
    : TValeInventario(ID, OrigenID, DestinoID) {
  FDocumentoID = documento.ID();
  // Computed once, before the loop, so every movement of the voucher shares the same operation.
  const QString operacion = OperacionDocumento(documento, RutEmpresa);
  for (const auto& d : documento.Items()) {
    // Lines without a product (id 0 or less) produce no movement.
    if (d->ProductoID() < 1) continue;
    std::unique_ptr<TLote> lote = Lotes.LeerLoteProducto(d->ProductoID());
    if (!lote) {
      lote = std::make_unique<TLote>(-1, 0, 0);
      Lotes.GuardarLote(*lote, true);
    }
    // The batch id is read after GuardarLote, so a newly created batch is recorded with whatever
    // id the store gave it. Each movement takes FID as its voucher id, which SetID overwrites
    // later.
    Add(std::make_unique<TInventario>(lote->ID(), d->ProductoID(), d->Cantidad(), d->NetoUnitario(),
                                      documento.PorcentajeIVA(), documento.ShortDescription(), operacion,
                                      QDateTime::currentDateTime(), FID));
  }
}

TValeInventario::~TValeInventario() = default;

QString TValeInventario::OperacionDocumento(const TDocumento& documento, int32_t RutEmpresa) {
  // A document that does not register stock gives an empty operation, whatever its kind.
  if (!documento.RegistraStock()) return QString();
  const TTipoDocumento tipo = documento.TipoDocumentoID();
  const bool emitido = EsEmpresa(documento.Emisor(), RutEmpresa);
  switch (tipo) {
    case tdFactura:
    case tdGuiaDespacho:
    case tdFacturaElectronica:
    case tdNotaDebito:
    case tdNotaDebitoElectronica:
    case tdGuiaDespachoElectronica:
      // Example: an invoice issued by the company is stock out. A received invoice falls through
      // to the client check below.
      if (emitido) return QStringLiteral("E");
      break;
    default:
      break;
  }
  if (tipo == tdNotaCredito || tipo == tdNotaCreditoElectronica) {
    // A document that is not a TNotaCredito object gives a null pointer here and therefore an
    // empty operation.
    const auto* nota = dynamic_cast<const TNotaCredito*>(&documento);
    // Only credit notes the company issued to annul a document or to correct amounts bring stock
    // back in; every other credit note gives an empty operation, even when the company is its
    // client.
    if (emitido && nota && (nota->Motivo() == mnAnulaDocumento || nota->Motivo() == mnCorrigeMontos))
      return QStringLiteral("I");
    return QString();
  }
  // Any remaining document on which the company is the client, such as a received invoice or
  // dispatch guide, is stock in.
  if (EsEmpresa(documento.Cliente(), RutEmpresa)) return QStringLiteral("I");
  return QString();
}

std::unique_ptr<TValeInventario> TValeInventario::CreateInverso(const TValeInventario& V) {
  auto inverso = std::make_unique<TValeInventario>(0, V.FDestinoID, V.FOrigenID);
  inverso->FDocumentoID = V.FDocumentoID;
  for (const auto& m : V.FItems) {
    QString operacion = m->Operacion();
    // Any operation other than "E" or "I", the empty one included, is copied unchanged.
    if (operacion == QLatin1String("E"))
      operacion = QStringLiteral("I");
    else if (operacion == QLatin1String("I"))
      operacion = QStringLiteral("E");
    // Each movement keeps the batch, product, quantity, price and voucher id of the original; the
    // voucher id only changes when SetID is called on the new voucher.
    inverso->Add(std::make_unique<TInventario>(m->LoteID(), m->ProductoID(), m->Cantidad(), m->Precio(),
                                               m->PorcentajeIVA(),
                                               QStringLiteral("Reverso ") + m->Comentarios(), operacion,
                                               QDateTime::currentDateTime(), m->ValeInventarioID()));
  }
  return inverso;
}

void TValeInventario::SetID(int32_t newID) {
  FID = newID;
  for (auto& m : FItems) m->SetValeInventarioID(newID);
}

void TValeInventario::Add(std::unique_ptr<TInventario> Inventario) {
  FItems.push_back(std::move(Inventario));
}

}  // namespace vorelin
