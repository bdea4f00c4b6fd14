#pragma once
// The statements of the folio range store: the CAF ranges (`sii_aut_folios`) and their folio
// rows (`sii_factura_electronica`), and the claim of a folio row by a document.
//
// A folio row is free while `facturas_factura_id` is NULL. The claim is the one way a folio
// becomes used by a new document: inside the transaction that stores the document,
//   UPDATE sii_factura_electronica SET facturas_factura_id = <document>
//   WHERE <folio and range> AND facturas_factura_id IS NULL
// must change exactly one row; any other outcome means the folio is not this document's to
// use. Reading which folio comes next reserves nothing; `SiguienteFolioLibre` with Bloquear
// also locks the row it returns (and skips rows other transactions hold), so that concurrent
// issuers of one kind get different folios instead of waiting for one another.
//
// SII codes and folios are bound as numbers; every value is a bound parameter. Validity of a
// range by its authorisation date is decided by the server against its own CURDATE():
//   - authorised before 2018-07-01: usable while its date is later than today minus 18 months;
//   - authorised on or after 2018-07-01: usable while its date is later than today minus 6
//     months;
//   - the available-ranges summary also drops ranges authorised before 2018-07-01 once today
//     is after 2018-12-31.
//
// The store's statements and where they are: adcInsertarFoliosSII (InsertarFoliosSII),
// adqSIIFolios (LeerRango, GuardarRango), adqFoliosDocumento (FoliosLibres), adqSIIProximoFolio
// (SiguienteFolioLibre), adqSIIFoliosDocumento (RangoConFolioLibre),
// adqSIIFoliosDocumentoSinValidar (RangoDeFolio), adcActualizarFoliosDocumentos
// (ActualizarFoliosDocumentos), adqSIIRangosDisponibles (RangosDisponibles).

#include "base/Exception.h"
#include "db/DAODTEXML.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlQuery.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace vorelin {

// The folio row named is held by another document (or does not exist): it cannot be used for
// the document being stored.
VORELIN_DECLARE_EXCEPTION(EVorelinFolioNoDisponible, Exception);

// One CAF range as stored.
struct TRangoAutorizado {
  TRangoFolios Rango;
  QDate Fecha;
  QByteArray CAF;  // saf_data: the CAF file as imported (holds the range's private key)
};

// A free folio and its range.
struct TFolioLibre {
  int64_t Folio = -1;
  TRangoFolios Rango;
};

// One group of the available-ranges summary.
struct TRangoDisponible {
  int32_t TipoDTE = 0;
  QString NombreTipo;
  int32_t TipoDocumento = 0;  // the program's kind id
  QDate Fecha;
  int64_t ProximoFolio = 0;
  int64_t FoliosDisponibles = 0;
};

enum class TResultadoReclamo {
  Reclamado,  // the row was free and is now the document's
  YaEraSuyo,  // the row already belonged to this document
  Ocupado,    // another document holds the row
  NoExiste,   // no folio row with that number in that range
};

class TdmFolios {
 public:
  // Rows of a range written per execution of the multi-row insert.
  static constexpr int kFilasPorSentencia = 2000;

  explicit TdmFolios(TSqlConnection& Conn) : FConn(Conn) {}

  TSqlConnection& Conexion() const { return FConn; }

  // --- ranges ---
  // The stored range with that key, with its CAF; none when absent.
  std::optional<TRangoAutorizado> LeerRango(const TRangoFolios& Rango);
  // Whether folio rows of the range are stored.
  bool TieneFolios(const TRangoFolios& Rango);
  // Inserts the range row, or overwrites the one with the same key.
  void GuardarRango(const TRangoFolios& Rango, const QDate& Fecha, const QByteArray& CAF, int32_t UsuarioID);
  // The folio rows Min..Max of the range, all free, written with one multi-row prepared
  // statement executed once per kFilasPorSentencia rows. A row that exists already fails with
  // the server's duplicate-key error.
  void InsertarFoliosSII(const TRangoFolios& Rango);
  // Links free folio rows to the stored documents of the issuer with the same kind and folio;
  // returns the rows linked.
  int64_t ActualizarFoliosDocumentos(int32_t RutEmisor);

  // --- reads ---
  // The usable ranges of the SII code (first two date rules), lowest first, without CAF text.
  QList<TRangoFolios> RangosVigentes(int32_t TipoDTE);
  // The lowest free folio of the code among the usable ranges; none when there is none.
  // Bloquear locks the row returned for the current transaction and skips rows that other
  // transactions hold locked; it needs an open transaction. Desde > 0 only looks at folios
  // above it.
  std::optional<TFolioLibre> SiguienteFolioLibre(int32_t TipoDTE, bool Bloquear, int64_t Desde = 0);
  // The range of the code that holds Folio and still has a free folio, with its lowest free
  // folio (which need not be Folio); no date rule.
  std::optional<TFolioLibre> RangoConFolioLibre(int32_t TipoDTE, int64_t Folio);
  // The range of the code that holds a row of Folio, used or not (lowest folio first).
  std::optional<TRangoFolios> RangoDeFolio(int32_t TipoDTE, int64_t Folio);
  // Up to Cantidad free folio rows of the code, lowest first, with their ranges; no date rule.
  QList<TFolioLibre> FoliosLibres(int32_t TipoDTE, int Cantidad);
  // The row of Folio in the range locked for the current transaction (waiting for another
  // transaction that holds it); returns the id of the document that holds it (0 when free),
  // none when there is no such row.
  std::optional<int32_t> BloquearFolio(const TRangoFolios& Rango, int64_t Folio);
  // Per SII code, kind and authorisation date: lowest free folio and free count over the
  // usable ranges (all three date rules); only groups with a free folio, by kind then date.
  QList<TRangoDisponible> RangosDisponibles();

  // --- the claim ---
  // Claims the folio row for the stored document FacturaID (see the top of this file).
  TResultadoReclamo ReclamarFolio(const TRangoFolios& Rango, int64_t Folio, int32_t FacturaID);
  // ReclamarFolio, raising EVorelinFolioNoDisponible unless the row is (now) the document's.
  void ExigirFolio(const TRangoFolios& Rango, int64_t Folio, int32_t FacturaID);

 private:
  TSqlConnection& FConn;
};

}  // namespace vorelin
