#pragma once
// The rules of the credit-assignment wizard (sii/windows/FormCesionDocumento.h only shows them)
// and of its entry from the document list.
//
// The wizard has five pages: welcome, the assignee (chosen with the company picker and checked),
// the sworn declaration with the address the registry notifies, the generated AEC file (made
// each time the page is entered, sii/SII_AEC.h) and its upload to the SII's registry of credit
// assignments (once per visit of the page), after which the track id is stored with the
// invoice. Each page's Next is enabled only when its input is valid; the upload page offers
// Finish only after the SII accepted the file, and Cancel when the step ended otherwise.
//
// The presenter reaches the store, the AEC and the upload through TOperacionesCesion, so that
// tests and screenshots can run it without a database or the SII; OperacionesReales gives the
// program's own.

#include "base/Exception.h"
#include "core/User.h"
#include "model/Documento.h"
#include "model/Empresa.h"
#include "sii/PresentadorAuthSii.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace vorelin {

class TSqlConnection;
class TVorelinSetup;
class TDocumentoElectronico;

// A service of another part of the program that is not available in this build.
VORELIN_DECLARE_EXCEPTION(EVorelinServicioNoDisponible, Exception);

// What the assignment asks of parts of the program built elsewhere: the company picker, the
// company editor and the e-mail address rule. Until those parts install theirs, every call
// raises EVorelinServicioNoDisponible.
class IServiciosCesion {
 public:
  virtual ~IServiciosCesion() = default;
  // The company picker with its title and instruction; the chosen company, or null.
  virtual std::unique_ptr<TEmpresa> SeleccionarEmpresa(const QString& Titulo, const QString& Instruccion) = 0;
  // The company editor, modal, updating the stored company; true when the user accepted.
  virtual bool EditarEmpresa(const TEmpresa& Empresa) = 0;
  // Whether the text is a usable e-mail address.
  virtual bool EmailValido(const QString& Direccion) = 0;
};

// The services in use (never null).
IServiciosCesion& ServiciosCesion();
// Installs an implementation (not owned; null restores the unavailable one); returns the previous one.
IServiciosCesion* EstablecerServiciosCesion(IServiciosCesion* Servicios);

// False for a text that is blank after trimming; otherwise the services' verdict on the text as
// given.
bool EmailValido(const QString& Texto);

// The assignor's own data: problems in order, one "· ..." line each; with problems the message
// "Datos del Cedente" is shown and the result is false.
bool ValidarDatosCedente(const TEmpresa* Empresa);

// The outcome of an assignment upload as the wizard reads it.
struct TResultadoEnvioCesion {
  int32_t Estado = -1;
  int64_t IdentificadorEnvio = 0;
  QString Error;    // the uploader's text for Estado
  QString Detalle;  // why an accepted upload has no track id
};
// Total and Current bytes of the upload's progress.
using TProgresoEnvioCesion = std::function<void(int64_t Total, int64_t Current)>;

struct TOperacionesCesion {
  // The stored company of a tax identifier (an empty company when there is none).
  std::function<std::unique_ptr<TEmpresa>(int32_t Rut)> LeerEmpresa;
  // Writes the signed AEC file; false when it showed why it could not (see GenerarAEC).
  std::function<bool(const TDocumento& Documento, const TEmpresa& Cesionario, const QString& Archivo)>
      GenerarAEC;
  // Uploads the file to the registry with the notification address. Upload failures raise.
  std::function<TResultadoEnvioCesion(const QString& Archivo, const QString& EmailNotificacion,
                                      const TProgresoEnvioCesion& Progreso)>
      Enviar;
  // Records the accepted assignment; failures raise.
  std::function<void(const TDocumento& Documento, int32_t RutCesionario, int64_t TrackID)>
      GuardarTrackIDCesion;
  // The folder of the generated files; empty when it cannot be made.
  std::function<QString()> CarpetaCesiones;
  std::function<QDateTime()> Ahora;
};

// The program's operations: the store on Conn, the AEC signed by Usuario, the upload for Usuario
// to the registry of the setup's company, the folder "Cesiones" of the base folder.
TOperacionesCesion OperacionesReales(TSqlConnection& Conn, const TUser& Usuario, const TVorelinSetup& Setup,
                                     std::shared_ptr<IPausaSII> Pausa = {});

// Copies the AEC file into the folder "Envíos" under a name of its own
// ("cesion-<issuer>-<code>-<folio>-<yyyyMMddHHmmss>.xml", numbered when taken): the copy of the
// invoice's own envelope and earlier copies are never replaced. Returns the copy's path; raises
// EFCreateError when it cannot be written.
QString GuardarCopiaCesion(const TDocumento& Documento, const QString& ArchivoAEC, const QDateTime& Momento);

enum class TPaginaCesion { Bienvenida = 0, Cesionario = 1, Declaracion = 2, Generado = 3, Envio = 4 };

struct TBotonesCesion {
  bool Atras = false;
  bool Siguiente = false;
  bool Finalizar = false;
  bool Cancelar = false;
};

class TPresentadorCesion {
 public:
  // Sesion: the window's SII session. Doc: the invoice (not owned, outlives the presenter).
  // Cesionario: a preset assignee (copied) or null.
  TPresentadorCesion(TPresentadorAuthSii& Sesion, const TUser& Usuario, const TVorelinSetup& Setup,
                     TDocumento& Doc, const TEmpresa* Cesionario, TOperacionesCesion Operaciones);
  ~TPresentadorCesion();
  TPresentadorCesion(const TPresentadorCesion&) = delete;
  TPresentadorCesion& operator=(const TPresentadorCesion&) = delete;

  // "Cesión de Crédito de Documentos Electrónicos - <document name> N° <folio>".
  QString Titulo() const;

