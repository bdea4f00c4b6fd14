/*
 * Implements the preferences window and the rules behind it, kept apart in TAjustes.
 * TFormPreferencias::Abrir asks TAjustes::Abrir to pick a configuration folder, load its settings
 * and write them straight back. On success it copies host, port, catalogue, user and password into
 * the edits. Accepting the dialog hands the edit values to TAjustes::Guardar, which raises unless
 * an earlier Abrir succeeded. The constructor builds three tabs and then removes two, so only the
 * database group on "Administración" is shown.
 */
#include "preferences/FormPreferencias.h"

#include "core/Settings.h"
#include "core/VorelinSetup.h"
#include "platform/dialogs/Dialogos.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vorelin::ajustes {

void TAjustes::Cargar(const QString& Folder) {
  QString avisos;  // the regional warnings are not shown here
  auto settings = std::make_unique<TSettings>(Folder, avisos);
  // An existing file is loaded; otherwise only host and port get values and the other fields keep
  // what TSettings starts with.
  if (QFileInfo(settings->DefaultFilename()).exists()) {
    settings->LoadFromDefaultFile();
  } else {
    // A new folder starts from the window's own initial values.
    settings->Host = QStringLiteral("localhost");
    settings->Port = 3306;
  }
  // Saving every time means the file exists in its current form after a successful open, even for
  // a folder that had none.
  settings->SaveToDefaultFile();
  // FSettings is set only after the save succeeded, so a throwing load or save leaves it null, as
  // Abrir reset it.
  FSettings = std::move(settings);
}

TAjustes::TResultadoApertura TAjustes::Abrir() {
  // Cleared first, so a failed or cancelled open leaves no settings from an earlier call, and
  // Guardar then raises.
  FSettings.reset();
  try {
    const QString carpeta = TVorelinSetup::SelectActiveConfiguration();
    // An empty folder from the selection is treated as an error, not as a cancellation.
    if (carpeta.isEmpty()) return TResultadoApertura::Error;
    Cargar(carpeta);
    return TResultadoApertura::Abierta;
  } catch (const EVorelinNoHayConfiguracionActiva&) {
    return TResultadoApertura::SinConfiguracion;
  } catch (const EVorelinSeleccionConfiguracionCancelada&) {
    return TResultadoApertura::Cancelada;
  } catch (const std::exception&) {
    return TResultadoApertura::Error;
  }
}

void TAjustes::Guardar(const QString& Host, int Port, const QString& Schema, const QString& Username,
                       const QString& Password) {
  // Guardar requires a successful Abrir first.
  if (!FSettings) throw Exception(QStringLiteral("No hay configuración abierta"));
  FSettings->Host = Host;
  FSettings->Port = Port;
  FSettings->Schema = Schema;
  FSettings->Username = Username;
  FSettings->Password = Password;
  // A failed write propagates to the caller; in the window that is Aceptar, which keeps the dialog
  // open.
  FSettings->SaveToDefaultFile();
}

