// The receipt store and the issuing of receipts on a real schema 37: the CAF import in one
// transaction, taking folios (the conditional claim, the loser taking the next), the issued
// receipt's row and its rebuilding, the period queries, the tables created when missing, and
// EmitirBoleta from its refusals to a stored receipt checked with openssl, xmlsec1 and xmllint.

#include "sii/BoletasFixture.h"

#include "bindings/EnvioBOLETA_v11.h"
#include "sii/BoletaElectronicaXML.h"
#include "sii/CustomXMLSigner.h"
#include "sii/DAOSII_Folios.h"
#include "sii/ReservaFolio.h"
#include "sii/SII_SobreBoletas.h"
#include "sii/SerializacionXML.h"
#include "support/TestEnv.h"

#include <QRegularExpression>
#include <QSqlRecord>

#include <gtest/gtest.h>

#include <functional>

namespace vorelin::test {
namespace {

// Exercises the receipt store against a database prepared by the fixture: CAF import, taking and
// reserving folios, storing and rebuilding issued receipts, period queries, table creation and
// EmitirBoleta. The fixture class below adds shortcuts for scalar queries, counting free folios,
// taking one folio and describing the three store tables from information_schema. Most tests
// snapshot the three tables with checksum before an operation and compare afterwards, proving that
// a refused call wrote nothing. Mensaje turns the library's Exception into its text so refusals
// can be compared word for word, and a second connection plays another point of sale holding a row
// lock.
std::string S(const QString& s) {
  return s.toStdString();
}

// Runs f and returns the message of the Exception it throws, or "<no exception>" when it returns;
// exceptions of any other type pass through.
std::string Mensaje(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.message().toStdString();
  }
  return "<no exception>";
}

class AlmacenBoletas : public BoletasFixture {
 protected:
  // Scalar query shortcuts; the result is converted, so a NULL reads as 0 or as an empty string.
  int64_t n(const QString& sql) { return scalar(sql).toLongLong(); }
  QString texto(const QString& sql) { return scalar(sql).toString(); }
  // A folio counts as free when its Identificador is NULL or empty; the store treats both states
  // alike.
  int64_t libres(int tipo) {
    return n(QStringLiteral("SELECT COUNT(*) FROM AsignacionFolio WHERE TipoDTE = %1 AND (Identificador IS NULL OR "
                            "Identificador = '')")
                 .arg(tipo));
  }
  // Takes one folio of type tipo for the titular; a positive folio must come with its CAF and a
  // non-positive one without, and the CAF is handed back only when caf is given.
  int64_t obtener(int tipo, std::unique_ptr<TSII_Folios>* caf = nullptr) {
    std::unique_ptr<TSII_Folios> f;
    int64_t folio = 0;
    ObtenerFolioBoleta(*almacen, tipo, kRutTitular, f, folio);
    EXPECT_EQ(f != nullptr, folio > 0);
    if (caf) *caf = std::move(f);
    return folio;
  }
  // Issues a receipt: folio taken, stored with its XML.
  std::unique_ptr<TBoletaElectronica> emitida(std::initializer_list<const char*> Precios = {"1190"}) {
    // boleta builds an unissued receipt with one line per price; EmitirBoleta must succeed, and
    // the receipt is returned carrying its folio.
    auto b = boleta(Precios);
    EXPECT_TRUE(EmitirBoleta(*b, entorno()));
    return b;
  }
  // Every StorageBoleta column of the table's information schema, for the equality of two schemas.
  QStringList describir(const QString& Esquema) {
    // Reads through the second connection; the WHERE clause limits tables, columns and index
    // statistics to the three store tables of the given schema.
    QSqlQuery q(second());
    const QString w = QStringLiteral(" WHERE TABLE_SCHEMA = '%1' AND TABLE_NAME IN ('FoliosBoletas', "
                                     "'AsignacionFolio', 'StorageBoleta')")
                          .arg(Esquema);
    QStringList d;
    for (const QString& sql :
         {QStringLiteral("SELECT TABLE_NAME, ENGINE, TABLE_COLLATION FROM information_schema.TABLES") + w,
          QStringLiteral("SELECT TABLE_NAME, ORDINAL_POSITION, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, "
                         "COALESCE(COLUMN_DEFAULT, '<none>'), EXTRA, COALESCE(CHARACTER_SET_NAME, ''), "
                         "COALESCE(COLLATION_NAME, '') FROM information_schema.COLUMNS") +
              w,
          QStringLiteral("SELECT TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX, COLUMN_NAME, NON_UNIQUE, INDEX_TYPE FROM "
                         "information_schema.STATISTICS") +
              w}) {
      EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
      while (q.next()) {
        QStringList c;
        for (int i = 0; i < q.record().count(); ++i) c << q.value(i).toString();
        d << c.join(QLatin1Char('|'));
      }
    }
    // Sorting makes the comparison independent of the order in which information_schema returns
    // rows.
    d.sort();
    return d;
  }
};

// ---- Import ---------------------------------------------------------------------------------

TEST_F(AlmacenBoletas, ACafIsImportedWholeOnceAndAFailureLeavesNothing) {
  // Captures the log from here on, so the key can later be shown never to reach it.
  TCapturaLog log;
  // A range of 100 receipt folios gives one FoliosBoletas row, with the CAF XML as Body, and one
  // AsignacionFolio row per folio, all free and unreserved.
  const TTestCAF c = importarBoletas(39, 1, 100);
  EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM FoliosBoletas")), 1);
  EXPECT_EQ(texto(QStringLiteral("SELECT CONCAT_WS('|', RE, RS, TD, RNG_D, RNG_H, FA, IDK) FROM FoliosBoletas")),
            QStringLiteral("%1|EMPRESA DE PRUEBA|39|1|100|%2|100").arg(kRutTitular).arg(QDate::currentDate().toString(Qt::ISODate)));
  EXPECT_EQ(scalar(QStringLiteral("SELECT Body FROM FoliosBoletas")).toByteArray(), c.Xml);
  EXPECT_TRUE(texto(QStringLiteral("SELECT RSASK FROM FoliosBoletas")).contains(QStringLiteral("PRIVATE KEY")));
  EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM AsignacionFolio")), 100);
  EXPECT_EQ(libres(39), 100);
  EXPECT_EQ(n(QStringLiteral("SELECT COUNT(DISTINCT Folio) FROM AsignacionFolio WHERE TipoDTE = 39 AND Folio "
                             "BETWEEN 1 AND 100 AND RNG_D = 1 AND RNG_H = 100 AND FechaReserva IS NULL")),
            100);

  // Each refusal below must leave the three tables with this same checksum, so a failing import
  // leaves not even its range row behind.
  const QString antes = checksum(kTablasBoletas);
  struct TCaso {
    const char* Nombre;
    QByteArray Xml;
    std::string Mensaje;
  } casos[] = {
      {"the same CAF again", c.Xml, "Folios ya ingresados"},
      // Its range row is new; its folio 100 is stored already: the range row goes too.
      {"a CAF whose range overlaps a stored one", caf(39, 100, 150).Xml, "Folios ya ingresados"},
      {"a CAF of invoices", caf(33, 1, 10).Xml,
       "El archivo de folios es del tipo de documento 33; aquí solo se ingresan folios de boletas electrónicas "
       "(tipos 39 y 41)"},
  };
  for (const TCaso& k : casos) {
    SCOPED_TRACE(k.Nombre);
    // leer parses the XML into a CAF before the store sees it; the message must match exactly.
    EXPECT_EQ(Mensaje([&] { ImportarFoliosBoletas(*almacen, *leer(k.Xml)); }), k.Mensaje);
    EXPECT_EQ(checksum(kTablasBoletas), antes);
  }

  // The folio range store hands receipt CAFs to this store.
  TInstalacionFoliosBoletas instalada(almacen.get());
  // While instalada lives, a receipt CAF given to the general folio import goes to this store: its
  // five folios become free here and sii_aut_folios gets no row.
  ImportarFolios(conn(), *leer(caf(41, 1, 5).Xml), 1, kRutTitular);
  EXPECT_EQ(libres(41), 5);
  EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM sii_aut_folios")), 0);

  // The range's private key is stored, never logged (also when a folio is taken with it).
  EXPECT_GT(obtener(39), 0);
  // clave spans from the opening RSASK tag up to the closing one; trozo takes 40 bytes of it,
  // starting after the first line break at or after offset 40.
  const QByteArray clave = c.Xml.mid(c.Xml.indexOf("<RSASK>"), c.Xml.indexOf("</RSASK>") - c.Xml.indexOf("<RSASK>"));
  const QByteArray trozo = clave.mid(clave.indexOf('\n', 40) + 1, 40);
  ASSERT_EQ(trozo.size(), 40);
  // Neither the key's header text nor that piece of its body may appear in the log.
  EXPECT_EQ(log.Texto().find("PRIVATE KEY"), std::string::npos);
  EXPECT_EQ(log.Texto().find(trozo.toStdString()), std::string::npos);
  // A statement the store writes does appear, proving the capture was recording while the folio
  // was taken.
  EXPECT_NE(log.Texto().find("INSERT INTO AsignacionFolio"), std::string::npos);  // the log ran
}

// ---- Taking folios ----------------------------------------------------------------------------

TEST_F(AlmacenBoletas, TakingAFolioMarksItsRowAndCreatesItsIssueRecordOnly) {
  importarBoletas(39, 1, 10);
  importarBoletas(41, 1, 10);
  // Another program took folio 1 of code 41; folio 2 carries an empty identifier: still free.
  sql(QStringLiteral("UPDATE AsignacionFolio SET Identificador = 'OtroPOS' WHERE TipoDTE = 41 AND Folio = 1"));
  sql(QStringLiteral("UPDATE AsignacionFolio SET Identificador = '' WHERE TipoDTE = 41 AND Folio = 2"));
  EXPECT_EQ(ContarFoliosLibresBoleta(*almacen, 41), 9);

  std::unique_ptr<TSII_Folios> caf;
  // The store skips the taken folio 1 and takes 2; the returned CAF is the type-41 range, and the
  // type-39 range keeps all ten.
  EXPECT_EQ(obtener(41, &caf), 2);
  EXPECT_EQ(caf->TipoDTE(), 41u);
  EXPECT_EQ(libres(39), 10);
  // The taken row records the store's identifier and the fixture's clock as FechaReserva, with its
  // range bounds unchanged.
  EXPECT_EQ(texto(QStringLiteral("SELECT CONCAT_WS('|', Identificador, FechaReserva, TipoDTE, RNG_D, RNG_H) FROM "
                                 "AsignacionFolio WHERE TipoDTE = 41 AND Folio = 2")),
            QStringLiteral("Vorelin|2024-05-31 23:00:00|41|1|10"));
  // Taking also creates the issue record: available, no track id, total 0 and no date until the
  // receipt is stored.
  EXPECT_EQ(texto(QStringLiteral("SELECT CONCAT_WS('|', Folio, Disponible, TrackId, Total, Fecha IS NULL, "
                                 "EnvioProcesado, AceptadaSii) FROM StorageBoleta")),
            QStringLiteral("2|1|0|0|1|0|0"));
  // Type-39 folios come out in ascending order, and two taken leave 8 of 10.
  EXPECT_EQ(obtener(39), 1);
  EXPECT_EQ(obtener(39), 2);
  EXPECT_EQ(ContarFoliosLibresBoleta(*almacen, 39), 8);

  // Looking at the next folio and at the summary writes nothing.
  const QString antes = checksum(kTablasBoletas);
  // PrimerFolioLibreBoleta only reads the next free folio, 3, without marking it, and
  // AgregarRangosBoletas summarizes each type's range; the checksum below shows neither writes.
  std::unique_ptr<TSII_Folios> proximo;
  int64_t folio = 0;
  PrimerFolioLibreBoleta(*almacen, 39, kRutTitular, proximo, folio);
  EXPECT_EQ(folio, 3);
  TInformacionRangosDisponibles rangos;
  AgregarRangosBoletas(*almacen, kRutTitular, rangos);
  ASSERT_EQ(rangos.Lista(tdBoletaElectronica).size(), 1u);
  EXPECT_EQ(rangos.Lista(tdBoletaElectronica)[0].ProximoFolio, 3);
  EXPECT_EQ(rangos.Lista(tdBoletaElectronica)[0].FoliosDisponibles, 8);
  EXPECT_EQ(rangos.Lista(tdBoletaElectronica)[0].FechaAutorizacion, QDate::currentDate());
  // Type 41 also reports 3 as next, since folio 1 belongs to another program and 2 was taken
  // above.
  EXPECT_EQ(rangos.Lista(tdBoletaExentaElectronica)[0].ProximoFolio, 3);
  EXPECT_EQ(checksum(kTablasBoletas), antes);
}

TEST_F(AlmacenBoletas, NoFolioIsTakenWhenNoneIsFreeOrItsCafCannotStampIt) {
  struct TCaso {
    const char* Nombre;
    std::function<void()> Preparar;
    std::string Error;  // "": Folio -1 and no CAF
  } casos[] = {
      {"no CAF imported", [] {}, ""},
      {"every folio taken",
       [this] {
         importarBoletas(39, 1, 3);
         sql(QStringLiteral("UPDATE AsignacionFolio SET Identificador = 'OtroPOS'"));
       },
       ""},
      {"the free folio's range has no CAF row",
       [this] {
         importarBoletas(39, 1, 3);
         sql(QStringLiteral("DELETE FROM FoliosBoletas"));
       },
       ""},
      {"a CAF of another company",
       [this] {
         TCAFRequest r;
         r.RE = QStringLiteral("60803000-K");
         r.TD = 39;
         r.D = 1;
         r.H = 3;
         const TTestCAF otro = MakeTestCAF(Dir->path(), r);
         // A CAF issued to another RUT is accepted under that RUT; taking a folio for kRutTitular
         // must then throw, whatever the message.
         ImportarFoliosBoletas(*almacen, TSII_Folios(otro.Xml, 60803000));
       },
       "x"},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre);
    // Both tables are emptied before each case so no case sees folios a previous one imported.
    sql(QStringLiteral("DELETE FROM AsignacionFolio"));
    sql(QStringLiteral("DELETE FROM FoliosBoletas"));
    c.Preparar();
    const QString antes = checksum(kTablasBoletas);
    std::unique_ptr<TSII_Folios> f;
    int64_t folio = 0;
    // In the first three cases nothing may be thrown: the call reports no folio as -1 with a null
    // CAF.
    const std::string error = Mensaje([&] { ObtenerFolioBoleta(*almacen, 39, kRutTitular, f, folio); });
    if (c.Error.empty()) {
      EXPECT_EQ(error, "<no exception>");
      EXPECT_EQ(folio, -1);
      EXPECT_EQ(f, nullptr);
    } else {
      // Any exception is accepted here; only that one is thrown is checked.
      EXPECT_NE(error, "<no exception>");
    }
    // Whether the call returns or throws, nothing is written.
    EXPECT_EQ(checksum(kTablasBoletas), antes);
  }
}

