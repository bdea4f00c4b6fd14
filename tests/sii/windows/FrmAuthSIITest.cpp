// The folio authorisation window offscreen, on a real schema: its controls, the summary it
// shows, and the import through its button with refusals shown in a dialog.

#include "sii/FoliosFixture.h"

#include "platform/dialogs/Dialogos.h"
#include "sii/FoliosBoletas.h"
#include "sii/windows/FrmAuthSII.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vorelin::test {
namespace {

// A boleta folio store that holds nothing: imports are dropped, a folio lookup always answers -1,
// and the other calls leave their out-parameters untouched, so no boleta folios appear in these
// tests.
class TSinBoletas : public IAlmacenFoliosBoletas {
 public:
  void ImportarFoliosBoletas(const TSII_Folios&) override {}
  void ObtenerFolioBoleta(int32_t, int32_t, std::unique_ptr<TSII_Folios>&, int64_t& Folio) override {
    Folio = -1;
  }
  void PrimerFolioLibreBoleta(int32_t, int32_t, std::unique_ptr<TSII_Folios>&, int64_t&) override {}
  void AgregarRangosBoletas(int32_t, TInformacionRangosDisponibles&) override {}
};

class FrmAuthSII : public FoliosFixture {
 protected:
  void SetUp() override {
    FoliosFixture::SetUp();
    EstablecerAlmacenFoliosBoletas(&boletas);
  }
  // The global store keeps the address of this fixture's member boletas, so it is cleared before
  // the fixture is destroyed; otherwise the next code to use the store would reach a dead object.
  void TearDown() override {
    EstablecerAlmacenFoliosBoletas(nullptr);
    FoliosFixture::TearDown();
  }
  template <class W>
  static W* control(QWidget& w, const char* nombre) {
    W* c = w.findChild<W*>(QString::fromLatin1(nombre));
    // A missing control is reported by its object name as a non-fatal failure, and the null
    // pointer is still returned.
    EXPECT_NE(c, nullptr) << nombre;
    return c;
  }

