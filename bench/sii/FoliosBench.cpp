// The folio range store on the test server named by VORELIN_TEST_DB_* (for example a server
// started with scripts/mariadb-private): importing a CAF range (folio rows written per second,
// items_per_second) for 100,000 and 1,000,000 folios, and reserving then storing the folio
// of a new invoice in one transaction (documents per second).
#include "sii/FoliosFixture.h"

#include "model/CalculaDetalle.h"
#include "sii/ReservaFolio.h"
#include "sii/SII_Timbre.h"
#include "sii/SerializacionXML.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>

namespace {

using namespace vorelin;
using namespace vorelin::test;

// The fixture's set-up without a test runner around it.
class TEntorno : public FoliosFixture {
 public:
  TEntorno() { SetUpTestSuite(); }
  ~TEntorno() override { TearDownTestSuite(); }
  void TestBody() override {}
  void Preparar() { SetUp(); }
  void Terminar() { TearDown(); }
  using DAOFacturaFixture::nuevo;
  using DbFixture::conn;
  using FoliosFixture::caf;
  using FoliosFixture::leer;
};

void BM_ImportarRango(benchmark::State& state) {
  TEntorno e;
  e.Preparar();
  const int64_t folios = state.range(0);
  int64_t desde = 1;
  for (auto _ : state) {
    state.PauseTiming();
    auto caf = e.leer(e.caf(33, desde, desde + folios - 1).Xml);
    state.ResumeTiming();
    ImportarFolios(e.conn(), *caf, 1, kRutTitular);
    desde += folios;
  }
  state.SetItemsProcessed(state.iterations() * folios);
  e.Terminar();
}
BENCHMARK(BM_ImportarRango)->Arg(100000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportarRango)->Arg(1000000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ReservarYGuardar(benchmark::State& state) {
  TEntorno e;
  e.Preparar();
  ImportarFolios(e.conn(), *e.leer(e.caf(33, 1, 100000).Xml), 1, kRutTitular);
  for (auto _ : state) {
    TSqlTransaction tx(e.conn());
    TReservaFolio r = ReservarFolio(e.conn(), tdFacturaElectronica, kRutTitular);
    auto d = e.nuevo(tdFacturaElectronica, r.Folio);
    d->Add(TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("P1"), QStringLiteral("Producto"),
                                             Currency::fromInt(1), Currency::fromInt(1000)));
    d->Refrescar(true);
    TSII_Timbre timbre(r.Folios.get());
    timbre.Load(d.get());
    QBuffer dte;
    dte.setData(SerializarXMLSII(timbre.Build(QDateTime(), false).get()));
    dte.open(QIODevice::ReadOnly);
    int32_t envio = -1;
    GuardarDocumentoYDTE(e.conn(), *d, &r.Rango, dte, -1, envio, false, false, 1);
    tx.commit();
  }
  state.SetItemsProcessed(state.iterations());
  e.Terminar();
}
BENCHMARK(BM_ReservarYGuardar)->Iterations(500)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
