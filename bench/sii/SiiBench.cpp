// Stamps (TED, signed with a CAF's 512-bit key) and XML signatures (1024- and 2048-bit
// certificates) per second on one core, each printed as a share of the RSA sign rate that
// `openssl speed` measures on the same core in the same run.

#include "core/XMLUtils.h"
#include "model/Detalle.h"
#include "model/Documento.h"
#include "model/Empresa.h"
#include "platform/crypto/X509.h"
#include "sii/CustomXMLSigner.h"
#include "sii/SII_Folios.h"
#include "sii/SII_Timbre.h"
#include "sii/SerializacionXML.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QProcess>
#include <QRegularExpression>

#include <sched.h>

#include <cstdio>
#include <map>
#include <memory>

using namespace vorelin;

namespace {

class TDocumentoBench final : public TDocumento {
 public:
  QString getNombreDocumento() const override { return QStringLiteral("Factura Electrónica"); }
  TTipoDocumento TipoDocumentoID() const override { return tdFacturaElectronica; }
};

QByteArray Run(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("openssl"), args);
  p.waitForFinished(600000);
  return p.readAllStandardOutput();
}

// A CAF like the SII's: 512-bit range key with exponent 3 (FRMA is not checked here).
QByteArray MakeCAF() {
  const QByteArray key = Run({QStringLiteral("genrsa"), QStringLiteral("-traditional"), QStringLiteral("-3"),
                              QStringLiteral("512")});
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

std::unique_ptr<TDocumentoBench> MakeDocument() {
  auto doc = std::make_unique<TDocumentoBench>();
  doc->SetEmisor(std::make_unique<TEmpresa>(60803000, QStringLiteral("Emisor"), QStringLiteral("Emisor S.A."),
                                            QString(), QString(), QString(), QString()));
  doc->SetCliente(std::make_unique<TEmpresa>(11111111, QStringLiteral("Cliente"),
                                             QStringLiteral("Ñuñoa & Cía"), QString(), QString(), QString(),
                                             QString()));
  doc->SetNumeroDeFolio(12345);
  doc->SetFecha(QDate(2024, 2, 1));
  doc->SetTotal(119000);
  doc->Add(std::make_unique<TDetalle>(1, 0, QString(), QStringLiteral("Servicio de mantención"),
                                      Currency::fromInt(1), Currency::fromInt(100000),
                                      Currency::fromInt(100000), 0.0, 0, QString()));
  return doc;
}

struct TFixture {
  std::unique_ptr<TSII_Folios> Folios;
  std::unique_ptr<TDocumentoBench> Doc;
  std::map<int, TCertificateAndKey> Certs;
  QByteArray Dte;
};

TFixture& Fixture() {
  static TFixture f = [] {
    TFixture x;
    QBuffer caf;
    caf.setData(MakeCAF());
    caf.open(QIODevice::ReadOnly);
    x.Folios = std::make_unique<TSII_Folios>(&caf, 60803000);
    x.Doc = MakeDocument();
    x.Certs[1024] = MakeCertificate(1024);
    x.Certs[2048] = MakeCertificate(2048);
    TSII_Timbre timbre(x.Folios.get());
    timbre.Load(x.Doc.get());
    TXmlDocPtr ted = timbre.Build(QDateTime(QDate(2024, 2, 1), QTime(10, 0)), false);
    QByteArray tedBytes = SerializarXMLSII(ted.get());
    tedBytes = tedBytes.mid(tedBytes.indexOf("<TED"));
    QByteArray lines;
    for (int i = 1; i <= 10; ++i)
      lines += "<Detalle><NroLinDet>" + QByteArray::number(i) +
               "</NroLinDet><NmbItem>Producto</NmbItem><QtyItem>1</QtyItem><PrcItem>1000</PrcItem>"
               "<MontoItem>1000</MontoItem></Detalle>\n";
    x.Dte =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<DTE xmlns=\"http://www.sii.cl/SiiDte\" "
        "version=\"1.0\">"
        "\n<Documento "
        "ID=\"F12345T33\">\n<Encabezado>\n<IdDoc><TipoDTE>33</TipoDTE><Folio>12345</Folio></IdDoc>\n"
        "</Encabezado>\n" +
        lines + tedBytes + "\n<TmstFirma>2024-02-01T10:00:00</TmstFirma>\n</Documento>\n</DTE>\n";
    return x;
  }();
  return f;
}

void BM_Timbre(benchmark::State& state) {
  TFixture& f = Fixture();
  TSII_Timbre timbre(f.Folios.get());
  timbre.Load(f.Doc.get());
  const QDateTime ts(QDate(2024, 2, 1), QTime(10, 0));
  for (auto _ : state) {
    TXmlDocPtr ted = timbre.Build(ts, false);
    benchmark::DoNotOptimize(SerializarXMLSII(ted.get()));
  }
  state.SetItemsProcessed(state.iterations());
}

// One signature of a DTE in memory (the DTE builder signs the document it holds): a fresh copy
// of the parsed DTE per iteration, signed.
void BM_FirmaXML(benchmark::State& state) {
  TFixture& f = Fixture();
  TCustomXMLSigner signer(60803000, f.Certs.at(static_cast<int>(state.range(0))));
  TXmlDocPtr base = LoadXMLFromBytes(f.Dte);
  for (auto _ : state) {
    TXmlDocPtr doc(xmlCopyDoc(base.get(), 1));
    xmlNode* documento = xmlFirstElementChild(xmlDocGetRootElement(doc.get()));
    signer.SignNode(documento, QStringLiteral("ID"));
    benchmark::DoNotOptimize(doc.get());
  }
  state.SetItemsProcessed(state.iterations());
}

// Reading and writing a DTE as a file, for reference.
void BM_LeerEscribirDTE(benchmark::State& state) {
  TFixture& f = Fixture();
  for (auto _ : state) {
    TXmlDocPtr doc = LoadXMLFromBytes(f.Dte);
    benchmark::DoNotOptimize(SerializarXMLSII(doc.get()));
  }
  state.SetItemsProcessed(state.iterations());
}

// The bare SHA1withRSA signature of the crypto layer with the same key.
void BM_RsaSha1(benchmark::State& state) {
  TFixture& f = Fixture();
  const TRsaKey& key = f.Certs.at(static_cast<int>(state.range(0))).PrivateKey;
  const QByteArray data(1000, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(SignRsaSha1(key, data));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RsaSha1)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LeerEscribirDTE)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Timbre)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirmaXML)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);

