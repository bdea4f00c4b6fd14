/*
 * Tests the settings object that keeps the connection fields Host, Port, Schema, Username and
 * Password, and writes them to and reads them from a binary file in the folder it is built with.
 * Before each test the fixture points XDG_CONFIG_HOME into a temporary folder, so the key that
 * protects the saved password is created there, and it restores the old value afterwards. Saved
 * files are compared byte for byte with fixtures. Loads are checked on partial, malformed and
 * tampered files, including that a load which cannot open the password leaves both the file and
 * the key as they were.
 */
#include "core/Settings.h"

#include "core/VorelinTypes.h"
#include "platform/secrets/Secretos.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace vorelin;
using vorelin::test::fixturesDir;
using vorelin::test::readFile;
using vorelin::test::runCommand;

namespace {

// Fixture files live in a settings subfolder of the shared fixtures directory.
QString SettingsFixture(const char* name) {
  return fixturesDir() + "/settings/" + QString::fromLatin1(name);
}

class SettingsTest : public ::testing::Test {
 protected:
  // XDG_CONFIG_HOME is redirected before any settings object is built, so the key file is created
  // under config in the temporary folder. The old value is kept for TearDown.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    FOld = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
  }
  void TearDown() override { qputenv("XDG_CONFIG_HOME", FOld); }

  QString Folder() const { return dir.path(); }

  // QTemporaryDir deletes the folder and everything in it when the fixture is destroyed.
  QTemporaryDir dir;
  QByteArray FOld;
};

// The constructor writes regional warnings into the string it is given; this helper discards them.
std::unique_ptr<TSettings> NewSettings(const QString& folder) {
  QString warnings;
  return std::make_unique<TSettings>(folder, warnings);
}

// The default file is the folder plus "/vorelin.cfg". cmp exits 0 only when both files hold the
// same bytes, and its output is shown on failure.
TEST_F(SettingsTest, ExampleFileIsByteEqualToTheGoldenFile) {
  auto s = NewSettings(Folder());
  s->Host = "localhost";
  s->Port = 3306;
  s->Schema = "quendrel";
  s->Username = "root";
  s->SaveToDefaultFile();
  EXPECT_EQ(s->DefaultFilename(), Folder() + "/vorelin.cfg");
  auto r = runCommand("cmp", {s->DefaultFilename(), SettingsFixture("golden.cfg")});
  EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
  // Only the permission bits are compared: the saved file must be readable and writable by its
  // owner alone, 0600.
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(s->DefaultFilename()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A password that was never set round-trips as the empty string.
  auto back = NewSettings(Folder());
  back->LoadFromDefaultFile();
  EXPECT_EQ(back->Host, "localhost");
  EXPECT_EQ(back->Port, 3306);
  EXPECT_EQ(back->Schema, "quendrel");
  EXPECT_EQ(back->Username, "root");
  EXPECT_EQ(back->Password, "");
}

TEST(SettingsItems, KindChosenByTheUtf8AndUtf16Lengths) {
  struct TCase {
    QString text;
    QByteArray expected;
  };
  // Traced from the rows. "localhost" (9 ASCII bytes) takes kind 0x06 with a one-byte count. 255
  // 'a' still fit 0x06, but 256 'a' need kind 0x0c with the four-byte little-endian count 00 01 00
  // 00. "señal" is 6 UTF-8 bytes against 10 UTF-16 bytes, so kind 0x14 carries UTF-8. "ñ" ties at
  // 2 bytes and "" at 0, and both take kind 0x12 with UTF-16 code units.
  const QList<TCase> cases = {
      {"localhost", QByteArray("\x06\x09localhost")},
      {"", QByteArray("\x12\x00\x00\x00\x00", 5)},
      {QString::fromUtf8("señal"), QByteArray("\x14\x06\x00\x00\x00se\xc3\xb1"
                                              "al",
                                              11)},
      {QString::fromUtf8("ñ"), QByteArray("\x12\x01\x00\x00\x00\xf1\x00", 7)},
      {QString(256, 'a'), QByteArray("\x0c\x00\x01\x00\x00", 5) + QByteArray(256, 'a')},
      {QString(255, 'a'), QByteArray("\x06\xff", 2) + QByteArray(255, 'a')},
      // Three UTF-8 bytes for one code unit: UTF-16.
      {QString::fromUtf8("€"), QByteArray("\x12\x01\x00\x00\x00\xac\x20", 7)},
  };
  for (const TCase& c : cases) EXPECT_EQ(EncodeSettingsString(c.text), c.expected) << c.text.toStdString();
}

// The fixture holds items of the three kinds, and its non-ASCII text must read back the same
// whether stored as UTF-8 or UTF-16.
TEST_F(SettingsTest, ItemsOfKinds0C12And14Load) {
  auto s = NewSettings(Folder());
  s->LoadFromFile(SettingsFixture("items-0c-12-14.cfg"));
  EXPECT_EQ(s->Host, QString::fromUtf8("servidor-compañía-€.example.cl"));
  EXPECT_EQ(s->Port, 3307);
  EXPECT_EQ(s->Schema, QString::fromUtf8("señal"));
  EXPECT_EQ(s->Username, QString::fromUtf8("ñ"));
}

TEST_F(SettingsTest, PasswordIsNeverStoredInClear) {
  const QString password = QString::fromUtf8("Contraseña-Secreta-42");
  auto s = NewSettings(Folder());
  s->Host = "localhost";
  s->Port = 3306;
  s->Password = password;
  s->SaveToDefaultFile();
  QByteArray file = readFile(s->DefaultFilename());
  // The password must not appear as UTF-8, as a fragment of it, or as its raw UTF-16 code units.
  EXPECT_FALSE(file.contains(password.toUtf8()));
  EXPECT_FALSE(file.contains("Secreta"));
  EXPECT_FALSE(
      file.contains(QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2)));
  // The key lives in the base folder, not in the configuration folder.
  EXPECT_TRUE(QFile::exists(dir.filePath("config/Tarquelle/secretos.key")));

  // A fresh object on the same folder and key reads the protected value back to the original text.
  auto back = NewSettings(Folder());
  back->LoadFromDefaultFile();
  EXPECT_EQ(back->Password, password);
}

