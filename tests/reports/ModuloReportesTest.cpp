// The report module on a real MariaDB: documents printed through the module's data sets and
// built-in templates into PDF files that poppler and ZXingReader read back, the copies, the
// choice of templates, the stored templates and "plantillas.ini", the values of the data sets
// and failed exports.

#include "ModuloPrueba.h"

#include "core/Utils.h"
#include "db/DAOReportes.h"
#include "model/FactoryDocumento.h"
#include "platform/dialogs/Dialogos.h"
#include "platform/report/PdfExport.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlQuery.h"
#include "reports/ArchivoIni.h"
#include "reports/DocumentoEjemplo.h"
#include "reports/PlantillasIntegradas.h"
#include "reports/PreferenciasImpresion.h"
#include "reports/PropiedadesImprimibles.h"
#include "reports/Totales.h"
#include "reports/windows/DesignReport.h"
#include "support/TestDatabase.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vorelin::test {
namespace {

// ---- Outside tools ------------------------------------------------------------------------------

QString Texto(const QString& pdf, int pagina = 0) {
  // With pagina 0 the whole document is converted; with a page number, -f and -l both name that
  // page, so only its text comes back.
  QStringList args{QStringLiteral("-layout")};
  if (pagina > 0)
    args << QStringLiteral("-f") << QString::number(pagina) << QStringLiteral("-l")
         << QString::number(pagina);
  args << pdf << QStringLiteral("-");
  const TCommandResult r = runCommand(QStringLiteral("pdftotext"), args);
  // EXPECT rather than ASSERT, so a failed conversion is reported but the caller still gets a
  // string (possibly empty) and goes on.
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  return QString::fromUtf8(r.out);
}

// Reads the "Pages: N" line of pdfinfo; returns -1 when no such line appears, for example when
// pdfinfo cannot open the file, so an ASSERT_EQ on the count fails instead of passing by accident.
int Paginas(const QString& pdf) {
  const TCommandResult r = runCommand(QStringLiteral("pdfinfo"), {pdf});
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(r.out));
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The PDF417 symbols of the first page as ZXingReader reads them from a 300 dpi rendering.
QByteArray TimbreLeido(const QString& pdf, const QString& carpeta) {
  // base has no extension because pdftoppm adds ".png" itself when -singlefile is given; only the
  // first page is rendered, since that is where the stamp is checked.
  const QString base = QDir(carpeta).filePath(QStringLiteral("pagina"));
  const TCommandResult png = runCommand(QStringLiteral("pdftoppm"),
                                        {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
                                         QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                         QStringLiteral("1"), QStringLiteral("-singlefile"), pdf, base});
  EXPECT_EQ(png.exitCode, 0) << png.err.toStdString();
  const TCommandResult zx =
      runCommand(QStringLiteral("ZXingReader"), {QStringLiteral("-format"), QStringLiteral("PDF417"),
                                                 QStringLiteral("-bytes"), base + QStringLiteral(".png")});
  // ZXingReader's exit code is not checked: a symbol it cannot read shows up as output that
  // differs from the expected stamp at the caller.
  return zx.out;
}

// The rows of the totals block, each as it prints ("Total $ 1.234"), in order in the text.
void EsperarTotales(TDocumento& d, const QString& texto) {
  qsizetype desde = 0;
  for (const TLineaTotal& l : CalcularTotales(d)) {
    // Separator rows print no caption and amount, so they have nothing to match.
    if (l.EsSeparador()) continue;
    const QString fila = l.Caption + u' ' + FormatoMoneda(l.Total, true);
    // pdftotext may drop the blank of "$ 0" in a narrow right-aligned box.
    const QRegularExpression re(
        QRegularExpression::escape(fila).replace(QStringLiteral("\\ "), QStringLiteral("\\s*")));
    const QRegularExpressionMatch m = re.match(texto, desde);
    ASSERT_TRUE(m.hasMatch()) << fila.toStdString() << "\n" << texto.toStdString();
    // Each match starts after the previous one, so the rows must appear in the calculated order.
    desde = m.capturedEnd();
  }
}

// Collapses every run of whitespace, newlines included, to one blank, so a phrase that the layout
// wraps or spreads over columns still matches as one string.
QString Plano(QString s) {
  return s.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
}

// ---- Fixture ------------------------------------------------------------------------------------

class ModuloReportes : public ::testing::Test {
 protected:
  // The schema is created and loaded from the SQL file once for the whole suite; the document
  // classes are registered once as well, before any test builds a document through the factory.
  static void SetUpTestSuite() {
    Esquema = new TTestSchema(QStringLiteral("rep"));
    Esquema->runSqlFile(QStringLiteral(VORELIN_TEST_SOURCE_DIR "/db/schema-37.sql"));
    RegistrarClasesDocumento();
  }
  // Runs after the last test of the suite; the pointer is reset so nothing uses the dropped
  // schema.
  static void TearDownTestSuite() {
    delete Esquema;
    Esquema = nullptr;
  }

  // Each test opens its own connection to the shared schema and empties the stored templates and
  // custom fields, so rows written by an earlier test cannot change which template or field list
  // this one sees.
  void SetUp() override {
    const TTestDbCoordinates& c = Esquema->coordinates();
    Conexion.setParams({c.host, c.port, Esquema->name(), c.user, c.password});
    ASSERT_TRUE(Conexion.open());
    Sql(QStringLiteral("DELETE FROM reportes"));
    Sql(QStringLiteral("DELETE FROM campos_personalizados"));
  }

  void Sql(const QString& sentencia) { Conexion.execute(sentencia); }
  // Counts stored rows with that template name; used to show that saving twice replaces the row
  // and that a refused save writes none.
  int64_t Filas(const QString& nombre) {
    TSqlQuery q(Conexion, QStringLiteral("SELECT COUNT(*) AS n FROM reportes WHERE reporte_nombre = :n"));
    q.setText(QStringLiteral("n"), nombre);
    q.open();
    q.next();
    return q.asInt64(QStringLiteral("n"));
  }
  // Stores a row through the same stored-report call the module reads, with a fixed description.
  void GuardarFila(const QString& nombre, const QByteArray& datos) {
    GuardarReporteAlmacenado(Conexion, {nombre, QStringLiteral("fila de prueba"), datos});
  }
  // The file goes in the installation folder the test setup points at, so a module built
  // afterwards reads it when InitReports runs.
  void EscribirIni(const QByteArray& contenido) {
    writeFile(Inst.Ruta(QStringLiteral("plantillas.ini")), contenido);
  }

  // InitReports loads the built-in templates, the stored rows and plantillas.ini and gathers their
  // warnings; the tests that need to catch what it throws build the module themselves instead.
  std::unique_ptr<TReportsModuleVorelin> Modulo(TAjustesReportes a = {}) {
    auto m = std::make_unique<TReportsModuleVorelin>(Conexion, std::move(a));
    m->InitReports();
    return m;
  }

  // The built-in template with one text object's text changed (a recognisable stored template).
  static QByteArray PlantillaMarcada(const QString& nombre, const QString& marca) {
    auto r = CargarPlantillaIntegrada(nombre);
    static_cast<TTextObject*>(r->FindObject(QStringLiteral("hDetalle")))->Text = marca;
    return r->SaveToJson();
  }
  static QString MarcaDe(TReport& r) {
    return static_cast<TTextObject*>(r.FindObject(QStringLiteral("hDetalle")))->Text;
  }

