#pragma once
// The folio range store: every CAF the company imported (`sii_aut_folios`, with the file as
// imported) and one row per folio of each range (`sii_factura_electronica`). It answers which
// folio comes next for a document kind and which CAF stamps it, which CAF holds a given folio,
// a batch of free folios with their CAFs (mass invoicing), and the ranges still available per
// kind (folio authorisation window); it imports CAFs and links free folio rows to documents
// stored with those folios.
//
// Receipts (SII codes 39 and 41) keep their folios in the receipt store (FoliosBoletas.h):
// for those codes the import, the next folio and the summary are the receipt store's.
//
// Reading which folio comes next reserves nothing. A new document takes its folio through
// ReservarFolio (ReservaFolio.h), inside the transaction that stores it; these reads serve
// the windows that show what is available and the re-stamping of documents already issued.
//
// Everything runs on the connection it is given (the main connection in the program). CAFs
// read here are for stamping: one without its private key raises EVorelinCAFInvalido
// "El CAF no contiene la clave privada (RSASK)". The CAF text holds the range's private key:
// it is never logged, shown or written to a file here.

#include "base/Exception.h"
#include "db/DAODTEXML.h"
#include "model/TipoDocumento.h"
#include "platform/sql/SqlConnection.h"
#include "sii/SII_Folios.h"

#include <QDate>
#include <QMap>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace vorelin {

// What is left of one usable range (grouped by authorisation date).
struct TWrapperInfoFolios {
  TWrapperInfoFolios(int64_t ProximoFolio, int64_t FoliosDisponibles, QDate FechaAutorizacion)
      : ProximoFolio(ProximoFolio),
        FoliosDisponibles(FoliosDisponibles),
        FechaAutorizacion(FechaAutorizacion) {}
  int64_t ProximoFolio;
  int64_t FoliosDisponibles;
  QDate FechaAutorizacion;
};

// The available ranges per document kind, kinds in ascending order, entries by date.
struct TInformacionRangosDisponibles {
  std::map<TTipoDocumento, std::vector<TWrapperInfoFolios>> Rangos;
  // Why the receipt kinds are missing from the summary, when they are (empty otherwise).
  QString AvisoBoletas;

  std::vector<TWrapperInfoFolios>& Lista(TTipoDocumento Tipo) { return Rangos[Tipo]; }
  bool Vacio() const { return Rangos.empty(); }
};

// Reader of one SII document code for one company.
class TDAOSII_Folios {
 public:
  TDAOSII_Folios(TSqlConnection& Conn, int32_t TipoDTE, int32_t RutEmpresa);

  // The next free folio among the usable CAFs (by date) and its CAF; false when none.
  bool Read();
  // The CAF of the range that holds Folio and still has a free folio; ProximoFolio becomes
  // that range's lowest free folio (which need not be Folio). No date rule.
  bool Read(int64_t Folio);
  // The CAF of the range that holds Folio, used or not.
  bool ReadFolioEspecifico(int64_t Folio);
  // Nothing is written through this reader.
  bool Save() { return false; }

  // The CAF the last read loaded; the caller takes it (a later read loads a new one).
  std::unique_ptr<TSII_Folios> TomarFolios() { return std::move(FFolios); }
  const TSII_Folios* Folios() const { return FFolios.get(); }
  int64_t ProximoFolio() const { return FProximoFolio; }
  const TRangoFolios& Rango() const { return FRango; }

 private:
  bool Cargar(const TRangoFolios& Rango);

  TSqlConnection& FConn;
  int32_t FTipoDocSII;
  int32_t FRUTEmpresa;
  std::unique_ptr<TSII_Folios> FFolios;
  int64_t FProximoFolio = -1;
  TRangoFolios FRango;
};

// The CAF of a stored range, read for stamping (raises when it has no private key).
std::unique_ptr<TSII_Folios> LeerCAFRango(TSqlConnection& Conn, const TRangoFolios& Rango,
                                          int32_t RutEmpresa);

