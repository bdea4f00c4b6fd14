// Files written for the user: whole or not at all, 0600 whatever the umask or the file
// replaced, and never through a symbolic link.
#include "base/ArchivoPrivado.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vorelin;

namespace {

struct stat Estado(const QString& ruta) {
  struct stat st {};
  EXPECT_EQ(::lstat(QFile::encodeName(ruta).constData(), &st), 0) << ruta.toStdString();
  return st;
}

QByteArray Leer(const QString& ruta) {
  QFile f(ruta);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ArchivoPrivado, WholeOwnerOnlyAndNeverThroughALink) {
  QTemporaryDir dir;
  const mode_t umaskAnterior = ::umask(022);
  QString error;

  // New, and replacing a file others could read: 0600 both, the old one replaced whole.
  const QString archivo = dir.filePath(QStringLiteral("export.pdf"));
  ASSERT_TRUE(EscribirArchivoPrivado(archivo, QByteArrayLiteral("uno"), error)) << error.toStdString();
  EXPECT_EQ(Estado(archivo).st_mode & 0777, 0600u);
  ::chmod(QFile::encodeName(archivo).constData(), 0644);
  const ino_t antes = Estado(archivo).st_ino;
  ASSERT_TRUE(EscribirArchivoPrivado(archivo, QByteArrayLiteral("dos"), error)) << error.toStdString();
  EXPECT_EQ(Estado(archivo).st_mode & 0777, 0600u);
  EXPECT_NE(Estado(archivo).st_ino, antes);  // a new file renamed into place
  EXPECT_EQ(Leer(archivo), QByteArrayLiteral("dos"));

  // A link where the file goes: refused, the link and its target untouched.
  const QString destino = dir.filePath(QStringLiteral("ajeno.txt"));
  ASSERT_TRUE(EscribirArchivoPrivado(destino, QByteArrayLiteral("ajeno"), error));
  const QString enlace = dir.filePath(QStringLiteral("enlace.pdf"));
  ASSERT_TRUE(QFile::link(destino, enlace));
  EXPECT_FALSE(EscribirArchivoPrivado(enlace, QByteArrayLiteral("x"), error));
  EXPECT_TRUE(error.contains(QStringLiteral("enlace simbólico"))) << error.toStdString();
  EXPECT_TRUE(S_ISLNK(Estado(enlace).st_mode));
  EXPECT_EQ(Leer(destino), QByteArrayLiteral("ajeno"));

  // A folder, or a folder that does not exist: refused, nothing left behind.
  EXPECT_FALSE(EscribirArchivoPrivado(dir.path(), QByteArrayLiteral("x"), error));
  EXPECT_FALSE(EscribirArchivoPrivado(dir.filePath(QStringLiteral("no/existe.pdf")), QByteArrayLiteral("x"), error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System).size(), 3);
  ::umask(umaskAnterior);
}

}  // namespace