  static inline TTestSchema* Esquema = nullptr;
  // Members are built in declaration order: the installation first, so the global setup and
  // parameters exist before anything reads them; each "EnUso" guard after the object it installs,
  // and torn down before it, so the previous dialogs and windows are restored while the recorded
  // ones still exist.
  TInstalacionPrueba Inst;
  TSqlConnection Conexion;
  TDialogosGuionados Dialogos;
  TDialogosEnUso DialogosEnUso{Dialogos};
  TVentanasGrabadas Ventanas;
  TVentanasEnUso VentanasEnUso{Ventanas};
  // Per-test folder for the exported PDFs, removed with the fixture.
  QTemporaryDir Salida;
};

// ---- Documents to PDF ---------------------------------------------------------------------------

TEST_F(ModuloReportes, FacturaYGuiaAPdfConTimbreLegible) {
  TAjustesReportes ajustes;
  ajustes.DireccionVerificacion = QStringLiteral("www.sii.cl/verificar");
  auto modulo = Modulo(ajustes);
  struct TCaso {
    TTipoDocumento Tipo;
    QString Nombre;
    QString Extra;  // a text only this kind prints
  } casos[] = {
      {tdFacturaElectronica, QStringLiteral("FACTURA ELECTRÓNICA"), QStringLiteral("Detalle")},
      {tdGuiaDespachoElectronica, QStringLiteral("GUÍA DE DESPACHO ELECTRÓNICA"),
       QStringLiteral("Tipo de Traslado")},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre.toStdString());
    // Folio 1500 with six lines, stamped with the test CAF of the document's SII code.
    auto doc = DocumentoPrueba(c.Tipo, 1500, 6);
    // The file is named after the kind's number so the two cases do not overwrite each other.
    const QString pdf = Salida.filePath(QStringLiteral("doc-%1.pdf").arg(c.Tipo));
    QStringList errores;
    // The failed-export test passes false in this position and gets a dialog, so true keeps the
    // export silent and leaves errors in the list.
    ASSERT_TRUE(modulo->ExportToPDFFile(*doc, pdf, true, false, &errores))
        << errores.join(u'\n').toStdString();
    EXPECT_TRUE(errores.isEmpty()) << errores.join(u'\n').toStdString();
    // The symbol read back from the page must equal the stamp bytes the document itself holds for
    // printing.
    EXPECT_EQ(TimbreLeido(pdf, Salida.path()), doc->TimbreSII_Impresion());
    const QString t = Texto(pdf);
    // The issuer's activity is stored in lower case and expected here with each word capitalised,
    // so the template prints it title-cased.
    for (const QString& s :
         {QStringLiteral("R.U.T.: 76.543.210-3"), c.Nombre, QStringLiteral("Número: 1500"),
          QStringLiteral("S.I.I. SANTIAGO ORIENTE"), QStringLiteral("SERVICIOS DE PRUEBA ÑUÑOA SPA"),
          QStringLiteral("Giro: Diseño Gráfico, Impresión Y Señalética"), QStringLiteral("Res. 80 de 2014"),
          QStringLiteral("Verifique documento: www.sii.cl/verificar"),
          QStringLiteral("Comercial Ñuñoa Limitada"), QStringLiteral("Orden de Compra"), c.Extra})
      EXPECT_TRUE(t.contains(s)) << s.toStdString() << "\n" << t.toStdString();
    // A plain export prints neither the cedible mark nor the acknowledgement of receipt; those
    // belong to the first page of a set of copies.
    EXPECT_FALSE(t.contains(QStringLiteral("CEDIBLE"))) << t.toStdString();
    EXPECT_FALSE(t.contains(QStringLiteral("Acuse de recibo")));
    EsperarTotales(*doc, t);
    // The guide prints the description of its transfer reason; the invoice must not carry the
    // transfer-type label at all.
    if (c.Tipo == tdGuiaDespachoElectronica)
      EXPECT_TRUE(t.contains(doc->DescripcionMotivoGuia())) << t.toStdString();
    else
      EXPECT_FALSE(t.contains(QStringLiteral("Tipo de Traslado")));
  }
}

// A receipt takes its verification address from the parameters' receipts page, not from the SII
// address, and its customer is the anonymous one DocumentoPrueba gives receipts.
TEST_F(ModuloReportes, BoletaImprimeLaPaginaDeBoletasYLaVistaPreviaUsaSuPlantilla) {
  auto modulo = Modulo();
  auto boleta = DocumentoPrueba(tdBoletaElectronica, 88, 2);
  const QString pdf = Salida.filePath(QStringLiteral("boleta.pdf"));
  QStringList errores;
  ASSERT_TRUE(modulo->ExportToPDFFile(*boleta, pdf, true, false, &errores))
      << errores.join(u'\n').toStdString();
  EXPECT_EQ(TimbreLeido(pdf, Salida.path()), boleta->TimbreSII_Impresion());
  // Plano joins the words again in case the narrow receipt page wraps the address line.
  const QString t = Plano(Texto(pdf));
  EXPECT_TRUE(t.contains(QStringLiteral("Verifique documento: boletas.serviciosnunoa.cl/verificar")))
      << t.toStdString();
  EXPECT_FALSE(t.contains(QStringLiteral("Comercial Ñuñoa"))) << "the customer band of a receipt is hidden";

  // The recorded windows keep the preview instead of showing it; 80 by 200 mm is the receipt
  // template's paper, so the preview used that template.
  modulo->PrintBoleta(*boleta);
  ASSERT_EQ(Ventanas.Vistas.size(), 1u);
  EXPECT_EQ(Ventanas.Vistas[0]->Prepared().Pages.front().SizeMm, QSizeF(80, 200));
}

TEST_F(ModuloReportes, DocumentoSinLineasNiReferenciasImprimeCabeceraTotalesYTimbre) {
  auto modulo = Modulo();
  // Timbrar needs at least one line, so the document is stamped first and emptied afterwards; the
  // stamp saved here is what the page must still carry.
  auto doc = DocumentoPrueba(tdFacturaElectronica, 1501, 1);  // stamped while it had a line
  const QByteArray timbre = doc->TimbreSII_Impresion();
  doc->Clear();
  doc->ClearAttachments();
  // Refrescar recomputes the totals after lines and references are gone, so EsperarTotales
  // compares against the empty document.
  doc->Refrescar(true);
  const QString pdf = Salida.filePath(QStringLiteral("vacia.pdf"));
  QStringList errores;
  ASSERT_TRUE(modulo->ExportToPDFFile(*doc, pdf, true, false, &errores)) << errores.join(u'\n').toStdString();
  const QString t = Texto(pdf);
  EXPECT_TRUE(t.contains(QStringLiteral("Número: 1501")));
  // The lines header and the references block are hidden when their data sets have no records,
  // while the header, totals and stamp still print.
  EXPECT_FALSE(t.contains(QStringLiteral("Código"))) << "no lines header without lines";
  EXPECT_FALSE(t.contains(QStringLiteral("Referencias")));
  EsperarTotales(*doc, t);
  EXPECT_EQ(TimbreLeido(pdf, Salida.path()), timbre);
}

// ---- Copies -------------------------------------------------------------------------------------

TEST_F(ModuloReportes, CopiasCediblePrimeroYNombreDelJuego) {
  auto modulo = Modulo();
  struct TCaso {
    TTipoDocumento Tipo;
    QString Marca;   // on the first page only; empty: the template has none
    QString Nombre;  // of the whole set
  } casos[] = {
      {tdFacturaElectronica, QStringLiteral("CEDIBLE"),
       NombreTipoDocumento(tdFacturaElectronica) + QStringLiteral(" Triplicado")},
      {tdGuiaDespachoElectronica, QStringLiteral("CEDIBLE CON SU FACTURA"),
       NombreTipoDocumento(tdGuiaDespachoElectronica) + QStringLiteral(" Triplicado")},
      {tdCotizacion, QString(), NombreTipoDocumento(tdCotizacion) + QStringLiteral(" Duplicado")},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre.toStdString());
    // Clearing the recorded previews per case makes index 0 this case's set.
    Ventanas.Vistas.clear();
    auto doc = DocumentoPrueba(c.Tipo, 1500, 3);
    // With these arguments every kind here gives three pages in one preview; with 0 and 0 further
    // down, nothing is shown at all.
    modulo->PrintDocumentoCopias(*doc, 1, 2);
    ASSERT_EQ(Ventanas.Vistas.size(), 1u);
    TReport& juego = *Ventanas.Vistas[0];
    EXPECT_EQ(juego.Name, c.Nombre);
    // The module raises Cedible only while it prints the first copy; it must be down again once
    // the set is done.
    EXPECT_FALSE(modulo->Cedible);
    const QString pdf = Salida.filePath(QStringLiteral("copias-%1.pdf").arg(c.Tipo));
    // The prepared set is exported directly with the PDF filter, outside the module, so its pages
    // can be counted and read one by one.
    TPdfExportFilter f;
    f.Options.Silent = true;
    f.Export(juego.Prepared(), pdf);
    ASSERT_EQ(Paginas(pdf), 3);
    for (int p = 1; p <= 3; ++p) {
      const QString t = Plano(Texto(pdf, p));
      EXPECT_TRUE(t.contains(QStringLiteral("Número: 1500"))) << p;
      // Only the first page carries the mark, and only when the kind's template has one; the
      // acknowledgement of delivery follows the same rule.
      const bool marcada = p == 1 && !c.Marca.isEmpty();
      EXPECT_EQ(t.contains(QStringLiteral("CEDIBLE")), marcada) << "page " << p << ": " << t.toStdString();
      if (marcada) {
        EXPECT_TRUE(t.contains(c.Marca)) << t.toStdString();
      }
      EXPECT_EQ(t.contains(QStringLiteral("acredita que la entrega de mercaderías")), marcada)
          << "page " << p;
    }
  }
  Ventanas.Vistas.clear();
  auto doc = DocumentoPrueba(tdFacturaElectronica, 1500, 3);
  // Zero copies produce no preview at all.
  modulo->PrintDocumentoCopias(*doc, 0, 0);
  EXPECT_TRUE(Ventanas.Vistas.empty());
}

