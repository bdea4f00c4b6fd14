/*
 * Reads and stores folio ranges through TdmFolios on the connection it is given. Each
 * TDAOSII_Folios read clears its previous state and asks TdmFolios for a folio or a range; Cargar
 * then loads that range's CAF through LeerCAFRango, which refuses a CAF without its private key.
 * The free functions wrap the reader and send receipt codes 39 and 41 to the receipt store
 * instead. TListaFolios keeps one CAF per range key, shared by the batch entries of that range.
 * ImportarFolios checks the range, reads the whole CAF file and stores the range, its folio rows
 * and the document links in one transaction.
 */
#include "sii/DAOSII_Folios.h"

#include "core/VorelinTypes.h"
#include "db/DMFolios.h"
#include "platform/sql/SqlError.h"
#include "platform/xml/XMLErrors.h"
#include "sii/FoliosBoletas.h"

#include <QIODevice>

#include <spdlog/spdlog.h>

namespace vorelin {

namespace {

bool EsBoleta(int32_t TipoDTE) {
  return TipoDTE == 39 || TipoDTE == 41;
}

// For example, code 33 with folios 1 to 100 gives the key "33-1-100".
QString ClaveRango(const TRangoFolios& r) {
  return QStringLiteral("%1-%2-%3").arg(r.TipoDTE).arg(r.RangoMin).arg(r.RangoMax);
}

}  // namespace

std::unique_ptr<TSII_Folios> LeerCAFRango(TSqlConnection& Conn, const TRangoFolios& Rango,
                                          int32_t RutEmpresa) {
  // A range with no stored row gives null rather than an exception. A stored CAF without its
  // private key raises instead.
  auto fila = TdmFolios(Conn).LeerRango(Rango);
  if (!fila) return nullptr;
  auto caf = std::make_unique<TSII_Folios>(fila->CAF, RutEmpresa);
  if (!caf->TieneClavePrivada())
    throw EVorelinCAFInvalido(QStringLiteral("El CAF no contiene la clave privada (RSASK)"));
  return caf;
}

// ---- reader ----------------------------------------------------------------------------------

TDAOSII_Folios::TDAOSII_Folios(TSqlConnection& Conn, int32_t TipoDTE, int32_t RutEmpresa)
    : FConn(Conn), FTipoDocSII(TipoDTE), FRUTEmpresa(RutEmpresa) {}

// FRango changes only when a CAF was loaded. After a failure it keeps the range of the previous
// successful load.
bool TDAOSII_Folios::Cargar(const TRangoFolios& Rango) {
  FFolios = LeerCAFRango(FConn, Rango, FRUTEmpresa);
  if (!FFolios) return false;
  FRango = Rango;
  return true;
}

// Each read starts by clearing the previous CAF and folio, so after a failed read Folios() is null
// and ProximoFolio is -1.
bool TDAOSII_Folios::Read() {
  FFolios.reset();
  FProximoFolio = -1;
  auto libre = TdmFolios(FConn).SiguienteFolioLibre(FTipoDocSII, false);
  if (!libre || !Cargar(libre->Rango)) return false;
  FProximoFolio = libre->Folio;
  return true;
}

// ProximoFolio takes the free folio TdmFolios reports for the range, which can differ from Folio.
bool TDAOSII_Folios::Read(int64_t Folio) {
  FFolios.reset();
  FProximoFolio = -1;
  auto libre = TdmFolios(FConn).RangoConFolioLibre(FTipoDocSII, Folio);
  if (!libre || !Cargar(libre->Rango)) return false;
  FProximoFolio = libre->Folio;
  return true;
}

// Folio is kept exactly as asked, because a specific folio may already be used.
bool TDAOSII_Folios::ReadFolioEspecifico(int64_t Folio) {
  FFolios.reset();
  FProximoFolio = -1;
  auto rango = TdmFolios(FConn).RangoDeFolio(FTipoDocSII, Folio);
  if (!rango || !Cargar(*rango)) return false;
  FProximoFolio = Folio;
  return true;
}

// ---- reads -----------------------------------------------------------------------------------

void ObtenerProximoFolio(TSqlConnection& Conn, int32_t TipoDTE, int32_t RutEmpresa,
                         std::unique_ptr<TSII_Folios>& Folios, int64_t& Folio) {
  // Both outputs are reset before either route, so every miss leaves -1 and null.
  Folios.reset();
  Folio = -1;
  if (EsBoleta(TipoDTE)) {
    AlmacenFoliosBoletas().PrimerFolioLibreBoleta(TipoDTE, RutEmpresa, Folios, Folio);
    return;
  }
  TDAOSII_Folios dao(Conn, TipoDTE, RutEmpresa);
  // TomarFolios moves the CAF out of the reader before the reader goes out of scope.
  if (dao.Read() && dao.Folios()->Loaded()) {
    Folio = dao.ProximoFolio();
    Folios = dao.TomarFolios();
  }
}

std::unique_ptr<TSII_Folios> ObtenerFoliosParaFolio(TSqlConnection& Conn, int32_t RutEmpresa, int32_t TipoDTE,
                                                    int64_t Folio) {
  TDAOSII_Folios dao(Conn, TipoDTE, RutEmpresa);
  // A Folio of 0 or below falls back to the next free folio.
  const bool hay = Folio > 0 ? dao.Read(Folio) : dao.Read();
  return hay ? dao.TomarFolios() : nullptr;
}

std::unique_ptr<TSII_Folios> ObtenerFoliosFolioEspecifico(TSqlConnection& Conn, int32_t RutEmpresa,
                                                          int32_t TipoDTE, int64_t Folio) {
  TDAOSII_Folios dao(Conn, TipoDTE, RutEmpresa);
  return dao.ReadFolioEspecifico(Folio) ? dao.TomarFolios() : nullptr;
}

int64_t ObtenerFoliosDocumento(TSqlConnection& Conn, int32_t TipoDTE, int32_t RutEmpresa,
                               std::unique_ptr<TSII_Folios>& Folios, int64_t Folio) {
  if (Folio > 0) {
    Folios = ObtenerFoliosParaFolio(Conn, RutEmpresa, TipoDTE, Folio);
    // The asked Folio is returned, not the lowest free folio the reader may have found in that
    // range.
    return Folios ? Folio : -1;
  }
  int64_t proximo = -1;
  ObtenerProximoFolio(Conn, TipoDTE, RutEmpresa, Folios, proximo);
  return proximo;
}

// ---- batch -----------------------------------------------------------------------------------

TListaFolios::TListaFolios(TSqlConnection& Conn, int32_t TipoDTE, int Cantidad, int32_t RutEmpresa) {
  // For example, free folios 5, 6 and 7 of range 1 to 100 share one CAF. It is read once, through
  // folio 5, and the later entries find its key.
  const QList<TFolioLibre> libres = TdmFolios(Conn).FoliosLibres(TipoDTE, Cantidad);
  for (const TFolioLibre& l : libres) {
    const QString clave = ClaveRango(l.Rango);
    auto it = FFolios.find(clave);
    if (it == FFolios.end()) {
      auto caf = ObtenerFoliosParaFolio(Conn, RutEmpresa, TipoDTE, l.Folio);
      // A range whose CAF read fails is not cached, so each of its later folios tries the read
      // again.
      if (!caf) continue;  // the range yields no CAF: its folios are skipped
      it = FFolios.emplace(clave, std::move(caf)).first;
    }
    // The raw pointer stays valid for the list's lifetime, because map nodes never move and
    // nothing resets the stored unique_ptr.
    FLista.push_back(TNumeroFolio{l.Folio, it->second.get(), l.Rango});
  }
}

const TNumeroFolio& TListaFolios::GetNumeroFolio(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Index);
  return FLista[static_cast<size_t>(Index)];
}

