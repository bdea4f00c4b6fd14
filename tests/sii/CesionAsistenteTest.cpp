// The credit-assignment wizard's rules without widgets: page gating, the AEC and its upload to
// the fake SII's registry with the track id stored in the test database, the upload's failures,
// and the entry from the document list with the registry queries of an assigned invoice.

#include "sii/PresentadorCesion.h"

#include "core/VorelinTypes.h"
#include "db/DAOFactura.h"
#include "model/DocumentoElectronicoXML.h"
#include "model/FactoryDocumento.h"
#include "platform/dialogs/Dialogos.h"
#include "sii/CesionPrueba.h"
#include "sii/SII_AEC.h"
#include "sii/windows/SesionGuionada.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// Drives TPresentadorCesion, the credit-assignment wizard, page by page without widgets: picker,
// editor and email rule come from a scripted IServiciosCesion, and dialogs are recorded. Tests
// enter welcome, assignee, declaration, generated and upload in order, reading the enabled buttons
// and texts after each step. In-memory operations test the page rules with no store or SII; the
// store fixtures use the real operations against a fake SII whose registry records requests, so
// uploads, logins and queries can be counted. PrepararCesion is tested for its refusals and for
// assigned invoices, which query the registry; the fixed clock kAhora gives copy names a known
// timestamp.
const QDateTime kAhora(QDate(2024, 5, 20), QTime(11, 22, 33));

// The company picker, the company editor and the address rule as the tests script them.
class TServiciosGuionados : public IServiciosCesion {
 public:
  // Handed out by moving, so each pick leaves it null; tests set it again before every
  // SeleccionarCesionario.
  std::unique_ptr<TEmpresa> Elegida;
  // By default the editor is refused, as if cancelled.
  std::function<bool(const TEmpresa&)> Editar = [](const TEmpresa&) { return false; };
  // Each request in call order: "title / instruction" for the picker, "editar <RUT>" for the
  // editor.
  QStringList Pedidos;

  std::unique_ptr<TEmpresa> SeleccionarEmpresa(const QString& Titulo, const QString& Instruccion) override {
    Pedidos << Titulo + QStringLiteral(" / ") + Instruccion;
    return std::move(Elegida);
  }
  bool EditarEmpresa(const TEmpresa& Empresa) override {
    Pedidos << QStringLiteral("editar %1").arg(Empresa.Rut());
    return Editar(Empresa);
  }
  bool EmailValido(const QString& Direccion) override {
    // Requires exactly one "@", no whitespace, and a domain of at least two dot-separated
    // non-empty labels; an address followed by "\r\n" and a header line fails because \r and \n
    // count as whitespace.
    static const QRegularExpression correo(QStringLiteral("^[^@\\s]+@[^@\\s.]+(\\.[^@\\s.]+)+$"));
    return correo.match(Direccion).hasMatch();
  }
};

class TServiciosEnUso {
 public:
  // Installs S for this object's lifetime and puts back whatever was installed before, even null.
  explicit TServiciosEnUso(IServiciosCesion& S) : FAnterior(EstablecerServiciosCesion(&S)) {}
  ~TServiciosEnUso() { EstablecerServiciosCesion(FAnterior); }

 private:
  IServiciosCesion* FAnterior;
};

// What the tests share: dialogs and services scripted, the notification address of the user.
template <class Base>
class TAsistenteBase : public Base {
 protected:
  // The user gets a notification address and is made legal representative; TearDown undoes both
  // before the base fixture tears down.
  void SetUp() override {
    Base::SetUp();
    this->E.Usuario->Email = QStringLiteral("jperez@prueba.cl");
    this->E.Usuario->RepresentanteLegal = true;
  }
  void TearDown() override {
    this->E.Usuario->Email.clear();
    this->E.Usuario->RepresentanteLegal = false;
    Base::TearDown();
  }
  // A session that logs in against the fake SII.
  std::unique_ptr<TPresentadorAuthSii> SesionReal() {
    // The recorded pause is shared with the operations built from Pausa in the store tests.
    return std::make_unique<TPresentadorAuthSii>(*this->E.Usuario, Pausa);
  }
  // A session whose authenticator answers what Respuestas holds, without network.
  std::unique_ptr<TPresentadorAuthSii> SesionGuionada(const QStringList& Respuestas) {
    // No pause between attempts, and the answers come from Respuestas with no network.
    auto auth = std::make_unique<TAutenticadorGuionado>(*this->E.Usuario, std::make_shared<TSinPausa>());
    auth->Respuestas = Respuestas;
    return std::make_unique<TPresentadorAuthSii>(
        std::make_unique<TSII_Session>(*this->E.Usuario, std::move(auth)));
  }
  // Through the first four pages with the assignee chosen and the declaration accepted.
  void HastaGenerado(TPresentadorCesion& P) {
    P.EntrarPagina(TPaginaCesion::Bienvenida);
    P.EntrarPagina(TPaginaCesion::Cesionario);
    // Set just before picking, because the picker moves Elegida out.
    Servicios.Elegida = EmpresaCesionaria();
    P.SeleccionarCesionario();
    ASSERT_TRUE(P.Botones().Siguiente) << P.ProblemasCesionario().join(QLatin1Char(' ')).toStdString();
    P.EntrarPagina(TPaginaCesion::Declaracion);
    P.SetDeclaracionAceptada(true);
    ASSERT_TRUE(P.Botones().Siguiente);
    P.EntrarPagina(TPaginaCesion::Generado);
  }

