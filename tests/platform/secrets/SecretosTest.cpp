#include "platform/secrets/Secretos.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vorelin;

namespace {

unsigned Mode(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0xFFFF;
  return st.st_mode & 0777;
}

TEST(Secretos, ProtectsAndOpensWithTheSameKeyOnly) {
  QTemporaryDir dir;
  const QString base = dir.filePath(QStringLiteral("Tarquelle"));
  TSecretos secretos(base);
  const QString clear = QStringLiteral("contraseña-de-la-base");
  QString stored = secretos.Proteger(clear);
  EXPECT_FALSE(stored.contains(QStringLiteral("contrase")));
  EXPECT_TRUE(QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors));
  EXPECT_EQ(secretos.Desproteger(stored), clear);
  // Each protection has its own nonce.
  EXPECT_NE(secretos.Proteger(clear), stored);

  // The key file: created once, 0600, inside a 0700 folder.
  QFileInfo key(secretos.KeyFileName());
  ASSERT_TRUE(key.exists());
  EXPECT_EQ(key.size(), 32);
  EXPECT_EQ(Mode(key.filePath()), 0600u);
  EXPECT_EQ(Mode(base), 0700u);
  const QByteArray keyBytes = vorelin::test::readFile(key.filePath());
  TSecretos again(base);
  EXPECT_EQ(again.Desproteger(again.Proteger(clear)), clear);
  EXPECT_EQ(vorelin::test::readFile(key.filePath()), keyBytes);
  EXPECT_EQ(again.Desproteger(stored), clear);

  // Another user's key does not open it.
  QTemporaryDir other;
  EXPECT_FALSE(TSecretos(other.path()).Desproteger(stored).has_value());
  TSecretos(other.path()).Proteger(QStringLiteral("x"));
  EXPECT_FALSE(TSecretos(other.path()).Desproteger(stored).has_value());
}

TEST(Secretos, TextsThatAreNotProtectedFormsGiveNothing) {
  QTemporaryDir dir;
  TSecretos secretos(dir.path());
  QString stored = secretos.Proteger(QStringLiteral("clave"));
  QByteArray raw = QByteArray::fromBase64(stored.toLatin1());
  raw[raw.size() - 1] = static_cast<char>(raw[raw.size() - 1] ^ 1);
  const QStringList cases = {QStringLiteral("clave en claro"), QStringLiteral("AQID"),
                             QString::fromLatin1(raw.toBase64()), stored.left(stored.size() - 4),
                             QStringLiteral("ñandú")};
  for (const QString& text : cases)
    EXPECT_FALSE(secretos.Desproteger(text).has_value()) << text.toStdString();
  EXPECT_EQ(secretos.Proteger(QString()), QString());
  EXPECT_EQ(secretos.Desproteger(QString()), QString());
}

TEST(Secretos, DamagedKeyFileIsAnError) {
  QTemporaryDir dir;
  vorelin::test::writeFile(dir.filePath(QString::fromLatin1(TSecretos::kKeyFileName)), "short");
  EXPECT_THROW(TSecretos(dir.path()).Proteger(QStringLiteral("x")), ESecretosError);
}

}  // namespace
