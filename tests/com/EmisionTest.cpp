// Issuing through the automation server against the test MariaDB and the fake SII. One issuing
// configuration ("emisora") of the shared installation: its company stored, the users' certificate
// (RUT 11111111-1, issued by the fake's CA) in the base folder's store, CAFs made like the SII's.
// The D-Bus scenarios serve from this process (so that its connections reach the fake SII) to a
// python3-dbus client (emision_automatizacion.py); the rules of EmitirDTE are checked on the
// automation object itself.

#include "app/Globales.h"
#include "app/InicioAutomatizacion.h"
#include "com/InstalacionAutomatizacion.h"
#include "com/SesionAutomatizacion.h"
#include "com/VorelinCOMImpl.h"
#include "com/VorelinDocumentos.h"
#include "core/RUT.h"
#include "core/Utils.h"
#include "db/DAOEmpresa.h"
#include "db/DAOFactura.h"
#include "db/EventosFactura.h"
#include "db/MainDataModule.h"
#include "model/DocumentoElectronico.h"
#include "model/NotaCredito.h"
#include "platform/certstore/AlmacenCertificados.h"
#include "platform/http/HttpClient.h"
#include "sii/AlmacenBoletas.h"
#include "sii/ClavesSII.h"
#include "sii/DAOSII_Folios.h"
#include "sii/DTEPrueba.h"
#include "sii/SII_Folios.h"
#include "sii/SiiTestSetup.h"
#include "support/FakeSII.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorelin::test {
namespace {

// Tests document issuing through the automation server against the test database and a fake SII.
// TEmisora, built once on first use, writes the "emisora" configuration into the shared base
// folder, imports a test certificate, stores the company and loads CAFs for several document
// kinds; the fixtures hold it by reference. EmisionAutomatizacion opens a session and calls
// EmitirDTE on an in-process automation object. It compares table checksums and the fake's log to
// show what was or was not stored and uploaded. EmisionBus uses ServirA, which serves this
// process's server to one python client run and parses its RESULTADO line; the last test runs two
// activated servers of this binary at once.
const QString kScriptEmision = QStringLiteral(VORELIN_TEST_SOURCE_DIR "/tests/com/emision_automatizacion.py");
// Name of the configuration folder made directly inside the base folder.
const QString kEmisora = QStringLiteral("emisora");
// The issuing company's RUT, used in the setup, in the company row and in every CAF.
constexpr int32_t kRutEmisora = 76543210;
constexpr int32_t kRutCliente = 96543210;

// The issuing configuration, made once on first use.
class TEmisora {
 public:
  // A function-local static: built on the first call and reused by every test of the binary.
  static TEmisora& Una() {
    static TEmisora e;
    return e;
  }

  TFakeSII Fake;
  TCertificadoFakeSII Certificado;
  // Holds the certificate and CAF files; it is removed with the object at exit.
  QTemporaryDir Trabajo;
  QString Error;
  // One CAF kept per document kind, for tests that verify stamps; the second kind-52 CAF is
  // imported but not kept here.
  std::map<int, TTestCAF> Cafs;

  // The fake SII for every connection of this process.
  void Conectar() const {
    // Sets the process-wide HTTP test destination to the fake's port and CA file. It must be
    // called again after EstablecerDestinoPrueba(std::nullopt) clears it.
    EstablecerDestinoPrueba(THttpDestinoPrueba{{TFakeSII::ConectarA(Fake.Port)}, Fake.CaFile()});
  }
  // Writes the fake's scenario for this certificate's CN; tests pass an empty object to go back to
  // plain successful answers.
  void Escenario(const QJsonObject& E) const { EscribirEscenario(Fake, Certificado.Cn, E); }

  // Reuses one named connection; only the first call opens it on the shared schema.
  QSqlDatabase Db() const {
    const QString nombre = QStringLiteral("emisora_consultas");
    if (QSqlDatabase::contains(nombre)) return QSqlDatabase::database(nombre);
    return TInstalacion::Una().Esquema->open(nombre);
  }
  // Returns an empty QVariant when the query fails or finds no row, so toInt() then gives 0.
  QVariant Valor(const QString& Sql) const {
    QSqlQuery q(Db());
    if (!q.exec(Sql) || !q.next()) return {};
    return q.value(0);
  }
  void Sql(const QString& Sentencia) const {
    QSqlQuery q(Db());
    EXPECT_TRUE(q.exec(Sentencia)) << q.lastError().text().toStdString();
  }
  // Returns the table=checksum pairs joined with ";". Equal strings before and after an action
  // mean that none of the tables changed; a failed query returns the error text instead.
  QString Checksum(const QString& Tablas) const {
    QSqlQuery q(Db());
    if (!q.exec(QStringLiteral("CHECKSUM TABLE ") + Tablas)) return q.lastError().text();
    QString r;
    while (q.next()) r += q.value(0).toString() + QLatin1Char('=') + q.value(1).toString() + QLatin1Char(';');
    return r;
  }