TEST_F(ModuloReportes, CopiasSinAtenderVanALaImpresoraOALaVistaPrevia) {
  auto modulo = Modulo();
  auto doc = DocumentoPrueba(tdFacturaElectronica, 1500, 2);
  // Unattended printing goes to the printer without a dialog when one answers, and falls back to
  // the preview when ImprimirSinDialogo returns false.
  for (const bool impresora : {true, false}) {
    SCOPED_TRACE(impresora);
    Ventanas.Vistas.clear();
    Ventanas.Impresos.clear();
    Ventanas.HayImpresora = impresora;
    modulo->Unattended = true;
    modulo->PrintDocumentoCopias(*doc, 1, 1);
    EXPECT_EQ(Ventanas.Impresos.size(), impresora ? 1 : 0);
    EXPECT_EQ(Ventanas.Vistas.size(), impresora ? 0u : 1u);
  }
  // PrintDefault clears both flags.
  modulo->Cedible = true;
  modulo->PrintDefault(*doc);
  EXPECT_FALSE(modulo->Unattended);
  EXPECT_FALSE(modulo->Cedible);
  // The default print opens a preview named after the document's short description.
  EXPECT_EQ(Ventanas.Vistas.back()->Name, doc->ShortDescription());
}

TEST_F(ModuloReportes, TriplicadoEnUnPdf) {
  auto modulo = Modulo();
  auto doc = DocumentoPrueba(tdFacturaElectronica, 1502, 3);
  const QString pdf = Salida.filePath(QStringLiteral("triplicado.pdf"));
  QStringList errores;
  // The three copies go into one file; only page 1 is cedible, and the flag is down again
  // afterwards.
  ASSERT_TRUE(modulo->ExportTriplicadoPDF(*doc, pdf, true, &errores)) << errores.join(u'\n').toStdString();
  ASSERT_EQ(Paginas(pdf), 3);
  EXPECT_TRUE(Texto(pdf, 1).contains(QStringLiteral("CEDIBLE")));
  EXPECT_FALSE(Texto(pdf, 2).contains(QStringLiteral("CEDIBLE")));
  EXPECT_FALSE(Texto(pdf, 3).contains(QStringLiteral("CEDIBLE")));
  EXPECT_FALSE(modulo->Cedible);
}

// ---- Choice of templates ------------------------------------------------------------------------

class TDocumentoDeTipo final : public TDocumento {
 public:
  // Any number is cast to the enum, so every kind from 0 to 30 can be tried without building a
  // real document of each kind; name and kind are the only things it overrides.
  explicit TDocumentoDeTipo(int Tipo) : FTipo(static_cast<TTipoDocumento>(Tipo)) {}
  QString getNombreDocumento() const override { return QStringLiteral("Documento"); }
  TTipoDocumento TipoDocumentoID() const override { return FTipo; }

 private:
  TTipoDocumento FTipo;
};

TEST(EleccionPlantilla, PorTipoEmisorYReceptor) {
  TInstalacionPrueba inst;
  TModuloEnMemoria modulo;
  const QString F = QStringLiteral("reportFactura"), FE = QStringLiteral("reportFacturaElectronica"),
                D = QStringLiteral("reportDefault"), EX = QStringLiteral("reportFacturaExportacion"),
                B = QStringLiteral("reportBoletasSimples");
  // Own documents by kind 0..30.
  const QString esperado[] = {D,
                              F,
                              QStringLiteral("reportCotizacion"),
                              F,
                              D,
                              QStringLiteral("reportOrdenDeCompra"),
                              F,
                              FE,
                              FE,
                              F,
                              FE,
                              FE,
                              FE,
                              F,
                              D,
                              QStringLiteral("reportGuiaDespachoElectronica"),
                              D,
                              QStringLiteral("reportLiquidacionFactura"),
                              D,
                              D,
                              D,
                              EX,
                              D,
                              D,
                              EX,
                              EX,
                              EX,
                              B,
                              B,
                              D,
                              D};
  for (int tipo = 0; tipo <= 30; ++tipo) {
    TDocumentoDeTipo d(tipo);
    // The issuer is the company itself, so each document counts as an own document; TienePlantilla
    // shows that every name chosen is loaded in the module.
    d.SetEmisor(EmisorPrueba());
    EXPECT_EQ(modulo.NombrePlantillaPorDefecto(d), esperado[tipo]) << "kind " << tipo;
    EXPECT_TRUE(modulo.TienePlantilla(esperado[tipo]));
  }
  struct TCaso {
    const char* Caso;
    std::unique_ptr<TEmpresa> Emisor;
    std::unique_ptr<TEmpresa> Receptor;
    int Tipo;
    QString PorDefecto, Boleta;
  };
  // A document issued by another company to this one, or one with no issuer, gets reportDefault;
  // kind 27 always gets the receipts template by default, while NombrePlantillaBoleta switches to
  // the invoice template only when the receipt has a named customer (77777777), not the anonymous
  // 66666666 or none.
  TCaso casos[] = {
      {"received credit note", EmisorPrueba(96000000), ClientePrueba(kRutEmpresa), 8, D, FE},
      {"no issuer", nullptr, ClientePrueba(), 7, D, FE},
      {"anonymous receipt", EmisorPrueba(), ClientePrueba(66666666), 27, B, B},
      {"receipt to a customer", EmisorPrueba(), ClientePrueba(), 27, B, FE},
      {"receipt without receiver", EmisorPrueba(), nullptr, 27, B, B},
  };
  // Iterated by non-const reference because the issuer and receiver are moved out of the case into
  // the document.
  for (TCaso& c : casos) {
    TDocumentoDeTipo d(c.Tipo);
    if (c.Emisor) d.SetEmisor(std::move(c.Emisor));
    if (c.Receptor) d.SetCliente(std::move(c.Receptor));
    EXPECT_EQ(modulo.NombrePlantillaPorDefecto(d), c.PorDefecto) << c.Caso;
    EXPECT_EQ(modulo.NombrePlantillaBoleta(d), c.Boleta) << c.Caso;
  }
}

TEST(TextoTimbreSII, DireccionDeVerificacionPorTipo) {
  TInstalacionPrueba inst;
  TContextoReporte contexto;
  contexto.DireccionVerificacion = QStringLiteral("www.sii.cl/verificar");
  const std::pair<int, QString> casos[] = {
      {7, QStringLiteral("www.sii.cl/verificar")},
      {15, QStringLiteral("www.sii.cl/verificar")},
      {27, QStringLiteral("boletas.serviciosnunoa.cl/verificar")},
      {28, QStringLiteral("boletas.serviciosnunoa.cl/verificar")},
      {18, QStringLiteral("www.sii.cl/verificar")},  // paper receipt
  };
  // The text is the resolution line from the setup (number 80, year of 2014-08-22) and the
  // verification address: kinds 27 and 28 use the receipts page from the parameters, the others,
  // paper receipt 18 included, the address in the context.
  for (const auto& [tipo, direccion] : casos) {
    TDocumentoDeTipo d(tipo);
    EXPECT_EQ(TextoTimbreSII(&d, contexto),
              QStringLiteral("Res. 80 de 2014\nVerifique documento: ") + direccion)
        << tipo;
  }
}

// ---- Stored templates and "plantillas.ini" -----------------------------------------------------

