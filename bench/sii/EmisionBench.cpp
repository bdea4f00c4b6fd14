// Unattended issuing of a 10-line invoice on the test server named by VORELIN_TEST_DB_* and the
// fake SII named by VORELIN_TEST_SII_* (both as ./test starts them, or scripts/mariadb-private and
// tests/fakes/sii/iniciar by hand). The measured time (manual time) is everything but the SII:
// the folio claimed, the stamp, the DTE built and signed, the envelope signed and the document
// stored with both, in one transaction. subida_ms is the mean of the rest of each issuing: the
// SII login and the upload to the fake, with the track id and the event stored (subidas_fallidas:
// uploads the fake refused).
#include "sii/EntornoFakeSII.h"
#include "sii/FoliosFixture.h"
#include "sii/GeneraDTESinAtencion.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

using namespace vorelin;
using namespace vorelin::test;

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
  using FoliosFixture::importar;
  TVorelinSetup* Instalacion() { return setup.get(); }
};

void BM_EmitirFactura10Lineas(benchmark::State& state) {
  TEntorno e;
  e.Preparar();
  TEntornoFakeSII& sii = TEntornoFakeSII::Instancia();
  sii.Restablecer();
  SetGlobalSetup(e.Instalacion());
  e.Instalacion()->FechaResolucion = QDate(2014, 8, 22);
  e.Instalacion()->NumeroResolucion = 80;
  e.Instalacion()->SetCodigoActividadEconomica(0, 620200);
  e.importar(e.caf(33, 1, 100000));
  TUser usuario(*sii.Usuario);
  auto pausa = std::make_shared<TPausaRegistrada>();
  double subida = 0;
  int fallidas = 0;
  for (auto _ : state) {
    auto d = e.nuevo(tdFacturaElectronica, 0);
    d->Emisor()->AddDireccion(QStringLiteral("Huérfanos 1234"), QStringLiteral("Santiago"), QStringLiteral("Santiago"),
                              QStringLiteral("Chile"));
    d->SetFecha(QDate::currentDate());
    d->SetFechaVencimiento(QDate());
    for (int k = 0; k < 10; ++k)
      d->Add(TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("P%1").arg(k), QStringLiteral("Producto %1").arg(k),
                                               Currency::fromInt(k + 1), Currency::fromInt(1000 + k)));
    d->RefrescarRecalculandoImpuestos();
    TGeneraFacturaElectronicaSinAtencion g(e.conn(), usuario, *d, e.Instalacion(), pausa);
    QElapsedTimer reloj;
    reloj.start();
    g.Emitir();
    state.SetIterationTime(static_cast<double>(reloj.nsecsElapsed()) / 1e9);
    reloj.restart();
    if (!g.Subir()) ++fallidas;
    subida += static_cast<double>(reloj.nsecsElapsed()) / 1e6;
  }
  state.counters["subida_ms"] = subida / static_cast<double>(state.iterations());
  state.counters["limite_ms"] = 50;
  state.counters["subidas_fallidas"] = fallidas;
  sii.Liberar();
  e.Terminar();
}
BENCHMARK(BM_EmitirFactura10Lineas)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
