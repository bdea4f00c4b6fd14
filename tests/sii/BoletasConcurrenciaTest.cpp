// Points of sale (processes, each with its own connection) taking receipt folios from one pool
// at the same time: two, then eight. No folio is taken twice, none is lost (every taken row is
// a folio some process got, with its one issue record), and the lowest free folio always goes
// first, so the taken folios have no gaps.
//
// VORELIN_BOLETAS_FOLIOS sets the folios per process (default 50, to keep the suite short; the
// full run sets 1000).

#include "sii/BoletasFixture.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cstdio>

namespace vorelin::test {
namespace {

struct TResultadoCaja {
  int ok = 0;
  int perdidos = 0;
  qint64 ms = 0;
  QList<int64_t> folios;
};

class BoletasConcurrencia : public BoletasFixture {
 protected:
  static int Folios() {
    const int n = qEnvironmentVariableIntValue("VORELIN_BOLETAS_FOLIOS");
    return n > 0 ? n : 50;
  }

  // Starts the processes together and waits for all of them.
  QList<TResultadoCaja> Tomar(int Procesos, int Folios) {
    QList<std::shared_ptr<QProcess>> procesos;
    for (int i = 0; i < Procesos; ++i) {
      auto p = std::make_shared<QProcess>();
      p->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
      p->start(QStringLiteral(VORELIN_EMISOR_BOLETAS), {schema->name(), QString::number(Folios)});
      procesos << p;
    }
    QList<TResultadoCaja> r;
    static const QRegularExpression linea(
        QStringLiteral("ok=(\\d+) perdidos=(\\d+) ms=(\\d+)\\nfolios=([0-9,]*)"));
    for (const auto& p : procesos) {
      EXPECT_TRUE(p->waitForFinished(1200000));
      const QString salida = QString::fromUtf8(p->readAllStandardOutput());
      EXPECT_EQ(p->exitCode(), 0) << QString::fromUtf8(p->readAllStandardError()).toStdString();
      const QRegularExpressionMatch m = linea.match(salida);
      EXPECT_TRUE(m.hasMatch()) << salida.left(200).toStdString();
      TResultadoCaja c;
      c.ok = m.captured(1).toInt();
      c.perdidos = m.captured(2).toInt();
      c.ms = m.captured(3).toLongLong();
      for (const QString& f : m.captured(4).split(QLatin1Char(','), Qt::SkipEmptyParts)) c.folios << f.toLongLong();
      r << c;
    }
    return r;
  }

  static void Informar(int Procesos, const QList<TResultadoCaja>& r) {
    int ok = 0, perdidos = 0;
    qint64 ms = 0;
    for (const auto& c : r) {
      ok += c.ok;
      perdidos += c.perdidos;
      ms = std::max(ms, c.ms);
    }
    std::printf("receipt folios, %d processes: %d taken in %lld ms (%.0f per second), %d rows lost to another "
                "taker and the next one taken\n",
                Procesos, ok, static_cast<long long>(ms), ms > 0 ? ok * 1000.0 / ms : 0.0, perdidos);
  }
};

TEST_F(BoletasConcurrencia, TwoThenEightPointsOfSaleNeverTakeAFolioTwiceAndLoseNone) {
  const int n = Folios();
  importarBoletas(39, 1, 10LL * n + 100);
  QSet<int64_t> todos;
  int64_t esperados = 0;
  for (const int procesos : {2, 8}) {
    SCOPED_TRACE(procesos);
    const QList<TResultadoCaja> r = Tomar(procesos, n);
    for (const TResultadoCaja& c : r) {
      EXPECT_EQ(c.ok, n);
      for (const int64_t f : c.folios) {
        EXPECT_FALSE(todos.contains(f)) << "folio " << f << " taken twice";
        todos.insert(f);
      }
    }
    esperados += static_cast<int64_t>(procesos) * n;
    EXPECT_EQ(todos.size(), esperados);
    // Every row taken is a folio some process got, with exactly one issue record.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM AsignacionFolio WHERE Identificador = 'Vorelin'"))
                  .toLongLong(),
              esperados);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM AsignacionFolio WHERE Identificador IS NOT NULL"))
                  .toLongLong(),
              esperados);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM StorageBoleta WHERE Disponible = 1")).toLongLong(),
              esperados);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(DISTINCT Folio) FROM StorageBoleta")).toLongLong(), esperados);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM StorageBoleta s LEFT JOIN AsignacionFolio a ON a.Folio = "
                                    "s.Folio AND a.TipoDTE = 39 AND a.Identificador = 'Vorelin' WHERE a.ID IS NULL"))
                  .toLongLong(),
              0);
    // The lowest free folio goes first: folios 1 to the number taken, no gaps.
    EXPECT_EQ(scalar(QStringLiteral("SELECT MAX(Folio) FROM AsignacionFolio WHERE Identificador = 'Vorelin'"))
                  .toLongLong(),
              esperados);
    Informar(procesos, r);
  }
}

}  // namespace
}  // namespace vorelin::test