// Folios -1 and no CAF when the code has no free folio in a usable CAF. Codes 39 and 41 ask
// the receipt store (PrimerFolioLibreBoleta).
void ObtenerProximoFolio(TSqlConnection& Conn, int32_t TipoDTE, int32_t RutEmpresa,
                         std::unique_ptr<TSII_Folios>& Folios, int64_t& Folio);
// Folio > 0: Read(Folio); otherwise Read(). The CAF or null.
std::unique_ptr<TSII_Folios> ObtenerFoliosParaFolio(TSqlConnection& Conn, int32_t RutEmpresa, int32_t TipoDTE,
                                                    int64_t Folio);
// The CAF of the range that holds Folio, used or not (re-stamping issued documents); or null.
std::unique_ptr<TSII_Folios> ObtenerFoliosFolioEspecifico(TSqlConnection& Conn, int32_t RutEmpresa,
                                                          int32_t TipoDTE, int64_t Folio);
// The CAF and folio the windows propose for a new document. With Folio > 0 the CAF of the
// range holding Folio (which still has a free folio) and Folio itself, -1 when there is none;
// with Folio <= 0 the next folio (ObtenerProximoFolio), -1 when none. Proposes only: the
// document takes its folio with ReservarFolio when it is stored.
int64_t ObtenerFoliosDocumento(TSqlConnection& Conn, int32_t TipoDTE, int32_t RutEmpresa,
                               std::unique_ptr<TSII_Folios>& Folios, int64_t Folio);

// One entry of a batch: a folio and its CAF (owned by the batch).
struct TNumeroFolio {
  int64_t Numero;
  const TSII_Folios* Folios;
  TRangoFolios Rango;
};

// A batch of free folios of one SII code, lowest first, each range's CAF read once and shared
// by its entries. The folios are not reserved: each document still takes its folio with
// ReservarFolio (asking for the batch's folio) when it is stored.
class TListaFolios {
 public:
  TListaFolios(TSqlConnection& Conn, int32_t TipoDTE, int Cantidad, int32_t RutEmpresa);
  TListaFolios(const TListaFolios&) = delete;
  TListaFolios& operator=(const TListaFolios&) = delete;

  int Count() const { return static_cast<int>(FLista.size()); }
  // The entry at Index; outside 0..Count-1 raises EListError.
  const TNumeroFolio& GetNumeroFolio(int Index) const;
  // The CAF of the first entry with that folio; null when the folio is not in the batch.
  const TSII_Folios* FolioParaDocumento(int64_t NumeroDeFolio) const;

 private:
  std::vector<TNumeroFolio> FLista;
  std::map<QString, std::unique_ptr<TSII_Folios>> FFolios;  // "%d-%d-%d" of code, first, last
};

std::unique_ptr<TListaFolios> CrearListaFolios(TSqlConnection& Conn, int32_t TipoDTE, int32_t RutEmpresa,
                                               int Cantidad);

// Links free folio rows to the stored documents of RutEmisor with the same kind and folio, in
// a transaction of its own. Never raises: a failure leaves the rows as they were, is logged,
// and returns false.
[[nodiscard]] bool ActualizarFoliosDocumentos(TSqlConnection& Conn, int32_t RutEmisor);

// Stores a CAF the reader has loaded, in one transaction: the range row (with the file as
// imported and the importing user), one free row per folio, and the links of documents
// already stored with folios of the range. Receipt codes go to the receipt store. Raises:
// EVorelinFoliosYaIngresados "Folios ya ingresados" when the range's folios are stored
// (nothing changes); EDocumentoSIISinEquivalenciaInterna for an SII code the program does not
// know; EVorelinCAFInvalido for a range whose first folio is below 1 or above its last; any
// other failure unchanged. A failure leaves nothing of the CAF stored.
void ImportarFolios(TSqlConnection& Conn, const TSII_Folios& Folios, int32_t UsuarioID, int32_t RutEmisor);

// The ranges still available per kind (next folio, free count, authorisation date), with the
// receipt kinds from the receipt store; when the receipt store is not available the summary
// holds the other kinds and says so in AvisoBoletas.
TInformacionRangosDisponibles ObtenerRangosDisponibles(TSqlConnection& Conn, int32_t RutEmpresa);

}  // namespace vorelin