 private:
  TEmisora() {
    const TInstalacion& i = TInstalacion::Una();
    // The installation's error is carried over first; a later failure appends to Error and stops,
    // and every fixture checks Error in SetUp.
    Error = i.Error;
    Fake = fakeSII();
    const QString carpeta = i.Base + QLatin1Char('/') + kEmisora;
    QDir().mkpath(carpeta);
    // The identity and settings files are written into the folder so that a session can open
    // "emisora"; the settings point at the shared test schema.
    TVorelinSetup setup(carpeta + QLatin1Char('/'));
    setup.SetRut(TRUT(kRutEmisora));
    setup.RazonSocial = QStringLiteral("Aromos Emisora Limitada");
    setup.NombreFantasia = QStringLiteral("Aromos");
    setup.Giro = QStringLiteral("Servicios informáticos");
    setup.EmiteFacturasElectronicas = true;
    setup.NumeroResolucion = 80;
    setup.FechaResolucion = QDate(2014, 8, 22);
    setup.AutorizadoDesde = QDate(2014, 8, 22);
    setup.SetCodigoActividadEconomica(0, 620200);
    setup.SaveIdentity();
    QString avisos;
    TSettings s(carpeta + QLatin1Char('/'), avisos);
    s.Host = i.Esquema->coordinates().host;
    s.Port = i.Esquema->coordinates().port;
    s.Username = i.Esquema->coordinates().user;
    s.Password = i.Esquema->coordinates().password;
    s.Schema = i.Esquema->name();
    s.SaveToDefaultFile();

    Certificado = CrearCertificadoFakeSII(Fake, Trabajo.path(), QStringLiteral("11111111-1"),
                                          QStringLiteral("Emisora %1").arg(QCoreApplication::applicationPid()));
    // The certificate is issued by the fake's CA and imported with its password into the base
    // folder's store.
    TAlmacenCertificados(i.Base).Importar(readFile(Certificado.Pkcs12File), Certificado.Password);

    // The company and the CAFs, on a connection of the tests' own.
    TSqlConnection conn;
    // A connection of the tests' own, so the company and the folios exist before any session
    // opens.
    TSqlConnectionParams p;
    p.Host = s.Host;
    p.Port = s.Port;
    p.Username = s.Username;
    p.Password = s.Password;
    p.Schema = s.Schema;
    conn.setParams(p);
    if (!conn.open()) {
      Error += QStringLiteral("no connection");
      return;
    }
    TEmpresa empresa(kRutEmisora, QStringLiteral("Aromos"), QStringLiteral("Aromos Emisora Limitada"),
                     QStringLiteral("Servicios informáticos"), QStringLiteral("dte@aromos.cl"), QStringLiteral("22"),
                     QString());
    empresa.SeleccionarDireccion(*empresa.AddDireccion(QStringLiteral("Huérfanos 1234"), QStringLiteral("Santiago"),
                                                       QStringLiteral("Santiago"), QStringLiteral("Chile")));
    GuardarEmpresa(conn, empresa, true);
    TClavesSII claves;
    // Each CAF is made with a fresh SII key pair. Its public key is set as key 100 just before the
    // import, and the constructor's last line restores the default keys.
    const auto caf = [&](int TD, int64_t D, int64_t H) {
      TCAFRequest r;
      r.RE = TRUT::RutAsStringFormatoDTE(kRutEmisora);
      r.RS = QStringLiteral("AROMOS EMISORA LIMITADA");
      r.TD = TD;
      r.D = D;
      r.H = H;
      r.FA = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
      TTestCAF c = MakeTestCAF(Trabajo.path(), r);
      claves.SetClave(100, c.SiiPublicKeyPem);
      SetClavesPublicasSII(claves);
      ImportarFolios(conn, TSII_Folios(c.Xml, kRutEmisora), 1, kRutEmisora);
      return c;
    };
    // Ranges: folios 1 to 300 of kind 33 and 1 to 50 each of kinds 61 and 56.
    Cafs[33] = caf(33, 1, 300);
    Cafs[61] = caf(61, 1, 50);
    Cafs[56] = caf(56, 1, 50);
    // One-folio ranges at 2^31 and 2^32, the first values beyond int32 and beyond uint32, used by
    // FoliosBeyond32BitsAreIssuedWhole.
    Cafs[52] = caf(52, 2147483648LL, 2147483648LL);
    caf(52, 4294967296LL, 4294967296LL);
    {
      // Kind-39 folios go into the receipt store through ImportarFoliosBoletas instead of
      // ImportarFolios.
      TCAFRequest r;
      r.RE = TRUT::RutAsStringFormatoDTE(kRutEmisora);
      r.RS = QStringLiteral("AROMOS EMISORA LIMITADA");
      r.TD = 39;
      r.D = 1;
      r.H = 50;
      r.FA = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
      Cafs[39] = MakeTestCAF(Trabajo.path(), r);
      claves.SetClave(100, Cafs[39].SiiPublicKeyPem);
      SetClavesPublicasSII(claves);
      TAlmacenBoletas almacen(conn);
      ImportarFoliosBoletas(almacen, TSII_Folios(Cafs[39].Xml, kRutEmisora));
    }
    // Restores the default SII keys, so nothing after construction sees the test keys.
    SetClavesPublicasSII(TClavesSII::Predeterminadas());
  }
};

// The client's object of a 3-line invoice to kRutCliente.
std::shared_ptr<TVorelinFacturaElectronica> FacturaCliente() {
  auto f = std::make_shared<TVorelinFacturaElectronica>();
  f->GetReceptor()->SetRut(kRutCliente);
  f->GetReceptor()->SetRazonSocial(QStringLiteral("Comercial Los Aromos Ltda."));
  f->GetReceptor()->SetGiro(QStringLiteral("Comercio"));
  f->GetReceptor()->SetDireccion(QStringLiteral("Av. Apoquindo 4500"));
  f->GetReceptor()->SetComuna(QStringLiteral("Las Condes"));
  f->GetReceptor()->SetCiudad(QStringLiteral("Santiago"));
  // Adds a line and returns it, so the caller can set more on it.
  auto linea = [&](const char* Nombre, double Cantidad, int64_t Precio) {
    auto l = f->NuevaLineaDetalle();
    l->SetNombreItem(QString::fromUtf8(Nombre));
    l->SetCantidad(Cantidad);
    l->SetPrecio(Currency::fromInt(Precio));
    return l;
  };
  // Flete is 1 × 5000, exempt. Vino is 3 × 4990 = 14970, with additional tax 25. Servicio is 2 ×
  // 15000 = 30000, less 10%, which makes a 3000 discount; the bus test finds it as DescuentoMonto
  // 3000.
  linea("Flete", 1, 5000)->SetExento(true);
  linea("Vino", 3, 4990)->NuevoImpuesto()->SetCodigo(25);
  // Item indexes are zero-based, so Item(1) is the Vino line; its first tax gets rate 20.5.
  f->GetDetalle()->Item(1)->GetImpuestos()->Item(0)->SetTasa(20.5);
  linea("Servicio", 2, 15000)->SetPorcentajeDescuento(10);
  return f;
}

// An automation object in a session of the emitting configuration, in this process.
class EmisionAutomatizacion : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Emisora.Error.isEmpty()) << Emisora.Error.toStdString();
    // The data module is set before the session opens, because opening uses its main connection.
    SetMainDataModule(&Dm);
    QString msg;
    ASSERT_TRUE(Sesion.IniciarSesionEx(kCliente, kUsuarios[0].Nombre, kUsuarios[0].Clave, msg, kEmisora))
        << msg.toStdString();
    // Each test points HTTP at the fake and resets its scenario. The Envíos copies folder is
    // cleared, so tests can check that it stays empty.
    Emisora.Conectar();
    Emisora.Escenario({});
    QDir(CarpetaEnvios()).removeRecursively();
  }
  void TearDown() override {
    // Teardown runs in reverse: the client leaves, which frees the session, then the HTTP
    // destination and the data module are cleared.
    Sesion.ClienteSalio(kCliente);
    EstablecerDestinoPrueba(std::nullopt);
    SetMainDataModule(nullptr);
  }

  // The document stored last of the kind: its id and folio (0 when none).
  std::pair<int32_t, int64_t> Ultimo(int32_t Tipo) const {
    // The highest factura_id of the kind is the document stored last; {0, 0} when the kind has
    // none.
    QSqlQuery q(Emisora.Db());
    q.exec(QStringLiteral("SELECT factura_id, factura_folio FROM facturas WHERE factura_tipo_lookup_id = %1 "
                          "ORDER BY factura_id DESC LIMIT 1")
               .arg(Tipo));
    if (!q.next()) return {0, 0};
    return {q.value(0).toInt(), q.value(1).toLongLong()};
  }

  // The client id this fixture uses with the session, in the form of a bus unique name.
  static inline const QString kCliente = QStringLiteral(":1.emision");
  TEmisora& Emisora = TEmisora::Una();
  TMainDataModule Dm;
  TSesionAutomatizacion Sesion;
  // Impl holds Sesion and the client id. Sesion is declared before Impl, so it is built first and
  // destroyed after.
  TVorelinCOMObjImpl Impl{Sesion, kCliente};
};

