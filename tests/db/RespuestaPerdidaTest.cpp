// Lost replies on the real server: a proxy between the program and MariaDB drops the
// connection after the server has answered a chosen statement (so the server applied it), or
// before the statement reaches the server. For an event, a draft, a document with folio, an
// update and a bare COMMIT, what the caller is told must agree with what the database holds:
// never "failed" when it was stored, never "ok" when it was not, never stored twice.
#include "DAOFacturaFixture.h"

#include "db/EventosFactura.h"

#include <QProcess>

#include <cstdio>

namespace vorelin::test {
namespace {

// The proxy of tests/fakes/drop_proxy.py, driven through its standard input.
class TProxy {
 public:
  TProxy(const QString& host, int port) {
    FProceso.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(VORELIN_TEST_SOURCE_DIR "/tests/fakes/drop_proxy.py"),
                    QStringLiteral("--target"), QStringLiteral("%1:%2").arg(host).arg(port)});
    const QString linea = leerLinea();
    if (linea.startsWith(QStringLiteral("PORT="))) FPuerto = linea.mid(5).toInt();
  }
  ~TProxy() {
    FProceso.write("quit\n");
    if (!FProceso.waitForFinished(3000)) {
      FProceso.kill();
      FProceso.waitForFinished(3000);
    }
  }
  int puerto() const { return FPuerto; }
  // "arm" (the reply is lost) or "cut" (the statement never reaches the server).
  bool armar(const QString& modo, const QString& texto) {
    FProceso.write((modo + QLatin1Char(' ') + texto + QLatin1Char('\n')).toUtf8());
    return leerLinea() == QLatin1String("armed");
  }
  int cortes() {
    FProceso.write("status\n");
    const QStringList p = leerLinea().split(QLatin1Char(' '));
    return p.size() >= 2 ? p[1].toInt() : -1;
  }

 private:
  QString leerLinea() {
    for (int i = 0; i < 100 && !FProceso.canReadLine(); ++i) FProceso.waitForReadyRead(100);
    return QString::fromUtf8(FProceso.readLine()).trimmed();
  }
  QProcess FProceso;
  int FPuerto = 0;
};

// What the caller was told, in a word.
QString Dicho(const std::function<void()>& accion) {
  try {
    accion();
    return QStringLiteral("guardado");
  } catch (const EVorelinResultadoGuardadoIncierto&) {
    return QStringLiteral("no se sabe (documento)");
  } catch (const ESqlError& e) {
    if (e.isOutcomeUnknown()) return QStringLiteral("no se sabe (sentencia)");
    return QStringLiteral("error: ") + e.message();
  } catch (const Exception& e) {
    if (e.message().contains(QStringLiteral("no quedó guardado"))) return QStringLiteral("no guardado");
    if (e.message().contains(QStringLiteral("fue deshecha"))) return QStringLiteral("deshecho");
    return QStringLiteral("error: ") + e.message();
  }
}

class RespuestaPerdida : public DAOFacturaFixture {
 protected:
  void SetUp() override {
    DAOFacturaFixture::SetUp();
    proxy = std::make_unique<TProxy>(schema->coordinates().host, schema->coordinates().port);
    ASSERT_GT(proxy->puerto(), 0) << "the proxy did not start";
    settings->Host = QStringLiteral("127.0.0.1");
    settings->Port = proxy->puerto();
    dm->setPreguntaReconexion([this](const QString&) {
      ++preguntas;
      return reconectar;
    });
    ASSERT_TRUE(dm->DatabaseConnect());
  }
  void TearDown() override {
    DAOFacturaFixture::TearDown();
    proxy.reset();
  }