// A linear search in batch order.
const TSII_Folios* TListaFolios::FolioParaDocumento(int64_t NumeroDeFolio) const {
  for (const TNumeroFolio& n : FLista)
    if (n.Numero == NumeroDeFolio) return n.Folios;
  return nullptr;
}

std::unique_ptr<TListaFolios> CrearListaFolios(TSqlConnection& Conn, int32_t TipoDTE, int32_t RutEmpresa,
                                               int Cantidad) {
  return std::make_unique<TListaFolios>(Conn, TipoDTE, Cantidad, RutEmpresa);
}

// ---- writes ----------------------------------------------------------------------------------

bool ActualizarFoliosDocumentos(TSqlConnection& Conn, int32_t RutEmisor) {
  // Commit is reached only when the update succeeds. Any std::exception is logged and becomes
  // false.
  try {
    TSqlTransaction tx(Conn);
    const int64_t n = TdmFolios(Conn).ActualizarFoliosDocumentos(RutEmisor);
    tx.commit();
    spdlog::info("folio rows linked to stored documents: {}", n);
    return true;
  } catch (const std::exception& e) {
    spdlog::error("linking folio rows to stored documents failed: {}", e.what());
    return false;
  }
}

void ImportarFolios(TSqlConnection& Conn, const TSII_Folios& Folios, int32_t UsuarioID, int32_t RutEmisor) {
  const int32_t tipo = static_cast<int32_t>(Folios.TipoDTE());
  if (EsBoleta(tipo)) {
    AlmacenFoliosBoletas().ImportarFoliosBoletas(Folios);
    return;
  }
  (void)CodigoSIIATipoDocumento(tipo);  // an SII code without a kind of the program raises
  const TRangoFolios rango{tipo, Folios.RangoMin(), Folios.RangoMax()};
  // For example, a first folio of 0, or a range from 50 to 10, is refused before the file is read
  // or anything is written.
  if (rango.RangoMin < 1 || rango.RangoMin > rango.RangoMax)
    throw EVorelinCAFInvalido(
        QStringLiteral("Rango de folios inválido en el archivo de folios: desde %1 hasta %2")
            .arg(rango.RangoMin)
            .arg(rango.RangoMax));
  const QDate fecha = Folios.Fecha();
  QIODevice* stream = Folios.Stream();
  // The stream is rewound because it may already have been read. The whole file is then stored as
  // bytes.
  if (!stream || !stream->seek(0))
    throw Exception(QStringLiteral("Error obteniendo file stream para documento folios"));
  const QByteArray datos = stream->readAll();

  // The transaction is opened outside the try so that the catch can roll it back.
  TSqlTransaction tx(Conn);
  try {
    TdmFolios dm(Conn);
    // A range stored before is known without sending its rows to be refused one by one.
    if (dm.TieneFolios(rango)) throw EVorelinFoliosYaIngresados(QStringLiteral("Folios ya ingresados"));
    dm.GuardarRango(rango, fecha, datos, UsuarioID);
    dm.InsertarFoliosSII(rango);
    dm.ActualizarFoliosDocumentos(RutEmisor);
    tx.commit();
  } catch (const ESqlError& e) {
    tx.rollback();
    // Duplicate-key and foreign-key errors mean rows of the range already exist, so they get the
    // same message as the check above. Other SQL errors are raised again after the rollback.
    if (e.isDuplicateKey() || e.isForeignKey())
      throw EVorelinFoliosYaIngresados(QStringLiteral("Folios ya ingresados"));
    throw;
  }
  spdlog::info("CAF of SII code {} imported: folios {} to {} by user {}", tipo, rango.RangoMin,
               rango.RangoMax, UsuarioID);
}

TInformacionRangosDisponibles ObtenerRangosDisponibles(TSqlConnection& Conn, int32_t RutEmpresa) {
  TInformacionRangosDisponibles r;
  // Entries are added in the order RangosDisponibles returns them. The stored kind number is cast
  // to TTipoDocumento.
  for (const TRangoDisponible& d : TdmFolios(Conn).RangosDisponibles())
    r.Lista(static_cast<TTipoDocumento>(d.TipoDocumento))
        .emplace_back(d.ProximoFolio, d.FoliosDisponibles, d.Fecha);
  try {
    // Only EVorelinFoliosBoletasNoDisponibles is caught here; any other error from the receipt
    // store propagates.
    AlmacenFoliosBoletas().AgregarRangosBoletas(RutEmpresa, r);
  } catch (const EVorelinFoliosBoletasNoDisponibles& e) {
    // Shown with the summary rather than hiding the other kinds' ranges.
    r.AvisoBoletas = e.message();
    spdlog::info("receipt ranges not listed: {}", e.what());
  }
  return r;
}

}  // namespace vorelin
