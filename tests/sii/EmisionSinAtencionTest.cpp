// Unattended issuing against the test MariaDB and the fake SII: the folio claimed in the storing
// transaction, the DTE and its envelope checked with xmllint, xmlsec1 and openssl, the outcome
// of the upload in the document's events, and nothing left behind by a failure before storing.

#include "sii/GeneraDTESinAtencion.h"

#include "core/VorelinTypes.h"
#include "db/DAODTEXML.h"
#include "db/EventosFactura.h"
#include "model/DocumentoElectronico.h"
#include "platform/http/HttpClient.h"
#include "sii/DTEPrueba.h"
#include "sii/EntornoFakeSII.h"
#include "sii/EnvioDTE.h"
#include "sii/FoliosFixture.h"
#include "sii/ReservaFolio.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// Parses a JSON text into an object. A text that fails to parse, or whose top level is not an
// object, gives an empty object, which as a scenario would carry only the "id" added later.
QJsonObject Json(const char* texto) {
  return QJsonDocument::fromJson(QByteArray(texto)).object();
}

// Each test starts from a restored fake environment, the installation's resolution data, the user
// row 2 and an empty "Envíos" folder. It records the fake's log position so later queries see only
// its own requests. TearDown releases the fake before the base fixture is torn down.
class EmisionSinAtencion : public FoliosFixture {
 protected:
  void SetUp() override {
    FoliosFixture::SetUp();
    // E comes from TEntornoFakeSII::Instancia() and is shared by every test, so it is restored
    // here and released in TearDown.
    E.Restablecer();
    SetGlobalSetup(setup.get());  // the installation of the schema, not the fake's example company
    setup->FechaResolucion = QDate(2014, 8, 22);
    setup->AutorizadoDesde = QDate(2014, 8, 22);
    setup->NumeroResolucion = 80;
    setup->SetCodigoActividadEconomica(0, 620200);
    // The row that usuarioSII points to once its ID is set to 2 below; without it the rows written
    // for that user would refer to no user.
    sql(QStringLiteral("INSERT INTO usuarios (usuario_id, usuario_nombre, usuario_nombre_completo, usuario_digest, "
                       "usuario_rut) VALUES (2, 'jperez', 'Juan Pérez', 'x', 7880442)"));
    usuarioSII = std::make_unique<TUser>(*E.Usuario);
    usuarioSII->ID = 2;
    // Emptied so that enviosEscritos() lists only the copies this test writes.
    QDir(CarpetaEnvios()).removeRecursively();
    // Taken after the setup, so Registro(Desde, …) holds only the requests this test makes.
    Desde = E.PosicionRegistro();
  }
  void TearDown() override {
    E.Liberar();
    FoliosFixture::TearDown();
  }

  // An invoice of the installation with an exempt line, a taxed line with an additional tax and a
  // line discount.
  std::unique_ptr<TDocumento> factura(int64_t Folio = 0) {
    // Folio 0 leaves the choice to the issuing, which takes the next free folio of the imported
    // CAF (1 for a fresh CAF of 1..20). A non-zero folio is kept, as the second test checks with
    // 7.
    auto d = nuevo(tdFacturaElectronica, Folio);
    d->Emisor()->AddDireccion(QStringLiteral("Huérfanos 1234"), QStringLiteral("Santiago"),
                              QStringLiteral("Santiago"), QStringLiteral("Chile"));
    // Dated today rather than kFechaDTE, with an empty due date.
    d->SetFecha(QDate::currentDate());
    d->SetFechaVencimiento(QDate());
    d->Add(TCalculaDetalle::CrearDetalleAutoExento(0, QStringLiteral("E1"), QStringLiteral("Flete"),
                                                   Currency::fromInt(1), Currency::fromInt(5000)));
    auto vino = TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("V1"), QStringLiteral("Vino"),
                                                  Currency::fromInt(3), Currency::fromInt(4990));
    vino->AgregarImpuesto(CrearImpuestoPorCodigoSII(25));
    // The line is refreshed after its tax and discount are set and before it is added. The
    // document's taxes are recalculated only once both lines are in, so the totals include the
    // additional tax.
    TCalculaDetalle::SetDescuento(*vino, 10);
    TCalculaDetalle::Refrescar(*vino);
    d->Add(std::move(vino));
    d->RefrescarRecalculandoImpuestos();
    return d;
  }

  // The outputs of one issuing. TrackId starts at -1 so that a value the call never wrote is
  // distinct from both outcomes the tests expect: 0 after a failed upload, and a positive id after
  // a successful one.
  struct TResultado {
    std::unique_ptr<TDocumento> Doc;
    int64_t TrackId = -1;
    QString Mensaje;
    QString Archivo;
  };
  // Issues as usuarioSII unless another user is given. The shared Pausa object is passed on each
  // call.
  TResultado emitir(std::unique_ptr<TDocumento> Doc, const TUser* Usuario = nullptr) {
    TResultado r;
    r.Doc = EnviarDTESinAtencion(conn(), Usuario ? *Usuario : *usuarioSII, std::move(Doc), r.TrackId, r.Mensaje,
                                 r.Archivo, setup.get(), Pausa);
    return r;
  }
  // Copied into a QList so that the tests can check its size and index into it.
  QList<TEventoFactura> eventos(int32_t ID) {
    QList<TEventoFactura> r;
    for (auto& e : LeerEventosFactura(conn(), ID)) r.append(e);
    return r;
  }
  // Full paths of the plain files in the "Envíos" folder; subfolders are not listed.
  QStringList enviosEscritos() const {
    QStringList r;
    for (QDirIterator it(CarpetaEnvios(), QDir::Files); it.hasNext();) r << it.next();
    return r;
  }

  TEntornoFakeSII& E = TEntornoFakeSII::Instancia();
  std::unique_ptr<TUser> usuarioSII;
  std::shared_ptr<TPausaRegistrada> Pausa = std::make_shared<TPausaRegistrada>();
  qint64 Desde = 0;
};

