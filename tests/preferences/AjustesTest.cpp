// vorelin_ajustes: opens the only configuration, changes the host and saves; the file is the
// settings stream byte for byte (built here from the format, independently of the writer) and
// is readable by its owner only.
#include "core/RUT.h"
#include "core/Settings.h"
#include "core/VorelinSetup.h"
#include "platform/dialogs/Dialogos.h"
#include "platform/secrets/Secretos.h"
#include "preferences/FormPreferencias.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// A short ASCII text item: 0x06, one length byte, the bytes.
QByteArray Corto(const char* texto) {
  // For example, Corto("Host") gives six bytes: 0x06, 0x04, then H, o, s, t. The length goes into
  // a single char, so only texts shorter than 256 bytes come out right; every key and value used
  // here is short.
  QByteArray b(1, '\x06');
  b.append(static_cast<char>(qstrlen(texto)));
  b.append(texto);
  return b;
}

// Builds the whole expected file: the leading byte, then key and value items in the fixed order
// Host, Port, Schema, Username, Password, then the closing byte. The port goes in as text. The
// password is always the empty text, so a file saved with a password can't be compared against
// this.
QByteArray Esperado(const char* host, const char* port, const char* schema, const char* user) {
  QByteArray b(1, '\x01');
  b += Corto("Host") + Corto(host);
  b += Corto("Port") + Corto(port);
  b += Corto("Schema") + Corto(schema);
  b += Corto("Username") + Corto(user);
  b += Corto("Password");
  b += QByteArray("\x12\x00\x00\x00\x00", 5);  // the empty text: a UTF-16 item of length 0
  b += QByteArray(1, '\x00');
  return b;
}

class AjustesTest : public ::testing::Test {
 protected:
  // XDG_CONFIG_HOME is pointed at the throw-away home before GetBasePath is asked, and the earlier
  // value is kept in FXdg for TearDown. Each test therefore starts with exactly one configuration,
  // empresa1, holding an identity and a settings file of localhost, 3306, quendrel, root.
  void SetUp() override {
    FXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    carpeta = TVorelinSetup::GetBasePath() + QStringLiteral("empresa1/");
    QDir().mkpath(carpeta);
    TVorelinSetup setup(carpeta);
    setup.SetRut(TRUT(QStringLiteral("76.543.210-3")));
    setup.NombreFantasia = QStringLiteral("Aromos");
    setup.SaveIdentity();
    // The starting file is written from Esperado rather than by the program, so a later byte
    // comparison checks the writer against the format and not against itself.
    writeFile(archivo(), Esperado("localhost", "3306", "quendrel", "root"));
  }
  // Restores the environment even when a test fails, because the variable is process-wide and
  // later tests read it.
  void TearDown() override { qputenv("XDG_CONFIG_HOME", FXdg); }
  QString archivo() const { return carpeta + QStringLiteral("vorelin.cfg"); }
  template <class T>
  T* Control(QWidget& w, const char* nombre) {
    return w.findChild<T*>(QString::fromLatin1(nombre));
  }

  QTemporaryDir home;
  QString carpeta;
  QByteArray FXdg;
};