  TSinBoletas boletas;
  TDialogosGuionados dialogos;
  // Built from dialogos, so it must stay declared after it: members are constructed in declaration
  // order and destroyed in reverse. The tests read the window's dialog requests from
  // dialogos.Solicitudes().
  TDialogosEnUso enUso{dialogos};
};

TEST_F(FrmAuthSII, ControlsAndTheSummaryOfNoAndOfThreeKinds) {
  {
    // The scope makes sure this window, built on an empty store, is gone before the folios are
    // imported below.
    TfrmAuthSII w(conn(), kRutTitular, 1);
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Facturación Electrónica SII"));
    EXPECT_EQ(control<QGroupBox>(w, "gbFacturaElectronica")->title(), QStringLiteral("Factura Electrónica"));
    EXPECT_EQ(control<QLabel>(w, "lblInformacionFolios")->text(), QStringLiteral("Información de Folios:"));
    EXPECT_EQ(control<QPushButton>(w, "btnImportarFolios")->text(), QStringLiteral("Importar folios"));
    EXPECT_EQ(control<QLabel>(w, "lblFolios")->text(), QStringLiteral("<i>No hay folios disponibles</i>"));
    EXPECT_EQ(control<QLabel>(w, "lblFolios")->textFormat(), Qt::RichText);
    EXPECT_FALSE(control<QLabel>(w, "lblVerificacionFirma")->isVisible());
    QTest::mouseClick(control<QPushButton>(w, "btnAceptar"), Qt::LeftButton);
    EXPECT_EQ(w.result(), QDialog::Accepted);
  }
  const QDate hoy = QDate::currentDate();
  // The expected summary gives end minus start plus one as the available count, so range 7 to 9
  // shows next folio 7 and 3 available. Its lines come out as types 33, 56 and 34, not in import
  // order.
  importar(caf(33, 1, 100, hoy));
  importar(caf(34, 1, 30, hoy));
  importar(caf(56, 7, 9, hoy));
  TfrmAuthSII w(conn(), kRutTitular, 1);
  w.show();
  const QString d = hoy.toString(QStringLiteral("dd-MM-yyyy"));
  EXPECT_EQ(control<QLabel>(w, "lblFolios")->text(),
            QStringLiteral(
                "Factura electrónica - Próximo folio: <b>1</b> - Folios disponibles: <b>100</b> (Fecha "
                "autorización: %1)<br>"
                "Nota de débito electrónica - Próximo folio: <b>7</b> - Folios disponibles: <b>3</b> (Fecha "
                "autorización: %1)<br>"
                "Factura No Afecta o Exenta Electrónica - Próximo folio: <b>1</b> - Folios disponibles: "
                "<b>30</b> (Fecha autorización: %1)<br>")
                .arg(d));
}

TEST_F(FrmAuthSII, TheImportButton) {
  TfrmAuthSII w(conn(), kRutTitular, 1);
  w.show();
  // Well-formed XML whose root is not a folio authorisation, so the import is refused with a
  // dialog.
  const QString noCaf = QDir(Dir->path()).filePath(QStringLiteral("no-caf.xml"));
  writeFile(noCaf, "<?xml version=\"1.0\"?><EnvioDTE/>");
  // Replaces the file chooser, so no file dialog opens and the click imports the returned path.
  w.SetElegirArchivo([&] { return noCaf; });
  QTest::mouseClick(control<QPushButton>(w, "btnImportarFolios"), Qt::LeftButton);
  ASSERT_EQ(dialogos.Solicitudes().size(), 1);
  EXPECT_EQ(dialogos.Solicitudes()[0].InstruccionPrincipal,
            QStringLiteral("Error abriendo archivo de folios"));
  EXPECT_EQ(dialogos.Solicitudes()[0].Contenido,
            QStringLiteral("Formato de Documento de Autorización de Folios inválido"));
  EXPECT_EQ(control<QLabel>(w, "lblFolios")->text(), QStringLiteral("<i>No hay folios disponibles</i>"));

  const QString bueno = QDir(Dir->path()).filePath(QStringLiteral("bueno.xml"));
  writeFile(bueno, caf(33, 1, 10).Xml);
  w.SetElegirArchivo([&] { return bueno; });
  // Clears the first click's request. The successful import adds none, so the single request
  // counted after the third click comes from the repeated import alone.
  dialogos.Limpiar();
  QTest::mouseClick(control<QPushButton>(w, "btnImportarFolios"), Qt::LeftButton);
  EXPECT_TRUE(dialogos.Solicitudes().isEmpty());
  // Only the beginning is compared, because the rest of the line carries the authorisation date.
  EXPECT_TRUE(control<QLabel>(w, "lblFolios")
                  ->text()
                  .startsWith(QStringLiteral(
                      "Factura electrónica - Próximo folio: <b>1</b> - Folios disponibles: <b>10</b>")));
  EXPECT_TRUE(control<QLabel>(w, "lblVerificacionFirma")->isVisible());
  EXPECT_EQ(control<QLabel>(w, "lblVerificacionFirma")->text(),
            QStringLiteral("Factura Electrónica, folios 1 a 10: Firma del SII verificada"));

  // The same file again: the message of the store, the summary as it was.
  const QString antes = control<QLabel>(w, "lblFolios")->text();
  // The chooser still returns bueno, so the same range is imported a second time.
  QTest::mouseClick(control<QPushButton>(w, "btnImportarFolios"), Qt::LeftButton);
  ASSERT_EQ(dialogos.Solicitudes().size(), 1);
  EXPECT_EQ(dialogos.Solicitudes()[0].InstruccionPrincipal, QStringLiteral("Folio ya ingresado"));
  EXPECT_EQ(control<QLabel>(w, "lblFolios")->text(), antes);
}

}  // namespace
}  // namespace vorelin::test