TEST_F(AlmacenBoletas, ARowAnotherTakerIsTakingIsPassedOverAndNeverOverwritten) {
  importarBoletas(39, 1, 4);
  // Another point of sale is taking a folio (its update not yet committed).
  QSqlQuery otro(second());
  // Opens a transaction on the second connection and updates one row without committing, so that
  // row stays locked until ROLLBACK or COMMIT.
  const auto tomando = [&](int folio) {
    ASSERT_TRUE(otro.exec(QStringLiteral("START TRANSACTION")));
    ASSERT_TRUE(otro.exec(QStringLiteral("UPDATE AsignacionFolio SET Identificador = 'OtroPOS', FechaReserva = NOW() "
                                         "WHERE TipoDTE = 39 AND Folio = %1")
                              .arg(folio)));
  };
  tomando(1);
  // The locked folio 1 is passed over rather than waited for, and folio 2 is taken.
  EXPECT_EQ(obtener(39), 2);
  // It gives folio 1 up: the folio is taken once the ones after it are.
  ASSERT_TRUE(otro.exec(QStringLiteral("ROLLBACK")));
  // After the rollback folio 1 is free again, yet the next take goes forward to 3 before coming
  // back to 1.
  EXPECT_EQ(obtener(39), 3);
  // It keeps folio 4: this store passes over it and goes back to folio 1.
  tomando(4);
  // With folio 4 locked and nothing free after it, the store goes back to the free folio 1 and
  // leaves the locked row alone.
  EXPECT_EQ(obtener(39), 1);
  ASSERT_TRUE(otro.exec(QStringLiteral("COMMIT")));
  // Once folio 4 is committed to the other taker no free folio is left, reported as -1.
  EXPECT_EQ(obtener(39), -1);
  // Each folio has exactly one owner, and only the three taken here got an issue record.
  EXPECT_EQ(texto(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(Folio, '=', Identificador) ORDER BY Folio) FROM "
                                 "AsignacionFolio")),
            QStringLiteral("1=Vorelin,2=Vorelin,3=Vorelin,4=OtroPOS"));
  EXPECT_EQ(texto(QStringLiteral("SELECT GROUP_CONCAT(Folio ORDER BY Folio) FROM StorageBoleta")),
            QStringLiteral("1,2,3"));
  // Another store, as a new program would open, finds what is left.
  TAlmacenBoletas otroAlmacen(otraConexion());
  std::unique_ptr<TSII_Folios> f;
  int64_t folio = 0;
  // A store on a separate connection sees the same rows and finds nothing left.
  ObtenerFolioBoleta(otroAlmacen, 39, kRutTitular, f, folio);
  EXPECT_EQ(folio, -1);
}

