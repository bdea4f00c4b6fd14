// Received envelopes: converting an envelope of 2,000 DTEs of 10 lines into documents, in
// documents per second on one core, with the signature and stamp checks off and on; the
// checks alone; and, on envelopes of 10, 100 and 2,000 DTEs, the conversion that also gives
// every document its DTE XML holder (the whole envelope as its stream, shared by the holders of
// the envelope). Afterwards a table of the
// peak memory each case adds, each run once in a fresh process of its own (VmHWM minus VmRSS
// before the case), next to the envelope's size.

#include "bindings/EnvioDTE_v10.h"
#include "core/VorelinTypes.h"
#include "model/CalculaDetalle.h"
#include "model/FactoryDocumento.h"
#include "sii/ConversionDTE.h"
#include "sii/EnvioPrueba.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QProcess>

#include <sched.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <cstdio>
#include <map>
#include <string>

using namespace vorelin;
using namespace vorelin::test;

namespace {

QByteArray Envelope(int count) {
  static std::map<int, QByteArray> made;
  auto& bytes = made[count];
  if (!bytes.isEmpty()) return bytes;
  static TGeneradorEnvio generador(FirmanteAutofirmado(QStringLiteral("11111111-1"), 2048), TRsaKey::Generate(1024));
  auto doc = CrearDocumento(tdFacturaElectronica);
  auto emisor = std::make_unique<TEmpresa>(76543210, QStringLiteral("Proveedora Ñuñoa Ltda."), QStringLiteral("Proveedora"),
                                           QString::fromUtf8("Ferretería"), QString(), QString(), QString());
  emisor->AddDireccion(QStringLiteral("Av. Irarrázaval 123"), QString::fromUtf8("Ñuñoa"), QStringLiteral("Santiago"),
                       QStringLiteral("Chile"));
  doc->SetEmisor(std::move(emisor));
  auto cliente = std::make_unique<TEmpresa>(60803000, QStringLiteral("Comprador S.A."), QStringLiteral("Comprador"),
                                            QStringLiteral("Servicios"), QString(), QString(), QString());
  cliente->AddDireccion(QStringLiteral("Teatinos 120"), QStringLiteral("Santiago"), QStringLiteral("Santiago"),
                        QStringLiteral("Chile"));
  doc->SetCliente(std::move(cliente));
  doc->SetFecha(QDate(2024, 2, 1));
  for (int i = 0; i < 10; ++i) {
    auto d = std::make_unique<TDetalle>(i, 0, QStringLiteral("P-%1").arg(i), QStringLiteral("Producto de prueba %1").arg(i),
                                        Currency::fromInt(i + 1), Currency::fromInt(1250), Currency(), 0.0, 0, QString());
    TCalculaDetalle::Refrescar(*d);
    doc->Add(std::move(d));
  }
  doc->RefrescarRecalculandoImpuestos();
  QList<TDTEFirmado> dtes;
  for (int folio = 1; folio <= count; ++folio) {
    doc->SetNumeroDeFolio(folio);
    dtes.append(generador.DTE(*doc));
  }
  bytes = generador.Envio(dtes);
  return bytes;
}

long StatusKb(const char* field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
  return -1;
}

std::shared_ptr<EnvioDTE_v10::IXMLEnvioDTE> Binding(const QByteArray& bytes) {
  QBuffer stream;
  stream.setData(bytes);
  stream.open(QIODevice::ReadOnly);
  return EnvioDTE_v10::LoadEnvioDTEFromStream(stream);
}

// Reading the envelope and converting its DTEs; state.range(1) 1: with the checks.
void BM_ConvertirEnvio(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool checks = state.range(1) != 0;
  const QByteArray bytes = Envelope(count);
  TReporteProgresoNulo nulo;
  TOpcionesVerificacion opciones;
  opciones.Verificar = checks;
  for (auto _ : state) {
    QBuffer stream;
    stream.setData(bytes);
    stream.open(QIODevice::ReadOnly);
    TVerificacionEnvio verificacion;
    if (checks) verificacion = VerificarEnvio(bytes, opciones);
    const auto docs = CrearDocumentosDesdeEnvio(Binding(bytes), nullptr, nullptr, QDate(), nulo);
    benchmark::DoNotOptimize(docs.data());
    if (docs.size() != static_cast<size_t>(count) || (checks && !verificacion.Integro()))
      state.SkipWithError("the envelope did not convert whole");
  }
  state.counters["docs_per_s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

// The checks alone (signatures of SetDTE and of each DTE, stamps, CAF signatures).
void BM_VerificarEnvio(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const QByteArray bytes = Envelope(count);
  for (auto _ : state) {
    const TVerificacionEnvio v = VerificarEnvio(bytes, TOpcionesVerificacion{});
    if (!v.Integro()) state.SkipWithError("a check failed");
  }
  state.counters["docs_per_s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

// The received road as the importer takes it: every document also gets its DTE XML holder,
// whose stream is the whole envelope.
void BM_ConvertirEnvioConHolder(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const QByteArray bytes = Envelope(count);
  TReporteProgresoNulo nulo;
  TOpcionesVerificacion opciones;
  opciones.Verificar = false;
  for (auto _ : state) {
    QBuffer stream;
    stream.setData(bytes);
    stream.open(QIODevice::ReadOnly);
    const TEnvioRecibido r = ConvertirEnvioRecibido(stream, nullptr, QDate(), nulo, opciones);
    benchmark::DoNotOptimize(r.Documentos.data());
  }
  state.counters["docs_per_s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

// One case run once in a fresh process (its heap holds nothing freed by earlier cases), on the
// envelope read from a file: the peak resident size it adds, in kB.
long PeakOfCase(const std::string& caso, const QString& archivo) {
  QFile f(archivo);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray bytes = f.readAll();
  f.close();
  TReporteProgresoNulo nulo;
  TOpcionesVerificacion sin;
  sin.Verificar = false;
  const long before = StatusKb("VmRSS:");
  if (caso == "sin-verificar") {
    const auto docs = CrearDocumentosDesdeEnvio(Binding(bytes), nullptr, nullptr, QDate(), nulo);
    benchmark::DoNotOptimize(docs.data());
  } else if (caso == "verificando") {
    const TVerificacionEnvio v = VerificarEnvio(bytes, TOpcionesVerificacion{});
    const auto docs = CrearDocumentosDesdeEnvio(Binding(bytes), nullptr, nullptr, QDate(), nulo);
    benchmark::DoNotOptimize(docs.data());
    benchmark::DoNotOptimize(v.DTEs.data());
  } else if (caso == "con-holder") {
    QBuffer stream;
    stream.setData(bytes);
    stream.open(QIODevice::ReadOnly);
    const TEnvioRecibido r = ConvertirEnvioRecibido(stream, nullptr, QDate(), nulo, sin);
    benchmark::DoNotOptimize(r.Documentos.data());
  }
  return StatusKb("VmHWM:") - before;
}

BENCHMARK(BM_ConvertirEnvio)->Args({2000, 0})->Args({2000, 1})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VerificarEnvio)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConvertirEnvioConHolder)->Arg(10)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  // The process the memory table below starts for one case.
  if (argc == 4 && std::string(argv[1]) == "--memoria") {
    spdlog::set_level(spdlog::level::off);
    RegistrarClasesDocumento();
    std::printf("%ld\n", PeakOfCase(argv[2], QString::fromLocal8Bit(argv[3])));
    return 0;
  }
  // One core, as the aims are stated.
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(sched_getcpu(), &set);
  sched_setaffinity(0, sizeof set, &set);
  // The program logs to files; here the log would only measure the console.
  spdlog::set_level(spdlog::level::off);
  RegistrarClasesDocumento();
  std::fprintf(stderr, "the test envelopes (2,000 signed DTEs) are built at the first case\n");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // Peak memory per case, each in a fresh process, next to the envelope's size.
  std::printf("\n%-14s %8s %12s %12s %10s\n", "case", "DTEs", "envelope MB", "peak MB", "peak/file");
  for (const auto& [caso, count] : std::vector<std::pair<std::string, int>>{
           {"sin-verificar", 2000}, {"verificando", 2000}, {"con-holder", 10}, {"con-holder", 100},
           {"con-holder", 2000}}) {
    const QByteArray bytes = Envelope(count);
    const QString archivo = QStringLiteral("/tmp/vorelin-bench-envio-%1-%2.xml").arg(count).arg(getpid());
    QFile f(archivo);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) continue;
    f.close();
    QProcess p;
    p.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
            {QStringLiteral("--memoria"), QString::fromStdString(caso), archivo});
    p.waitForFinished(-1);
    QFile::remove(archivo);
    const double peak = p.readAllStandardOutput().trimmed().toDouble() / 1024.0;
    const double mb = bytes.size() / (1024.0 * 1024.0);
    std::printf("%-14s %8d %12.2f %12.1f %10.1f\n", caso.c_str(), count, mb, peak, peak / mb);
  }
  return 0;
}