  // Declaration order matters: Servicios and Dialogos exist before their installers, and in
  // reverse destruction the installers restore the earlier services before the objects they point
  // at are destroyed.
  std::shared_ptr<TPausaRegistrada> Pausa = std::make_shared<TPausaRegistrada>();
  TServiciosGuionados Servicios;
  TServiciosEnUso UsoServicios{Servicios};
  TDialogosGuionados Dialogos;
  TDialogosEnUso UsoDialogos{Dialogos};
};

using AsistenteTest = TAsistenteBase<EntornoCesionFixture>;
using AsistenteAlmacenTest = TAsistenteBase<CesionFixture>;

// Operations that touch neither the store nor the SII.
TOperacionesCesion OperacionesEnMemoria(const QString& Carpeta) {
  // GenerarAEC writes a fixed "<AEC/>" and reports success; Enviar returns status 0 and an id
  // above the 32-bit signed range; storing the track id does nothing; the folder and clock are the
  // caller's.
  TOperacionesCesion ops;
  ops.LeerEmpresa = [](int32_t) { return std::make_unique<TEmpresa>(); };
  ops.GenerarAEC = [](const TDocumento&, const TEmpresa&, const QString& Archivo) {
    writeFile(Archivo, "<AEC/>");
    return true;
  };
  ops.Enviar = [](const QString&, const QString&, const TProgresoEnvioCesion&) {
    TResultadoEnvioCesion r;
    r.Estado = 0;
    r.IdentificadorEnvio = 4000000001;
    return r;
  };
  ops.GuardarTrackIDCesion = [](const TDocumento&, int32_t, int64_t) {};
  ops.CarpetaCesiones = [Carpeta] { return Carpeta; };
  ops.Ahora = [] { return kAhora; };
  return ops;
}

// An invoice of folio 60 from the assigning company to its debtor, kept only in memory.
std::unique_ptr<TDocumento> FacturaEnMemoria() {
  RegistrarClasesDocumento();
  auto d = CrearDocumento(tdFacturaElectronica);
  d->SetEmisor(EmpresaCedente());
  d->SetCliente(EmpresaDeudora());
  d->SetNumeroDeFolio(60);
  return d;
}

