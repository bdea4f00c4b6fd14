// The issuing road's cryptographic work on one core: the electronic stamp (TED, a 512-bit CAF
// key), the XML signature (1024- and 2048-bit certificates) and the whole DTE of a 10-line
// invoice built through the model (stamp + build + sign + schema check), each as a share of
// the raw RSA sign rate of its keys. The raw rates are measured in the same process, in rounds
// that alternate with the measured work (a separate `openssl speed` run drifts on a shared
// machine); the summary gives the median of the rounds.
//
//   bench_sii [--rondas=N] [google benchmark flags]

#include "core/XMLUtils.h"
#include "model/CalculaDetalle.h"
#include "model/Documento.h"
#include "model/Empresa.h"
#include "model/FactoryDocumento.h"
#include "platform/crypto/X509.h"
#include "sii/CustomXMLSigner.h"
#include "sii/SII_DTE.h"
#include "sii/SII_Data.h"
#include "sii/SII_Folios.h"
#include "sii/SII_Timbre.h"
#include "sii/SerializacionXML.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <QBuffer>
#include <QProcess>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace vorelin;

namespace {

const QDateTime kAhora(QDate(2024, 3, 15), QTime(10, 0));
const QDateTime kTimbre(QDate(2024, 3, 15), QTime(10, 11, 12));

QByteArray Openssl(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("openssl"), args);
  p.waitForFinished(600000);
  return p.readAllStandardOutput();
}

// A CAF like the SII's: 512-bit range key with exponent 3 (FRMA is not checked here).
QByteArray MakeCAF(const QByteArray& key) {
  const TRsaKey rsa = TRsaKey::FromPrivatePem(key);
  return "<?xml version=\"1.0\"?>\n<AUTORIZACION>\n<CAF version=\"1.0\">\n<DA>\n<RE>60803000-K</RE>\n"
         "<RS>EMPRESA DE PRUEBA</RS>\n<TD>33</TD>\n<RNG><D>1</D><H>1000000</H></RNG>\n<FA>2024-01-15</FA>\n"
         "<RSAPK><M>AAAA</M><E>Aw==</E></RSAPK>\n<IDK>100</IDK>\n</DA>\n<FRMA "
         "algoritmo=\"SHA1withRSA\">AAAA</FRMA>\n"
         "</CAF>\n<RSASK>" +
         key + "</RSASK>\n<RSAPUBK>" + rsa.publicPem() + "</RSAPUBK>\n</AUTORIZACION>\n";
}

TCertificateAndKey MakeCertificate(int bits) {
  TSelfSignedRequest request;
  request.Key = TRsaKey::Generate(bits);
  request.Subject = {{QStringLiteral("2.5.4.3"), QStringLiteral("Firmante de prueba")}};
  request.NotBefore = QDateTime::currentDateTimeUtc();
  request.NotAfter = request.NotBefore.addYears(1);
  request.DigestName = "SHA256";
  return {CreateSelfSignedCertificate(request), request.Key};
}

std::unique_ptr<TEmpresa> Empresa(int32_t rut, const char* razon) {
  auto e = std::make_unique<TEmpresa>(rut, QStringLiteral("Nombre"), QString::fromUtf8(razon),
                                      QStringLiteral("Comercio"), QString(), QString(), QString());
  e->SetCodigoActividadEconomica(620200);
  e->AddDireccion(QStringLiteral("Av. Providencia 1234"), QStringLiteral("Providencia"),
                  QStringLiteral("Santiago"), QStringLiteral("Chile"));
  return e;
}

// A 10-line electronic invoice built through the model.
std::unique_ptr<TDocumento> Factura() {
  RegistrarClasesDocumento();
  auto doc = CrearDocumento(tdFacturaElectronica);
  doc->SetEmisor(Empresa(60803000, "EMPRESA DE PRUEBA S.A."));
  doc->SetCliente(Empresa(11111111, "Comercial Ñuñoa & Cía. Ltda."));
  doc->SetNumeroDeFolio(12345);
  doc->SetFecha(kAhora.date());
  for (int i = 1; i <= 10; ++i)
    doc->Add(TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("P-%1").arg(i),
                                               QStringLiteral("Producto de prueba número %1").arg(i),
                                               Currency::fromInt(i), Currency::fromInt(1000 * i)));
  doc->RefrescarRecalculandoImpuestos();
  return doc;
}