// The tables that issuing a document can write to; their checksum before and after shows whether
// anything was stored.
const QString kTablasDocumento = QStringLiteral(
    "facturas, detalle, impuestos_adicionales, doc_ref, sii_dte, sii_envios, sii_factura_electronica, eventos");

// The message issuing gives for a failure with a cause: the cause, then CRLF, then the last
// successful step.
QString Fallo(const QString& Causa, const QString& Paso) {
  return QStringLiteral("Ha ocurrido un error durante la generación del documento: ") + Causa +
         QStringLiteral("\r\nÚltimo paso exitoso: ") + Paso;
}

// Before storing: the message and the last step of each failure; nothing stored but the receiver.
TEST_F(EmisionAutomatizacion, EachFailureBeforeStoringNamesItsLastStepAndStoresNothing) {
  // Each row holds a factory for the object to issue, a text the message must contain and the
  // expected last step. It may also hold steps to run before and after, which create and drop a
  // trigger.
  const struct {
    const char* Caso;
    std::function<std::shared_ptr<IVorelinDTE>()> Objeto;
    QString Mensaje;
    QString Paso;
    std::function<void()> Preparar;
    std::function<void()> Deshacer;
  } filas[] = {
      {"receiver missing",
       [] {
         auto f = FacturaCliente();
         f->SetReceptor(nullptr);
         return f;
       },
       QStringLiteral("Receptor de documento no puede ser nulo"), QStringLiteral("Asignando receptor")},
      {"receiver RUT 0",
       [] {
         auto f = FacturaCliente();
         f->GetReceptor()->SetRut(0);
         return f;
       },
       QStringLiteral("RUT receptor debe ser un RUT válido"), QStringLiteral("Asignando receptor")},
      {"tax 999",
       [] {
         auto f = FacturaCliente();
         f->GetDetalle()->Item(1)->GetImpuestos()->Item(0)->SetCodigo(999);
         return f;
       },
       QStringLiteral("Tipo de Impuesto (999) no soportado"), QStringLiteral("Exento y Afecto asignados")},
      {"an exempt line with a tax",
       [] {
         auto f = FacturaCliente();
         f->GetDetalle()->Item(1)->SetExento(true);
         return f;
       },
       Fallo(QStringLiteral("Un item exento no puede tener impuestos adicionales"),
             QStringLiteral("Exento y Afecto asignados")),
       QStringLiteral("Exento y Afecto asignados")},
      {"quantity NaN",
       [] {
         auto f = FacturaCliente();
         f->GetDetalle()->Item(2)->SetCantidad(std::numeric_limits<double>::quiet_NaN());
         return f;
       },
       Fallo(QStringLiteral("La cantidad de la línea 3 no es un número válido"), QStringLiteral("Ítem agregado")),
       QStringLiteral("Ítem agregado")},
      {"quantity beyond the fixed-point range",
       [] {
         auto f = FacturaCliente();
         f->GetDetalle()->Item(0)->SetCantidad(1e300);
         return f;
       },
       Fallo(QStringLiteral("La cantidad de la línea 1 está fuera del rango permitido"),
             QStringLiteral("Datos de empresa asignados")),
       QStringLiteral("Datos de empresa asignados")},
      {"61 lines, one more than the SII admits",
       [] {
         // FacturaCliente has 3 lines, so the loop adds 58 to reach 61.
         auto f = FacturaCliente();
         while (f->GetDetalle()->GetCount() < 61) {
           auto l = f->NuevaLineaDetalle();
           l->SetNombreItem(QStringLiteral("Servicio"));
           l->SetCantidad(1);
           l->SetPrecio(Currency::fromInt(100));
         }
         return f;
       },
       QStringLiteral("Detalle"), QStringLiteral("Documento generado")},
      {"no folios of the kind",
       [] {
         // TEmisora loads no CAF for this kind, hence "Sin Folios".
         auto f = std::make_shared<TVorelinFacturaExentaElectronica>();
         f->GetReceptor()->SetRut(kRutCliente);
         auto l = f->NuevaLineaDetalle();
         l->SetNombreItem(QStringLiteral("Flete"));
         l->SetCantidad(1);
         l->SetPrecio(Currency::fromInt(1000));
         l->SetExento(true);
         return f;
       },
       QStringLiteral("Sin Folios"), QStringLiteral("Documento generado")},
      {"stamp refusal (no lines)",
       [] {
         auto f = FacturaCliente();
         // A fresh invoice that borrows another's receiver but has no lines.
         auto vacia = std::make_shared<TVorelinFacturaElectronica>();
         vacia->SetReceptor(f->GetReceptor());
         return vacia;
       },
       QStringLiteral("No se puede crear DTE sin detalle"), QStringLiteral("Documento generado")},
      {"storing refused", [] { return FacturaCliente(); }, QStringLiteral("almacenamiento rechazado"),
       QStringLiteral("Documento generado"),
       [&] {
         // The trigger makes every insert into sii_dte fail with that text, so the failure happens
         // at storing.
         Emisora.Sql(QStringLiteral("CREATE TRIGGER rechazar_dte BEFORE INSERT ON sii_dte FOR EACH ROW "
                                    "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'almacenamiento rechazado'"));
       },
       [&] { Emisora.Sql(QStringLiteral("DROP TRIGGER rechazar_dte")); }},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.Caso);
    // Preparar runs before the snapshot, so only what issuing writes is compared.
    if (f.Preparar) f.Preparar();
    const QString antes = Emisora.Checksum(kTablasDocumento);
    // The fake's log size marks where this row's entries begin; finding nothing after it means no
    // upload was tried.
    const qint64 registro = TamanoRegistro(Emisora.Fake);
    auto objeto = f.Objeto();
    QString mensaje;
    Impl.EmitirDTE(objeto, mensaje);
    EXPECT_TRUE(mensaje.contains(f.Mensaje)) << mensaje.toStdString();
    EXPECT_EQ(Impl.UltimoPaso(), f.Paso);
    // -1 means no folio was written back to the object.
    EXPECT_EQ(objeto->GetFolio(), -1);
    EXPECT_EQ(Emisora.Checksum(kTablasDocumento), antes);
    EXPECT_TRUE(LeerRegistro(Emisora.Fake, registro, Emisora.Certificado.Cn).isEmpty());
    // Undone after the checks, so the trigger never outlives its row.
    if (f.Deshacer) f.Deshacer();
  }
}

