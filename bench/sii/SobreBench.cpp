// Envelopes of 1, 100 and 2,000 DTEs (invoices of 10 lines): the DTE builder per DTE, the
// envelope builder per DTE of the envelope, and their ratio measured alternately in the same
// run (aim: the envelope adds under 10 % to the cost of its DTEs); then the peak memory the
// envelope adds, each case in a fresh process (the peak resident size is reset once the DTEs are
// built), next to the envelope's size (aim: under 4 times the file). The written envelope
// (BuildXML) and the envelope read back as a document (Build) are shown apart.

#include "core/VorelinTypes.h"
#include "model/CalculaDetalle.h"
#include "model/FactoryDocumento.h"
#include "sii/CustomXMLSigner.h"
#include "sii/EnvioPrueba.h"
#include "sii/SII_DTE.h"
#include "sii/SII_DTE_Set.h"
#include "sii/SII_Data.h"
#include "sii/SII_Folios.h"
#include "sii/SII_Timbre.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <sched.h>

#include <spdlog/spdlog.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace vorelin;
using namespace vorelin::test;

namespace {

const QDateTime kAhora(QDate(2024, 2, 1), QTime(12, 0));

long StatusKb(const char* field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
  return -1;
}

// The peak resident size starts over from the present one.
void ReiniciarPico() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// What every case shares: the issuer, its resolution, a CAF of 33 for folios 1 to 100,000, a
// 2048-bit signer, and the invoices' documents.
struct TEntorno {
  std::unique_ptr<TEmpresa> Emisor;
  std::unique_ptr<TSII_Data> Datos;
  std::unique_ptr<TSII_Folios> Folios;
  std::unique_ptr<TCustomXMLSigner> Firmante;

  TEntorno() {
    Emisor = std::make_unique<TEmpresa>(76543210, QStringLiteral("Proveedora"), QString::fromUtf8("Proveedora Ñuñoa Ltda."),
                                        QString::fromUtf8("Ferretería"), QString(), QString(), QString());
    Emisor->SetCodigoActividadEconomica(475201);
    Emisor->AddDireccion(QString::fromUtf8("Av. Irarrázaval 123"), QString::fromUtf8("Ñuñoa"), QStringLiteral("Santiago"),
                         QStringLiteral("Chile"));
    Datos = std::make_unique<TSII_Data>(Emisor.get(), QDate(2014, 8, 22), QDate(2014, 8, 22), 80);
    const TCAFPrueba caf = CrearCAFPrueba(QStringLiteral("76543210-3"), Emisor->RazonSocial(), 33, 1, 100000,
                                          TRsaKey::Generate(1024));
    QBuffer buffer;
    buffer.setData(caf.Xml);
    buffer.open(QIODevice::ReadOnly);
    Folios = std::make_unique<TSII_Folios>(&buffer, 76543210);
    Firmante = std::make_unique<TCustomXMLSigner>(11111111, FirmanteAutofirmado(QStringLiteral("11111111-1"), 2048));
  }