// With a fresh CAF of folios 1..20, the first invoice takes folio 1. The track id must exceed
// 2^31, which shows it is carried as a 64-bit value rather than cut to 32 bits.
TEST_F(EmisionSinAtencion, IssuesStoresUploadsAndRecordsTheTrackId) {
  const TTestCAF c = caf(33, 1, 20);
  importar(c);
  TResultado r = emitir(factura());
  ASSERT_TRUE(r.Doc) << r.Mensaje.toStdString();
  EXPECT_EQ(r.Mensaje, QString());
  EXPECT_EQ(r.Doc->NumeroDeFolio(), 1);
  EXPECT_GT(r.TrackId, int64_t{1} << 31);
  ASSERT_GT(r.Doc->ID(), 0);

  // The fake accepted the envelope on its own checks (schema, the set in place, the DTE cut out).
  const QList<QJsonObject> subidas = E.Registro(Desde, QStringLiteral("DTEUpload"));
  ASSERT_EQ(subidas.size(), 1);
  const QJsonObject revision = subidas[0].value(QStringLiteral("revision")).toObject();
  EXPECT_EQ(revision.value(QStringLiteral("status")).toInt(-1), 0) << QJsonDocument(revision).toJson().toStdString();
  EXPECT_EQ(subidas[0].value(QStringLiteral("respuesta")).toObject().value(QStringLiteral("trackid")).toVariant().toLongLong(),
            r.TrackId);

  // Stored: the envelope as uploaded, its DTE cut out, the folio row claimed with the track id.
  const QByteArray envio = scalar(QStringLiteral("SELECT envio_xml FROM sii_envios")).toByteArray();
  const QByteArray dte = scalar(QStringLiteral("SELECT dte_dtexml FROM sii_dte")).toByteArray();
  // The size the fake received must equal the stored envelope, so the stored copy is byte for byte
  // what was uploaded.
  EXPECT_EQ(subidas[0].value(QStringLiteral("archivo")).toObject().value(QStringLiteral("bytes")).toInt(), envio.size());
  EXPECT_EQ(ValidarConXmllint(envio, QStringLiteral("EnvioDTE_v10.xsd")), QString());
  // The DTE cut from the store is checked against the fake's CA. Its stamp is checked against the
  // range public key of the CAF imported above.
  EXPECT_EQ(VerificarFirmaDTE(dte, E.Fake.CaFile()), QString());
  EXPECT_EQ(VerificarTimbre(dte, c.RangePublicKeyFile), QString());
  EXPECT_EQ(scalar(QStringLiteral("SELECT facturas_factura_id FROM sii_factura_electronica WHERE folio_numero = 1")).toInt(),
            r.Doc->ID());
  EXPECT_EQ(scalar(QStringLiteral("SELECT sii_identificador_envio FROM sii_factura_electronica WHERE folio_numero = 1"))
                .toLongLong(),
            r.TrackId);
  const QList<TEventoFactura> ev = eventos(r.Doc->ID());
  ASSERT_EQ(ev.size(), 1);
  EXPECT_EQ(ev[0].Tipo, TTipoEventoFactura::EnvioDTEAlSII);
  EXPECT_EQ(ev[0].Descripcion, QStringLiteral("Track Id: %1").arg(r.TrackId));

  // The copy in "Envíos" is the envelope the SII received, readable by its owner only.
  EXPECT_EQ(QFileInfo(r.Archivo).fileName(), QStringLiteral("envio-%1-33-1.xml").arg(TRUT::RutAsStringFormatoDTE(kRutTitular)));
  EXPECT_EQ(readFile(r.Archivo), envio);
  // Owner read and write must be set, and no group or other read or write bit.
  const QFileDevice::Permissions permisos = QFileInfo(r.Archivo).permissions();
  EXPECT_TRUE(permisos.testFlag(QFileDevice::ReadOwner) && permisos.testFlag(QFileDevice::WriteOwner));
  EXPECT_FALSE(permisos & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                           QFileDevice::WriteOther));
  // No key or envelope left in the temporary folder.
  EXPECT_TRUE(QDir(E.CarpetaTemporal).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty())
      << QDir(E.CarpetaTemporal).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
}