// After storing, a failed upload is no failure of the issuing: empty message, the folio written
// back, upload number 0, the failure in an event of kind 4, no copy in "Envíos".
TEST_F(EmisionAutomatizacion, AnUploadThatFailsAfterStoringLeavesTheDocumentIssued) {
  // Each row's scenario makes the fake fail a different step; Evento is the text the failure
  // event's description must start with.
  const struct {
    const char* Caso;
    const char* Escenario;
    QString Evento;
  } filas[] = {
      {"seed without SEMILLA", R"({"id": "c1", "CrSeed": [{"semilla": null}]})",
       QStringLiteral("Error enviando al SII: Error iniciando sesión en el SII")},
      {"token", R"({"id": "c2", "GetTokenFromSeed": [{"estado": "11"}, {"estado": "11"}, {"estado": "11"},
                                                      {"estado": "11"}, {"estado": "11"}]})",
       QStringLiteral("Error enviando al SII: Error iniciando sesión en el SII")},
      {"status 5", R"({"id": "c3", "DTEUpload": [{"status": 5}]})",
       QStringLiteral("Error enviando al SII: Usuario no ha iniciado sesión")},
      {"status 7", R"({"id": "c4", "DTEUpload": [{"status": 7}]})",
       QStringLiteral("Error enviando al SII: Esquema inválido (error en documento XML)")},
      {"status 8", R"({"id": "c5", "DTEUpload": [{"status": 8}]})", QStringLiteral("Error enviando al SII: Firma inválida")},
      {"status 99", R"({"id": "c6", "DTEUpload": [{"status": 99}]})",
       QStringLiteral("Error enviando al SII: Ha ocurrido un error desconocido (estado SII: 99)")},
      {"HTTP 500", R"({"id": "c7", "DTEUpload": [{"http": 500}]})",
       QStringLiteral("Error enviando al SII: El documento electrónico no ha sido recibido por el SII:Error en el "
                      "Servidor (500")},
      {"cut connection", R"({"id": "c8", "DTEUpload": [{"cortar": true}]})",
       QStringLiteral("Error enviando al SII: Conexión perdida (52): ")},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.Caso);
    Emisora.Escenario(QJsonDocument::fromJson(QByteArray(f.Escenario)).object());
    auto objeto = FacturaCliente();
    // Preset to "x", so the check below sees EmitirDTE clear it on success.
    QString mensaje = QStringLiteral("x");
    Impl.EmitirDTE(objeto, mensaje);
    EXPECT_EQ(mensaje, QString());
    EXPECT_EQ(Impl.UltimoPaso(), QStringLiteral("Documento generado"));
    const auto [id, folio] = Ultimo(tdFacturaElectronica);
    EXPECT_EQ(objeto->GetFolio(), folio);
    // 0 means no track id was obtained.
    EXPECT_EQ(objeto->GetNumeroEnvio64(), 0);
    // Exactly one stored DTE for the folio: the failed upload neither removed nor duplicated it.
    EXPECT_EQ(Emisora.Valor(QStringLiteral("SELECT COUNT(*) FROM sii_dte WHERE dte_tipo = 33 AND dte_folio = %1")
                                .arg(folio))
                  .toInt(),
              1);
    const std::vector<TEventoFactura> ev = LeerEventosFactura(Dm.MainConnection(), id);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].Tipo, TTipoEventoFactura::FalloEnvioDTEAlSII);
    // Descriptions are stored cut to kLargoDescripcionEvento characters, so only that prefix of
    // the expected text is compared.
    EXPECT_TRUE(ev[0].Descripcion.startsWith(f.Evento.left(kLargoDescripcionEvento))) << ev[0].Descripcion.toStdString();
    // Passes when the folder is missing or empty.
    EXPECT_FALSE(QDir(CarpetaEnvios()).exists() && !QDir(CarpetaEnvios()).isEmpty());
  }
  // Resets the fake, so later tests upload normally.
  Emisora.Escenario({});
}

TEST_F(EmisionAutomatizacion, WithoutUserOrCertificateNothingIsTried) {
  // A client id that never opened a session is refused before any step, so UltimoPaso stays empty.
  TVorelinCOMObjImpl otro(Sesion, QStringLiteral(":1.sin-sesion"));
  QString mensaje;
  otro.EmitirDTE(FacturaCliente(), mensaje);
  EXPECT_EQ(mensaje, QStringLiteral("No hay usuario actual"));
  EXPECT_EQ(otro.UltimoPaso(), QString());

  // A configuration that does not issue electronic documents: the user cannot issue there.
  Sesion.ClienteSalio(kCliente);
  // The same user reopens in empresa1, a configuration that does not issue electronic documents.
  QString msg;
  ASSERT_TRUE(Sesion.IniciarSesionEx(kCliente, kUsuarios[0].Nombre, kUsuarios[0].Clave, msg,
                                     QStringLiteral("empresa1")));
  Impl.EmitirDTE(FacturaCliente(), mensaje);
  EXPECT_EQ(mensaje, QStringLiteral("Usuario actual (ana) no puede emitir documentos electrónicos"));
  EXPECT_EQ(Impl.UltimoPaso(), QString());
}

// A receipt goes through the receipt store; one the store refuses is not issued.
TEST_F(EmisionAutomatizacion, AReceiptTheStoreRefusesIsNotReportedIssued) {
  auto boleta = [] {
    auto b = std::make_shared<TVorelinBoletaElectronica>();
    // Without a receiver, issuing fills in RUT 66666666, as checked below.
    b->SetReceptor(nullptr);
    auto l = b->NuevaLineaDetalle();
    l->SetNombreItem(QStringLiteral("Pan"));
    l->SetCantidad(2);
    l->SetPrecio(Currency::fromInt(1500));
    return b;
  };
  auto emitida = boleta();
  QString mensaje;
  Impl.EmitirDTE(emitida, mensaje);
  EXPECT_EQ(mensaje, QString());
  // Receipts end at the step "Boleta generada", not "Documento generado".
  EXPECT_EQ(Impl.UltimoPaso(), QStringLiteral("Boleta generada"));
  EXPECT_GT(emitida->GetFolio(), 0);
  EXPECT_EQ(emitida->GetNumeroEnvio64(), 0);
  EXPECT_EQ(emitida->GetReceptor()->GetRut(), 66666666);

  // The trigger fails every update of StorageBoleta, so the store refuses the receipt. It is
  // dropped right after EmitirDTE, before any check could stop the test with the trigger still in
  // place.
  Emisora.Sql(QStringLiteral("CREATE TRIGGER rechazar_boleta BEFORE UPDATE ON StorageBoleta FOR EACH ROW "
                             "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'boleta rechazada'"));
  auto rechazada = boleta();
  Impl.EmitirDTE(rechazada, mensaje);
  Emisora.Sql(QStringLiteral("DROP TRIGGER rechazar_boleta"));
  EXPECT_EQ(mensaje, QStringLiteral("No se pudo emitir la boleta\r\nÚltimo paso exitoso: Intentando guardar boleta"));
  // The refused receipt gets no folio written back.
  EXPECT_EQ(rechazada->GetFolio(), -1);
}