  std::unique_ptr<TDocumento> Factura(int64_t Folio) const {
    auto doc = CrearDocumento(tdFacturaElectronica);
    doc->SetEmisor(std::make_unique<TEmpresa>(*Emisor));
    auto cliente = std::make_unique<TEmpresa>(60803000, QStringLiteral("Comprador"), QStringLiteral("Comprador S.A."),
                                              QStringLiteral("Servicios"), QString(), QString(), QString());
    cliente->AddDireccion(QStringLiteral("Teatinos 120"), QStringLiteral("Santiago"), QStringLiteral("Santiago"),
                          QStringLiteral("Chile"));
    doc->SetCliente(std::move(cliente));
    doc->SetFecha(kAhora.date());
    doc->SetNumeroDeFolio(Folio);
    for (int i = 0; i < 10; ++i) {
      auto d = std::make_unique<TDetalle>(i, 0, QStringLiteral("P-%1").arg(i),
                                          QStringLiteral("Producto de prueba %1").arg(i), Currency::fromInt(i + 1),
                                          Currency::fromInt(1250), Currency(), 0.0, 0, QString());
      TCalculaDetalle::Refrescar(*d);
      doc->Add(std::move(d));
    }
    doc->RefrescarRecalculandoImpuestos();
    return doc;
  }
};

TEntorno& Entorno() {
  static TEntorno e;
  return e;
}

// N built DTEs with their documents and stamps.
struct TLote {
  std::vector<std::unique_ptr<TDocumento>> Docs;
  std::vector<std::unique_ptr<TSII_Timbre>> Timbres;
  std::vector<std::unique_ptr<TSII_DTE>> DTEs;
};

std::unique_ptr<TLote> ConstruirDTEs(int N, int64_t PrimerFolio = 1) {
  TEntorno& e = Entorno();
  auto lote = std::make_unique<TLote>();
  for (int i = 0; i < N; ++i) {
    lote->Docs.push_back(e.Factura(PrimerFolio + i));
    lote->Timbres.push_back(std::make_unique<TSII_Timbre>(e.Folios.get()));
    lote->DTEs.push_back(std::make_unique<TSII_DTE>(e.Datos.get(), lote->Docs.back().get(), nullptr,
                                                    lote->Timbres.back().get(), kAhora, kAhora, false));
    lote->DTEs.back()->Build(*e.Firmante);
  }
  return lote;
}

QByteArray Sobre(const TLote& Lote) {
  TEntorno& e = Entorno();
  TSII_DTE_Set set(e.Datos.get(), kAhora);
  for (const auto& d : Lote.DTEs) set.Add(d.get());
  return set.BuildXML(QStringLiteral("SetBench"), *e.Firmante, kAhora.date(), false);
}

void BM_DTE(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto lote = ConstruirDTEs(n);
    benchmark::DoNotOptimize(lote.get());
  }
  state.counters["DTE_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Sobre(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto lote = ConstruirDTEs(n);
  qsizetype bytes = 0;
  for (auto _ : state) {
    const QByteArray envio = Sobre(*lote);
    bytes = envio.size();
    benchmark::DoNotOptimize(envio.data());
  }
  state.counters["DTE_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// The envelope's cost over its DTEs' cost, the two measured in turn Vueltas times.
void Razon(int N, int Vueltas) {
  double dtes = 0, sobres = 0;
  for (int v = 0; v < Vueltas; ++v) {
    QElapsedTimer t;
    t.start();
    const auto lote = ConstruirDTEs(N, 1 + v * N);
    dtes += static_cast<double>(t.nsecsElapsed());
    t.restart();
    const QByteArray envio = Sobre(*lote);
    sobres += static_cast<double>(t.nsecsElapsed());
    benchmark::DoNotOptimize(envio.data());
  }
  std::printf("%6d DTEs: DTE %9.1f us/DTE, envelope %7.1f us/DTE, envelope / DTEs %5.1f %%\n", N,
              dtes / Vueltas / N / 1000.0, sobres / Vueltas / N / 1000.0, 100.0 * sobres / dtes);
}

// One case in a fresh process: the DTEs built, the peak reset, then the envelope. Prints the
// envelope's size and the peak it added, in kB.
void PicoDeCaso(const std::string& caso, int N) {
  const auto lote = ConstruirDTEs(N);
  ReiniciarPico();
  const long antes = StatusKb("VmRSS:");
  qsizetype bytes = 0;
  if (caso == "escrito") {
    const QByteArray envio = Sobre(*lote);
    bytes = envio.size();
  } else {
    TEntorno& e = Entorno();
    TSII_DTE_Set set(e.Datos.get(), kAhora);
    for (const auto& d : lote->DTEs) set.Add(d.get());
    const TXmlDocPtr doc = set.Build(QStringLiteral("SetBench"), *e.Firmante, kAhora.date(), false);
    bytes = Sobre(*lote).size();
    benchmark::DoNotOptimize(doc.get());
  }
  std::printf("%lld %ld\n", static_cast<long long>(bytes), StatusKb("VmHWM:") - antes);
}

BENCHMARK(BM_DTE)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sobre)->Arg(1)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  spdlog::set_level(spdlog::level::off);
  RegistrarClasesDocumento();
  if (argc == 4 && std::string(argv[1]) == "--memoria") {
    PicoDeCaso(argv[2], std::atoi(argv[3]));
    return 0;
  }
  // One core, as the aims are stated.
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(sched_getcpu(), &set);
  sched_setaffinity(0, sizeof set, &set);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nThe envelope's cost over its DTEs' cost, measured in turn:\n");
  Razon(1, 20);
  Razon(100, 3);
  Razon(2000, 2);

  std::printf("\n%-9s %6s %12s %12s %10s\n", "envelope", "DTEs", "file MB", "peak MB", "peak/file");
  for (const char* caso : {"escrito", "documento"})
    for (int n : {1, 100, 2000}) {
      QProcess p;
      p.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
              {QStringLiteral("--memoria"), QString::fromLatin1(caso), QString::number(n)});
      p.waitForFinished(-1);
      const QList<QByteArray> v = p.readAllStandardOutput().trimmed().split(' ');
      if (v.size() != 2) continue;
      const double mb = v[0].toDouble() / (1024.0 * 1024.0);
      const double pico = v[1].toDouble() / 1024.0;
      std::printf("%-9s %6d %12.2f %12.1f %10.2f\n", caso, n, mb, pico, pico / mb);
    }
  return 0;
}
