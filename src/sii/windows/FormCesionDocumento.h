#pragma once
// "Cesión de Crédito de Documentos Electrónicos": the five-page wizard that assigns the credit of
// an issued invoice (welcome, assignee, sworn declaration and notification address, generated
// AEC, upload to the SII's registry). A thin window over TPresentadorCesion
// (sii/PresentadorCesion.h), which holds every rule; the window's SII session comes from its
// base TFormAuthSii.
//
// Controls (objectName): the wizard wzCesion with the pages page1Bienvenida,
// page2SeleccionCesionario, page3DeclaracionJurada, page4GenerarAEC and page5EnviarAEC and the
// buttons btnAtras, btnSiguiente, btnFinalizar and btnCancelar; on the assignee page the value
// labels lblCesionarioRut, lblCesionarioRazonSocial, lblCesionarioDireccion, lblCesionarioComuna,
// lblCesionarioCiudad, lblCesionarioEmail, lblCesionarioTelefono and the button
// btnCambiarCliente; on the declaration page lblDeclaracionJurada, chkDeclaracionJurada and
// editEmail with lblEmailInvalido (why an address is refused); lblGenerado and lblArchivoAEC on
// the generated page; on the upload page lblIniciandoSesion,
// pbIniciandoSesion, lblEnviandoAEC, pbEnviandoAEC, lblResultadoEnvio and the log memoLog
// (shown once it holds a line).

#include "sii/PresentadorCesion.h"
#include "sii/windows/FormAuthSii.h"

#include <QEventLoop>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QWizard;

namespace vorelin {

class TPaginaAsistenteCesion;

class TFormCesionDocumento : public TFormAuthSii {
 public:
  // With a session of the user (CrearSesionSII): raises EVorelinCertificadoNoEncontrado when the
  // user has no certificate, and then no window exists. Usuario, Setup and Doc outlive the window.
  TFormCesionDocumento(const TUser& Usuario, const TVorelinSetup& Setup, TDocumento& Doc,
                       const TEmpresa* Cesionario, TOperacionesCesion Operaciones,
                       std::shared_ptr<IPausaSII> Pausa = {});
  // With a session made by the caller.
  TFormCesionDocumento(std::unique_ptr<TSII_Session> Sesion, const TUser& Usuario, const TVorelinSetup& Setup,
                       TDocumento& Doc, const TEmpresa* Cesionario, TOperacionesCesion Operaciones);
  ~TFormCesionDocumento() override;

  TPresentadorCesion& PresentadorCesion() { return *FPresentador; }
  QWizard* Asistente() const { return FAsistente; }
  // The chosen assignee (null before one is chosen).
  const TEmpresa* Cesionario() const { return FPresentador->Cesionario(); }

  // Shows the window modally; QDialog::Accepted after Finish, QDialog::Rejected otherwise.
  int Ejecutar();
  // The result of the last run (QDialog::Rejected until Finish).
  int Resultado() const { return FResultado; }

  // Shows the presenter's state in the controls.
  void Refrescar();

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  void CrearControles();
  QWidget* PaginaBienvenida();
  QWidget* PaginaCesionario();
  QWidget* PaginaDeclaracion();
  QWidget* PaginaGenerado();
  QWidget* PaginaEnvio();

  std::unique_ptr<TPresentadorCesion> FPresentador;
  QWizard* FAsistente = nullptr;
  QList<TPaginaAsistenteCesion*> FPaginas;
  QList<QLabel*> FValores;
  QLabel* FlblDeclaracion = nullptr;
  QCheckBox* FchkDeclaracion = nullptr;
  QLineEdit* FeditEmail = nullptr;
  QLabel* FlblEmailInvalido = nullptr;
  QLabel* FlblGenerado = nullptr;
  QLabel* FlblArchivo = nullptr;
  QLabel* FlblSesion = nullptr;
  QProgressBar* FpbSesion = nullptr;
  QLabel* FlblEnvio = nullptr;
  QProgressBar* FpbEnvio = nullptr;
  QLabel* FlblResultado = nullptr;
  QPlainTextEdit* FmemoLog = nullptr;
  QEventLoop FBucle;
  int FResultado = 0;
  bool FRefrescando = false;
  bool FCursorEspera = false;
};

// Called with the owner, the document and the chosen assignee after an assignment was uploaded.
using TOnCedido = std::function<void(QWidget* Owner, TDocumento& Documento, const TEmpresa& Cesionario)>;

// The document list's entry: the checks of PrepararCesion (an assigned invoice asks the
// registry instead), then the wizard, modally; OnCedido after Finish.
void CederDocumento(QWidget* Owner, TDocumento& Documento, const TOnCedido& OnCedido, TSqlConnection& Conn,
                    const TUser& Usuario, const TVorelinSetup& Setup);

}  // namespace vorelin
