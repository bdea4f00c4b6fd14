#include "sii/SiiTestSetup.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace vorelin::test {

namespace {

QString Path(const QString& dir, const QString& name) {
  return QDir(dir).filePath(name);
}

// The modulus as openssl prints it ("Modulus=HEX") turned into Base64 of its bytes.
QByteArray ModulusBase64(const QString& keyFile) {
  QByteArray out = openssl({QStringLiteral("rsa"), QStringLiteral("-in"), keyFile, QStringLiteral("-noout"),
                            QStringLiteral("-modulus")})
                       .trimmed();
  out = out.mid(out.indexOf('=') + 1);
  return QByteArray::fromHex(out).toBase64();
}

QByteArray Escape(const QString& text) {
  QString t = text;
  t.replace(QLatin1Char('&'), QStringLiteral("&amp;")).replace(QLatin1Char('<'), QStringLiteral("&lt;"));
  return t.toLatin1();
}

}  // namespace

QByteArray openssl(const QStringList& args, const QByteArray& input) {
  const TCommandResult r = runCommand(QStringLiteral("openssl"), args, input);
  EXPECT_EQ(r.exitCode, 0) << "openssl " << args.join(QLatin1Char(' ')).toStdString() << ": "
                           << r.err.toStdString();
  return r.out;
}

TTestPKI MakeTestPKI(const QString& Dir, int Bits, const QString& Rut) {
  TTestPKI pki;
  pki.CaCertFile = Path(Dir, QStringLiteral("ca.crt"));
  const QString caKey = Path(Dir, QStringLiteral("ca.key"));
  if (!QFile::exists(pki.CaCertFile))
    openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
             QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), caKey,
             QStringLiteral("-out"), pki.CaCertFile, QStringLiteral("-subj"),
             QStringLiteral("/CN=Vorelin Test CA"), QStringLiteral("-days"), QStringLiteral("3650")});
  const QString base = QStringLiteral("firmante-%1").arg(Bits);
  const QString key = Path(Dir, base + QStringLiteral(".key"));
  const QString csr = Path(Dir, base + QStringLiteral(".csr"));
  const QString ext = Path(Dir, base + QStringLiteral(".ext"));
  pki.SignerCertFile = Path(Dir, base + QStringLiteral(".crt"));
  openssl({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"),
           QStringLiteral("rsa:%1").arg(Bits), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
           QStringLiteral("-out"), csr, QStringLiteral("-subj"), QStringLiteral("/CN=Firmante de prueba")});
  writeFile(ext,
            QStringLiteral("[v3]\nbasicConstraints=CA:FALSE\nsubjectAltName=otherName:1.3.6.1.4.1.8321.1;"
                           "IA5STRING:%1\n")
                .arg(Rut)
                .toLatin1());
  openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr, QStringLiteral("-CA"),
           pki.CaCertFile, QStringLiteral("-CAkey"), caKey, QStringLiteral("-CAcreateserial"),
           QStringLiteral("-out"), pki.SignerCertFile, QStringLiteral("-days"), QStringLiteral("365"),
           QStringLiteral("-extfile"), ext, QStringLiteral("-extensions"), QStringLiteral("v3")});
  pki.Signer.Certificate = TX509Certificate::FromPem(readFile(pki.SignerCertFile));
  pki.Signer.PrivateKey = TRsaKey::FromPrivatePem(readFile(key));
  return pki;
}

TTestCAF MakeTestCAF(const QString& Dir, const TCAFRequest& Request) {
  TTestCAF caf;
  const QString siiKey = Path(Dir, QStringLiteral("sii.key"));
  caf.SiiPublicKeyFile = Path(Dir, QStringLiteral("sii.pub"));
  if (!QFile::exists(siiKey)) {
    openssl({QStringLiteral("genrsa"), QStringLiteral("-out"), siiKey, QStringLiteral("1024")});
    openssl({QStringLiteral("rsa"), QStringLiteral("-in"), siiKey, QStringLiteral("-pubout"),
             QStringLiteral("-out"), caf.SiiPublicKeyFile});
  }
  caf.SiiPublicKeyPem = readFile(caf.SiiPublicKeyFile);

  static int counter = 0;
  const QString base = QStringLiteral("rango-%1").arg(++counter);
  caf.RangeKeyFile = Path(Dir, base + QStringLiteral(".key"));
  caf.RangePublicKeyFile = Path(Dir, base + QStringLiteral(".pub"));
  openssl({QStringLiteral("genrsa"), QStringLiteral("-traditional"), QStringLiteral("-3"),
           QStringLiteral("-out"), caf.RangeKeyFile, QStringLiteral("512")});
  openssl({QStringLiteral("rsa"), QStringLiteral("-in"), caf.RangeKeyFile, QStringLiteral("-pubout"),
           QStringLiteral("-out"), caf.RangePublicKeyFile});

  // DA as the SII signs it: no whitespace between its elements.
  const QByteArray da = "<DA><RE>" + Escape(Request.RE) + "</RE><RS>" + Escape(Request.RS) + "</RS><TD>" +
                        QByteArray::number(Request.TD) + "</TD><RNG><D>" + QByteArray::number(Request.D) +
                        "</D><H>" + QByteArray::number(Request.H) + "</H></RNG><FA>" + Request.FA.toLatin1() +
                        "</FA><RSAPK><M>" + ModulusBase64(caf.RangeKeyFile) + "</M><E>Aw==</E></RSAPK><IDK>" +
                        QByteArray::number(Request.IDK) + "</IDK></DA>";
  const QString daFile = Path(Dir, base + QStringLiteral(".da"));
  writeFile(daFile, da);
  const QByteArray frma =
      openssl({QStringLiteral("dgst"), QStringLiteral("-sha1"), QStringLiteral("-sign"), siiKey, daFile})
          .toBase64();

  QByteArray daText = da;
  if (Request.Indent) {
    daText.replace("<DA><RE>", "<DA>\n<RE>")
        .replace("</RE><RS>", "</RE>\n<RS>")
        .replace("</RS><TD>", "</RS>\n<TD>")
        .replace("</TD><RNG>", "</TD>\n<RNG>")
        .replace("</RNG><FA>", "</RNG>\n<FA>")
        .replace("</FA><RSAPK>", "</FA>\n<RSAPK>")
        .replace("</RSAPK><IDK>", "</RSAPK>\n<IDK>")
        .replace("</IDK></DA>", "</IDK>\n</DA>");
  }
  const QByteArray nl = Request.Indent ? "\n" : "";
  caf.Xml = "<?xml version=\"1.0\"?>\n<AUTORIZACION>" + nl + "<CAF version=\"1.0\">" + nl + daText + nl +
            "<FRMA algoritmo=\"SHA1withRSA\">" + frma + "</FRMA>" + nl + "</CAF>" + nl + "<RSASK>" +
            readFile(caf.RangeKeyFile) + "</RSASK>" + nl + "<RSAPUBK>" + readFile(caf.RangePublicKeyFile) +
            "</RSAPUBK>" + nl + "</AUTORIZACION>\n";
  return caf;
}

}  // namespace vorelin::test