struct TFixture {
  std::unique_ptr<TSII_Folios> Folios;
  std::unique_ptr<TDocumento> Doc;
  std::unique_ptr<TEmpresa> Emisor;
  std::unique_ptr<TSII_Data> Datos;
  std::map<int, TRsaKey> Claves;  // raw RSA keys by size
  std::map<int, TCertificateAndKey> Certs;
  // The invoice's DTE built up to the signature (stamped and laid out), for the signature alone.
  TXmlDocPtr SinFirma;
};

TFixture& Fixture() {
  static TFixture f = [] {
    TFixture x;
    const QByteArray key = Openssl({QStringLiteral("genrsa"), QStringLiteral("-traditional"),
                                    QStringLiteral("-3"), QStringLiteral("512")});
    QBuffer caf;
    caf.setData(MakeCAF(key));
    caf.open(QIODevice::ReadOnly);
    x.Folios = std::make_unique<TSII_Folios>(&caf, 60803000);
    x.Doc = Factura();
    x.Emisor = Empresa(60803000, "EMPRESA DE PRUEBA S.A.");
    x.Datos = std::make_unique<TSII_Data>(x.Emisor.get(), QDate(2014, 8, 22), QDate(2014, 8, 22), 80);
    x.Claves[512] = TRsaKey::FromPrivatePem(key);
    for (int bits : {1024, 2048}) {
      x.Certs[bits] = MakeCertificate(bits);
      x.Claves[bits] = x.Certs[bits].PrivateKey;
    }
    // Build once and take the signature off again: the document exactly as Sign receives it.
    TSII_Timbre timbre(x.Folios.get());
    TSII_DTE dte(x.Datos.get(), x.Doc.get(), nullptr, &timbre, kAhora, kTimbre, false);
    TCustomXMLSigner signer(60803000, x.Certs[1024]);
    dte.Build(signer);
    x.SinFirma.reset(xmlCopyDoc(dte.XMLDoc(), 1));
    xmlNode* root = xmlDocGetRootElement(x.SinFirma.get());
    xmlNode* signature = xmlLastElementChild(root);
    xmlUnlinkNode(signature);
    xmlFreeNode(signature);
    return x;
  }();
  return f;
}

// The bare RSA private-key operation on a SHA-1 digest with a prepared context, as
// `openssl speed rsaN` measures it.
void BM_RsaCrudo(benchmark::State& state, int bits) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, Fixture().Claves.at(bits).native(), nullptr);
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

// One stamp of the invoice; the stamp builder stays bound to its CAF, as for a batch.
void BM_Timbre(benchmark::State& state) {
  TFixture& f = Fixture();
  TSII_Timbre timbre(f.Folios.get());
  timbre.Load(f.Doc.get());
  for (auto _ : state) benchmark::DoNotOptimize(timbre.Build(kTimbre, false));
  state.SetItemsProcessed(state.iterations());
}

// One XML signature of the invoice's DTE (the copy it signs is made outside the timing).
void BM_FirmaXML(benchmark::State& state, int bits) {
  TFixture& f = Fixture();
  TCustomXMLSigner signer(60803000, f.Certs.at(bits));
  for (auto _ : state) {
    state.PauseTiming();
    TXmlDocPtr doc(xmlCopyDoc(f.SinFirma.get(), 1));
    xmlNode* documento = xmlFirstElementChild(xmlDocGetRootElement(doc.get()));
    state.ResumeTiming();
    signer.SignNode(documento, QStringLiteral("ID"));
    benchmark::DoNotOptimize(doc.get());
  }
  state.SetItemsProcessed(state.iterations());
}

// The whole DTE: stamp, build, sign and schema check; one signer and one stamp builder for
// all documents, as the issuing of a batch uses them.
void BM_DTE(benchmark::State& state, int bits) {
  TFixture& f = Fixture();
  TSII_Timbre timbre(f.Folios.get());
  TCustomXMLSigner signer(60803000, f.Certs.at(bits));
  for (auto _ : state) {
    TSII_DTE dte(f.Datos.get(), f.Doc.get(), nullptr, &timbre, kAhora, kTimbre, false);
    dte.Build(signer);
    benchmark::DoNotOptimize(dte.XMLDoc());
  }
  state.SetItemsProcessed(state.iterations());
}

// Reading and writing the DTE as a file, for reference.
void BM_LeerEscribirDTE(benchmark::State& state) {
  TFixture& f = Fixture();
  const QByteArray bytes = SerializarXMLSII(f.SinFirma.get());
  for (auto _ : state) {
    TXmlDocPtr doc = LoadXMLFromBytes(bytes);
    benchmark::DoNotOptimize(SerializarXMLSII(doc.get()));
  }
  state.SetItemsProcessed(state.iterations());
}

