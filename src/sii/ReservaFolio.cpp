#include "sii/ReservaFolio.h"

#include "db/DAOFactura.h"
#include "db/DMFolios.h"
#include "sii/DAOSII_Folios.h"
#include "sii/FoliosBoletas.h"

#include <spdlog/spdlog.h>

namespace vorelin {

namespace {

void ExigirTransaccion(TSqlConnection& Conn) {
  if (!Conn.inTransaction())
    throw Exception(
        QStringLiteral("Un folio solo se reserva dentro de la transacción que guarda el documento"));
}

TReservaFolio ReservarFolioPedido(TSqlConnection& Conn, TTipoDocumento Tipo, int32_t TipoDTE,
                                  int32_t RutEmpresa, int64_t Folio) {
  TdmFolios dm(Conn);
  const QString nombre = NombreTipoDocumento(Tipo);
  const auto rango = dm.RangoDeFolio(TipoDTE, Folio);
  const auto titular = rango ? dm.BloquearFolio(*rango, Folio) : std::nullopt;
  if (!titular)
    throw EVorelinFolioNoDisponible(
        QStringLiteral("No hay folios autorizados que contengan el folio %1 de %2").arg(Folio).arg(nombre));
  if (*titular != 0)
    throw EVorelinFolioNoDisponible(QStringLiteral("El folio %1 de %2 ya fue usado").arg(Folio).arg(nombre));
  if (BuscarIDFactura(Conn, Tipo, RutEmpresa, Folio) > 0)
    throw EVorelinFolioNoDisponible(
        QStringLiteral("El folio %1 de %2 ya está asignado a un documento guardado").arg(Folio).arg(nombre));
  TReservaFolio r;
  r.Folio = Folio;
  r.Rango = *rango;
  r.Folios = LeerCAFRango(Conn, *rango, RutEmpresa);
  if (!r.Folios)
    throw EVorelinFolioNoDisponible(QStringLiteral("No se encuentra el CAF del folio %1").arg(Folio));
  return r;
}

}  // namespace

TReservaFolio ReservarFolio(TSqlConnection& Conn, TTipoDocumento Tipo, int32_t RutEmpresa,
                            int64_t FolioPedido, int MaximoIntentos) {
  const int32_t tipoDTE = TipoDocumentoACodigoSII(Tipo);
  if (tipoDTE == 39 || tipoDTE == 41) {
    TReservaFolio r;
    AlmacenFoliosBoletas().ObtenerFolioBoleta(tipoDTE, RutEmpresa, r.Folios, r.Folio);
    if (r.Folio <= 0 || !r.Folios) throw EVorelinSinFolios(QStringLiteral("Sin Folios"));
    r.Rango = TRangoFolios{tipoDTE, r.Folios->RangoMin(), r.Folios->RangoMax()};
    return r;
  }
  ExigirTransaccion(Conn);
  if (FolioPedido > 0) return ReservarFolioPedido(Conn, Tipo, tipoDTE, RutEmpresa, FolioPedido);

  TdmFolios dm(Conn);
  int64_t desde = 0;
  for (int intento = 0; intento <= MaximoIntentos; ++intento) {
    const auto libre = dm.SiguienteFolioLibre(tipoDTE, true, desde);
    if (!libre) throw EVorelinSinFolios(QStringLiteral("Sin Folios"));
    if (BuscarIDFactura(Conn, Tipo, RutEmpresa, libre->Folio) > 0) {
      // A document stored without taking its folio row (for instance before its CAF was
      // imported) carries this folio: it is not free for a new one.
      spdlog::warn("folio {} of SII code {} is free but a stored document carries it; taking the next one",
                   libre->Folio, tipoDTE);
      desde = libre->Folio;
      continue;
    }
    TReservaFolio r;
    r.Folio = libre->Folio;
    r.Rango = libre->Rango;
    r.Intentos = intento;
    r.Folios = LeerCAFRango(Conn, libre->Rango, RutEmpresa);
    if (!r.Folios)
      throw EVorelinFolioNoDisponible(QStringLiteral("No se encuentra el CAF del folio %1").arg(r.Folio));
    return r;
  }
  throw EVorelinFolioNoDisponible(
      QStringLiteral(
          "No se pudo reservar un folio de %1: los %2 folios libres siguientes ya están asignados a "
          "documentos guardados (vincule los folios a sus documentos e inténtelo nuevamente)")
          .arg(NombreTipoDocumento(Tipo))
          .arg(MaximoIntentos + 1));
}

}  // namespace vorelin
