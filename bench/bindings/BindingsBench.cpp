// Loading a DTE of 1,000 lines and reading every line member through the bindings, against a
// bare libxml2 parse of the same file. Prints the ratio of the two at the end.
#include "bindings/DTE_v10.h"

#include <libxml/parser.h>

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Builds the Detalle element for line n. The number n goes into NroLinDet, VlrCodigo, NmbItem and
// DscItem, so n = 7 gives NroLinDet 7, VlrCodigo A-7 and NmbItem Producto 7. Every member the
// bindings benchmark reads is filled once, and each element ends with a newline.
QByteArray lineXml(int n) {
  const QByteArray i = QByteArray::number(n);
  return "<Detalle><NroLinDet>" + i + "</NroLinDet><CdgItem><TpoCodigo>INT1</TpoCodigo><VlrCodigo>A-" + i +
         "</VlrCodigo></CdgItem><IndExe>1</IndExe><Retenedor><IndAgente>R</IndAgente><MntBaseFaena>1000</"
         "MntBaseFaena>"
         "<MntMargComer>200</MntMargComer><PrcConsFinal>1500</PrcConsFinal></Retenedor>"
         "<NmbItem>Producto " +
         i + "</NmbItem><DscItem>Descripcion del producto " + i +
         "</DscItem><QtyRef>1</QtyRef><UnmdRef>UN</UnmdRef><PrcRef>100.5</PrcRef><QtyItem>2.5</QtyItem>"
         "<Subcantidad><SubQty>1</SubQty><SubCod>S1</SubCod></Subcantidad><FchElabor>2024-01-02</FchElabor>"
         "<FchVencim>2025-01-02</FchVencim><UnmdItem>KG</UnmdItem><PrcItem>4500.123456</PrcItem>"
         "<OtrMnda><PrcOtrMon>5.5</PrcOtrMon><Moneda>DOLAR USA</Moneda><FctConv>900.5</FctConv>"
         "<DctoOtrMnda>0</DctoOtrMnda><RecargoOtrMnda>0</RecargoOtrMnda><MontoItemOtrMnda>13.75</"
         "MontoItemOtrMnda>"
         "</OtrMnda><DescuentoPct>10</DescuentoPct><DescuentoMonto>1125</DescuentoMonto>"
         "<SubDscto><TipoDscto>%</TipoDscto><ValorDscto>10</ValorDscto></SubDscto><RecargoPct>5</RecargoPct>"
         "<RecargoMonto>562</RecargoMonto><SubRecargo><TipoRecargo>%</TipoRecargo><ValorRecargo>5</"
         "ValorRecargo>"
         "</SubRecargo><CodImpAdic>17</CodImpAdic><MontoItem>10687</MontoItem></Detalle>\n";
}

// Writes the 1,000-line document once into a temporary directory, which QTemporaryDir removes when
// the fixture is destroyed at program exit.
struct TFixture {
  QTemporaryDir dir;
  QString path;
  TFixture() {
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<DTE xmlns=\"http://www.sii.cl/SiiDte\" "
        "version=\"1.0\"><Documento ID=\"F1T33\"><Encabezado><IdDoc><TipoDTE>33</TipoDTE><Folio>1</Folio>"
        "<FchEmis>2024-01-02</FchEmis></IdDoc></Encabezado>\n";
    // Lines are numbered 1 to 1000, so the NroLinDet values read back sum to 500500.
    for (int n = 1; n <= 1000; ++n) xml += lineXml(n);
    xml += "<TmstFirma>2024-01-02T10:00:00</TmstFirma></Documento></DTE>\n";
    path = dir.filePath(QStringLiteral("dte1000.xml"));
    QFile f(path);
    // A failed open or a short write ends the run, so no benchmark ever parses a truncated file.
    if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size()) std::abort();
  }
};

// The function-local static is built on the first call and then shared by both benchmarks, so the
// file is written only once per process.
TFixture& fixture() {
  static TFixture f;
  return f;
}

// The same file read whole and parsed by libxml2 with the same options, nothing else.
void BM_BareLibxml2Parse(benchmark::State& state) {
  // Each iteration opens and reads the file again, so the file read is part of the bare libxml2
  // time.
  for (auto _ : state) {
    QFile file(fixture().path);
    if (!file.open(QIODevice::ReadOnly)) std::abort();
    const QByteArray data = file.readAll();
    // A parser context of its own, as the document layer uses (xmlReadMemory is slower here).
    xmlParserCtxt* ctxt = xmlNewParserCtxt();
    xmlDoc* doc =
        xmlCtxtReadMemory(ctxt, data.constData(), int(data.size()), nullptr, nullptr, XML_PARSE_NONET);
    benchmark::DoNotOptimize(doc);
    // The document is freed before its context, and both are freed every iteration, so memory does
    // not grow across iterations.
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
  }
}
BENCHMARK(BM_BareLibxml2Parse)->Unit(benchmark::kMillisecond);