// Each page's Next is enabled exactly when its input is valid.
TEST_F(AsistenteTest, EachPageEnablesNextOnlyForValidInput) {
  QTemporaryDir carpeta;
  // A scripted session with no answers is enough here, since no page of this test uploads
  // anything.
  auto sesion = SesionGuionada({});
  auto factura = FacturaEnMemoria();
  TOperacionesCesion ops = OperacionesEnMemoria(carpeta.path());
  // No assignee is passed, so the assignee page starts empty and shows "<Vacío>".
  TPresentadorCesion p(*sesion, *E.Usuario, *E.Setup, *factura, nullptr, ops);
  EXPECT_EQ(p.Titulo(),
            QString::fromUtf8("Cesión de Crédito de Documentos Electrónicos - Factura electrónica N° 60"))
      << p.Titulo().toStdString();

  p.EntrarPagina(TPaginaCesion::Bienvenida);
  EXPECT_FALSE(p.Botones().Atras);
  EXPECT_TRUE(p.Botones().Siguiente);

  // The assignee page.
  p.EntrarPagina(TPaginaCesion::Cesionario);
  EXPECT_FALSE(p.Botones().Siguiente);
  EXPECT_EQ(p.ValoresCesionario().RazonSocial, QString::fromUtf8("<Vacío>"));
  // Returns a copy of the eligible assignee with one field changed by cambiar.
  auto con = [](auto cambiar) {
    auto e = EmpresaCesionaria();
    cambiar(*e);
    return e;
  };
  struct TCaso {
    const char* nombre;
    std::unique_ptr<TEmpresa> empresa;
    const char* problema;  // null: eligible
  };
  // The cases are applied in order to the same presenter, so the last, eligible one leaves it
  // chosen for the pages that follow.
  TCaso casos[] = {
      {"ninguno", nullptr, "· Cesionario no seleccionado"},
      {"la propia empresa", EmpresaCedente(), "· No se puede seleccionar el cedente como cesionario"},
      {"el deudor", EmpresaDeudora(), "· No se puede ceder el crédito del documento al deudor"},
      {"sin correo", con([](TEmpresa& e) { TModificaEmpresa::AsignaEmail(e, QStringLiteral("  ")); }),
       "· Correo electrónico del Cesionario no asignado"},
      {"correo inválido",
       con([](TEmpresa& e) { TModificaEmpresa::AsignaEmail(e, QStringLiteral("op@@factoring")); }),
       "· El correo electrónico del cesionario es inválido"},
      {"sin teléfono", con([](TEmpresa& e) { TModificaEmpresa::AsignaFono(e, QString()); }),
       "· Teléfono del cesionario no asignado"},
      {"RUT inválido", con([](TEmpresa& e) { TModificaEmpresa::AsignaRUT(e, 0); }),
       "· El RUT del cesionario no es válido"},
      {"elegible", EmpresaCesionaria(), nullptr},
  };
  for (TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The presenter takes each company; after the move, c.empresa is null.
    p.AsignarCesionario(std::move(c.empresa));
    EXPECT_EQ(p.Botones().Siguiente, c.problema == nullptr);
    if (c.problema) {
      EXPECT_TRUE(p.ProblemasCesionario().contains(QString::fromUtf8(c.problema)))
          << p.ProblemasCesionario().join(QLatin1Char('|')).toStdString();
    }
  }
  const auto v = p.ValoresCesionario();
  EXPECT_EQ(v.Rut, QStringLiteral("96.555.555-2"));
  EXPECT_EQ(v.RazonSocial, QString::fromUtf8("Factoring Ñandú & Cía. <Ltda>"));
  EXPECT_EQ(v.Direccion, QString::fromUtf8("Huérfanos 1160, piso 8"));
  EXPECT_EQ(v.Telefono, QStringLiteral("+56 2 2999 0000"));

  // Chosen with the picker: an ineligible company is named with its problems.
  Servicios.Elegida = EmpresaDeudora();
  // The debtor chosen through the picker gives one "not eligible" dialog listing its problems, and
  // Next stays off.
  p.SeleccionarCesionario();
  EXPECT_EQ(
      Servicios.Pedidos.value(0),
      QString::fromUtf8("Seleccionar Cesionario / Seleccione la institución a la cual cederá el crédito"));
  ASSERT_EQ(Dialogos.Solicitudes().size(), 1);
  EXPECT_EQ(Dialogos.Solicitudes()[0].InstruccionPrincipal, QStringLiteral("Cesionario no elegible"));
  EXPECT_EQ(Dialogos.Solicitudes()[0].Contenido,
            QString::fromUtf8(
                "Esta empresa parece tener datos incorrectos o incompletos:\n\n· No se puede ceder el "
                "crédito del documento al deudor"));
  EXPECT_EQ(
      Dialogos.Solicitudes()[0].Pie,
      QStringLiteral("Puede editar estos datos seleccionando Empresas en el menú principal de Vorelin"));
  EXPECT_FALSE(p.Botones().Siguiente);
  // Picking the eligible company afterwards re-enables Next.
  Servicios.Elegida = EmpresaCesionaria();
  p.SeleccionarCesionario();
  EXPECT_TRUE(p.Botones().Siguiente);

  // The declaration page: the user's address, the text; Next with the box ticked and a valid address.
  p.EntrarPagina(TPaginaCesion::Declaracion);
  EXPECT_EQ(p.EmailNotificacion(), QStringLiteral("jperez@prueba.cl"));
  EXPECT_TRUE(p.TextoDeclaracion().contains(
      QString::fromUtf8("del cesionario Factoring Ñandú & Cía. <Ltda>, RUT 96.555.555-2")));
  EXPECT_FALSE(p.Botones().Siguiente);
  struct TDeclaracion {
    bool marcada;
    const char* correo;
    bool siguiente;
  };
  // Next needs both the ticked box and an address accepted by the rule: an unticked box, a cut
  // address, blanks or an added header line all keep it off.
  for (const TDeclaracion& d :
       {TDeclaracion{false, "jperez@prueba.cl", false}, TDeclaracion{true, "jperez@prueba.cl", true},
        TDeclaracion{true, "jperez@", false}, TDeclaracion{true, "   ", false},
        TDeclaracion{true, "a@b.cl\r\nBcc: x@y.cl", false}}) {
    SCOPED_TRACE(d.correo);
    p.SetDeclaracionAceptada(d.marcada);
    p.SetEmailNotificacion(QString::fromUtf8(d.correo));
    EXPECT_EQ(p.Botones().Siguiente, d.siguiente);
  }
  // Without an address rule installed no address passes, and the reason is kept.
  {
    // With no services installed the address is refused; the real services are put back by hand,
    // before the fixture's installer would restore them at its end.
    EstablecerServiciosCesion(nullptr);
    p.SetEmailNotificacion(QStringLiteral("jperez@prueba.cl"));
    EXPECT_FALSE(p.Botones().Siguiente);
    EXPECT_TRUE(p.MotivoEmailInvalido().contains(QString::fromUtf8("no está disponible")));
    EstablecerServiciosCesion(&Servicios);
  }

  // The generated page: Next only after the file was written.
  struct TGenerado {
    const char* nombre;
    std::function<bool(const TDocumento&, const TEmpresa&, const QString&)> generar;
    bool siguiente;
    const char* texto;
  };
  // Each variant gets its own presenter with the assignee given up front, so it goes straight to
  // the generated page.
  const TGenerado generados[] = {
      {"generado", ops.GenerarAEC, true, "El documento ya ha sido generado"},
      {"datos incompletos", [](const TDocumento&, const TEmpresa&, const QString&) { return false; }, false,
       "Información de Cesionario o Cedente incompleta"},
      {"falla",
       [](const TDocumento&, const TEmpresa&, const QString&) -> bool {
         // A thrown certificate error is shown in the page text and does not enable Next.
         throw EVorelinCertificadoNoEncontrado(
             QStringLiteral("No hay certificado digital para el rut 7.880.442-4"));
       },
       false, "No hay certificado digital"},
  };
  for (const TGenerado& g : generados) {
    SCOPED_TRACE(g.nombre);
    // A copy of the in-memory operations with only the generator replaced.
    TOperacionesCesion o = ops;
    o.GenerarAEC = g.generar;
    TPresentadorCesion q(*sesion, *E.Usuario, *E.Setup, *factura, EmpresaCesionaria().get(), o);
    q.EntrarPagina(TPaginaCesion::Generado);
    EXPECT_EQ(q.Botones().Siguiente, g.siguiente);
    EXPECT_TRUE(q.TextoGenerado().contains(QString::fromUtf8(g.texto))) << q.TextoGenerado().toStdString();
  }
  // No file name is set until the generated page is entered; it then joins the folder, the
  // issuer's RUT and folio 60.
  EXPECT_EQ(p.Archivo(), QString());
  p.EntrarPagina(TPaginaCesion::Generado);
  EXPECT_EQ(p.Archivo(), carpeta.path() + QStringLiteral("/cesion-97975000-5_60.xml"));
}

