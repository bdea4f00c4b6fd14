// The rules of the folio authorisation window without widgets, on a real schema: the summary
// text, and the import with its messages and questions answered through the dialogs interface.

#include "sii/FoliosFixture.h"

#include "core/User.h"
#include "platform/dialogs/Dialogos.h"
#include "sii/AutorizacionFolios.h"
#include "sii/FoliosBoletas.h"

#include <QDir>

#include <gtest/gtest.h>

namespace vorelin::test {
namespace {

// A receipt store with one receipt CAF once one was imported.
class TBoletas : public IAlmacenFoliosBoletas {
 public:
  // Keeps a single CAF: a valid Fecha marks the store as filled, so a second import throws
  // EVorelinFoliosYaIngresados. The count is inclusive, so RangoMin 1001 and RangoMax 1500 give
  // 500 folios.
  void ImportarFoliosBoletas(const TSII_Folios& f) override {
    if (Fecha.isValid()) throw EVorelinFoliosYaIngresados(QStringLiteral("Folios ya ingresados"));
    Fecha = f.Fecha();
    Primero = f.RangoMin();
    Cantidad = f.RangoMax() - f.RangoMin() + 1;
  }
  void ObtenerFolioBoleta(int32_t, int32_t, std::unique_ptr<TSII_Folios>&, int64_t& Folio) override {
    // Reports folio -1 whatever is asked and leaves the CAF pointer untouched, because these tests
    // never take a receipt folio.
    Folio = -1;
  }
  void PrimerFolioLibreBoleta(int32_t, int32_t, std::unique_ptr<TSII_Folios>&, int64_t&) override {}
  void AgregarRangosBoletas(int32_t, TInformacionRangosDisponibles& r) override {
    // Adds a tdBoletaElectronica range only after an import, so the summary has no receipt line
    // until then.
    if (Fecha.isValid()) r.Lista(tdBoletaElectronica).emplace_back(Primero, Cantidad, Fecha);
  }
  QDate Fecha;
  int64_t Primero = 0, Cantidad = 0;
};

class AutorizacionFolios : public FoliosFixture {
 protected:
  void SetUp() override {
    FoliosFixture::SetUp();
    // The store is set before any TAutorizacionFolios in the test loads ranges. TearDown clears it
    // so the pointer to this member does not outlive the fixture.
    EstablecerAlmacenFoliosBoletas(&boletas);
  }
  void TearDown() override {
    EstablecerAlmacenFoliosBoletas(nullptr);
    FoliosFixture::TearDown();
  }
  // Writes the CAF XML into the fixture's temporary directory under the given name and returns the
  // full path for the chooser.
  QString archivo(const TTestCAF& c, const char* nombre) {
    const QString ruta = QDir(Dir->path()).filePath(QString::fromLatin1(nombre));
    writeFile(ruta, c.Xml);
    return ruta;
  }
  // Stands in for the file dialog by always choosing the given path; an empty path plays the part
  // of a cancelled choice.
  TAutorizacionFolios::TElegirArchivo elige(const QString& ruta) {
    return [ruta] { return ruta; };
  }