// Keeps the rate of every run for the summary.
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
    }
  }
  std::map<std::string, double> Rates;
};

// One core for the whole run.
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

// DTEs per second if only the RSA operations were done: one stamp and one signature each.
double LimiteCombinado(double rsaTimbre, double rsaFirma) {
  return 1.0 / (1.0 / rsaTimbre + 1.0 / rsaFirma);
}

}  // namespace

int main(int argc, char** argv) {
  PinToOneCore();
  int rondas = 5;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rondas=", 9) == 0)
      rondas = std::max(1, std::atoi(argv[i] + 9));
    else
      args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  Fixture();

  // Each round runs the raw rates next to the work they bound.
  for (int r = 0; r < rondas; ++r) {
    const std::string s = "/ronda:" + std::to_string(r);
    const auto reg = [](const std::string& name, auto fn) {
      benchmark::RegisterBenchmark(name.c_str(), fn)->MinTime(0.3)->Unit(benchmark::kMicrosecond);
    };
    reg("rsa512" + s, [](benchmark::State& st) { BM_RsaCrudo(st, 512); });
    reg("timbre" + s, BM_Timbre);
    reg("rsa1024" + s, [](benchmark::State& st) { BM_RsaCrudo(st, 1024); });
    reg("firma1024" + s, [](benchmark::State& st) { BM_FirmaXML(st, 1024); });
    reg("dte1024" + s, [](benchmark::State& st) { BM_DTE(st, 1024); });
    reg("rsa2048" + s, [](benchmark::State& st) { BM_RsaCrudo(st, 2048); });
    reg("firma2048" + s, [](benchmark::State& st) { BM_FirmaXML(st, 2048); });
    reg("dte2048" + s, [](benchmark::State& st) { BM_DTE(st, 2048); });
  }
  benchmark::RegisterBenchmark("leer_escribir_dte", BM_LeerEscribirDTE)->Unit(benchmark::kMicrosecond);

  TRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::map<std::string, std::vector<double>> tasas;
  std::vector<double> timbre512, fuera1024, fuera2048, dte2048, dte1024;
  for (int r = 0; r < rondas; ++r) {
    const std::string s = "/ronda:" + std::to_string(r);
    auto tasa = [&](const char* nombre) {
      const auto it = reporter.Rates.find(nombre + s);
      const double v = it == reporter.Rates.end() ? 0 : it->second;
      tasas[nombre].push_back(v);
      return v;
    };
    const double r512 = tasa("rsa512"), r1024 = tasa("rsa1024"), r2048 = tasa("rsa2048");
    const double t = tasa("timbre"), f1 = tasa("firma1024"), f2 = tasa("firma2048");
    const double d1 = tasa("dte1024"), d2 = tasa("dte2048");
    if (r512 <= 0 || r1024 <= 0 || r2048 <= 0) continue;
    timbre512.push_back(t / r512);
    // The share of a signature's time spent outside RSA.
    fuera1024.push_back(1 - f1 / r1024);
    fuera2048.push_back(1 - f2 / r2048);
    dte1024.push_back(d1 / LimiteCombinado(r512, r1024));
    dte2048.push_back(d2 / LimiteCombinado(r512, r2048));
  }
  std::printf("\nOne core, %d alternating rounds, medians (per second):\n", rondas);
  for (const char* nombre :
       {"rsa512", "rsa1024", "rsa2048", "timbre", "firma1024", "firma2048", "dte1024", "dte2048"})
    std::printf("  %-10s %10.1f\n", nombre, Mediana(tasas[nombre]));
  std::printf("stamps against raw rsa512:                   %5.1f %%   (aim: at least 60 %%)\n",
              100 * Mediana(timbre512));
  std::printf("XML signature 1024, time outside RSA:        %5.1f %%   (aim: under 30 %%)\n",
              100 * Mediana(fuera1024));
  std::printf("XML signature 2048, time outside RSA:        %5.1f %%\n", 100 * Mediana(fuera2048));
  std::printf(
      "whole DTE, 2048 certificate, against the combined raw rsa512 + rsa2048 limit: %5.1f %%   (aim: at "
      "least 60 %%)\n",
      100 * Mediana(dte2048));
  std::printf("whole DTE, 1024 certificate, against the combined raw rsa512 + rsa1024 limit: %5.1f %%\n",
              100 * Mediana(dte1024));
  benchmark::Shutdown();
  return 0;
}