TEST_F(ModuloReportes, PlantillasGuardadasYPlantillasIni) {
  const QString FE = QStringLiteral("reportFacturaElectronica");
  // The marker text of the built-in template, expected whenever no stored row is used.
  const QString integrada = MarcaDe(*CargarPlantillaIntegrada(FE));
  struct TCaso {
    const char* Caso;
    std::function<void()> Preparar;
    QString Marca;   // the text the loaded template shows
    QString Origen;  // stored row in use, empty: built-in
    QString Aviso;   // part of a message of InitReports, empty: none
  } casos[] = {
      {"empty table", [] {}, integrada, QString(), QString()},
      {"own row", [&] { GuardarFila(FE, PlantillaMarcada(FE, QStringLiteral("Guardada"))); },
       QStringLiteral("Guardada"), FE, QString()},
      {"ini names another row",
       [&] {
         // With plantillas.ini naming facturaConLogo, that row wins over the template's own row.
         GuardarFila(QStringLiteral("facturaConLogo"), PlantillaMarcada(FE, QStringLiteral("Con logo")));
         GuardarFila(FE, PlantillaMarcada(FE, QStringLiteral("Guardada")));
         EscribirIni("[plantillas]\nreportFacturaElectronica=facturaConLogo\n");
       },
       QStringLiteral("Con logo"), QStringLiteral("facturaConLogo"), QString()},
      {"ini names a missing row",
       [&] {
         // When the ini names a row that does not exist, the built-in template is used, not the
         // own "Guardada" row, and no warning is raised.
         GuardarFila(FE, PlantillaMarcada(FE, QStringLiteral("Guardada")));
         EscribirIni("[plantillas]\nreportFacturaElectronica=noExiste\n");
       },
       integrada, QString(), QString()},
      {"another program's template",
       [&] {
         // A stored row in another program's XML format is refused with a warning naming the row
         // and the template, and the built-in one is used.
         GuardarFila(FE, "<?xml version=\"1.0\"?><TfrxReport Version=\"4.0\"><TfrxReportPage/></TfrxReport>");
       },
       integrada, QString(),
       QStringLiteral("\"reportFacturaElectronica\" no se usó para reportFacturaElectronica: es una "
                      "plantilla de otro programa")},
      {"damaged JSON", [&] { GuardarFila(FE, PlantillaMarcada(FE, QStringLiteral("Guardada")).left(300)); },
       integrada, QString(), QStringLiteral("no es JSON")},
      {"unknown version",
       [&] {
         // The format tag inside the JSON is changed, so the row parses but is refused as an
         // unknown format.
         GuardarFila(
             FE, PlantillaMarcada(FE, QStringLiteral("X")).replace("vorelin-report/1", "vorelin-report/7"));
       },
       integrada, QString(), QStringLiteral("formato \"vorelin-report/7\" no reconocido")},
      {"ini row refused falls back to the own row",
       [&] {
         // A refused row named by the ini falls back to the template's own row, with a warning
         // that names the refused one.
         GuardarFila(QStringLiteral("rota"), "{");
         GuardarFila(FE, PlantillaMarcada(FE, QStringLiteral("Guardada")));
         EscribirIni("[plantillas]\nreportFacturaElectronica=rota\n");
       },
       QStringLiteral("Guardada"), FE, QStringLiteral("\"rota\" no se usó")},
      {"garbage lines in the ini",
       [&] {
         GuardarFila(QStringLiteral("facturaConLogo"), PlantillaMarcada(FE, QStringLiteral("Con logo")));
         EscribirIni(
             "esto no es ini\n[plantillas]\n\xC3\xB1=\nreportFacturaElectronica = facturaConLogo\nsin igual\n"
             "reportFacturaElectronca=otra\n");
       },
       QStringLiteral("Con logo"), QStringLiteral("facturaConLogo"), QStringLiteral("línea 5: sin igual")},
  };
  for (TCaso& c : casos) {
    SCOPED_TRACE(c.Caso);
    // Each case starts from an empty table and no ini file, so only its own preparation counts.
    Sql(QStringLiteral("DELETE FROM reportes"));
    QFile::remove(Inst.Ruta(QStringLiteral("plantillas.ini")));
    c.Preparar();
    auto modulo = Modulo();
    EXPECT_EQ(MarcaDe(modulo->Plantilla(FE)), c.Marca);
    // OrigenPlantilla names the stored row in use, or is empty for the built-in template.
    EXPECT_EQ(modulo->OrigenPlantilla(FE), c.Origen);
    const QString avisos = modulo->AvisosPlantillas().join(u'\n');
    if (c.Aviso.isEmpty())
      EXPECT_TRUE(avisos.isEmpty()) << avisos.toStdString();
    else
      EXPECT_TRUE(avisos.contains(c.Aviso)) << avisos.toStdString();
    // The other templates are the built-in ones whatever happened to this one.
    EXPECT_EQ(modulo->Plantilla(QStringLiteral("reportCotizacion")).SaveToJson(),
              CargarPlantillaIntegrada(QStringLiteral("reportCotizacion"))->SaveToJson());
  }
  // The garbage case names every line it did not use.
  EscribirIni("esto no es ini\n[plantillas]\nsin igual\nreportFacturaElectronca=otra\n");
  // This ini has no valid line, so every line it skipped is reported: text before any section, a
  // line without "=", and a key that names no template.
  auto modulo = Modulo();
  const QString avisos = modulo->AvisosPlantillas().join(u'\n');
  for (const char* s : {"línea 1: esto no es ini", "línea 3: sin igual",
                        "línea 4: \"reportFacturaElectronca\" no es una plantilla"})
    EXPECT_TRUE(avisos.contains(QString::fromUtf8(s))) << s << "\n" << avisos.toStdString();
}

TEST_F(ModuloReportes, NombreRepetidoEnPlantillasIniEsUnError) {
  EscribirIni("[plantillas]\nreportFactura=a\nreportCotizacion=b\nreportFactura=c\n");
  // Built directly, not through Modulo(), so that the exception from InitReports is thrown inside
  // the try.
  TReportsModuleVorelin modulo(Conexion, {});
  try {
    modulo.InitReports();
    FAIL() << "no error";
  } catch (const EVorelinPlantillaDuplicada& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("\"reportFactura\" está indicada más de una vez")))
        << e.message().toStdString();
    // The message names both lines of the repeated key, here 2 and 4.
    EXPECT_TRUE(e.message().contains(QStringLiteral("líneas 2 y 4"))) << e.message().toStdString();
  }
  // An export reports it instead of raising, and writes nothing.
  auto doc = DocumentoPrueba(tdFacturaElectronica, 1500, 1);
  QStringList errores;
  const QString pdf = Salida.filePath(QStringLiteral("x.pdf"));
  // The same module, asked to export, hits the same duplicate, returns false, puts the message in
  // the list and creates no file.
  EXPECT_FALSE(modulo.ExportToPDFFile(*doc, pdf, true, false, &errores));
  EXPECT_TRUE(errores.join(u' ').contains(QStringLiteral("más de una vez")));
  EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(ModuloReportes, GuardarDosVecesDejaUnaFilaYLaExportacionSiguienteLaUsa) {
  const QString FE = QStringLiteral("reportFacturaElectronica");
  auto modulo = Modulo();
  TReport& p = modulo->Plantilla(FE);
  static_cast<TTextObject*>(p.FindObject(QStringLiteral("hDetalle")))->Text = QStringLiteral("Primera");
  // Saving the same template twice replaces its row; the count below shows a single row holding
  // the second text and the template's description.
  ASSERT_TRUE(modulo->SaveReport(p));
  static_cast<TTextObject*>(p.FindObject(QStringLiteral("hDetalle")))->Text =
      QStringLiteral("Productos y servicios");
  ASSERT_TRUE(modulo->SaveReport(p));
  EXPECT_EQ(Filas(FE), 1);
  const auto fila = LeerReporteAlmacenado(Conexion, FE);
  ASSERT_TRUE(fila);
  EXPECT_TRUE(fila->Datos.contains("Productos y servicios"));
  EXPECT_EQ(fila->Descripcion, p.Description);

  // Another workstation's module sees it at its next export (templates reload first).
  auto otro = Modulo();
  GuardarFila(FE, PlantillaMarcada(FE, QStringLiteral("Desde otra estación")));
  auto doc = DocumentoPrueba(tdFacturaElectronica, 1500, 1);
  const QString pdf = Salida.filePath(QStringLiteral("recargada.pdf"));
  ASSERT_TRUE(otro->ExportToPDFFile(*doc, pdf, true, false));
  EXPECT_TRUE(Texto(pdf).contains(QStringLiteral("Desde otra estación")));
  // Neither the saves nor the export asked anything.
  EXPECT_TRUE(Dialogos.Solicitudes().isEmpty());
}

TEST_F(ModuloReportes, GrabarSobreUnaFilaAjenaPreguntaAntes) {
  const QString FE = QStringLiteral("reportFacturaElectronica");
  const QByteArray ajena = "<?xml version=\"1.0\"?><TfrxReport/>";
  GuardarFila(FE, ajena);
  auto modulo = Modulo();
  Dialogos.Limpiar();
  // Answers are queued before the save that asks; the first option plus one is the refusal, so the
  // foreign row must stay byte for byte.
  Dialogos.Responder(kPrimeraOpcionDialogo + 1);  // "No grabar"
  EXPECT_FALSE(modulo->SaveReport(modulo->Plantilla(FE)));
  ASSERT_EQ(Dialogos.Solicitudes().size(), 1);
  EXPECT_TRUE(Dialogos.Solicitudes()[0].Contenido.contains(QStringLiteral("otro programa")));
  EXPECT_EQ(LeerReporteAlmacenado(Conexion, FE)->Datos, ajena);
  Dialogos.Responder(kPrimeraOpcionDialogo);  // "Reemplazarla"
  EXPECT_TRUE(modulo->SaveReport(modulo->Plantilla(FE)));
  // After accepting, the row holds the module's JSON, which starts with "{".
  EXPECT_TRUE(LeerReporteAlmacenado(Conexion, FE)->Datos.startsWith("{"));
  // Over one of ours it does not ask.
  Dialogos.Limpiar();
  // The row is now one of this program's, so saving over it asks nothing.
  EXPECT_TRUE(modulo->SaveReport(modulo->Plantilla(FE)));
  EXPECT_TRUE(Dialogos.Solicitudes().isEmpty());
}