// The AEC's copy in "Envíos" never replaces a file there: neither the invoice's own envelope
// copy nor an earlier copy of the AEC made in the same second.
TEST_F(AsistenteTest, AECCopyNeverReplacesAStoredCopy) {
  auto factura = FacturaEnMemoria();
  // Folio 61 keeps these copy names apart from the folio 60 invoice of the other tests.
  factura->SetNumeroDeFolio(61);
  QTemporaryDir trabajo;
  const QString aec = trabajo.filePath(QStringLiteral("cesion.xml"));
  writeFile(aec, "<AEC>1</AEC>");
  QDir().mkpath(CarpetaEnvios());
  const QString envio = CarpetaEnvios() + QStringLiteral("/envio-97975000-5-33-61.xml");
  // The envelope copy and the AEC copies share a folder; the base name ends with kAhora written as
  // year, month, day, hour, minute and second digits.
  const QString base = CarpetaEnvios() + QStringLiteral("/cesion-97975000-5-33-61-20240520112233");
  writeFile(envio, "<EnvioDTE/>");

  const QString primera = GuardarCopiaCesion(*factura, aec, kAhora);
  writeFile(aec, "<AEC>2</AEC>");
  // Two copies made in the same second: the second gets "-1" added rather than replacing the
  // first, and the envelope copy keeps its content.
  const QString segunda = GuardarCopiaCesion(*factura, aec, kAhora);
  EXPECT_EQ(primera, base + QStringLiteral(".xml"));
  EXPECT_EQ(segunda, base + QStringLiteral("-1.xml"));
  EXPECT_EQ(readFile(primera), QByteArray("<AEC>1</AEC>"));
  EXPECT_EQ(readFile(segunda), QByteArray("<AEC>2</AEC>"));
  EXPECT_EQ(readFile(envio), QByteArray("<EnvioDTE/>"));

  // A file that cannot be read is an error, and leaves no copy.
  EXPECT_THROW((void)GuardarCopiaCesion(*factura, trabajo.filePath(QStringLiteral("no-existe.xml")),
                                        kAhora.addSecs(1)),
               Exception);
  // The failed copy was asked one second later, so no file of that second may exist.
  EXPECT_FALSE(QFile::exists(CarpetaEnvios() + QStringLiteral("/cesion-97975000-5-33-61-20240520112234.xml")));
  // Files in CarpetaEnvios are removed by hand; only trabajo is a temporary folder.
  for (const QString& f : {envio, primera, segunda}) QFile::remove(f);
}

