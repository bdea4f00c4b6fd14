/*
 * Writes owner-only files through QSaveFile. AbrirArchivoPrivado refuses a name that already
 * exists as anything but a regular file, opens the temporary file and sets its mode to 0600 before
 * any byte goes in. EscribirArchivoPrivado opens that way, writes all the data and commits, and
 * cancels on a short write or a failed commit.
 */
#include "base/ArchivoPrivado.h"

#include <QFile>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vorelin {

bool AbrirArchivoPrivado(QSaveFile& File, QString& Error) {
  const QString nombre = File.fileName();
  // A name that does not exist yet makes lstat fail, so the check passes and a new file can be
  // made.
  struct stat st {};
  // QSaveFile would write to the target of a link: the name itself must be the file.
  if (::lstat(QFile::encodeName(nombre).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
    Error = S_ISLNK(st.st_mode) ? QStringLiteral("\"%1\" es un enlace simbólico; no se escribe a través de él").arg(nombre)
                                : QStringLiteral("\"%1\" no es un archivo").arg(nombre);
    return false;
  }
  if (!File.open(QIODevice::WriteOnly)) {
    Error = File.errorString();
    return false;
  }
  if (::fchmod(File.handle(), S_IRUSR | S_IWUSR) != 0) {
    Error = QString::fromLocal8Bit(std::strerror(errno));
    // Cancelling drops the temporary file, so whatever stood under the name before stays as it
    // was.
    File.cancelWriting();
    return false;
  }
  return true;
}

bool EscribirArchivoPrivado(const QString& FileName, const QByteArray& Data, QString& Error) {
  QSaveFile file(FileName);
  if (!AbrirArchivoPrivado(file, Error)) return false;
  if (file.write(Data) != Data.size() || !file.commit()) {
    Error = file.errorString();
    file.cancelWriting();
    return false;
  }
  return true;
}

}  // namespace vorelin