// The fixture stores the password in clear. Loading accepts it, and the next save protects it
// while keeping the other fields.
TEST_F(SettingsTest, LegacyClearPasswordIsReadAndProtectedAtTheNextSave) {
  QFile::copy(SettingsFixture("legacy-clear.cfg"), Folder() + "/vorelin.cfg");
  auto s = NewSettings(Folder());
  s->LoadFromDefaultFile();
  EXPECT_EQ(s->Password, "clave-antigua");
  s->SaveToDefaultFile();
  QByteArray file = readFile(s->DefaultFilename());
  EXPECT_FALSE(file.contains("clave-antigua"));
  auto back = NewSettings(Folder());
  back->LoadFromDefaultFile();
  EXPECT_EQ(back->Password, "clave-antigua");
  EXPECT_EQ(back->Host, "db.example.cl");
}

// A protected password that does not open stops the load with an error that names the file;
// nothing is written, so the file stays byte for byte as it was and no new key appears.
TEST_F(SettingsTest, AProtectedPasswordThatDoesNotOpenStopsTheLoadAndTouchesNothing) {
  const QString key = dir.filePath("config/Tarquelle/secretos.key");
  // The key is removed first, so each save below creates a new key and every case starts from a
  // file and key that match.
  auto preparar = [&] {
    QFile::remove(key);
    auto s = NewSettings(Folder());
    s->Host = "db.example.cl";
    s->Port = 3306;
    s->Schema = "vorelin";
    s->Username = "vorelin";
    s->Password = QString::fromUtf8("la-contraseña-verdadera");
    s->SaveToDefaultFile();
    return readFile(s->DefaultFilename());
  };
  const QString archivo = Folder() + "/vorelin.cfg";
  // Each load must raise ESecretosError naming the file. A load that succeeds is reported with the
  // password it produced, and the file's bytes are compared before and after.
  auto cargarFalla = [&](const std::string& caso) {
    const QByteArray antes = readFile(archivo);
    auto s = NewSettings(Folder());
    try {
      s->LoadFromDefaultFile();
      ADD_FAILURE() << caso << ": loaded with the password \"" << s->Password.toStdString() << "\"";
    } catch (const ESecretosError& e) {
      EXPECT_TRUE(e.message().contains(QStringLiteral("No se puede abrir la contraseña guardada en \"%1\"")
                                           .arg(archivo)))
          << caso << ": " << e.what();
    }
    EXPECT_EQ(readFile(archivo), antes) << caso;
  };

  // Every byte of the protected value changed in turn.
  const QByteArray original = preparar();
  // The protected value is found by its marker. The byte before it is the item's one-byte count
  // and the byte before that is the 0x06 kind, so the loop walks exactly the value's bytes.
  const qsizetype inicio = original.indexOf(TSecretos::kMarca);
  ASSERT_GT(inicio, 0);
  const qsizetype largo = static_cast<uint8_t>(original[inicio - 1]);  // a 0x06 item: one-byte count
  ASSERT_EQ(original[inicio - 2], '\x06');
  for (qsizetype i = inicio; i < inicio + largo; ++i) {
    QByteArray alterado = original;
    // A byte that is already 'A' becomes 'B', so every pass really changes one byte.
    alterado[i] = original[i] == 'A' ? 'B' : 'A';
    vorelin::test::writeFile(archivo, alterado);
    cargarFalla("byte " + std::to_string(i - inicio));
  }

  struct TCaso {
    const char* Nombre;
    std::function<void()> Alterar;
  };
  // These cases break the key instead of the file: the key is gone, is readable by others at 0644,
  // or has been replaced by a key made while protecting an unrelated value.
  const TCaso casos[] = {
      {"key removed", [&] { QFile::remove(key); }},
      {"key 0644", [&] { ::chmod(QFile::encodeName(key).constData(), 0644); }},
      {"another key", [&] {
         QFile::remove(key);
         TSecretos(dir.filePath("config/Tarquelle")).Proteger(QStringLiteral("x"), QStringLiteral("otro"));
       }},
  };
  for (const TCaso& c : casos) {
    preparar();
    c.Alterar();
    // Recording whether a key existed lets the check after the load show that a failed load
    // neither creates nor deletes one.
    const bool habiaClave = QFile::exists(key);
    cargarFalla(c.Nombre);
    EXPECT_EQ(QFile::exists(key), habiaClave) << c.Nombre;
  }

  // A container's password put in place of the database password does not open either.
  preparar();
  // The file is assembled by hand from a 0x01 byte, encoded name and value pairs, and a closing
  // zero byte. The password value is protected with the purpose for a certificate container's
  // password, so it must not open as the database password.
  QByteArray ajeno;
  ajeno.append('\x01');
  for (const auto& [nombre, valor] :
       {std::pair{QStringLiteral("Host"), QStringLiteral("db")}, {QStringLiteral("Username"), QStringLiteral("u")},
        {QStringLiteral("Password"),
         TSecretos(dir.filePath("config/Tarquelle"))
             .Proteger(QStringLiteral("clave"), PropositoContrasenaCertificado(QStringLiteral("a.p12")))}}) {
    ajeno += EncodeSettingsString(nombre) + EncodeSettingsString(valor);
  }
  ajeno.append('\0');
  vorelin::test::writeFile(archivo, ajeno);
  cargarFalla("a container's password");
}