// Notes are built from the document they refer to, when it is stored here.
TEST_F(EmisionAutomatizacion, NotesTakeTheirReferredDocument) {
  auto factura = FacturaCliente();
  // 1.23456 shows the rounding: the stored quantity is 1.2346, to four decimals.
  factura->GetDetalle()->Item(2)->SetCantidad(1.23456);
  QString mensaje;
  Impl.EmitirDTE(factura, mensaje);
  ASSERT_EQ(mensaje, QString());
  const auto [idFactura, folioFactura] = Ultimo(tdFacturaElectronica);
  ASSERT_EQ(folioFactura, factura->GetFolio());
  EXPECT_EQ(Emisora.Valor(QStringLiteral("SELECT detalle_cantidad FROM detalle WHERE facturas_factura_id = %1 AND "
                                         "detalle_descripcion = 'Servicio'")
                              .arg(idFactura))
                .toString(),
            QStringLiteral("1.2346"));

  // Builds a credit note that refers to TipoRef/FolioRef with reason Motivo, takes the invoice's
  // receiver, and has one line of its own.
  auto nota = [&](int32_t TipoRef, int64_t FolioRef, int32_t Motivo) {
    auto n = std::make_shared<TVorelinNotaCreditoElectronica>();
    n->SetTipoDocRef(TipoRef);
    n->SetFolioRef(FolioRef);
    n->SetMotivoNota(Motivo);
    n->SetReceptor(FacturaCliente()->GetReceptor());
    auto l = n->NuevaLineaDetalle();  // ignored when the note takes the invoice's lines
    l->SetNombreItem(QStringLiteral("Línea del cliente"));
    l->SetCantidad(1);
    l->SetPrecio(Currency::fromInt(100));
    return n;
  };
  // Reason 1 cancels the invoice with its own lines.
  auto anula = nota(33, folioFactura, 1);
  Impl.EmitirDTE(anula, mensaje);
  ASSERT_EQ(mensaje, QString());
  EXPECT_EQ(Impl.UltimoPaso(), QStringLiteral("Documento generado"));
  const auto [idNota, folioNota] = Ultimo(tdNotaCreditoElectronica);
  EXPECT_EQ(folioNota, anula->GetFolio());
  // The note carries the invoice's three lines and none named "Línea del cliente".
  EXPECT_EQ(Emisora.Valor(QStringLiteral("SELECT COUNT(*) FROM detalle WHERE facturas_factura_id = %1").arg(idNota)).toInt(), 3);
  EXPECT_EQ(Emisora.Valor(QStringLiteral("SELECT COUNT(*) FROM detalle WHERE facturas_factura_id = %1 AND "
                                         "detalle_descripcion = 'Línea del cliente'")
                              .arg(idNota))
                .toInt(),
            0);
  // A note on a credit note is a debit note.
  auto sobreNota = nota(61, folioNota, 3);
  Impl.EmitirDTE(sobreNota, mensaje);
  ASSERT_EQ(mensaje, QString());
  EXPECT_EQ(Ultimo(tdNotaDebitoElectronica).second, sobreNota->GetFolio());
  // The last credit note is still the first one, so the note on it was stored as a debit note.
  EXPECT_EQ(Ultimo(tdNotaCreditoElectronica).second, folioNota);

  // Refused before anything is stored.
  const QString antes = Emisora.Checksum(kTablasDocumento);
  // Every refusal below must leave the document tables as they were at this snapshot.
  const struct {
    std::shared_ptr<IVorelinDTE> Objeto;
    QString Mensaje;
  } rechazos[] = {
      {nota(39, 15, 2), QStringLiteral("No se puede corregir textos de boletas")},
      {nota(33, 999999, 1), QStringLiteral("Documento Factura electrónica Nº 999999 no encontrado")},
      {nota(33, 0, 1), QStringLiteral("Nota de Crédito debe contener referencia a documento")},
      {[] {
         // A debit note with no receiver and no lines, refused for its missing referred invoice.
         auto d = std::make_shared<TVorelinNotaDebitoElectronica>();
         d->SetTipoDocRef(33);
         d->SetFolioRef(999998);
         d->SetMotivoNota(1);
         return d;
       }(),
       QStringLiteral("Documento Factura electrónica Nº 999998 no encontrado")},
  };
  for (const auto& r : rechazos) {
    Impl.EmitirDTE(r.Objeto, mensaje);
    EXPECT_EQ(mensaje, r.Mensaje);
  }
  EXPECT_EQ(Emisora.Checksum(kTablasDocumento), antes);
}

// --- Over D-Bus ------------------------------------------------------------------------------

struct TCorridaEmision {
  // Stays -1 until the client's exit code is known.
  int Codigo = -1;
  QString Salida;
  // The JSON after "RESULTADO ", as an array or an object; null when no such line was printed.
  QJsonValue Resultado;
};

// Serves this process's automation server to one run of the issuing client.
TCorridaEmision ServirA(const QString& Escenario, const QProcessEnvironment& Extra = {}) {
  // EmisionBus does not connect in SetUp, so each run points HTTP at the fake here and clears it
  // afterwards.
  TEmisora::Una().Conectar();
  QProcessEnvironment env = Entorno();
  env.insert(QStringLiteral("VORELIN_USUARIO"), kUsuarios[0].Nombre);
  env.insert(QStringLiteral("VORELIN_CLAVE"), kUsuarios[0].Clave);
  env.insert(QStringLiteral("VORELIN_CONFIGURACION"), kEmisora);
  // Extra is laid over the credentials, so its keys win on duplicates.
  for (const QString& k : Extra.keys()) env.insert(k, Extra.value(k));
  TClienteEnLoop cliente(Escenario, kScriptEmision);
  cliente.UsarEntorno(env);
  // Started by a zero-delay timer, so the client calls only once the server's event loop runs.
  QTimer::singleShot(0, qApp, [&] { cliente.Iniciar(); });
  {
    TMainDataModule dm;
    // The run ends with 0 only after the client's FinalizarSesion.
    EXPECT_EQ(EjecutarAutomatizacion(*qApp, dm), 0);
  }
  // Resets the process-wide mode and destination, so later tests run as normal.
  EstablecerModoAutomatizacion(false);
  EstablecerDestinoPrueba(std::nullopt);
  const TCorrida r = cliente.Resultado();
  TCorridaEmision e{r.Codigo, r.Salida + r.Errores, {}};
  // "." stops at a newline, so only the rest of the RESULTADO line is captured; e.g. RESULTADO
  // {"Folio": 5} gives that object.
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("RESULTADO (.*)")).match(r.Salida);
  if (m.hasMatch()) {
    const QJsonDocument d = QJsonDocument::fromJson(m.captured(1).toUtf8());
    // Text that does not parse yields an empty object, which the tests' isEmpty and size checks
    // catch.
    e.Resultado = d.isArray() ? QJsonValue(d.array()) : QJsonValue(d.object());
  }
  EXPECT_EQ(r.Codigo, 0) << e.Salida.toStdString();
  return e;
}