  // A two-line document; `etiqueta` goes into its comments, to find its rows.
  std::unique_ptr<TDocumento> documento(int64_t folio, const QString& etiqueta) {
    auto d = nuevo(tdFacturaElectronica, folio);
    d->Add(
        TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("A"), QStringLiteral("Uno"), C("2"), C("100")));
    d->Add(
        TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("B"), QStringLiteral("Dos"), C("1"), C("50.5")));
    d->SetComentarios(etiqueta);
    d->Refrescar(true);
    return d;
  }
  // "<documents> doc / <lines> líneas" stored under the label.
  QString almacenado(const QString& etiqueta) {
    const auto docs =
        scalar(QStringLiteral("SELECT COUNT(*) FROM facturas WHERE factura_comentarios = '%1'").arg(etiqueta))
            .toLongLong();
    const auto lineas =
        scalar(QStringLiteral("SELECT COUNT(*) FROM detalle d JOIN facturas f ON f.factura_id = "
                              "d.facturas_factura_id WHERE f.factura_comentarios = '%1'")
                   .arg(etiqueta))
            .toLongLong();
    return QStringLiteral("%1 doc / %2 líneas").arg(docs).arg(lineas);
  }

  std::unique_ptr<TProxy> proxy;
  int preguntas = 0;
  bool reconectar = true;
};

struct TCaso {
  const char* Nombre;
  const char* Modo;
  const char* Sentencia;
  bool Reconectar;
  const char* Dicho;
  const char* Base;
};

TEST_F(RespuestaPerdida, WhatTheCallerIsToldAgreesWithWhatTheDatabaseHolds) {
  sql(QStringLiteral("INSERT INTO facturas (factura_id, factura_rut_emisor, factura_tipo_lookup_id, "
                     "factura_comentarios) VALUES (900, %1, 7, 'evento')")
          .arg(kRutTitular));
  const std::vector<TCaso> casos = {
      {"evento", "arm", "INSERT INTO eventos", true, "no se sabe (sentencia)", "1 evento"},
      {"evento sin enviar", "cut", "INSERT INTO eventos", true, "no se sabe (sentencia)", "0 eventos"},
      {"borrador, encabezado", "arm", "INSERT INTO facturas (", true, "deshecho", "0 doc / 0 líneas"},
      {"borrador, COMMIT", "arm", "COMMIT", true, "guardado", "1 doc / 2 líneas"},
      {"folio, encabezado", "arm", "INSERT INTO facturas (", true, "deshecho", "0 doc / 0 líneas"},
      {"folio, líneas", "arm", "INSERT INTO detalle (", true, "deshecho", "0 doc / 0 líneas"},
      {"folio, COMMIT", "arm", "COMMIT", true, "guardado", "1 doc / 2 líneas"},
      {"folio, COMMIT sin enviar", "cut", "COMMIT", true, "no guardado", "0 doc / 0 líneas"},
      {"folio, COMMIT sin reconexión", "arm", "COMMIT", false, "no se sabe (documento)", "1 doc / 2 líneas"},
      {"actualización, COMMIT", "arm", "COMMIT", true, "guardado", "1 doc / 1 líneas"},
      {"transacción, COMMIT", "arm", "COMMIT", true, "no se sabe (sentencia)", "1 fila"},
  };
  std::printf("\n%-30s %-24s %s\n", "caso", "se le dijo", "la base de datos tiene");
  int64_t folio = 100;
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre);
    const QString nombre = QString::fromUtf8(c.Nombre);
    const bool esFolio =
        nombre.startsWith(QStringLiteral("folio")) || nombre.startsWith(QStringLiteral("actual"));
    auto d = documento(nombre.startsWith(QStringLiteral("borrador")) ? 0 : ++folio, nombre);
    if (nombre.startsWith(QStringLiteral("actual"))) GuardarFactura(conn(), *d, true, true);
    const int32_t idAntes = d->ID();
    const int cortesAntes = proxy->cortes();
    reconectar = c.Reconectar;
    ASSERT_TRUE(proxy->armar(QString::fromLatin1(c.Modo), QString::fromUtf8(c.Sentencia)));

    QString dicho;
    QString base;
    if (nombre.startsWith(QStringLiteral("evento"))) {
      const auto antes = scalar(QStringLiteral("SELECT COUNT(*) FROM eventos")).toLongLong();
      dicho = Dicho([&] { RegistrarEventoFactura(conn(), 900, TTipoEventoFactura::EnvioCorreo, nombre, 1); });
      base = QStringLiteral("%1 evento%2")
                 .arg(scalar(QStringLiteral("SELECT COUNT(*) FROM eventos")).toLongLong() - antes)
                 .arg(scalar(QStringLiteral("SELECT COUNT(*) FROM eventos")).toLongLong() - antes == 1
                          ? QString()
                          : QStringLiteral("s"));
    } else if (nombre.startsWith(QStringLiteral("transacción"))) {
      dicho = Dicho([&] {
        TSqlTransaction tx(conn());
        TSqlQuery q(conn(), QStringLiteral("INSERT INTO ciudades (ciudad_descripcion) VALUES (:c)"));
        q.setText(QStringLiteral("c"), nombre);
        q.execute();
        tx.commit();
      });
      base = QStringLiteral("%1 fila").arg(
          scalar(QStringLiteral("SELECT COUNT(*) FROM ciudades WHERE ciudad_descripcion = '%1'").arg(nombre))
              .toLongLong());
    } else {
      if (nombre.startsWith(QStringLiteral("actual"))) {
        // One line instead of two, so the stored state tells which save holds.
        d = LeerFactura(conn(), idAntes, false);
        d->Clear();
        d->Add(TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("C"), QStringLiteral("Sola"), C("1"),
                                                 C("9")));
        d->Refrescar(true);
      }
      const bool autoCommit = esFolio;  // a draft saved without any transaction of the caller's
      dicho = Dicho([&] { GuardarFactura(conn(), *d, autoCommit, true); });
      base = almacenado(nombre);
      const QVariant guardado =
          scalar(QStringLiteral("SELECT COALESCE(MAX(factura_id), -1) FROM facturas WHERE "
                                "factura_comentarios = '%1'")
                     .arg(nombre));
      if (dicho == QLatin1String("guardado") || dicho.startsWith(QStringLiteral("no se sabe"))) {
        // Stored (or possibly stored): the document keeps the id it is stored under.
        EXPECT_EQ(d->ID(), guardado.toInt());
      } else {
        // Not stored: the document is as before the save, folio included.
        EXPECT_EQ(d->ID(), idAntes);
        EXPECT_EQ(d->NumeroDeFolio(), nombre.startsWith(QStringLiteral("borrador")) ? 0 : folio);
      }
    }
    std::printf("%-30s %-24s %s\n", c.Nombre, dicho.toUtf8().constData(), base.toUtf8().constData());
    EXPECT_EQ(dicho, QString::fromUtf8(c.Dicho));
    EXPECT_EQ(base, QString::fromUtf8(c.Base));
    EXPECT_EQ(proxy->cortes(), cortesAntes + 1) << "the connection was not cut";
    EXPECT_FALSE(conn().inTransaction());
    reconectar = true;
  }
  std::fflush(stdout);
}

