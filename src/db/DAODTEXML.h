#pragma once
// The DTE XML store: for an issued or received electronic document it keeps the signed
// envelope as it was sent (`sii_envios`, one row per upload), the document's own DTE cut out
// of it (`sii_dte`, pointed to by `facturas.sii_dte_dte_id`), and the link between the
// document and the folio row of the CAF it used (`sii_factura_electronica`). It also records
// the SII's answers on that folio row, uploaded credit assignments (`cesiones`), and exports
// every stored DTE to files.
//
// A stored DTE cut out of an envelope is written in ISO-8859-1 under a root with the SII
// namespace declarations, so that the signature of its `Documento` verifies on it as it did
// when the DTE was signed.
//
// Transaction flags as elsewhere in the store: true runs in a transaction of its own (joining
// one the caller holds, never committing it); false works in the caller's transaction.

#include "base/Exception.h"
#include "core/VorelinTypes.h"
#include "model/Documento.h"
#include "platform/sql/SqlConnection.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace vorelin {

// EVorelinDTENoObtenidoDesdeDocumento (core/VorelinTypes.h): the envelope lacks the document.

// The range of the CAF a folio was taken from (its SII code and first and last folio).
struct TRangoFolios {
  int32_t TipoDTE = 0;
  int64_t RangoMin = 0;
  int64_t RangoMax = 0;
};

// Stores the XML of one document and links its folio; stores at most once.
class TDAO_SII_DTE {
 public:
  // Folios is nullptr for a document issued in another system and imported. Stream holds the
  // signed XML (an EnvioDTE envelope or a single DTE); ArchivoEnvioID is the envelope row
  // already stored for this upload, or -1; IdentificadorEnvioSII is the SII track id, or -1.
  // UsuarioID is the logged-in user (recorded on the CAF row an import creates).
  TDAO_SII_DTE(TSqlConnection& Conn, TDocumento& Doc, const TRangoFolios* Folios, QIODevice& Stream,
               int32_t ArchivoEnvioID, int64_t IdentificadorEnvioSII, int32_t UsuarioID);

  void Insert(bool Importar, bool autoCommit);

  TDocumento& Doc() const { return FDoc; }
  int32_t DTE_ID() const { return FDTE_ID; }
  int32_t EnvioID() const { return FArchivoEnvioID; }
  const QStringList& Errors() const { return FErrors; }

 private:
  int32_t InsertarXML();
  void AsignarFolioDTE(int32_t DTE_ID);
  void ImportarFolioDTE(int32_t DTE_ID);

  TSqlConnection& FConn;
  int32_t FDTE_ID = -1;
  TDocumento& FDoc;
  const TRangoFolios* FFolios;
  int64_t FIdentificadorEnvio;
  int32_t FArchivoEnvioID;
  QIODevice& FStream;
  int32_t FUsuarioID;
  QStringList FErrors;
};

// Stores an issued or imported electronic document with its XML and returns the id of its
// `sii_dte` row. A document of the same kind, issuer and folio already stored receives the
// DTE (PermitirExistente) or is refused with EVorelinErrorFolioDuplicado. EnvioID is the
// envelope row of this upload (-1 before the first document of it) and receives the one used.
// A document of the installation company claims its folio row in Folios (db/DMFolios.h): a
// row held by another document, or none with that folio, fails with EVorelinFolioNoDisponible.
int32_t GuardarDocumentoYDTE(TSqlConnection& Conn, TDocumento& Doc, const TRangoFolios* Folios,
                             QIODevice& Stream, int64_t IdentificadorEnvio, int32_t& EnvioID,
                             bool Transaccion, bool PermitirExistente, int32_t UsuarioID);
int32_t GuardarDTE(TSqlConnection& Conn, TDocumento& Doc, const TRangoFolios* Folios, QIODevice& Stream,
                   int64_t IdentificadorEnvio, bool Transaccion, int32_t UsuarioID);

// Stores the track id of an upload on the document's folio row. False for a document that is
// not stored or has no folio row; database failures propagate.
[[nodiscard]] bool GuardarIdentificadorEnvio(TSqlConnection& Conn, const TDocumento& Doc, bool Transaccion,
                                             int64_t IdentificadorEnvio);

// Stores an SII state answer on the document's folio row and sets the document's state. The
// state is the first three characters of Estado; one that is not a document state code is
// stored as NULL and read as not queried. Texts have their runs of white space collapsed.
void ActualizarEstadoDTE(TSqlConnection& Conn, TDocumento& Doc, const QString& Estado,
                         const QString& GlosaEstado, int32_t ErrCode, const QString& GlosaErr,
                         QString& EstadoTexto);
// Every run of white space becomes a single blank (leading and trailing runs too).
QString NormalizarEspacios(const QString& Texto);

// Records an uploaded credit assignment, in a transaction of its own; failures propagate.
void GuardarTrackIDCesion(TSqlConnection& Conn, const TDocumento& Doc, int32_t RutCesionario,
                          int64_t TrackID);

// Called after each exported file with the running count (from 0) and the total.
using TEventoArchivoExportado = std::function<void(const QString& FileName, int& Cuenta, int& Total)>;
// Writes every stored DTE, byte for byte, to Carpeta/doc-<SII code>-<folio>.xml; returns how
// many were written. A failure propagates; files written before it stay.
int ExportarDTEsAArchivos(TSqlConnection& Conn, const QString& Carpeta,
                          const TEventoArchivoExportado& OnArchivo);

}  // namespace vorelin
