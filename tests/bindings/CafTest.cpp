// A CAF made here with OpenSSL (its own RSA key pair, signed by a stand-in authority key),
// in ISO-8859-1 with "Ñ" in the company name, read through the CAF binding.
#include "BindingTestUtil.h"

#include "bindings/CAF.h"

#include <QFile>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// Holds each piece makeCaf writes, so expectAllMembers can compare what the binding reads back
// with exactly what went into the file.
struct TCafFixture {
  QByteArray privateKey;  // RSASK
  QByteArray publicKey;   // RSAPUBK
  QByteArray modulus;     // M, Base64
  // The DA element as raw bytes: FRMA is the signature of these exact bytes, so DA must not be
  // rebuilt after signing.
  QByteArray da;
  QByteArray signature;  // FRMA, Base64
  QByteArray latin1;     // the whole file
};

// Runs the openssl command line with optional standard input and returns its standard output. A
// nonzero exit is recorded as a test failure, but the caller still goes on with whatever output
// there was, possibly none.
QByteArray run(const QStringList& args, const QByteArray& input = {}) {
  const TCommandResult r = runCommand(QStringLiteral("openssl"), args, input);
  EXPECT_EQ(r.exitCode, 0) << args.join(QLatin1Char(' ')).toStdString() << ": " << r.err.toStdString();
  return r.out;
}

// Written with toLatin1 and compared with RS() as a QString, so the name must survive the
// ISO-8859-1 round trip.
const QString kCompany = QString::fromUtf8("COMERCIAL ÑUÑOA LIMITADA");

// Generates two fresh 1024-bit keys. caf.pem becomes the RSASK/RSAPUBK pair and its modulus goes
// into DA. sii.pem only signs DA and never appears in the file. rangeTo is written verbatim as H,
// and withIdk false leaves out the IDK element entirely.
TCafFixture makeCaf(const QString& dir, const QByteArray& rangeTo = "50", bool withIdk = true) {
  TCafFixture f;
  const QString key = dir + QStringLiteral("/caf.pem"), sii = dir + QStringLiteral("/sii.pem");
  // -traditional asks for the PKCS#1 PEM form of the key, which RSASK then carries; the signing
  // key needs no particular form.
  run({QStringLiteral("genrsa"), QStringLiteral("-traditional"), QStringLiteral("-out"), key,
       QStringLiteral("1024")});
  run({QStringLiteral("genrsa"), QStringLiteral("-out"), sii, QStringLiteral("1024")});
  // trimmed drops the trailing newline, so the PEM text sits flush between the RSASK tags and
  // compares equal to what is read back.
  f.privateKey = readFile(key).trimmed();
  f.publicKey = run({QStringLiteral("rsa"), QStringLiteral("-in"), key, QStringLiteral("-pubout")}).trimmed();
  QByteArray mod = run({QStringLiteral("rsa"), QStringLiteral("-in"), key, QStringLiteral("-noout"),
                        QStringLiteral("-modulus")})
                       .trimmed();
  // openssl prints the modulus as "Modulus=" followed by hex. The part after '=' becomes bytes,
  // then Base64, which is the form M holds.
  f.modulus = QByteArray::fromHex(mod.mid(mod.indexOf('=') + 1)).toBase64();
  f.da = "<DA><RE>76543210-K</RE><RS>" + kCompany.toLatin1() + "</RS><TD>33</TD><RNG><D>1</D><H>" + rangeTo +
         "</H></RNG><FA>2024-05-17</FA><RSAPK><M>" + f.modulus + "</M><E>AQAB</E></RSAPK>" +
         (withIdk ? QByteArray("<IDK>300</IDK>") : QByteArray()) + "</DA>";
  // The DA bytes go to openssl on standard input and are signed with SHA-1 under the sii key. The
  // raw signature is then Base64-encoded for FRMA.
  f.signature =
      run({QStringLiteral("dgst"), QStringLiteral("-sha1"), QStringLiteral("-sign"), sii}, f.da).toBase64();
  // The prolog declares ISO-8859-1, so the parser decodes the single Ñ byte of RS as that letter.
  f.latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<AUTORIZACION>\n<CAF version=\"1.0\">\n" +
             f.da + "\n<FRMA algoritmo=\"SHA1withRSA\">" + f.signature + "</FRMA>\n</CAF>\n<RSASK>" +
             f.privateKey + "</RSASK>\n<RSAPUBK>" + f.publicKey + "</RSAPUBK>\n</AUTORIZACION>\n";
  return f;
}

// Fits only a CAF made with the default arguments, since H is checked against 50 and IDK against
// 300.
void expectAllMembers(const std::shared_ptr<CAF::IXMLAUTORIZACION>& a, const TCafFixture& f) {
  auto caf = a->CAF();
  EXPECT_EQ(caf->version(), QStringLiteral("1.0"));
  auto da = caf->DA();
  EXPECT_EQ(da->RE(), QStringLiteral("76543210-K"));
  EXPECT_EQ(da->RS(), kCompany);
  EXPECT_EQ(da->TD(), 33u);
  EXPECT_EQ(da->RNG()->D(), 1);
  EXPECT_EQ(da->RNG()->H(), 50);
  EXPECT_EQ(da->FA(), QStringLiteral("2024-05-17"));
  EXPECT_EQ(da->RSAPK()->M(), QString::fromLatin1(f.modulus));
  EXPECT_EQ(da->RSAPK()->E(), QStringLiteral("AQAB"));
  EXPECT_EQ(da->IDK(), 300);
  EXPECT_EQ(caf->FRMA()->algoritmo(), QStringLiteral("SHA1withRSA"));
  EXPECT_EQ(caf->FRMA()->Text(), QString::fromLatin1(f.signature));
  EXPECT_EQ(a->RSASK(), QString::fromLatin1(f.privateKey));
  EXPECT_EQ(a->RSAPUBK(), QString::fromLatin1(f.publicKey));
  // The key read back is the key pair written: OpenSSL accepts it and it matches the modulus.
  const QByteArray mod = run({QStringLiteral("rsa"), QStringLiteral("-noout"), QStringLiteral("-modulus")},
                             a->RSASK().toLatin1());
  // The modulus of the key read back, converted as in makeCaf, must equal the M written into DA.
  EXPECT_EQ(QByteArray::fromHex(mod.trimmed().mid(mod.indexOf('=') + 1)).toBase64(), f.modulus);
}

