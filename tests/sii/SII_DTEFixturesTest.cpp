// The DTE of every kind the system issues, built through the model and checked by tools that
// nobody here wrote: the SII's envelope schema (xmllint), the stamp's signature (openssl over
// the DD bytes cut from the saved file) and the DTE's own signature (xmlsec1, cut out, trusting
// only the test CA). Four kinds are also compared byte for byte with golden files made with the
// fixed keys of tests/fixtures/sii/dte and a fixed clock.

#include "sii/DTEPrueba.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include <functional>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// Each case describes one kind of DTE: a label for SCOPED_TRACE, the TipoDTE the document must
// report, a factory, and the checks only that kind needs. Crear gets an owning slot for the
// referred document. The note kinds fill it with their invoice so that the invoice stays alive
// until ConstruirDTE receives it as the referred document. The other kinds leave it null.
struct TCasoKind {
  const char* Nombre;
  int TD;
  std::function<std::unique_ptr<TDocumento>(std::unique_ptr<TDocumento>& Referida)> Crear;
  // What the kind's DTE must show beyond the common checks.
  std::function<void(const QByteArray& Dte)> Revisar;
};

// This only takes the slot and leaves it empty. The factories of kinds that refer to nothing call
// it through the comma operator, to use the parameter, and then return their own document.
std::unique_ptr<TDocumento> Sin(std::unique_ptr<TDocumento>&) {
  return nullptr;
}

