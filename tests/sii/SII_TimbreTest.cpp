#include "sii/SII_Timbre.h"

#include "core/VorelinTypes.h"
#include "model/Detalle.h"
#include "model/Documento.h"
#include "model/Empresa.h"
#include "platform/crypto/Digest.h"
#include "sii/SII_Folios.h"
#include "sii/SerializacionXML.h"
#include "sii/SiiTestSetup.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// The smallest document kind: the stamp reads only the common part of a document.
class TDocumentoPrueba final : public TDocumento {
 public:
  QString getNombreDocumento() const override { return QStringLiteral("Factura Electrónica"); }
  TTipoDocumento TipoDocumentoID() const override { return tdFacturaElectronica; }
};

std::unique_ptr<TDocumentoPrueba> Documento(const QString& receptor, const QStringList& lineas,
                                            int64_t total) {
  auto doc = std::make_unique<TDocumentoPrueba>();
  doc->SetEmisor(std::make_unique<TEmpresa>(60803000, QStringLiteral("Emisor"), QStringLiteral("Emisor S.A."),
                                            QString(), QString(), QString(), QString()));
  doc->SetCliente(std::make_unique<TEmpresa>(11111111, QStringLiteral("Cliente"), receptor, QString(),
                                             QString(), QString(), QString()));
  doc->SetNumeroDeFolio(12);
  doc->SetFecha(QDate(2024, 2, 1));
  doc->SetTotal(total);
  int pos = 1;
  for (const QString& linea : lineas)
    doc->Add(std::make_unique<TDetalle>(pos++, 0, QString(), linea, Currency::fromInt(1),
                                        Currency::fromInt(100), Currency::fromInt(100), 0.0, 0, QString()));
  return doc;
}

class SII_TimbreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = new QTemporaryDir();
    TCAFRequest request;
    request.RS = QStringLiteral("Ñuñoa & Cía Ltda.");
    Caf = new TTestCAF(MakeTestCAF(Dir->path(), request));
    Folios = LoadCAF(Caf->Xml).release();
  }
  static void TearDownTestSuite() {
    delete Folios;
    delete Caf;
    delete Dir;
  }

  static std::unique_ptr<TSII_Folios> LoadCAF(const QByteArray& xml) {
    QBuffer buffer;
    buffer.setData(xml);
    buffer.open(QIODevice::ReadOnly);
    return std::make_unique<TSII_Folios>(&buffer, 60803000);
  }

  // The stamp as a file holds it.
  static QByteArray Stamp(const TSII_Folios& folios, const TDocumento& doc, bool sinMonto = false,
                          const QDateTime& ts = QDateTime(QDate(2024, 2, 1), QTime(10, 11, 12))) {
    TSII_Timbre timbre(&folios);
    EXPECT_TRUE(timbre.Load(&doc));
    TXmlDocPtr ted = timbre.Build(ts, sinMonto);
    return SerializarXMLSII(ted.get());
  }

  static QByteArray Cut(const QByteArray& bytes, const QByteArray& tag) {
    const qsizetype a = bytes.indexOf("<" + tag + ">");
    const qsizetype b = bytes.indexOf("</" + tag + ">");
    if (a < 0 || b < 0) return {};
    return bytes.mid(a, b + tag.size() + 3 - a);
  }
  static QByteArray Inner(const QByteArray& bytes, const QByteArray& tag) {
    const QByteArray all = Cut(bytes, tag);
    return all.mid(tag.size() + 2, all.size() - 2 * tag.size() - 5);
  }

  // The independent checks: openssl verifies FRMT over the DD bytes with the range's public
  // key, and DD is already in canonical form.
  static void CheckSignedAndCanonical(const QByteArray& saved, const QString& rangePublicKey) {
    const QByteArray dd = Cut(saved, "DD");
    ASSERT_FALSE(dd.isEmpty());
    EXPECT_FALSE(dd.contains('\n'));
    const qsizetype f = saved.indexOf("<FRMT algoritmo=\"SHA1withRSA\">");
    ASSERT_GT(f, 0);
    const QByteArray frmt = saved.mid(f + 30, saved.indexOf("</FRMT>") - f - 30);
    const QString ddFile = QDir(Dir->path()).filePath(QStringLiteral("dd.bin"));
    const QString sigFile = QDir(Dir->path()).filePath(QStringLiteral("frmt.bin"));
    writeFile(ddFile, dd);
    writeFile(sigFile, QByteArray::fromBase64(frmt));
    const TCommandResult v =
        runCommand(QStringLiteral("openssl"),
                   {QStringLiteral("dgst"), QStringLiteral("-sha1"), QStringLiteral("-verify"),
                    rangePublicKey, QStringLiteral("-signature"), sigFile, ddFile});
    EXPECT_EQ(v.out.trimmed(), "Verified OK") << v.err.toStdString();

    const QString ddXml = QDir(Dir->path()).filePath(QStringLiteral("dd.xml"));
    writeFile(ddXml, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + dd);
    const TCommandResult c = runCommand(QStringLiteral("xmllint"), {QStringLiteral("--c14n"), ddXml});
    ASSERT_EQ(c.exitCode, 0) << c.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(c.out).toLatin1(), dd);
  }

  static inline QTemporaryDir* Dir = nullptr;
  static inline TTestCAF* Caf = nullptr;
  static inline TSII_Folios* Folios = nullptr;
};

