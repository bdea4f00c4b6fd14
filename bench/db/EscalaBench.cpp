// How the document store scales, on the test server named by VORELIN_TEST_DB_* (for example a
// server started with scripts/mariadb-private); prints two tables.
//
// 1. Saving: documents of 10, 100, 1,000 and 5,000 lines, saved in turns (one of each size per
//    round) so that every size meets the same server conditions. Per size: the median time of
//    a save, the time per line, and the time per line beyond the first 10 (what one more line
//    costs); then the ratios of 1,000 to 10 lines.
// 2. Reading: the same 10-line document read back in full from a schema holding 1,000 documents
//    and from one holding 100,000, in turns; the median time of a read, the statements the
//    server received per read, and the ratio of the two sizes.
//
//   bench_db_escala [rounds] [documents of the large schema] [guardar|leer]
#include "DAOFacturaFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using namespace vorelin;
using namespace vorelin::test;

class TEntorno : public DAOFacturaFixture {
 public:
  void TestBody() override {}
  void Preparar() { SetUp(); }
  void Terminar() { TearDown(); }
  std::unique_ptr<TDocumento> documento(int64_t folio, int lineas) {
    auto d = nuevo(tdFacturaElectronica, folio);
    for (int i = 0; i < lineas; ++i)
      d->Add(TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("P%1").arg(i),
                                               QStringLiteral("Producto %1").arg(i), C("3"), C("1234.5")));
    d->SetFormaDePago(QStringLiteral("Contado"));
    d->Refrescar(true);
    return d;
  }
  using DbFixture::conn;
  using DbFixture::scalar;
  using DbFixture::sql;
};

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Copies of the stored document `plantilla` (header, lines, customs row) up to `total`
// documents, with their own folios and a few payment forms.
void Poblar(TEntorno& e, int32_t plantilla, int total) {
  const int copias = total - 1;
  if (copias <= 0) return;
  e.sql(QStringLiteral("SET SESSION group_concat_max_len = 100000"));
  const QString columnas =
      e.scalar(QStringLiteral("SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY ORDINAL_POSITION) FROM "
                              "information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
                              "TABLE_NAME = 'facturas' AND COLUMN_NAME NOT IN ('factura_id', "
                              "'factura_folio', 'factura_forma_de_pago')"))
          .toString();
  e.sql(QStringLiteral("INSERT INTO facturas (factura_id, factura_folio, factura_forma_de_pago, %1) "
                       "SELECT %2 + s.seq, 1000000 + s.seq, ELT(1 + s.seq % 4, 'Contado', 'Crédito 30 días', "
                       "'Cheque', 'Transferencia'), %1 FROM facturas, seq_1_to_%3 s WHERE factura_id = %2")
            .arg(columnas)
            .arg(plantilla)
            .arg(copias));
  for (const char* tabla : {"detalle", "datos_aduana"}) {
    const QString otras =
        e.scalar(QStringLiteral("SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY ORDINAL_POSITION) FROM "
                                "information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = "
                                "'%1' AND COLUMN_NAME NOT IN ('facturas_factura_id', 'id')")
                     .arg(QLatin1String(tabla)))
            .toString();
    e.sql(QStringLiteral("INSERT INTO %1 (facturas_factura_id, %2) SELECT %3 + s.seq, %2 FROM %1, "
                         "seq_1_to_%4 s WHERE facturas_factura_id = %3")
              .arg(QLatin1String(tabla), otras)
              .arg(plantilla)
              .arg(copias));
  }
  e.sql(QStringLiteral("ANALYZE TABLE facturas, detalle, datos_aduana"));
}

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

