// The folio range store on a real schema 37: importing CAFs, the date rules, the reads of the
// issuing road, the batch list, the summary, the claim of a folio row and its reservation.

#include "sii/FoliosFixture.h"

#include "core/VorelinTypes.h"
#include "db/DMFolios.h"
#include "model/CalculaDetalle.h"
#include "platform/sql/SqlError.h"
#include "platform/xml/XMLErrors.h"
#include "sii/FoliosBoletas.h"
#include "sii/ReservaFolio.h"
#include "sii/SII_Timbre.h"
#include "sii/SerializacionXML.h"

#include <gtest/gtest.h>

namespace vorelin::test {
namespace {

// A receipt store that only answers the summary.
class TBoletasDePrueba : public IAlmacenFoliosBoletas {
 public:
  void ImportarFoliosBoletas(const TSII_Folios&) override { ++Importados; }
  void ObtenerFolioBoleta(int32_t, int32_t, std::unique_ptr<TSII_Folios>&, int64_t& Folio) override {
    Folio = -1;
  }
  void PrimerFolioLibreBoleta(int32_t, int32_t, std::unique_ptr<TSII_Folios>&, int64_t&) override {}
  void AgregarRangosBoletas(int32_t, TInformacionRangosDisponibles& Rangos) override {
    Rangos.Lista(tdBoletaElectronica).emplace_back(501, 500, QDate(2024, 2, 2));
  }
  int Importados = 0;
};

class FoliosStore : public FoliosFixture {
 protected:
  void TearDown() override {
    EstablecerAlmacenFoliosBoletas(nullptr);
    FoliosFixture::TearDown();
  }
  std::unique_ptr<TDocumento> factura(int64_t folio) {
    auto d = nuevo(tdFacturaElectronica, folio);
    d->Add(TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("P1"), QStringLiteral("Parlantes"), C("2"),
                                             C("4500")));
    d->Refrescar(true);
    return d;
  }
  int64_t libres(int tipo) {
    return scalar(QStringLiteral(
                      "SELECT COUNT(*) FROM sii_factura_electronica WHERE sii_aut_folios_saf_tipo_doc = "
                      "%1 AND facturas_factura_id IS NULL")
                      .arg(tipo))
        .toLongLong();
  }
  QVariant titular(int64_t folio, int tipo = 33) {
    return scalar(
        QStringLiteral("SELECT facturas_factura_id FROM sii_factura_electronica WHERE folio_numero = %1 "
                       "AND sii_aut_folios_saf_tipo_doc = %2")
            .arg(folio)
            .arg(tipo));
  }
  void hoy(const char* fecha) {
    conn().execute(QStringLiteral("SET timestamp = UNIX_TIMESTAMP('%1 12:00:00')").arg(QLatin1String(fecha)));
  }
  int64_t proximo(int tipo) {
    std::unique_ptr<TSII_Folios> f;
    int64_t folio = 0;
    ObtenerProximoFolio(conn(), tipo, kRutTitular, f, folio);
    EXPECT_EQ(f != nullptr, folio > 0);
    return folio;
  }
};

TEST_F(FoliosStore, ImportingARangeWritesItsRowsOnceInOneTransaction) {
  // A document stored with folio 5 before its CAF arrived takes its row at the import.
  auto antes = factura(5);
  GuardarFactura(conn(), *antes, true, true);

  const TTestCAF c = caf(33, 1, 100, QDate(2024, 5, 17));
  importar(c);
  EXPECT_EQ(
      scalar(QStringLiteral("SELECT CONCAT(COUNT(*), '/', MIN(folio_numero), '/', MAX(folio_numero), '/', "
                            "SUM(facturas_factura_id IS NULL)) FROM sii_factura_electronica WHERE "
                            "sii_aut_folios_saf_tipo_doc = 33 AND sii_aut_folios_saf_rango_min = 1 AND "
                            "sii_aut_folios_saf_rango_max = 100"))
          .toString(),
      QStringLiteral("100/1/100/99"));
  EXPECT_EQ(titular(5).toInt(), antes->ID());
  EXPECT_EQ(scalar(QStringLiteral("SELECT saf_data FROM sii_aut_folios")).toByteArray(), c.Xml);
  EXPECT_EQ(scalar(QStringLiteral("SELECT CONCAT(saf_tipo_doc, '/', saf_rango_min, '/', saf_rango_max, '/', "
                                  "saf_fecha, '/', usuarios_usuario_id) FROM sii_aut_folios"))
                .toString(),
            QStringLiteral("33/1/100/2024-05-17/1"));

  // The same CAF again: refused, and the stored range is left as it was.
  const QString antesDeRepetir = checksum(kTablasFolios);
  try {
    ImportarFolios(conn(), *leer(c.Xml), 9, kRutTitular);
    ADD_FAILURE() << "imported twice";
  } catch (const EVorelinFoliosYaIngresados& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Folios ya ingresados"));
  }
  EXPECT_EQ(checksum(kTablasFolios), antesDeRepetir);
  EXPECT_FALSE(conn().inTransaction());

  // A range of one folio writes exactly one row; one whose folios pass 2^31 keeps them whole.
  importar(caf(33, 200, 200));
  EXPECT_EQ(
      scalar(QStringLiteral("SELECT COUNT(*) FROM sii_factura_electronica WHERE sii_aut_folios_saf_rango_min "
                            "= 200"))
          .toInt(),
      1);
  importar(caf(34, 4294967290LL, 4294967296LL));
  EXPECT_EQ(scalar(QStringLiteral("SELECT GROUP_CONCAT(folio_numero ORDER BY folio_numero) FROM "
                                  "sii_factura_electronica WHERE sii_aut_folios_saf_tipo_doc = 34"))
                .toString(),
            QStringLiteral("4294967290,4294967291,4294967292,4294967293,4294967294,4294967295,4294967296"));
  EXPECT_EQ(proximo(34), 4294967290LL);

  // The file holds the range's private key: it is stored, never logged.
  TCapturaLog log;
  importar(caf(56, 1, 3000));  // more rows than one statement writes
  EXPECT_EQ(libres(56), 3000);
  EXPECT_EQ(log.Texto().find("PRIVATE KEY"), std::string::npos);
  EXPECT_EQ(log.Texto().find("RSASK"), std::string::npos);
  EXPECT_NE(log.Texto().find("INSERT INTO sii_factura_electronica"), std::string::npos);  // the log ran
}

TEST_F(FoliosStore, AFailedImportLeavesNothing) {
  // Injected after the range row: the folio rows fail.
  sql(
      QStringLiteral("CREATE TRIGGER falla_folios BEFORE INSERT ON sii_factura_electronica FOR EACH ROW "
                     "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'fallo inyectado'"));
  try {
    importar(caf(33, 1, 100));
    ADD_FAILURE() << "imported";
  } catch (const ESqlError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("fallo inyectado"))) << e.message().toStdString();
  }
  EXPECT_EQ(cuenta(QStringLiteral("sii_aut_folios")), 0);
  EXPECT_EQ(cuenta(QStringLiteral("sii_factura_electronica")), 0);
  EXPECT_FALSE(conn().inTransaction());
  sql(QStringLiteral("DROP TRIGGER falla_folios"));

  struct Caso {
    const char* nombre;
    std::function<void()> importa;
    const char* mensaje;
  };
  const Caso casos[] = {
      {"another company",
       [] {
         TCAFRequest r;
         r.RE = QStringLiteral("11111111-1");
         (void)std::make_unique<TSII_Folios>(MakeTestCAF(Dir->path(), r).Xml, kRutTitular);
       },
       "Rut en archivo de folios (11111111-1) distinto a rut de la empresa (76000001-"},
      {"unknown kind", [this] { importar(caf(999, 1, 10)); },
       "Tipo de documento SII 999 no tiene equivalencia interna"},
      {"first after last", [this] { importar(caf(33, 10, 1)); },
       "Rango de folios inválido en el archivo de folios: desde 10 hasta 1"},
      {"folio zero", [this] { importar(caf(33, 0, 10)); },
       "Rango de folios inválido en el archivo de folios: desde 0 hasta 10"},
      {"not a CAF", [] { (void)leer("<?xml version=\"1.0\"?><EnvioDTE/>"); },
       "Formato de Documento de Autorización de Folios inválido"},
      {"receipts without their store", [this] { importar(caf(39, 1, 10)); },
       "Folios de boletas electrónicas: operación no disponible en esta versión"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    try {
      c.importa();
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.mensaje))) << e.message().toStdString();
    }
    EXPECT_EQ(cuenta(QStringLiteral("sii_aut_folios")) + cuenta(QStringLiteral("sii_factura_electronica")),
              0);
  }
  // A receipt CAF goes to the receipt store, never to these tables.
  TBoletasDePrueba boletas;
  EstablecerAlmacenFoliosBoletas(&boletas);
  importar(caf(39, 1, 10));
  EXPECT_EQ(boletas.Importados, 1);
  EXPECT_EQ(cuenta(QStringLiteral("sii_aut_folios")), 0);
}