TEST_F(AlmacenBoletas, ReservingSeveralFoliosTakesTheFreeOnesInImportOrder) {
  // The 101 to 105 range is imported first; reservation follows import order, not folio number.
  importarBoletas(39, 101, 105);
  importarBoletas(39, 1, 3);
  TListadoAsignacionFolios l;
  // Seven asked: the five of 101 to 105 and then 1 and 2, each under Caja 2 at the fixture's
  // clock.
  ReservarFoliosBoleta(*almacen, 39, QStringLiteral("Caja 2"), 7, l);
  ASSERT_EQ(l.size(), 7u);
  EXPECT_EQ(l[0].Folio, 101);
  EXPECT_EQ(l[5].Folio, 1);
  EXPECT_EQ(l[6].Identificador, QStringLiteral("Caja 2"));
  EXPECT_EQ(l[6].FechaReserva, kAhoraBoleta);
  // The same list is refilled rather than appended to: only folio 3 is left, so it holds one entry
  // although seven were asked.
  ReservarFoliosBoleta(*almacen, 39, QStringLiteral("Caja 2"), 7, l);
  EXPECT_EQ(l.size(), 1u);
  // CrearRegistrosBoleta adds one available issue record for each listed folio.
  CrearRegistrosBoleta(*almacen, l);
  EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM StorageBoleta WHERE Folio = 3 AND Disponible = 1")), 1);
  // An identifier of only blanks counts as empty and is refused.
  EXPECT_EQ(Mensaje([&] { ReservarFoliosBoleta(*almacen, 39, QStringLiteral("  "), 1, l); }),
            "Un folio de boleta se toma a nombre de alguien: el identificador está vacío");
}

