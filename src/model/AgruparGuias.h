#pragma once
// Mass invoicing of dispatch guides: the guides chosen in the mass invoicing window become
// new, unsaved invoices, one per run of consecutive guides of the same receiver and
// principal (mandante), each referring to its guides and carrying their merged lines
// (AgrupamientoDetalle.h). An invoice is closed when it reaches the maximum number of guides
// or of lines; a guide is never split across invoices.

#include "model/AgrupamientoDetalle.h"
#include "model/Documento.h"
#include "model/IEmpresaFactory.h"

#include <QDate>

#include <cstdint>
#include <memory>
#include <vector>

namespace vorelin {

// One chosen guide; it owns the guide.
struct TRegistroDocumento {
  TRegistroDocumento(int32_t RutReceptor, int32_t RutMandante, TTipoDocumento TipoDocumento, int64_t Folio,
                     std::unique_ptr<TDocumento> Guia)
      : FRutMandante(RutMandante),
        FRutReceptor(RutReceptor),
        FTipoDocumento(TipoDocumento),
        FFolio(Folio),
        FGuia(std::move(Guia)) {}

  int32_t FRutMandante;  // 0 when the guide has no principal
  int32_t FRutReceptor;
  TTipoDocumento FTipoDocumento;
  int64_t FFolio;
  std::unique_ptr<TDocumento> FGuia;
};

using TListaRegistrosDocumento = std::vector<std::unique_ptr<TRegistroDocumento>>;

class TAgruparGuias {
 public:
  // Emisor is not owned (each invoice gets its own copy); Factory gives the receivers.
  TAgruparGuias(const TEmpresa* Emisor, bool Agresivo, int MaxGuias, int MaxLineas,
                IEmpresaFactoryPtr Factory)
      : FAgresivo(Agresivo),
        FMaxGuias(MaxGuias),
        FMaxLineas(MaxLineas),
        FEmisor(Emisor),
        FFactory(std::move(Factory)) {}

  // The invoices of the records, in order: electronic invoices (kind 7) or paper ones (kind
  // 1), dated FechaFacturas, not stored. The records are only read. An error of the company
  // factory or of a line leaves with no result.
  TDocListOwned CrearListadoDocumentos(const TListaRegistrosDocumento& listado,
                                       bool GenerarFacturasElectronicas, const QDate& FechaFacturas) const;
  // A new, empty accumulator: the extended one when Agresivo.
  std::unique_ptr<TAgrupamientoDetalle> CrearAgrupamiento() const;
  // Closes one invoice: without merged lines it is dropped; otherwise it gets copies of the
  // merged lines, its totals are refreshed without recomputing the line taxes and it is
  // appended to listado.
  static void AgregarDocumentoListado(std::unique_ptr<TDocumento> Doc, const TAgrupamientoDetalle& g,
                                      TDocListOwned& listado);

 private:
  bool FAgresivo;
  int FMaxGuias;
  int FMaxLineas;
  const TEmpresa* FEmisor;
  IEmpresaFactoryPtr FFactory;
};

}  // namespace vorelin