// The whole road against the store and the fake SII's registry, which checks the AEC it gets.
TEST_F(AsistenteAlmacenTest, WizardAssignsTheInvoiceAndStoresTheTrackId) {
  auto factura = GuardarFactura(DTEFirmadoComoAlmacenado());
  ASSERT_TRUE(factura);
  // The invoice's own envelope copy stays as it is.
  QDir().mkpath(CarpetaEnvios());
  const QString copiaEnvio = CarpetaEnvios() + QStringLiteral("/envio-97975000-5-33-60.xml");
  writeFile(copiaEnvio, "<EnvioDTE/>");
  auto sesion = SesionReal();
  // Real operations against the store and the fake SII; only the clock is fixed, so the copy's
  // name can be predicted.
  TOperacionesCesion ops = OperacionesReales(conn(), *E.Usuario, *E.Setup, Pausa);
  ops.Ahora = [] { return kAhora; };
  TPresentadorCesion p(*sesion, *E.Usuario, *E.Setup, *factura, nullptr, ops);
  QList<QPair<int64_t, int64_t>> progreso;
  int eventos = 0;
  // Counts calls to ProcesarEventos; the upload must call it at least once.
  p.ProcesarEventos = [&] { ++eventos; };

  // Every file under the base and temporary folders, sorted, so the files added during the test
  // can be found by comparison.
  auto listar = [&] {
    QStringList r;
    for (const QString& d : {E.CarpetaBase, E.CarpetaTemporal}) {
      QDirIterator it(d, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
      while (it.hasNext()) r << it.next();
    }
    r.sort();
    return r;
  };
  const QStringList antes = listar();
  // Generation and upload are logged at trace level into a ring buffer of 4000 messages, which are
  // searched for secrets afterwards; the earlier logger is put back after the upload.
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4000);
  auto anterior = spdlog::default_logger();
  auto captura = std::make_shared<spdlog::logger>("captura", sink);
  captura->set_level(spdlog::level::trace);
  spdlog::set_default_logger(captura);

  HastaGenerado(p);
  ASSERT_TRUE(p.AECGenerado()) << p.TextoGenerado().toStdString();
  const QString archivo = E.CarpetaBase + QStringLiteral("/Cesiones/cesion-97975000-5_60.xml");
  EXPECT_EQ(p.Archivo(), archivo);
  // Entering the upload page logs in and uploads before it returns, so the results can be read
  // right away.
  p.EntrarPagina(TPaginaCesion::Envio);
  spdlog::set_default_logger(anterior);

  EXPECT_EQ(p.TextoFalla(), QString());
  EXPECT_TRUE(p.EnvioFinalizado());
  EXPECT_EQ(p.EtiquetaSesion(), QString::fromUtf8("Sesión iniciada con éxito."));
  EXPECT_EQ(p.EtiquetaEnvio(), QString::fromUtf8("Envío finalizado correctamente."));
  const TBotonesCesion b = p.Botones();
  EXPECT_TRUE(b.Finalizar);
  EXPECT_FALSE(b.Cancelar);
  EXPECT_FALSE(b.Atras);
  EXPECT_GT(eventos, 0);
  EXPECT_EQ(p.BarraPosicion(), p.BarraMaximo());

  // The registry got the Part's fields in order and accepted the file after its own checks.
  const QList<QJsonObject> subida = Registro(QStringLiteral("RTCAnotEnvio"));
  // Exactly one upload, with the multipart fields in this order and the notification address as
  // entered.
  ASSERT_EQ(subida.size(), 1);
  EXPECT_EQ(
      subida[0][QStringLiteral("campos")].toArray(),
      QJsonArray({QStringLiteral("rutSender"), QStringLiteral("dvSender"), QStringLiteral("rutCompany"),
                  QStringLiteral("dvCompany"), QStringLiteral("emailNotif"), QStringLiteral("archivo")}));
  EXPECT_EQ(subida[0][QStringLiteral("valores")][QStringLiteral("emailNotif")].toString(),
            QStringLiteral("jperez@prueba.cl"));
  EXPECT_EQ(subida[0][QStringLiteral("revision")][QStringLiteral("motivo")].toString(),
            QStringLiteral("recibido"));
  const qint64 trackId =
      subida[0][QStringLiteral("respuesta")][QStringLiteral("trackid")].toVariant().toLongLong();
  EXPECT_EQ(p.IdentificadorEnvio(), trackId);
  // An id above 2147483647 shows that it is stored and read back without being cut to 32 bits.
  EXPECT_GT(trackId, 2147483647);

  // The track id is stored with the assignment and read back with the invoice.
  EXPECT_EQ(scalar(QStringLiteral("SELECT CONCAT(facturas_factura_id, '/', cesion_track_id, '/', "
                                  "cesion_rut_cesionario) FROM cesiones"))
                .toString(),
            QStringLiteral("%1/%2/96555555").arg(factura->ID()).arg(trackId));
  // The invoice read back from the store must carry the same track id in its DTE.
  auto leida = LeerFactura(conn(), factura->ID(), false);
  ASSERT_TRUE(leida && leida->RefDTE());
  EXPECT_EQ(leida->RefDTE()->TrackIDCesionElectronica(), trackId);

  // Files: the AEC in Cesiones and its copy in Envíos under a name of its own; the envelope copy
  // untouched; no key or any other file.
  const QStringList despues = listar();
  QStringList nuevos;
  for (const QString& f : despues)
    if (!antes.contains(f)) nuevos << f;
  // Exactly two new files: the AEC in Cesiones and its copy in Envíos, which has the same bytes.
  ASSERT_EQ(nuevos.size(), 2) << nuevos.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(nuevos[0], archivo);
  EXPECT_EQ(nuevos[1], CarpetaEnvios() + QStringLiteral("/cesion-97975000-5-33-60-20240520112233.xml"));
  EXPECT_EQ(readFile(nuevos[1]), readFile(archivo));
  EXPECT_EQ(readFile(copiaEnvio), QByteArray("<EnvioDTE/>"));

  // No token in the log.
  QString todo;
  for (const std::string& l : sink->last_formatted()) todo += QString::fromStdString(l);
  // Every token the fake SII handed out must be absent from the log, and no private key either.
  for (const QJsonObject& o : Registro(QStringLiteral("GetTokenFromSeed"))) {
    const QString token = o[QStringLiteral("token_entregado")].toString();
    ASSERT_FALSE(token.isEmpty());
    EXPECT_FALSE(todo.contains(token));
  }
  EXPECT_FALSE(todo.contains(QStringLiteral("PRIVATE KEY")));
  EXPECT_TRUE(Dialogos.Solicitudes().isEmpty());

  // Generating again writes the file of the same name anew.
  const QByteArray primero = readFile(archivo);
  // Entering the generated page again rewrites the same file with different bytes, and Cesiones
  // still holds one file.
  p.EntrarPagina(TPaginaCesion::Generado);
  EXPECT_TRUE(p.AECGenerado());
  EXPECT_NE(readFile(archivo), primero);
  EXPECT_EQ(QDir(E.CarpetaBase + QStringLiteral("/Cesiones")).entryList(QDir::Files).size(), 1);
}