TFormPreferencias::TFormPreferencias(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("TFormPreferencias"));
  setWindowTitle(QStringLiteral("Preferencias del sistema"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  FPaginas = new QTabWidget(this);
  FPaginas->setObjectName(QStringLiteral("pagePreferencias"));
  // The tabs of the main program's dialog that this program does not use are taken out below.
  FTabUsuario = new QWidget;
  FTabUsuario->setObjectName(QStringLiteral("tabUsuario"));
  // Only a local pointer, because this tab is never removed.
  auto* tabAdmin = new QWidget;
  tabAdmin->setObjectName(QStringLiteral("tabAdmin"));
  FTabVars = new QWidget;
  FTabVars->setObjectName(QStringLiteral("tabVars"));

  FGrpDB = new QGroupBox(QStringLiteral("Servidor de base de datos"), tabAdmin);
  FGrpDB->setObjectName(QStringLiteral("grpDBServer"));
  auto* f = new QFormLayout(FGrpDB);
  FHost = new QLineEdit(QStringLiteral("localhost"), FGrpDB);
  FHost->setObjectName(QStringLiteral("editHost"));
  FPort = new QSpinBox(FGrpDB);
  FPort->setObjectName(QStringLiteral("editPort"));
  FPort->setRange(21, 999999);
  FPort->setValue(3306);
  FSchema = new QLineEdit(FGrpDB);
  FSchema->setObjectName(QStringLiteral("editDatabaseSchema"));
  FUsername = new QLineEdit(FGrpDB);
  FUsername->setObjectName(QStringLiteral("editUsername"));
  FPassword = new QLineEdit(FGrpDB);
  FPassword->setObjectName(QStringLiteral("editPassword"));
  FPassword->setEchoMode(QLineEdit::Password);
  f->addRow(QStringLiteral("&Servidor:"), FHost);
  f->addRow(QStringLiteral("&Puerto:"), FPort);
  f->addRow(QStringLiteral("&Catálogo:"), FSchema);
  f->addRow(QStringLiteral("&Usuario:"), FUsername);
  f->addRow(QStringLiteral("C&ontraseña:"), FPassword);

  FGrpUsuarios = new QGroupBox(QStringLiteral("Administración de usuarios"), tabAdmin);
  FGrpUsuarios->setObjectName(QStringLiteral("grpUsuarios"));
  auto* gu = new QVBoxLayout(FGrpUsuarios);
  auto* btnUsuarios = new QPushButton(QStringLiteral("Administrar usuarios..."), FGrpUsuarios);
  btnUsuarios->setObjectName(QStringLiteral("btnConfigurarUsuarios"));
  gu->addWidget(btnUsuarios);
  auto* btnPassword = new QPushButton(QStringLiteral("Cambiar contraseña..."), FTabUsuario);
  btnPassword->setObjectName(QStringLiteral("btnChangePassword"));

  auto* va = new QVBoxLayout(tabAdmin);
  va->addWidget(FGrpDB);
  va->addWidget(FGrpUsuarios);
  va->addStretch();

  FPaginas->addTab(FTabUsuario, QStringLiteral("Preferencias"));
  FPaginas->addTab(tabAdmin, QStringLiteral("Administración"));
  FPaginas->addTab(FTabVars, QStringLiteral("Variables del Sistema"));

  // FormShow: only the database group on the single tab "Administración".
  FGrpDB->setVisible(true);
  FGrpUsuarios->setVisible(false);
  // Each indexOf is evaluated just before its own removal, so the second index is still correct
  // after the first tab is gone.
  FPaginas->removeTab(FPaginas->indexOf(FTabVars));
  FPaginas->removeTab(FPaginas->indexOf(FTabUsuario));
  // removeTab does not delete the page, so the pages are reparented to the dialog to keep them
  // owned and destroyed with it, and hidden so they do not appear as loose children.
  FTabVars->setParent(this);
  FTabUsuario->setParent(this);
  FTabVars->hide();
  FTabUsuario->hide();

  auto* botones = new QDialogButtonBox(this);
  auto* ok = botones->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btnOk"));
  ok->setDefault(true);
  botones->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole)
      ->setObjectName(QStringLiteral("btnCancel"));
  // Routed through Aceptar rather than straight to accept, so the dialog closes only when the save
  // succeeded.
  connect(botones, &QDialogButtonBox::accepted, this, [this] { Aceptar(); });
  connect(botones, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* raiz = new QVBoxLayout(this);
  raiz->addWidget(FPaginas);
  raiz->addWidget(botones);
  setFixedSize(425, 527);
}

TFormPreferencias::~TFormPreferencias() = default;

TAjustes::TResultadoApertura TFormPreferencias::Abrir() {
  const auto r = FAjustes.Abrir();
  if (r == TAjustes::TResultadoApertura::Error) {
    // The window is not shown yet, so the message box has no parent.
    QMessageBox::critical(nullptr, QApplication::applicationDisplayName(),
                          QString::fromUtf8(TAjustes::kMensajeError));
    return r;
  }
  // SinConfiguracion and Cancelada return silently, leaving the edits with their built-in values.
  if (r != TAjustes::TResultadoApertura::Abierta) return r;
  // Settings() is non-null here because Abrir returned Abierta.
  const TSettings& s = *FAjustes.Settings();
  FHost->setText(s.Host);
  FPort->setValue(s.Port);
  FSchema->setText(s.Schema);
  FUsername->setText(s.Username);
  FPassword->setText(s.Password);
  return r;
}

void TFormPreferencias::Aceptar() {
  // A failed save leaves the window open with the message.
  EjecutarProtegido([this] {
    FAjustes.Guardar(FHost->text(), FPort->value(), FSchema->text(), FUsername->text(), FPassword->text());
    // Reached only when Guardar did not throw.
    accept();
  });
}

}  // namespace vorelin::ajustes