TEST_F(SII_TimbreTest, TheStampVerifiesAndCarriesTheDocument) {
  const QString first = QStringLiteral("Servicio de mantención preventiva de equipos de frío industrial");
  auto doc = Documento(QStringLiteral("Cliente Uno S.A."), {first, QStringLiteral("Segunda línea")}, 119000);
  const QByteArray saved = Stamp(*Folios, *doc);

  EXPECT_TRUE(
      saved.startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<TED version=\"1.0\"><DD><RE>"));
  EXPECT_FALSE(saved.contains("RSASK"));
  EXPECT_FALSE(saved.contains("PRIVATE KEY"));
  EXPECT_FALSE(saved.contains("RSAPUBK"));
  CheckSignedAndCanonical(saved, Caf->RangePublicKeyFile);

  EXPECT_EQ(Inner(saved, "RE"), "60803000-K");
  EXPECT_EQ(Inner(saved, "TD"), "33");
  EXPECT_EQ(Inner(saved, "F"), "12");
  EXPECT_EQ(Inner(saved, "FE"), "2024-02-01");
  EXPECT_EQ(Inner(saved, "RR"), "11111111-1");
  EXPECT_EQ(Inner(saved, "RSR"), "Cliente Uno S.A.");
  EXPECT_EQ(Inner(saved, "MNT"), "119000");
  EXPECT_EQ(QString::fromLatin1(Inner(saved, "IT1")), first.left(40));
  EXPECT_FALSE(saved.contains("Segunda"));
  EXPECT_EQ(Inner(saved, "TSTED"), "2024-02-01T10:11:12");
  // The CAF element as the file has it (its Latin-1 name included), without the indentation.
  EXPECT_TRUE(
      saved.contains("</IT1><CAF version=\"1.0\"><DA><RE>60803000-K</RE><RS>\xD1u\xF1oa &amp; C\xED"
                     "a Ltda.</RS><TD>33</TD><RNG><D>1</D><H>50</H></RNG>"));
  EXPECT_TRUE(saved.contains("</FRMA></CAF><TSTED>"));
  EXPECT_TRUE(saved.contains("</DD><FRMT algoritmo=\"SHA1withRSA\">"));

  TSII_Timbre timbre(Folios);
  EXPECT_EQ(timbre.RangoMin(), 1);
  EXPECT_EQ(timbre.RangoMax(), 50);
}

TEST_F(SII_TimbreTest, ReceiverNames) {
  struct TCase {
    QString name;
    QByteArray rsr;  // ISO-8859-1, escaped as the file holds it
  } cases[] = {
      {QStringLiteral("   "), "Cliente"},
      {QString(), "Cliente"},
      {QStringLiteral("  Comercializadora Internacional del Pacífico Sur Limitada  "),
       "Comercializadora Internacional del Pac\xED"
       "f"},
      {QStringLiteral("Ñuñoa & Cía"),
       "\xD1u\xF1oa &amp; C\xED"
       "a"},
      {QStringLiteral("O’Higgins <Sur>"), "O?Higgins &lt;Sur&gt;"},
      {QStringLiteral("Café ☕ 😀 Ltda"), "Caf\xE9 ? ? Ltda"},
  };
  for (const TCase& c : cases) {
    auto doc = Documento(c.name, {QStringLiteral("Item")}, 1000);
    const QByteArray saved = Stamp(*Folios, *doc);
    EXPECT_EQ(Inner(saved, "RSR"), c.rsr) << c.name.toStdString();
    CheckSignedAndCanonical(saved, Caf->RangePublicKeyFile);
  }
}