TEST_F(ModuloReportes, GrabarConElTimbreBloqueadoCambiadoSeRechaza) {
  const QString FE = QStringLiteral("reportFacturaElectronica");
  auto modulo = Modulo();
  struct TCaso {
    const char* Caso;
    std::function<void(TReport&)> Cambiar;
    QString Motivo;
  } casos[] = {
      {"removed", [](TReport& r) { r.RemoveObject(r.FindObject(QStringLiteral("PDF4171"))); },
       QStringLiteral("fue eliminado")},
      {"moved", [](TReport& r) { r.FindObject(QStringLiteral("PDF4171"))->Left += 5; },
       QStringLiteral("fue movido")},
      {"resized", [](TReport& r) { r.FindObject(QStringLiteral("PDF4171"))->Height = 20; },
       QStringLiteral("cambió de tamaño")},
      {"rebound",
       [](TReport& r) {
         static_cast<TPDF417Object*>(r.FindObject(QStringLiteral("PDF4171")))->DataField =
             QStringLiteral("Documento.Comentarios");
       },
       QStringLiteral("ya no imprime el campo Documento.TimbreSII_Impresion")},
      {"unlocked", [](TReport& r) { r.FindObject(QStringLiteral("PDF4171"))->Locked = false; },
       QStringLiteral("fue desbloqueado")},
      {"hidden", [](TReport& r) { r.FindObject(QStringLiteral("PDF4171"))->Visible = false; },
       QStringLiteral("fue ocultado")},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Caso);
    Dialogos.Limpiar();
    // Each change is made on a clone, so the module's template stays unchanged between cases.
    auto copia = modulo->Plantilla(FE).Clone();
    c.Cambiar(*copia);
    // Every refusal shows exactly one dialog whose main instruction carries the reason, and leaves
    // the table without a row.
    EXPECT_FALSE(modulo->SaveReport(*copia));
    ASSERT_EQ(Dialogos.Solicitudes().size(), 1);
    const TTareaDialogo& d = Dialogos.Solicitudes()[0];
    EXPECT_TRUE(d.InstruccionPrincipal.startsWith(QStringLiteral("¡No se puede grabar reporte! (")))
        << d.InstruccionPrincipal.toStdString();
    EXPECT_TRUE(d.InstruccionPrincipal.contains(c.Motivo)) << d.InstruccionPrincipal.toStdString();
    EXPECT_EQ(d.Contenido, QStringLiteral("Error grabando reporte"));
    EXPECT_EQ(Filas(FE), 0);
  }
  // Anything else may change.
  auto copia = modulo->Plantilla(FE).Clone();
  // Moving any object other than the locked stamp is accepted and stored.
  copia->FindObject(QStringLiteral("razonSocial"))->Left += 5;
  EXPECT_TRUE(modulo->SaveReport(*copia));
  EXPECT_EQ(Filas(FE), 1);
}

// ---- Values of the data sets --------------------------------------------------------------------

TEST_F(ModuloReportes, ValoresDelMaestro) {
  // The custom fields need a user row; ON DUPLICATE KEY lets it run again, since SetUp does not
  // empty the users table.
  Sql(
      QStringLiteral("INSERT INTO usuarios (usuario_id, usuario_nombre, usuario_digest) VALUES (1, 'u', 'x') "
                     "ON DUPLICATE KEY UPDATE usuario_nombre = 'u'"));
  Sql(
      QStringLiteral("INSERT INTO campos_personalizados (campo_nombre, usuarios_usuario_id) VALUES ('Obra', "
                     "1), ('Centro de costo', 1)"));
  // The module is built after the custom fields are inserted, so they are part of its field list.
  auto modulo = Modulo();
  auto doc = DocumentoPrueba(tdFacturaElectronica, 1500, 1);
  doc->CamposExtra()[QStringLiteral("Obra")] = QStringLiteral("Edificio Los Álamos");
  // A document with no customer: its customer fields read as "<>".
  auto sinCliente = std::make_unique<TFacturaElectronica>();
  IReportDataSet& m = modulo->Datos().Master();
  struct TCaso {
    TDocumento* Doc;
    QString Campo;
    QVariant Esperado;
  } casos[] = {
      {doc.get(), QStringLiteral("Documento.Cliente.RazonSocial"),
       QStringLiteral("Comercial Ñuñoa Limitada")},
      {doc.get(), QStringLiteral("  Documento.Cliente.DireccionAsignada.Comuna"), QStringLiteral("Ñuñoa")},
      {sinCliente.get(), QStringLiteral("Documento.Cliente.RazonSocial"), QStringLiteral("<>")},
      {doc.get(), QStringLiteral("Documento.NoExiste"), QStringLiteral("<no encontrado>")},
      {doc.get(), QStringLiteral("Documento.Cliente"), QStringLiteral("<valor desconocido>")},
      {doc.get(), QStringLiteral("Documento.MotivoGuia"),
       QStringLiteral("<no encontrado>")},  // an invoice is no guide
      {doc.get(), QStringLiteral("Documento.CamposExtra['Obra']"), QStringLiteral("Edificio Los Álamos")},
      {doc.get(), QStringLiteral("Documento.CamposExtra['Centro de costo']"), QString()},
      {doc.get(), QStringLiteral("Documento.Neto['Obra']"), QStringLiteral("<no encontrado>")},
      {doc.get(), QStringLiteral("Documento.NumeroDeFolio"), QVariant(qlonglong(1500))},
      {doc.get(), QStringLiteral("Setup.rut.AsString"), QStringLiteral("76.543.210-3")},
      {doc.get(), QStringLiteral("System.DireccionRegionalSII"), QStringLiteral("SANTIAGO ORIENTE")},
      {doc.get(), QStringLiteral("System.rut.AsString"), QStringLiteral("<>")},  // the parameters hold no RUT
      {doc.get(), QStringLiteral("Documento.IndicadorServicio"), QStringLiteral("tisNoEspecificado")},
      {doc.get(), QStringLiteral("Texto Timbre SII"),
       QStringLiteral("Res. 80 de 2014\nVerifique documento: www.sii.cl")},
  };
  for (const TCaso& c : casos) {
    modulo->Datos().SetDocumento(c.Doc);
    // HasField is true for every name under "Documento.", even ones that resolve to a marker.
    EXPECT_TRUE(m.HasField(c.Campo)) << c.Campo.toStdString();
    EXPECT_EQ(m.Value(c.Campo, 0), c.Esperado) << c.Campo.toStdString();
  }
  modulo->Datos().SetDocumento(doc.get());
  // An unknown name in the middle of a path raises an exception, unlike an unknown last segment.
  EXPECT_THROW(m.Value(QStringLiteral("Documento.NoExiste.Campo"), 0), EVorelinPropiedadDesconocida);
  EXPECT_FALSE(m.HasField(QStringLiteral("Otro.Campo")));
  // A name outside the known roots is not a field, and its value is the marker spelled with a
  // capital V.
  EXPECT_EQ(m.Value(QStringLiteral("Otro.Campo"), 0), QVariant(QStringLiteral("<Valor desconocido>")));

  // The field list: the custom fields after the document's paths, then the stamp text, the
  // setup and the parameters; every field the built-in templates name is in it.
  const QStringList campos = modulo->Datos().CamposMaster();
  // ASSERT_GT 0 keeps obra - 1 a valid index for the check on the field before it.
  const qsizetype obra = campos.indexOf(QStringLiteral("Documento.CamposExtra['Obra']"));
  ASSERT_GT(obra, 0);
  // The custom fields follow each other in insertion order, then the stamp text, then the setup
  // fields; the parameters come last.
  EXPECT_EQ(campos[obra + 1], QStringLiteral("Documento.CamposExtra['Centro de costo']"));
  EXPECT_EQ(campos[obra + 2], QStringLiteral("Texto Timbre SII"));
  EXPECT_TRUE(campos[obra - 1].startsWith(QStringLiteral("Documento.")));
  EXPECT_TRUE(campos[obra + 3].startsWith(QStringLiteral("Setup.")));
  EXPECT_TRUE(campos.last().startsWith(QStringLiteral("System.")));
  const QStringList usados = {"Documento.Comentarios",
                              "Documento.DescripcionMotivoGuia",
                              "Documento.DescripcionTipoDespacho",
                              "Documento.Fecha",
                              "Documento.FechaTextoCorto",
                              "Documento.FechaTextoLargo",
                              "Documento.FechaVencimiento",
                              "Documento.FormaDePago",
                              "Documento.LineaListadoGuias",
                              "Documento.Neto",
                              "Documento.NombreDocumento",
                              "Documento.NombreIndicadorServicio",
                              "Documento.NombreVendedor",
                              "Documento.NumeroDeFolio",
                              "Documento.TimbreSII_Impresion",
                              "Documento.Cliente.Ciudad",
                              "Documento.Cliente.Comuna",
                              "Documento.Cliente.Direccion",
                              "Documento.Cliente.Fono",
                              "Documento.Cliente.Giro",
                              "Documento.Cliente.Pais",
                              "Documento.Cliente.RazonSocial",
                              "Documento.Cliente.RutFormato",
                              "Documento.Emisor.Ciudad",
                              "Documento.Emisor.Comuna",
                              "Documento.Emisor.Direccion",
                              "Documento.Emisor.Email",
                              "Documento.Emisor.Fono",
                              "Documento.Emisor.Giro",
                              "Documento.Emisor.Nombre",
                              "Documento.Emisor.RazonSocial",
                              "Documento.Emisor.RutFormato",
                              "Documento.DatosAduanas.NombreClausulaVenta",
                              "Documento.DatosAduanas.NombreFormaPago",
                              "Documento.DatosAduanas.NombreModalidadVenta",
                              "Documento.DatosAduanas.NombrePaisDestino",
                              "Documento.DatosAduanas.NombrePaisReceptor",
                              "Documento.DatosAduanas.NombrePuertoDesembarque",
                              "Documento.DatosAduanas.NombrePuertoEmbarque",
                              "Documento.DatosAduanas.NombreTipoMoneda",
                              "Documento.DatosAduanas.NombreUnidadMedidaTara",
                              "Documento.DatosAduanas.NombreUnidadPesoBruto",
                              "Documento.DatosAduanas.NombreUnidadPesoNeto",
                              "Documento.DatosAduanas.NombreViaTransporte",
                              "Documento.DatosAduanas.PesoBruto",
                              "Documento.DatosAduanas.PesoNeto",
                              "Documento.DatosAduanas.TotClauVenta",
                              "Documento.DatosAduanas.TotalBultos",
                              "Setup.Ciudad",
                              "Setup.Comuna",
                              "Setup.Direccion",
                              "Setup.Fono",
                              "Setup.Giro",
                              "Setup.Pais",
                              "Setup.RazonSocial",
                              "Setup.Website",
                              "Setup.rut.AsString",
                              "System.DireccionRegionalSII"};
  // Every field a built-in template names must be offered in the list.
  for (const QString& u : usados) EXPECT_TRUE(campos.contains(u)) << u.toStdString();
}

