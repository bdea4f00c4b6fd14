// Electronic receipts issued per second on one core, with the database write: EmitirBoleta as
// the point of sale runs it (the folio claimed with its issue record, the stamp with the 512-bit
// CAF key, the receipt built and checked against the receipt schema, signed with a 2048-bit
// certificate, its XML attached and the receipt stored), against the raw RSA sign rates of the
// two keys measured in the same run, in rounds that alternate with the issuing. Also the
// issuing without the store (stamp, build, sign) and one claim alone, to show where the time
// goes. The database is the test server named by VORELIN_TEST_DB_* (for example one started
// with scripts/mariadb-private); the summary gives the medians of the rounds.
//
//   bench_boletas [--rondas=N] [--segundos=S] [google benchmark flags]

#include "sii/BoletasFixture.h"

#include "sii/SII_DTE_Boletas.h"
#include "sii/SII_Timbre.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <QCoreApplication>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace vorelin;
using namespace vorelin::test;

// The fixture's set-up without a test runner around it.
class TEntorno : public BoletasFixture {
 public:
  TEntorno() { SetUpTestSuite(); }
  ~TEntorno() override {
    TearDown();
    TearDownTestSuite();
  }
  void TestBody() override {}
  void Preparar() {
    SetUp();
    importarBoletas(39, 1, 30000);
    const TTestCAF c = caf(39, 1, 10);
    FClavePrivada = TRsaKey::FromPrivatePem(readFile(c.RangeKeyFile));
    // The test keys made and the schemas compiled before anything is measured.
    auto b = boleta();
    if (!EmitirBoleta(*b, entorno())) throw Exception(QStringLiteral("receipt not stored"));
  }
  using BoletasFixture::boleta;
  using BoletasFixture::entorno;
  TAlmacenBoletas& Almacen() { return *almacen; }
  const TRsaKey& ClaveCAF() const { return FClavePrivada; }

 private:
  TRsaKey FClavePrivada;
};

TEntorno* gEntorno = nullptr;

TEntorno& Entorno() {
  return *gEntorno;
}

// The bare RSA private-key operation on a SHA-1 digest with a prepared context, as
// `openssl speed rsaN` measures it.
void BM_RsaCrudo(benchmark::State& state, const TRsaKey& Clave) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, Clave.native(), nullptr);
  EVP_PKEY_sign_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
  EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1());
  unsigned char digest[20];
  std::memset(digest, 7, sizeof digest);
  unsigned char sig[512];
  for (auto _ : state) {
    size_t len = sizeof sig;
    if (EVP_PKEY_sign(ctx, sig, &len, digest, sizeof digest) != 1) state.SkipWithError("RSA sign failed");
    benchmark::DoNotOptimize(sig);
  }
  EVP_PKEY_CTX_free(ctx);
  state.SetItemsProcessed(state.iterations());
}

// The whole issuing of a two-line receipt, the receipt built through the model each time.
void BM_EmitirBoleta(benchmark::State& state) {
  TEntorno& e = Entorno();
  const TEntornoEmisionBoleta entorno = e.entorno();
  for (auto _ : state) {
    auto b = e.boleta({"2990", "1500"});
    if (!EmitirBoleta(*b, entorno)) state.SkipWithError("receipt not stored");
    benchmark::DoNotOptimize(b.get());
  }
  state.SetItemsProcessed(state.iterations());
}

// The same receipt stamped, built and signed with a folio of its own, nothing claimed or stored.
void BM_BoletaSinAlmacen(benchmark::State& state) {
  TEntorno& e = Entorno();
  const TSII_Data datos(nullptr, QDate(2014, 8, 22), QDate(2014, 8, 22), 80);
  const QByteArray caf = e.Almacen().CAFDeRango(39, 1, 30000);
  const TSII_Folios folios(caf, kRutTitular);
  TSII_Timbre timbre(&folios);
  TCustomXMLSigner signer(12345678, TClavesDTE::PorEjecucion().Firmante());
  int64_t folio = 1000000;
  for (auto _ : state) {
    auto b = e.boleta({"2990", "1500"});
    b->SetNumeroDeFolio(++folio);
    TSII_DTE_Boletas dte(&datos, b.get(), &timbre, kAhoraBoleta, kAhoraBoleta, false);
    dte.Build(signer);
    benchmark::DoNotOptimize(dte.XMLDoc());
  }
  state.SetItemsProcessed(state.iterations());
}

// One round trip to the database server on the store's connection (a statement that does
// nothing), to tell the server's share of the issuing from the program's.
void BM_IdaYVuelta(benchmark::State& state) {
  TEntorno& e = Entorno();
  for (auto _ : state) e.Almacen().Conexion().ping();
  state.SetItemsProcessed(state.iterations());
}

