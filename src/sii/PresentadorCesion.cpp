/*
 * Runs the credit-assignment flow for one invoice. PrepararCesion screens the document, its
 * assignment history, the user and the assignor's data before the wizard opens. TPresentadorCesion
 * then holds each page's state, rebuilds it when a page is entered, and calls AlCambiar after
 * every change so the window can repaint. The store, AEC signing, upload and clock go through
 * TOperacionesCesion, which OperacionesReales fills with lambdas that capture the connection, user
 * and setup by reference. Company picking, company editing and address checks go through a
 * replaceable global IServiciosCesion, which throws EVorelinServicioNoDisponible until an
 * implementation is installed.
 */
#include "sii/PresentadorCesion.h"

#include "core/Settings.h"
#include "core/Utils.h"
#include "core/VorelinSetup.h"
#include "core/VorelinTypes.h"
#include "db/DAODTEXML.h"
#include "db/DAOEmpresa.h"
#include "model/DocumentoElectronico.h"
#include "model/DocumentoElectronicoXML.h"
#include "model/TipoDocumento.h"
#include "platform/dialogs/Dialogos.h"
#include "sii/EnvioDTE.h"
#include "sii/SII_AEC.h"
#include "sii/SII_Estado_Cesion.h"

#include <QDir>
#include <QFile>

#include <spdlog/spdlog.h>

