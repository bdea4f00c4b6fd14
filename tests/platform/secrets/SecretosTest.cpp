#include "platform/secrets/Secretos.h"

#include "platform/crypto/AesGcm.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace vorelin;

namespace {

const QString kProposito = QString::fromLatin1(kPropositoContrasenaBaseDatos);

unsigned Mode(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0xFFFF;
  return st.st_mode & 0777;
}

TEST(Secretos, ProtectsAndOpensWithTheSameKeyAndPurposeOnly) {
  QTemporaryDir dir;
  const QString base = dir.filePath(QStringLiteral("Tarquelle"));
  TSecretos secretos(base);
  const QString clear = QStringLiteral("contraseña-de-la-base");
  QString stored = secretos.Proteger(clear, kProposito);
  EXPECT_TRUE(stored.startsWith(QLatin1String(TSecretos::kMarca))) << stored.toStdString();
  EXPECT_FALSE(stored.contains(QStringLiteral("contrase")));
  EXPECT_EQ(secretos.Desproteger(stored, kProposito), clear);
  // Each protection has its own nonce.
  EXPECT_NE(secretos.Proteger(clear, kProposito), stored);

  // The key file: created once, 0600, inside a 0700 folder.
  QFileInfo key(secretos.KeyFileName());
  ASSERT_TRUE(key.exists());
  EXPECT_EQ(key.size(), 32);
  EXPECT_EQ(Mode(key.filePath()), 0600u);
  EXPECT_EQ(Mode(base), 0700u);
  const QByteArray keyBytes = vorelin::test::readFile(key.filePath());
  TSecretos again(base);
  EXPECT_EQ(again.Desproteger(again.Proteger(clear, kProposito), kProposito), clear);
  EXPECT_EQ(vorelin::test::readFile(key.filePath()), keyBytes);
  EXPECT_EQ(again.Desproteger(stored, kProposito), clear);

  // A value made for one purpose does not open as another: a settings password is no
  // container's password, nor one container's password another's.
  EXPECT_THROW(secretos.Desproteger(stored, PropositoContrasenaCertificado(QStringLiteral("a.p12"))),
               ESecretosValorError);
  const QString deA = secretos.Proteger(clear, PropositoContrasenaCertificado(QStringLiteral("a.p12")));
  EXPECT_THROW(secretos.Desproteger(deA, PropositoContrasenaCertificado(QStringLiteral("b.p12"))),
               ESecretosValorError);

  // Another user's key does not open it, and says so.
  QTemporaryDir other;
  TSecretos(other.path()).Proteger(QStringLiteral("x"), kProposito);
  try {
    (void)TSecretos(other.path()).Desproteger(stored, kProposito);
    ADD_FAILURE() << "opened with another key";
  } catch (const ESecretosValorError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("otra clave"))) << e.what();
  }
}

TEST(Secretos, OnlyTextsThatAreNoProtectedFormAtAllAreClearPasswords) {
  QTemporaryDir dir;
  TSecretos secretos(dir.path());
  for (const QString& text : {QStringLiteral("clave en claro"), QStringLiteral("AQID"), QStringLiteral("ñandú"),
                              QStringLiteral("vorelin-protegido"), QStringLiteral("x4Jd9sLQpZ0vYt2bWq7mNc8rKe5hGf1a")})
    EXPECT_FALSE(secretos.Desproteger(text, kProposito).has_value()) << text.toStdString();
  EXPECT_EQ(secretos.Proteger(QString(), kProposito), QString());
  EXPECT_EQ(secretos.Desproteger(QString(), kProposito), QString());
}

// Any single changed character of a protected value, the marker included, is an error: never
// a clear password that a later save would protect in place of the real one.
TEST(Secretos, EveryAlteredCharacterOfAProtectedValueIsAnError) {
  QTemporaryDir dir;
  TSecretos secretos(dir.path());
  const QString stored = secretos.Proteger(QStringLiteral("clave"), kProposito);
  for (qsizetype i = 0; i < stored.size(); ++i) {
    QString altered = stored;
    altered[i] = stored[i] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    EXPECT_THROW(secretos.Desproteger(altered, kProposito), ESecretosValorError) << "position " << i;
  }
  EXPECT_THROW(secretos.Desproteger(stored.left(stored.size() - 4), kProposito), ESecretosValorError);
  EXPECT_THROW(secretos.Desproteger(stored + QStringLiteral("AAAA"), kProposito), ESecretosValorError);
}