  TBoletas boletas;
  // Records every dialog request and answers with the scripted choice. enUso is declared after it,
  // so it is built after the recorder and destroyed before it.
  TDialogosGuionados dialogos;
  TDialogosEnUso enUso{dialogos};
};

TEST_F(AutorizacionFolios, TheSummaryText) {
  TAutorizacionFolios p(conn(), kRutTitular, 1);
  // Before any import the summary is a single italic line.
  p.CargarRangos();
  EXPECT_EQ(p.TextoRangos(), QStringLiteral("<i>No hay folios disponibles</i>"));

  // Three kinds; two dates of one kind are two lines.
  const QDate hoy = QDate::currentDate();
  importar(caf(33, 1, 100, hoy.addDays(-30)));
  importar(caf(33, 101, 150, hoy.addDays(-2)));
  importar(caf(61, 1, 20, hoy.addDays(-1)));
  // The receipt CAF goes through Importar into the TBoletas store, while the other kinds go
  // straight into the schema through importar.
  ASSERT_TRUE(p.Importar(elige(archivo(caf(39, 1001, 1500, hoy), "boletas.xml"))));
  // Formats dates as dd-MM-yyyy, the way the summary prints them.
  const auto f = [](const QDate& d) { return d.toString(QStringLiteral("dd-MM-yyyy")); };
  // Each kind and date gets its own line. The two invoice CAFs appear oldest first, each starting
  // at its own lowest folio (1 and 101), and the receipt line comes last.
  EXPECT_EQ(p.TextoRangos(),
            QStringLiteral(
                "Factura electrónica - Próximo folio: <b>1</b> - Folios disponibles: <b>100</b> (Fecha "
                "autorización: %1)<br>"
                "Factura electrónica - Próximo folio: <b>101</b> - Folios disponibles: <b>50</b> (Fecha "
                "autorización: %2)<br>"
                "Nota de crédito electrónica - Próximo folio: <b>1</b> - Folios disponibles: <b>20</b> "
                "(Fecha autorización: %3)<br>"
                "Boleta Electrónica - Próximo folio: <b>1001</b> - Folios disponibles: <b>500</b> (Fecha "
                "autorización: %4)<br>")
                .arg(f(hoy.addDays(-30)), f(hoy.addDays(-2)), f(hoy.addDays(-1)), f(hoy)));

  // Without the receipt store the other kinds still show, and the summary says why receipts do not.
  EstablecerAlmacenFoliosBoletas(nullptr);
  // Ranges are read only by CargarRangos, so the summary must be reloaded to reflect the removed
  // store.
  p.CargarRangos();
  EXPECT_TRUE(p.TextoRangos().endsWith(
      QStringLiteral("<br><i>Folios de boletas electrónicas: operación no disponible en esta versión</i>")));
  EXPECT_TRUE(p.TextoRangos().startsWith(QStringLiteral("Factura electrónica - Próximo folio: <b>1</b>")));
}

TEST_F(AutorizacionFolios, ImportingAFile) {
  TAutorizacionFolios p(conn(), kRutTitular, 1);
  p.CargarRangos();
  const QString bueno = archivo(caf(33, 1, 10), "bueno.xml");

  // Cancelled: nothing asked, nothing stored.
  EXPECT_FALSE(p.Importar(elige(QString())));
  EXPECT_TRUE(dialogos.Solicitudes().isEmpty());

  // Stored: the summary reloads and the outcome of the SII signature is shown.
  EXPECT_TRUE(p.Importar(elige(bueno)));
  EXPECT_TRUE(dialogos.Solicitudes().isEmpty());
  EXPECT_TRUE(p.TextoRangos().startsWith(QStringLiteral("Factura electrónica - Próximo folio: <b>1</b>")));
  EXPECT_EQ(p.TextoVerificacion(),
            QStringLiteral("Factura Electrónica, folios 1 a 10: Firma del SII verificada"));

  struct Caso {
    const char* nombre;
    QString archivo;
    TIconoDialogo icono;
    const char* titulo;
    const char* mensaje;
    const char* pie;
  };
  // A file that is not XML exercises the parse error path.
  writeFile(QDir(Dir->path()).filePath(QStringLiteral("no-caf.xml")), "esto no es XML");
  TCAFRequest otra;
  otra.RE = QStringLiteral("11111111-1");
  // A CAF issued to another RUT (11111111-1). Its message is built at the comparison below from
  // the company's RUT in DTE format.
  writeFile(QDir(Dir->path()).filePath(QStringLiteral("otra.xml")), MakeTestCAF(Dir->path(), otra).Xml);
  const Caso casos[] = {
      {"the same file again", bueno, TIconoDialogo::Informacion, "Folio ya ingresado",
       "Este archivo de folios ya se encuentra ingresado al sistema",
       "Este mensaje puede ser ignorado sin problemas"},
      {"not a CAF", QDir(Dir->path()).filePath(QStringLiteral("no-caf.xml")), TIconoDialogo::Error,
       "Error abriendo archivo de folios",
       "Error abriendo documento XML; verifique que el formato sea correcto", ""},
      {"another company", QDir(Dir->path()).filePath(QStringLiteral("otra.xml")), TIconoDialogo::Error,
       "Error abriendo archivo de folios", nullptr, ""},
      {"a kind the program does not know", archivo(caf(999, 1, 5), "999.xml"), TIconoDialogo::Error,
       "Error grabando autorización de folios", "Tipo de documento SII 999 no tiene equivalencia interna",
       ""},
  };
  // Every failing case must leave the summary exactly as it was after the good import.
  const QString antes = p.TextoRangos();
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The recorder is cleared per case, so each case must produce exactly one request.
    dialogos.Limpiar();
    EXPECT_FALSE(p.Importar(elige(c.archivo)));
    ASSERT_EQ(dialogos.Solicitudes().size(), 1);
    const TTareaDialogo& t = dialogos.Solicitudes()[0];
    EXPECT_EQ(t.Icono, c.icono);
    EXPECT_EQ(t.InstruccionPrincipal, QString::fromUtf8(c.titulo));
    // A null mensaje selects the RUT-mismatch text, whose company RUT is only known at run time.
    EXPECT_EQ(t.Contenido, c.mensaje
                               ? QString::fromUtf8(c.mensaje)
                               : QStringLiteral("Rut en archivo de folios (11111111-1) distinto a rut de la "
                                                "empresa (%1)")
                                     .arg(TRUT::RutAsStringFormatoDTE(kRutTitular)));
    EXPECT_EQ(t.Pie, QString::fromUtf8(c.pie));
    EXPECT_EQ(p.TextoRangos(), antes);
  }
}

TEST_F(AutorizacionFolios, ACAFWhoseSignatureDoesNotVerifyIsImportedOnlyWhenTheUserSaysSo) {
  TAutorizacionFolios p(conn(), kRutTitular, 1);
  TTestCAF alterado = caf(33, 1, 10);
  // Changing <H> from 10 to 99 breaks the SII signature while the file still parses, so the folio
  // range becomes 1 to 99 in every message below.
  alterado.Xml.replace("<H>10</H>", "<H>99</H>");
  const QString ruta = archivo(alterado, "alterado.xml");

  TCapturaLog log;
  // The first option declines the import. Nothing reaches sii_aut_folios, but the verification
  // text still reports the failed signature.
  dialogos.Responder(kPrimeraOpcionDialogo);  // "No importar"
  EXPECT_FALSE(p.Importar(elige(ruta)));
  EXPECT_NE(
      log.Texto().find("invalid SII signature (SII code 33, folios 1 to 99): user 1 chose to leave it out"),
      std::string::npos);
  ASSERT_EQ(dialogos.Solicitudes().size(), 1);
  EXPECT_EQ(dialogos.Solicitudes()[0].InstruccionPrincipal,
            QStringLiteral("La firma del SII en el archivo de folios no es válida"));
  ASSERT_EQ(dialogos.Solicitudes()[0].Opciones.size(), 2);
  EXPECT_EQ(dialogos.Solicitudes()[0].Opciones[1].Texto, QStringLiteral("Importar de todos modos"));
  EXPECT_EQ(cuenta(QStringLiteral("sii_aut_folios")), 0);
  EXPECT_EQ(p.TextoVerificacion(),
            QStringLiteral(
                "Factura Electrónica, folios 1 a 99: La firma del SII en el archivo de folios no es válida"));

  // The second option imports the altered CAF anyway, storing 99 folios, which matches the altered
  // <H>.
  dialogos.Responder(kPrimeraOpcionDialogo + 1);  // "Importar de todos modos"
  EXPECT_TRUE(p.Importar(elige(ruta)));
  EXPECT_EQ(cuenta(QStringLiteral("sii_factura_electronica")), 99);
  EXPECT_NE(log.Texto().find("user 1 chose to import it"), std::string::npos);

  // A CAF whose IDK has no key is imported without a question, and says it was not checked.
  dialogos.Limpiar();
  TCAFRequest r;
  r.RE = TRUT::RutAsStringFormatoDTE(kRutTitular);
  r.TD = 34;
  // IDK 4242 has no SII public key, so the signature cannot be checked. The import proceeds
  // without a question, and the result is reported as unchecked.
  r.IDK = 4242;
  EXPECT_TRUE(p.Importar(elige(archivo(MakeTestCAF(Dir->path(), r), "idk.xml"))));
  EXPECT_TRUE(dialogos.Solicitudes().isEmpty());
  EXPECT_TRUE(p.TextoVerificacion().endsWith(
      QStringLiteral("Firma del SII no verificada: no hay clave pública del SII para el IDK 4242")));
}

TEST_F(AutorizacionFolios, OnlyUsersWhoIssueElectronicDocumentsOpenTheWindow) {
  // With a null user the window is refused, and exactly one informational dialog explains why.
  EXPECT_FALSE(PuedeAbrirFacturacionElectronicaSII(nullptr));
  ASSERT_EQ(dialogos.Solicitudes().size(), 1);
  const TTareaDialogo& t = dialogos.Solicitudes()[0];
  EXPECT_EQ(t.InstruccionPrincipal,
            QStringLiteral("El usuario actual no puede emitir documentos electrónicos"));
  EXPECT_EQ(t.Contenido, QStringLiteral("Usuario no es emisor de factura electrónica"));
  EXPECT_EQ(t.Pie, QStringLiteral("Verifique que su certificado digital esté correctamente instalado"));
  EXPECT_EQ(t.Icono, TIconoDialogo::Informacion);
}

}  // namespace
}  // namespace vorelin::test
