// One invoice page with its stamp, totals and six lines prepared and written as PDF, and the
// stamp alone (column choice for its frame and encoding), on one core. Then the report module:
// a stamped 30-line electronic invoice to a PDF file with its built-in template, on a copy the
// caller keeps (ExportToPDFFileLoop, the batch export) and with the templates reloaded from
// the database first (ExportToPDFFile; needs the test MariaDB of VORELIN_TEST_DB_*). Times are
// printed against their limits of 50 ms and 150 ms.

#include "reports/FacturaPrueba.h"
#include "reports/ModuloPrueba.h"

#include "platform/sql/SqlConnection.h"
#include "support/TestDatabase.h"

#include <QTemporaryDir>

#include "platform/report/PDF417Barcode.h"
#include "platform/report/PdfExport.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <sched.h>

#include <cstdio>
#include <cstdlib>

using namespace vorelin;

namespace {

// Report template loaded once in main from the JSON fixture and shared by every BM_FacturaPdf
// iteration.
std::unique_ptr<TReport> gPlantilla;
// Stamp data read from the fixture file, given to the test invoice and encoded on its own by
// BM_Timbre.
QByteArray gTed;
// Filled by TReporter after each run and printed by main as the summary.
double gMsPorPagina = 0;
double gTimbresPorSegundo = 0;

void BM_FacturaPdf(benchmark::State& state) {
  test::TFacturaPrueba factura(6, gTed);
  TPdfExportFilter filtro;
  // Options are set once, outside the timed loop.
  filtro.Options.Silent = true;
  filtro.Options.PDFA = true;
  size_t bytes = 0;
  for (auto _ : state) {
    // A fresh report is prepared from the template in every iteration, so both preparation and PDF
    // rendering are timed.
    auto r = factura.Preparar(*gPlantilla);
    r->SilentMode = true;
    if (!r->Prepare()) state.SkipWithError("preparation failed");
    const QByteArray pdf = filtro.Render(r->Prepared());
    // Only the last iteration's size is kept for the bytes counter.
    bytes = static_cast<size_t>(pdf.size());
    benchmark::DoNotOptimize(pdf.constData());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_Timbre(benchmark::State& state) {
  TPDF417Object objeto;
  // The 90 by 36 frame is the one named in the summary line. Setting the data each iteration
  // repeats the column choice and encoding, and reading Rows keeps the result used.
  objeto.Width = 90;
  objeto.Height = 36;
  for (auto _ : state) {
    objeto.SetBarcodeData(gTed);
    benchmark::DoNotOptimize(objeto.Barcode().Matrix().Rows);
  }
}

// Members are destroyed in reverse order, so Modulo goes before the Conexion it was given. Esquema
// stays null when no test database is configured.
struct TEntornoModulo {
  test::TInstalacionPrueba Instalacion;
  std::unique_ptr<test::TTestSchema> Esquema;
  TSqlConnection Conexion;
  std::unique_ptr<TReportsModule> Modulo;
  std::unique_ptr<TDocumento> Factura;
  QTemporaryDir Salida;
};
std::unique_ptr<TEntornoModulo> gModulo;
double gMsLoop = 0, gMsExportar = 0;

void BM_ExportToPDFFileLoop(benchmark::State& state) {
  // The default template is copied once, outside the loop, so each iteration measures only the
  // export on that kept copy.
  auto copia = gModulo->Modulo->CopiarReporte(gModulo->Modulo->PlantillaPorDefecto(*gModulo->Factura));
  const QString archivo = gModulo->Salida.filePath(QStringLiteral("loop.pdf"));
  // Every iteration overwrites the same output file.
  for (auto _ : state)
    if (!gModulo->Modulo->ExportToPDFFileLoop(*gModulo->Factura, *copia, archivo, false))
      state.SkipWithError("export failed");
}

void BM_ExportToPDFFile(benchmark::State& state) {
  // Esquema is set only when VORELIN_TEST_DB_HOST is present. With the in-memory module, this
  // benchmark is skipped.
  if (!gModulo->Esquema) {
    state.SkipWithError("no test database (VORELIN_TEST_DB_*)");
    return;
  }
  const QString archivo = gModulo->Salida.filePath(QStringLiteral("exportar.pdf"));
  for (auto _ : state)
    if (!gModulo->Modulo->ExportToPDFFile(*gModulo->Factura, archivo, true, false))
      state.SkipWithError("export failed");
}

BENCHMARK(BM_FacturaPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Timbre)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExportToPDFFileLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportToPDFFile)->Unit(benchmark::kMillisecond);

class TReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The console table is printed first, then the times are captured for the summary.
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // With --benchmark_repetitions the mean stands for the benchmark.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "mean") continue;
      // The real time comes in the run's time unit, so dividing by that unit's multiplier gives
      // seconds. For example, 250 microseconds for BM_Timbre becomes 0.00025 s, which is 4000
      // stamps per second.
      const double segundos = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      const std::string& nombre = r.run_name.function_name;
      if (nombre == "BM_FacturaPdf") gMsPorPagina = segundos * 1000;
      if (nombre == "BM_Timbre") gTimbresPorSegundo = 1.0 / segundos;
      if (nombre == "BM_ExportToPDFFileLoop") gMsLoop = segundos * 1000;
      if (nombre == "BM_ExportToPDFFile") gMsExportar = segundos * 1000;
    }
  }
};

