/*
 * Builds the folio summary and imports CAF files for the folio authorisation window of one company
 * and user. CargarRangos fills FListaFolios from the injected source or from the store, and
 * TextoRangos turns it into label HTML. Importar asks for a file, reads it with the company's RUT,
 * records the signature outcome in FVerificacion, asks the user when the SII signature is invalid,
 * stores the CAF and reloads the summary. Every decision to show a message or ask a question goes
 * through the dialog functions rather than the window.
 */
#include "sii/AutorizacionFolios.h"

#include "core/User.h"
#include "core/Utils.h"
#include "core/VorelinTypes.h"
#include "platform/dialogs/Dialogos.h"

#include <spdlog/spdlog.h>

namespace vorelin {

TAutorizacionFolios::TAutorizacionFolios(TSqlConnection& Conn, int32_t RutEmpresa, int32_t UsuarioID,
                                         TFuenteRangos Fuente)
    : FConn(Conn), FRutEmpresa(RutEmpresa), FUsuarioID(UsuarioID), FFuente(std::move(Fuente)) {}

void TAutorizacionFolios::CargarRangos() {
  // An injected source replaces the store lookup entirely, so a caller can show a summary without
  // touching the connection.
  FListaFolios = FFuente ? FFuente() : ObtenerRangosDisponibles(FConn, FRutEmpresa);
}

QString TAutorizacionFolios::TextoRangos() const {
  QString texto;
  for (const auto& [tipo, lista] : FListaFolios.Rangos)
    for (const TWrapperInfoFolios& w : lista)
      texto += NombreTipoDocumento(tipo) + QStringLiteral(" - Próximo folio: <b>") +
               QString::number(w.ProximoFolio) + QStringLiteral("</b> - Folios disponibles: <b>") +
               QString::number(w.FoliosDisponibles) + QStringLiteral("</b> (Fecha autorización: ") +
               FormatoFecha(false, w.FechaAutorizacion) + QStringLiteral(")<br>");
  // The empty-summary text is used only when no range produced a line; the receipt notice below is
  // still appended after it.
  if (texto.isEmpty()) texto = kSinFolios;
  if (!FListaFolios.AvisoBoletas.isEmpty())
    texto += QStringLiteral("<br><i>") + EscaparHtml(FListaFolios.AvisoBoletas) + QStringLiteral("</i>");
  return texto;
}

bool TAutorizacionFolios::ConfirmarFirmaInvalida(const TSII_Folios& Folios, const QString& Archivo) {
  const int r = Preguntar(
      QStringLiteral("La firma del SII en el archivo de folios no es válida"),
      QStringLiteral(
          "El archivo <b>%1</b> (folios %2 a %3) no tiene una firma válida del SII: puede haber sido "
          "modificado o no provenir del SII. Los documentos timbrados con él serían rechazados.")
          .arg(EscaparHtml(Archivo))
          .arg(Folios.RangoMin())
          .arg(Folios.RangoMax()),
      QStringLiteral("No importar\\nDeja el archivo sin ingresar\n"
                     "Importar de todos modos\\nIngresa los folios aunque la firma no sea válida"));
  const bool importar = r == kPrimeraOpcionDialogo + 1;
  spdlog::warn("CAF file with an invalid SII signature (SII code {}, folios {} to {}): user {} chose to {}",
               Folios.TipoDTE(), Folios.RangoMin(), Folios.RangoMax(), FUsuarioID,
               importar ? "import it" : "leave it out");
  return importar;
}

bool TAutorizacionFolios::Importar(const TElegirArchivo& Elegir) {
  // A missing chooser is treated the same as a cancelled choice.
  const QString archivo = Elegir ? Elegir() : QString();
  if (archivo.isEmpty()) return false;

  // Cleared first so a file whose reader throws leaves TextoVerificacion empty instead of showing
  // the previous file's outcome.
  FVerificacion.clear();
  std::unique_ptr<TSII_Folios> folios;
  try {
    folios = std::make_unique<TSII_Folios>(archivo, FRutEmpresa);
    FVerificacion = QStringLiteral("%1, folios %2 a %3: %4")
                        .arg(NombreTipoDocumentoSII(static_cast<int32_t>(folios->TipoDTE())))
                        .arg(folios->RangoMin())
                        .arg(folios->RangoMax())
                        .arg(folios->DescripcionFirmaSII());
  } catch (const Exception& e) {
    MostrarMensaje(e.message(), QStringLiteral("Error abriendo archivo de folios"), 1);
    return false;
  }
  // A reader that did not load stops the import, while FVerificacion keeps the range text already
  // built.
  if (!folios->Loaded()) return false;
  // Only a signature known to be invalid triggers the question; other states, such as a CAF with
  // no key to check against, import without asking.
  if (folios->EstadoFirmaSII() == TEstadoFirmaSII::Invalida && !ConfirmarFirmaInvalida(*folios, archivo))
    return false;

  try {
    ImportarFolios(FConn, *folios, FUsuarioID, FRutEmpresa);
  } catch (const EVorelinFoliosYaIngresados&) {
    MostrarMensaje(QStringLiteral("Este archivo de folios ya se encuentra ingresado al sistema"),
                   QStringLiteral("Folio ya ingresado"), 0,
                   QStringLiteral("Este mensaje puede ser ignorado sin problemas"));
    return false;
  } catch (const Exception& e) {
    MostrarMensaje(e.message(), QStringLiteral("Error grabando autorización de folios"), 1);
    return false;
  }
  // The summary is reloaded only after a CAF was stored, so every failed path leaves what the
  // window showed.
  CargarRangos();
  return true;
}

bool PuedeAbrirFacturacionElectronicaSII(const TUser* Usuario) {
  // A null user is refused like a user who is not an issuer.
  if (Usuario && Usuario->EmisorFacturaElectronica()) return true;
  MostrarMensaje(QStringLiteral("Usuario no es emisor de factura electrónica"),
                 QStringLiteral("El usuario actual no puede emitir documentos electrónicos"), 0,
                 QStringLiteral("Verifique que su certificado digital esté correctamente instalado"));
  return false;
}

}  // namespace vorelin