int64_t Sentencias(TEntorno& e) {
  TSqlQuery q(e.conn(), QStringLiteral("SHOW SESSION STATUS LIKE 'Questions'"));
  q.open();
  return q.next() ? q.asInt64(QStringLiteral("Value")) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rondas = argc > 1 ? std::max(3, atoi(argv[1])) : 15;
  const int grande = argc > 2 ? std::max(2000, atoi(argv[2])) : 100000;
  const QString parte = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();

  // ---- saving
  if (parte != QLatin1String("leer")) {
    TEntorno e;
    e.Preparar();
    const std::vector<int> tamanos = {10, 100, 1000, 5000};
    std::vector<std::vector<double>> ms(tamanos.size());
    int64_t folio = 1;
    for (int r = 0; r < rondas + 1; ++r) {
      for (size_t i = 0; i < tamanos.size(); ++i) {
        auto d = e.documento(folio++, tamanos[i]);
        QElapsedTimer t;
        t.start();
        GuardarFactura(e.conn(), *d, true, true);
        const double v = static_cast<double>(t.nsecsElapsed()) / 1e6;
        if (r > 0) ms[i].push_back(v);  // the first round prepares the statements
      }
    }
    std::printf("Saving a document (median of %d saves per size, sizes in turns)\n", rondas);
    std::printf("%8s %12s %14s %22s\n", "lines", "ms/save", "us/line", "us/line beyond 10");
    const double base = mediana(ms[0]);
    std::vector<double> porLinea;
    for (size_t i = 0; i < tamanos.size(); ++i) {
      const double m = mediana(ms[i]);
      porLinea.push_back(1000.0 * m / tamanos[i]);
      const double marginal = tamanos[i] > 10 ? 1000.0 * (m - base) / (tamanos[i] - 10) : 0;
      if (tamanos[i] > 10)
        std::printf("%8d %12.2f %14.1f %22.1f\n", tamanos[i], m, porLinea.back(), marginal);
      else
        std::printf("%8d %12.2f %14.1f %22s\n", tamanos[i], m, porLinea.back(), "-");
    }
    std::printf("ratio 1000/10 lines: time per save %.1f, time per line %.3f\n", mediana(ms[2]) / base,
                porLinea[2] / porLinea[0]);
    std::printf("ratio 5000/1000 lines: time per save %.2f (5.00 is linear)\n\n",
                mediana(ms[3]) / mediana(ms[2]));
    e.Terminar();
  }

  // ---- reading
  if (parte != QLatin1String("guardar")) {
    TEntorno chico;
    chico.Preparar();
    TEntorno enorme;
    enorme.Preparar();
    TEntorno* entornos[] = {&chico, &enorme};
    const int tamanos[] = {1000, grande};
    int32_t ids[2];
    for (int k = 0; k < 2; ++k) {
      auto d = entornos[k]->documento(1, 10);
      GuardarFactura(entornos[k]->conn(), *d, true, true);
      ids[k] = d->ID();
      QElapsedTimer t;
      t.start();
      Poblar(*entornos[k], ids[k], tamanos[k]);
      std::fprintf(stderr, "schema of %d documents filled in %.1f s\n", tamanos[k],
                   static_cast<double>(t.elapsed()) / 1000.0);
    }
    std::vector<double> ms[2];
    std::vector<double> cpu[2];
    std::vector<double> vuelta;
    double sentencias[2] = {0, 0};
    const int lecturas = 20;
    for (int r = 0; r < rondas + 1; ++r) {
      for (int k = 0; k < 2; ++k) {
        const int64_t antes = Sentencias(*entornos[k]);
        const double cpuAntes = CpuMs();
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < lecturas; ++i) {
          auto doc = LeerFactura(entornos[k]->conn(), ids[k], false);
          if (!doc || doc->NumeroLineas() != 10) {
            std::fprintf(stderr, "read failed\n");
            return 1;
          }
        }
        const double v = static_cast<double>(t.nsecsElapsed()) / 1e6 / lecturas;
        const double c = (CpuMs() - cpuAntes) / lecturas;
        const int64_t n = Sentencias(*entornos[k]) - antes - 1;
        if (r > 0) {
          ms[k].push_back(v);
          cpu[k].push_back(c);
          sentencias[k] = static_cast<double>(n) / lecturas;
        }
      }
      // One round trip of the connection at this moment, for scale.
      QElapsedTimer t;
      t.start();
      for (int i = 0; i < lecturas; ++i) chico.conn().ping();
      if (r > 0) vuelta.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6 / lecturas);
    }
    std::printf("Reading a 10-line document in full (median of %d rounds of %d reads, schemas in turns)\n",
                rondas, lecturas);
    std::printf("%20s %12s %18s %18s\n", "stored documents", "ms/read", "client CPU ms/read",
                "statements/read");
    for (int k = 0; k < 2; ++k)
      std::printf("%20d %12.3f %18.3f %18.1f\n", tamanos[k], mediana(ms[k]), mediana(cpu[k]), sentencias[k]);
    std::printf("one round trip of a trivial statement: %.3f ms\n", mediana(vuelta));
    std::printf("ratio %d/1000 documents: %.3f\n", grande, mediana(ms[1]) / mediana(ms[0]));
    enorme.Terminar();
    chico.Terminar();
  }
  return 0;
}