// Values written before the marker (version byte 0x01, no purpose) still open; an altered one
// is an error as well.
TEST(Secretos, ValuesOfTheFirstFormStillOpen) {
  QTemporaryDir dir;
  TSecretos secretos(dir.path());
  (void)secretos.Proteger(QStringLiteral("x"), kProposito);  // makes the key
  const QByteArray key = vorelin::test::readFile(secretos.KeyFileName());
  const QByteArray sealed = QByteArray(1, 0x01) + AesGcmEncrypt(key, QByteArrayLiteral("clave-de-antes"),
                                                                QByteArrayLiteral("vorelin-secreto-v1"));
  const QString v1 = QString::fromLatin1(sealed.toBase64());
  EXPECT_EQ(secretos.Desproteger(v1, kProposito), QStringLiteral("clave-de-antes"));
  QByteArray tampered = sealed;
  tampered[tampered.size() - 1] = static_cast<char>(tampered[tampered.size() - 1] ^ 1);
  EXPECT_THROW(secretos.Desproteger(QString::fromLatin1(tampered.toBase64()), kProposito), ESecretosValorError);
}

// The key is used only from a regular file of the user's own with mode 0600 in a 0700 folder;
// a missing key is made only to protect, never to open.
TEST(Secretos, KeyFilesThatAreNotTheUsersPrivateFileAreRefused) {
  struct TCaso {
    const char* Nombre;
    std::function<void(const QString& base, const QString& key)> Preparar;
  };
  std::vector<TCaso> casos = {
      {"key removed", [](const QString&, const QString& key) { QFile::remove(key); }},
      {"key 0644", [](const QString&, const QString& key) { ::chmod(QFile::encodeName(key).constData(), 0644); }},
      {"folder 0755", [](const QString& base, const QString&) { ::chmod(QFile::encodeName(base).constData(), 0755); }},
      {"key is a symbolic link",
       [](const QString& base, const QString& key) {
         QFile::rename(key, base + QStringLiteral("/otra.key"));
         QFile::link(base + QStringLiteral("/otra.key"), key);
       }},
      {"key is a folder",
       [](const QString&, const QString& key) {
         QFile::remove(key);
         QDir().mkdir(key);
       }},
      {"key is a fifo",
       [](const QString&, const QString& key) {
         QFile::remove(key);
         ::mkfifo(QFile::encodeName(key).constData(), 0600);
       }},
      {"key damaged", [](const QString&, const QString& key) { vorelin::test::writeFile(key, "corta"); }},
  };
  if (::geteuid() == 0)
    casos.push_back({"key of another user", [](const QString&, const QString& key) {
                       ASSERT_EQ(::chown(QFile::encodeName(key).constData(), 65534, 65534), 0);
                     }});
  for (const TCaso& c : casos) {
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("Tarquelle"));
    TSecretos secretos(base);
    const QString stored = secretos.Proteger(QStringLiteral("clave"), kProposito);
    c.Preparar(base, secretos.KeyFileName());
    EXPECT_THROW(secretos.Desproteger(stored, kProposito), ESecretosClaveError) << c.Nombre;
    if (QByteArray(c.Nombre) != "key removed") {
      EXPECT_THROW(secretos.Proteger(QStringLiteral("otra"), kProposito), ESecretosClaveError) << c.Nombre;
    }
  }
  // Removed: opening does not make a new key; protecting does.
  QTemporaryDir dir;
  TSecretos secretos(dir.path());
  const QString stored = secretos.Proteger(QStringLiteral("clave"), kProposito);
  QFile::remove(secretos.KeyFileName());
  EXPECT_THROW(secretos.Desproteger(stored, kProposito), ESecretosClaveError);
  EXPECT_FALSE(QFile::exists(secretos.KeyFileName()));
  const QString nuevo = secretos.Proteger(QStringLiteral("nueva"), kProposito);
  EXPECT_EQ(secretos.Desproteger(nuevo, kProposito), QStringLiteral("nueva"));
  EXPECT_THROW(secretos.Desproteger(stored, kProposito), ESecretosValorError);
}

}  // namespace
