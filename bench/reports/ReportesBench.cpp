// One invoice page with its stamp, totals and six lines prepared and written as PDF, and the
// stamp alone (column choice for its frame and encoding), on one core. The page time is
// printed against its limit of 50 ms.

#include "reports/FacturaPrueba.h"

#include "platform/report/PDF417Barcode.h"
#include "platform/report/PdfExport.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <sched.h>

#include <cstdio>
#include <cstdlib>

using namespace vorelin;

namespace {

std::unique_ptr<TReport> gPlantilla;
QByteArray gTed;
double gMsPorPagina = 0;
double gTimbresPorSegundo = 0;

void BM_FacturaPdf(benchmark::State& state) {
  test::TFacturaPrueba factura(6, gTed);
  TPdfExportFilter filtro;
  filtro.Options.Silent = true;
  filtro.Options.PDFA = true;
  size_t bytes = 0;
  for (auto _ : state) {
    auto r = factura.Preparar(*gPlantilla);
    r->SilentMode = true;
    if (!r->Prepare()) state.SkipWithError("preparation failed");
    const QByteArray pdf = filtro.Render(r->Prepared());
    bytes = static_cast<size_t>(pdf.size());
    benchmark::DoNotOptimize(pdf.constData());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_Timbre(benchmark::State& state) {
  TPDF417Object objeto;
  objeto.Width = 90;
  objeto.Height = 36;
  for (auto _ : state) {
    objeto.SetBarcodeData(gTed);
    benchmark::DoNotOptimize(objeto.Barcode().Matrix().Rows);
  }
}

BENCHMARK(BM_FacturaPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Timbre)->Unit(benchmark::kMicrosecond);

class TReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const double segundos = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      if (r.benchmark_name() == "BM_FacturaPdf") gMsPorPagina = segundos * 1000;
      if (r.benchmark_name() == "BM_Timbre") gTimbresPorSegundo = 1.0 / segundos;
    }
  }
};

void PinToOneCore() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
    return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  PinToOneCore();
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  gPlantilla = TReport::LoadFromJson(test::LeerFixtureReporte(QStringLiteral("factura-prueba.json")));
  gTed = test::LeerFixtureReporte(QStringLiteral("ted-nunoa.xml"));
  TReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nOn one core:\n");
  std::printf("invoice page with stamp to PDF %8.2f ms   limit 50 ms   ratio %5.1f %%\n", gMsPorPagina,
              100.0 * gMsPorPagina / 50.0);
  std::printf("stamps (90 x 36 mm frame)      %8.1f/s\n", gTimbresPorSegundo);
  benchmark::Shutdown();
  gPlantilla.reset();
  return 0;
}