// ---- Issued receipts -------------------------------------------------------------------------

TEST_F(AlmacenBoletas, AnIssuedReceiptIsStoredOnceIntoItsTakenRow) {
  importarBoletas(39, 1, 10);
  // Branch 0 is used so the stored Sucursal below reads 0.
  sucursal = 0;
  struct TCaso {
    const char* Nombre;
    std::vector<std::pair<const char*, const char*>> Lineas;  // quantity, gross unit price
    QString Producto;                                         // "code|quantity" stored
  } casos[] = {
      {"one line with code A1 and quantity 12.5", {{"12.5", "990"}}, QStringLiteral("A1|12.5")},
      {"two lines", {{"1", "990"}, {"1", "500"}}, QStringLiteral("|0")},
  };
  int64_t folio = 0;
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre);
    // Starts from a receipt without lines; each case adds its own gross-priced lines with code A1.
    auto b = boleta({});
    for (const auto& [cantidad, precio] : c.Lineas)
      b->Add(TCalculaDetalle::CrearDetalleMontoBrutoUnitario(0, QStringLiteral("A1"), QStringLiteral("Producto"),
                                                             C(cantidad), C(precio)));
    // Taxes are recomputed after the lines are added and before the receipt is issued.
    b->RefrescarRecalculandoImpuestos();
    ASSERT_TRUE(EmitirBoleta(*b, entorno()));
    folio = b->NumeroDeFolio();
    // A single line stores its code and quantity; with two lines the code is stored empty and the
    // quantity 0, which CONCAT_WS joins as |0.
    EXPECT_EQ(texto(QStringLiteral("SELECT CONCAT_WS('|', CodigoProducto, CantidadProducto) FROM StorageBoleta "
                                   "WHERE Folio = %1")
                        .arg(folio)),
              c.Producto);
  }
  // The last receipt issued (990 + 500 = 1490) is marked unavailable, with branch 0, terminal ana
  // and the fixture's clock as its date.
  EXPECT_EQ(texto(QStringLiteral("SELECT CONCAT_WS('|', Disponible, TrackId, Sucursal, Terminal, Fecha, Total) FROM "
                                 "StorageBoleta WHERE Folio = %1")
                      .arg(folio)),
            QStringLiteral("0|0|0|ana|2024-05-31 23:00:00|1490"));

  // Stored a second time: refused, the first receipt's XML kept.
  auto otra = emitida();
  // The Body stored by the first issue, kept to compare after the refused second save.
  const QByteArray guardado = scalar(QStringLiteral("SELECT Body FROM StorageBoleta WHERE Folio = %1")
                                         .arg(otra->NumeroDeFolio()))
                                  .toByteArray();
  // The total is altered so that any overwrite by the second save would show.
  otra->AjustaTotal(99999);
  // A second save of an issued folio returns false, and the stored Body stays the first one.
  EXPECT_FALSE(GuardarBoletaEmitida(*almacen, *otra, {QStringLiteral("1"), QStringLiteral("ana")}, ahora));
  EXPECT_EQ(scalar(QStringLiteral("SELECT Body FROM StorageBoleta WHERE Folio = %1").arg(otra->NumeroDeFolio()))
                .toByteArray(),
            guardado);
  // A folio never taken here, and a receipt without XML.
  auto ajena = boleta();
  ajena->SetNumeroDeFolio(9);
  // Folio 9 was never taken by this store, so there is no row to store into and the save returns
  // false.
  EXPECT_FALSE(GuardarBoletaEmitida(*almacen, *ajena, {}, ahora));
  std::unique_ptr<TSII_Folios> f;
  int64_t tomado = 0;
  // A folio is taken properly, but the receipt given for it carries no XML: the save returns false
  // and the row stays available.
  ObtenerFolioBoleta(*almacen, 39, kRutTitular, f, tomado);
  auto sinXML = boleta();
  sinXML->SetNumeroDeFolio(tomado);
  EXPECT_FALSE(GuardarBoletaEmitida(*almacen, *sinXML, {}, ahora));
  EXPECT_EQ(n(QStringLiteral("SELECT Disponible FROM StorageBoleta WHERE Folio = %1").arg(tomado)), 1);
}

