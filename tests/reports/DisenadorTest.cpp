// The designer window offscreen: the editor and its status line, the field list with its copy
// and insert buttons, closing with unsaved changes, and the clipboard left alone by the module.

#include "ModuloPrueba.h"

#include "platform/dialogs/Dialogos.h"
#include "reports/windows/DesignReport.h"
#include "reports/windows/VentanasReportes.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace vorelin::test {
namespace {

// Each test gets a fresh in-memory module and a shown designer on reportFacturaElectronica. Inst,
// Dialogos and DialogosEnUso are declared before Modulo and Ventana, so they are built first and
// destroyed last, and the window never outlives the scripted dialogs it uses.
class Disenador : public ::testing::Test {
 protected:
  void SetUp() override {
    Modulo = std::make_unique<TModuloEnMemoria>();
    Modulo->InitReports();
    Ventana = std::make_unique<TDesignReport>(*Modulo, QStringLiteral("reportFacturaElectronica"));
    Ventana->show();
    Editor = Ventana->findChild<QPlainTextEdit*>(QStringLiteral("editorPlantilla"));
    Estado = Ventana->findChild<QLabel*>(QStringLiteral("lblEstado"));
    Campos = Ventana->findChild<QListWidget*>(QStringLiteral("listaCampos"));
    // The three controls are found by object name. An ASSERT here stops the test before its body
    // can use a null pointer.
    ASSERT_TRUE(Editor && Estado && Campos);
  }
  // Makes the item with exactly this text current. An ASSERT inside this helper only returns from
  // the helper, so the calling test goes on.
  void Seleccionar(const QString& campo) {
    const auto items = Campos->findItems(campo, Qt::MatchExactly);
    ASSERT_FALSE(items.isEmpty()) << campo.toStdString();
    Campos->setCurrentItem(items.first());
  }

  TInstalacionPrueba Inst;
  TDialogosGuionados Dialogos;
  TDialogosEnUso DialogosEnUso{Dialogos};
  std::unique_ptr<TModuloEnMemoria> Modulo;
  std::unique_ptr<TDesignReport> Ventana;
  QPlainTextEdit* Editor = nullptr;
  QLabel* Estado = nullptr;
  QListWidget* Campos = nullptr;
};

TEST_F(Disenador, EditarMuestraElEstadoYGrabarGuardaLaPlantilla) {
  EXPECT_TRUE(Estado->text().contains(QStringLiteral("se lee sin errores"))) << Estado->text().toStdString();
  EXPECT_TRUE(Ventana->windowTitle().contains(QStringLiteral("Documentos tributarios electrónicos")));
  // Renaming a label gives a change that still reads. ActualizarAhora brings the status and title
  // up to date at once, and the title gains a leading "* " while changes are unsaved.
  Editor->setPlainText(Editor->toPlainText().replace(QStringLiteral("\"Referencias\""),
                                                     QStringLiteral("\"Documentos referidos\"")));
  Ventana->ActualizarAhora();
  EXPECT_TRUE(Estado->text().startsWith(QStringLiteral("Hay cambios sin grabar.")))
      << Estado->text().toStdString();
  EXPECT_TRUE(Ventana->windowTitle().startsWith(QStringLiteral("* ")));
  // Guardar stores the text in the module's Filas under the template name, clears the unsaved mark
  // and reports the save in the status.
  ASSERT_TRUE(Ventana->Guardar());
  EXPECT_TRUE(Modulo->Filas[QStringLiteral("reportFacturaElectronica")].contains("Documentos referidos"));
  EXPECT_FALSE(Ventana->windowTitle().startsWith(QStringLiteral("* ")));
  EXPECT_TRUE(Estado->text().contains(QStringLiteral("Plantilla grabada")));

  // The text "[]" is read but can't be printed, and the status says so.
  Editor->setPlainText(QStringLiteral("[]"));
  Ventana->ActualizarAhora();
  EXPECT_TRUE(Estado->text().contains(QStringLiteral("No se puede imprimir así")))
      << Estado->text().toStdString();
}

TEST_F(Disenador, ListaDeCamposCopiarEInsertar) {
  // Fields from the master, detail, reference, setup and page sets must all be listed, including
  // one with a quoted name that holds a space.
  for (const QString& c :
       {QStringLiteral("[Documento.Cliente.RazonSocial]"), QStringLiteral("[Texto Timbre SII]"),
        QStringLiteral("[frxDetailDataSet.\"Otros Impuestos\"]"), QStringLiteral("[Codigo]"),
        QStringLiteral("[RazonReferencia]"), QStringLiteral("[Setup.rut.AsString]"),
        QStringLiteral("[Page#]")})
    EXPECT_GE(Campos->findItems(c, Qt::MatchExactly).size(), 1) << c.toStdString();
  // The clipboard is primed with other text, so the copy is seen to replace it.
  QApplication::clipboard()->setText(QStringLiteral("antes"));
  Seleccionar(QStringLiteral("[Documento.Cliente.RazonSocial]"));
  Ventana->findChild<QPushButton*>(QStringLiteral("btnCopiarCampo"))->click();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("[Documento.Cliente.RazonSocial]"));

