// One point of sale taking receipt folios (SII code 39) from the shared pool of the test schema,
// for the concurrency test of the receipt store. Prints "ok=… perdidos=… ms=…" and then
// "folios=<folio>,<folio>,…", and ends 0; any failure ends 1 with its message on standard error.
//
//   vorelin_emisor_boletas <schema> <folios>
//
// Each folio is taken as the issuing takes it (ObtenerFolioBoleta: the claim of the lowest free
// row together with its StorageBoleta row). The database comes from
// VORELIN_TEST_DB_HOST/_PORT/_USER/_PASSWORD.

#include "platform/sql/SqlConnection.h"
#include "sii/AlmacenBoletas.h"
#include "sii/SII_Folios.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <spdlog/spdlog.h>

#include <cstdio>

using namespace vorelin;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  spdlog::set_level(spdlog::level::critical);
  if (argc != 3) {
    std::fprintf(stderr, "uso: %s <esquema> <folios>\n", argv[0]);
    return 2;
  }
  constexpr int32_t kRutTitular = 76000001;
  const int folios = QByteArray(argv[2]).toInt();
  TSqlConnectionParams p;
  p.Host = qEnvironmentVariable("VORELIN_TEST_DB_HOST");
  p.Port = qEnvironmentVariableIntValue("VORELIN_TEST_DB_PORT");
  p.Username = qEnvironmentVariable("VORELIN_TEST_DB_USER");
  p.Password = qEnvironmentVariable("VORELIN_TEST_DB_PASSWORD");
  p.Schema = QString::fromLocal8Bit(argv[1]);
  QStringList tomados;
  int perdidos = 0;
  QElapsedTimer reloj;
  try {
    auto conn = std::make_unique<TSqlConnection>();
    conn->setParams(p);
    TAlmacenBoletas almacen(std::move(conn));
    reloj.start();
    for (int i = 0; i < folios; ++i) {
      std::unique_ptr<TSII_Folios> caf;
      int64_t folio = -1;
      ObtenerFolioBoleta(almacen, 39, kRutTitular, caf, folio);
      if (folio <= 0 || !caf) throw Exception(QStringLiteral("Sin folios"));
      tomados << QString::number(folio);
    }
    perdidos = almacen.FoliosPerdidos();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("ok=%lld perdidos=%d ms=%lld\nfolios=%s\n", static_cast<long long>(tomados.size()), perdidos,
              static_cast<long long>(reloj.elapsed()), tomados.join(QLatin1Char(',')).toLatin1().constData());
  return 0;
}