TEST_F(AlmacenBoletas, AStoredReceiptIsRebuiltFromItsXml) {
  importarBoletas(39, 1, 10);
  // Two lines, a named client with an address, and an extended description on the last line, so
  // the rebuild has every kind of field to read back.
  auto b = boleta({"990", "1500"});
  auto cliente = std::make_unique<TEmpresa>(11111111, QStringLiteral("Juan"), QStringLiteral("Juan Pérez Soto"),
                                            QString(), QString(), QString(), QString());
  cliente->AddDireccion(QStringLiteral("Los Aromos 55"), QStringLiteral("Ñuñoa"), QStringLiteral("Santiago"),
                        QStringLiteral("Chile"));
  b->SetCliente(std::move(cliente));
  b->Items().back()->SetDescripcionExtendida(QStringLiteral("Garantía 6 meses"));
  ASSERT_TRUE(EmitirBoleta(*b, entorno()));

  // Rebuilt only from the stored XML: issuer, client, gross amounts, totals, lines and their
  // extended description must match what was issued.
  const auto leida = LeerBoletaEmitidaDesde(*almacen, b->NumeroDeFolio());
  ASSERT_NE(leida, nullptr);
  EXPECT_EQ(leida->NumeroDeFolio(), b->NumeroDeFolio());
  EXPECT_EQ(leida->Fecha(), kAhoraBoleta.date());
  EXPECT_EQ(leida->Emisor()->Rut(), kRutTitular);
  EXPECT_EQ(leida->Emisor()->RazonSocial(), QStringLiteral("Titular SpA"));
  EXPECT_EQ(leida->Cliente()->Rut(), 11111111);
  EXPECT_EQ(leida->Cliente()->RazonSocial(), QStringLiteral("Juan Pérez Soto"));
  EXPECT_EQ(leida->Cliente()->Direccion(), QStringLiteral("Los Aromos 55"));
  EXPECT_EQ(leida->Cliente()->Ciudad(), QStringLiteral("Ñuñoa"));
  EXPECT_TRUE(leida->MontosBrutos());
  EXPECT_EQ(leida->Total(), b->Total());
  EXPECT_EQ(leida->Neto(), b->Neto());
  EXPECT_EQ(leida->IVA(), b->IVA());
  ASSERT_EQ(leida->Items().size(), 2u);
  EXPECT_EQ(leida->Items()[1]->Descripcion(), QStringLiteral("Producto"));
  EXPECT_EQ(leida->Items()[1]->DescripcionExtendida(), QStringLiteral("Garantía 6 meses"));
  EXPECT_EQ(leida->Items()[1]->BrutoUnitario(), b->Items()[1]->BrutoUnitario());
  EXPECT_EQ(leida->Items()[1]->MontoBruto(), b->Items()[1]->MontoBruto());
  // The attached XML is the stored one, and gives the stamp to print.
  EXPECT_EQ(leida->XmlStream()->readAll(), b->XmlStream()->readAll());
  // The stamp printed from the rebuilt receipt matches the original's.
  EXPECT_EQ(leida->TimbreSII_Impresion(), b->TimbreSII_Impresion());

  // Without DirRecep and CmnaRecep (a final consumer's receipt): street and commune "-".
  const auto consumidor = LeerBoletaEmitidaDesde(*almacen, emitida()->NumeroDeFolio());
  // A receipt without client address fields reads back with street, commune and city set to -.
  ASSERT_NE(consumidor, nullptr);
  EXPECT_EQ(consumidor->Cliente()->Direccion(), QStringLiteral("-"));
  EXPECT_EQ(consumidor->Cliente()->Comuna(), QStringLiteral("-"));
  EXPECT_EQ(consumidor->Cliente()->Ciudad(), QStringLiteral("-"));

  // A folio without a stored receipt; a stored Body that is no receipt, or another folio's.
  EXPECT_EQ(LeerBoletaEmitidaDesde(*almacen, 7), nullptr);
  // f1 is folio 1 and f3 the third receipt issued; folio 2 belongs to the consumer receipt above.
  const int64_t f1 = b->NumeroDeFolio();
  const int64_t f3 = emitida()->NumeroDeFolio();
  // Folio 1's Body is replaced by a CAF document, whose root is AUTORIZACION, not a DTE.
  sql(QStringLiteral("UPDATE StorageBoleta SET Body = (SELECT Body FROM FoliosBoletas LIMIT 1) WHERE Folio = %1")
          .arg(f1));
  // Folio 2's Body is replaced by folio 3's receipt, so its folio and type no longer agree with
  // the row.
  sql(QStringLiteral("UPDATE StorageBoleta s JOIN StorageBoleta o ON o.Folio = %1 SET s.Body = o.Body WHERE s.Folio "
                     "= 2")
          .arg(f3));
  // Both failures throw rather than return null, with the folio in the message; null is kept for a
  // folio without a stored receipt.
  EXPECT_EQ(Mensaje([&] { LeerBoletaEmitidaDesde(*almacen, f1); }),
            "La boleta folio 1 guardada no se pudo leer: Documento XML provisto no es un DTE válido (nodo raíz: "
            "AUTORIZACION)");
  EXPECT_EQ(Mensaje([&] { LeerBoletaEmitidaDesde(*almacen, 2); }),
            "La boleta folio 2 guardada no se pudo leer: Folio y tipo de documento XML no concuerda");
}

// ---- Period queries ---------------------------------------------------------------------------

