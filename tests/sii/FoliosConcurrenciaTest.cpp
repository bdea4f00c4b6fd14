// Several workstations (processes, each with its own connection) issuing invoices of one kind
// at the same time on one database: no folio is used twice and no document is lost, whether
// each reserves its folio in its storing transaction or merely reads the next one and relies
// on the claim when it stores.
//
// VORELIN_FOLIOS_DOCUMENTOS sets the documents per reserving process (default 40, to keep the
// suite short; a heavier run sets 500).

#include "sii/FoliosFixture.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vorelin::test {
namespace {

struct TResultadoEmisor {
  int ok = 0, intentos = 0, perdidos = 0, rechazados = 0, reinicios = 0;
  qint64 ms = 0;
};

class FoliosConcurrencia : public FoliosFixture {
 protected:
  static int Documentos() {
    const int n = qEnvironmentVariableIntValue("VORELIN_FOLIOS_DOCUMENTOS");
    return n > 0 ? n : 40;
  }

  // Starts the processes together and waits for all of them.
  QList<TResultadoEmisor> Emitir(int Procesos, int Documentos, const char* Modo) {
    QList<std::shared_ptr<QProcess>> procesos;
    for (int i = 0; i < Procesos; ++i) {
      auto p = std::make_shared<QProcess>();
      p->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
      p->start(QStringLiteral(VORELIN_EMISOR_FOLIOS),
               {schema->name(), QString::number(Documentos), QString::fromLatin1(Modo)});
      procesos << p;
    }
    QList<TResultadoEmisor> r;
    static const QRegularExpression linea(QStringLiteral(
        "ok=(\\d+) intentos=(\\d+) perdidos=(\\d+) rechazados=(\\d+) reinicios=(\\d+) ms=(\\d+)"));
    for (const auto& p : procesos) {
      EXPECT_TRUE(p->waitForFinished(600000));
      const QString salida = QString::fromUtf8(p->readAllStandardOutput());
      EXPECT_EQ(p->exitCode(), 0) << QString::fromUtf8(p->readAllStandardError()).toStdString();
      const QRegularExpressionMatch m = linea.match(salida);
      EXPECT_TRUE(m.hasMatch()) << salida.toStdString();
      TResultadoEmisor e;
      e.ok = m.captured(1).toInt();
      e.intentos = m.captured(2).toInt();
      e.perdidos = m.captured(3).toInt();
      e.rechazados = m.captured(4).toInt();
      e.reinicios = m.captured(5).toInt();
      e.ms = m.captured(6).toLongLong();
      r << e;
    }
    return r;
  }

  // Every document stored once, every used folio row held by the document that carries its
  // folio, no folio or document twice.
  void Comprobar(int64_t Esperados) {
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM facturas WHERE factura_tipo_lookup_id = 7")).toLongLong(),
        Esperados);
    EXPECT_EQ(
        scalar(QStringLiteral(
                   "SELECT COUNT(DISTINCT factura_folio) FROM facturas WHERE factura_tipo_lookup_id = 7"))
            .toLongLong(),
        Esperados);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sii_dte")).toLongLong(), Esperados);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM sii_factura_electronica WHERE facturas_factura_id IS NOT "
                              "NULL"))
            .toLongLong(),
        Esperados);
    EXPECT_EQ(scalar(QStringLiteral(
                         "SELECT COUNT(*) FROM sii_factura_electronica e JOIN facturas f ON f.factura_id = "
                         "e.facturas_factura_id WHERE f.factura_folio <> e.folio_numero OR "
                         "f.sii_dte_dte_id IS NULL"))
                  .toLongLong(),
              0);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT facturas_factura_id FROM sii_factura_electronica "
                              "WHERE facturas_factura_id IS NOT NULL GROUP BY facturas_factura_id HAVING "
                              "COUNT(*) > 1) x"))
            .toLongLong(),
        0);
  }

  static void Informar(const char* Titulo, const QList<TResultadoEmisor>& r) {
    int ok = 0, intentos = 0, perdidos = 0, rechazados = 0, reinicios = 0;
    qint64 ms = 0;
    for (const auto& e : r) {
      ok += e.ok;
      intentos += e.intentos;
      perdidos += e.perdidos;
      rechazados += e.rechazados;
      reinicios += e.reinicios;
      ms = std::max(ms, e.ms);
    }
    std::printf(
        "%s: %d documents by %lld processes in %lld ms (%.0f per second); passed over %d; folio lost to a "
        "stored document %d, to a claimed row %d; restarted %d\n",
        Titulo, ok, static_cast<long long>(r.size()), static_cast<long long>(ms),
        ms > 0 ? ok * 1000.0 / ms : 0.0, intentos, perdidos, rechazados, reinicios);
  }
};

TEST_F(FoliosConcurrencia, TwoThenEightWorkstationsReservingTheirFolios) {
  const int n = Documentos();
  importar(caf(33, 1, 10 * n + 100));
  int64_t esperados = 0;
  for (int procesos : {2, 8}) {
    SCOPED_TRACE(procesos);
    const auto r = Emitir(procesos, n, "reserva");
    for (const auto& e : r) EXPECT_EQ(e.ok, n);
    esperados += static_cast<int64_t>(procesos) * n;
    Comprobar(esperados);
    // Reserved folios are taken lowest first and a rolled-back one is taken again: no gaps.
    EXPECT_EQ(scalar(QStringLiteral("SELECT MAX(factura_folio) FROM facturas")).toLongLong(), esperados);
    Informar(procesos == 2 ? "reserving, 2 processes" : "reserving, 8 processes", r);
  }
}

TEST_F(FoliosConcurrencia, WorkstationsThatOnlyReadTheNextFolioLoseItInsteadOfReusingIt) {
  const int n = std::max(8, Documentos() / 10);
  importar(caf(33, 1, 100 * n + 100));
  const auto r = Emitir(8, n, "sin-reserva");
  for (const auto& e : r) EXPECT_EQ(e.ok, n);
  Comprobar(8LL * n);
  Informar("reading the next folio, 8 processes", r);
}

}  // namespace
}  // namespace vorelin::test