class EmisionBus : public ::testing::Test {
 protected:
  // The fake is reset and Envíos cleared, so the copy check finds only this run's file.
  void SetUp() override {
    ASSERT_TRUE(Emisora.Error.isEmpty()) << Emisora.Error.toStdString();
    Emisora.Escenario({});
    QDir(CarpetaEnvios()).removeRecursively();
  }
  TEmisora& Emisora = TEmisora::Una();
};

TEST_F(EmisionBus, AThreeLineInvoiceIsIssuedStoredAndUploaded) {
  const qint64 registro = TamanoRegistro(Emisora.Fake);
  const TCorridaEmision r = ServirA(QStringLiteral("factura"));
  const QJsonObject o = r.Resultado.toObject();
  ASSERT_FALSE(o.isEmpty()) << r.Salida.toStdString();
  EXPECT_EQ(o.value(QStringLiteral("mensaje")).toString(), QString());

  QSqlQuery q(Emisora.Db());
  // Joins the last invoice of lookup kind 7 to its electronic record, its stored DTE and the
  // envelope that carried it.
  ASSERT_TRUE(q.exec(QStringLiteral(
      "SELECT f.factura_id, f.factura_folio, e.sii_identificador_envio, d.dte_dtexml, v.envio_xml FROM facturas f "
      "JOIN sii_factura_electronica e ON e.facturas_factura_id = f.factura_id "
      "JOIN sii_dte d ON d.dte_id = f.sii_dte_dte_id JOIN sii_envios v ON v.envio_id = d.sii_envios_envio_id "
      "WHERE f.factura_tipo_lookup_id = 7 ORDER BY f.factura_id DESC LIMIT 1")));
  ASSERT_TRUE(q.next());
  const int64_t folio = q.value(1).toLongLong();
  const int64_t trackId = q.value(2).toLongLong();
  const QByteArray dte = q.value(3).toByteArray();
  const QByteArray envio = q.value(4).toByteArray();
  EXPECT_EQ(o.value(QStringLiteral("Folio")).toVariant().toLongLong(), folio);
  EXPECT_EQ(o.value(QStringLiteral("NumeroEnvio64")).toVariant().toLongLong(), trackId);
  // A track id above 2^31 makes its 32-bit form differ from it.
  EXPECT_GT(trackId, int64_t{1} << 31);
  // NumeroEnvio is the low 32 bits read as signed; e.g. a track id of 2147483653 (2^31 + 5) gives
  // -2147483643.
  EXPECT_EQ(o.value(QStringLiteral("NumeroEnvio")).toVariant().toLongLong(),
            static_cast<int32_t>(static_cast<uint32_t>(trackId)));

  // What the fake received: one upload, accepted on its own checks (the schema, the set's signature
  // in place and the DTE's), with the track id written back.
  QList<QJsonObject> subidas;
  // Only this run's DTEUpload entries, counted from the log size taken before it.
  for (const QJsonObject& e : LeerRegistro(Emisora.Fake, registro, Emisora.Certificado.Cn))
    if (e.value(QStringLiteral("endpoint")).toString() == QLatin1String("DTEUpload")) subidas.append(e);
  ASSERT_EQ(subidas.size(), 1);
  const QJsonObject revision = subidas[0].value(QStringLiteral("revision")).toObject();
  EXPECT_EQ(revision.value(QStringLiteral("status")).toInt(-1), 0) << QJsonDocument(revision).toJson().toStdString();
  // A byte count equal to the stored envelope's shows that the envelope sent is the one stored.
  EXPECT_EQ(subidas[0].value(QStringLiteral("archivo")).toObject().value(QStringLiteral("bytes")).toInt(), envio.size());

  // The stored DTE: valid as the envelope wraps it, its signature verifies cut out against the CA,
  // its stamp with the CAF's key; the copy in "Envíos" is the envelope the SII received.
  EXPECT_EQ(ValidarConXmllint(envio, QStringLiteral("EnvioDTE_v10.xsd")), QString());
  EXPECT_EQ(VerificarFirmaDTE(dte, Emisora.Fake.CaFile()), QString());
  EXPECT_EQ(VerificarTimbre(dte, Emisora.Cafs[33].RangePublicKeyFile), QString());
  for (const QByteArray& texto : {QByteArray("<NmbItem>Flete</NmbItem>"), QByteArray("<IndExe>1</IndExe>"),
                                  QByteArray("<CodImpAdic>25</CodImpAdic>"), QByteArray("<DescuentoMonto>3000</DescuentoMonto>")})
    EXPECT_TRUE(dte.contains(texto)) << texto.toStdString();
  // The copy's name is built from the emitter's RUT with its check digit, the kind 33 and the
  // folio.
  const QString copia = CarpetaEnvios() + QStringLiteral("/envio-76543210-3-33-%1.xml").arg(folio);
  EXPECT_EQ(readFile(copia), envio);
  // The events are read on a new connection of the test's own, built from the shared schema's
  // coordinates.
  const std::vector<TEventoFactura> ev = [&] {
    TSqlConnection c;
    TSqlConnectionParams p;
    const auto& k = TInstalacion::Una().Esquema->coordinates();
    p.Host = k.host;
    p.Port = k.port;
    p.Username = k.user;
    p.Password = k.password;
    p.Schema = TInstalacion::Una().Esquema->name();
    c.setParams(p);
    EXPECT_TRUE(c.open());
    return LeerEventosFactura(c, q.value(0).toInt());
  }();
  ASSERT_EQ(ev.size(), 1u);
  // A successful upload leaves exactly one event, whose description is the track id.
  EXPECT_EQ(ev[0].Descripcion, QStringLiteral("Track Id: %1").arg(trackId));

  // Nothing secret left behind: no key or envelope in the base or temporary folders, no token in
  // the log.
  for (QDirIterator it(TInstalacion::Una().Base, {QStringLiteral("*.pem"), QStringLiteral("*.key"), QStringLiteral("*.pfx")},
                       QDir::Files, QDirIterator::Subdirectories);
       it.hasNext();) {
    // Any .pem, .key or .pfx file under the base folder fails the test, except secretos.key.
    const QString archivo = it.next();
    // The key of the stored passwords' protection lives there by design (0600).
    if (QFileInfo(archivo).fileName() != QLatin1String("secretos.key")) ADD_FAILURE() << "key file left: " << archivo.toStdString();
  }
  // The program's own temporary folder (the server ran in this process) holds nothing.
  for (QDirIterator it(QFileInfo(TempFilePath(QStringLiteral("x"))).path(), QDir::Files, QDirIterator::Subdirectories);
       it.hasNext();)
    ADD_FAILURE() << "temporary file left: " << it.next().toStdString();
  // No token that the fake handed out during this run may appear in the log.
  const QString registroLog = QString::fromUtf8(readFile(TInstalacion::Una().Base + QStringLiteral("/logs/vorelin.log")));
  for (const QJsonObject& e : LeerRegistro(Emisora.Fake, registro, Emisora.Certificado.Cn)) {
    const QString token = e.value(QStringLiteral("token_entregado")).toString();
    if (!token.isEmpty()) {
      EXPECT_FALSE(registroLog.contains(token)) << "token in the log";
    }
  }
}