// Folio 7 is kept as given. Then 2^31 (2147483648) and 2^32 (4294967296) are each issued from a
// CAF of exactly those two folios. Both the factura_folio column and the <Folio> element must hold
// the whole number.
TEST_F(EmisionSinAtencion, AFolioTheDocumentCarriesIsKeptAndFoliosBeyond32BitsAreWhole) {
  importar(caf(33, 1, 20));
  TResultado r = emitir(factura(7));
  ASSERT_TRUE(r.Doc) << r.Mensaje.toStdString();
  EXPECT_EQ(r.Doc->NumeroDeFolio(), 7);

  for (const int64_t folio : {int64_t{2147483648}, int64_t{4294967296}}) {
    SCOPED_TRACE(folio);
    importar(caf(33, folio, folio + 1));
    TResultado g = emitir(factura(folio));
    ASSERT_TRUE(g.Doc) << g.Mensaje.toStdString();
    EXPECT_EQ(g.Mensaje, QString());
    EXPECT_EQ(g.Doc->NumeroDeFolio(), folio);
    EXPECT_GT(g.TrackId, 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT factura_folio FROM facturas WHERE factura_id = %1").arg(g.Doc->ID()))
                  .toLongLong(),
              folio);
    EXPECT_TRUE(scalar(QStringLiteral("SELECT dte_dtexml FROM sii_dte WHERE dte_folio = %1").arg(folio))
                    .toByteArray()
                    .contains(QByteArray("<Folio>") + QByteArray::number(folio) + "</Folio>"));
  }
}

// After storing, a failed upload keeps the document issued: folio and DTE stored, track id 0, no
// message, the failure in an event of kind 4, no copy in "Envíos".
TEST_F(EmisionSinAtencion, AFailedUploadLeavesTheDocumentIssuedWithTheFailureInItsEvents) {
  importar(caf(33, 1, 40));
  // Each row makes the fake fail at a different step (seed, token, upload status, HTTP error, cut
  // connection). The expected event text is given for each row.
  const struct {
    const char* Caso;
    const char* Escenario;
    QString Evento;  // the start of the event's text
  } filas[] = {
      {"seed without SEMILLA", R"({"CrSeed": [{"semilla": null}]})",
       QStringLiteral("Error enviando al SII: Error iniciando sesión en el SII")},
      {"token refused", R"({"GetTokenFromSeed": [{"estado": "11"}, {"estado": "11"}, {"estado": "11"},
                                                 {"estado": "11"}, {"estado": "11"}]})",
       QStringLiteral("Error enviando al SII: Error iniciando sesión en el SII")},
      {"status 5", R"({"DTEUpload": [{"status": 5}]})",
       QStringLiteral("Error enviando al SII: Usuario no ha iniciado sesión")},
      {"status 7", R"({"DTEUpload": [{"status": 7}]})",
       QStringLiteral("Error enviando al SII: Esquema inválido (error en documento XML)")},
      {"status 8", R"({"DTEUpload": [{"status": 8}]})", QStringLiteral("Error enviando al SII: Firma inválida")},
      {"status 99", R"({"DTEUpload": [{"status": 99}]})",
       QStringLiteral("Error enviando al SII: Ha ocurrido un error desconocido (estado SII: 99)")},
      {"HTTP 500", R"({"DTEUpload": [{"http": 500}]})",
       QStringLiteral("Error enviando al SII: El documento electrónico no ha sido recibido por el SII:Error en el "
                      "Servidor (500")},
      {"cut connection", R"({"DTEUpload": [{"cortar": true}]})",
       QStringLiteral("Error enviando al SII: Conexión perdida (52): ")},
  };
  // The CAF covers 1..40, and a failed upload still keeps the stored folio, so the row numbered n
  // issues folio n.
  int n = 0;
  for (const auto& f : filas) {
    SCOPED_TRACE(f.Caso);
    QJsonObject escenario = Json(f.Escenario);
    // Every scenario gets its own id, from subida-1 to subida-8.
    escenario.insert(QStringLiteral("id"), QStringLiteral("subida-%1").arg(++n));
    E.Escenario(escenario);
    TResultado r = emitir(factura());
    ASSERT_TRUE(r.Doc) << r.Mensaje.toStdString();
    EXPECT_EQ(r.Mensaje, QString());
    EXPECT_EQ(r.TrackId, 0);
    EXPECT_EQ(r.Archivo, QString());
    EXPECT_EQ(r.Doc->NumeroDeFolio(), n);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sii_dte WHERE dte_folio = %1").arg(n)).toInt(), 1);
    const QList<TEventoFactura> ev = eventos(r.Doc->ID());
    ASSERT_EQ(ev.size(), 1);
    EXPECT_EQ(ev[0].Tipo, TTipoEventoFactura::FalloEnvioDTEAlSII);
    // The expected text is cut to kLargoDescripcionEvento characters before the prefix test, so a
    // stored description of that length still matches a longer expected text.
    EXPECT_TRUE(ev[0].Descripcion.startsWith(f.Evento.left(kLargoDescripcionEvento)))
        << ev[0].Descripcion.toStdString();
    EXPECT_TRUE(enviosEscritos().isEmpty());
  }
  // Clears the scenario so the fake no longer fails the uploads.
  E.Escenario({});
}