TEST_F(AjustesTest, OpensTheOnlyConfigurationChangesTheHostAndSavesByteExactOwnerOnly) {
  TDialogosGuionados dialogos;
  TDialogosEnUso uso(dialogos);
  ajustes::TFormPreferencias w;
  ASSERT_EQ(w.Abrir(), ajustes::TAjustes::TResultadoApertura::Abierta);
  EXPECT_TRUE(dialogos.Solicitudes().isEmpty());  // one configuration: no question
  EXPECT_EQ(Control<QLineEdit>(w, "editHost")->text(), QStringLiteral("localhost"));
  EXPECT_EQ(Control<QSpinBox>(w, "editPort")->value(), 3306);
  EXPECT_EQ(Control<QLineEdit>(w, "editDatabaseSchema")->text(), QStringLiteral("quendrel"));
  EXPECT_EQ(Control<QLineEdit>(w, "editPassword")->echoMode(), QLineEdit::Password);
  auto* paginas = Control<QTabWidget>(w, "pagePreferencias");
  ASSERT_EQ(paginas->count(), 1);
  EXPECT_EQ(paginas->tabText(0), QStringLiteral("Administración"));

  // Only the host changes, so the saved file must equal the starting one with that single value
  // replaced. stat -c %a prints the octal permission bits, and 600 means read and write for the
  // owner alone.
  Control<QLineEdit>(w, "editHost")->setText(QStringLiteral("db.aromos.cl"));
  Control<QPushButton>(w, "btnOk")->click();
  EXPECT_EQ(readFile(archivo()), Esperado("db.aromos.cl", "3306", "quendrel", "root"));
  const auto ls = runCommand(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%a"), archivo()});
  EXPECT_EQ(ls.out.trimmed(), QByteArray("600"));
}

TEST_F(AjustesTest, CancelStillRewritesTheFileAndAPasswordIsStoredProtected) {
  // The file is made 644 first, so the check below shows that Abrir itself rewrites it, with
  // identical bytes, and narrows it to 600 before any button is pressed.
  QFile::setPermissions(archivo(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                       QFileDevice::ReadOther);
  {
    ajustes::TFormPreferencias w;
    ASSERT_EQ(w.Abrir(), ajustes::TAjustes::TResultadoApertura::Abierta);
    EXPECT_EQ(readFile(archivo()), Esperado("localhost", "3306", "quendrel", "root"));
    const auto ls =
        runCommand(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%a"), archivo()});
    EXPECT_EQ(ls.out.trimmed(), QByteArray("600"));
    Control<QLineEdit>(w, "editHost")->setText(QStringLiteral("otro"));
    // Cancel must leave the bytes as Abrir wrote them, with "otro" dropped. The inner block
    // destroys this window before a second one opens the same file.
    Control<QPushButton>(w, "btnCancel")->click();
  }
  EXPECT_EQ(readFile(archivo()), Esperado("localhost", "3306", "quendrel", "root"));

  ajustes::TFormPreferencias w;
  ASSERT_EQ(w.Abrir(), ajustes::TAjustes::TResultadoApertura::Abierta);
  Control<QLineEdit>(w, "editPassword")->setText(QStringLiteral("clave-servidor-9"));
  Control<QSpinBox>(w, "editPort")->setValue(5);  // kept within 21..999999
  // 5 is below the minimum, so the spin box clamps it up to 21, and that clamped value is what
  // gets saved and read back.
  EXPECT_EQ(Control<QSpinBox>(w, "editPort")->value(), 21);
  Control<QPushButton>(w, "btnOk")->click();
  const QByteArray bytes = readFile(archivo());
  // The password must not appear as plain bytes, yet TSettings reading the same folder gets it
  // back whole, along with port 21.
  EXPECT_FALSE(bytes.contains("clave-servidor-9"));
  QString avisos;
  TSettings leido(carpeta, avisos);
  leido.LoadFromDefaultFile();
  EXPECT_EQ(leido.Password, QStringLiteral("clave-servidor-9"));
  EXPECT_EQ(leido.Port, 21);
}

TEST_F(AjustesTest, NoConfigurationCancelledChoiceAndADamagedFile) {
  // With the only configuration folder removed, Abrir reports SinConfiguracion without asking
  // anything.
  QDir(carpeta).removeRecursively();
  ajustes::TAjustes a;
  EXPECT_EQ(a.Abrir(), ajustes::TAjustes::TResultadoApertura::SinConfiguracion);

  // Two configurations and the user cancels the choice.
  for (const char* nombre : {"uno", "dos"}) {
    const QString c = TVorelinSetup::GetBasePath() + QString::fromLatin1(nombre) + QLatin1Char('/');
    QDir().mkpath(c);
    TVorelinSetup s(c);
    s.SetRut(TRUT(QStringLiteral("76.543.210-3")));
    s.SaveIdentity();
    writeFile(c + QStringLiteral("vorelin.cfg"), Esperado("localhost", "3306", "x", "y"));
  }
  TDialogosGuionados dialogos;
  TDialogosEnUso uso(dialogos);
  // The scripted dialog answers the next request with cancel. Exactly one question is asked, since
  // two configurations exist.
  dialogos.Responder(kResultadoCancelar);
  EXPECT_EQ(a.Abrir(), ajustes::TAjustes::TResultadoApertura::Cancelada);
  EXPECT_EQ(dialogos.Solicitudes().size(), 1);
  dialogos.Responder(kPrimeraOpcionDialogo + 1);  // "uno" in name order
  EXPECT_EQ(a.Abrir(), ajustes::TAjustes::TResultadoApertura::Abierta);
  // The opened settings live in the chosen folder, trailing slash included.
  EXPECT_EQ(a.Settings()->BasePath(), TVorelinSetup::GetBasePath() + QStringLiteral("uno/"));

  // A damaged file is an error (the window shows the reinstall message).
  writeFile(TVorelinSetup::GetBasePath() + QStringLiteral("uno/vorelin.cfg"), QByteArray("\x07garbage"));
  // Both configurations are still there, so the choice is asked again and needs a fresh answer.
  // The file's first byte differs from the one Esperado writes, and Abrir returns Error.
  dialogos.Responder(kPrimeraOpcionDialogo + 1);
  EXPECT_EQ(a.Abrir(), ajustes::TAjustes::TResultadoApertura::Error);
}

// The program itself takes no command line: without a configuration it ends at once, with
// code 0 and no word, and a folder named as argument is neither created nor used.
TEST_F(AjustesTest, ProgramWithoutConfigurationEndsSilentlyAndIgnoresArguments) {
  QDir(carpeta).removeRecursively();
  // XDG_RUNTIME_DIR is pointed at a new folder with mode 700, owner only, for the child processes,
  // and the earlier value is restored at the end.
  QTemporaryDir runtime;
  QFile::setPermissions(runtime.path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QByteArray runtimeAnterior = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  const QString nombrada = home.path() + QStringLiteral("/nombrada");
  // The program runs once with no argument and once with a folder path. Both runs must end with
  // code 0 and print nothing, and the named folder must still not exist afterwards.
  for (const QStringList& args : {QStringList{}, QStringList{nombrada}}) {
    const auto r = runCommand(QStringLiteral(VORELIN_AJUSTES_BIN), args, {}, 30000);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(nombrada));
  qputenv("XDG_RUNTIME_DIR", runtimeAnterior);
}

}  // namespace
