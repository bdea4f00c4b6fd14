// The main data module, the parameters store, events, custom fields, blobs and the shared
// procedures on a fresh schema 37.
#include "DbFixture.h"

#include "core/User.h"
#include "db/Blobs.h"
#include "db/CamposPersonalizados.h"
#include "db/DAOParametros.h"
#include "db/EventosFactura.h"
#include "db/NamedStatements.h"
#include "db/ProcedimientosDatos.h"
#include "db/VersionBaseDatos.h"

#include <QBuffer>
#include <QFile>

using namespace vorelin;
using namespace vorelin::test;

namespace {
using DataModule = DbFixture;

// Builds settings equal to the fixture's but separately owned, so a test can change host or port
// without touching the fixture's module. Warnings from the settings directory are ignored.
std::unique_ptr<TSettings> settingsFor(const TTestSchema& schema, const QString& dir) {
  QString warnings;
  auto s = std::make_unique<TSettings>(dir, warnings);
  s->Host = schema.coordinates().host;
  s->Port = schema.coordinates().port;
  s->Username = schema.coordinates().user;
  s->Password = schema.coordinates().password;
  s->Schema = schema.name();
  return s;
}
}  // namespace

TEST_F(DataModule, NothingConnectsBeforeDatabaseConnect) {
  TMainDataModule fresh;
  fresh.setSettings(settings.get());
  EXPECT_FALSE(fresh.MainConnection().open());  // cancelled silently
  EXPECT_FALSE(fresh.MainConnection().isOpen());
}

TEST_F(DataModule, WrongHostOrPortGivesTheConnectionMessageNamingTheHost) {
  // One host name cannot resolve, and one local port has nothing listening. Both must raise the
  // same exception type, with the host named in it.
  for (const auto& [host, port] : {std::pair{QStringLiteral("vorelin-no-existe.invalid"), 3306},
                                   std::pair{QStringLiteral("127.0.0.1"), 1}}) {
    auto s = settingsFor(*schema, dir.path());
    s->Host = host;
    s->Port = port;
    TMainDataModule other;
    other.setSettings(s.get());
    try {
      other.DatabaseConnect();
      FAIL() << "connected to " << host.toStdString();
    } catch (const EVorelinErrorConexionBaseDatos& e) {
      // The message has embedded CRLF breaks and quotes the host as it was given.
      EXPECT_EQ(e.message(), QStringLiteral("No es posible conectar con el servidor de base de datos \r\n"
                                            "especificado: \"%1\". Por favor verifique que los \r\n"
                                            "parámetros de conexión sean correctos y reintente.")
                                 .arg(host));
    }
  }
}

// The schema is version 37. Version 36 must be refused as an old database, and 38 as an old
// client.
TEST_F(DataModule, VersionCheckRefusesOlderAndNewerDatabases) {
  auto s = settingsFor(*schema, dir.path());
  for (const auto& [version, old] : {std::pair{36, true}, std::pair{38, false}}) {
    // This is written through the second session, so the new module reads it when it connects.
    sql(QStringLiteral("UPDATE version SET version = %1").arg(version));
    TMainDataModule other;
    other.setSettings(s.get());
    if (old) {
      EXPECT_THROW(other.DatabaseConnect(), EVorelinVersionErrorDatabaseOld);
    } else {
      try {
        other.DatabaseConnect();
        FAIL();
      } catch (const EVorelinVersionErrorClientOld& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("desactualizada")));
      }
    }
  }
  sql(QStringLiteral("DELETE FROM version"));
  // An empty version table reads as version 0.
  EXPECT_EQ(LeerVersionBaseDatos(conn()), 0);
  sql(QStringLiteral("DROP TABLE version"));
  TMainDataModule other;
  other.setSettings(s.get());
  // With the table gone, connecting reports a connection error rather than a version error.
  EXPECT_THROW(other.DatabaseConnect(), EVorelinErrorConexionBaseDatos);
}

