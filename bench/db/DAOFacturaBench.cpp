// Saves 1,000 invoices of 10 lines each, then reads them all back, on a fresh schema; reports
// documents per second for each phase (items_per_second).
#include "DAOFacturaFixture.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>

namespace {

using namespace vorelin;
using namespace vorelin::test;

// The fixture's set-up without a test runner around it.
class TEntorno : public DAOFacturaFixture {
 public:
  void TestBody() override {}
  void Preparar() { SetUp(); }
  void Terminar() { TearDown(); }
  std::unique_ptr<TDocumento> factura(int64_t folio) {
    auto d = nuevo(tdFacturaElectronica, folio);
    for (int i = 0; i < 10; ++i)
      d->Add(TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("P%1").arg(i),
                                               QStringLiteral("Producto %1").arg(i), C("3"), C("1234.5")));
    d->Refrescar(true);
    return d;
  }
  using DbFixture::conn;
};

constexpr int kDocumentos = 1000;

void BM_GuardarYLeer(benchmark::State& state) {
  TEntorno e;
  e.Preparar();
  std::vector<int32_t> ids;
  int64_t folio = 1;
  const bool leer = state.range(0) == 1;
  if (leer) {
    for (int i = 0; i < kDocumentos; ++i) {
      auto d = e.factura(folio++);
      GuardarFactura(e.conn(), *d, true, true);
      ids.push_back(d->ID());
    }
  }
  for (auto _ : state) {
    for (int i = 0; i < kDocumentos; ++i) {
      if (leer) {
        auto r = LeerFactura(e.conn(), ids[static_cast<size_t>(i)], false);
        benchmark::DoNotOptimize(r.get());
      } else {
        auto d = e.factura(folio++);
        GuardarFactura(e.conn(), *d, true, true);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kDocumentos);
  e.Terminar();
}
// Documents per second of wall time: the server's work counts, not only this process's CPU.
BENCHMARK(BM_GuardarYLeer)->Arg(0)->Arg(1)->ArgName("leer")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