TEST_F(ModuloReportes, ValoresDeLineasReferenciasYBultos) {
  auto modulo = Modulo();
  TFacturaElectronica doc;
  doc.InicializarValores(ClientePrueba(), 19, 0, 0, 0, QDate(2026, 3, 2), QDate());
  // Quantity 3 at 1000 each: the line's amount is 3000 and its VAT at the document's 19 is 570.
  auto l = TCalculaDetalle::CrearDetalleAuto(0, QStringLiteral("A1"), QStringLiteral("Tornillo"),
                                             Currency::fromInt(3), Currency::fromInt(1000));
  l->SetDescripcionExtendida(QStringLiteral("Acero inoxidable, cabeza plana"));
  auto cpcs = std::make_unique<TProductoCambioSujeto>();
  cpcs->SetCodigo(7);
  cpcs->SetProducto(QStringLiteral("Oro"));
  cpcs->SetCodigoCambioSujetoTotal(15);
  cpcs->SetTasa(19);
  // The CPCS becomes the third line of the description, after the name and the extended
  // description, joined with CRLF.
  l->SetCPCS(std::move(cpcs));
  doc.Add(std::move(l));
  const QString larga = QStringLiteral(
      "Giro: comercio de artículos de ferretería y materiales de construcción en general, al por mayor");
  // A reason starting with "Giro:" has that prefix replaced by "Donde", so "Giro:corrige" prints
  // "Dondecorrige"; lower-case "giro:" is left alone. A long reason is replaced and then cut to 90
  // characters. Numeric type codes print as their SII names, and "SET" prints as it stands.
  struct TRef {
    QString Tipo, Razon, TipoImpreso, RazonImpresa;
  } refs[] = {
      {QStringLiteral("33"), QStringLiteral("Anula"), NombreTipoDocumentoSII(33), QStringLiteral("Anula")},
      {QStringLiteral("SET"), QStringLiteral("Giro:corrige"), QStringLiteral("SET"),
       QStringLiteral("Dondecorrige")},
      {QStringLiteral("801"), larga, NombreTipoDocumentoSII(801),
       (QStringLiteral("Donde") + larga.mid(5)).left(90)},
      {QStringLiteral("52"), QStringLiteral("giro: en minúsculas"), NombreTipoDocumentoSII(52),
       QStringLiteral("giro: en minúsculas")},
  };
  // Emptying the references first leaves exactly these four in the data set.
  doc.ClearAttachments();
  for (const TRef& r : refs)
    ASSERT_TRUE(doc.Attach(r.Tipo, QStringLiteral("77"), r.Razon, QDate(2026, 1, 5), 0, false));
  doc.Refrescar(true);
  modulo->Datos().SetDocumento(&doc);
  IReportDataSet& lin = modulo->Datos().Lineas();
  ASSERT_EQ(lin.RecordCount(), 1);
  EXPECT_EQ(lin.Value(QStringLiteral("Descripcion"), 0).toString(),
            QStringLiteral("Tornillo\r\nAcero inoxidable, cabeza plana\r\nCPCS 7 - Oro"));
  EXPECT_EQ(lin.Value(QStringLiteral("Nombre Item"), 0).toString(), QStringLiteral("Tornillo"));
  EXPECT_EQ(lin.Value(QStringLiteral("Precio"), 0).value<Currency>(), Currency::fromInt(3000));
  EXPECT_EQ(lin.Value(QStringLiteral("IVA"), 0).toLongLong(), 570);
  EXPECT_EQ(lin.Value(QStringLiteral("No Facturable"), 0).toBool(), false);
  // An unknown column of the lines data set gives an invalid QVariant, while the references data
  // set gives an empty string.
  EXPECT_FALSE(lin.Value(QStringLiteral("Otra cosa"), 0).isValid());
  IReportDataSet& ref = modulo->Datos().Referencias();
  ASSERT_EQ(ref.RecordCount(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ref.Value(QStringLiteral("TipoDocRef"), i).toString(), refs[i].TipoImpreso) << i;
    EXPECT_EQ(ref.Value(QStringLiteral("RazonReferencia"), i).toString(), refs[i].RazonImpresa) << i;
    EXPECT_LE(ref.Value(QStringLiteral("RazonReferencia"), i).toString().size(), 90);
  }
  EXPECT_EQ(ref.Value(QStringLiteral("Fecha"), 0).toDate(), QDate(2026, 1, 5));
  EXPECT_EQ(ref.Value(QStringLiteral("Folio"), 0).toString(), QStringLiteral("77"));
  EXPECT_EQ(ref.Value(QStringLiteral("Otra"), 0).toString(), QString());
  // The packages data set reads the document live: after a package is added, its record is visible
  // without calling SetDocumento again.
  EXPECT_EQ(modulo->Datos().Bultos().RecordCount(), 0);
  auto b = std::make_unique<TTipoBultos>();
  b->CodTpoBultos = 22;
  b->CantBultos = 6;
  b->Marcas = QStringLiteral("M-1");
  doc.DatosAduanas().Bultos().push_back(std::move(b));
  EXPECT_EQ(modulo->Datos().Bultos().Value(QStringLiteral("CantBultos"), 0).toInt(), 6);
  EXPECT_TRUE(modulo->Datos()
                  .Bultos()
                  .Value(QStringLiteral("TipoBultos"), 0)
                  .toString()
                  .contains(QStringLiteral("CAJA")));
}

// ---- Failed exports -----------------------------------------------------------------------------