TEST_F(DataModule, LostConnectionAsksInWindowsAndRetriesSilentlyInAutomation) {
  QStringList asked;
  // The callback records each question and answers yes, so the module reconnects.
  dm->setPreguntaReconexion([&](const QString& m) {
    asked << m;
    return true;
  });
  // The server ends the main session, so the next statement on the main connection finds it gone.
  killMain();
  // The insert must still succeed after the reconnect, because its row is read back below.
  conn().execute(QStringLiteral("INSERT INTO ciudades (ciudad_descripcion) VALUES ('Talca')"));
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked.front(), QStringLiteral("La conexión con el servidor se ha perdido, ¿desea reconectar?"));

  dm->setModoAutomatizacion(true);
  killMain();
  PingBaseDatos();
  QStringList ciudades;
  dm->getCiudades(ciudades);
  EXPECT_EQ(ciudades, QStringList{QStringLiteral("Talca")});
  EXPECT_EQ(asked.size(), 1);  // no question in automation mode
  // Two kills lead to two reconnects, one asked and one silent.
  EXPECT_EQ(conn().reconnectCount(), 2);
}

TEST_F(DataModule, ParametersAreReadAsTheTableSays) {
  struct Case {
    QList<std::pair<const char*, const char*>> rows;
    std::function<void(const TParametros&)> check;
    const char* error;  // expected message, or nullptr
  };
  const std::vector<Case> cases = {
      {{},
       [](const TParametros& p) {
         // An empty table yields the defaults: IVA 19, 25 items and RUT 0.
         EXPECT_DOUBLE_EQ(p.IVA(), 19.0);
         EXPECT_EQ(p.MaxItems, 25);
         EXPECT_EQ(p.getRUTAsInteger(), 0);
       },
       nullptr},
      {{{"IVA", "19,5"}}, [](const TParametros& p) { EXPECT_DOUBLE_EQ(p.IVA(), 19.5); }, nullptr},
      {{{"IVA", "19.5"}},
       nullptr,
       "Error obteniendo datos de aplicación: '19.5' is not a valid floating point value"},
      {{{"IVA", "120"}}, [](const TParametros& p) { EXPECT_DOUBLE_EQ(p.IVA(), 19.0); }, nullptr},
      {{{"RecibeFacturasDeCompra", "Yes"}, {"EmiteFacturaExentaTerritorioPreferencial", "true"}},
       [](const TParametros& p) {
         EXPECT_TRUE(p.RecibeFacturasDeCompra);
         EXPECT_TRUE(p.EmiteFacturaExentaTerritorioPreferencial);
       },
       nullptr},
      {{{"RecibeFacturasDeCompra", "1"}},
       [](const TParametros& p) { EXPECT_FALSE(p.RecibeFacturasDeCompra); },
       nullptr},
      {{{"MaxItems", "abc"}},
       nullptr,
       "Error obteniendo datos de aplicación: 'abc' is not a valid integer value"},
      {{{"MaxItems", "10"}, {"MaxItems", "30"}, {"maxitems", "5"}, {"Otro", "x"}},
       [](const TParametros& p) { EXPECT_EQ(p.MaxItems, 30); },
       nullptr},
      {{{"RUT", "76543210"},
        {"CasillaDTE", "dte@empresa.cl"},
        {"DireccionRegionalSII", "Talca"},
        {"PaginaBoletas", "https://boletas.example"},
        {"CodigoRetencionFacturaCompra", "15"}},
       [](const TParametros& p) {
         EXPECT_EQ(p.getRUTAsInteger(), 76543210);
         EXPECT_EQ(p.CasillaDTE, QStringLiteral("dte@empresa.cl"));
         EXPECT_EQ(p.DireccionRegionalSII, QStringLiteral("Talca"));
         EXPECT_EQ(p.PaginaBoletas, QStringLiteral("https://boletas.example"));
         EXPECT_EQ(p.CodigoRetencionFacturaCompra, 15);
       },
       nullptr},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    sql(QStringLiteral("DELETE FROM parametros"));
    for (const auto& [name, value] : cases[i].rows) {
      TSqlQuery q(conn(), QStringLiteral(
                              "INSERT INTO parametros (parametro_nombre, parametro_valor) VALUES (:n, :v)"));
      // Values are bound, so text with commas or dots reaches the table unchanged.
      q.setText(QStringLiteral("n"), QString::fromUtf8(name));
      q.setText(QStringLiteral("v"), QString::fromUtf8(value));
      q.execute();
    }
    if (cases[i].error) {
      try {
        TDAOParametros::Load();
        ADD_FAILURE() << "loaded";
      } catch (const EVorelinDAOParametros& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8(cases[i].error));
      }
    } else {
      // Load is a static call that reads the table afresh for each case.
      cases[i].check(*TDAOParametros::Load());
    }
  }
}