TEST_F(AlmacenBoletas, PeriodQueriesIncludeTheWholeLastDayAndNothingOfTheNext) {
  // Rows sit on the edges of May: one second before it, its first second, mid-month, the last hour
  // and last second of the 31st, and the first half hour of June.
  struct TFila {
    int64_t Folio;
    const char* Fecha;
    int Aceptada;
    const char* Producto;
  } filas[] = {
      {1, "2024-04-30 23:59:59", 1, "A1"}, {2, "2024-05-01 00:00:00", 1, "A1"}, {3, "2024-05-15 12:00:00", 0, "A1"},
      {4, "2024-05-31 23:00:00", 1, ""},   {5, "2024-05-31 23:59:59", 1, "B2"}, {6, "2024-06-01 00:00:00", 1, "A1"},
      {7, "2024-06-01 00:30:00", 1, "A1"},
  };
  // Inserted directly without folio rows, so only date, acceptance and product code vary between
  // rows.
  for (const TFila& f : filas)
    sql(QStringLiteral("INSERT INTO StorageBoleta (Sucursal, Terminal, Fecha, Folio, Total, Disponible, TrackId, "
                       "AceptadaSii, CodigoProducto, CantidadProducto) VALUES ('1', 'ana', '%1', %2, 1000, 0, 0, "
                       "%3, '%4', 2)")
            .arg(QLatin1String(f.Fecha))
            .arg(f.Folio)
            .arg(f.Aceptada)
            .arg(QLatin1String(f.Producto)));
  // hasta is a date: the whole of the 31st is included up to 23:59:59, and nothing from midnight
  // of June 1.
  const QDate desde(2024, 5, 1), hasta(2024, 5, 31);
  const auto folios = [](const TTablaBoletas& t) {
    QStringList l;
    // Finds the Folio column by name, since each report returns its own column list.
    const int i = static_cast<int>(t.Campos.indexOf(QStringLiteral("Folio")));
    for (const QVariantList& f : t.Filas) l << f.at(i).toString();
    return l.join(QLatin1Char(','));
  };
  EXPECT_EQ(folios(ReporteBoletas(*almacen, desde, hasta)), QStringLiteral("2,3,4,5"));
  // Folio 3 is not accepted and is dropped.
  EXPECT_EQ(folios(ReporteBoletasAceptadas(*almacen, desde, hasta)), QStringLiteral("2,4,5"));
  const TTablaBoletas porProducto = ReporteBoletasPorProducto(*almacen, desde, hasta);
  // The product report drops folio 3, not accepted, and folio 4, whose product code is empty,
  // leaving 2 and 5.
  EXPECT_EQ(folios(porProducto), QStringLiteral("2,5"));
  EXPECT_EQ(porProducto.Campos.join(QLatin1Char(',')),
            QStringLiteral("Fecha,Folio,Total,Sucursal,Terminal,TrackId,CodigoProducto,CantidadProducto"));
  // Row 1 is folio 5 and column 6 its CodigoProducto.
  EXPECT_EQ(porProducto.Filas.at(1).at(6).toString(), QStringLiteral("B2"));
  // The general report ends with the AceptadaSii column.
  EXPECT_EQ(ReporteBoletas(*almacen, desde, hasta).Campos.last(), QStringLiteral("AceptadaSii"));

  // Columns come from the table's fixed list, in any case; nothing else reaches the statement.
  EXPECT_EQ(ConsultarBoletas(*almacen, {desde, hasta}, QStringLiteral("folio, TOTAL")).Campos,
            QStringList({QStringLiteral("Folio"), QStringLiteral("Total")}));
  // Requested names are matched case-insensitively and returned in the table's spelling; SQL text,
  // a trailing comma and a column not in the list are each refused.
  for (const char* campos : {"Folio, Total FROM StorageBoleta; DROP TABLE StorageBoleta; --", "Folio,", "Rut"})
    EXPECT_TRUE(Mensaje([&] { ConsultarBoletas(*almacen, {desde, hasta}, QString::fromLatin1(campos)); })
                    .starts_with("Campo desconocido en la consulta de boletas"))
        << campos;
  // None of the refused text ran: all seven rows remain.
  EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM StorageBoleta")), 7);
}

// ---- Tables ------------------------------------------------------------------------------------

TEST_F(AlmacenBoletas, AStoreOpeningOnADatabaseWithoutItsTablesCreatesThemAsTheSchemaFileDefinesThem) {
  // The description of the tables as the fixture created them, used as the reference.
  const QStringList fresca = describir(schema->name());
  ASSERT_EQ(fresca.filter(QRegularExpression(QStringLiteral("^(FoliosBoletas|AsignacionFolio|StorageBoleta)\\|InnoDB")))
                .size(),
            3);
  // The store is released before its tables are dropped.
  almacen.reset();
  sql(QStringLiteral("DROP TABLE FoliosBoletas, AsignacionFolio, StorageBoleta"));
  // Dropping the tables leaves the schema version at 37; recreating them must not move it either.
  EXPECT_EQ(scalar(QStringLiteral("SELECT version FROM version")).toInt(), 37);

  // Inside a transaction of its connection the store refuses rather than commit it.
  conn().beginTransaction();
  // Creating tables inside the open transaction is refused: the constructor throws instead.
  EXPECT_EQ(Mensaje([&] { TAlmacenBoletas enTransaccion(conn()); }),
            "Falta la tabla FoliosBoletas del almacén de boletas y no se puede crear dentro de una transacción "
            "abierta");
  conn().rollback();

  // The store of issued receipts only needs its own table.
  { TAlmacenBoletas emitidas(conn(), TTablasAlmacenBoletas::Emitidas); }
  // A store opened for issued receipts creates StorageBoleta alone, so one of the three tables
  // exists.
  EXPECT_EQ(n(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                             "TABLE_NAME IN ('FoliosBoletas', 'AsignacionFolio', 'StorageBoleta')")),
            1);
  // A full store on another connection creates the two missing tables, identical in engine,
  // columns and indexes to the reference.
  almacen = std::make_unique<TAlmacenBoletas>(otraConexion());
  EXPECT_EQ(describir(schema->name()), fresca);
  EXPECT_EQ(scalar(QStringLiteral("SELECT version FROM version")).toInt(), 37);
  importarBoletas(39, 1, 5);
  // The recreated tables work: a range imports and its first folio is taken.
  EXPECT_EQ(obtener(39), 1);
}