TEST_F(FoliosStore, UsableRangesByAuthorisationDate) {
  // A (kind 33) authorised 2018-03-01, B (kind 34) authorised 2018-07-01.
  importar(caf(33, 1, 10, QDate(2018, 3, 1)));
  importar(caf(34, 11, 20, QDate(2018, 7, 1)));
  struct Caso {
    const char* hoy;
    int64_t proximoA, proximoB;  // the next-folio query
    bool resumenA, resumenB;     // the available-ranges summary
  };
  const Caso casos[] = {
      {"2018-12-20", 1, 11, true, true},     // both usable everywhere
      {"2018-12-31", 1, 11, true, true},     // the last day the summary lists A
      {"2019-01-01", 1, -1, false, false},   // B is 6 months old that day: later than is strict
      {"2019-01-15", 1, -1, false, false},   // A still 18-month usable, not listed after 2018
      {"2019-08-31", 1, -1, false, false},   // A's last day
      {"2019-09-01", -1, -1, false, false},  // A is 18 months old
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.hoy);
    hoy(c.hoy);
    EXPECT_EQ(proximo(33), c.proximoA);
    EXPECT_EQ(proximo(34), c.proximoB);
    const TInformacionRangosDisponibles r = ObtenerRangosDisponibles(conn(), kRutTitular);
    EXPECT_EQ(r.Rangos.count(tdFacturaElectronica) == 1, c.resumenA);
    EXPECT_EQ(r.Rangos.count(tdFacturaExentaElectronica) == 1, c.resumenB);
  }
  conn().execute(QStringLiteral("SET timestamp = DEFAULT"));
}