TEST_F(ModuloReportes, ExportacionFallidaNoDejaArchivo) {
  const QString FE = QStringLiteral("reportFacturaElectronica");
  auto doc = DocumentoPrueba(tdFacturaElectronica, 1500, 1);
  // Stores the built-in invoice template with one text object's text replaced, used to plant an
  // unknown field or path.
  auto conCampo = [&](const QString& texto) {
    auto r = CargarPlantillaIntegrada(FE);
    static_cast<TTextObject*>(r->FindObject(QStringLiteral("hDetalle")))->Text = texto;
    return r->SaveToJson();
  };
  // Without the object modelLeft the totals block has no model labels to copy, which the export
  // reports with the support contact from the settings.
  auto sinModelos = [&] {
    auto r = CargarPlantillaIntegrada(FE);
    r->RemoveObject(r->FindObject(QStringLiteral("modelLeft")));
    return r->SaveToJson();
  };
  QTemporaryDir carpetas;
  // As root a folder without write permission is still writable: then a place where nothing
  // can be created stands in for it.
  const QString soloLectura = carpetas.filePath(QStringLiteral("solo-lectura"));
  QDir().mkpath(soloLectura);
  QFile::setPermissions(soloLectura, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  // geteuid() returns 0 for root.
  const QString destinoBloqueado = geteuid() == 0 ? QStringLiteral("/proc/vorelin-prueba.pdf")
                                                  : QDir(soloLectura).filePath(QStringLiteral("f.pdf"));
  struct TCaso {
    const char* Caso;
    QByteArray Plantilla;  // stored for the invoice template; empty: the built-in one
    QString Destino;
    QString Error;  // part of the error list
  } casos[] = {
      {"unknown path in the middle", conCampo(QStringLiteral("[Documento.NoExiste.Campo]")),
       Salida.filePath(QStringLiteral("a.pdf")), QStringLiteral("\"NoExiste\" no es un objeto")},
      {"unknown field", conCampo(QStringLiteral("[NoHayTalCampo]")), Salida.filePath(QStringLiteral("b.pdf")),
       QStringLiteral("campo desconocido [NoHayTalCampo]")},
      {"no totals models", sinModelos(), Salida.filePath(QStringLiteral("c.pdf")),
       QStringLiteral(
           "Faltan etiquetas modelo para totalizadores. Solicite a soporte (Mesa de ayuda Vorelin)")},
      {"target cannot be written", QByteArray(), destinoBloqueado, QStringLiteral("")},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Caso);
    Sql(QStringLiteral("DELETE FROM reportes"));
    if (!c.Plantilla.isEmpty()) GuardarFila(FE, c.Plantilla);
    TAjustesReportes ajustes;
    ajustes.ContactoSoporte = QStringLiteral("Mesa de ayuda Vorelin");
    auto modulo = Modulo(ajustes);
    // The list starts with an old entry to show that the export clears it before adding its own
    // errors.
    QStringList errores{QStringLiteral("de una llamada anterior")};
    EXPECT_FALSE(modulo->ExportToPDFFile(*doc, c.Destino, true, false, &errores));
    EXPECT_FALSE(QFileInfo::exists(c.Destino));
    EXPECT_FALSE(errores.isEmpty());
    EXPECT_FALSE(errores.contains(QStringLiteral("de una llamada anterior")));
    EXPECT_TRUE(errores.join(u'\n').contains(c.Error)) << errores.join(u'\n').toStdString();
    // A silent export shows no dialog even when it fails.
    EXPECT_TRUE(Dialogos.Solicitudes().isEmpty()) << "silent";
    // The batch form on a copy the caller keeps fails the same way.
    auto copia = modulo->CopiarReporte(modulo->PlantillaPorDefecto(*doc));
    EXPECT_FALSE(modulo->ExportToPDFFileLoop(*doc, *copia, c.Destino, false, &errores));
    EXPECT_FALSE(QFileInfo::exists(c.Destino));
  }
  // Nothing was left behind in the folder that could not be written, not even a partial or
  // temporary file.
  EXPECT_TRUE(QDir(soloLectura).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

  // An earlier file at the target stays as it was; not silent, the failure is shown.
  Sql(QStringLiteral("DELETE FROM reportes"));
  GuardarFila(FE, conCampo(QStringLiteral("[NoHayTalCampo]")));
  auto modulo = Modulo();
  const QString anterior = Salida.filePath(QStringLiteral("anterior.pdf"));
  writeFile(anterior, "contenido anterior");
  // Not silent: the export refuses, shows one dialog naming the unknown field, and the earlier
  // file keeps its bytes.
  EXPECT_FALSE(modulo->ExportToPDFFile(*doc, anterior, false, false));
  EXPECT_EQ(readFile(anterior), "contenido anterior");
  ASSERT_EQ(Dialogos.Solicitudes().size(), 1);
  EXPECT_TRUE(Dialogos.Solicitudes()[0].Contenido.contains(QStringLiteral("NoHayTalCampo")));
}

TEST_F(ModuloReportes, ExportacionEnLoteReusaLaCopia) {
  auto modulo = Modulo();
  auto a = DocumentoPrueba(tdFacturaElectronica, 2001, 3);
  auto b = DocumentoPrueba(tdFacturaElectronica, 2002, 1);
  // One copy serves both documents; each export must start from the template, not from what the
  // previous document left in it.
  auto copia = modulo->CopiarReporte(modulo->PlantillaPorDefecto(*a));
  const QString pa = Salida.filePath(QStringLiteral("a.pdf")), pb = Salida.filePath(QStringLiteral("b.pdf"));
  // The last argument makes this export cedible and the next one not; the second PDF must carry
  // only its own number, totals and stamp.
  ASSERT_TRUE(modulo->ExportToPDFFileLoop(*a, *copia, pa, true));
  ASSERT_TRUE(modulo->ExportToPDFFileLoop(*b, *copia, pb, false));
  EXPECT_TRUE(Texto(pa).contains(QStringLiteral("CEDIBLE")));
  const QString tb = Texto(pb);
  EXPECT_TRUE(tb.contains(QStringLiteral("Número: 2002")));
  EXPECT_FALSE(tb.contains(QStringLiteral("CEDIBLE")));
  EsperarTotales(*b, tb);  // no totals row of the first document is left
  EXPECT_EQ(TimbreLeido(pb, Salida.path()), b->TimbreSII_Impresion());
  // The module's template itself never changes.
  EXPECT_EQ(modulo->Plantilla(QStringLiteral("reportFacturaElectronica")).SaveToJson(),
            CargarPlantillaIntegrada(QStringLiteral("reportFacturaElectronica"))->SaveToJson());
}

// ---- Built-in templates -------------------------------------------------------------------------

TEST(PlantillasIntegradas, CadaUnaImprimeSuDocumentoDeEjemplo) {
  TInstalacionPrueba inst;
  TModuloEnMemoria modulo;
  QTemporaryDir salida;
  struct TCaso {
    QString Plantilla;
    QSizeF Papel;
    QStringList Textos;
  } casos[] = {
      {QStringLiteral("reportFacturaElectronica"),
       QSizeF(215.9, 279.4),
       {"FACTURA ELECTRÓNICA", "Fecha Emisión", "Razón referencia", "Timbre Electrónico SII"}},
      {QStringLiteral("reportGuiaDespachoElectronica"),
       QSizeF(215.9, 279.4),
       {"GUÍA DE DESPACHO ELECTRÓNICA", "Tipo de Despacho", "Tipo de Traslado"}},
      {QStringLiteral("reportLiquidacionFactura"),
       QSizeF(215.9, 279.4),
       {"R.U.T.:", "Timbre Electrónico SII"}},
      {QStringLiteral("reportFacturaExportacion"),
       QSizeF(215.9, 279.4),
       {"Señores", "Vía de Transporte", "Puerto de Embarque", "SAN ANTONIO", "Bultos", "Emisor del Sello",
        "Indicador Servicio"}},
      {QStringLiteral("reportBoletasSimples"),
       QSizeF(80, 200),
       {"BOLETA ELECTRÓNICA", "Detalle", "Cantidad"}},
      {QStringLiteral("reportFactura"), QSizeF(215, 270), {"CLIENTE DE EJEMPLO LIMITADA", "Resma de papel"}},
      {QStringLiteral("reportCotizacion"),
       QSizeF(210, 297),
       {"COTIZACIÓN", "Señores", "Observaciones", "Válida hasta"}},
      {QStringLiteral("reportOrdenDeCompra"), QSizeF(210, 297), {"ORDEN DE COMPRA", "Proveedor"}},
      {QStringLiteral("reportGuiaDespacho"),
       QSizeF(210, 297),
       {"GUÍA DE DESPACHO", "Recibí conforme", "R.U.T.: 76.543.210-3"}},
      {QStringLiteral("reportDefault"),
       QSizeF(215.9, 279.4),
       {"Vencimiento", "Forma de Pago", "Timbre Electrónico SII"}},
  };
  // One case per built-in document template, so a template added without a case fails here.
  ASSERT_EQ(std::size(casos), static_cast<size_t>(PlantillasDocumentos().size()));
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Plantilla.toStdString());
    // Each template prints its own sample document, built from the installation's setup.
    auto doc = CrearDocumentoEjemplo(c.Plantilla, &inst.Setup);
    auto copia = modulo.CopiarReporte(modulo.Plantilla(c.Plantilla));
    // Paper sizes in millimetres: 215.9 by 279.4 is US Letter and 210 by 297 is A4.
    EXPECT_EQ(copia->Pages.front()->PaperWidth, c.Papel.width());
    EXPECT_EQ(copia->Pages.front()->PaperHeight, c.Papel.height());
    const QString pdf = salida.filePath(c.Plantilla + QStringLiteral(".pdf"));
    QStringList errores;
    ASSERT_TRUE(modulo.ExportToPDFFileLoop(*doc, *copia, pdf, false, &errores))
        << errores.join(u'\n').toStdString();
    const QString t = Texto(pdf);
    for (const QString& s : c.Textos)
      EXPECT_TRUE(t.contains(s)) << s.toStdString() << "\n" << t.toStdString();
    // Neither marker appears, so every field the template names resolved on its sample document.
    EXPECT_FALSE(t.contains(QStringLiteral("<>"))) << t.toStdString();
    EXPECT_FALSE(t.contains(QStringLiteral("<no encontrado>")));
    // The simple guide prints no totals block, so only the other templates are checked for it.
    if (c.Plantilla != QLatin1String("reportGuiaDespacho")) EsperarTotales(*doc, t);  // it prints no totals
  }
}

// ---- Names and settings -------------------------------------------------------------------------

TEST(NombreArchivoSeguro, SinSeparadoresNiCaracteresProhibidos) {
  const std::pair<QString, QString> casos[] = {
      {QStringLiteral("Factura Electrónica Nº 1500"), QStringLiteral("Factura Electrónica Nº 1500")},
      {QStringLiteral("../../etc/passwd"), QStringLiteral(".._.._etc_passwd")},
      {QStringLiteral("a\\b:c*d?e\"f<g>h|i"), QStringLiteral("a_b_c_d_e_f_g_h_i")},
      {QStringLiteral("con\nsalto\x01"), QStringLiteral("con_salto_")},
      {QStringLiteral(".."), QStringLiteral("documento")},
      {QStringLiteral("  "), QStringLiteral("documento")},
  };
  for (const auto& [entrada, salida] : casos)
    EXPECT_EQ(NombreArchivoSeguro(entrada), salida) << entrada.toStdString();
}