TEST_F(DataModule, EventsAreStoredCutAndReadNewestFirst) {
  sql(QStringLiteral(
      "INSERT INTO usuarios (usuario_id, usuario_nombre, usuario_nombre_completo, usuario_digest) "
      "VALUES (3, 'ana', 'Ana Pérez', 'X')"));
  sql(
      QStringLiteral("INSERT INTO facturas (factura_id, factura_rut_emisor, factura_tipo_lookup_id) VALUES "
                     "(10, 1, 7), (11, 1, 7)"));
  EXPECT_TRUE(LeerEventosFactura(conn(), 10).empty());
  // 60 'a' plus 40 'b' makes 100 characters. The stored description is cut to the first 80: 60 'a'
  // and 20 'b'.
  const QString largo = QString(60, QLatin1Char('a')) + QString(40, QLatin1Char('b'));
  RegistrarEventoFactura(conn(), 10, TTipoEventoFactura::EnvioCorreo, largo, 3);
  // Quotes and a comment marker must be stored and read back as plain text.
  RegistrarEventoFactura(conn(), 10, TTipoEventoFactura::FalloEnvioDTEAlSII,
                         QStringLiteral("'; DROP TABLE facturas;--"), 3);
  const auto eventos = LeerEventosFactura(conn(), 10);
  ASSERT_EQ(eventos.size(), 2u);
  // Newest first, so the second event registered comes back at index 0.
  EXPECT_EQ(eventos[0].Tipo, TTipoEventoFactura::FalloEnvioDTEAlSII);
  EXPECT_EQ(eventos[0].Descripcion, QStringLiteral("'; DROP TABLE facturas;--"));
  EXPECT_EQ(eventos[1].Descripcion, largo.left(80));
  // The author's full name comes from the users table, matched by user id 3.
  EXPECT_EQ(eventos[1].NombreAutor, QStringLiteral("Ana Pérez"));
  EXPECT_EQ(eventos[1].AutorId, 3);
  EXPECT_TRUE(eventos[1].Fecha.isValid());
  try {
    // Invoice 999 does not exist, so the event insert fails on the foreign key.
    RegistrarEventoFactura(conn(), 999, TTipoEventoFactura::EnvioCorreo, QStringLiteral("x"), 3);
    FAIL();
  } catch (const ESqlError& e) {
    EXPECT_TRUE(e.isForeignKey());
  }
}