TEST_F(SettingsTest, PartialAndBadFiles) {
  auto s = NewSettings(Folder());
  s->Host = "h";
  s->Port = 1;
  s->Schema = "esquema";
  // Loading changes only the fields the file names; Port and Schema keep their earlier values.
  s->LoadFromFile(SettingsFixture("only-host.cfg"));
  EXPECT_EQ(s->Host, "otro-host");
  EXPECT_EQ(s->Port, 1);
  EXPECT_EQ(s->Schema, "esquema");

  for (const char* name :
       {"bad-start.cfg", "bad-kind.cfg", "unknown-property.cfg", "bad-port.cfg", "truncated.cfg"}) {
    auto t = NewSettings(Folder());
    t->Port = 5;
    // Every malformed fixture raises EReadError and leaves Port at 5.
    EXPECT_THROW(t->LoadFromFile(SettingsFixture(name)), EReadError) << name;
    // Pairs read before the bad one keep their new values.
    if (QByteArray(name) != "bad-start.cfg" && QByteArray(name) != "truncated.cfg") {
      EXPECT_EQ(t->Host, "nuevo") << name;
    }
    EXPECT_EQ(t->Port, 5) << name;
  }
  // A missing file raises EFOpenError, and saving into a folder that does not exist raises
  // EFCreateError.
  EXPECT_THROW(s->LoadFromFile(Folder() + "/no-existe.cfg"), EFOpenError);
  auto bad = NewSettings(Folder() + "/carpeta-que-no-existe");
  EXPECT_THROW(bad->SaveToDefaultFile(), EFCreateError);
}

// The buffer already holds 500 bytes and sits at their end. Equality with the golden file shows
// the save discards that content rather than appending to it or overwriting only a prefix.
TEST_F(SettingsTest, SaveToStreamEmptiesTheStreamFirst) {
  QBuffer buffer;
  buffer.open(QIODevice::ReadWrite);
  buffer.write(QByteArray(500, 'x'));
  auto s = NewSettings(Folder());
  s->Host = "localhost";
  s->Port = 3306;
  s->Schema = "quendrel";
  s->Username = "root";
  s->SaveToStream(buffer);
  EXPECT_EQ(buffer.data(), readFile(SettingsFixture("golden.cfg")));
}

TEST(SettingsRegional, WarningTextAndOncePerProcess) {
  // Matching values give an empty string. Here all three arguments mismatch, so there is one "- "
  // item for each, separated by CRLF, with the decimal separator item last.
  EXPECT_EQ(TCustomSettings::RegionalWarnings("$", ".", ","), QString());
  const QString text = TCustomSettings::RegionalWarnings("US$", ",", ".");
  EXPECT_TRUE(
      text.startsWith(QString::fromUtf8("La configuración de moneda y números en este computador no es "
                                        "apropiada para efectuar operaciones contables "
                                        "en Chile. Por favor corrija los siguientes problemas en su "
                                        "configuración regional: \r\n\r\n- El símbolo de "
                                        "moneda está configurado como \"US$\", debe ser \"$\"\r\n")));
  EXPECT_TRUE(text.endsWith(
      QString::fromUtf8("\r\n- El separador decimal está configurado como \".\", debe ser \",\"\r\n")));
  EXPECT_EQ(text.count("\r\n- "), 3);

  QTemporaryDir dir;
  // The once-per-process flag is reset so the first constructor may warn, depending on the
  // machine's locale. The second constructor must leave its string untouched.
  TCustomSettings::ResetRegionalCheckForTests();
  QString first = "sin cambio";
  TSettings a(dir.path(), first);  // whatever the machine's locale says
  QString second = "sin cambio";
  TSettings b(dir.path(), second);
  EXPECT_EQ(second, "sin cambio");
}

}  // namespace