// The table is built once, in a function-local static. Both tests walk the same cases in the same
// order, and the golden test filters them by TD.
const std::vector<TCasoKind>& Casos() {
  static const std::vector<TCasoKind> casos = {
      {"33 con impuesto adicional y descuento global", 33,
       [](std::unique_ptr<TDocumento>& r) { return (void)Sin(r), Factura33(); },
       [](const QByteArray& x) {
         EXPECT_TRUE(x.contains("<ImptoReten>\n<TipoImp>27</TipoImp>\n<MontoImp>"));
         EXPECT_TRUE(x.contains("<CodImpAdic>27</CodImpAdic>"));
         // Percentages are written with three integer digits and two decimals, so 5 becomes
         // "005.00" and 10 becomes "010.00".
         EXPECT_TRUE(x.contains("<DescuentoPct>005.00</DescuentoPct>"));
         EXPECT_TRUE(
             x.contains("<TpoMov>D</TpoMov>\n<GlosaDR>Descuento por volumen</GlosaDR>\n<TpoValor>%</TpoValor>"
                        "\n<ValorDR>010.00</ValorDR>"));
         EXPECT_TRUE(x.contains("<FchVenc>2024-04-14</FchVenc>"));
         // This invoice's only reference is to type 801, and for it no CodRef element is written.
         EXPECT_EQ(Interior(x, "TpoDocRef"), "801");
         EXPECT_FALSE(x.contains("<CodRef>"));
       }},
      {"34 exenta", 34, [](std::unique_ptr<TDocumento>& r) { return (void)Sin(r), Exenta34(); },
       [](const QByteArray& x) {
         EXPECT_FALSE(x.contains("<TasaIVA>"));
         EXPECT_FALSE(x.contains("<IVA>"));
         EXPECT_EQ(Interior(x, "FmaPago"), "2");
         EXPECT_EQ(Interior(x, "IndExe"), "1");
       }},
      {"61 corrige texto, montos en cero", 61,
       [](std::unique_ptr<TDocumento>& r) {
         // The referred invoice goes into the slot, so it outlives this function and is later
         // passed to ConstruirDTE together with the note built over it.
         r = Factura33();
         return NotaCredito61(*r);
       },
       [](const QByteArray& x) {
         // A note that corrects text writes every total as zero, including MNT in the stamp and
         // each MontoItem, and leaves QtyItem out.
         EXPECT_TRUE(
             x.contains("<MntNeto>0</MntNeto>\n<MntExe>0</MntExe>\n<TasaIVA>19</TasaIVA>\n<IVA>0</IVA>\n"
                        "<MntTotal>0</MntTotal>"));
         EXPECT_EQ(Interior(x, "MNT"), "0");
         EXPECT_EQ(Interior(x, "MontoItem"), "0");
         EXPECT_FALSE(x.contains("<QtyItem>"));
         EXPECT_EQ(Interior(x, "CodRef"), "2");
       }},
      {"56 nota de débito por intereses", 56,
       [](std::unique_ptr<TDocumento>& r) {
         r = Factura33();
         return NotaDebito56(*r);
       },
       [](const QByteArray& x) {
         EXPECT_EQ(Interior(x, "TpoDocRef"), "33");
         EXPECT_EQ(Interior(x, "CodRef"), "3");
         EXPECT_EQ(Interior(x, "MntTotal"), "14875");
       }},
      {"52 traslado interno con transporte", 52,
       [](std::unique_ptr<TDocumento>& r) { return (void)Sin(r), Guia52(); },
       [](const QByteArray& x) {
         // This internal transfer guide writes no TipoDespacho, only IndTraslado.
         EXPECT_FALSE(x.contains("<TipoDespacho>"));
         EXPECT_EQ(Interior(x, "IndTraslado"), "5");
         // The expected bytes hold Latin-1 characters (\xE9, \xFA), because the DTE is written in
         // that encoding and not in UTF-8.
         EXPECT_TRUE(x.contains(
             "<Transporte>\n<Patente>BCDF12</Patente>\n<RUTTrans>76086428-5</RUTTrans>\n<Chofer>\n"
             "<RUTChofer>12345678-5</RUTChofer>\n<NombreChofer>Juan P\xE9rez Soto</NombreChofer>\n"
             "</Chofer>\n<DirDest>Camino a Melipilla 9000</DirDest>\n<CmnaDest>Maip\xFA</CmnaDest>\n"
             "<CiudadDest>Santiago</CiudadDest>\n</Transporte>"));
       }},
      {"43 liquidación con comisiones", 43,
       [](std::unique_ptr<TDocumento>& r) { return (void)Sin(r), Liquidacion43(); },
       [](const QByteArray& x) {
         EXPECT_TRUE(x.contains("<Liquidacion ID=\"F04300000003\">"));
         EXPECT_EQ(Interior(x, "TpoDocLiq"), "33");
         EXPECT_TRUE(x.contains("<IVAProp>0</IVAProp>"));
         // The settlement writes one Comisiones element per commission line, numbered from 1, and
         // a closing Comisiones element with their totals.
         EXPECT_TRUE(x.contains("<Comisiones>\n<NroLinCom>1</NroLinCom>\n<TipoMovim>C</TipoMovim>\n"));
         EXPECT_TRUE(x.contains("<NroLinCom>2</NroLinCom>\n<TipoMovim>O</TipoMovim>\n"));
         // The VAT on the commissions is 19% of the net: 33000 × 0.19 = 6270.
         EXPECT_TRUE(
             x.contains("<Comisiones>\n<ValComNeto>33000</ValComNeto>\n<ValComIVA>6270</ValComIVA>\n"
                        "</Comisiones>"));
       }},
      {"46 compra con retención", 46, [](std::unique_ptr<TDocumento>& r) { return (void)Sin(r), Compra46(); },
       [](const QByteArray& x) {
         EXPECT_TRUE(
             x.contains("<ImptoReten>\n<TipoImp>15</TipoImp>\n<MontoImp>139650</MontoImp>\n</ImptoReten>"));
         EXPECT_EQ(Interior(x, "CodImpAdic"), "15");
       }},
      {"110 exportación con otra moneda, aduana y dos bultos", 110,
       [](std::unique_ptr<TDocumento>& r) { return (void)Sin(r), Exportacion110(); },
       [](const QByteArray& x) {
         EXPECT_TRUE(x.contains("<Exportaciones ID=\"F11000000009\">"));
         EXPECT_TRUE(
             x.contains("<Extranjero>\n<NumId>98-7654321</NumId>\n<Nacionalidad>225</Nacionalidad>\n"
                        "</Extranjero>"));
         // TotBultos is the sum of the counts of the two TipoBultos entries checked below, as the
         // ExportBlocks test shows with 3 + 5 = 8.
         EXPECT_TRUE(x.contains("<TotBultos>421</TotBultos>\n<TipoBultos>\n<CodTpoBultos>74</CodTpoBultos>"));
         EXPECT_EQ(x.count("<TipoBultos>"), 2);
         EXPECT_TRUE(
             x.contains("<Totales>\n<TpoMoneda>DOLAR USA</TpoMoneda>\n<MntExe>12480</MntExe>\n"
                        "<MntTotal>12480</MntTotal>\n</Totales>"));
         // The amount in the other currency is the exempt amount times the exchange rate: 12480 ×
         // 950.25 = 11859120.
         EXPECT_TRUE(
             x.contains("<OtraMoneda>\n<TpoMoneda>PESO CL</TpoMoneda>\n<TpoCambio>950.25</TpoCambio>\n"
                        "<MntExeOtrMnda>11859120</MntExeOtrMnda>\n<MntTotOtrMnda>11859120</MntTotOtrMnda>\n"
                        "</OtraMoneda>"));
         // The stamp states the total as MntTotal does.
         EXPECT_EQ(Interior(x, "MNT"), Interior(x, "MntTotal"));
       }},
  };
  return casos;
}

