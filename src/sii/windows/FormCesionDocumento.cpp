/*
 * Runs the credit assignment of one document as a five-page wizard embedded in the window:
 * welcome, assignee, sworn declaration with notification e-mail, generated AEC, and upload to the
 * SII. The window only displays. User input goes to TPresentadorCesion, and each change comes back
 * through AlCambiar to Refrescar, which copies the presenter's texts, flags and progress into the
 * widgets. Whether Next or Finish is enabled is asked of the presenter by each
 * TPaginaAsistenteCesion. Ejecutar blocks in a local event loop that closeEvent quits, and
 * CederDocumento wraps preparation, the wizard and the OnCedido callback.
 */
#include "sii/windows/FormCesionDocumento.h"

#include "core/VorelinSetup.h"
#include "platform/dialogs/Dialogos.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QWizard>
#include <QWizardPage>

#include <algorithm>
#include <cstdint>

namespace vorelin {

// A page whose completeness (Next, or Finish on the last page) the presenter decides.
class TPaginaAsistenteCesion : public QWizardPage {
 public:
  explicit TPaginaAsistenteCesion(std::function<bool()> Completa) : FCompleta(std::move(Completa)) {}
  // QWizard asks this to enable Next, or Finish on the last page.
  bool isComplete() const override { return FCompleta(); }
  // completeChanged makes the wizard ask isComplete again.
  void Avisar() { emit completeChanged(); }

