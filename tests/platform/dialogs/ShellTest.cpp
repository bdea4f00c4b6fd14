// Shell operations against a private session bus: a fake file manager answers ShowItems;
// without one the folder is opened instead. URL openings are caught with a URL handler so
// nothing is ever launched.

#include "platform/dialogs/Shell.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

namespace vorelin {
namespace {

// A private dbus-daemon for this binary, set as the session bus before anything uses it.
class TBusPrivado : public ::testing::Environment {
 public:
  void SetUp() override {
    FDaemon.setProgram(QStringLiteral("dbus-daemon"));
    FDaemon.setArguments(
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    FDaemon.start();
    if (FDaemon.waitForStarted(5000) && FDaemon.waitForReadyRead(5000)) {
      Direccion = QString::fromUtf8(FDaemon.readLine()).trimmed();
      qputenv("DBUS_SESSION_BUS_ADDRESS", Direccion.toUtf8());
    }
  }
  void TearDown() override {
    if (FDaemon.state() != QProcess::NotRunning) {
      FDaemon.terminate();
      if (!FDaemon.waitForFinished(3000)) FDaemon.kill();
      FDaemon.waitForFinished(3000);
    }
  }
  static inline QString Direccion;

 private:
  QProcess FDaemon;
};

const auto* const gBus = ::testing::AddGlobalTestEnvironment(new TBusPrivado);

// Records what the code under test asked the desktop to open.
class TCapturaUrl : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> Abiertas;
 public Q_SLOTS:
  void abrir(const QUrl& url) { Abiertas.append(url); }
};

// The file manager's ShowItems, served from a thread of its own (the caller blocks on the reply).
class TGestorArchivosFalso : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  QStringList Pedidos() {
    QMutexLocker l(&FMutex);
    return FPedidos;
  }
 public Q_SLOTS:
  Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId) {
    Q_UNUSED(startupId);
    QMutexLocker l(&FMutex);
    FPedidos.append(uris);
  }

 private:
  QMutex FMutex;
  QStringList FPedidos;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(TBusPrivado::Direccion.isEmpty()) << "no private dbus-daemon";
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &FCaptura, "abrir");
    ASSERT_TRUE(FTmp.isValid());
    FArchivo = QDir(FTmp.path()).filePath(QStringLiteral("envío 1.xml"));
    QFile f(FArchivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  void TearDown() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

  TCapturaUrl FCaptura;
  QTemporaryDir FTmp;
  QString FArchivo;
};

TEST_F(ShellTest, ShowsTheFileThroughTheFileManager) {
  QThread hilo;
  auto* gestor = new TGestorArchivosFalso;
  gestor->moveToThread(&hilo);
  hilo.start();
  QDBusConnection servicio = QDBusConnection::connectToBus(TBusPrivado::Direccion, QStringLiteral("gestor"));
  ASSERT_TRUE(servicio.isConnected());
  ASSERT_TRUE(servicio.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), gestor,
                                      QDBusConnection::ExportScriptableSlots));
  ASSERT_TRUE(servicio.registerService(QStringLiteral("org.freedesktop.FileManager1")));

  MostrarEnExplorador(FArchivo);

  EXPECT_EQ(gestor->Pedidos(), QStringList{QUrl::fromLocalFile(FArchivo).toString(QUrl::FullyEncoded)});
  EXPECT_TRUE(FCaptura.Abiertas.isEmpty());

  servicio.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
  servicio.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
  QDBusConnection::disconnectFromBus(QStringLiteral("gestor"));
  hilo.quit();
  hilo.wait();
  delete gestor;
}

TEST_F(ShellTest, WithoutAFileManagerOpensTheFolder) {
  MostrarEnExplorador(FArchivo);
  ASSERT_EQ(FCaptura.Abiertas.size(), 1);
  EXPECT_EQ(FCaptura.Abiertas.first(), QUrl::fromLocalFile(FTmp.path()));
}

TEST_F(ShellTest, OpensFilesAsFileUrls) {
  // A name a shell would read as a command stays a file name.
  const QString raro = QDir(FTmp.path()).filePath(QStringLiteral("a; rm -rf ~ $(x).pdf"));
  EXPECT_TRUE(AbrirArchivo(raro));
  ASSERT_EQ(FCaptura.Abiertas.size(), 1);
  EXPECT_EQ(FCaptura.Abiertas.first().toLocalFile(), raro);
  EXPECT_FALSE(AbrirArchivo(QString()));
}

TEST_F(ShellTest, EliminarArchivoNeverRaises) {
  EliminarArchivo(QString());
  EliminarArchivo(QDir(FTmp.path()).filePath(QStringLiteral("no-existe")));
  EXPECT_TRUE(QFile::exists(FArchivo));
  EliminarArchivo(FArchivo);
  EXPECT_FALSE(QFile::exists(FArchivo));
}

}  // namespace
}  // namespace vorelin

#include "ShellTest.moc"
