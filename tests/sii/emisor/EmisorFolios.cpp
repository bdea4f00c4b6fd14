// One workstation issuing invoices of kind 33 on the test schema, for the concurrency test of
// the folio claim. Prints one line "ok=… intentos=… perdidos=… reinicios=… ms=…" and ends 0;
// any unexpected failure ends 1 with its message on standard error.
//
//   vorelin_emisor_folios <schema> <documents> reserva|sin-reserva
//
// "reserva": every document reserves its folio inside its storing transaction (ReservarFolio)
// and stores it there, as every issuing path does. "sin-reserva": the folio is read before the
// transaction (ObtenerFoliosDocumento), as a workstation that does not reserve would; storing
// claims the row, and a document that lost its folio is counted and issued again with the next.
// The database comes from VORELIN_TEST_DB_HOST/_PORT/_USER/_PASSWORD.

#include "core/RUT.h"
#include "core/User.h"
#include "core/VorelinSetup.h"
#include "db/DAODTEXML.h"
#include "db/DAOFactura.h"
#include "db/DMFolios.h"
#include "model/CalculaDetalle.h"
#include "model/FactoryDocumento.h"
#include "platform/sql/SqlError.h"
#include "sii/DAOSII_Folios.h"
#include "sii/ReservaFolio.h"
#include "sii/SII_Timbre.h"
#include "sii/SerializacionXML.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <spdlog/spdlog.h>

#include <cstdio>

using namespace vorelin;

namespace {

constexpr int32_t kRutTitular = 76000001;
constexpr int32_t kRutCliente = 96000002;

std::unique_ptr<TDocumento> Factura(int64_t Folio) {
  auto d = CrearDocumento(tdFacturaElectronica);
  d->SetEmisor(std::make_unique<TEmpresa>(kRutTitular, QStringLiteral("Titular"),
                                          QStringLiteral("Titular SpA"), QStringLiteral("Comercio"),
                                          QString(), QString(), QString()));
  d->SetCliente(std::make_unique<TEmpresa>(kRutCliente, QStringLiteral("Cliente"),
                                           QStringLiteral("Cliente Ltda"), QStringLiteral("Servicios"),
                                           QString(), QString(), QString()));
  d->SetNumeroDeFolio(Folio);
  d->SetFecha(QDate::currentDate());
  d->Add(TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("P1"), QStringLiteral("Servicio"),
                                           Currency::fromInt(1), Currency::fromInt(1000)));
  d->Refrescar(true);
  return d;
}

// Stamps the document (the work done between taking a folio and storing it) and stores it.
void TimbrarYGuardar(TSqlConnection& Conn, TDocumento& Doc, const TSII_Folios& Folios,
                     const TRangoFolios& Rango) {
  TSII_Timbre timbre(&Folios);
  timbre.Load(&Doc);
  QBuffer dte;
  dte.setData(SerializarXMLSII(timbre.Build(QDateTime(), false).get()));
  dte.open(QIODevice::ReadOnly);
  int32_t envio = -1;
  GuardarDocumentoYDTE(Conn, Doc, &Rango, dte, -1, envio, false, false, 1);
}

bool EsReiniciable(const ESqlError& e) {
  // Deadlock and lock-wait time-out: the server gave the transaction up; issue again.
  return e.nativeCode() == 1213 || e.nativeCode() == 1205;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  spdlog::set_level(spdlog::level::critical);
  if (argc != 4) {
    std::fprintf(stderr, "uso: %s <esquema> <documentos> reserva|sin-reserva\n", argv[0]);
    return 2;
  }
  const QString esquema = QString::fromLocal8Bit(argv[1]);
  const int documentos = QByteArray(argv[2]).toInt();
  const bool reserva = QByteArray(argv[3]) == "reserva";

  TVorelinSetup setup;
  setup.SetRut(TRUT(kRutTitular));
  SetGlobalSetup(&setup);
  RegistrarClasesDocumento();
  TUser usuario(1, QStringLiteral("ana"), QStringLiteral("admin"), QStringLiteral("Ana"), 12345678,
                QString());
  SetProveedorUsuarioDocumentos([&] { return &usuario; });

  TSqlConnection conn;
  TSqlConnectionParams p;
  p.Host = qEnvironmentVariable("VORELIN_TEST_DB_HOST");
  p.Port = qEnvironmentVariableIntValue("VORELIN_TEST_DB_PORT");
  p.Username = qEnvironmentVariable("VORELIN_TEST_DB_USER");
  p.Password = qEnvironmentVariable("VORELIN_TEST_DB_PASSWORD");
  p.Schema = esquema;
  conn.setParams(p);

  // perdidos: the document store found the folio on a stored document; rechazados: the claim
  // found the folio row held by another document.
  int ok = 0, intentos = 0, perdidos = 0, rechazados = 0, reinicios = 0;
  QElapsedTimer reloj;
  try {
    if (!conn.open()) throw Exception(QStringLiteral("conexión cancelada"));
    reloj.start();
    while (ok < documentos) {
      if (reinicios + perdidos + rechazados > 50 * documentos)
        throw Exception(QStringLiteral("demasiados reintentos"));
      try {
        if (reserva) {
          TSqlTransaction tx(conn);
          TReservaFolio r = ReservarFolio(conn, tdFacturaElectronica, kRutTitular);
          auto doc = Factura(r.Folio);
          TimbrarYGuardar(conn, *doc, *r.Folios, r.Rango);
          tx.commit();
          intentos += r.Intentos;
        } else {
          std::unique_ptr<TSII_Folios> folios;
          const int64_t folio = ObtenerFoliosDocumento(conn, 33, kRutTitular, folios, 0);
          if (folio <= 0) throw Exception(QStringLiteral("Sin Folios"));
          const TRangoFolios rango{33, folios->RangoMin(), folios->RangoMax()};
          TSqlTransaction tx(conn);
          auto doc = Factura(folio);
          try {
            TimbrarYGuardar(conn, *doc, *folios, rango);
          } catch (const EVorelinErrorFolioDuplicado&) {
            ++perdidos;  // another workstation stored this folio first
            continue;
          } catch (const EVorelinFolioNoDisponible&) {
            ++rechazados;  // another workstation holds this folio's row
            continue;
          }
          tx.commit();
        }
        ++ok;
      } catch (const ESqlError& e) {
        if (!EsReiniciable(e)) throw;
        ++reinicios;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("ok=%d intentos=%d perdidos=%d rechazados=%d reinicios=%d ms=%lld\n", ok, intentos, perdidos,
              rechazados, reinicios, static_cast<long long>(reloj.elapsed()));
  return 0;
}
