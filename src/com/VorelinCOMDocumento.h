#pragma once
// Turns what an automation client put into its objects into documents of the document model:
// the receiver company, and credit and debit notes built from the document they refer to.

#include "com/VorelinSrv.h"
#include "model/Documento.h"
#include "platform/sql/SqlConnection.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace vorelin {

class TVorelinCOMDocumento {
 public:
  // Documents referred to are read on Conn among those issued by RutEmpresa (the installation).
  TVorelinCOMDocumento(TSqlConnection& Conn, int32_t RutEmpresa) : FConn(Conn), FRutEmpresa(RutEmpresa) {}

  // The object's receiver becomes the document's customer (its legal name as name and legal
  // name, its line of business and phone, no e-mail) with one address (street, commune, city,
  // "Chile"); the company is stored, with a commit of its own, when its tax identifier is new.
  // Raises "Receptor de documento no puede ser nulo" without receiver and "RUT receptor debe ser
  // un RUT válido" for a tax identifier outside 1..99999999.
  void AgregarDatosEmpresa(TDocumento& Doc, IVorelinDTE& Objeto);

  // A debit note on the stored document the object refers to (a copy of it as a new document);
  // null with the reason in Mensaje.
  std::unique_ptr<TDocumento> CrearNotaDebito(IVorelinNotaDebitoElectronica& Objeto, QString& Mensaje);
  // A credit note (a debit note when the document referred to is itself a credit note); notes on
  // receipts and paper invoices, which are not stored here as issued DTEs, refer to them by type
  // and folio only. Null with the reason in Mensaje.
  std::unique_ptr<TDocumento> CrearNotaCreditoDesdeInterface(IVorelinNotaCreditoElectronica& Objeto,
                                                             QString& Mensaje);

 private:
  // The stored document of the installation the note refers to; null with Mensaje set.
  std::unique_ptr<TDocumento> LeerReferido(IVorelinNotaCreditoElectronica& Objeto, TTipoDocumento Tipo,
                                           QString& Mensaje);
  // Reason, customer and lines of a note copied from its referred document (steps shared by both
  // note kinds), then the referred document, folio 0 and today.
  void CompletarNotaCopiada(TDocumento& Nota, const TDocumento& Referido, IVorelinNotaCreditoElectronica& Objeto);

  TSqlConnection& FConn;
  int32_t FRutEmpresa;
};

}  // namespace vorelin