TEST_F(EmisionBus, AClientThatStopsWaitingDoesNotStopTheIssuing) {
  // The fake delays the upload by 2 s. The plazo client stops waiting, yet the invoice is still
  // stored and its event recorded.
  Emisora.Escenario(QJsonDocument::fromJson(R"({"id": "demora", "DTEUpload": [{"demora": 2}]})").object());
  const TCorridaEmision r = ServirA(QStringLiteral("plazo"));
  Emisora.Escenario({});
  const int64_t folio = r.Resultado.toObject().value(QStringLiteral("Folio")).toVariant().toLongLong();
  ASSERT_GT(folio, 0) << r.Salida.toStdString();
  const int id = Emisora.Valor(QStringLiteral("SELECT factura_id FROM facturas WHERE factura_tipo_lookup_id = 7 "
                                              "AND factura_folio = %1")
                                   .arg(folio))
                     .toInt();
  // The invoice's single event after the delayed upload must be of kind 3.
  EXPECT_EQ(Emisora.Valor(QStringLiteral("SELECT tipo_evento_tipo_evento_id FROM eventos WHERE facturas_factura_id = %1")
                              .arg(id))
                .toInt(),
            3);
}

TEST_F(EmisionBus, FoliosBeyond32BitsAreIssuedWhole) {
  const TCorridaEmision r = ServirA(QStringLiteral("guias"));
  // The guias scenario issues two documents, one on each single-folio kind-52 CAF.
  const QJsonArray a = r.Resultado.toArray();
  ASSERT_EQ(a.size(), 2) << r.Salida.toStdString();
  // Folio32 is the folio cut to int32: 2147483648 (2^31) wraps to -2147483648, and 4294967296
  // (2^32) to 0.
  const struct {
    int64_t Folio;
    int64_t Folio32;
  } filas[] = {{2147483648LL, -2147483648LL}, {4294967296LL, 0}};
  for (int k = 0; k < 2; ++k) {
    const QJsonObject o = a[k].toObject();
    EXPECT_EQ(o.value(QStringLiteral("mensaje")).toString(), QString());
    EXPECT_EQ(o.value(QStringLiteral("Folio")).toVariant().toLongLong(), filas[k].Folio);
    EXPECT_EQ(o.value(QStringLiteral("Folio32")).toVariant().toLongLong(), filas[k].Folio32);
    EXPECT_GT(o.value(QStringLiteral("NumeroEnvio64")).toVariant().toLongLong(), 0);
    // Each whole folio is stored once, under lookup kind 15.
    EXPECT_EQ(Emisora.Valor(QStringLiteral("SELECT COUNT(*) FROM facturas WHERE factura_tipo_lookup_id = 15 AND "
                                           "factura_folio = %1")
                                .arg(filas[k].Folio))
                  .toInt(),
              1);
  }
}

TEST_F(EmisionBus, AReceiptWithoutReceiverGoesToTheFinalConsumer) {
  const TCorridaEmision r = ServirA(QStringLiteral("boleta"));
  const QJsonObject o = r.Resultado.toObject();
  ASSERT_FALSE(o.isEmpty()) << r.Salida.toStdString();
  const QJsonObject receptor = o.value(QStringLiteral("receptor")).toObject();
  // The fields the server filled in for the receipt that had no receiver.
  EXPECT_EQ(receptor.value(QStringLiteral("Rut")).toInt(), 66666666);
  EXPECT_EQ(receptor.value(QStringLiteral("RazonSocial")).toString(), QStringLiteral("Cliente"));
  EXPECT_EQ(receptor.value(QStringLiteral("Giro")).toString(), QStringLiteral("Sin Giro"));
  EXPECT_EQ(receptor.value(QStringLiteral("Ciudad")).toString(), QStringLiteral("Santiago"));
  // Issued through the receipt store: its folio written back, the receipt stored with its XML.
  EXPECT_EQ(o.value(QStringLiteral("mensaje")).toString(), QString());
  // The boleta scenario reports its folio under a lowercase key.
  const int64_t folio = o.value(QStringLiteral("folio")).toVariant().toLongLong();
  EXPECT_GT(folio, 0);
  const QByteArray xml = Emisora.Valor(QStringLiteral("SELECT Body FROM StorageBoleta WHERE Folio = %1").arg(folio)).toByteArray();
  // The stored XML carries that RUT in DTE form, with its check digit.
  EXPECT_TRUE(xml.contains("<RUTRecep>66666666-6</RUTRecep>")) << xml.left(2000).toStdString();
}

TEST_F(EmisionBus, TheReadmeExampleIssuesAnInvoice) {
  // Captures only the README's first python block, as in the AutomatizacionBus test of the same
  // example.
  const QString readme = QString::fromUtf8(readFile(kReadme));
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("```python\n(.*?)```"),
                                                       QRegularExpression::DotMatchesEverythingOption)
                                        .match(readme);
  ASSERT_TRUE(m.hasMatch());
  const QString ejemplo = TInstalacion::Una().Raiz.filePath(QStringLiteral("ejemplo-emision.py"));
  writeFile(ejemplo, m.captured(1).toUtf8());
  QProcessEnvironment extra;
  extra.insert(QStringLiteral("VORELIN_EJEMPLO"), ejemplo);
  const TCorridaEmision r = ServirA(QStringLiteral("ejemplo"), extra);
  // The last invoice of lookup kind 7, the one the example issued, or {0, 0} when none exists.
  const auto [id, folio] = [&] {
    QSqlQuery q(Emisora.Db());
    q.exec(QStringLiteral("SELECT factura_id, factura_folio FROM facturas WHERE factura_tipo_lookup_id = 7 "
                          "ORDER BY factura_id DESC LIMIT 1"));
    return q.next() ? std::pair<int, int64_t>{q.value(0).toInt(), q.value(1).toLongLong()}
                    : std::pair<int, int64_t>{0, 0};
  }();
  EXPECT_TRUE(r.Salida.contains(QStringLiteral("líneas: 1"))) << r.Salida.toStdString();
  // The example prints the folio it got, which must match the stored one.
  EXPECT_TRUE(r.Salida.contains(QStringLiteral("emitida con folio %1").arg(folio))) << r.Salida.toStdString();
}