TEST(PreferenciasImpresion, GuardarConservaOtrasSeccionesYEsPrivado) {
  QTemporaryDir dir;
  const QString carpeta = dir.path() + u'/';
  // The other section and its value with a comma must survive a save unchanged, and the templates
  // section is read under the name "[Plantillas]".
  writeFile(carpeta + QStringLiteral("plantillas.ini"),
            "[otra]\nclave=valor, con coma\n[Plantillas]\nreportFactura=vieja\n");
  auto p = TPreferenciasImpresion::Load(carpeta);
  QString v;
  ASSERT_TRUE(p->ReportesDocumentos().TryGetValue(QStringLiteral("reportFactura"), v));
  EXPECT_EQ(v, QStringLiteral("vieja"));
  p->ReportesDocumentos().AddOrSetValue(QStringLiteral("reportFactura"), QStringLiteral("nueva"));
  p->ReportesDocumentos().AddOrSetValue(QStringLiteral("reportCotizacion"), QStringLiteral("cotizacionLogo"));
  p->Save();
  const QByteArray escrito = readFile(carpeta + QStringLiteral("plantillas.ini"));
  // Saving rewrites the file with the other section first, a blank line, and the templates section
  // with the changed value followed by the new key.
  EXPECT_EQ(escrito,
            "[otra]\nclave=valor, con "
            "coma\n\n[Plantillas]\nreportFactura=nueva\nreportCotizacion=cotizacionLogo\n");
  const QFileDevice::Permissions permisos =
      QFileInfo(carpeta + QStringLiteral("plantillas.ini")).permissions();
  // The file is readable and writable by its owner only.
  EXPECT_TRUE(permisos.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  EXPECT_FALSE(permisos & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                           QFileDevice::WriteOther));
  auto q = TPreferenciasImpresion::Load(carpeta);
  EXPECT_EQ(q->ReportesDocumentos().Pares(), p->ReportesDocumentos().Pares());
  // A name that would not read back is refused, and the file stays as it was.
  p->ReportesDocumentos().AddOrSetValue(QStringLiteral("reportFactura"), QStringLiteral("dos\nlíneas"));
  // A value with a line break would not read back as one entry, so Save throws and the file keeps
  // what was written before.
  EXPECT_THROW(p->Save(), EVorelinArchivoIni);
  EXPECT_EQ(readFile(carpeta + QStringLiteral("plantillas.ini")), escrito);

  writeFile(carpeta + QStringLiteral("reportes.ini"),
            "[Reportes]\nDireccionVerificacion=www.sii.cl/dte\nContactoSoporte=Mesa de ayuda, 22 123 "
            "4567\nOtra=1\n");
  // Known keys are read with their whole value, commas included; an unknown key gives one warning
  // that names its line.
  const TAjustesReportes a = TAjustesReportes::Cargar(carpeta);
  EXPECT_EQ(a.DireccionVerificacion, QStringLiteral("www.sii.cl/dte"));
  EXPECT_EQ(a.ContactoSoporte, QStringLiteral("Mesa de ayuda, 22 123 4567"));
  ASSERT_EQ(a.Avisos.size(), 1);
  EXPECT_TRUE(a.Avisos[0].contains(QStringLiteral("línea 4: opción desconocida \"Otra\"")));
  EXPECT_EQ(TAjustesReportes::Cargar(dir.filePath(QStringLiteral("no-existe"))).DireccionVerificacion,
            QStringLiteral("www.sii.cl"));
}

}  // namespace
}  // namespace vorelin::test

namespace vorelin::test {
namespace {

// Collects the text primitives of every prepared page, so a preview can be searched without going
// through a PDF.
QString TextosDe(const TPreparedReport& r) {
  QStringList t;
  for (const TPreparedPage& p : r.Pages)
    for (const TPrimitive& i : p.Items)
      if (i.Kind == TPrimitive::TKind::Text) t << i.Text;
  return t.join(u'\n');
}

TEST_F(ModuloReportes, DisenadorEditaVeLaVistaPreviaYGraba) {
  const QString FE = QStringLiteral("reportFacturaElectronica");
  auto modulo = Modulo();
  // The designer opens on the built-in template, which its title says, and its preview prints the
  // sample document with its sample customer.
  TDisenadorPlantilla d(*modulo, FE);
  EXPECT_TRUE(d.Titulo().contains(QStringLiteral("plantilla incorporada")));
  ASSERT_TRUE(d.ActualizarVistaPrevia()) << d.Error().toStdString();
  EXPECT_TRUE(TextosDe(d.Paginas()).contains(QStringLiteral("CLIENTE DE EJEMPLO LIMITADA")));
  EXPECT_FALSE(TextosDe(d.Paginas()).contains(QStringLiteral("Detalle de productos")));

  // The template is edited as JSON text; the replacement relies on the serializer writing a blank
  // after the colon.
  d.SetTexto(QString(d.Texto()).replace(QStringLiteral("\"text\": \"Detalle\""),
                                        QStringLiteral("\"text\": \"Detalle de productos\"")));
  ASSERT_TRUE(d.Modificado());
  ASSERT_TRUE(d.ActualizarVistaPrevia()) << d.Error().toStdString();
  EXPECT_TRUE(TextosDe(d.Paginas()).contains(QStringLiteral("Detalle de productos")));
  // The cedible view adds the acknowledgement of receipt to the preview.
  d.VistaCedible = true;
  ASSERT_TRUE(d.ActualizarVistaPrevia());
  EXPECT_TRUE(TextosDe(d.Paginas()).contains(QStringLiteral("Acuse de recibo")));
  // Saving stores the row, clears the modified flag, replaces the module's template and changes
  // the title to the stored form.
  ASSERT_TRUE(d.Guardar());
  EXPECT_FALSE(d.Modificado());
  EXPECT_TRUE(LeerReporteAlmacenado(Conexion, FE)->Datos.contains("Detalle de productos"));
  EXPECT_EQ(MarcaDe(modulo->Plantilla(FE)), QStringLiteral("Detalle de productos"));
  EXPECT_TRUE(d.Titulo().contains(QStringLiteral("guardada en la base de datos")));

  // Text that does not read: the preview says why and keeps the last pages; saving refuses it.
  const QString bueno = d.Texto();
  d.SetTexto(QStringLiteral("{ \"format\": \"vorelin-report/1\", "));
  // Text that is not JSON makes the preview fail with the reason and keep the pages it last
  // showed; saving it is refused with one dialog.
  EXPECT_FALSE(d.ActualizarVistaPrevia());
  EXPECT_TRUE(d.Error().contains(QStringLiteral("no es JSON"))) << d.Error().toStdString();
  EXPECT_GT(d.Paginas().PageCount(), 0);
  Dialogos.Limpiar();
  EXPECT_FALSE(d.Guardar());
  ASSERT_EQ(Dialogos.Solicitudes().size(), 1);
  EXPECT_TRUE(Dialogos.Solicitudes()[0].InstruccionPrincipal.startsWith(
      QStringLiteral("¡No se puede grabar reporte! (Plantilla de reporte inválida")));

  // The locked stamp moved in the text: refused, the row stays as saved.
  QString movido = bueno;
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("\"name\": \"PDF4171\"[^}]*\"left\": (2),")).match(bueno);
  ASSERT_TRUE(m.hasMatch()) << bueno.toStdString();
  movido.replace(m.capturedStart(1), 1, QStringLiteral("30"));
  d.SetTexto(movido);
  Dialogos.Limpiar();
  // A moved locked stamp is refused, so the stored row keeps the earlier text.
  EXPECT_FALSE(d.Guardar());
  ASSERT_EQ(Dialogos.Solicitudes().size(), 1);
  EXPECT_TRUE(Dialogos.Solicitudes()[0].InstruccionPrincipal.contains(QStringLiteral("fue movido")));
  EXPECT_FALSE(LeerReporteAlmacenado(Conexion, FE)->Datos.contains("\"left\": 30"));

  // The built-in text again, saved over the stored one.
  d.CargarIncorporada();
  ASSERT_TRUE(d.Guardar());
  EXPECT_EQ(MarcaDe(modulo->Plantilla(FE)), QStringLiteral("Detalle"));
}

TEST_F(ModuloReportes, DesignReportRecargaYAbreElDisenador) {
  auto modulo = Modulo();
  GuardarFila(QStringLiteral("reportCotizacion"),
              PlantillaMarcada(QStringLiteral("reportCotizacion"), QStringLiteral("Ítems")));
  // DesignReport reloads the stored rows before handing the template to the windows, so a row
  // stored after the module was built is the one that opens.
  modulo->DesignReport(QStringLiteral("reportCotizacion"));
  EXPECT_EQ(Ventanas.Disenos, QStringList{QStringLiteral("reportCotizacion")});
  EXPECT_EQ(MarcaDe(modulo->Plantilla(QStringLiteral("reportCotizacion"))), QStringLiteral("Ítems"));
  // A name that is not a known template raises instead of opening a designer.
  EXPECT_THROW(modulo->DesignReport(QStringLiteral("reportLibroVentas")), EVorelinPlantillaDesconocida);
}

}  // namespace
}  // namespace vorelin::test
