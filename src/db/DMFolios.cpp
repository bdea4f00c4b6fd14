#include "db/DMFolios.h"

#include <spdlog/spdlog.h>

#include <QStringBuilder>

#include <algorithm>
#include <atomic>
#include <functional>

namespace vorelin {

namespace {

// The usable ranges by date (alias a = sii_aut_folios). 2018-07-01 is the first day of 2018
// plus six months; 2018-12-31 the first day of 2019 minus one day.
#define VORELIN_VIGENTE                                          \
  "((a.saf_fecha < DATE_ADD('2018-01-01', INTERVAL 6 MONTH) "    \
  "AND a.saf_fecha > DATE_SUB(CURDATE(), INTERVAL 18 MONTH)) "   \
  "OR (a.saf_fecha >= DATE_ADD('2018-01-01', INTERVAL 6 MONTH) " \
  "AND a.saf_fecha > DATE_SUB(CURDATE(), INTERVAL 6 MONTH)))"
#define VORELIN_VIGENTE_RESUMEN                                                                              \
  VORELIN_VIGENTE                                                                                            \
  " AND NOT (a.saf_fecha < DATE_ADD('2018-01-01', INTERVAL 6 MONTH) AND CURDATE() > DATE_SUB('2019-01-01', " \
  "INTERVAL 1 DAY))"

// Free rows are read through the index on facturas_factura_id, whose entries hold the folio
// and its range: the scan starts at the lowest free folio and reads (and, when locking, locks)
// only free rows, instead of every used row of a range before its first free one.
const QString kIndiceLibres = QStringLiteral(" FORCE INDEX (fk_sii_folios_autorizados_facturas1_idx)");
constexpr int kErrorIndiceInexistente = 1176;
std::atomic<bool> gSinIndiceLibres{false};

// Opens a statement whose text holds "%INDICE%" where the hint goes; a database without that
// index (an unusual upgrade) runs it without the hint.
std::unique_ptr<TSqlQuery> AbrirLibres(TSqlConnection& Conn, const QString& Sql,
                                       const std::function<void(TSqlQuery&)>& Parametros) {
  if (!gSinIndiceLibres) {
    auto q =
        std::make_unique<TSqlQuery>(Conn, QString(Sql).replace(QStringLiteral("%INDICE%"), kIndiceLibres));
    Parametros(*q);
    try {
      q->open();
      return q;
    } catch (const ESqlError& e) {
      if (e.nativeCode() != kErrorIndiceInexistente) throw;
      gSinIndiceLibres = true;
      spdlog::warn("folio rows have no index on facturas_factura_id: free folios are read without it");
    }
  }
  auto q = std::make_unique<TSqlQuery>(Conn, QString(Sql).replace(QStringLiteral("%INDICE%"), QString()));
  Parametros(*q);
  q->open();
  return q;
}

void SetRango(TSqlParameterSet& q, const TRangoFolios& r) {
  q.setInt(QStringLiteral("tipo"), r.TipoDTE);
  q.setInt64(QStringLiteral("min"), r.RangoMin);
  q.setInt64(QStringLiteral("max"), r.RangoMax);
}

const char* kLibreEnRango =
    "SELECT e.folio_numero FROM sii_factura_electronica e%INDICE% "
    "WHERE e.facturas_factura_id IS NULL AND e.folio_numero BETWEEN :desde AND :max "
    "AND e.sii_aut_folios_saf_tipo_doc = :tipo AND e.sii_aut_folios_saf_rango_min = :min "
    "AND e.sii_aut_folios_saf_rango_max = :max ORDER BY e.folio_numero LIMIT 1";

// The lowest free folio of the range at or above Desde.
std::optional<int64_t> LibreEnRango(TSqlConnection& Conn, const TRangoFolios& Rango, int64_t Desde,
                                    bool Bloquear) {
  const auto abrir = [&](bool bloquear, int64_t desde) {
    QString sql = QString::fromLatin1(kLibreEnRango);
    if (bloquear) sql += QStringLiteral(" FOR UPDATE SKIP LOCKED");
    auto q = AbrirLibres(Conn, sql, [&](TSqlQuery& s) {
      SetRango(s, Rango);
      s.setInt64(QStringLiteral("desde"), std::max(desde, Rango.RangoMin));
    });
    return q->next() ? std::optional<int64_t>(q->asInt64(QStringLiteral("folio_numero"))) : std::nullopt;
  };
  // The index holds the free rows of every kind in folio order, and a locking scan locks every
  // entry it reads until the transaction ends, those of other kinds too. The locking scan
  // therefore starts at this range's lowest free folio, found first without locks.
  const auto primero = abrir(false, Desde);
  if (!primero || !Bloquear) return primero;
  return abrir(true, *primero);
}

}  // namespace

std::optional<TRangoAutorizado> TdmFolios::LeerRango(const TRangoFolios& Rango) {
  TSqlQuery q(FConn,
              QStringLiteral("SELECT saf_fecha, saf_data FROM sii_aut_folios WHERE saf_tipo_doc = :tipo "
                             "AND saf_rango_min = :min AND saf_rango_max = :max"));
  SetRango(q, Rango);
  q.open();
  if (!q.next()) return std::nullopt;
  return TRangoAutorizado{Rango, q.asDate(QStringLiteral("saf_fecha")), q.asBlob(QStringLiteral("saf_data"))};
}

bool TdmFolios::TieneFolios(const TRangoFolios& Rango) {
  TSqlQuery q(
      FConn, QStringLiteral("SELECT 1 FROM sii_factura_electronica WHERE sii_aut_folios_saf_tipo_doc = :tipo "
                            "AND sii_aut_folios_saf_rango_min = :min AND sii_aut_folios_saf_rango_max = :max "
                            "LIMIT 1"));
  SetRango(q, Rango);
  q.open();
  return q.next();
}

void TdmFolios::GuardarRango(const TRangoFolios& Rango, const QDate& Fecha, const QByteArray& CAF,
                             int32_t UsuarioID) {
  TSqlQuery q(
      FConn,
      QStringLiteral("INSERT INTO sii_aut_folios (saf_tipo_doc, saf_rango_min, saf_rango_max, saf_fecha, "
                     "saf_data, usuarios_usuario_id) VALUES (:tipo, :min, :max, :fecha, :data, :usuario) "
                     "ON DUPLICATE KEY UPDATE saf_fecha = VALUES(saf_fecha), saf_data = VALUES(saf_data), "
                     "usuarios_usuario_id = VALUES(usuarios_usuario_id)"));
  SetRango(q, Rango);
  q.setDate(QStringLiteral("fecha"), Fecha);
  q.setBlob(QStringLiteral("data"), CAF);
  q.setInt(QStringLiteral("usuario"), UsuarioID);
  q.execute();
}

void TdmFolios::InsertarFoliosSII(const TRangoFolios& Rango) {
  if (Rango.RangoMax < Rango.RangoMin) return;
  // One statement of n rows whose folios are the bound base plus a constant offset: the
  // statement is prepared once and executed once per block, with four values.
  const auto sentencia = [](int n) {
    QString s = QStringLiteral(
        "INSERT INTO sii_factura_electronica (folio_numero, facturas_factura_id, "
        "sii_aut_folios_saf_tipo_doc, "
        "sii_aut_folios_saf_rango_min, sii_aut_folios_saf_rango_max) VALUES ");
    s.reserve(s.size() + n * 40);
    for (int i = 0; i < n; ++i) {
      if (i) s += QLatin1Char(',');
      s += QStringLiteral("(:base + %1, NULL, :tipo, :min, :max)").arg(i);
    }
    return s;
  };
  const int64_t total = Rango.RangoMax - Rango.RangoMin + 1;
  std::unique_ptr<TSqlQuery> bloque;
  for (int64_t hecho = 0; hecho < total;) {
    const int n = static_cast<int>(std::min<int64_t>(kFilasPorSentencia, total - hecho));
    if (!bloque || n != kFilasPorSentencia) bloque = std::make_unique<TSqlQuery>(FConn, sentencia(n));
    SetRango(*bloque, Rango);
    bloque->setInt64(QStringLiteral("base"), Rango.RangoMin + hecho);
    bloque->execute();
    hecho += n;
  }
}

int64_t TdmFolios::ActualizarFoliosDocumentos(int32_t RutEmisor) {
  TSqlQuery q(FConn,
              QStringLiteral(
                  "UPDATE sii_factura_electronica e "
                  "JOIN factura_tipo_lookup l ON l.tipo_sii = e.sii_aut_folios_saf_tipo_doc "
                  "JOIN facturas f ON f.factura_tipo_lookup_id = l.id AND f.factura_folio = e.folio_numero "
                  "AND f.factura_rut_emisor = :rut_emisor "
                  "SET e.facturas_factura_id = f.factura_id WHERE e.facturas_factura_id IS NULL"));
  q.setInt(QStringLiteral("rut_emisor"), RutEmisor);
  return q.execute();
}

QList<TRangoFolios> TdmFolios::RangosVigentes(int32_t TipoDTE) {
  TSqlQuery q(FConn, QStringLiteral("SELECT a.saf_rango_min, a.saf_rango_max FROM sii_aut_folios a "
                                    "WHERE a.saf_tipo_doc = :tipo AND " VORELIN_VIGENTE
                                    " ORDER BY a.saf_rango_min, a.saf_rango_max"));
  q.setInt(QStringLiteral("tipo"), TipoDTE);
  q.open();
  QList<TRangoFolios> r;
  while (q.next())
    r << TRangoFolios{TipoDTE, q.asInt64(QStringLiteral("saf_rango_min")),
                      q.asInt64(QStringLiteral("saf_rango_max"))};
  return r;
}

std::optional<TFolioLibre> TdmFolios::SiguienteFolioLibre(int32_t TipoDTE, bool Bloquear, int64_t Desde) {
  if (Bloquear && !FConn.inTransaction())
    throw Exception(
        QStringLiteral("Un folio solo se reserva dentro de la transacción que guarda el documento"));
  for (const TRangoFolios& rango : RangosVigentes(TipoDTE)) {
    if (rango.RangoMax <= Desde) continue;
    if (auto folio = LibreEnRango(FConn, rango, Desde + 1, Bloquear)) return TFolioLibre{*folio, rango};
  }
  return std::nullopt;
}

std::optional<TFolioLibre> TdmFolios::RangoConFolioLibre(int32_t TipoDTE, int64_t Folio) {
  TSqlQuery q(FConn,
              QStringLiteral("SELECT saf_rango_min, saf_rango_max FROM sii_aut_folios WHERE saf_tipo_doc = "
                             ":tipo AND saf_rango_min <= :folio AND saf_rango_max >= :folio "
                             "ORDER BY saf_rango_min, saf_rango_max"));
  q.setInt(QStringLiteral("tipo"), TipoDTE);
  q.setInt64(QStringLiteral("folio"), Folio);
  q.open();
  while (q.next()) {
    const TRangoFolios rango{TipoDTE, q.asInt64(QStringLiteral("saf_rango_min")),
                             q.asInt64(QStringLiteral("saf_rango_max"))};
    if (auto libre = LibreEnRango(FConn, rango, rango.RangoMin, false)) return TFolioLibre{*libre, rango};
  }
  return std::nullopt;
}

std::optional<TRangoFolios> TdmFolios::RangoDeFolio(int32_t TipoDTE, int64_t Folio) {
  TSqlQuery q(
      FConn, QStringLiteral(
                 "SELECT a.saf_rango_min, a.saf_rango_max FROM sii_aut_folios a WHERE a.saf_tipo_doc = :tipo "
                 "AND a.saf_rango_min <= :folio AND a.saf_rango_max >= :folio AND EXISTS (SELECT 1 FROM "
                 "sii_factura_electronica e WHERE e.sii_aut_folios_saf_tipo_doc = a.saf_tipo_doc AND "
                 "e.sii_aut_folios_saf_rango_min = a.saf_rango_min AND e.sii_aut_folios_saf_rango_max = "
                 "a.saf_rango_max) ORDER BY a.saf_rango_min, a.saf_rango_max LIMIT 1"));
  q.setInt(QStringLiteral("tipo"), TipoDTE);
  q.setInt64(QStringLiteral("folio"), Folio);
  q.open();
  if (!q.next()) return std::nullopt;
  return TRangoFolios{TipoDTE, q.asInt64(QStringLiteral("saf_rango_min")),
                      q.asInt64(QStringLiteral("saf_rango_max"))};
}

QList<TFolioLibre> TdmFolios::FoliosLibres(int32_t TipoDTE, int Cantidad) {
  QList<TFolioLibre> r;
  if (Cantidad <= 0) return r;
  auto q = AbrirLibres(
      FConn,
      QStringLiteral("SELECT e.folio_numero, e.sii_aut_folios_saf_rango_min, "
                     "e.sii_aut_folios_saf_rango_max FROM sii_factura_electronica e%INDICE% "
                     "WHERE e.facturas_factura_id IS NULL AND e.sii_aut_folios_saf_tipo_doc = :tipo "
                     "ORDER BY e.folio_numero LIMIT :cantidad"),
      [&](TSqlQuery& s) {
        s.setInt(QStringLiteral("tipo"), TipoDTE);
        s.setInt(QStringLiteral("cantidad"), Cantidad);
      });
  while (q->next())
    r << TFolioLibre{q->asInt64(QStringLiteral("folio_numero")),
                     TRangoFolios{TipoDTE, q->asInt64(QStringLiteral("sii_aut_folios_saf_rango_min")),
                                  q->asInt64(QStringLiteral("sii_aut_folios_saf_rango_max"))}};
  return r;
}

std::optional<int32_t> TdmFolios::BloquearFolio(const TRangoFolios& Rango, int64_t Folio) {
  if (!FConn.inTransaction())
    throw Exception(
        QStringLiteral("Un folio solo se reserva dentro de la transacción que guarda el documento"));
  TSqlQuery q(FConn,
              QStringLiteral("SELECT facturas_factura_id FROM sii_factura_electronica WHERE folio_numero = "
                             ":folio AND sii_aut_folios_saf_tipo_doc = :tipo AND "
                             "sii_aut_folios_saf_rango_min = :min AND sii_aut_folios_saf_rango_max = :max "
                             "FOR UPDATE"));
  SetRango(q, Rango);
  q.setInt64(QStringLiteral("folio"), Folio);
  q.open();
  if (!q.next()) return std::nullopt;
  return q.isNull(QStringLiteral("facturas_factura_id")) ? 0 : q.asInt(QStringLiteral("facturas_factura_id"));
}

QList<TRangoDisponible> TdmFolios::RangosDisponibles() {
  TSqlQuery q(FConn, QStringLiteral(
                         "SELECT a.saf_tipo_doc, l.tipo, l.id AS vorelin_doc_id, a.saf_fecha, "
                         "MIN(e.folio_numero) AS proximo_folio, COUNT(*) AS folios_disponibles "
                         "FROM sii_aut_folios a JOIN sii_factura_electronica e ON "
                         "e.sii_aut_folios_saf_tipo_doc = a.saf_tipo_doc AND "
                         "e.sii_aut_folios_saf_rango_min = a.saf_rango_min AND "
                         "e.sii_aut_folios_saf_rango_max = a.saf_rango_max "
                         "JOIN factura_tipo_lookup l ON l.tipo_sii = a.saf_tipo_doc "
                         "WHERE e.facturas_factura_id IS NULL AND " VORELIN_VIGENTE_RESUMEN
                         " GROUP BY a.saf_tipo_doc, l.tipo, l.id, a.saf_fecha ORDER BY l.id, a.saf_fecha"));
  q.open();
  QList<TRangoDisponible> r;
  while (q.next())
    r << TRangoDisponible{
        q.asInt(QStringLiteral("saf_tipo_doc")),    q.asString(QStringLiteral("tipo")),
        q.asInt(QStringLiteral("vorelin_doc_id")),  q.asDate(QStringLiteral("saf_fecha")),
        q.asInt64(QStringLiteral("proximo_folio")), q.asInt64(QStringLiteral("folios_disponibles"))};
  return r;
}

TResultadoReclamo TdmFolios::ReclamarFolio(const TRangoFolios& Rango, int64_t Folio, int32_t FacturaID) {
  TSqlQuery claim(
      FConn, QStringLiteral("UPDATE sii_factura_electronica SET facturas_factura_id = :factura_id "
                            "WHERE folio_numero = :folio AND sii_aut_folios_saf_tipo_doc = :tipo "
                            "AND sii_aut_folios_saf_rango_min = :min AND sii_aut_folios_saf_rango_max = :max "
                            "AND facturas_factura_id IS NULL"));
  SetRango(claim, Rango);
  claim.setInt64(QStringLiteral("folio"), Folio);
  claim.setInt(QStringLiteral("factura_id"), FacturaID);
  const int64_t n = claim.execute();
  if (n == 1) return TResultadoReclamo::Reclamado;
  if (n > 1)
    throw EVorelinFolioNoDisponible(
        QStringLiteral("El folio %1 aparece más de una vez en su rango de folios").arg(Folio));
  // Nothing changed: read the row as it stands now (a locking read sees the latest commit).
  TSqlQuery q(FConn,
              QStringLiteral("SELECT facturas_factura_id FROM sii_factura_electronica WHERE folio_numero = "
                             ":folio AND sii_aut_folios_saf_tipo_doc = :tipo AND "
                             "sii_aut_folios_saf_rango_min = :min AND sii_aut_folios_saf_rango_max = :max "
                             "LOCK IN SHARE MODE"));
  SetRango(q, Rango);
  q.setInt64(QStringLiteral("folio"), Folio);
  q.open();
  if (!q.next()) return TResultadoReclamo::NoExiste;
  if (!q.isNull(QStringLiteral("facturas_factura_id")) &&
      q.asInt(QStringLiteral("facturas_factura_id")) == FacturaID)
    return TResultadoReclamo::YaEraSuyo;
  return TResultadoReclamo::Ocupado;
}

void TdmFolios::ExigirFolio(const TRangoFolios& Rango, int64_t Folio, int32_t FacturaID) {
  switch (ReclamarFolio(Rango, Folio, FacturaID)) {
    case TResultadoReclamo::Reclamado:
    case TResultadoReclamo::YaEraSuyo:
      return;
    case TResultadoReclamo::Ocupado:
      throw EVorelinFolioNoDisponible(
          QStringLiteral("El folio %1 del tipo de documento %2 ya fue usado por otro documento")
              .arg(Folio)
              .arg(Rango.TipoDTE));
    case TResultadoReclamo::NoExiste:
      throw EVorelinFolioNoDisponible(
          QStringLiteral("El folio %1 no pertenece al rango de folios %2 a %3 del tipo de documento %4")
              .arg(Folio)
              .arg(Rango.RangoMin)
              .arg(Rango.RangoMax)
              .arg(Rango.TipoDTE));
  }
}

}  // namespace vorelin