TEST_F(FoliosStore, TheReadsOfTheIssuingRoad) {
  std::unique_ptr<TSII_Folios> f;
  // Nothing imported: no folio, no CAF.
  EXPECT_EQ(ObtenerFoliosDocumento(conn(), 33, kRutTitular, f, 0), -1);
  EXPECT_EQ(f, nullptr);

  importar(caf(33, 1, 10));
  importar(caf(33, 11, 12));
  auto usado = factura(11);
  GuardarFactura(conn(), *usado, true, true);
  auto usado12 = factura(12);
  GuardarFactura(conn(), *usado12, true, true);
  sql(QStringLiteral("UPDATE sii_factura_electronica SET facturas_factura_id = %1 WHERE folio_numero = 11")
          .arg(usado->ID()));
  sql(QStringLiteral("UPDATE sii_factura_electronica SET facturas_factura_id = %1 WHERE folio_numero = 12")
          .arg(usado12->ID()));
  sql(QStringLiteral(
          "UPDATE sii_factura_electronica SET facturas_factura_id = %1 WHERE folio_numero IN (1, 2)")
          .arg(usado->ID()));

  struct Caso {
    const char* nombre;
    int64_t pedido;
    int64_t folio;     // the answer
    int64_t rangoMin;  // of the CAF returned (0: none)
  };
  const Caso casos[] = {
      {"next", 0, 3, 1},
      {"a free folio asked for", 7, 7, 1},
      {"a used folio of a range with free ones", 2, 2, 1},
      {"a folio of a range without free ones", 11, -1, 0},
      {"a folio of no range", 50, -1, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    f.reset();
    EXPECT_EQ(ObtenerFoliosDocumento(conn(), 33, kRutTitular, f, c.pedido), c.folio);
    EXPECT_EQ(f ? f->RangoMin() : 0, c.rangoMin);
  }
  // Re-stamping an issued document: the CAF of its range, used or not.
  auto especifico = ObtenerFoliosFolioEspecifico(conn(), kRutTitular, 33, 12);
  ASSERT_NE(especifico, nullptr);
  EXPECT_EQ(especifico->RangoMin(), 11);
  EXPECT_EQ(ObtenerFoliosFolioEspecifico(conn(), kRutTitular, 33, 50), nullptr);

  TDAOSII_Folios dao(conn(), 33, kRutTitular);
  ASSERT_TRUE(dao.Read(5));
  EXPECT_EQ(dao.ProximoFolio(), 3);  // the range's lowest free folio, not the one asked for
  EXPECT_FALSE(dao.Save());

  // A stored CAF without its private key is refused when it is read for stamping.
  TTestCAF sinClave = caf(61, 1, 5);
  const qsizetype a = sinClave.Xml.indexOf("<RSASK>") + 7;
  sinClave.Xml.replace(a, sinClave.Xml.indexOf("</RSASK>") - a, "");
  importar(sinClave);
  try {
    (void)ObtenerFoliosDocumento(conn(), 61, kRutTitular, f, 0);
    ADD_FAILURE() << "read without key";
  } catch (const EVorelinCAFInvalido& e) {
    EXPECT_EQ(e.message(), QStringLiteral("El CAF no contiene la clave privada (RSASK)"));
  }
}

TEST_F(FoliosStore, BatchesOfFreeFolios) {
  importar(caf(33, 2147483650LL, 2147483659LL));
  importar(caf(33, 1, 3));
  EXPECT_EQ(CrearListaFolios(conn(), 33, kRutTitular, 0)->Count(), 0);

  auto lista = CrearListaFolios(conn(), 33, kRutTitular, 5);
  ASSERT_EQ(lista->Count(), 5);
  QList<int64_t> numeros;
  for (int i = 0; i < lista->Count(); ++i) numeros << lista->GetNumeroFolio(i).Numero;
  EXPECT_EQ(numeros, (QList<int64_t>{1, 2, 3, 2147483650LL, 2147483651LL}));
  // One CAF object per range, shared by its entries.
  EXPECT_EQ(lista->GetNumeroFolio(0).Folios, lista->GetNumeroFolio(2).Folios);
  EXPECT_EQ(lista->GetNumeroFolio(3).Folios, lista->GetNumeroFolio(4).Folios);
  EXPECT_NE(lista->GetNumeroFolio(0).Folios, lista->GetNumeroFolio(3).Folios);
  EXPECT_EQ(lista->FolioParaDocumento(2147483651LL), lista->GetNumeroFolio(4).Folios);
  EXPECT_EQ(lista->FolioParaDocumento(2147483652LL), nullptr);
  try {
    (void)lista->GetNumeroFolio(5);
    ADD_FAILURE();
  } catch (const EListError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("List index out of bounds (5)"));
  }
  EXPECT_THROW((void)lista->GetNumeroFolio(-1), EListError);

  // Five from one range: five entries sharing one CAF.
  importar(caf(34, 1, 100));
  auto cinco = CrearListaFolios(conn(), 34, kRutTitular, 5);
  ASSERT_EQ(cinco->Count(), 5);
  for (int i = 0; i < cinco->Count(); ++i) {
    EXPECT_EQ(cinco->GetNumeroFolio(i).Numero, i + 1);
    EXPECT_EQ(cinco->GetNumeroFolio(i).Folios, cinco->GetNumeroFolio(0).Folios);
  }
}