void BM_LoadDTEReadEveryLineMember(benchmark::State& state) {
  for (auto _ : state) {
    auto dte = DTE_v10::LoadDTE(fixture().path);
    auto lines = dte->Documento()->Detalle();
    std::int64_t sum = 0;
    qsizetype chars = 0;
    // Count is read once. The loop then fetches each line by index through Get_Item.
    const int count = lines->Count();
    for (int i = 0; i < count; ++i) {
      auto d = lines->Get_Item(i);
      // Numbers are added into sum and string lengths into chars, so every getter's result is
      // used. The values themselves are never checked.
      sum += d->NroLinDet();
      auto codes = d->CdgItem();
      for (int c = 0; c < codes->Count(); ++c) {
        auto code = codes->Get_Item(c);
        chars += code->TpoCodigo().size() + code->VlrCodigo().size();
      }
      sum += d->IndExe();
      auto ret = d->Retenedor();
      chars += ret->IndAgente().size();
      sum += ret->MntBaseFaena() + ret->MntMargComer() + ret->PrcConsFinal();
      chars += d->NmbItem().size() + d->DscItem().size() + d->QtyRef().size() + d->UnmdRef().size() +
               d->PrcRef().size() + d->QtyItem().size();
      auto subs = d->Subcantidad();
      for (int c = 0; c < subs->Count(); ++c)
        chars += subs->Get_Item(c)->SubQty().size() + subs->Get_Item(c)->SubCod().size();
      chars += d->FchElabor().size() + d->FchVencim().size() + d->UnmdItem().size() + d->PrcItem().size();
      auto om = d->OtrMnda();
      chars += om->PrcOtrMon().size() + om->Moneda().size() + om->FctConv().size() +
               om->DctoOtrMnda().size() + om->RecargoOtrMnda().size() + om->MontoItemOtrMnda().size();
      chars += d->DescuentoPct().size();
      sum += d->DescuentoMonto();
      auto dsc = d->SubDscto();
      for (int c = 0; c < dsc->Count(); ++c)
        chars += dsc->Get_Item(c)->TipoDscto().size() + dsc->Get_Item(c)->ValorDscto().size();
      chars += d->RecargoPct().size();
      sum += d->RecargoMonto();
      auto rcg = d->SubRecargo();
      for (int c = 0; c < rcg->Count(); ++c)
        chars += rcg->Get_Item(c)->TipoRecargo().size() + rcg->Get_Item(c)->ValorRecargo().size();
      auto imp = d->CodImpAdic();
      // CodImpAdic items are strings themselves, so their size is taken directly.
      for (int c = 0; c < imp->Count(); ++c) chars += imp->Get_Item(c).size();
      sum += d->MontoItem();
    }
    // DoNotOptimize on both totals stops the compiler from dropping the member reads.
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(chars);
  }
}
BENCHMARK(BM_LoadDTEReadEveryLineMember)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration (the median when repeated) for the ratio.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  // Time per iteration, keyed by benchmark function name, in the run's time unit.
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // The first plain run of a function is kept. With --benchmark_repetitions, the median
      // aggregate, which arrives later, overwrites it.
      if (r.run_type == Run::RT_Iteration && !times.count(r.run_name.function_name))
        times[r.run_name.function_name] = r.GetAdjustedRealTime();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        times[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    // Forwarding to ConsoleReporter keeps the usual console table.
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Keep freed memory in the process: otherwise each iteration pays for returning the tree's
  // pages to the system and faulting them in again, which swamps what is measured.
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
  // Allocations below 64 MiB come from the heap rather than a fresh mmap, so they too are reused
  // across iterations instead of being mapped and unmapped each time.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto bare = reporter.times.find("BM_BareLibxml2Parse");
  const auto bound = reporter.times.find("BM_LoadDTEReadEveryLineMember");
  // If a benchmark was filtered out or the bare time is zero, no ratio is printed. For example, 12
  // ms against 3 ms prints 4.00x.
  if (bare != reporter.times.end() && bound != reporter.times.end() && bare->second > 0)
    std::printf("Bindings load + every line member vs bare libxml2 parse: %.2fx\n",
                bound->second / bare->second);
  benchmark::Shutdown();
  return 0;
}