TEST_F(DataModule, CustomFieldsComeSortedById) {
  sql(QStringLiteral(
      "INSERT INTO usuarios (usuario_id, usuario_nombre, usuario_digest) VALUES (1, 'a', 'X')"));
  // Ids 7 and 2 are inserted in that order, and the reads below must return 2 first. The second
  // name holds backticks, and its description is NULL.
  sql(QStringLiteral(
      "INSERT INTO campos_personalizados (campo_id, campo_nombre, campo_descripcion, "
      "usuarios_usuario_id) VALUES (7, 'Obra', 'Nombre de la obra', 1), (2, 'Orden `x`', NULL, 1)"));
  const auto campos = GetCamposPersonalizados(conn());
  ASSERT_EQ(campos.size(), 2u);
  EXPECT_EQ(campos[0].id, 2);
  EXPECT_EQ(campos[0].Nombre, QStringLiteral("Orden `x`"));
  EXPECT_EQ(campos[1].Descripcion, QStringLiteral("Nombre de la obra"));
  // The custom-field report has one column per name, in definition order; names are bound values.
  auto report = ReporteDocumentoCamposPersonalizados(conn(), QDate(2024, 1, 1), QDate(2024, 12, 31), 1);
  EXPECT_EQ(report.Nombres, (QStringList{QStringLiteral("Orden `x`"), QStringLiteral("Obra")}));
  // The report columns are numbered campo_1 and campo_2 by position, whatever the names hold.
  EXPECT_TRUE(report.Consulta->hasField(QStringLiteral("campo_1")));
  EXPECT_TRUE(report.Consulta->hasField(QStringLiteral("campo_2")));
}

TEST_F(DataModule, BlobsTravelUnchangedBetweenColumnsFilesAndStreams) {
  // 3 MiB plus 17 bytes, each byte set from its own index.
  QByteArray bytes(3 * 1048576 + 17, Qt::Uninitialized);
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) & 0xFF);
  auto ins = NewNamedQuery(conn(), QStringLiteral("adcInsertarEnvioXML"));
  ins->setText(QStringLiteral("envio_str_id"), QStringLiteral("SetDoc"));
  ins->setText(QStringLiteral("envio_timestamp"), QStringLiteral("2024-03-01T10:00:00"));
  ins->setInt(QStringLiteral("envio_rut_emisor"), 1);
  ins->setInt(QStringLiteral("envio_rut_receptor"), 2);
  QBuffer source(&bytes);
  source.open(QIODevice::ReadOnly);
  // The stream is left at offset 100, yet the file check below needs every byte from offset 0.
  source.seek(100);
  LoadBlobParamFromStream(*ins, QStringLiteral("envio_xml"), source);  // rewinds first
  ins->execute();
  EXPECT_EQ(ins->lastInsertId().toInt(), 1186);

  TSqlQuery q(conn(), QStringLiteral("SELECT envio_xml, envio_str_id FROM sii_envios"));
  q.open();
  ASSERT_TRUE(q.next());
  // Writes the blob to a file and returns its path. The test reads the file back whole and then
  // removes it.
  const QString file = SaveBlobFieldToFile(q, QStringLiteral("envio_xml"));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), bytes);
  f.close();
  QFile::remove(file);

  QBuffer stream;
  stream.open(QIODevice::ReadWrite);
  // The buffer already holds six bytes, and its position sits after them.
  stream.write("previo");
  ReadBlobToStream(q, QStringLiteral("envio_xml"), stream);
  // After the read the stream is rewound to 0, and the blob bytes follow the earlier "previo"
  // content.
  EXPECT_EQ(stream.pos(), 0);
  EXPECT_EQ(stream.data(), QByteArray("previo") + bytes);
  EXPECT_EQ(ReadBlobToMemoryStream(q, QStringLiteral("envio_xml"))->data(), bytes);
  // The buffer from BlobFieldToMemoryStream starts at position 0.
  EXPECT_EQ(BlobFieldToMemoryStream(q, QStringLiteral("envio_xml"))->pos(), 0);
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  // Returns the number of bytes written.
  EXPECT_EQ(WriteBlobFieldToStream(q, QStringLiteral("envio_xml"), out), bytes.size());

  try {
    // For a text column, the file variant throws a plain Exception naming the field, while the
    // stream variants throw EInvalidCast.
    SaveBlobFieldToFile(q, QStringLiteral("envio_str_id"));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(
        e.message(),
        QStringLiteral("Error extrayendo archivo desde base de datos: campo \"envio_str_id\" no es un blob"));
  }
  EXPECT_THROW(BlobFieldToMemoryStream(q, QStringLiteral("envio_str_id")), EInvalidCast);
  EXPECT_THROW(WriteBlobFieldToStream(q, QStringLiteral("envio_str_id"), out), EInvalidCast);
}