TEST_F(FoliosStore, SummaryAndLinkingToStoredDocuments) {
  importar(caf(33, 1, 10, QDate::currentDate().addDays(-20)));
  importar(caf(33, 11, 15, QDate::currentDate().addDays(-3)));
  importar(caf(61, 1, 4));
  auto d = factura(1);
  GuardarFactura(conn(), *d, true, true);
  // Not linked yet (stored after the import): the link joins kind and folio.
  EXPECT_TRUE(titular(1).isNull());
  EXPECT_TRUE(ActualizarFoliosDocumentos(conn(), kRutTitular));
  EXPECT_EQ(titular(1).toInt(), d->ID());

  TInformacionRangosDisponibles r = ObtenerRangosDisponibles(conn(), kRutTitular);
  ASSERT_EQ(r.Rangos.size(), 2u);
  const auto& facturas = r.Rangos.at(tdFacturaElectronica);
  ASSERT_EQ(facturas.size(), 2u);  // two dates, two entries
  EXPECT_EQ(facturas[0].ProximoFolio, 2);
  EXPECT_EQ(facturas[0].FoliosDisponibles, 9);
  EXPECT_EQ(facturas[0].FechaAutorizacion, QDate::currentDate().addDays(-20));
  EXPECT_EQ(facturas[1].ProximoFolio, 11);
  EXPECT_EQ(facturas[1].FoliosDisponibles, 5);
  EXPECT_EQ(r.Rangos.at(tdNotaCreditoElectronica).at(0).FoliosDisponibles, 4);
  EXPECT_EQ(r.AvisoBoletas,
            QStringLiteral("Folios de boletas electrónicas: operación no disponible en esta versión"));

  TBoletasDePrueba boletas;
  EstablecerAlmacenFoliosBoletas(&boletas);
  r = ObtenerRangosDisponibles(conn(), kRutTitular);
  EXPECT_EQ(r.Rangos.at(tdBoletaElectronica).at(0).ProximoFolio, 501);
  EXPECT_TRUE(r.AvisoBoletas.isEmpty());

  // A failing link is logged and reported, and changes nothing.
  auto d2 = factura(2);
  GuardarFactura(conn(), *d2, true, true);
  sql(
      QStringLiteral("CREATE TRIGGER falla_enlace BEFORE UPDATE ON sii_factura_electronica FOR EACH ROW "
                     "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'enlace inyectado'"));
  TCapturaLog log;
  EXPECT_FALSE(ActualizarFoliosDocumentos(conn(), kRutTitular));
  EXPECT_NE(log.Texto().find("linking folio rows to stored documents failed"), std::string::npos)
      << log.Texto();
  EXPECT_NE(log.Texto().find("enlace inyectado"), std::string::npos);
  EXPECT_TRUE(titular(2).isNull());
  EXPECT_FALSE(conn().inTransaction());
}