// The upload step's outcomes: only an accepted upload offers Finish, nothing refused is stored,
// and every failure is said on the page.
TEST_F(AsistenteAlmacenTest, UploadFailuresAreShownAndStoreNothing) {
  auto factura = GuardarFactura(DTEFirmadoComoAlmacenado());
  ASSERT_TRUE(factura);
  // finalizado and subido say whether the upload ended and reached the registry, falla is text the
  // page must show, log is an optional entry of the log, and guardadas is the expected number of
  // rows in cesiones.
  struct TCaso {
    const char* nombre;
    const char* escenario;
    std::function<void(TPresentadorCesion&)> antes;
    bool finalizado;
    bool subido;
    const char* falla;
    const char* log;
    int64_t guardadas;
  };
  // Each scenario scripts the fake SII's answers: a refused status, HTTP 500, an HTML body,
  // acceptance without a track id, five refused logins, or no script with an invalid address.
  const TCaso casos[] = {
      {"esquema rechazado",
       R"({"RTCAnotEnvio": [{"status": 7}]})",
       {},
       false,
       true,
       "Esquema inválido (error en documento XML)",
       nullptr,
       0},
      {"servidor caído",
       R"({"RTCAnotEnvio": [{"http": 500, "cuerpo": "caído"}]})",
       {},
       false,
       true,
       "El documento electrónico no ha sido recibido por el SII:<br><br>Error en el Servidor (500",
       nullptr,
       0},
      {"respuesta HTML",
       R"({"RTCAnotEnvio": [{"html": true}]})",
       {},
       false,
       true,
       "Error en el Servidor (200",
       nullptr,
       0},
      {"aceptado sin TRACKID",
       R"({"RTCAnotEnvio": [{"status": 0, "trackid": null}]})",
       {},
       true,
       true,
       "no informó un identificador de envío",
       "No se pudo obtener identificador de envío",
       0},
      {"sesión rechazada",
       R"({"GetTokenFromSeed": [{"estado": "11"}, {"estado": "11"}, {"estado": "11"}, {"estado": "11"}, {"estado": "11"}]})",
       {},
       false,
       false,
       "",
       nullptr,
       0},
      {"correo cambiado a uno inválido", "{}",
       [](TPresentadorCesion& p) { p.SetEmailNotificacion(QStringLiteral("no-es-un-correo")); }, false, false,
       "La dirección de correo electrónico de notificación no es válida: no-es-un-correo", nullptr, 0},
  };
  // One logged-in session for the cases that get as far as the upload.
  auto conectada = SesionReal();
  // One login is shared by every case that reaches the upload.
  ASSERT_TRUE(conectada->IniciarSesion());
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Only the refused-session case uses a new, not logged-in session, so its five refused logins
    // stop it before any upload.
    const bool rechazada = QString::fromUtf8(c.nombre) == QString::fromUtf8("sesión rechazada");
    // Each case starts from the registry's current position and with no dialogs recorded, so the
    // counts below belong to that case.
    Desde = E.PosicionRegistro();
    Dialogos.Limpiar();
    auto nueva = rechazada ? SesionReal() : nullptr;
    TOperacionesCesion ops = OperacionesReales(conn(), *E.Usuario, *E.Setup, Pausa);
    TPresentadorCesion p(rechazada ? *nueva : *conectada, *E.Usuario, *E.Setup, *factura, nullptr, ops);
    HastaGenerado(p);
    ASSERT_TRUE(p.AECGenerado());
    // The scenario is installed after generation, so it only affects what the upload step asks.
    E.Escenario(QJsonDocument::fromJson(QByteArray(c.escenario)).object());
    // antes runs on the upload step's inputs, as in the case that changes the address to an
    // invalid one after generation.
    if (c.antes) c.antes(p);
    p.EntrarPagina(TPaginaCesion::Envio);
    EXPECT_EQ(p.EnvioFinalizado(), c.finalizado);
    EXPECT_EQ(p.Botones().Finalizar, c.finalizado);
    EXPECT_EQ(p.Botones().Cancelar, !c.finalizado);
    EXPECT_TRUE(p.TextoFalla().contains(QString::fromUtf8(c.falla))) << p.TextoFalla().toStdString();
    if (c.log) {
      EXPECT_TRUE(p.Log().contains(QString::fromUtf8(c.log))) << p.Log().join(QLatin1Char('|')).toStdString();
    }
    EXPECT_EQ(Registro(QStringLiteral("RTCAnotEnvio")).size(), c.subido ? 1 : 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM cesiones")).toLongLong(), c.guardadas);
    // Only the refused-session case fails to show the successful login label.
    EXPECT_EQ(p.EtiquetaSesion() == QString::fromUtf8("Sesión iniciada con éxito."), !rechazada);
  }

  // Accepted, but the assignment cannot be stored: said on the page and in a message, with the
  // track id to keep.
  Desde = E.PosicionRegistro();
  Dialogos.Limpiar();
  TPresentadorCesion p(*conectada, *E.Usuario, *E.Setup, *factura, nullptr,
                       OperacionesReales(conn(), *E.Usuario, *E.Setup, Pausa));
  HastaGenerado(p);
  // With the table renamed, the SII accepts the upload but the row cannot be written: the wizard
  // still ends, shows the track id to keep, and raises one error dialog.
  sql(QStringLiteral("RENAME TABLE cesiones TO cesiones_fuera"));
  p.EntrarPagina(TPaginaCesion::Envio);
  EXPECT_TRUE(p.EnvioFinalizado());
  ASSERT_GT(p.IdentificadorEnvio(), 0);
  EXPECT_TRUE(p.Log().value(0).startsWith(QStringLiteral("Error insertando rows: ")))
      << p.Log().join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(p.TextoFalla().contains(QString::number(p.IdentificadorEnvio())));
  ASSERT_EQ(Dialogos.Solicitudes().size(), 1);
  EXPECT_EQ(Dialogos.Solicitudes()[0].InstruccionPrincipal, QString::fromUtf8("Cesión no registrada"));
  EXPECT_EQ(Dialogos.Solicitudes()[0].Icono, TIconoDialogo::Error);
}

