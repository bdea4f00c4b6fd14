// SOAP bodies and answers, and the parsing of outside XML, without a server.

#include "platform/http/Soap.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace vorelin;
using namespace vorelin::test;

namespace {

QByteArray Respuesta(const QByteArray& cuerpo) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
         "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>" +
         cuerpo + "</soapenv:Body></soapenv:Envelope>";
}

// The body is written to a file and read back by xmllint, so the check rests on a parser other
// than the one that built the body.
TEST(SoapTest, RpcBodyIsWellFormedAndEscapesValues) {
  const QByteArray cuerpo =
      CuerpoSoapRpc(QStringLiteral("http://DefaultNamespace"), QStringLiteral("getEstDte"),
                    {{QStringLiteral("RutConsultante"), QStringLiteral("7880442")},
                     {QStringLiteral("Token"), QStringLiteral("A<B&C\"ñ")}});
  QTemporaryDir dir;
  const QString archivo = QDir(dir.path()).filePath(QStringLiteral("cuerpo.xml"));
  writeFile(archivo, cuerpo);
  // An outside parser reads the operation and the values back as they were given.
  const TCommandResult r =
      runCommand(QStringLiteral("xmllint"),
                 {QStringLiteral("--xpath"),
                  QStringLiteral("concat(local-name(/*/*/*), '|', namespace-uri(/*/*/*), '|', "
                                 "/*/*/*/*[2], '|', /*/*/*/*[1]/@*[local-name()='type'])"),
                  archivo});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // The Token comes back with <, & and " intact, which holds only if the builder escaped them when
  // it wrote the body.
  EXPECT_EQ(QString::fromUtf8(r.out.trimmed()).toStdString(),
            std::string("getEstDte|http://DefaultNamespace|A<B&C\"ñ|xsd:string"));
  EXPECT_TRUE(cuerpo.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
}

TEST(SoapTest, Answers) {
  // The return text is escaped once inside the envelope: "&lt;R&gt;&amp;amp;" decodes one level to
  // "<R>&amp;", so the caller gets the inner XML as text and nothing beyond that one level is
  // decoded.
  EXPECT_EQ(RetornoSoapRpc(
                Respuesta("<ns1:getEstDteResponse xmlns:ns1=\"http://DefaultNamespace\"><getEstDteReturn>"
                          "&lt;R&gt;&amp;amp;&lt;/R&gt;</getEstDteReturn></ns1:getEstDteResponse>")),
            QStringLiteral("<R>&amp;</R>"));
  // A Fault body must raise ESoapFault; FAIL() is reached only if RetornoSoapRpc returns normally.
  try {
    RetornoSoapRpc(
        Respuesta("<soapenv:Fault><faultcode>soapenv:Server</faultcode><faultstring>Servicio no "
                  "disponible</faultstring></soapenv:Fault>"));
    FAIL();
  } catch (const ESoapFault& f) {
    EXPECT_EQ(f.Codigo(), QStringLiteral("soapenv:Server"));
    EXPECT_EQ(f.Texto(), QStringLiteral("Servicio no disponible"));
    // The message puts the faultcode in parentheses before the faultstring.
    EXPECT_EQ(
        f.message(),
        QStringLiteral("El servicio respondió con una falla SOAP (soapenv:Server): Servicio no disponible"));
  }
  struct TCaso {
    const char* nombre;
    QByteArray cuerpo;
  };
  // Each case is a reply with no usable answer: not XML, empty, no Body, an empty Body, a response
  // element with no return child, or an envelope cut at 60 bytes. Each must throw ESoapError, not
  // return an empty text.
  const TCaso malas[] = {
      {"HTML", "<html><body><h1>Mantencion</h1></body></html>"},
      {"texto", "Service Unavailable"},
      {"vacía", ""},
      {"sin Body", "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"/>"},
      {"Body vacío", Respuesta("")},
      {"sin resultado", Respuesta("<ns1:getEstDteResponse xmlns:ns1=\"x\"/>")},
      {"cortada", Respuesta("<ns1:r xmlns:ns1=\"x\"><ret>1</ret></ns1:r>").left(60)},
  };
  for (const TCaso& c : malas) {
    // SCOPED_TRACE adds the case's name to any failure, since every case fails on the same line.
    SCOPED_TRACE(c.nombre);
    EXPECT_THROW(RetornoSoapRpc(c.cuerpo), ESoapError);
  }
}

TEST(SoapTest, OutsideXmlNeverExpandsEntitiesNorReadsFiles) {
  QTemporaryDir dir;
  const QString secreto = QDir(dir.path()).filePath(QStringLiteral("secreto.txt"));
  writeFile(secreto, "CONTENIDO-SECRETO");
  // The DTD declares an external entity that points at the temporary file, and a nested entity
  // that expands to 8 × 10 characters. A parser that expanded either would put the file's content
  // or the repeated text into the document.
  const QByteArray conDtd =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secreto.toUtf8() +
      "\"><!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]><r>&x;&b;</r>";
  // A document with such a DTD is refused outright with nullptr, rather than parsed with its
  // entities left out.
  EXPECT_EQ(ParsearXmlExterno(conDtd), nullptr);
  // An empty DOCTYPE inserted into an otherwise valid answer is enough for RetornoSoapRpc to
  // refuse it.
  EXPECT_THROW(RetornoSoapRpc(Respuesta("<r><ret>1</ret></r>")
                                  .replace("<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                                           "<?xml version=\"1.0\"?><!DOCTYPE x []>")),
               ESoapError);
  // Text already decoded is read as such whatever its declaration says.
  TXmlExternoPtr doc =
      ParsearXmlExterno(QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>ñandú</r>"));
  ASSERT_NE(doc, nullptr);
  // The QString overload gets text that is already Unicode, so the ISO-8859-1 declaration does not
  // cause "ñandú" to be decoded a second time.
  EXPECT_EQ(TextoNodo(xmlDocGetRootElement(doc.get())), QStringLiteral("ñandú"));
  // Elements are found by local name whatever their prefix.
  doc = ParsearXmlExterno(
      QStringLiteral("<SII:RESPUESTA xmlns:SII=\"http://www.sii.cl/XMLSchema\"><SII:RESP_HDR>"
                     "<SII:ESTADO>DOK</SII:ESTADO></SII:RESP_HDR><ESTADO>no</ESTADO></SII:RESPUESTA>"));
  // The search goes into descendants: the ESTADO inside RESP_HDR comes first in document order and
  // wins over the later unprefixed sibling that holds "no".
  EXPECT_EQ(TextoElementoLocal(xmlDocGetRootElement(doc.get()), "ESTADO"), QStringLiteral("DOK"));
  // A local name that occurs nowhere gives nullptr, not an empty element.
  EXPECT_EQ(BuscarElementoLocal(xmlDocGetRootElement(doc.get()), "GLOSA"), nullptr);
}

}  // namespace
