/*
 * Hands paths to the desktop: it opens a file with its associated application, reveals a file in
 * the file manager over the session D-Bus, falling back to opening its folder, and deletes files.
 * An empty path does nothing; MostrarEnExplorador and EliminarArchivo log failures under
 * vorelin.shell instead of reporting them.
 */
#include "platform/dialogs/Shell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

namespace vorelin {

namespace {

Q_LOGGING_CATEGORY(lcShell, "vorelin.shell")

constexpr int kEsperaGestorArchivosMs = 5000;

}  // namespace

bool AbrirArchivo(const QString& Ruta) {
  if (Ruta.isEmpty()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(Ruta).absoluteFilePath()));
}

void MostrarEnExplorador(const QString& FileName) {
  if (FileName.isEmpty()) return;
  const QFileInfo archivo(FileName);
  const QString absoluta = archivo.absoluteFilePath();

  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    QDBusMessage llamada = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, left empty here.
    llamada << QStringList{QUrl::fromLocalFile(absoluta).toString(QUrl::FullyEncoded)} << QString();
    // Blocks up to 5 seconds waiting for a file manager; an error or no reply falls through to
    // opening the folder.
    const QDBusMessage respuesta = bus.call(llamada, QDBus::Block, kEsperaGestorArchivosMs);
    if (respuesta.type() == QDBusMessage::ReplyMessage) return;
    qCInfo(lcShell).noquote() << "file manager did not answer ShowItems:" << respuesta.errorMessage();
  }
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(archivo.absolutePath())))
    qCInfo(lcShell).noquote() << "could not open folder" << archivo.absolutePath();
}

void EliminarArchivo(const QString& FileName) {
  if (FileName.isEmpty()) return;
  if (!QFile::remove(FileName)) qCInfo(lcShell).noquote() << "could not delete" << FileName;
}

}  // namespace vorelin