// Reads the same bytes by path and from memory, so both entry points must decode ISO-8859-1 alike.
TEST(CafFile, ALatin1CafReadsBackFromAFileAndFromMemory) {
  TTempXml files;
  QTemporaryDir dir;
  const TCafFixture f = makeCaf(dir.path());
  ASSERT_TRUE(f.latin1.contains('\xD1'));  // "Ñ" as one ISO-8859-1 byte
  const QString path = files.write(f.latin1, QStringLiteral("caf.xml"));
  auto fromFile = CAF::LoadAUTORIZACION(path);
  ASSERT_TRUE(QFile::remove(path));  // the file may go as soon as the load returns
  expectAllMembers(fromFile, f);
  expectAllMembers(CAF::LoadAUTORIZACIONFromXML(f.latin1), f);
}

TEST(CafFile, EdgesOfTheCafBinding) {
  QTemporaryDir dir;
  // 2147483648 is one past the largest 32-bit signed value, so H overflows as Integer. With no IDK
  // element, IDK reads as Null.
  const TCafFixture big = makeCaf(dir.path(), "2147483648", false);
  auto a = CAF::LoadAUTORIZACIONFromXML(big.latin1);
  auto da = a->CAF()->DA();
  EXPECT_EQ(errorOf([&] { da->RNG()->H(); }),
            QStringLiteral("Overflow while converting variant of type (OleStr) into type (Integer)"));
  EXPECT_EQ(errorOf([&] { da->IDK(); }),
            QStringLiteral("Could not convert variant of type (Null) into type (Integer)"));
  EXPECT_EQ(da->RNG()->D(), 1);  // other members still read

  // Only RE is present. Missing attributes and FA read as empty strings, while M, under a missing
  // RSAPK, raises the Null conversion error.
  auto bare = CAF::LoadAUTORIZACIONFromXML("<AUTORIZACION><CAF><DA><RE>1-9</RE></DA></CAF></AUTORIZACION>");
  EXPECT_EQ(bare->CAF()->version(), QString());
  EXPECT_EQ(bare->CAF()->DA()->FA(), QString());
  EXPECT_EQ(errorOf([&] { bare->CAF()->DA()->RSAPK()->M(); }),
            QStringLiteral("Could not convert variant of type (Null) into type (OleStr)"));
  EXPECT_EQ(bare->CAF()->FRMA()->algoritmo(), QString());
  // A check digit keeps its letter case.
  EXPECT_EQ(CAF::LoadAUTORIZACIONFromXML("<AUTORIZACION><CAF><DA><RE>5-k</RE></DA></CAF></AUTORIZACION>")
                ->CAF()
                ->DA()
                ->RE(),
            QStringLiteral("5-k"));
  // No namespace is named: a prefixed or namespaced AUTORIZACION is accepted.
  auto ns = CAF::LoadAUTORIZACIONFromXML(
      "<x:AUTORIZACION xmlns:x=\"urn:any\"><x:RSASK>k</x:RSASK></x:AUTORIZACION>");
  EXPECT_EQ(ns->RSASK(), QStringLiteral("k"));
}

// A well-formed document with another root fails the cast. Empty input, an empty path and
// malformed XML raise EDOMParseError instead.
TEST(CafFile, WhatIsNotACafFails) {
  TTempXml files;
  const QString cast = QStringLiteral("Interface not supported");
  EXPECT_EQ(
      errorOf([&] { CAF::LoadAUTORIZACION(fixturesDir() + QStringLiteral("/bindings/F60T33-DTE.xml")); }),
      cast);
  EXPECT_EQ(errorOf([&] { CAF::LoadAUTORIZACIONFromXML("<DTE/>"); }), cast);
  EXPECT_THROW(CAF::LoadAUTORIZACION(files.write("")), EDOMParseError);
  EXPECT_THROW(CAF::LoadAUTORIZACION(QString()), EDOMParseError);
  EXPECT_THROW(CAF::LoadAUTORIZACIONFromXML(QByteArray()), EDOMParseError);
  try {
    CAF::LoadAUTORIZACION(files.write("<AUTORIZACION>\n<CAF version=\"1.0\">\n<DA></CAF>"));
    FAIL();
  } catch (const EDOMParseError& e) {
    EXPECT_EQ(e.message(), e.reason() + QStringLiteral("\nLine: %1\n").arg(e.line()) + e.srcText());
    EXPECT_EQ(e.line(), 3);
    EXPECT_EQ(e.srcText(), QStringLiteral("<DA></CAF>"));
  }
}

}  // namespace