// Before storing, every failure rolls everything back: the document tables and the folio rows
// are as they were (no folio taken) and nothing reaches the SII.
TEST_F(EmisionSinAtencion, AFailureBeforeStoringLeavesNothingAndTakesNoFolio) {
  importar(caf(33, 1, 20));
  // The user of the "no certificate" row. The expected message names this user's login and RUT
  // 12.345.678-5.
  TUser sinCertificado(1, QStringLiteral("ana"), QStringLiteral("admin"), QStringLiteral("Ana"), 12345678, QString());
  // 61 lines: one more than the schema admits.
  auto conDemasiadasLineas = [&] {
    auto d = factura();
    // The invoice starts with 2 lines, so 59 are added to reach 61.
    while (d->NumeroLineas() < 61)
      d->Add(TCalculaDetalle::CrearDetalleAuto(0, {}, QStringLiteral("Servicio"), Currency::fromInt(1),
                                               Currency::fromInt(100)));
    d->RefrescarRecalculandoImpuestos();
    return d;
  };
  const struct {
    const char* Caso;
    std::function<std::unique_ptr<TDocumento>()> Documento;
    const TUser* Usuario;
    QString Mensaje;  // the start of the message
    std::function<void()> Preparar;
  } filas[] = {
      {"no certificate", [&] { return factura(); }, &sinCertificado,
       QStringLiteral("No hay certificado digital vigente instalado para el usuario ana, RUT 12.345.678-5"), {}},
      {"no folios of the kind",
       [&] {
         // Only a CAF of type 33 was imported, so this exempt invoice finds no folios.
         auto d = nuevo(tdFacturaExentaElectronica, 0);
         d->Add(TCalculaDetalle::CrearDetalleAutoExento(0, {}, QStringLiteral("Flete"), Currency::fromInt(1),
                                                        Currency::fromInt(100)));
         return d;
       },
       nullptr, QStringLiteral("Sin Folios"), {}},
      {"stamp refused (no lines)", [&] { return nuevo(tdFacturaElectronica, 0); }, nullptr,
       QStringLiteral("No se puede crear DTE sin detalle"), {}},
      {"schema refusal", [&] { return conDemasiadasLineas(); },
       nullptr, QStringLiteral("Error creando DTE: "), {}},
      {"storing refused", [&] { return factura(); }, nullptr, QStringLiteral("almacenamiento rechazado"),
       [&] {
         sql(QStringLiteral("CREATE TRIGGER rechazar_dte BEFORE INSERT ON sii_dte FOR EACH ROW "
                            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'almacenamiento rechazado'"));
       }},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.Caso);
    // The trigger is created before the "before" checksum is taken. It stays in place until the
    // DROP after the loop.
    if (f.Preparar) f.Preparar();
    // The same tables are summed before and after the issuing. Equal sums mean nothing was
    // written, and no folio row in sii_aut_folios changed.
    const QString antes = checksum(kTablasDocumento + QStringLiteral(", eventos, sii_aut_folios"));
    const qint64 registro = E.PosicionRegistro();
    TResultado r = emitir(f.Documento(), f.Usuario);
    EXPECT_FALSE(r.Doc);
    EXPECT_TRUE(r.Mensaje.contains(f.Mensaje)) << r.Mensaje.toStdString();
    EXPECT_EQ(checksum(kTablasDocumento + QStringLiteral(", eventos, sii_aut_folios")), antes);
    // No request of any kind reached the fake after this row started.
    EXPECT_TRUE(E.Registro(registro).isEmpty());
  }
  // The schema refusal names the element it refuses.
  TResultado r = emitir(conDemasiadasLineas());
  // This is the same 61-line invoice as the schema row, issued again to read the detail of the
  // message.
  EXPECT_TRUE(r.Mensaje.contains(QStringLiteral("Detalle"))) << r.Mensaje.toStdString();
  // With the trigger gone, storing succeeds again for the issuing that follows.
  sql(QStringLiteral("DROP TRIGGER rechazar_dte"));
  // The folio nobody took is the next one issued.
  TResultado ok = emitir(factura());
  ASSERT_TRUE(ok.Doc) << ok.Mensaje.toStdString();
  // Folio 1 shows that none of the refused rows took a folio from the 1..20 CAF.
  EXPECT_EQ(ok.Doc->NumeroDeFolio(), 1);
}

// A non-electronic invoice and an electronic receipt must both make the call throw, with a message
// that names the kind received. No facturas row may remain afterwards.
TEST_F(EmisionSinAtencion, OnlyDTEKindsAreIssuedHere) {
  for (const TTipoDocumento tipo : {tdFactura, tdBoletaElectronica}) {
    int64_t trackId = 0;
    QString mensaje, archivo;
    try {
      (void)EnviarDTESinAtencion(conn(), *usuarioSII, nuevo(tipo, 0), trackId, mensaje, archivo, setup.get(), Pausa);
      ADD_FAILURE() << "issued a " << NombreTipoDocumento(tipo).toStdString();
    } catch (const Exception& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Documento debe ser DTE (recibido: %1)").arg(NombreTipoDocumento(tipo)));
    }
  }
  EXPECT_EQ(cuenta(QStringLiteral("facturas")), 0);
}

// Each row throws one exception type. TextoErrorSubida must give that type's text, built from the
// exception's message and, for some types, its code.
TEST(TextoErrorSubida, OneTextPerKindOfFailureInTheTablesOrder) {
  const struct {
    std::function<void()> Lanzar;
    QString Texto;
  } filas[] = {
      {[] { throw EHttpError(QStringLiteral("se cortó"), 56); }, QStringLiteral("Conexión perdida (56): se cortó")},
      {[] { throw EVorelinErrorEnviandoDTE(QStringLiteral("xml inválido"), 200); },
       QStringLiteral("DTE no aceptado por el Servicio de Impuestos Internos: xml inválido")},
      {[] { throw EVorelinErrorConectandoConServidorSII(QStringLiteral("Error en el servidor"), 503); },
       QStringLiteral("El documento electrónico no ha sido recibido por el SII:Error en el Servidor (503")},
      {[] { throw EHttpTlsError(QStringLiteral("certificado no válido"), 60); },
       QStringLiteral("Ha ocurrido un error conectando con el servidor: certificado no válido - Error code: 60 - "
                      "Remote: 0 - Fatal: -1")},
      {[] { throw EVorelinErrorObteniendoIdentificadorEnvio(QStringLiteral("sin trackid"), 0); },
       QStringLiteral("No se pudo obtener un identificador de envío de parte del SII. Respuesta del Servidor: ")},
      {[] { throw EVorelinErrorStatus(QStringLiteral("otro"), 12); },
       QStringLiteral("Ha ocurrido un error enviando el documento al SII. Código de error: 12")},
      {[] { throw Exception(QStringLiteral("algo pasó. ")); },
       QStringLiteral("Ha ocurrido un error desconocido: algo pasó. Por favor, guarde el documento como borrador e "
                      "inténtelo más tarde.")},
  };
  for (const auto& f : filas) {
    try {
      f.Lanzar();
    } catch (const std::exception& e) {
      // It is called with a null second argument. The text is compared whole, including the HTTP
      // code kept in "(503" and the code 12 of the status error.
      EXPECT_EQ(TextoErrorSubida(e, nullptr), f.Texto);
    }
  }
}

}  // namespace
