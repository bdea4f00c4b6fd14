// Every document function that reads an SII document refuses a DOCTYPE before any value is
// read, whatever the root, and a well-formed document without one still loads.
#include "bindings/CAF.h"
#include "bindings/DTE_v10.h"
#include "bindings/EnvioDTE_v10.h"
#include "bindings/RespuestaEnvioDTE_v10.h"
#include "platform/xml/XMLErrors.h"

#include "support/TestEnv.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using namespace vorelin;

TEST(BindingLoadRefusal, DoctypeIsRefusedByEveryLoader) {
  QTemporaryDir dir;
  // The marker text in this file must never reach an error message, since that would mean the
  // external entity had been resolved.
  const QString secret = dir.filePath(QStringLiteral("secreto.txt"));
  test::writeFile(secret, "NO-DEBE-LEERSE");
  auto withDoctype = [&](const QByteArray& root, const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE " + root + " [<!ENTITY s SYSTEM \"file://" +
           secret.toUtf8() + "\">]>\n" + body;
  };
  auto file = [&](const char* name, const QByteArray& data) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    test::writeFile(path, data);
    return path;
  };
  const QByteArray dte = "<DTE xmlns=\"http://www.sii.cl/SiiDte\" version=\"1.0\"><Documento ID=\"F1T33\">"
                         "<Encabezado><Emisor><RznSoc>&s;</RznSoc></Emisor></Encabezado></Documento></DTE>";
  const QByteArray envio = "<EnvioDTE xmlns=\"http://www.sii.cl/SiiDte\" version=\"1.0\"><SetDTE ID=\"S\">"
                           "<Caratula><RutEmisor>&s;</RutEmisor></Caratula></SetDTE></EnvioDTE>";
  const QByteArray respuesta = "<RespuestaDTE xmlns=\"http://www.sii.cl/SiiDte\" version=\"1.0\"><Resultado ID=\"R\">"
                               "<Caratula><RutResponde>&s;</RutResponde></Caratula></Resultado></RespuestaDTE>";
  // The CAF root has no namespace, unlike the other three documents.
  const QByteArray caf = "<AUTORIZACION><CAF version=\"1.0\"><DA><RE>&s;</RE></DA></CAF></AUTORIZACION>";
  struct TCase {
    const char* Name;
    std::function<void()> Load;
  };
  // The cases cover loading from a file path, from a stream and from an in-memory byte array.
  const TCase cases[] = {
      {"LoadDTE", [&] { DTE_v10::LoadDTE(file("dte.xml", withDoctype("DTE", dte))); }},
      {"LoadEnvioDTE", [&] { EnvioDTE_v10::LoadEnvioDTE(file("envio.xml", withDoctype("EnvioDTE", envio))); }},
      {"LoadEnvioDTEFromStream",
       [&] {
         QByteArray data = withDoctype("EnvioDTE", envio);
         QBuffer stream(&data);
         stream.open(QIODevice::ReadOnly);
         EnvioDTE_v10::LoadEnvioDTEFromStream(stream);
       }},
      {"LoadRespuestaDTE",
       [&] { RespuestaEnvioDTE_v10::LoadRespuestaDTE(file("resp.xml", withDoctype("RespuestaDTE", respuesta))); }},
      {"LoadAUTORIZACION", [&] { CAF::LoadAUTORIZACION(file("caf.xml", withDoctype("AUTORIZACION", caf))); }},
      {"LoadAUTORIZACIONFromXML", [&] { CAF::LoadAUTORIZACIONFromXML(withDoctype("AUTORIZACION", caf)); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A load that succeeds reaches ADD_FAILURE. Any exception other than EDOMParseError escapes
    // the loop and fails the test.
    try {
      c.Load();
      ADD_FAILURE() << "loaded";
    } catch (const EDOMParseError& e) {
      EXPECT_TRUE(e.reason().contains(QStringLiteral("DOCTYPE"))) << e.message().toStdString();
      EXPECT_EQ(e.line(), 2);
      EXPECT_FALSE(e.message().contains(QStringLiteral("NO-DEBE-LEERSE")));
    }
  }
  // Without the declaration the same documents load (the reference is then just undeclared).
  auto plain = DTE_v10::LoadDTE(file("dte-plano.xml", QByteArray(dte).replace("&s;", "Empresa")));
  // Replacing &s; with plain text removes the entity reference, so the same body loads and RznSoc
  // reads back.
  EXPECT_EQ(plain->Documento()->Encabezado()->Emisor()->RznSoc(), QStringLiteral("Empresa"));
}