  // With the cursor at the very start, the inserted field lands before the template's opening
  // brace.
  QTextCursor cursor = Editor->textCursor();
  cursor.movePosition(QTextCursor::Start);
  Editor->setTextCursor(cursor);
  Seleccionar(QStringLiteral("[Setup.Website]"));
  Ventana->findChild<QPushButton*>(QStringLiteral("btnInsertarCampo"))->click();
  EXPECT_TRUE(Editor->toPlainText().startsWith(QStringLiteral("[Setup.Website]{")));

  auto* filtro = Ventana->findChild<QLineEdit*>(QStringLiteral("editBuscarCampo"));
  // The filter is lowercase and matches case-insensitively. Header rows are left out of the count,
  // and at least three visible fields must remain, each containing RazonSocial.
  filtro->setText(QStringLiteral("razonsocial"));
  int visibles = 0;
  for (int i = 0; i < Campos->count(); ++i)
    if (!Campos->item(i)->isHidden() && !TDisenadorPlantilla::EsEncabezado(Campos->item(i)->text())) {
      ++visibles;
      EXPECT_TRUE(Campos->item(i)->text().contains(QStringLiteral("RazonSocial"), Qt::CaseInsensitive));
    }
  EXPECT_GE(visibles, 3);  // customer, issuer, setup
}

TEST_F(Disenador, LogoDeLaEmpresa) {
  TDisenadorPlantilla& d = Ventana->Disenador();
  // A 40 by 20 red PNG is built in memory through a QBuffer. After PonerLogo, the first prepared
  // page must hold a primitive named logo that carries an image.
  QImage logo(40, 20, QImage::Format_RGB32);
  logo.fill(Qt::red);
  QByteArray png;
  QBuffer b(&png);
  b.open(QIODevice::WriteOnly);
  logo.save(&b, "PNG");
  d.PonerLogo(png);
  ASSERT_TRUE(d.ActualizarVistaPrevia()) << d.Error().toStdString();
  bool dibujado = false;
  for (const TPrimitive& p : d.Paginas().Pages.front().Items)
    dibujado |= p.Name == QLatin1String("logo") && !p.Image.isNull();
  EXPECT_TRUE(dibujado);
  // Bytes that are not an image throw, and on the bare text "{}" even the valid PNG throws.
  EXPECT_THROW(d.PonerLogo("no es una imagen"), Exception);
  d.SetTexto(QStringLiteral("{}"));
  EXPECT_THROW(d.PonerLogo(png), Exception);
}

TEST_F(Disenador, CerrarConCambiosPregunta) {
  // One added space is enough to make unsaved changes. The first answer cancels the close, leaving
  // the window shown after one question. The second discards and closes it, and Filas stays empty
  // because nothing was saved.
  Editor->setPlainText(Editor->toPlainText() + QStringLiteral(" "));
  Dialogos.Responder(kResultadoCancelar);
  Ventana->reject();
  EXPECT_TRUE(Ventana->isVisible());
  ASSERT_EQ(Dialogos.Solicitudes().size(), 1);
  EXPECT_EQ(Dialogos.Solicitudes()[0].InstruccionPrincipal, QStringLiteral("Cambios sin grabar"));
  Dialogos.Responder(kPrimeraOpcionDialogo + 1);  // discard
  Ventana->reject();
  EXPECT_FALSE(Ventana->isVisible());
  EXPECT_TRUE(Modulo->Filas.empty());
}

TEST(ModuloReportesPortapapeles, CrearElModuloNoTocaElPortapapeles) {
  TInstalacionPrueba inst;
  // The clipboard is set before the module exists, so any change made while building it or during
  // InitReports would show.
  QApplication::clipboard()->setText(QStringLiteral("lo que el usuario copió"));
  TModuloEnMemoria modulo;
  modulo.InitReports();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("lo que el usuario copió"));
  EXPECT_GT(modulo.Datos().CamposMaster().size(), 150);
}

TEST(AccionesEditarPlantillas, CadaAccionNombraUnaPlantillaDelModulo) {
  TInstalacionPrueba inst;
  TModuloEnMemoria modulo;
  // Every action name starts with acEditar and names a template the module has, and the count is
  // fixed at nine.
  for (const TAccionEditarPlantilla& a : AccionesEditarPlantillas()) {
    EXPECT_TRUE(a.Nombre.startsWith(QStringLiteral("acEditar"))) << a.Nombre.toStdString();
    EXPECT_TRUE(modulo.TienePlantilla(a.Plantilla)) << a.Plantilla.toStdString();
  }
  EXPECT_EQ(AccionesEditarPlantillas().size(), 9);
}

}  // namespace
}  // namespace vorelin::test