// One folio claimed with its issue record, as the issuing claims it (the range's CAF kept
// prepared by the store).
void BM_TomarFolio(benchmark::State& state) {
  TEntorno& e = Entorno();
  for (auto _ : state) {
    const TFolioBoleta tomado = TomarFolioBoleta(e.Almacen(), 39, kRutTitular);
    if (tomado.Folio <= 0) state.SkipWithError("no folio");
  }
  state.SetItemsProcessed(state.iterations());
}

class TRateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it == r.counters.end()) continue;
      std::string name = r.benchmark_name();
      name = name.substr(0, name.find("/min_time:"));
      Rates[name] = it->second.value;
      // Seconds of this process's processor time per item.
      if (r.iterations > 0) CpuPerItem[name] = r.cpu_accumulated_time / static_cast<double>(r.iterations);
    }
  }
  std::map<std::string, double> Rates;
  std::map<std::string, double> CpuPerItem;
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

double Mediana(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  PinToOneCore();
  int rondas = 5;
  double segundos = 0.5;  // the least time of each measurement
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rondas=", 9) == 0)
      rondas = std::max(1, std::atoi(argv[i] + 9));
    else if (std::strncmp(argv[i], "--segundos=", 11) == 0)
      segundos = std::max(0.05, std::atof(argv[i] + 11));
    else
      args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  spdlog::set_level(spdlog::level::warn);
  TEntorno e;
  e.Preparar();
  gEntorno = &e;

  for (int r = 0; r < rondas; ++r) {
    const std::string s = "/ronda:" + std::to_string(r);
    const auto reg = [segundos](const std::string& name, auto fn) {
      benchmark::RegisterBenchmark(name.c_str(), fn)->MinTime(segundos)->UseRealTime()->Unit(benchmark::kMicrosecond);
    };
    reg("rsa512" + s, [&e](benchmark::State& st) { BM_RsaCrudo(st, e.ClaveCAF()); });
    reg("rsa2048" + s,
        [](benchmark::State& st) { BM_RsaCrudo(st, TClavesDTE::PorEjecucion().Firmante().PrivateKey); });
    reg("emitir" + s, BM_EmitirBoleta);
    reg("sin_almacen" + s, BM_BoletaSinAlmacen);
    reg("tomar_folio" + s, BM_TomarFolio);
    reg("ida_y_vuelta" + s, BM_IdaYVuelta);
  }
  TRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::map<std::string, std::vector<double>> tasas;
  std::vector<double> contraLimite, cpuEmitir;
  for (int r = 0; r < rondas; ++r) {
    const std::string s = "/ronda:" + std::to_string(r);
    auto tasa = [&](const char* nombre) {
      const auto it = reporter.Rates.find(nombre + s);
      const double v = it == reporter.Rates.end() ? 0 : it->second;
      tasas[nombre].push_back(v);
      return v;
    };
    const double r512 = tasa("rsa512"), r2048 = tasa("rsa2048"), emitir = tasa("emitir");
    tasa("sin_almacen");
    tasa("tomar_folio");
    tasa("ida_y_vuelta");
    if (const auto it = reporter.CpuPerItem.find("emitir" + s); it != reporter.CpuPerItem.end() && it->second > 0)
      cpuEmitir.push_back(1.0 / it->second);
    if (r512 > 0 && r2048 > 0) contraLimite.push_back(emitir / (1.0 / (1.0 / r512 + 1.0 / r2048)));
  }
  std::printf("\nOne core, %d alternating rounds, medians (per second):\n", rondas);
  for (const char* nombre : {"rsa512", "rsa2048", "emitir", "sin_almacen", "tomar_folio", "ida_y_vuelta"})
    std::printf("  %-12s %10.1f\n", nombre, Mediana(tasas[nombre]));
  std::printf("receipts issued and stored: %.0f per second of elapsed time (aim: at least 500), %.1f %% of the raw "
              "RSA limit of one 512-bit stamp and one 2048-bit signature per receipt\n",
              Mediana(tasas["emitir"]), 100 * Mediana(contraLimite));
  std::printf("the same per second of this process's processor time: %.0f; each receipt waits for six database "
              "round trips of %.0f us measured here\n",
              Mediana(cpuEmitir), Mediana(tasas["ida_y_vuelta"]) > 0 ? 1e6 / Mediana(tasas["ida_y_vuelta"]) : 0.0);
  benchmark::Shutdown();
  return 0;
}