  // The page shown, and the page events (the window calls EntrarPagina when a page is shown).
  TPaginaCesion Pagina() const { return FPagina; }
  void EntrarPagina(TPaginaCesion Pagina);
  TBotonesCesion Botones() const;

  // Assignee page.
  const TEmpresa* Cesionario() const { return FCesionario.get(); }
  // "Seleccionar cesionario...": the company picker; an assignee that fails the checks is shown
  // with its problems ("Cesionario no elegible").
  void SeleccionarCesionario();
  // The assignee becomes Empresa (null: none); the checks run again.
  void AsignarCesionario(std::unique_ptr<TEmpresa> Empresa);
  bool CesionarioValido() const { return FProblemasCesionario.isEmpty(); }
  const QStringList& ProblemasCesionario() const { return FProblemasCesionario; }
  struct TValoresCesionario {
    QString Rut, RazonSocial, Direccion, Comuna, Ciudad, Email, Telefono;
  };
  // The texts of the value labels; "<Vacío>" in each without assignee.
  TValoresCesionario ValoresCesionario() const;

  // Declaration page.
  const QString& TextoDeclaracion() const { return FTextoDeclaracion; }
  bool DeclaracionAceptada() const { return FDeclaracionAceptada; }
  void SetDeclaracionAceptada(bool Aceptada);
  const QString& EmailNotificacion() const { return FEmailNotificacion; }
  void SetEmailNotificacion(const QString& Email);
  bool EmailNotificacionValido() const { return FValidEmail; }
  // Why the address is not valid (empty when it is).
  const QString& MotivoEmailInvalido() const { return FMotivoEmail; }

  // Generated page.
  const QString& Archivo() const { return FFilename; }
  bool AECGenerado() const { return FAECGenerado; }
  // The page's text: the generated file, or why it was not generated (plain text).
  QString TextoGenerado() const;

  // Upload page.
  // The upload step is running (login and upload).
  bool Enviando() const { return FEnviando; }
  const QString& EtiquetaSesion() const { return FEtiquetaSesion; }
  bool IniciandoSesion() const { return FIniciandoSesion; }  // the login bar moves
  bool EnvioVisible() const { return FEnvioVisible; }        // upload label and bar shown
  const QString& EtiquetaEnvio() const { return FEtiquetaEnvio; }
  int64_t BarraMaximo() const { return FBarraMaximo; }
  int64_t BarraPosicion() const { return FBarraPosicion; }
  const QStringList& Log() const { return FLog; }
  // Why the upload step did not end in an accepted and recorded assignment (simple HTML); empty
  // when it did.
  const QString& TextoFalla() const { return FTextoFalla; }
  // What an accepted and recorded upload means for the user (simple HTML); empty otherwise.
  QString TextoResultado() const;
  bool EnvioFinalizado() const { return FEnvioFinalizado; }
  int64_t IdentificadorEnvio() const { return FIdentificadorEnvio; }

  // Called after every change of what the window shows.
  std::function<void()> AlCambiar;
  // Called while a long step runs, so that the window keeps painting.
  std::function<void()> ProcesarEventos;

 private:
  void Cambio();
  void ValidarCesionario();
  void EntrarPaginaDeclaracion();
  void EntrarPaginaGenerado();
  void EntrarPaginaEnvio();
  void IniciarSesion();
  void EnviarAEC();
  void AgregarLog(const QString& Texto);

  TPresentadorAuthSii& FSesion;
  const TUser& FUsuario;
  const TVorelinSetup& FSetup;
  TDocumento& FDoc;
  TOperacionesCesion FOps;
  TPaginaCesion FPagina = TPaginaCesion::Bienvenida;

  std::unique_ptr<TEmpresa> FCesionario;
  QStringList FProblemasCesionario;
  QString FTextoDeclaracion;
  bool FDeclaracionAceptada = false;
  QString FEmailNotificacion;
  bool FValidEmail = false;
  QString FMotivoEmail;

  QString FFilename;
  bool FAECGenerado = false;
  QString FFallaGeneracion;

  bool FEnviando = false;
  bool FPasoEnvioTerminado = false;
  bool FIniciandoSesion = false;
  QString FEtiquetaSesion;
  bool FEnvioVisible = false;
  QString FEtiquetaEnvio;
  int64_t FBarraMaximo = 0;
  int64_t FBarraPosicion = 0;
  QStringList FLog;
  QString FTextoFalla;
  bool FEnvioFinalizado = false;
  int64_t FIdentificadorEnvio = 0;
};

// --- Entry from the document list --------------------------------------------------------------

// Makes the SII session of the user (CrearSesionSII by default).
using TCrearSesionCesion = std::function<std::unique_ptr<TSII_Session>()>;

// For an invoice already assigned: asks the registry about the assignment or its upload, as the
// user chooses. Nothing when the assignee is not stored; a message when the session does not log
// in. A "token no longer active" answer renews the session and asks once more; a second one
// raises EVorelinTokenInactivo.
void MostrarDocumentoCedido(const TDocumento& Documento, const TDocumentoElectronico& DTE,
                            TSqlConnection& Conn, const TUser& Usuario,
                            const TCrearSesionCesion& CrearSesion);

// The checks before the wizard opens: a stored electronic invoice (else a message), one already
// assigned goes to MostrarDocumentoCedido, the user must be a legal representative, and the
// company's own data complete (the company editor is offered once). True when the wizard may
// open.
[[nodiscard]] bool PrepararCesion(const TDocumento& Documento, TSqlConnection& Conn, const TUser& Usuario,
                                  const TVorelinSetup& Setup, const TCrearSesionCesion& CrearSesion);

}  // namespace vorelin
