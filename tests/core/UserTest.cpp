/*
 * Tests the user record. Its digest is checked against an independent SHA-256 of the UTF-16LE name
 * and password, worked out by iconv and sha256sum. Password changes must check the old password
 * and refuse blank new ones. The identifier object the user holds must keep its address across
 * updates and be copied with the other fields.
 */
#include "core/User.h"

#include "core/VorelinSetup.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using namespace vorelin;
using vorelin::test::runCommand;

namespace {

// The independent digest: printf %s <text> | iconv -t UTF-16LE | sha256sum, upper-cased.
QString ShellDigest(const QString& text) {
  // iconv converts the UTF-8 text to UTF-16LE and sha256sum hashes those bytes; the first 64
  // characters of its output are the hex digest.
  auto iconv = runCommand("iconv", {"-f", "UTF-8", "-t", "UTF-16LE"}, text.toUtf8());
  EXPECT_EQ(iconv.exitCode, 0);
  auto sum = runCommand("sha256sum", {}, iconv.out);
  return QString::fromLatin1(sum.out.left(64)).toUpper();
}

TEST(User, DigestIsSha256OfUtf16NameAndPassword) {
  EXPECT_EQ(TUser::getDigest("ana", "clave"), ShellDigest("anaclave"));
  EXPECT_EQ(TUser::getDigest(QString::fromUtf8("Muñoz"), QString::fromUtf8("contraseña€")),
            ShellDigest(QString::fromUtf8("Muñozcontraseña€")));
  EXPECT_EQ(TUser::getDigest("ana", "").size(), 64);
  EXPECT_EQ(TUser::getDigest("ana", ""), ShellDigest("ana"));
  EXPECT_NE(TUser::getDigest("ana", ""), TUser::getDigest("Ana", ""));
  // Joined without a separator.
  EXPECT_EQ(TUser::getDigest("anac", "lave"), TUser::getDigest("ana", "clave"));
}

TEST(User, PasswordChanges) {
  TUser u(1, "ana", "Vendedor", "Ana Pérez", 11111111, TUser::getDigest("ana", "uno"));
  // A wrong old password throws and leaves Digest unchanged.
  EXPECT_THROW(u.setPassword("mal", "dos"), Exception);
  EXPECT_EQ(u.Digest, TUser::getDigest("ana", "uno"));
  try {
    u.setPassword("mal", "dos");
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), QString::fromUtf8("La contraseña anterior no es correcta"));
  }
  u.setPassword("uno", "dos");
  u.setPassword("dos", "tres");
  EXPECT_EQ(u.Digest, TUser::getDigest("ana", "tres"));
  // The one-argument form sets the password without asking for the old one.
  u.setPassword("cuatro");
  EXPECT_EQ(u.Digest, TUser::getDigest("ana", "cuatro"));

  // A blank password is never set, by either form; the wrong old password is said first.
  for (const QString& blanca : {QString(), QStringLiteral(" "), QStringLiteral("\t \r\n"), QString::fromUtf8("\u00a0\u3000")}) {
    // Blank covers Unicode spaces too, so the no-break space and the ideographic space are refused
    // like ASCII blanks.
    EXPECT_THROW(u.setPassword(blanca), Exception);
    try {
      u.setPassword("cuatro", blanca);
      ADD_FAILURE() << "blank password set";
    } catch (const Exception& e) {
      EXPECT_EQ(e.message(), TUser::MensajePasswordVacia);
    }
    EXPECT_EQ(u.Digest, TUser::getDigest("ana", "cuatro"));
  }
  EXPECT_THROW(u.setPassword("mal", " "), Exception);
  // Blanks around other text are accepted.
  EXPECT_TRUE(TUser::PasswordAceptable(QStringLiteral(" a ")));
}

TEST(User, RutObjectAndCopies) {
  TUser u(7, "ana", "Administrador", "Ana", 11111111, "D");
  // SetRutAsInteger updates the object held inside the user in place, so a reference taken earlier
  // stays valid and sees the new value.
  const TRUT* first = &u.rut();
  EXPECT_EQ(first->AsString(), "11.111.111-1");
  u.SetRutAsInteger(11111111);
  EXPECT_EQ(&u.rut(), first);
  u.SetRutAsInteger(60803000);
  EXPECT_EQ(u.rut().AsString(), "60.803.000-K");
  // A rut of 0 gives the empty identifier, shown as "-".
  TUser none(8, "x", "", "", 0, "");
  EXPECT_EQ(none.rut().AsString(), "-");

  u.Email = "ana@example.cl";
  u.RepresentanteLegal = true;
  TUser copy(u);
  EXPECT_EQ(copy.ID, 7);
  EXPECT_EQ(copy.Username, "ana");
  EXPECT_EQ(copy.Rol, "Administrador");
  EXPECT_EQ(copy.Digest, "D");
  EXPECT_EQ(copy.Email, "ana@example.cl");
  EXPECT_TRUE(copy.RepresentanteLegal);
  EXPECT_EQ(copy.RutAsInteger(), 60803000);
  // Without an installation that issues electronic documents the store is never asked.
  EXPECT_FALSE(copy.isEmisorFacturaElectronicaObj(nullptr));
  TVorelinSetup noIssuing;
  EXPECT_FALSE(copy.isEmisorFacturaElectronicaObj(&noIssuing));
}

}  // namespace