// ---- Issuing --------------------------------------------------------------------------------

std::string Sucursal(int Numero) {
  // The refusal text for a branch that is not among the titular's addresses, with the number and
  // the titular's formatted RUT.
  return S(QStringLiteral("La sucursal %1 configurada en este equipo no es una dirección de la empresa (RUT %2); "
                          "corríjala en las preferencias locales antes de emitir boletas")
               .arg(Numero)
               .arg(TRUT::RutAsString(kRutTitular)));
}

TEST_F(AlmacenBoletas, AReceiptRefusedBeforeItsStampTakesNoFolio) {
  importarBoletas(39, 1, 10);
  // Address 7 belongs to the titular and 8 to another company, so 8 is refused as a branch just
  // like the unknown 99.
  sql(QStringLiteral("INSERT INTO direcciones (direccion_id, empresas_empresa_rut, direccion_desc) VALUES (7, %1, "
                     "'Casa matriz'), (8, %2, 'Otra empresa')")
          .arg(kRutTitular)
          .arg(kRutCliente));
  struct TCaso {
    const char* Nombre;
    std::function<void(TBoletaElectronica&)> Preparar;
    TOrigenBoleta Origen = TOrigenBoleta::Documento;
    std::string Mensaje;
  } casos[] = {
      {"no certificate", [this](TBoletaElectronica&) { sinCertificado = true; }, TOrigenBoleta::Documento,
       "No hay certificado digital vigente instalado para el usuario ana, RUT 12.345.678-5"},
      {"no certificate, fuel sale", [this](TBoletaElectronica&) { sinCertificado = true; },
       TOrigenBoleta::VentaCombustible, "No hay certificado para usuario 12.345.678-5"},
      {"no certificate, quick receipt", [this](TBoletaElectronica&) { sinCertificado = true; },
       TOrigenBoleta::BoletaRapida, "No hay certificado para usuario 12.345.678-5"},
      {"no lines", [](TBoletaElectronica& b) { b.Clear(); }, TOrigenBoleta::Documento,
       "La boleta no tiene líneas de detalle"},
      {"a negative total", [](TBoletaElectronica& b) { b.AjustaTotal(-1190); }, TOrigenBoleta::Documento,
       "El total de la boleta no puede ser negativo (-1190)"},
      {"an unknown branch", [this](TBoletaElectronica&) { sucursal = 99; }, TOrigenBoleta::Documento,
       Sucursal(99)},
      {"another company's address as branch", [this](TBoletaElectronica&) { sucursal = 8; },
       TOrigenBoleta::Documento,
       Sucursal(8)},
      {"another issuer",
       [](TBoletaElectronica& b) {
         b.SetEmisor(std::make_unique<TEmpresa>(kRutCliente, QStringLiteral("Otra"), QStringLiteral("Otra"),
                                                QString(), QString(), QString(), QString()));
       },
       TOrigenBoleta::Documento,
       S(QStringLiteral("El emisor de la boleta (RUT %1) no es la empresa de esta instalación (RUT %2)")
             .arg(TRUT::RutAsString(kRutCliente), TRUT::RutAsString(kRutTitular)))},
  };
  // One snapshot for all cases: none of them may change the tables.
  const QString antes = checksum(kTablasBoletas);
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre);
    // Fixture settings are reset per case, since each Preparar may change them.
    sinCertificado = false;
    sucursal = 0;
    auto b = boleta();
    c.Preparar(*b);
    // Each refusal has its own text; without a certificate the text also depends on the origin.
    EXPECT_EQ(Mensaje([&] { (void)EmitirBoleta(*b, entorno(), c.Origen); }), c.Mensaje);
    // Refused before stamping: no folio is assigned to the receipt.
    EXPECT_EQ(b->NumeroDeFolio(), 0);
    EXPECT_EQ(checksum(kTablasBoletas), antes);
  }
  // A document of another kind.
  auto factura = nuevo(tdFacturaElectronica, 0);
  // A document that is not an electronic receipt is refused by EmitirBoleta.
  EXPECT_TRUE(Mensaje([&] { (void)EmitirBoleta(*factura, entorno()); })
                  .starts_with("Solo se emiten como boleta las boletas electrónicas"));
  // A known branch is stored with the receipt.
  sucursal = 7;
  auto b = boleta();
  ASSERT_TRUE(EmitirBoleta(*b, entorno()));
  EXPECT_EQ(texto(QStringLiteral("SELECT Sucursal FROM StorageBoleta WHERE Folio = %1").arg(b->NumeroDeFolio())),
            QStringLiteral("7"));
}

TEST_F(AlmacenBoletas, WithoutFreeFoliosNothingChanges) {
  // No CAF is imported here, so every origin finds no free folio; the quick-receipt origin reports
  // it in other words.
  for (const TOrigenBoleta origen : {TOrigenBoleta::Documento, TOrigenBoleta::BoletaRapida}) {
    const QString antes = checksum(kTablasBoletas);
    auto b = boleta();
    EXPECT_EQ(Mensaje([&] { (void)EmitirBoleta(*b, entorno(), origen); }),
              origen == TOrigenBoleta::BoletaRapida ? "No se pudo obtener próximo folio de boleta electrónica"
                                                    : "Sin folios para firmar");
    EXPECT_EQ(checksum(kTablasBoletas), antes);
  }
}