// --- Entry from the document list ----------------------------------------------------------------------

TEST_F(AsistenteAlmacenTest, EntryChecksTheInvoiceTheUserAndTheCompany) {
  auto factura = GuardarFactura(DTEFirmadoComoAlmacenado());
  ASSERT_TRUE(factura);
  // Each call to the factory makes a new session against the fake SII for PrepararCesion.
  const TCrearSesionCesion sesion = [&] { return CrearSesionSII(*E.Usuario, Pausa); };

  // A document without DTE, or one whose credit cannot be assigned.
  RegistrarClasesDocumento();
  auto papel = CrearDocumento(tdFactura);
  // A credit note given the invoice's DTE is still refused, by its document type.
  auto nota = CrearDocumento(tdNotaCreditoElectronica);
  nota->SetNumeroDeFolio(60);
  nota->AssignDTE(factura->RefDTE());
  struct TCaso {
    const char* nombre;
    const TDocumento* documento;
    const char* contenido;
  };
  const TCaso casos[] = {
      {"sin DTE", papel.get(), "no tiene un documento tributario electrónico"},
      {"nota de crédito", nota.get(), "Solo se puede ceder el crédito de facturas electrónicas"}};
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Dialogos.Limpiar();
    EXPECT_FALSE(PrepararCesion(*c.documento, conn(), *E.Usuario, *E.Setup, sesion));
    ASSERT_EQ(Dialogos.Solicitudes().size(), 1);
    EXPECT_TRUE(Dialogos.Solicitudes()[0].Contenido.contains(QString::fromUtf8(c.contenido)));
  }

  // Not a legal representative.
  Dialogos.Limpiar();
  // Without legal representation the entry stops with one dialog; the flag is set back for the
  // steps below.
  E.Usuario->RepresentanteLegal = false;
  EXPECT_FALSE(PrepararCesion(*factura, conn(), *E.Usuario, *E.Setup, sesion));
  ASSERT_EQ(Dialogos.Solicitudes().size(), 1);
  EXPECT_EQ(Dialogos.Solicitudes()[0].InstruccionPrincipal, QStringLiteral("Credenciales insuficientes"));
  E.Usuario->RepresentanteLegal = true;

  // Complete data: the wizard may open at once.
  Dialogos.Limpiar();
  // Complete data opens the wizard with no dialog at all.
  EXPECT_TRUE(PrepararCesion(*factura, conn(), *E.Usuario, *E.Setup, sesion));
  EXPECT_TRUE(Dialogos.Solicitudes().isEmpty());

  // The company's own data incomplete: the editor, once; refused, or accepted with the data still
  // incomplete, stops; accepted with the data completed, goes on.
  sql(QStringLiteral(
      "UPDATE empresas SET empresa_fono = '', empresa_email = 'sin-arroba' WHERE empresa_rut = 97975000"));
  // abre is PrepararCesion's expected result and mensajes the number of dialogs; in each case the
  // editor is asked exactly once.
  struct TEdicion {
    const char* nombre;
    std::function<bool(const TEmpresa&)> editar;
    bool abre;
    int mensajes;
  };
  const TEdicion ediciones[] = {
      {"editor cancelado", [](const TEmpresa&) { return false; }, false, 1},
      {"editor aceptado sin cambios", [](const TEmpresa&) { return true; }, false, 2},
      {"datos completados",
       [&](const TEmpresa&) {
         // The editor fills in the data in the store, so the check after editing sees it complete
         // and the entry goes on.
         sql(QStringLiteral(
             "UPDATE empresas SET empresa_fono = '22', empresa_email = 'a@b.cl' WHERE empresa_rut = "
             "97975000"));
         return true;
       },
       true, 1},
  };
  for (const TEdicion& e : ediciones) {
    SCOPED_TRACE(e.nombre);
    Dialogos.Limpiar();
    Servicios.Pedidos.clear();
    Servicios.Editar = e.editar;
    EXPECT_EQ(PrepararCesion(*factura, conn(), *E.Usuario, *E.Setup, sesion), e.abre);
    EXPECT_EQ(Servicios.Pedidos, QStringList{QStringLiteral("editar 97975000")});
    ASSERT_EQ(Dialogos.Solicitudes().size(), e.mensajes);
    EXPECT_EQ(Dialogos.Solicitudes()[0].InstruccionPrincipal, QStringLiteral("Datos del Cedente"));
    EXPECT_EQ(Dialogos.Solicitudes()[0].Contenido,
              QString::fromUtf8(
                  "La información de su empresa está incompleta, por favor complete antes de continuar: "
                  "\n\n· El correo electrónico del cedente es inválido\n· Teléfono del cedente no está "
                  "asignado"));
  }
  EXPECT_TRUE(Registro().isEmpty());  // nothing of this asks the SII
}