// Pins the process to the first CPU it is allowed to use. If the affinity cannot be read, nothing
// changes, and the result of sched_setaffinity is ignored.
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
  // The offscreen platform is chosen only when the caller set none, so QGuiApplication can start
  // without a display.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  gPlantilla = TReport::LoadFromJson(test::LeerFixtureReporte(QStringLiteral("factura-prueba.json")));
  gTed = test::LeerFixtureReporte(QStringLiteral("ted-nunoa.xml"));
  gModulo = std::make_unique<TEntornoModulo>();
  if (qEnvironmentVariableIsSet("VORELIN_TEST_DB_HOST")) {
    gModulo->Esquema = std::make_unique<test::TTestSchema>(QStringLiteral("bench"));
    gModulo->Esquema->runSqlFile(QStringLiteral(VORELIN_TEST_SOURCE_DIR "/db/schema-37.sql"));
    const test::TTestDbCoordinates& c = gModulo->Esquema->coordinates();
    gModulo->Conexion.setParams({c.host, c.port, gModulo->Esquema->name(), c.user, c.password});
    // A failed connection ends the run with status 1 before any benchmark starts.
    if (!gModulo->Conexion.open()) return 1;
    gModulo->Modulo = std::make_unique<TReportsModuleVorelin>(gModulo->Conexion, TAjustesReportes{});
  } else {
    gModulo->Modulo = std::make_unique<test::TModuloEnMemoria>();
  }
  gModulo->Modulo->InitReports();
  gModulo->Factura = test::DocumentoPrueba(tdFacturaElectronica, 1500, 30);
  TReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nOn one core:\n");
  // The ratio is a percentage of the limit: 25 ms against 50 ms prints 50.0 %.
  std::printf("invoice page with stamp to PDF %8.2f ms   limit 50 ms   ratio %5.1f %%\n", gMsPorPagina,
              100.0 * gMsPorPagina / 50.0);
  std::printf("stamps (90 x 36 mm frame)      %8.1f/s\n", gTimbresPorSegundo);
  std::printf("30-line invoice, ExportToPDFFileLoop %8.2f ms   limit 50 ms    ratio %5.1f %%\n", gMsLoop,
              100.0 * gMsLoop / 50.0);
  // The ExportToPDFFile line is printed only when a test schema was set up.
  if (gModulo->Esquema)
    std::printf("30-line invoice, ExportToPDFFile     %8.2f ms   limit 150 ms   ratio %5.1f %%\n",
                gMsExportar, 100.0 * gMsExportar / 150.0);
  benchmark::Shutdown();
  // The globals are released here, while the local QGuiApplication still exists, rather than after
  // main returns.
  gPlantilla.reset();
  gModulo.reset();
  return 0;
}