 private:
  std::function<bool()> FCompleta;
};

namespace {

QString Titulo(const QString& Texto) {
  return QStringLiteral(
             "<span style=\"font-family:'Segoe UI Light'; font-size:16pt; font-weight:300;\">%1</span>")
      .arg(Texto.toHtmlEscaped());
}

QLabel* Texto(const QString& Html, QWidget* Padre) {
  auto* l = new QLabel(Html, Padre);
  l->setTextFormat(Qt::RichText);
  l->setWordWrap(true);
  return l;
}

}  // namespace

// The base class is built first, so Presentador(), its login presenter, already exists when the
// assignment presenter is made.
TFormCesionDocumento::TFormCesionDocumento(const TUser& Usuario, const TVorelinSetup& Setup, TDocumento& Doc,
                                           const TEmpresa* Cesionario, TOperacionesCesion Operaciones,
                                           std::shared_ptr<IPausaSII> Pausa)
    : TFormAuthSii(QStringLiteral("frmCesionDocumento"), Usuario, std::move(Pausa)),
      FPresentador(std::make_unique<TPresentadorCesion>(Presentador(), Usuario, Setup, Doc, Cesionario,
                                                        std::move(Operaciones))) {
  // This CrearControles is this class's own; the base builds its SII tab and label in its own
  // constructor.
  CrearControles();
}

TFormCesionDocumento::TFormCesionDocumento(std::unique_ptr<TSII_Session> Sesion, const TUser& Usuario,
                                           const TVorelinSetup& Setup, TDocumento& Doc,
                                           const TEmpresa* Cesionario, TOperacionesCesion Operaciones)
    : TFormAuthSii(QStringLiteral("frmCesionDocumento"), std::move(Sesion)),
      FPresentador(std::make_unique<TPresentadorCesion>(Presentador(), Usuario, Setup, Doc, Cesionario,
                                                        std::move(Operaciones))) {
  CrearControles();
}

TFormCesionDocumento::~TFormCesionDocumento() {
  // Set and restore of the override cursor are paired, so a cursor still set on destruction is
  // restored here.
  if (FCursorEspera) QApplication::restoreOverrideCursor();
  // The presenter's callbacks capture this, so they are cleared before the window's members go
  // away.
  FPresentador->AlCambiar = nullptr;
  FPresentador->ProcesarEventos = nullptr;
}

void TFormCesionDocumento::CrearControles() {
  setWindowTitle(QString::fromUtf8("Cesión de Crédito de Documentos Electrónicos"));
  FAsistente = new QWizard(this);
  FAsistente->setObjectName(QStringLiteral("wzCesion"));
  // Qt::Widget makes the wizard a child widget instead of a window of its own.
  FAsistente->setWindowFlags(Qt::Widget);
  FAsistente->setWizardStyle(QWizard::ModernStyle);
  FAsistente->setTitleFormat(Qt::RichText);
  FAsistente->setOption(QWizard::NoBackButtonOnLastPage, false);
  FAsistente->setButtonText(QWizard::BackButton, QString::fromUtf8("< &Atrás"));
  FAsistente->setButtonText(QWizard::NextButton, QStringLiteral("&Siguiente >"));
  FAsistente->setButtonText(QWizard::FinishButton, QStringLiteral("&Finalizar"));
  FAsistente->setButtonText(QWizard::CancelButton, QStringLiteral("Cancelar"));
  FAsistente->button(QWizard::BackButton)->setObjectName(QStringLiteral("btnAtras"));
  FAsistente->button(QWizard::NextButton)->setObjectName(QStringLiteral("btnSiguiente"));
  FAsistente->button(QWizard::FinishButton)->setObjectName(QStringLiteral("btnFinalizar"));
  FAsistente->button(QWizard::CancelButton)->setObjectName(QStringLiteral("btnCancelar"));
  FAsistente->setButtonLayout({QWizard::Stretch, QWizard::BackButton, QWizard::NextButton,
                               QWizard::FinishButton, QWizard::CancelButton});
  FAsistente->setOption(QWizard::HaveFinishButtonOnEarlyPages, false);

  // addPage gives ids 0 to 4 in this order, and currentIdChanged casts those ids straight to
  // TPaginaCesion, so the order must follow that enumeration.
  for (QWidget* pagina :
       {PaginaBienvenida(), PaginaCesionario(), PaginaDeclaracion(), PaginaGenerado(), PaginaEnvio()})
    FAsistente->addPage(static_cast<QWizardPage*>(pagina));
  setCentralWidget(FAsistente);

  connect(FAsistente, &QWizard::currentIdChanged, this, Protegido([this](int Id) {
            // The wizard reports -1 when it has no current page; the presenter is then left alone,
            // and only the view is refreshed.
            if (Id >= 0) FPresentador->EntrarPagina(static_cast<TPaginaCesion>(Id));
            Refrescar();
          }));
  // Finish or Cancel records the wizard's result and closes; closeEvent then quits the loop
  // Ejecutar waits in, unless the upload is still running.
  connect(FAsistente, &QWizard::finished, this, [this](int Resultado) {
    FResultado = Resultado;
    close();
  });
  FPresentador->AlCambiar = [this] { Refrescar(); };
  // Lets the presenter repaint the window during long SII steps while keyboard and mouse input
  // stay queued.
  FPresentador->ProcesarEventos = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
  resize(680, 520);
  Refrescar();
}

QWidget* TFormCesionDocumento::PaginaBienvenida() {
  // The welcome page is always complete.
  auto* p = new TPaginaAsistenteCesion([] { return true; });
  p->setObjectName(QStringLiteral("page1Bienvenida"));
  p->setTitle(Titulo(QString::fromUtf8("Asistente de Cesión de Créditos")));
  p->setSubTitle(QString::fromUtf8(
      "Creación de Archivo Electrónico de Cesión y envío al Registro Electrónico de Cesión de Créditos"));
  auto* l = new QVBoxLayout(p);
  l->addWidget(
      Texto(QString::fromUtf8("Este asistente le permitirá a Usted realizar automáticamente la Cesión del "
                              "Crédito de una factura a un tercero."),
            p));
  l->addWidget(
      Texto(QString::fromUtf8("Vorelin creará un <b>Archivo Electrónico de Cesión</b>, y lo enviará al "
                              "Servicio de Impuestos Internos para ser ingresado al <b>Registro Electrónico "
                              "de Cesión de Créditos</b>."),
            p));
  l->addWidget(Texto(QStringLiteral("Presione el botón Siguiente para comenzar."), p));
  l->addStretch();
  FPaginas << p;
  return p;
}

QWidget* TFormCesionDocumento::PaginaCesionario() {
  auto* p = new TPaginaAsistenteCesion([this] { return FPresentador->CesionarioValido(); });
  p->setObjectName(QStringLiteral("page2SeleccionCesionario"));
  p->setTitle(Titulo(QString::fromUtf8("Selección de Cesionario")));
  p->setSubTitle(QString::fromUtf8(
      "Seleccione la institución a la cual cederá el crédito de la factura seleccionada. "));
  auto* formulario = new QFormLayout();
  const struct {
    const char* rotulo;
    const char* nombre;
  } filas[] = {{"RUT:", "lblCesionarioRut"},
               {"Razón social:", "lblCesionarioRazonSocial"},
               {"Dirección:", "lblCesionarioDireccion"},
               {"Comuna:", "lblCesionarioComuna"},
               {"Ciudad:", "lblCesionarioCiudad"},
               {"Correo electrónico:", "lblCesionarioEmail"},
               {"Teléfono:", "lblCesionarioTelefono"}};
  // Seven labels are added in the same order as the valores array in Refrescar, which fills
  // FValores by index.
  for (const auto& f : filas) {
    auto* valor = new QLabel(QString::fromUtf8("<Vacío>"), p);
    valor->setObjectName(QLatin1String(f.nombre));
    valor->setTextFormat(Qt::PlainText);  // company texts are shown as they are, never as markup
    valor->setTextInteractionFlags(Qt::TextSelectableByMouse);
    formulario->addRow(QString::fromUtf8(f.rotulo), valor);
    FValores << valor;
  }
  auto* boton = new QPushButton(QStringLiteral("Seleccionar cesionario..."), p);
  boton->setObjectName(QStringLiteral("btnCambiarCliente"));
  // Choosing the assignee goes to the presenter, and its change returns through Refrescar.
  connect(boton, &QPushButton::clicked, this, Protegido([this] { FPresentador->SeleccionarCesionario(); }));
  auto* l = new QVBoxLayout(p);
  l->addLayout(formulario);
  l->addWidget(boton, 0, Qt::AlignLeft);
  l->addStretch();
  FPaginas << p;
  return p;
}

QWidget* TFormCesionDocumento::PaginaDeclaracion() {
  // Complete only with the declaration accepted and a valid notification e-mail.
  auto* p = new TPaginaAsistenteCesion(
      [this] { return FPresentador->DeclaracionAceptada() && FPresentador->EmailNotificacionValido(); });
  p->setObjectName(QStringLiteral("page3DeclaracionJurada"));
  p->setTitle(Titulo(QString::fromUtf8("Declaración Jurada")));
  p->setSubTitle(QString::fromUtf8(
      "Para ceder un crédito se debe incluir una declaración jurada en adición de la firma digital."));
  auto* grupo = new QGroupBox(QString::fromUtf8(" Declaración Jurada "), p);
  grupo->setObjectName(QStringLiteral("gbDeclaracionJurada"));
  FlblDeclaracion = new QLabel(grupo);
  FlblDeclaracion->setObjectName(QStringLiteral("lblDeclaracionJurada"));
  FlblDeclaracion->setTextFormat(Qt::PlainText);
  FlblDeclaracion->setWordWrap(true);
  FchkDeclaracion =
      new QCheckBox(QStringLiteral("Acepto incluir el texto indicado en el documento de cesión"), grupo);
  FchkDeclaracion->setObjectName(QStringLiteral("chkDeclaracionJurada"));
  auto* lg = new QVBoxLayout(grupo);
  lg->addWidget(FlblDeclaracion);
  lg->addWidget(FchkDeclaracion);
  auto* correo = new QGroupBox(QString::fromUtf8(" Correo electrónico de Notificación "), p);
  correo->setObjectName(QStringLiteral("gbCorreoNotificacion"));
  auto* lc = new QVBoxLayout(correo);
  lc->addWidget(new QLabel(
      QString::fromUtf8("Dirección de correo electrónico al cual se le enviará el resultado de la cesión"),
      correo));
  FeditEmail = new QLineEdit(correo);
  FeditEmail->setObjectName(QStringLiteral("editEmail"));
  lc->addWidget(FeditEmail);
  FlblEmailInvalido = new QLabel(correo);
  FlblEmailInvalido->setObjectName(QStringLiteral("lblEmailInvalido"));
  FlblEmailInvalido->setTextFormat(Qt::PlainText);
  FlblEmailInvalido->setWordWrap(true);
  lc->addWidget(FlblEmailInvalido);
  // toggled also fires when Refrescar sets the box; it then passes on the value the presenter
  // already holds.
  connect(FchkDeclaracion, &QCheckBox::toggled, this,
          Protegido([this](bool Marcada) { FPresentador->SetDeclaracionAceptada(Marcada); }));
  // textEdited fires only on user edits, so the setText in Refrescar is not sent back to the
  // presenter.
  connect(FeditEmail, &QLineEdit::textEdited, this,
          Protegido([this](const QString& Texto) { FPresentador->SetEmailNotificacion(Texto); }));
  auto* l = new QVBoxLayout(p);
  l->addWidget(grupo);
  l->addWidget(correo);
  l->addStretch();
  FPaginas << p;
  return p;
}

QWidget* TFormCesionDocumento::PaginaGenerado() {
  auto* p = new TPaginaAsistenteCesion([this] { return FPresentador->AECGenerado(); });
  p->setObjectName(QStringLiteral("page4GenerarAEC"));
  p->setTitle(Titulo(QStringLiteral("Documento AEC Generado")));
  p->setSubTitle(
      QString::fromUtf8("El Archivo Electrónico de Cesión (AEC) ya ha sido generado y está listo para ser "
                        "enviado al Servicio de Impuestos Internos."));
  FlblGenerado = new QLabel(p);
  FlblGenerado->setObjectName(QStringLiteral("lblGenerado"));
  FlblGenerado->setTextFormat(Qt::PlainText);
  FlblGenerado->setWordWrap(true);
  FlblArchivo = new QLabel(p);
  FlblArchivo->setObjectName(QStringLiteral("lblArchivoAEC"));
  FlblArchivo->setTextFormat(Qt::PlainText);
  FlblArchivo->setWordWrap(true);
  FlblArchivo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* l = new QVBoxLayout(p);
  l->addWidget(FlblGenerado);
  l->addWidget(FlblArchivo);
  l->addStretch();
  FPaginas << p;
  return p;
}

QWidget* TFormCesionDocumento::PaginaEnvio() {
  // The last page is complete when the presenter allows Finalizar, which ends the wizard.
  auto* p = new TPaginaAsistenteCesion([this] { return FPresentador->Botones().Finalizar; });
  p->setObjectName(QStringLiteral("page5EnviarAEC"));
  p->setTitle(Titulo(QString::fromUtf8("Envío de AEC")));
  p->setSubTitle(
      QString::fromUtf8("El sistema iniciará una sesión en el Servicio de Impuestos Internos utilizando el "
                        "certificado digital seleccionado, y enviará el documento para su validación y "
                        "registro. "));
  // The text shown until the presenter reports its own session label.
  FlblSesion = new QLabel(QString::fromUtf8("Iniciando sesión en el SII..."), p);
  FlblSesion->setObjectName(QStringLiteral("lblIniciandoSesion"));
  FpbSesion = new QProgressBar(p);
  FpbSesion->setObjectName(QStringLiteral("pbIniciandoSesion"));
  // Without text the bar works as a plain progress or busy indicator.
  FpbSesion->setTextVisible(false);
  FlblEnvio =
      new QLabel(QString::fromUtf8("Enviando AEC al Registro Electrónico de Cesión de Créditos..."), p);
  FlblEnvio->setObjectName(QStringLiteral("lblEnviandoAEC"));
  FpbEnvio = new QProgressBar(p);
  FpbEnvio->setObjectName(QStringLiteral("pbEnviandoAEC"));
  FpbEnvio->setTextVisible(false);
  FlblResultado = Texto(QString(), p);
  FlblResultado->setObjectName(QStringLiteral("lblResultadoEnvio"));
  FlblResultado->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FmemoLog = new QPlainTextEdit(p);
  FmemoLog->setObjectName(QStringLiteral("memoLog"));
  FmemoLog->setReadOnly(true);
  auto* l = new QVBoxLayout(p);
  for (QWidget* w :
       std::initializer_list<QWidget*>{FlblSesion, FpbSesion, FlblEnvio, FpbEnvio, FlblResultado, FmemoLog})
    l->addWidget(w);
  l->addStretch();
  FPaginas << p;
  return p;
}

void TFormCesionDocumento::Refrescar() {
  // The guard stops reentry from signals raised while widgets are being set; a null wizard means
  // the controls are not built yet.
  if (FRefrescando || !FAsistente) return;
  FRefrescando = true;
  const TPresentadorCesion& p = *FPresentador;

  const auto v = p.ValoresCesionario();
  const QString valores[] = {v.Rut, v.RazonSocial, v.Direccion, v.Comuna, v.Ciudad, v.Email, v.Telefono};
  // Index i of FValores is row i of the assignee form.
  for (int i = 0; i < FValores.size(); ++i) FValores[i]->setText(valores[i]);

  FlblDeclaracion->setText(p.TextoDeclaracion());
  // Set only on a difference, so no needless toggled signal is raised.
  if (FchkDeclaracion->isChecked() != p.DeclaracionAceptada())
    FchkDeclaracion->setChecked(p.DeclaracionAceptada());
  if (FeditEmail->text() != p.EmailNotificacion()) FeditEmail->setText(p.EmailNotificacion());
  // Starts from the style's palette each time, so the pink background goes away again once the
  // address is valid.
  QPalette paleta = FeditEmail->style() ? FeditEmail->style()->standardPalette() : QPalette();
  if (!p.EmailNotificacionValido()) paleta.setColor(QPalette::Base, QColor(255, 206, 206));
  FeditEmail->setPalette(paleta);
  FeditEmail->setToolTip(p.MotivoEmailInvalido());
  FlblEmailInvalido->setText(p.MotivoEmailInvalido());
  FlblEmailInvalido->setVisible(!p.MotivoEmailInvalido().isEmpty());

  FlblGenerado->setText(p.TextoGenerado());
  FlblArchivo->setText(p.AECGenerado() ? QStringLiteral("Archivo: ") + p.Archivo() : QString());
  FlblArchivo->setVisible(p.AECGenerado());

  FlblSesion->setText(p.EtiquetaSesion().isEmpty() ? QString::fromUtf8("Iniciando sesión en el SII...")
                                                   : p.EtiquetaSesion());
  if (p.IniciandoSesion()) {
    // Range 0 to 0 shows a busy indicator with no position.
    FpbSesion->setRange(0, 0);  // moving
  } else {
    FpbSesion->setRange(0, 1);
    // Stopped: full once the presenter has a session label, empty otherwise.
    FpbSesion->setValue(p.EtiquetaSesion().isEmpty() ? 0 : 1);
  }
  FlblEnvio->setText(p.EtiquetaEnvio());
  FlblEnvio->setVisible(p.EnvioVisible());
  FpbEnvio->setVisible(p.EnvioVisible());
  // With no maximum yet, the bar keeps its last range.
  if (p.BarraMaximo() > 0) {
    // Byte counts of up to 10 MB: within the bar's range.
    FpbEnvio->setRange(0, static_cast<int>(std::min<int64_t>(p.BarraMaximo(), INT32_MAX)));
    FpbEnvio->setValue(static_cast<int>(std::min<int64_t>(p.BarraPosicion(), INT32_MAX)));
  }
  // A failure text takes precedence over the result text.
  const QString resultado = p.TextoFalla().isEmpty() ? p.TextoResultado() : p.TextoFalla();
  FlblResultado->setText(resultado);
  FlblResultado->setVisible(!resultado.isEmpty());
  const QString log = p.Log().join(QLatin1Char('\n'));
  // Replaced only when it changed, so the text and its scroll position are not reset on each
  // refresh.
  if (FmemoLog->toPlainText() != log) FmemoLog->setPlainText(log);
  FmemoLog->setVisible(!p.Log().isEmpty());

  // The wizard decides Next and Finish from the pages; Back and Cancel follow the presenter.
  if (QWizardPage* actual = FAsistente->currentPage())
    if (auto* pagina = dynamic_cast<TPaginaAsistenteCesion*>(actual)) pagina->Avisar();
  // The wait cursor while the SII is asked; the arrow again when the step ends.
  if (p.Enviando() != FCursorEspera) {
    // Tracks the override cursor this window has pushed, so each set is matched by exactly one
    // restore.
    FCursorEspera = p.Enviando();
    if (FCursorEspera)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  }
  const TBotonesCesion b = p.Botones();
  // Set after Avisar, which makes the wizard recompute its buttons, so the presenter's choice for
  // Back and Cancel is the one that stays.
  FAsistente->button(QWizard::BackButton)->setEnabled(b.Atras);
  FAsistente->button(QWizard::CancelButton)->setEnabled(b.Cancelar);
  FRefrescando = false;
}

void TFormCesionDocumento::showEvent(QShowEvent* Event) {
  TFormAuthSii::showEvent(Event);
  // The presenter's title replaces the generic title set while building the controls.
  setWindowTitle(FPresentador->Titulo());
}

void TFormCesionDocumento::closeEvent(QCloseEvent* Event) {
  // While the upload runs the window stays: it cannot be stopped half-way.
  const TBotonesCesion b = FPresentador->Botones();
  // During the upload, with neither Cancel nor Finish allowed, the close request is refused.
  if (FPresentador->Pagina() == TPaginaCesion::Envio && !b.Cancelar && !b.Finalizar) {
    Event->ignore();
    return;
  }
  // An accepted upload is an assignment made, however the window is closed afterwards.
  if (FPresentador->EnvioFinalizado()) FResultado = QDialog::Accepted;
  TFormAuthSii::closeEvent(Event);
  // Ending the local loop lets Ejecutar return FResultado.
  if (FBucle.isRunning()) FBucle.quit();
}

int TFormCesionDocumento::Ejecutar() {
  // Rejected unless the wizard finishes with acceptance or an upload completed.
  FResultado = QDialog::Rejected;
  setWindowModality(Qt::ApplicationModal);
  show();
  // Blocks, while still handling events, until closeEvent quits the loop.
  FBucle.exec();
  return FResultado;
}

void CederDocumento(QWidget* Owner, TDocumento& Documento, const TOnCedido& OnCedido, TSqlConnection& Conn,
                    const TUser& Usuario, const TVorelinSetup& Setup) {
  // Nothing opens when preparation refuses; the session factory is handed to PrepararCesion.
  if (!PrepararCesion(Documento, Conn, Usuario, Setup, [&Usuario] { return CrearSesionSII(Usuario); }))
    return;
  // No assignee is given, so it is chosen in the wizard.
  TFormCesionDocumento ventana(Usuario, Setup, Documento, nullptr, OperacionesReales(Conn, Usuario, Setup));
  // OnCedido runs only after acceptance, when a callback was given and an assignee was chosen.
  if (ventana.Ejecutar() == QDialog::Accepted && OnCedido && ventana.Cesionario())
    OnCedido(Owner, Documento, *ventana.Cesionario());
}

}  // namespace vorelin