// A second program on the same database: this binary, started by a private bus's activation with
// VORELIN_TEST_SERVIDOR_AUXILIAR, serves the issuing configuration until FinalizarSesion.
TEST(ServidorAuxiliar, ServesUntilFinalizarSesion) {
  // Runs only when started by the activation file that TwoServersOnOneDatabaseNeverShareAFolio
  // writes; in a normal run it is skipped.
  if (qEnvironmentVariableIsEmpty("VORELIN_TEST_SERVIDOR_AUXILIAR"))
    GTEST_SKIP() << "started by TwoServersOnOneDatabase";
  const TFakeSII fake = fakeSII();
  EstablecerDestinoPrueba(THttpDestinoPrueba{{TFakeSII::ConectarA(fake.Port)}, fake.CaFile()});
  TMainDataModule dm;
  // Serves until the client's FinalizarSesion, then resets the mode and the destination, as
  // ServirA does.
  EXPECT_EQ(EjecutarAutomatizacion(*qApp, dm), 0);
  EstablecerModoAutomatizacion(false);
  EstablecerDestinoPrueba(std::nullopt);
}

// Two automation servers (two processes, each on a bus of its own) issue 50 invoices each at the
// same time on one database: every invoice gets a folio of its own and is uploaded once.
TEST_F(EmisionBus, TwoServersOnOneDatabaseNeverShareAFolio) {
  constexpr int kPorServidor = 50;
  const TInstalacion& i = TInstalacion::Una();
  const QString servicios = i.Raiz.filePath(QStringLiteral("auxiliar/dbus-1/services"));
  QDir().mkpath(servicios);
  // The activation file runs this binary through env, with the marker variable and a gtest filter,
  // so each bus starts a copy that runs only ServidorAuxiliar.
  writeFile(servicios + QStringLiteral("/cl.tarquelle.VorelinSrv.service"),
            QStringLiteral("[D-BUS Service]\nName=cl.tarquelle.VorelinSrv\nExec=/usr/bin/env "
                           "VORELIN_TEST_SERVIDOR_AUXILIAR=1 %1 --gtest_filter=ServidorAuxiliar.*\n")
                .arg(QCoreApplication::applicationFilePath())
                .toUtf8());
  const QString conf = i.Raiz.filePath(QStringLiteral("auxiliar/bus.conf"));
  // The same policy as the AutomatizacionBus config, without the other-user rule, with the
  // auxiliary services folder as servicedir.
  writeFile(conf, QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig>\n  <type>session</type>\n  <keep_umask/>\n"
                                 "  <listen>unix:tmpdir=/tmp</listen>\n  <auth>EXTERNAL</auth>\n"
                                 "  <servicedir>%1</servicedir>\n"
                                 "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                 "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n"
                                 "</busconfig>\n")
                      .arg(servicios)
                      .toUtf8());
  const qint64 registro = TamanoRegistro(Emisora.Fake);
  // Counted first, so the checks below allow for invoices left by earlier tests.
  const int antes = Emisora.Valor(QStringLiteral("SELECT COUNT(*) FROM facturas WHERE factura_tipo_lookup_id = 7")).toInt();
  std::vector<std::unique_ptr<QProcess>> corridas;
  // Both runs start before either is waited for, so the two servers issue at the same time. Each
  // dbus-run-session has its own bus and activates its own server.
  for (const char* id : {"A", "B"}) {
    QProcessEnvironment env = Entorno();
    env.insert(QStringLiteral("VORELIN_USUARIO"), kUsuarios[0].Nombre);
    env.insert(QStringLiteral("VORELIN_CLAVE"), kUsuarios[0].Clave);
    env.insert(QStringLiteral("VORELIN_CONFIGURACION"), kEmisora);
    // The batch size and a per-run id reach the lote scenario through the environment.
    env.insert(QStringLiteral("VORELIN_LOTE"), QString::number(kPorServidor));
    env.insert(QStringLiteral("VORELIN_LOTE_ID"), QString::fromLatin1(id));
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->start(QStringLiteral("dbus-run-session"), {QStringLiteral("--config-file=") + conf, QStringLiteral("--"), kPython,
                                                  kScriptEmision, QStringLiteral("lote")});
    corridas.push_back(std::move(p));
  }
  QSet<int64_t> folios;
  for (auto& p : corridas) {
    // Waits up to 900000 ms, 15 minutes, for each run.
    ASSERT_TRUE(p->waitForFinished(900000));
    const QString salida = QString::fromUtf8(p->readAllStandardOutput()) + QString::fromUtf8(p->readAllStandardError());
    EXPECT_EQ(p->exitCode(), 0) << salida.toStdString();
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("RESULTADO (.*)")).match(salida);
    ASSERT_TRUE(m.hasMatch()) << salida.toStdString();
    const QJsonArray a = QJsonDocument::fromJson(m.captured(1).toUtf8()).array();
    EXPECT_EQ(a.size(), kPorServidor);
    for (const QJsonValue& v : a) {
      EXPECT_EQ(v.toObject().value(QStringLiteral("mensaje")).toString(), QString());
      // Folios from both runs go into one set, so any folio shared between servers collapses and
      // the size check below catches it.
      folios.insert(v.toObject().value(QStringLiteral("Folio")).toVariant().toLongLong());
    }
  }
  EXPECT_EQ(folios.size(), 2 * kPorServidor);
  EXPECT_EQ(Emisora.Valor(QStringLiteral("SELECT COUNT(*) FROM facturas WHERE factura_tipo_lookup_id = 7")).toInt(),
            antes + 2 * kPorServidor);
  // Distinct folios are counted over every kind-7 invoice, so this check also shows that no new
  // folio repeats an older one.
  EXPECT_EQ(Emisora.Valor(QStringLiteral("SELECT COUNT(DISTINCT factura_folio) FROM facturas WHERE "
                                         "factura_tipo_lookup_id = 7"))
                .toInt(),
            antes + 2 * kPorServidor);
  // Each folio reached the SII once.
  QMap<QString, int> subidas;
  for (const QJsonObject& e : LeerRegistro(Emisora.Fake, registro, Emisora.Certificado.Cn)) {
    if (e.value(QStringLiteral("endpoint")).toString() != QLatin1String("DTEUpload")) continue;
    // Each upload's revision lists its DTEs; each listed folio is counted by its string form.
    for (const QJsonValue& d : e.value(QStringLiteral("revision")).toObject().value(QStringLiteral("dtes")).toArray())
      ++subidas[d.toObject().value(QStringLiteral("folio")).toString()];
  }
  // Exactly 100 folios reached the fake, and the loop below checks that each arrived once.
  EXPECT_EQ(subidas.size(), 2 * kPorServidor);
  for (const int64_t f : folios) EXPECT_EQ(subidas.value(QString::number(f)), 1) << f;
}

}  // namespace
}  // namespace vorelin::test