// An invoice already assigned never opens the wizard: the registry is asked instead, renewing
// the session once when the SII says the token is no longer active.
TEST_F(AsistenteAlmacenTest, AssignedInvoiceAsksTheRegistryAndRenewsTheTokenOnce) {
  auto factura = GuardarFactura(DTEFirmadoComoAlmacenado());
  ASSERT_TRUE(factura);
  // A stored assignment with a track id and the eligible assignee's RUT makes the invoice count as
  // already assigned.
  sql(QStringLiteral(
          "INSERT INTO cesiones (facturas_factura_id, cesion_track_id, cesion_rut_cesionario) VALUES "
          "(%1, 4000000077, 96555555)")
          .arg(factura->ID()));
  // Read back so that the invoice's DTE carries the stored track id.
  factura = LeerFactura(conn(), factura->ID(), false);
  ASSERT_EQ(factura->RefDTE()->TrackIDCesionElectronica(), 4000000077);
  const TCrearSesionCesion sesion = [&] { return CrearSesionSII(*E.Usuario, Pausa); };

  struct TCaso {
    const char* nombre;
    // opcion is the answer given to the "Documento Cedido" dialog; in this table 100 leads to
    // getEstEnvio and 101 to getEstCesion.
    int opcion;
    const char* guion;
    const char* operacion;  // null: nothing asked
    int logins;
    bool tokenInactivo;
  };
  // Expected logins: one for a direct answer, two when the token is reported inactive; after a
  // second inactive answer the error reaches the caller.
  const TCaso casos[] = {
      {"estado del envío", 100, R"({"wsRPETCConsulta": [{"estado": "EOK", "glosa": "Envio recibido"}]})",
       "getEstEnvio", 1, false},
      {"estado de la cesión", 101, R"({"wsRPETCConsulta": [{"estado": "0", "glosa": "Cedido"}]})",
       "getEstCesion", 1, false},
      {"token inactivo una vez", 101,
       R"({"wsRPETCConsulta": [{"estado": "002", "glosa": "Token invalido"}, {"estado": "0", "glosa": "Cedido"}]})",
       "getEstCesion", 2, false},
      {"token inactivo dos veces", 100,
       R"({"wsRPETCConsulta": [{"estado": "002", "glosa": "Token invalido"}, {"estado": "002", "glosa": "Token invalido"}]})",
       "getEstEnvio", 2, true},
      {"cancelado", kResultadoCancelar, "{}", nullptr, 1, false},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Desde = E.PosicionRegistro();
    Dialogos.Limpiar();
    // The scripted answer is given before the call, since the dialog is answered while
    // PrepararCesion runs.
    Dialogos.Responder(c.opcion);
    E.Escenario(QJsonDocument::fromJson(QByteArray(c.guion)).object());
    bool inactivo = false;
    // The call either returns false or throws the inactive-token error with the SII's glosa; both
    // paths reach the checks below.
    try {
      EXPECT_FALSE(PrepararCesion(*factura, conn(), *E.Usuario, *E.Setup, sesion));
    } catch (const EVorelinTokenInactivo& e) {
      inactivo = true;
      EXPECT_EQ(e.message(), QStringLiteral("Token invalido"));
    }
    EXPECT_EQ(inactivo, c.tokenInactivo);
    ASSERT_GE(Dialogos.Solicitudes().size(), 1);
    EXPECT_EQ(Dialogos.Solicitudes()[0].InstruccionPrincipal, QStringLiteral("Documento Cedido"));
    EXPECT_EQ(Dialogos.Solicitudes()[0].Opciones.size(), 2);
    // Each login asks for one seed, so CrSeed counts the logins.
    EXPECT_EQ(Registro(QStringLiteral("CrSeed")).size(), c.logins);
    const QList<QJsonObject> consultas = Registro(QStringLiteral("wsRPETCConsulta"));
    if (!c.operacion) {
      EXPECT_TRUE(consultas.isEmpty());
      continue;
    }
    // One query per login, each with the expected operation; getEstEnvio is sent the stored track
    // id.
    ASSERT_EQ(consultas.size(), c.logins);
    for (const QJsonObject& q : consultas)
      EXPECT_EQ(q[QStringLiteral("soap_operacion")].toString(), QLatin1String(c.operacion));
    if (c.logins == 2) {  // the second question with the new token
      EXPECT_NE(consultas[0][QStringLiteral("parametros")][QStringLiteral("Token")].toString(),
                consultas[1][QStringLiteral("parametros")][QStringLiteral("Token")].toString());
    }
    if (QLatin1String(c.operacion) == QLatin1String("getEstEnvio")) {
      EXPECT_EQ(consultas[0][QStringLiteral("parametros")][QStringLiteral("TrackId")].toString(),
                QStringLiteral("4000000077"));
    }
    // The result dialog follows only when an answer came back.
    if (!c.tokenInactivo) {
      ASSERT_EQ(Dialogos.Solicitudes().size(), 2);
      EXPECT_EQ(Dialogos.Solicitudes()[1].InstruccionPrincipal,
                QString::fromUtf8("Resultado de Consulta al Registro Electrónico de Cesiones"));
    }
  }
  // The assignee is not stored: nothing happens.
  sql(QStringLiteral("UPDATE cesiones SET cesion_rut_cesionario = 11111111"));
  // With another RUT stored as the assignee, PrepararCesion returns false with no dialog and no
  // request to the SII.
  factura = LeerFactura(conn(), factura->ID(), false);
  Desde = E.PosicionRegistro();
  Dialogos.Limpiar();
  EXPECT_FALSE(PrepararCesion(*factura, conn(), *E.Usuario, *E.Setup, sesion));
  EXPECT_TRUE(Dialogos.Solicitudes().isEmpty());
  EXPECT_TRUE(Registro().isEmpty());
}

}  // namespace