TEST_F(FoliosStore, AFolioRowIsClaimedOnce) {
  importar(caf(33, 1, 10));
  auto a = factura(3);
  auto b = factura(4);
  GuardarFactura(conn(), *a, true, true);
  GuardarFactura(conn(), *b, true, true);
  const TRangoFolios rango{33, 1, 10};
  struct Caso {
    const char* nombre;
    int64_t folio;
    const TDocumento* doc;
    TResultadoReclamo esperado;
  };
  const Caso casos[] = {
      {"free", 3, a.get(), TResultadoReclamo::Reclamado},
      {"again by its document", 3, a.get(), TResultadoReclamo::YaEraSuyo},
      {"by another document", 3, b.get(), TResultadoReclamo::Ocupado},
      {"outside the range", 11, b.get(), TResultadoReclamo::NoExiste},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    TSqlTransaction tx(conn());
    EXPECT_EQ(TdmFolios(conn()).ReclamarFolio(rango, c.folio, c.doc->ID()), c.esperado);
    tx.commit();
  }
  EXPECT_EQ(titular(3).toInt(), a->ID());

  // Storing an issued document on a folio row another document holds: refused, nothing stored.
  QBuffer xml;
  xml.setData("<DTE version=\"1.0\"/>");
  ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
  auto otro = nuevo(tdFacturaElectronica, 5);
  otro->Add(TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("P1"), QStringLiteral("x"), C("1"), C("10")));
  sql(QStringLiteral("UPDATE sii_factura_electronica SET facturas_factura_id = %1 WHERE folio_numero = 5")
          .arg(b->ID()));
  const QString antesDeOtro = checksum(kTablasDocumento);
  int32_t envio = -1;
  try {
    GuardarDocumentoYDTE(conn(), *otro, &rango, xml, -1, envio, true, false, 1);
    ADD_FAILURE() << "stored";
  } catch (const EVorelinFolioNoDisponible& e) {
    EXPECT_EQ(e.message(),
              QStringLiteral("El folio 5 del tipo de documento 33 ya fue usado por otro documento"));
  }
  EXPECT_EQ(checksum(kTablasDocumento), antesDeOtro);
  EXPECT_FALSE(conn().inTransaction());
}