namespace vorelin {

namespace {

// Fills every assignee value label in ValoresCesionario while no assignee is set.
const QString kVacio = QStringLiteral("<Vacío>");
// Upload label used both when the SII rejects the AEC and when the upload step throws.
const QString kEnvioFallido =
    QStringLiteral("No se pudo enviar el AEC al Registro Electrónico de Cesión de Créditos.");

// Fallback services: each method throws EVorelinServicioNoDisponible, so callers get an exception
// instead of a null service until EstablecerServiciosCesion installs one.
class TServiciosNoDisponibles : public IServiciosCesion {
 public:
  std::unique_ptr<TEmpresa> SeleccionarEmpresa(const QString&, const QString&) override {
    throw EVorelinServicioNoDisponible(
        QStringLiteral("El selector de empresas no está disponible en esta versión de Vorelin"));
  }
  bool EditarEmpresa(const TEmpresa&) override {
    throw EVorelinServicioNoDisponible(
        QStringLiteral("El editor de empresas no está disponible en esta versión de Vorelin"));
  }
  bool EmailValido(const QString&) override {
    throw EVorelinServicioNoDisponible(QStringLiteral(
        "La validación de direcciones de correo electrónico no está disponible en esta versión de Vorelin"));
  }
};

// gServicios points here whenever nothing is installed, so ServiciosCesion always has an object to
// return.
TServiciosNoDisponibles gNoDisponibles;
IServiciosCesion* gServicios = &gNoDisponibles;

// The problem line of an address: blank, invalid, or not checkable; empty when it is usable.
QString ProblemaEmail(const QString& Email, const QString& SinAsignar, const QString& Invalido,
                      const QString& Quien) {
  // A blank address gives SinAsignar without consulting the services, so it can never raise the
  // unavailable-service error.
  if (Trim(Email).isEmpty()) return SinAsignar;
  // A service failure becomes its own problem line naming whose address it was (Quien), so the
  // check reports it instead of aborting; being non-empty, it still counts as a problem.
  try {
    return EmailValido(Email) ? QString() : Invalido;
  } catch (const EVorelinServicioNoDisponible& e) {
    return QStringLiteral("· No se pudo comprobar el correo electrónico del %1: %2").arg(Quien, e.message());
  }
}

// Keeps the problem lines in the order they were found, one per line of the message.
QString Lineas(const QStringList& Problemas) {
  return Problemas.join(QStringLiteral("\\n"));
}

// The issuer's tax id from the document when it has an issuer, else the setup company's; used only
// in the generated file's name.
QString RutEmisorDTE(const TDocumento& Doc, const TVorelinSetup& Setup) {
  return Doc.Emisor() ? Doc.Emisor()->RutFormatoDTE() : Setup.rut().AsStringDTE();
}

}  // namespace

// Never null: gServicios holds either an installed implementation or gNoDisponibles.
IServiciosCesion& ServiciosCesion() {
  return *gServicios;
}

// Returns null instead of the internal fallback, so restoring with the returned value also works
// when nothing was installed. Example: installing A returns null, then installing B returns A, and
// passing that null back later restores the fallback.
IServiciosCesion* EstablecerServiciosCesion(IServiciosCesion* Servicios) {
  IServiciosCesion* anterior = gServicios == &gNoDisponibles ? nullptr : gServicios;
  gServicios = Servicios ? Servicios : &gNoDisponibles;
  return anterior;
}

bool EmailValido(const QString& Texto) {
  // Blank text fails here before the services are reached; any other text may raise
  // EVorelinServicioNoDisponible.
  if (Trim(Texto).isEmpty()) return false;
  return ServiciosCesion().EmailValido(Texto);
}

bool ValidarDatosCedente(const TEmpresa* Empresa) {
  QStringList problemas;
  // A null company, or one whose Rut is 0 or less, gets only the single not-selected line, with no
  // e-mail or phone checks.
  if (Empresa && Empresa->Rut() > 0) {
    const QString email = ProblemaEmail(
        Empresa->Email(), QStringLiteral("· Correo electrónico del cedente no está asignado"),
        QStringLiteral("· El correo electrónico del cedente es inválido"), QStringLiteral("cedente"));
    if (!email.isEmpty()) problemas << email;
    if (Trim(Empresa->Fono()).isEmpty())
      problemas << QStringLiteral("· Teléfono del cedente no está asignado");
  } else {
    problemas << QStringLiteral("· Cesionario no seleccionado");
  }
  // With no problems, nothing is shown to the user.
  if (problemas.isEmpty()) return true;
  MostrarMensaje(QStringLiteral("La información de su empresa está incompleta, por favor complete antes de "
                                "continuar: \\n\\n") +
                     Lineas(problemas),
                 QStringLiteral("Datos del Cedente"), 1);
  return false;
}

// --- The program's operations ------------------------------------------------------------------

TOperacionesCesion OperacionesReales(TSqlConnection& Conn, const TUser& Usuario, const TVorelinSetup& Setup,
                                     std::shared_ptr<IPausaSII> Pausa) {
  // Conn, Usuario and Setup are captured by reference, so the returned operations are usable only
  // while those objects live; Pausa is captured by value and lives as long as the operations.
  TOperacionesCesion ops;
  ops.LeerEmpresa = [&Conn](int32_t Rut) { return LeerEmpresa(Conn, Rut); };
  ops.GenerarAEC = [&Conn, &Usuario, &Setup](const TDocumento& Documento, const TEmpresa& Cesionario,
                                             const QString& Archivo) {
    return GenerarAEC(Conn, Documento, &Cesionario, Archivo, Usuario, Setup);
  };
  // Each call makes its own TEnvioCesion, so every upload starts fresh with the notification
  // address given for that call.
  ops.Enviar = [&Usuario, &Setup, Pausa](const QString& Archivo, const QString& Email,
                                         const TProgresoEnvioCesion& Progreso) {
    TEnvioCesion envio(Usuario, &Setup, Pausa);
    envio.EmailNotificacion = Email;
    // Progreso is captured by reference, which is enough because it is used only inside this
    // Enviar call; the cancel flag is never set here.
    envio.OnProgress = [&Progreso](TEnvioDTE_Base*, int64_t Total, int64_t Current, bool&) {
      if (Progreso) Progreso(Total, Current);
    };
    TResultadoEnvioCesion r;
    // Only the missing-track-id error is caught; any other upload error propagates to EnviarAEC,
    // which describes it with DescribirErrorEnvio.
    try {
      envio.Enviar(Archivo);
    } catch (const EVorelinErrorObteniendoIdentificadorEnvio& e) {
      // Accepted without a usable track id: the file is at the SII.
      r.Estado = 0;
      // IdentificadorEnvio keeps its default of 0. With Estado 0, EnviarAEC therefore marks the
      // upload finished but unrecorded, and shows Detalle.
      r.Error = envio.Error();
      r.Detalle = e.message();
      return r;
    }
    r.Estado = envio.Estado();
    r.IdentificadorEnvio = envio.IdentificadorEnvio();
    r.Error = envio.Error();
    return r;
  };
  ops.GuardarTrackIDCesion = [&Conn](const TDocumento& Documento, int32_t RutCesionario, int64_t TrackID) {
    GuardarTrackIDCesion(Conn, Documento, RutCesionario, TrackID);
  };
  // Creates the folder when missing; the empty result tells EntrarPaginaGenerado to stop with its
  // own message.
  ops.CarpetaCesiones = [] {
    const QString carpeta = GetAppDataFolderOrHalt() + QStringLiteral("/Cesiones");
    return QDir().mkpath(carpeta) ? carpeta : QString();
  };
  // Read only for the copy's timestamp in EnviarAEC; a fixed clock gives a predictable copy name.
  ops.Ahora = [] { return QDateTime::currentDateTime(); };
  return ops;
}

QString GuardarCopiaCesion(const TDocumento& Documento, const QString& ArchivoAEC, const QDateTime& Momento) {
  // The copy goes to the Envíos folder, not the Cesiones file the wizard rewrites for the same
  // issuer and folio, so each upload's bytes survive a later regeneration.
  const QString carpeta = CarpetaEnvios();
  if (!QDir().mkpath(carpeta))
    throw EFCreateError(QStringLiteral("No se pudo crear la carpeta %1").arg(carpeta));
  QFile origen(ArchivoAEC);
  if (!origen.open(QIODevice::ReadOnly))
    throw EFOpenError(
        QStringLiteral("No se puede leer el archivo %1: %2").arg(ArchivoAEC, origen.errorString()));
  // The whole file is read once, so every name tried in the loop would receive the same bytes.
  const QByteArray datos = origen.readAll();
  // Numbers and tax identifiers in DTE form only: nothing of the document's text reaches the path.
  const QString emisor = Documento.Emisor() ? Documento.Emisor()->RutFormatoDTE() : QStringLiteral("0-0");
  // Example: issuer "76123456-7", type 33, folio 1520 gives
  // "<folder>/cesion-76123456-7-33-1520-<yyyyMMddHHmmss>"; with no issuer the id part is "0-0".
  const QString base = carpeta + QStringLiteral("/cesion-") + emisor + QLatin1Char('-') +
                       QString::number(Documento.TipoDTE()) + QLatin1Char('-') +
                       QString::number(Documento.NumeroDeFolio()) + QLatin1Char('-') +
                       Momento.toString(QStringLiteral("yyyyMMddHHmmss"));
  // Tries at most 1000 names: the bare base, then "-1" through "-999". If base.xml and base-1.xml
  // exist, base-2.xml is written; when all are taken, the final throw runs.
  for (int n = 0; n < 1000; ++n) {
    const QString nombre = base + (n ? QStringLiteral("-%1").arg(n) : QString()) + QStringLiteral(".xml");
    QFile copia(nombre);
    // NewOnly makes open fail on an existing file, so a copy is never truncated and checking and
    // creating are one step; any other open failure throws at once.
    if (!copia.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      if (QFile::exists(nombre)) continue;  // an earlier copy stays as it is
      throw EFCreateError(
          QStringLiteral("No se pudo crear el archivo %1: %2").arg(nombre, copia.errorString()));
    }
    // A short write or a failed flush removes the partial file, so no half copy stays under a
    // valid name; the reason is read before close and remove.
    if (copia.write(datos) != datos.size() || !copia.flush()) {
      const QString motivo = copia.errorString();
      copia.close();
      QFile::remove(nombre);
      throw EFCreateError(QStringLiteral("No se pudo escribir el archivo %1: %2").arg(nombre, motivo));
    }
    return nombre;
  }
  throw EFCreateError(QStringLiteral("No se pudo nombrar la copia del AEC en %1").arg(carpeta));
}

// --- The wizard ---------------------------------------------------------------------------------

TPresentadorCesion::TPresentadorCesion(TPresentadorAuthSii& Sesion, const TUser& Usuario,
                                       const TVorelinSetup& Setup, TDocumento& Doc,
                                       const TEmpresa* Cesionario, TOperacionesCesion Operaciones)
    : FSesion(Sesion), FUsuario(Usuario), FSetup(Setup), FDoc(Doc), FOps(std::move(Operaciones)) {
  // The preset is copied, so the caller may free its company afterwards; the checks run now so
  // Botones is right before the assignee page is ever entered.
  if (Cesionario) FCesionario = std::make_unique<TEmpresa>(*Cesionario);
  ValidarCesionario();
}

TPresentadorCesion::~TPresentadorCesion() = default;

QString TPresentadorCesion::Titulo() const {
  return QStringLiteral("Cesión de Crédito de Documentos Electrónicos - %1 N° %2")
      .arg(FDoc.NombreDocumento())
      .arg(FDoc.NumeroDeFolio());
}

// Every state change ends here; a null AlCambiar simply skips the notification.
void TPresentadorCesion::Cambio() {
  if (AlCambiar) AlCambiar();
}

// FPagina is set first so Botones reflects the new page during the entry work. Generado and Envio
// return early because their entry routines notify the window themselves.
void TPresentadorCesion::EntrarPagina(TPaginaCesion Pagina) {
  FPagina = Pagina;
  switch (Pagina) {
    case TPaginaCesion::Bienvenida:
      break;
    case TPaginaCesion::Cesionario:
      ValidarCesionario();
      break;
    case TPaginaCesion::Declaracion:
      EntrarPaginaDeclaracion();
      break;
    case TPaginaCesion::Generado:
      EntrarPaginaGenerado();
      return;
    case TPaginaCesion::Envio:
      EntrarPaginaEnvio();
      return;
  }
  Cambio();
}

// Buttons come only from stored state, so the window can ask again after each AlCambiar; the
// upload page never offers Back.
TBotonesCesion TPresentadorCesion::Botones() const {
  TBotonesCesion b;
  switch (FPagina) {
    case TPaginaCesion::Bienvenida:
      b.Siguiente = true;
      b.Cancelar = true;
      break;
    case TPaginaCesion::Cesionario:
      b.Atras = b.Cancelar = true;
      b.Siguiente = CesionarioValido();
      break;
    case TPaginaCesion::Declaracion:
      b.Atras = b.Cancelar = true;
      b.Siguiente = FDeclaracionAceptada && FValidEmail;
      break;
    case TPaginaCesion::Generado:
      b.Atras = b.Cancelar = true;
      b.Siguiente = FAECGenerado;
      break;
    case TPaginaCesion::Envio:
      // Nothing while the step runs; then Finish only for an accepted upload, Cancel otherwise.
      if (!FEnviando && FPasoEnvioTerminado) {
        // FEnvioFinalizado is also true when the SII accepted the file but no track id came back,
        // or when the id could not be stored; those cases also get Finish, alongside their
        // TextoFalla.
        b.Finalizar = FEnvioFinalizado;
        b.Cancelar = !FEnvioFinalizado;
      }
      break;
  }
  return b;
}

// --- Assignee -------------------------------------------------------------------------------------

void TPresentadorCesion::ValidarCesionario() {
  // Rebuilt from scratch on every call, so the list reflects only the current assignee;
  // CesionarioValido is just whether it is empty.
  FProblemasCesionario.clear();
  const TEmpresa* c = FCesionario.get();
  if (c) {
    // The checks are independent and each adds its own line; for example, a blank phone plus an
    // assignee who is the debtor gives two lines.
    const QString email = ProblemaEmail(
        c->Email(), QStringLiteral("· Correo electrónico del Cesionario no asignado"),
        QStringLiteral("· El correo electrónico del cesionario es inválido"), QStringLiteral("cesionario"));
    if (!email.isEmpty()) FProblemasCesionario << email;
    if (Trim(c->Fono()).isEmpty())
      FProblemasCesionario << QStringLiteral("· Teléfono del cesionario no asignado");
    // The assignor is the setup company; a document with no client skips the debtor comparison
    // below.
    if (c->Rut() == FSetup.rut().rut())
      FProblemasCesionario << QStringLiteral("· No se puede seleccionar el cedente como cesionario");
    if (FDoc.Cliente() && c->Rut() == FDoc.Cliente()->Rut())
      FProblemasCesionario << QStringLiteral("· No se puede ceder el crédito del documento al deudor");
    if (!TRUT::IsRUT(c->Rut()))
      FProblemasCesionario << QStringLiteral("· El RUT del cesionario no es válido");
  } else {
    FProblemasCesionario << QStringLiteral("· Cesionario no seleccionado");
  }
}

void TPresentadorCesion::AsignarCesionario(std::unique_ptr<TEmpresa> Empresa) {
  FCesionario = std::move(Empresa);
  ValidarCesionario();
  Cambio();
}

// The picker's EVorelinServicioNoDisponible is not caught here and reaches the caller. A null
// choice keeps the current assignee.
void TPresentadorCesion::SeleccionarCesionario() {
  std::unique_ptr<TEmpresa> elegida = ServiciosCesion().SeleccionarEmpresa(
      QStringLiteral("Seleccionar Cesionario"),
      QStringLiteral("Seleccione la institución a la cual cederá el crédito"));
  if (elegida) {
    AsignarCesionario(std::move(elegida));
    if (!CesionarioValido())
      MostrarMensaje(
          QStringLiteral("Esta empresa parece tener datos incorrectos o incompletos:\\n\\n") +
              Lineas(FProblemasCesionario),
          QStringLiteral("Cesionario no elegible"), 1,
          QStringLiteral("Puede editar estos datos seleccionando Empresas en el menú principal de Vorelin"));
  }
  // Notifies even when nothing was chosen; after a choice, this is a second notification following
  // AsignarCesionario's.
  Cambio();
}

TPresentadorCesion::TValoresCesionario TPresentadorCesion::ValoresCesionario() const {
  const TEmpresa* c = FCesionario.get();
  if (!c) return {kVacio, kVacio, kVacio, kVacio, kVacio, kVacio, kVacio};
  return {c->RutFormato(), c->RazonSocial(), c->Direccion(), c->Comuna(), c->Ciudad(), c->Email(), c->Fono()};
}

// --- Declaration ----------------------------------------------------------------------------------

void TPresentadorCesion::EntrarPaginaDeclaracion() {
  // Proposes the user's own address only while the field is empty, so a typed address survives
  // going back and forth.
  if (FEmailNotificacion.isEmpty()) SetEmailNotificacion(FUsuario.Email);
  // Cleared first, so without an assignee the page shows no declaration left over from an earlier
  // assignee.
  FTextoDeclaracion.clear();
  if (!FCesionario) return;
  // The debtor as the stored DTE names it: the text shown is the text signed.
  std::unique_ptr<TEmpresa> deudor;
  // Only an XML-backed document with a parsed DTE supplies the debtor; the if-initializer keeps
  // dte scoped to this check.
  if (const auto* dte = dynamic_cast<const TDocumentoElectronicoXML*>(FDoc.RefDTE()); dte && dte->DTE()) {
    try {
      deudor = DeudorDeDTE(*dte);
    } catch (const EVorelinCesionInvalida&) {
      deudor.reset();  // a DTE that does not read fails on the next page, where its reason is shown
    }
  }
  // Fallback order: the debtor read from the DTE, then the document's client, then an empty
  // company, so TextoDeclaracionJurada always gets a debtor.
  if (!deudor && FDoc.Cliente()) deudor = std::make_unique<TEmpresa>(*FDoc.Cliente());
  if (!deudor) deudor = std::make_unique<TEmpresa>();
  // Cut to at most kLargoDeclaracionJurada characters.
  FTextoDeclaracion = TextoDeclaracionJurada(FUsuario, *FCesionario, *deudor).left(kLargoDeclaracionJurada);
}

void TPresentadorCesion::SetDeclaracionAceptada(bool Aceptada) {
  FDeclaracionAceptada = Aceptada;
  Cambio();
}

// Runs on every edit. An unavailable service marks the address invalid, with the service's message
// as the reason, so Next stays disabled.
void TPresentadorCesion::SetEmailNotificacion(const QString& Email) {
  FEmailNotificacion = Email;
  FMotivoEmail.clear();
  try {
    FValidEmail = EmailValido(Email);
    if (!FValidEmail) FMotivoEmail = QStringLiteral("La dirección de correo electrónico no es válida");
  } catch (const EVorelinServicioNoDisponible& e) {
    FValidEmail = false;
    FMotivoEmail = e.message();
  }
  Cambio();
}

// --- Generated file -------------------------------------------------------------------------------

void TPresentadorCesion::EntrarPaginaGenerado() {
  // Resetting and notifying first lets the window show TextoGenerado's in-progress text while the
  // file is made.
  FAECGenerado = false;
  FFallaGeneracion.clear();
  Cambio();
  // A missing CarpetaCesiones operation is treated like a folder that cannot be made.
  const QString carpeta = FOps.CarpetaCesiones ? FOps.CarpetaCesiones() : QString();
  if (carpeta.isEmpty()) {
    FFallaGeneracion = QStringLiteral("No se pudo crear la carpeta Cesiones para el archivo de cesión");
    Cambio();
    return;
  }
  // A tax identifier in DTE form and a number: nothing of the document's text reaches the path.
  FFilename = carpeta + QStringLiteral("/cesion-") + RutEmisorDTE(FDoc, FSetup) + QLatin1Char('_') +
              QString::number(FDoc.NumeroDeFolio()) + QStringLiteral(".xml");
  // FFilename is set before this check, so Archivo names the path even when nothing is written.
  // Issuer "76123456-7" with folio 1520 gives "<folder>/cesion-76123456-7_1520.xml", the same name
  // on every visit, so each visit rewrites it.
  if (!FCesionario) {
    FFallaGeneracion = QStringLiteral("No hay cesionario seleccionado");
    Cambio();
    return;
  }
  // A false result means GenerarAEC already showed its reason, so only a generic line is kept; an
  // exception is logged and its escaped message shown here.
  try {
    FAECGenerado = FOps.GenerarAEC(FDoc, *FCesionario, FFilename);
    if (!FAECGenerado) FFallaGeneracion = QStringLiteral("Información de Cesionario o Cedente incompleta");
  } catch (const Exception& e) {
    FFallaGeneracion = e.message();
    spdlog::warn("No se pudo generar el AEC: {}", e.message().toStdString());
    MostrarMensaje(EscaparHtml(e.message()), QStringLiteral("No se pudo generar el AEC"), 1);
  }
  Cambio();
}

// Checked in order: success, then a failure reason, then the in-progress text while neither is
// set.
QString TPresentadorCesion::TextoGenerado() const {
  if (FAECGenerado)
    return QStringLiteral(
        "El documento ya ha sido generado y está listo para ser registrado. Haga click en el botón Siguiente "
        "para continuar.");
  if (!FFallaGeneracion.isEmpty())
    return QStringLiteral("El documento de cesión no se pudo generar: ") + FFallaGeneracion;
  return QStringLiteral("Generando el documento de cesión...");
}

// --- Upload ---------------------------------------------------------------------------------------

void TPresentadorCesion::EntrarPaginaEnvio() {
  // Every upload field is reset on each entry. Login and upload then run synchronously inside this
  // call, with ProcesarEventos keeping the window painting.
  FEnviando = true;
  FPasoEnvioTerminado = false;
  FEnvioFinalizado = false;
  FIdentificadorEnvio = 0;
  FTextoFalla.clear();
  FEnvioVisible = false;
  FEtiquetaSesion = QStringLiteral("Iniciando sesión en el SII...");
  FEtiquetaEnvio = QStringLiteral("Enviando AEC al Registro Electrónico de Cesión de Créditos...");
  FBarraMaximo = FBarraPosicion = 0;
  Cambio();
  // The upload runs only when the shared session reports it is logged in after the attempt.
  IniciarSesion();
  if (FSesion.Conectado()) {
    FEtiquetaSesion = QStringLiteral("Sesión iniciada con éxito.");
    FEnvioVisible = true;
    Cambio();
    EnviarAEC();
  } else {
    FEtiquetaSesion =
        QStringLiteral("No se ha podido iniciar sesión en el SII. Por favor, intente más tarde.");
  }
  // FEnviando is cleared and FPasoEnvioTerminado set only here, so Botones offers no button until
  // login and upload are both over.
  FEnviando = false;
  FPasoEnvioTerminado = true;
  Cambio();
}

// A login exception only fills FTextoFalla; the label text is then chosen from the boolean alone.
void TPresentadorCesion::IniciarSesion() {
  FIniciandoSesion = true;
  Cambio();
  bool conectado = false;
  try {
    conectado = FSesion.IniciarSesion();
  } catch (const Exception& e) {
    // The session's label shows the reason as well.
    FTextoFalla = QStringLiteral("No se ha podido iniciar sesión en el SII: ") + EscaparHtml(e.message());
  }
  FEtiquetaSesion =
      conectado ? QStringLiteral("Sesión iniciada con éxito.")
                : QStringLiteral("No se ha podido iniciar sesión en el SII. Por favor, intente más tarde.");
  FIniciandoSesion = false;
  Cambio();
}

// Each line goes to both the wizard's log and the program log; the window then gets a chance to
// paint.
void TPresentadorCesion::AgregarLog(const QString& Texto) {
  FLog << Texto;
  spdlog::info("Cesión: {}", Texto.toStdString());
  Cambio();
  if (ProcesarEventos) ProcesarEventos();
}

void TPresentadorCesion::EnviarAEC() {
  FEnvioFinalizado = false;
  // The notification address reaches the registry only when it is a usable address.
  bool emailOk = false;
  // The address is checked again at upload time; an unavailable service or an invalid address
  // stops the step before anything is copied or sent.
  try {
    emailOk = EmailValido(FEmailNotificacion);
  } catch (const EVorelinServicioNoDisponible& e) {
    FTextoFalla = EscaparHtml(e.message());
    return;
  }
  if (!emailOk) {
    FTextoFalla = QStringLiteral("La dirección de correo electrónico de notificación no es válida: ") +
                  EscaparHtml(FEmailNotificacion);
    return;
  }
  try {
    // A failed copy is only logged; the upload continues without it.
    try {
      const QString copia =
          GuardarCopiaCesion(FDoc, FFilename, FOps.Ahora ? FOps.Ahora() : QDateTime::currentDateTime());
      spdlog::info("Copia del AEC: {}", copia.toStdString());
    } catch (const Exception& e) {
      AgregarLog(QStringLiteral("No se pudo guardar la copia del AEC en Envíos: ") + e.message());
    }
    const TResultadoEnvioCesion r =
        FOps.Enviar(FFilename, FEmailNotificacion, [this](int64_t Total, int64_t Current) {
          if (Total != -1) {
            FBarraMaximo = Total;
            FBarraPosicion = Current;
          }
          Cambio();
          if (ProcesarEventos) ProcesarEventos();
        });
    // Any Estado other than 0 counts as a rejection, shown with the uploader's escaped Error text.
    if (r.Estado != 0) {
      FEtiquetaEnvio = kEnvioFallido;
      FTextoFalla = QStringLiteral("<b>El SII no aceptó el AEC</b><br><br>") + EscaparHtml(r.Error);
      return;
    }
    FEtiquetaEnvio = QStringLiteral("Envío finalizado correctamente.");
    FIdentificadorEnvio = r.IdentificadorEnvio;
    FEnvioFinalizado = true;
    // An id of zero or below counts as none and is set to 0, so TextoResultado stays empty and
    // TextoFalla explains the situation.
    if (FIdentificadorEnvio <= 0) {
      FIdentificadorEnvio = 0;
      AgregarLog(QStringLiteral("No se pudo obtener identificador de envío"));
      FTextoFalla =
          QStringLiteral(
              "<b>La cesión no quedó registrada en Vorelin</b><br><br>El SII recibió el AEC pero no "
              "informó un identificador de envío. Consulte el estado de la cesión en el SII.") +
          (r.Detalle.isEmpty() ? QString() : QStringLiteral("<br><br>") + EscaparHtml(r.Detalle));
      return;
    }
    try {
      // The store is written first; the DTE object is updated only after the store succeeds, so it
      // never carries an assignment that was not saved.
      FOps.GuardarTrackIDCesion(FDoc, FCesionario->Rut(), FIdentificadorEnvio);
      if (TDocumentoElectronico* dte = FDoc.RefDTE())
        dte->SetDatosCesion(FIdentificadorEnvio, FCesionario->Rut());
    } catch (const Exception& e) {
      AgregarLog(QStringLiteral("Error insertando rows: ") + e.message());
      FTextoFalla = QStringLiteral(
                        "<b>La cesión no quedó registrada en Vorelin</b><br><br>El SII recibió el AEC con el "
                        "identificador de envío %1, pero no se pudo guardar en la base de datos:<br><br>")
                        .arg(FIdentificadorEnvio) +
                    EscaparHtml(e.message()) +
                    QStringLiteral("<br><br>Anote el identificador de envío antes de cerrar esta ventana.");
      // Also shown as a dialog, because at this point the track id exists only at the SII and in
      // this text.
      MostrarMensaje(FTextoFalla, QStringLiteral("Cesión no registrada"), 1);
    }
  } catch (const std::exception& e) {
    FEtiquetaEnvio = kEnvioFallido;
    FTextoFalla = DescribirErrorEnvio(e, TFormaReporteEnvio::HTML);
  }
}

QString TPresentadorCesion::TextoResultado() const {
  // Empty unless all three hold; for example, a failed track-id store keeps FEnvioFinalizado true
  // but sets TextoFalla, so no result text appears.
  if (!FEnvioFinalizado || !FTextoFalla.isEmpty() || FIdentificadorEnvio <= 0) return {};
  return QStringLiteral(
             "El SII recibió el AEC con el identificador de envío <b>%1</b>. El Registro Electrónico de "
             "Cesión de Créditos informará el resultado de la cesión a %2.")
      .arg(FIdentificadorEnvio)
      .arg(EscaparHtml(FEmailNotificacion));
}

// --- Entry from the document list -----------------------------------------------------------------

void MostrarDocumentoCedido(const TDocumento& Documento, const TDocumentoElectronico& DTE,
                            TSqlConnection& Conn, const TUser& Usuario,
                            const TCrearSesionCesion& CrearSesion) {
  // Looks up the stored company for the DTE's assignee tax id; with none, or a Rut of 0 or less,
  // the function ends without a message.
  const std::unique_ptr<TEmpresa> cesionario = LeerEmpresa(Conn, DTE.RUTCesionario());
  if (!cesionario || cesionario->Rut() <= 0) return;
  // The session is made for this call only and freed when the function returns.
  std::unique_ptr<TSII_Session> sesion = CrearSesion ? CrearSesion() : CrearSesionSII(Usuario);
  bool conectado = false;
  QString motivo;
  // A login exception becomes the detail of the message below instead of propagating.
  try {
    conectado = sesion->Authenticated();
  } catch (const Exception& e) {
    motivo = e.message();
  }
  if (!conectado) {
    MostrarMensaje(QStringLiteral("No se pudo iniciar sesión en el SII, por favor intente más tarde"),
                   QStringLiteral("No se pudo iniciar sesión en el SII"), 1, {}, motivo);
    return;
  }
  const int r = Preguntar(
      QStringLiteral("Documento Cedido"),
      QStringLiteral(
          "Este documento ya tiene información de cesión. Es posible verificar el estado de la cesión "
          "en el SII.\\n\\n¿Qué desea hacer?"),
      QStringLiteral(
          "Verificar estado de Envío\\nEl documento fue enviado recientemente y aún no recibe respuesta "
          "del SII\nVerificar estado de la cesión\\nSi ya recibió el Identificador de Cesión en el correo "
          "electrónico de resultados"));
  // Any answer other than the first two options ends without a query; the first option asks about
  // the upload, the second about the assignment itself.
  if (r != kPrimeraOpcionDialogo && r != kPrimeraOpcionDialogo + 1) return;
  const bool envio = r == kPrimeraOpcionDialogo;
  // sesion->Token() is read on each call, so the retry after Renew uses the new token.
  const auto consultar = [&] {
    ConsultarEstadoCesion(Usuario, sesion->Token(), Documento, cesionario.get(),
                          DTE.TrackIDCesionElectronica(), envio);
  };
  try {
    consultar();
  } catch (const EVorelinTokenInactivo&) {
    // The token is no longer active: a new one, and the question once more.
    if (!sesion->Renew()) {
      MostrarMensaje(QStringLiteral("No se pudo iniciar sesión en el SII, por favor intente más tarde"),
                     QStringLiteral("No se pudo iniciar sesión en el SII"), 1);
      return;
    }
    consultar();
  }
}

bool PrepararCesion(const TDocumento& Documento, TSqlConnection& Conn, const TUser& Usuario,
                    const TVorelinSetup& Setup, const TCrearSesionCesion& CrearSesion) {
  // parte owns the DTE object from CloneDTE; a null or non-XML result fails the cast and ends with
  // the first message.
  const std::unique_ptr<TDocumentoElectronico> parte = Documento.CloneDTE();
  const auto* dte = dynamic_cast<const TDocumentoElectronicoXML*>(parte.get());
  const QString titulo = QStringLiteral("No se puede ceder el documento");
  if (!dte) {
    MostrarMensaje(
        QStringLiteral("El documento no tiene un documento tributario electrónico (DTE) guardado: solo "
                       "se puede ceder el crédito de una factura electrónica emitida."),
        titulo, 1);
    return false;
  }
  // Both the document type and the DTE code must be assignable.
  if (!EsCedible(Documento.TipoDocumentoID()) || !EsDTECedible(Documento.TipoDTE())) {
    MostrarMensaje(
        QStringLiteral("Solo se puede ceder el crédito de facturas electrónicas (tipos 33, 34, 43 y 46); "
                       "este documento es %1.")
            .arg(EscaparHtml(Documento.NombreDocumento())),
        titulo, 1);
    return false;
  }
  // A positive assignment track id means the invoice was already assigned: the status query runs
  // instead, and the wizard does not open.
  if (dte->TrackIDCesionElectronica() > 0) {
    MostrarDocumentoCedido(Documento, *dte, Conn, Usuario, CrearSesion);
    return false;
  }
  if (!Usuario.RepresentanteLegal) {
    MostrarMensaje(QStringLiteral("Para poder ceder una documento electrónico debe estar registrado como "
                                  "representante legal. Cambie esta opción en preferencias"),
                   QStringLiteral("Credenciales insuficientes"), 1);
    return false;
  }
  // An assignor with no stored company (null, or Rut 0 or less) passes without checks. Otherwise
  // the user gets one round of editing: after the editor is accepted, the company is read and
  // checked again, and a second failure ends the function.
  std::unique_ptr<TEmpresa> empresa = LeerEmpresa(Conn, Setup.rut().rut());
  if (empresa && empresa->Rut() > 0 && !ValidarDatosCedente(empresa.get())) {
    // An unavailable editor raises EVorelinServicioNoDisponible, which is not caught here.
    if (!ServiciosCesion().EditarEmpresa(*empresa)) return false;
    empresa = LeerEmpresa(Conn, Setup.rut().rut());
    if (!ValidarDatosCedente(empresa.get())) return false;
  }
  return true;
}

}  // namespace vorelin