// Each kind is built with the keys of this run and given its own checks. It is then wrapped in an
// envelope that must pass the SII schema. Its stamp is checked against the public key of its folio
// range, and its signature against the test CA. Both checks run inside the envelope and on the
// bare DTE.
TEST(SII_DTEFixturesTest, EveryKindValidatesAndBothSignaturesVerify) {
  TClavesDTE& claves = TClavesDTE::PorEjecucion();
  for (const TCasoKind& c : Casos()) {
    SCOPED_TRACE(c.Nombre);
    std::unique_ptr<TDocumento> referida;
    std::unique_ptr<TDocumento> doc = c.Crear(referida);
    ASSERT_EQ(doc->TipoDTE(), c.TD);
    QByteArray dte;
    try {
      // The builder's message is turned into a test failure. FAIL returns from the test body, so
      // the kinds after a failing one are not tried.
      dte = ConstruirDTE(*doc, claves, referida.get());
    } catch (const Exception& e) {
      FAIL() << e.message().toStdString();
    }
    c.Revisar(dte);

    const QByteArray envio = EnvolverDTE(dte, *doc, claves);
    EXPECT_EQ(ValidarConXmllint(envio, QStringLiteral("EnvioDTE_v10.xsd")), QString());
    EXPECT_EQ(VerificarTimbre(envio, claves.ClavePublicaRango(c.TD)), QString());
    EXPECT_EQ(VerificarFirmaDTE(envio, claves.ArchivoCA()), QString());
    // The DTE as built, on its own, too.
    EXPECT_EQ(VerificarTimbre(dte, claves.ClavePublicaRango(c.TD)), QString());
    EXPECT_EQ(VerificarFirmaDTE(dte, claves.ArchivoCA()), QString());
    // The signature time and the stamp time must be equal, and both must be the fixed clock value.
    EXPECT_EQ(Interior(envio, "TmstFirma"), Interior(envio, "TSTED"));
    EXPECT_EQ(Interior(envio, "TmstFirma"), "2024-03-15T10:11:12");
    // No private key material may reach the output: neither an RSASK element nor a PEM private key
    // header.
    EXPECT_FALSE(envio.contains("RSASK"));
    EXPECT_FALSE(envio.contains("PRIVATE KEY"));
    // The stamp stands right after the last block, without a line break, and is one line.
    EXPECT_TRUE(dte.contains("><TED version=\"1.0\"><DD><RE>60803000-K</RE>"));
    // Cortar returns the TED with its tags. It must hold no line break, and the next line must
    // start with TmstFirma.
    EXPECT_FALSE(Cortar(dte, "TED").contains('\n'));
    EXPECT_TRUE(dte.contains("</TED>\n<TmstFirma>"));
  }
}

// Golden element order: the DTE of four kinds with the fixed keys and clock, byte for byte.
// VORELIN_ACTUALIZAR_GOLDEN=1 writes them anew into the source tree (review them against the
// schema before committing).
TEST(SII_DTEFixturesTest, GoldenFilesOfFourKinds) {
  // Fixed keys are used instead of the per-run ones, so that the signature and stamp bytes repeat
  // from run to run. With per-run keys, no golden file could ever match.
  TClavesDTE& claves = TClavesDTE::Fijas();
  const bool actualizar = qEnvironmentVariableIntValue("VORELIN_ACTUALIZAR_GOLDEN") == 1;
  for (const TCasoKind& c : Casos()) {
    // Only these four kinds have golden files.
    if (c.TD != 33 && c.TD != 61 && c.TD != 52 && c.TD != 110) continue;
    SCOPED_TRACE(c.Nombre);
    std::unique_ptr<TDocumento> referida;
    std::unique_ptr<TDocumento> doc = c.Crear(referida);
    const QByteArray dte = ConstruirDTE(*doc, claves, referida.get());
    const QString golden =
        QDir(sourceDir()).filePath(QStringLiteral("tests/fixtures/sii/dte/dte-%1.xml").arg(c.TD));
    // When updating, the file is written before it is read, so the comparison below passes and the
    // checks that follow run on the new bytes.
    if (actualizar) writeFile(golden, dte);
    const QByteArray esperado = readFile(golden);
    // On a mismatch, the built bytes are saved in the key folder so they can be compared with the
    // golden file. The test then goes on to check the golden file itself.
    if (dte != esperado) {
      const QString actual = QDir(claves.Carpeta()).filePath(QStringLiteral("dte-%1.xml").arg(c.TD));
      writeFile(actual, dte);
      ADD_FAILURE() << "differs from " << golden.toStdString() << "; built: " << actual.toStdString();
    }
    // The golden file's own signature and stamp are verified. A golden file that no longer
    // verifies with the fixed keys fails here, whatever the byte comparison said.
    EXPECT_EQ(VerificarFirmaDTE(esperado, claves.ArchivoCA()), QString());
    EXPECT_EQ(VerificarTimbre(esperado, claves.ClavePublicaRango(c.TD)), QString());
  }
}

}  // namespace