TEST_F(SII_TimbreTest, AmountTypeEmptyItemAndTime) {
  // Without amount: MNT 0 whatever the total.
  auto doc = Documento(QStringLiteral("Receptor"), {QString()}, 5000);
  const QByteArray sinMonto = Stamp(*Folios, *doc, true);
  EXPECT_EQ(Inner(sinMonto, "MNT"), "0");
  // An empty item is written as start and end tag, as the canonical form has it.
  EXPECT_TRUE(sinMonto.contains("<IT1></IT1>"));
  CheckSignedAndCanonical(sinMonto, Caf->RangePublicKeyFile);

  // The type comes from the CAF, not from the document; an unindented CAF gives the same form.
  TCAFRequest request;
  request.TD = 34;
  request.D = 101;
  request.H = 200;
  request.Indent = false;
  const TTestCAF caf34 = MakeTestCAF(Dir->path(), request);
  auto folios34 = LoadCAF(caf34.Xml);
  const QByteArray exenta = Stamp(*folios34, *doc);
  EXPECT_EQ(Inner(exenta, "TD"), "34");
  CheckSignedAndCanonical(exenta, caf34.RangePublicKeyFile);
  TSII_Timbre timbre34(folios34.get());
  EXPECT_EQ(timbre34.RangoMin(), 101);
  EXPECT_EQ(timbre34.RangoMax(), 200);

  // No time given: now, kept in LastTimestamp.
  TSII_Timbre timbre(Folios);
  timbre.Load(doc.get());
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  TXmlDocPtr ted = timbre.Build(QDateTime(), false);
  const QDateTime after = QDateTime::currentDateTime().addSecs(1);
  EXPECT_GE(timbre.LastTimestamp(), before);
  EXPECT_LE(timbre.LastTimestamp(), after);
  EXPECT_EQ(Inner(SerializarXMLSII(ted.get()), "TSTED"),
            DateTimeToXMLText(timbre.LastTimestamp()).toLatin1());
  const QDateTime given(QDate(2023, 12, 31), QTime(23, 59, 59));
  ted = timbre.Build(given, false);
  EXPECT_EQ(timbre.LastTimestamp(), given);
}

TEST_F(SII_TimbreTest, DocumentsThatCannotBeStamped) {
  auto empty = Documento(QStringLiteral("Receptor"), {}, 0);
  TSII_Timbre timbre(Folios);
  EXPECT_FALSE(timbre.Load(nullptr));
  ASSERT_TRUE(timbre.Load(empty.get()));
  const QDateTime given(QDate(2024, 5, 5), QTime(5, 5, 5));
  try {
    timbre.Build(given, false);
    FAIL();
  } catch (const EVorelinDocumentoInvalido& e) {
    EXPECT_EQ(e.message(), QStringLiteral("No se puede crear DTE sin detalle (Factura Electrónica Nº 12)"));
  }
  EXPECT_EQ(timbre.LastTimestamp(), given);

  // A CAF whose private key does not read.
  QByteArray broken = Caf->Xml;
  const qsizetype a = broken.indexOf("<RSASK>") + 7;
  broken.replace(a, broken.indexOf("</RSASK>") - a,
                 "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n");
  auto folios = LoadCAF(broken);
  auto doc = Documento(QStringLiteral("Receptor"), {QStringLiteral("Item")}, 10);
  TSII_Timbre bad(folios.get());
  bad.Load(doc.get());
  EXPECT_THROW(bad.Build(given, false), ECryptoError);

  // A CAF without its private key (empty or no RSASK element) says so instead of failing on
  // a value conversion.
  QByteArray vacio = Caf->Xml;
  const qsizetype b = vacio.indexOf("<RSASK>") + 7;
  vacio.replace(b, vacio.indexOf("</RSASK>") - b, "");
  QByteArray sinElemento = Caf->Xml;
  const qsizetype c = sinElemento.indexOf("<RSASK>");
  sinElemento.remove(c, sinElemento.indexOf("</RSASK>") + 8 - c);
  for (const QByteArray& xml : {vacio, sinElemento}) {
    auto sinClave = LoadCAF(xml);
    EXPECT_FALSE(sinClave->TieneClavePrivada());
    TSII_Timbre t(sinClave.get());
    t.Load(doc.get());
    try {
      t.Build(given, false);
      ADD_FAILURE() << "stamped without a private key";
    } catch (const EVorelinCAFInvalido& e) {
      EXPECT_EQ(e.message(), QStringLiteral("El CAF no contiene la clave privada (RSASK)"));
    }
  }
}

}  // namespace
