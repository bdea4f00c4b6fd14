#pragma once
// A fresh schema with the installation company (DAOFacturaFixture) and CAFs made like the
// SII's (test SII key, registered as the key of IDK 100), for the folio store tests.

#include "db/DAOFacturaFixture.h"
#include "sii/ClavesSII.h"
#include "sii/DAOSII_Folios.h"
#include "sii/SII_Folios.h"
#include "sii/SiiTestSetup.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <sstream>

namespace vorelin::test {

// Collects what the program logs (debug and up) while it lives.
class TCapturaLog {
 public:
  TCapturaLog() : FSink(std::make_shared<spdlog::sinks::ostream_sink_mt>(FTexto)) {
    FNivel = spdlog::default_logger()->level();
    for (auto& s : spdlog::default_logger()->sinks()) s->set_level(FNivel);
    spdlog::default_logger()->sinks().push_back(FSink);
    spdlog::default_logger()->set_level(spdlog::level::debug);
  }
  ~TCapturaLog() {
    auto& sinks = spdlog::default_logger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), FSink), sinks.end());
    spdlog::default_logger()->set_level(FNivel);
  }
  std::string Texto() const { return FTexto.str(); }

 private:
  std::ostringstream FTexto;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> FSink;
  spdlog::level::level_enum FNivel;
};

class FoliosFixture : public DAOFacturaFixture {
 protected:
  static void SetUpTestSuite() { Dir = new QTemporaryDir(); }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  void SetUp() override {
    DAOFacturaFixture::SetUp();
    TClavesSII claves;
    claves.SetClave(100, MakeTestCAF(Dir->path()).SiiPublicKeyPem);
    SetClavesPublicasSII(claves);
  }
  void TearDown() override {
    SetClavesPublicasSII(TClavesSII::Predeterminadas());
    DAOFacturaFixture::TearDown();
  }

  // A CAF of the installation company; FA today unless given.
  static TTestCAF caf(int TD, int64_t D, int64_t H, const QDate& FA = QDate::currentDate()) {
    TCAFRequest r;
    r.RE = TRUT::RutAsStringFormatoDTE(kRutTitular);
    r.TD = TD;
    r.D = D;
    r.H = H;
    r.FA = FA.toString(QStringLiteral("yyyy-MM-dd"));
    return MakeTestCAF(Dir->path(), r);
  }
  static std::unique_ptr<TSII_Folios> leer(const QByteArray& xml) {
    return std::make_unique<TSII_Folios>(xml, kRutTitular);
  }
  void importar(const TTestCAF& c) { ImportarFolios(conn(), *leer(c.Xml), 1, kRutTitular); }

  // CHECKSUM TABLE of the tables, as one text ("table=checksum;...").
  QString checksum(const QString& tablas) {
    QSqlQuery q(second());
    if (!q.exec(QStringLiteral("CHECKSUM TABLE ") + tablas)) {
      ADD_FAILURE() << q.lastError().text().toStdString();
      return {};
    }
    QString r;
    while (q.next()) r += q.value(0).toString() + QLatin1Char('=') + q.value(1).toString() + QLatin1Char(';');
    return r;
  }
  static inline const QString kTablasFolios = QStringLiteral("sii_aut_folios, sii_factura_electronica");
  static inline const QString kTablasDocumento = QStringLiteral(
      "facturas, detalle, impuestos_adicionales, doc_ref, factura_descuentos, sii_dte, sii_envios, "
      "sii_factura_electronica, vale_inventario, stocks, lote");

  // Another session of the program on the same schema.
  std::unique_ptr<TSqlConnection> otraConexion() {
    auto c = std::make_unique<TSqlConnection>();
    dm->SetupConnection(*c);
    EXPECT_TRUE(c->open());
    return c;
  }

  static inline QTemporaryDir* Dir = nullptr;
};

}  // namespace vorelin::test