// Saved again after a lost COMMIT that was applied, a document updates itself: no duplicate
// folio, no second row.
TEST_F(RespuestaPerdida, SavingAgainAfterALostCommitUpdatesTheStoredDocument) {
  auto d = documento(4711, QStringLiteral("otra vez"));
  ASSERT_TRUE(proxy->armar(QStringLiteral("arm"), QStringLiteral("COMMIT")));
  GuardarFactura(conn(), *d, true, true);
  EXPECT_EQ(d->NumeroDeFolio(), 4711);
  d->SetComentarios(QStringLiteral("otra vez"));
  GuardarFactura(conn(), *d, true, true);
  EXPECT_EQ(cuenta("facturas"), 1);
  EXPECT_EQ(almacenado(QStringLiteral("otra vez")), QStringLiteral("1 doc / 2 líneas"));
  EXPECT_EQ(preguntas, 1);
}

// A read whose reply was lost runs again on the new session: the caller gets its rows.
TEST_F(RespuestaPerdida, AReadWhoseReplyWasLostIsReadAgain) {
  auto d = documento(77, QStringLiteral("lectura"));
  GuardarFactura(conn(), *d, true, true);
  ASSERT_TRUE(proxy->armar(QStringLiteral("arm"), QStringLiteral("FROM detalle d LEFT JOIN detalle_cpcs")));
  auto r = LeerFactura(conn(), d->ID(), false);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->NumeroLineas(), 2);
  EXPECT_EQ(r->Total(), d->Total());
  EXPECT_EQ(proxy->cortes(), 1);
  EXPECT_EQ(preguntas, 1);
}

}  // namespace
}  // namespace vorelin::test