TEST_F(DataModule, LookupsAnswerFromTheDocuments) {
  // With no documents, the folio lookup still yields one row, whose Folio is null.
  EXPECT_TRUE(dm->LookupNuevoFolio(7, 76543210)->next());
  {
    auto q = dm->LookupNuevoFolio(7, 76543210);
    ASSERT_TRUE(q->next());
    EXPECT_TRUE(q->isNull(QStringLiteral("Folio")));
  }
  // Five invoices of type 7. Ids 1, 2 and 4 are issued by 76543210, and 4 has no folio. Id 3 is
  // issued by 99 with 76543210 as its company. Id 5 is annulled and dated 2023.
  sql(QStringLiteral(
      "INSERT INTO facturas (factura_id, factura_rut_emisor, empresas_empresa_rut, factura_tipo_lookup_id, "
      "factura_folio, factura_fecha, usuarios_usuario_id, factura_forma_de_pago, factura_nula) VALUES "
      "(1, 76543210, 11, 7, 41, '2024-05-02', 5, 'Contado', 0),"
      "(2, 76543210, 11, 7, 42, '2024-05-03', 6, NULL, 0),"
      "(3, 99, 76543210, 7, 43, '2024-05-04', 5, NULL, 0),"
      "(4, 76543210, 12, 7, NULL, '2024-06-01', 5, NULL, 0),"
      "(5, 76543210, 11, 7, 15, '2023-05-01', 5, NULL, 1)"));
  {
    auto q = dm->LookupNuevoFolio(7, 76543210);
    ASSERT_TRUE(q->next());
    // The only folio of 43 is the one on row 3.
    EXPECT_EQ(q->asInt64(QStringLiteral("Folio")), 43);
    // Folio 42 of type 7 under that RUT is invoice 2.
    auto f = dm->LookupFacturaFolio(7, 76543210, 42);
    ASSERT_TRUE(f->next());
    EXPECT_EQ(f->asInt(QStringLiteral("factura_id")), 2);
  }
  const TUser agente(5, QStringLiteral("age"), QStringLiteral("Agente"), QStringLiteral("Agente"), 0,
                     QString());
  auto list = dm->getOmnilistDataSet(76543210, 100, agente, 2024);
  // The data set is returned unopened, and the caller opens it.
  EXPECT_FALSE(list->isActive());
  list->open();
  QList<int> ids;
  while (list->next()) ids << list->asInt(QStringLiteral("factura_id"));
  EXPECT_EQ(ids, (QList<int>{4, 1}));  // this user's documents of 2024 issued by the company

  const TUser admin(1, QStringLiteral("adm"), QStringLiteral("Administrador"), QString(), 0, QString());
  // In 2023 the first row is the annulled invoice 5, titled with its folio.
  auto all = dm->getOmnilistDataSet(76543210, 100, admin, 2023);
  all->open();
  ASSERT_TRUE(all->next());
  EXPECT_EQ(all->asString(QStringLiteral("asunto")), QStringLiteral("Factura electrónica anulada (Nº 15)"));
  // In 2024 the first row is draft 4, the newest document, titled Borrador.
  auto drafts = dm->getOmnilistDataSet(76543210, 100, admin, 2024);
  drafts->open();
  ASSERT_TRUE(drafts->next());
  EXPECT_EQ(drafts->asString(QStringLiteral("asunto")), QStringLiteral("Borrador"));
  EXPECT_EQ(drafts->asString(QStringLiteral("categoria")), QStringLiteral("Borrador Factura electrónica"));

  QString forma;
  // Company 11 has invoice 1 with "Contado" and the newer invoice 2 with no payment form. The
  // expected "Contado" shows the newer empty one does not replace it.
  UltimaFormaDePagoEmpresa(11, forma);
  EXPECT_EQ(forma, QStringLiteral("Contado"));
  // For company 12 the output is reset to empty rather than left holding "Contado".
  UltimaFormaDePagoEmpresa(12, forma);
  EXPECT_EQ(forma, QString());

  QDate desde, hasta;
  GetRangoFechasDocumentos(desde, hasta, true);  // nothing declared in a book
  EXPECT_EQ(desde, QDate::currentDate());
  EXPECT_EQ(hasta, QDate::currentDate());
  // The range runs from 2023-05-01 (annulled invoice 5) to 2024-05-04 (invoice 3). The draft dated
  // 2024-06-01 is not counted.
  GetRangoFechasDocumentos(desde, hasta, false);
  EXPECT_EQ(desde, QDate(2023, 5, 1));
  EXPECT_EQ(hasta, QDate(2024, 5, 4));

  QStringList tipos;
  QList<int> tipoIds;
  // Reads column abbr of the lookup table into tipos and column id into tipoIds. Schema 37 holds
  // 29 types.
  dm->getTableAsStrings(QStringLiteral("factura_tipo_lookup"), QStringLiteral("abbr"), tipos, &tipoIds,
                        QStringLiteral("id"));
  EXPECT_EQ(tipos.size(), 29);
  EXPECT_TRUE(tipoIds.contains(29));
  // A table name that is not a plain identifier is refused with an Exception.
  EXPECT_THROW(
      dm->getTableAsStrings(QStringLiteral("facturas; DROP TABLE facturas"), QStringLiteral("x"), tipos),
      Exception);
}