TEST_F(FoliosStore, ReservingTheFolioOfANewDocument) {
  // Outside a transaction: refused.
  EXPECT_THROW((void)ReservarFolio(conn(), tdFacturaElectronica, kRutTitular), Exception);
  {
    TSqlTransaction tx(conn());
    try {
      (void)ReservarFolio(conn(), tdFacturaElectronica, kRutTitular);
      ADD_FAILURE();
    } catch (const EVorelinSinFolios& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Sin Folios"));
    }
  }
  importar(caf(33, 1, 10));

  // Two sessions at once: the second skips the row the first holds instead of waiting for it.
  auto otra = otraConexion();
  {
    TSqlTransaction t1(conn());
    TReservaFolio r1 = ReservarFolio(conn(), tdFacturaElectronica, kRutTitular);
    EXPECT_EQ(r1.Folio, 1);
    ASSERT_NE(r1.Folios, nullptr);
    EXPECT_EQ(r1.Folios->RangoMax(), 10);
    TSqlTransaction t2(*otra);
    TReservaFolio r2 = ReservarFolio(*otra, tdFacturaElectronica, kRutTitular);
    EXPECT_EQ(r2.Folio, 2);
    // Neither stored a document: both transactions roll back and the folios stay free.
  }
  EXPECT_EQ(libres(33), 10);

  // The whole road in one transaction: reserve, stamp, store (claiming the row), commit.
  {
    TSqlTransaction tx(conn());
    TReservaFolio r = ReservarFolio(conn(), tdFacturaElectronica, kRutTitular);
    auto d = factura(r.Folio);
    TSII_Timbre timbre(r.Folios.get());
    ASSERT_TRUE(timbre.Load(d.get()));
    QBuffer dte;
    dte.setData(SerializarXMLSII(timbre.Build(QDateTime(), false).get()));
    ASSERT_TRUE(dte.open(QIODevice::ReadOnly));
    int32_t envio = -1;
    GuardarDocumentoYDTE(conn(), *d, &r.Rango, dte, -1, envio, false, false, 1);
    tx.commit();
    EXPECT_EQ(titular(1).toInt(), d->ID());
  }

  // A stored document that carries folio 2 without its row: passed over.
  auto suelto = factura(2);
  GuardarFactura(conn(), *suelto, true, true);
  {
    TSqlTransaction tx(conn());
    TReservaFolio r = ReservarFolio(conn(), tdFacturaElectronica, kRutTitular);
    EXPECT_EQ(r.Folio, 3);
    EXPECT_EQ(r.Intentos, 1);
    EXPECT_THROW((void)ReservarFolio(conn(), tdFacturaElectronica, kRutTitular, 0, 0),
                 EVorelinFolioNoDisponible);
  }

  // A folio asked for by number.
  struct Caso {
    int64_t folio;
    const char* mensaje;  // nullptr: reserved
  };
  const Caso casos[] = {
      {7, nullptr},
      {1, "El folio 1 de Factura electrónica ya fue usado"},
      {2, "El folio 2 de Factura electrónica ya está asignado a un documento guardado"},
      {11, "No hay folios autorizados que contengan el folio 11 de Factura electrónica"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.folio);
    TSqlTransaction tx(conn());
    try {
      TReservaFolio r = ReservarFolio(conn(), tdFacturaElectronica, kRutTitular, c.folio);
      EXPECT_EQ(c.mensaje, nullptr);
      EXPECT_EQ(r.Folio, c.folio);
    } catch (const EVorelinFolioNoDisponible& e) {
      ASSERT_NE(c.mensaje, nullptr) << e.message().toStdString();
      EXPECT_EQ(e.message(), QString::fromUtf8(c.mensaje));
    }
  }
}

TEST_F(FoliosStore, AReservationHoldsNoFolioOfAnotherKind) {
  // Kind 33 has used its first five folios; kind 34 has all of its own, with the same numbers.
  importar(caf(33, 1, 10));
  importar(caf(34, 1, 10));
  auto d = factura(1);
  GuardarFactura(conn(), *d, true, true);
  sql(QStringLiteral("UPDATE sii_factura_electronica SET facturas_factura_id = %1 WHERE folio_numero <= 5 AND "
                     "sii_aut_folios_saf_tipo_doc = 33")
          .arg(d->ID()));
  auto otra = otraConexion();
  TSqlTransaction t1(conn());
  EXPECT_EQ(ReservarFolio(conn(), tdFacturaElectronica, kRutTitular).Folio, 6);
  // Another workstation issuing kind 34 meanwhile gets its first folio, not one past those the
  // first reservation read on its way.
  TSqlTransaction t2(*otra);
  EXPECT_EQ(ReservarFolio(*otra, tdFacturaExentaElectronica, kRutTitular).Folio, 1);
}

// Kept last in this file: once a database without the index is met, this process reads free
// folios without the index hint.
TEST_F(FoliosStore, ADatabaseWithoutTheIndexOfFreeRowsStillAnswers) {
  importar(caf(33, 1, 10));
  sql(QStringLiteral(
      "ALTER TABLE sii_factura_electronica RENAME INDEX fk_sii_folios_autorizados_facturas1_idx TO "
      "idx_otro_nombre"));
  EXPECT_EQ(proximo(33), 1);
  EXPECT_EQ(CrearListaFolios(conn(), 33, kRutTitular, 3)->Count(), 3);
  TSqlTransaction tx(conn());
  EXPECT_EQ(ReservarFolio(conn(), tdFacturaElectronica, kRutTitular).Folio, 1);
}

}  // namespace
}  // namespace vorelin::test
