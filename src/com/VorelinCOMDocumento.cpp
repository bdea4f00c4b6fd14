/*
 * Builds document-model documents from a client's objects. AgregarDatosEmpresa turns the object's
 * receiver into the document's customer and stores the company. A credit or debit note first has
 * its reference fields validated. It is then either copied from the installation's stored referred
 * document (LeerReferido, CrearDocumentoDesde, CompletarNotaCopiada) or, for receipts and paper
 * invoices, built empty with a reference by type and folio. In the note builders, an Exception
 * becomes a null result with its text in Mensaje.
 */
#include "com/VorelinCOMDocumento.h"

#include "core/RUT.h"
#include "db/DAOEmpresa.h"
#include "db/DAOFactura.h"
#include "model/FactoryDocumento.h"
#include "model/NotaCredito.h"
#include "platform/automation/Automatizacion.h"

namespace vorelin {

namespace {

// Debit notes also pass through this cast in CompletarNotaCopiada, so the documents made for them
// must be TNotaCredito objects too; otherwise this text becomes the note's failure message.
TNotaCredito& ComoNota(TDocumento& Doc) {
  auto* nota = dynamic_cast<TNotaCredito*>(&Doc);
  if (!nota) throw Exception(QStringLiteral("Documento %1 no es una nota").arg(Doc.ShortDescription()));
  return *nota;
}

// Kinds a note refers to by type and folio only: paper invoices and receipts, which are not
// stored as issued DTEs of this installation.
bool SeRefiereSinDocumento(TTipoDocumento Tipo) {
  switch (Tipo) {
    case tdFactura:
    case tdFacturaExenta:
    case tdBoleta:
    case tdBoletaExenta:
    case tdValeComprobantePagoElectronico:
    case tdBoletaElectronica:
    case tdBoletaExentaElectronica:
      return true;
    default:
      return false;
  }
}

}  // namespace

void TVorelinCOMDocumento::AgregarDatosEmpresa(TDocumento& Doc, IVorelinDTE& Objeto) {
  const std::shared_ptr<IVorelinEmpresa> receptor = Objeto.GetReceptor();
  // Both checks run before anything is built, so a refused receiver leaves Doc untouched.
  if (!receptor) throw Exception(QStringLiteral("Receptor de documento no puede ser nulo"));
  if (!TRUT::IsRUT(receptor->GetRut())) throw Exception(QStringLiteral("RUT receptor debe ser un RUT válido"));
  auto empresa = std::make_unique<TEmpresa>(receptor->GetRut(), receptor->GetRazonSocial(),
                                            receptor->GetRazonSocial(), receptor->GetGiro(), QString(),
                                            receptor->GetTelefono(), QString());
  const TDireccion* direccion = empresa->AddDireccion(receptor->GetDireccion(), receptor->GetComuna(),
                                                      receptor->GetCiudad(), QStringLiteral("Chile"));
  // The address is selected before the company is moved into the document. The pointer stays valid
  // because moving the unique_ptr does not move the company object.
  empresa->SeleccionarDireccion(*direccion);
  Doc.SetCliente(std::move(empresa));
  // The company is read back from Doc because empresa has been moved into it.
  InsertarEmpresaSiNoExiste(FConn, *Doc.Cliente(), true);
}

std::unique_ptr<TDocumento> TVorelinCOMDocumento::LeerReferido(IVorelinNotaCreditoElectronica& Objeto,
                                                               TTipoDocumento Tipo, QString& Mensaje) {
  std::unique_ptr<TDocumento> referido =
      LeerFacturaPorFolio(FConn, Tipo, FRutEmpresa, false, Objeto.GetFolioRef());
  // For example, a missing folio 1234 gives "Documento <type name> Nº 1234 no encontrado", and the
  // callers return null on it.
  if (!referido)
    Mensaje = QStringLiteral("Documento %1 Nº %2 no encontrado").arg(NombreTipoDocumento(Tipo)).arg(Objeto.GetFolioRef());
  return referido;
}

void TVorelinCOMDocumento::CompletarNotaCopiada(TDocumento& Nota, const TDocumento& Referido,
                                                IVorelinNotaCreditoElectronica& Objeto) {
  TNotaCredito& nota = ComoNota(Nota);
  const auto motivo = static_cast<TMotivoNota>(Objeto.GetMotivoNota());
  nota.SetMotivo(motivo);
  // A text correction replaces the customer copied from the referred document with the object's
  // receiver.
  if (motivo == mnCorrigeTexto) AgregarDatosEmpresa(Nota, Objeto);
  // Clearing the copied lines makes EmitirDTE build the lines from the object instead, since it
  // fills only a document that has none.
  if (motivo == mnCorrigeMontos) Nota.Clear();
  nota.SetDocumentoReferido(&Referido);
  // A text correction with lines of its own is issued with the object's lines.
  if (motivo == mnCorrigeTexto && Objeto.GetDetalle() && Objeto.GetDetalle()->GetCount() != 0) Nota.Clear();
}

std::unique_ptr<TDocumento> TVorelinCOMDocumento::CrearNotaCreditoDesdeInterface(
    IVorelinNotaCreditoElectronica& Objeto, QString& Mensaje) {
  // All three reference fields must be positive; zero or a negative value in any of them refuses
  // the note before anything is read.
  if (Objeto.GetTipoDocRef() <= 0 || Objeto.GetFolioRef() <= 0 || Objeto.GetMotivoNota() <= 0) {
    Mensaje = QStringLiteral("Nota de Crédito debe contener referencia a documento");
    return nullptr;
  }
  try {
    // The SII code is converted inside the try, so an Exception from the conversion also ends in
    // Mensaje.
    const TTipoDocumento tipoRef = CodigoSIIATipoDocumento(Objeto.GetTipoDocRef());
    std::unique_ptr<TDocumento> nota;
    if (SeRefiereSinDocumento(tipoRef)) {
      nota = CrearDocumento(tdNotaCreditoElectronica);
      AgregarDatosEmpresa(*nota, Objeto);
      ComoNota(*nota).SetMotivo(static_cast<TMotivoNota>(Objeto.GetMotivoNota()));
      const QString nombre = NombreTipoDocumento(tipoRef);
      QString razon;
      // Zero and negative motives were refused above, so mnCorrigeMontos and any other positive
      // motive take the default branch. For example, annulling folio 1234 gives "Anula <type name>
      // 1234".
      switch (Objeto.GetMotivoNota()) {
        case mnAnulaDocumento:
          razon = QStringLiteral("Anula %1 %2").arg(nombre).arg(Objeto.GetFolioRef());
          break;
        case mnCorrigeTexto:
          // Caught below and returned in Mensaje, so text corrections of receipts and paper
          // invoices are refused as a whole.
          throw Exception(QStringLiteral("No se puede corregir textos de boletas"));
        default:
          razon = QStringLiteral("Corrige montos %1 %2").arg(nombre).arg(Objeto.GetFolioRef());
          break;
      }
      // The reference keeps the client's SII code and folio as text, not the converted document
      // type.
      nota->Attach(QString::number(Objeto.GetTipoDocRef()), QString::number(Objeto.GetFolioRef()), razon,
                   FechaDesdeFechaOLE(Objeto.GetFechaReferencia()), 0, false);
    } else {
      const std::unique_ptr<TDocumento> referido = LeerReferido(Objeto, tipoRef, Mensaje);
      if (!referido) return nullptr;
      // A credit note that refers to a credit note, paper or electronic, is built as a debit note.
      const bool esNotaCredito = referido->TipoDocumentoID() == tdNotaCredito ||
                                 referido->TipoDocumentoID() == tdNotaCreditoElectronica;
      nota = CrearDocumentoDesde(*referido, esNotaCredito ? tdNotaDebitoElectronica : tdNotaCreditoElectronica,
                                 true);
      // The copy gets 19 as its VAT percent, whatever the referred document had.
      nota->SetPorcentajeIVA(19);
      CompletarNotaCopiada(*nota, *referido, Objeto);
    }
    nota->SetNumeroDeFolio(0);
    // EmitirDTE later replaces this date with the object's own Fecha.
    nota->SetFecha(QDate::currentDate());
    return nota;
  } catch (const Exception& e) {
    Mensaje = e.message();
    return nullptr;
  }
}

std::unique_ptr<TDocumento> TVorelinCOMDocumento::CrearNotaDebito(IVorelinNotaDebitoElectronica& Objeto,
                                                                  QString& Mensaje) {
  if (Objeto.GetTipoDocRef() <= 0 || Objeto.GetFolioRef() <= 0 || Objeto.GetMotivoNota() <= 0) {
    Mensaje = QStringLiteral("Nota de Débito debe contener referencia a documento");
    return nullptr;
  }
  try {
    const std::unique_ptr<TDocumento> referido =
        LeerReferido(Objeto, CodigoSIIATipoDocumento(Objeto.GetTipoDocRef()), Mensaje);
    if (!referido) return nullptr;
    std::unique_ptr<TDocumento> nota = CrearDocumentoDesde(*referido, tdNotaDebitoElectronica, true);
    CompletarNotaCopiada(*nota, *referido, Objeto);
    nota->SetNumeroDeFolio(0);
    nota->SetFecha(QDate::currentDate());
    return nota;
  } catch (const Exception& e) {
    Mensaje = e.message();
    return nullptr;
  }
}

}  // namespace vorelin
