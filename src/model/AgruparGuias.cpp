/*
 * Runs mass invoicing, one record at a time. The open invoice (factura) and its accumulator
 * (grupo) are created together and closed together by cerrar. Each record's guide is attached to
 * the open invoice and its lines go into the accumulator. The invoice is handed to
 * AgregarDocumentoListado when a limit is reached, when the receiver or principal changes, or when
 * the records end.
 */
#include "model/AgruparGuias.h"

#include "model/FactoryDocumento.h"

namespace vorelin {

namespace {

// An invoice without a client counts as RUT 0 here.
int32_t RutCliente(const TDocumento& d) {
  return d.Cliente() ? d.Cliente()->Rut() : 0;
}

}  // namespace

std::unique_ptr<TAgrupamientoDetalle> TAgruparGuias::CrearAgrupamiento() const {
  if (FAgresivo) return std::make_unique<TAgrupamientoDetalleAgresivo>();
  return std::make_unique<TAgrupamientoDetalle>();
}

void TAgruparGuias::AgregarDocumentoListado(std::unique_ptr<TDocumento> Doc, const TAgrupamientoDetalle& g,
                                            TDocListOwned& listado) {
  if (g.Count() == 0) return;  // an invoice of guides without lines is not listed
  for (const auto& linea : g) Doc->AddCopia(*linea);
  Doc->RefrescarSinRecalcularImpuestos();
  listado.push_back(std::move(Doc));
}

TDocListOwned TAgruparGuias::CrearListadoDocumentos(const TListaRegistrosDocumento& listado,
                                                    bool GenerarFacturasElectronicas,
                                                    const QDate& FechaFacturas) const {
  TDocListOwned resultado;
  std::unique_ptr<TDocumento> factura;
  std::unique_ptr<TAgrupamientoDetalle> grupo;
  // Hands the invoice and its accumulator over and resets both. The next record then always opens
  // a fresh invoice.
  const auto cerrar = [&] {
    AgregarDocumentoListado(std::move(factura), *grupo, resultado);
    factura.reset();
    grupo.reset();
  };

  for (const auto& r : listado) {
    if (!r->FGuia)
      throw Exception(QString::fromUtf8("Registro de guía sin documento (folio %1)").arg(r->FFolio));
    // Only consecutive records share an invoice. For example, receivers A, A, B give two invoices,
    // while A, B, A give three.
    if (!factura || r->FRutReceptor != RutCliente(*factura) || r->FRutMandante != factura->RUTMandante()) {
      if (factura) cerrar();
      factura = CrearDocumento(GenerarFacturasElectronicas ? tdFacturaElectronica : tdFactura);
      factura->SetFecha(FechaFacturas);
      factura->SetID(-1);
      grupo = CrearAgrupamiento();
      if (FEmisor) factura->SetEmisor(std::make_unique<TEmpresa>(*FEmisor));
      factura->SetCliente(FFactory->GetEmpresa(r->FRutReceptor));
      factura->SetRUTMandante(r->FRutMandante);
    }
    factura->Attach(*r->FGuia, QString::fromUtf8("Facturación masiva"));
    for (const auto& linea : r->FGuia->Items()) grupo->Add(*linea);
    // The guide limit is checked after attaching and the line limit after merging, so a whole
    // guide may push an invoice past FMaxLineas. For example, with FMaxLineas 10, an invoice at 8
    // lines that takes a guide adding 5 new merged lines closes with 13.
    if (static_cast<int>(factura->Attachments().size()) == FMaxGuias || grupo->Count() >= FMaxLineas)
      cerrar();
  }
  // Closes the last open invoice; an empty listado gives an empty result.
  if (factura) cerrar();
  return resultado;
}

}  // namespace vorelin