// Keeps the rate of every run for the summary.
class TRateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) Rates[r.benchmark_name()] = it->second.value;
    }
  }
  std::map<std::string, double> Rates;
};

// sign/s of `openssl speed` for each key size.
std::map<int, double> OpensslSignRates() {
  const QString out = QString::fromLatin1(
      Run({QStringLiteral("speed"), QStringLiteral("-seconds"), QStringLiteral("3"), QStringLiteral("rsa512"),
           QStringLiteral("rsa1024"), QStringLiteral("rsa2048")}));
  std::map<int, double> rates;
  static const QRegularExpression line(QStringLiteral("rsa\\s+(\\d+) bits\\s+\\S+\\s+\\S+\\s+([0-9.]+)"));
  for (auto it = line.globalMatch(out); it.hasNext();) {
    const auto m = it.next();
    rates[m.captured(1).toInt()] = m.captured(2).toDouble();
  }
  return rates;
}

// One core for the benchmarks and for openssl, which inherits the affinity.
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

void PrintRatio(const char* what, double rate, double raw, int bits) {
  if (raw <= 0) {
    std::printf("%-28s %10.1f/s   (openssl speed rsa%d not measured)\n", what, rate, bits);
    return;
  }
  std::printf("%-28s %10.1f/s   openssl rsa%-4d sign %10.1f/s   ratio %5.1f %%\n", what, rate, bits, raw,
              100.0 * rate / raw);
}

}  // namespace

int main(int argc, char** argv) {
  PinToOneCore();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Fixture();
  TRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::map<int, double> raw = OpensslSignRates();
  auto rawOf = [&](int bits) { return raw.count(bits) ? raw.at(bits) : 0.0; };
  std::printf("\nOn one core, against `openssl speed` in the same run:\n");
  const double stamps = reporter.Rates["BM_Timbre"];
  PrintRatio("stamps (CAF key 512 bits)", stamps, rawOf(512), 512);
  PrintRatio("stamps", stamps, rawOf(1024), 1024);
  PrintRatio("stamps", stamps, rawOf(2048), 2048);
  PrintRatio("XML signatures 1024 bits", reporter.Rates["BM_FirmaXML/1024"], rawOf(1024), 1024);
  PrintRatio("XML signatures 2048 bits", reporter.Rates["BM_FirmaXML/2048"], rawOf(2048), 2048);
  benchmark::Shutdown();
  return 0;
}
