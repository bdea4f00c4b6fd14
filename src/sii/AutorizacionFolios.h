#pragma once
// The rules of the folio authorisation window ("Facturación Electrónica SII"): the folios
// still available per document kind, and the import of a CAF file received from the SII. The
// window (sii/windows/FrmAuthSII.h) only shows what this class decides; messages and
// questions go through the dialogs interface.
//
// Importing reads the file with the CAF reader for the company, shows whether the SII's
// signature (FRMA) verified with the key of the CAF's IDK, asks before importing a CAF whose
// signature does not verify (and logs the answer), then stores it with ImportarFolios.

#include "platform/sql/SqlConnection.h"
#include "sii/DAOSII_Folios.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace vorelin {

class TUser;

class TAutorizacionFolios {
 public:
  // Returns the chosen CAF file, or an empty text when the user cancelled.
  using TElegirArchivo = std::function<QString()>;
  // Where the summary comes from (ObtenerRangosDisponibles on the connection by default).
  using TFuenteRangos = std::function<TInformacionRangosDisponibles()>;

  static inline const QString kSinFolios = QStringLiteral("<i>No hay folios disponibles</i>");

  TAutorizacionFolios(TSqlConnection& Conn, int32_t RutEmpresa, int32_t UsuarioID, TFuenteRangos Fuente = {});

  // Replaces the summary by the store's (ObtenerRangosDisponibles).
  void CargarRangos();
  // The label text of the summary.
  QString TextoRangos() const;
  // The outcome of the last file read (its range and the FRMA check); empty before.
  const QString& TextoVerificacion() const { return FVerificacion; }
  const TInformacionRangosDisponibles& ListaFolios() const { return FListaFolios; }

  // The "Importar folios" button. Every failure is shown in a message; the summary keeps what
  // it showed unless a CAF was stored. Returns true when a CAF was stored.
  bool Importar(const TElegirArchivo& Elegir);

 private:
  bool ConfirmarFirmaInvalida(const TSII_Folios& Folios, const QString& Archivo);

  TSqlConnection& FConn;
  int32_t FRutEmpresa;
  int32_t FUsuarioID;
  TFuenteRangos FFuente;
  TInformacionRangosDisponibles FListaFolios;
  QString FVerificacion;
};

// Whether the user may open the window; otherwise shows why ("Usuario no es emisor de factura
// electrónica") and returns false.
bool PuedeAbrirFacturacionElectronicaSII(const TUser* Usuario);

}  // namespace vorelin