TEST_F(AlmacenBoletas, AReceiptBelow180PesosBurnsItsFolioAndIsNotStored) {
  importarBoletas(39, 1, 10);
  // 150 is below the 180 minimum, which is checked only after the folio is taken.
  auto b = boleta({"150"});
  EXPECT_EQ(Mensaje([&] { (void)EmitirBoleta(*b, entorno()); }),
            "No se puede emitir boletas por menos de 180 pesos (Circular N° 33 de 1985)");
  // The folio stays taken: its row carries the store's identifier, and its issue record stays
  // available with no Body and total 0.
  EXPECT_EQ(b->NumeroDeFolio(), 1);
  EXPECT_EQ(texto(QStringLiteral("SELECT Identificador FROM AsignacionFolio WHERE Folio = 1")),
            QStringLiteral("Vorelin"));
  EXPECT_EQ(texto(QStringLiteral("SELECT CONCAT_WS('|', Disponible, Body IS NULL, Total) FROM StorageBoleta WHERE "
                                 "Folio = 1")),
            QStringLiteral("1|1|0"));
  // The next receipt takes the next folio.
  EXPECT_EQ(emitida()->NumeroDeFolio(), 2);
}

TEST_F(AlmacenBoletas, ASuccessfulIssueStoresASignedReceiptThatParsesBackToItself) {
  const TTestCAF c = importarBoletas(39, 1, 10);
  auto b = boleta({"2990", "1500"});
  ASSERT_TRUE(EmitirBoleta(*b, entorno()));
  EXPECT_EQ(b->NumeroDeFolio(), 1);
  // The issue record is marked unavailable and holds exactly the XML the receipt carries.
  EXPECT_EQ(n(QStringLiteral("SELECT Disponible FROM StorageBoleta WHERE Folio = 1")), 0);
  const QByteArray body = scalar(QStringLiteral("SELECT Body FROM StorageBoleta WHERE Folio = 1")).toByteArray();
  EXPECT_EQ(body, b->XmlStream()->readAll());

  // The stored XML: IdDoc of code 39 and the folio, stamp and signature verified by outside tools,
  // the receipt envelope around it valid.
  const auto xml = std::make_unique<TBoletaElectronicaXML>(tdBoletaElectronica, 1);
  // The stored XML is parsed again from a copy, leaving body intact for the checks below.
  QByteArray copia = body;
  QBuffer buffer(&copia);
  buffer.open(QIODevice::ReadOnly);
  xml->CopyFromStream(buffer, false);
  ASSERT_NE(xml->Boleta(), nullptr);
  EXPECT_EQ(xml->Boleta()->Documento()->Encabezado()->IdDoc()->TipoDTE(), 39u);
  EXPECT_EQ(xml->Boleta()->Documento()->Encabezado()->IdDoc()->Folio(), 1);
  EXPECT_EQ(xml->Boleta()->Documento()->ID(), QStringLiteral("F03900000001"));
  // An empty result from each verifier means success: the stamp is checked with the range's public
  // key and the signature against the run's CA.
  EXPECT_EQ(S(VerificarTimbre(body, c.RangePublicKeyFile)), "");
  EXPECT_EQ(S(VerificarFirmaDTE(body, TClavesDTE::PorEjecucion().ArchivoCA())), "");
  TXmlDocPtr dte = LoadXMLFromBytes(body);
  auto firmante = TClavesDTE::PorEjecucion().NuevoFirmante();
  // The receipt is wrapped in an envelope signed by the run's signer with the fixture's resolution
  // data, and the envelope is validated against EnvioBOLETA_v11.xsd.
  const TSII_Data datos(b->Emisor(), setup->FechaResolucion, setup->AutorizadoDesde, setup->NumeroResolucion);
  TXmlDocPtr envio = EnvolverBoletas(datos, ahora, QStringLiteral("SetBoletas"), *firmante, {dte.get()},
                                     TRUT::RutAsStringFormatoDTE(kRutTitular));
  EXPECT_EQ(S(ValidarConXmllint(SerializarXMLSII(envio.get()), QStringLiteral("EnvioBOLETA_v11.xsd"))), "");

  // Reading folio 1 back gives the same total, both lines and the same XML.
  const auto leida = LeerBoletaEmitidaDesde(*almacen, 1);
  ASSERT_NE(leida, nullptr);
  EXPECT_EQ(leida->Total(), b->Total());
  EXPECT_EQ(leida->NumeroLineas(), 2);
  EXPECT_EQ(leida->Items()[0]->BrutoUnitario(), b->Items()[0]->BrutoUnitario());
  EXPECT_EQ(leida->XmlStream()->readAll(), body);
}

TEST_F(AlmacenBoletas, TheFolioStoresTakeReceiptFoliosFromThisStore) {
  // With the installation active, the general folio functions read and take receipt folios from
  // this store.
  TInstalacionFoliosBoletas instalada(almacen.get());
  ImportarFolios(conn(), *leer(caf(39, 1, 10).Xml), 1, kRutTitular);
  std::unique_ptr<TSII_Folios> f;
  int64_t folio = 0;
  // ObtenerProximoFolio reports 1, and ReservarFolio then takes that same folio 1, so the first
  // call did not take it.
  ObtenerProximoFolio(conn(), 39, kRutTitular, f, folio);
  EXPECT_EQ(folio, 1);
  const TReservaFolio r = ReservarFolio(conn(), tdBoletaElectronica, kRutTitular);
  EXPECT_EQ(r.Folio, 1);
  EXPECT_EQ(r.Rango.RangoMax, 10);
  EXPECT_EQ(texto(QStringLiteral("SELECT Identificador FROM AsignacionFolio WHERE Folio = 1")),
            QStringLiteral("Vorelin"));
  // The summary carries no receipt warning and shows 2 as the next free folio.
  const TInformacionRangosDisponibles rangos = ObtenerRangosDisponibles(conn(), kRutTitular);
  EXPECT_TRUE(rangos.AvisoBoletas.isEmpty());
  ASSERT_EQ(rangos.Rangos.count(tdBoletaElectronica), 1u);
  EXPECT_EQ(rangos.Rangos.at(tdBoletaElectronica)[0].ProximoFolio, 2);
}

}  // namespace
}  // namespace vorelin::test