TEST_F(DataModule, ReadMessagesAreRecordedOnceAndLargeOnesSkipped) {
  QList<TMensajeLeido> mensajes;
  mensajes.append({QStringLiteral("<a@x>"), QDateTime(QDate(2024, 1, 2), QTime(3, 4)),
                   QStringLiteral("Asunto ñ"), QStringLiteral("b@x"), QByteArray("From: b@x\r\n\r\ncuerpo")});
  mensajes.append({QStringLiteral("<grande@x>"), QDateTime(), QString(), QString(),
                   QByteArray(TMainDataModule::kMaximoFuenteCorreo, 'x')});
  mensajes.append(mensajes.front());  // already recorded: ignored
  // Three messages go in one call, followed by an empty list, which records nothing.
  dm->SaveReadEmail(mensajes);
  dm->SaveReadEmail({});
  // Only the first message is stored, and only once.
  EXPECT_EQ(scalar(QStringLiteral("SELECT GROUP_CONCAT(read_email_id) FROM read_email")).toString(),
            QStringLiteral("<a@x>"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT read_email_subject FROM read_email")).toString(),
            QStringLiteral("Asunto ñ"));
}

TEST_F(DataModule, UserListLimitCountsRowsAndANegativeLimitAdmitsAll) {
  sql(QStringLiteral(
      "INSERT INTO usuarios (usuario_nombre, usuario_digest, usuario_rol) VALUES "
      "('ana', 'D1', 'Administrador'), ('beto', 'D2', 'Agente'), ('caro', 'D3', 'Agente')"));
  // Counts the rows of a returned query, which it takes ownership of.
  auto count = [](std::unique_ptr<TSqlQuery> q) {
    int n = 0;
    while (q->next()) ++n;
    return n;
  };
  // -1 admits all three users, 2 caps the list at two, and 0 gives none.
  EXPECT_EQ(count(dm->LoadUserList(-1)), 3);
  EXPECT_EQ(count(dm->LoadUserList(2)), 2);
  EXPECT_EQ(count(dm->LoadUserList(0)), 0);
}
