// The Qt task dialog shown modally through the dialogs interface, answered as a user would.

#include "platform/dialogs/AyudaModal.h"
#include "platform/dialogs/DialogosQt.h"
#include "platform/dialogs/TaskDialog.h"

#include <QCommandLinkButton>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vorelin {
namespace {

using test::AlMostrarseModal;

const QString kOpcionesEjemplo = QStringLiteral(
    "Eliminar producto y toda su información de inventario\\nEsta operación no se puede deshacer\n\rNo "
    "eliminar producto");

class TaskDialogTest : public ::testing::Test {
 protected:
  TDialogosQt FQt;
  TDialogosEnUso FUso{FQt};
};

TEST_F(TaskDialogTest, PreguntarShowsCommandLinksAndReturnsTheirIds) {
  for (int elegido : {0, 1}) {
    bool visto = false;
    auto r = AlMostrarseModal([&](QWidget* dlg) {
      visto = true;
      EXPECT_EQ(dlg->objectName(), QStringLiteral("TaskDialog"));
      auto* instruccion = dlg->findChild<QLabel*>(QStringLiteral("lblInstruccion"));
      ASSERT_NE(instruccion, nullptr);
      EXPECT_EQ(instruccion->text(), QStringLiteral("Eliminar producto"));
      auto* contenido = dlg->findChild<QLabel*>(QStringLiteral("lblContenido"));
      ASSERT_NE(contenido, nullptr);
      EXPECT_EQ(contenido->text(), QStringLiteral("¿Qué desea hacer?<br>Elija"));
      EXPECT_NE(dlg->findChild<QLabel*>(QStringLiteral("lblIcono")), nullptr);
      const auto enlaces = dlg->findChildren<QCommandLinkButton*>();
      EXPECT_EQ(enlaces.size(), 2);
      auto* primero = dlg->findChild<QCommandLinkButton*>(QStringLiteral("opcion0"));
      auto* segundo = dlg->findChild<QCommandLinkButton*>(QStringLiteral("opcion1"));
      ASSERT_NE(primero, nullptr);
      ASSERT_NE(segundo, nullptr);
      EXPECT_EQ(primero->text(), QStringLiteral("Eliminar producto y toda su información de inventario"));
      EXPECT_EQ(primero->description(), QStringLiteral("Esta operación no se puede deshacer"));
      EXPECT_EQ(segundo->text(), QStringLiteral("No eliminar producto"));
      EXPECT_TRUE(segundo->description().isEmpty());
      EXPECT_NE(dlg->findChild<QPushButton*>(QStringLiteral("btnCancelar")), nullptr);
      EXPECT_EQ(dlg->findChild<QPushButton*>(QStringLiteral("btnAceptar")), nullptr);
      EXPECT_EQ(dlg->findChild<QToolButton*>(QStringLiteral("btnExpandir")), nullptr);
      EXPECT_EQ(dlg->findChild<QLabel*>(QStringLiteral("lblPie")), nullptr);
      QTest::mouseClick(elegido == 0 ? primero : segundo, Qt::LeftButton);
    });
    EXPECT_EQ(Preguntar(QStringLiteral("Eliminar producto"), QStringLiteral("¿Qué desea hacer?\\nElija"),
                        kOpcionesEjemplo, QString()),
              100 + elegido);
    EXPECT_TRUE(visto);
  }
}

TEST_F(TaskDialogTest, CancelEscAndCloseGiveTwo) {
  const std::function<void(QWidget*)> formas[] = {
      [](QWidget* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); },
      [](QWidget* dlg) { dlg->close(); },
      [](QWidget* dlg) {
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("btnCancelar")), Qt::LeftButton);
      },
  };
  for (const auto& forma : formas) {
    auto r = AlMostrarseModal(forma);
    EXPECT_EQ(Preguntar(QStringLiteral("T"), QStringLiteral("M"), kOpcionesEjemplo), kResultadoCancelar);
  }
}

TEST_F(TaskDialogTest, NoOptionsShowsNoWindow) {
  const int antes = QApplication::topLevelWidgets().size();
  bool modalVisto = false;
  auto r = AlMostrarseModal([&](QWidget* dlg) {
    modalVisto = true;
    dlg->close();
  });
  EXPECT_EQ(Preguntar(QStringLiteral("T"), QStringLiteral("M"), QString(), QStringLiteral("Pie")), -1);
  QTest::qWait(50);
  EXPECT_FALSE(modalVisto);
  EXPECT_EQ(QApplication::topLevelWidgets().size(), antes);
}

TEST_F(TaskDialogTest, MostrarErrorShowsTheExpanderOnlyWithDetails) {
  auto r = AlMostrarseModal([](QWidget* dlg) {
    EXPECT_EQ(dlg->findChild<QToolButton*>(QStringLiteral("btnExpandir")), nullptr);
    EXPECT_EQ(dlg->findChild<QPlainTextEdit*>(QStringLiteral("txtDetalles")), nullptr);
    auto* ok = dlg->findChild<QPushButton*>(QStringLiteral("btnAceptar"));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(dlg->findChild<QPushButton*>(QStringLiteral("btnCancelar")), nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  MostrarError(QStringLiteral("No se pudo enviar"), QStringLiteral("El SII rechazó el envío"), QString(),
               QStringLiteral("detalles que no se muestran"));

  auto r2 = AlMostrarseModal([](QWidget* dlg) {
    auto* expandir = dlg->findChild<QToolButton*>(QStringLiteral("btnExpandir"));
    auto* detalles = dlg->findChild<QPlainTextEdit*>(QStringLiteral("txtDetalles"));
    ASSERT_NE(expandir, nullptr);
    ASSERT_NE(detalles, nullptr);
    EXPECT_EQ(expandir->text(), QStringLiteral("Más información..."));
    EXPECT_FALSE(detalles->isVisible());
    QTest::mouseClick(expandir, Qt::LeftButton);
    EXPECT_TRUE(detalles->isVisible());
    EXPECT_EQ(detalles->toPlainText(), QStringLiteral("<respuesta>\nSTATUS 7"));
    QTest::mouseClick(expandir, Qt::LeftButton);
    EXPECT_FALSE(detalles->isVisible());
    QTest::keyClick(dlg, Qt::Key_Escape);
  });
  MostrarError(QStringLiteral("No se pudo enviar"), QStringLiteral("El SII rechazó el envío"),
               QStringLiteral("Más información..."), QStringLiteral("<respuesta>\\nSTATUS 7"));
}

TEST_F(TaskDialogTest, MostrarMensajeWithFooterAndDetails) {
  auto r = AlMostrarseModal([](QWidget* dlg) {
    auto* pie = dlg->findChild<QLabel*>(QStringLiteral("lblPie"));
    ASSERT_NE(pie, nullptr);
    EXPECT_EQ(pie->text(), QStringLiteral("Revise la conexión"));
    EXPECT_NE(dlg->findChild<QLabel*>(QStringLiteral("lblPieIcono")), nullptr);
    auto* expandir = dlg->findChild<QToolButton*>(QStringLiteral("btnExpandir"));
    ASSERT_NE(expandir, nullptr);
    EXPECT_EQ(expandir->text(), QStringLiteral("Más información"));
    QTest::keyClick(dlg, Qt::Key_Return);  // OK is the default button
  });
  MostrarMensaje(QStringLiteral("Sin conexión"), QStringLiteral("Aviso"), 0,
                 QStringLiteral("Revise la conexión"), QStringLiteral("timeout"));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(TaskDialogTest, OptionCaptionsAreNeverReadAsMarkup) {
  TTareaDialogo t;
  t.InstruccionPrincipal = QStringLiteral("<b>x</b>");
  t.Opciones = {{QStringLiteral("<i>Empresa & Cía</i>"), QStringLiteral("<b>nota</b>")}};
  TTaskDialog dlg(t);
  EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("lblInstruccion"))->textFormat(), Qt::PlainText);
  auto* enlace = dlg.findChild<QCommandLinkButton*>(QStringLiteral("opcion0"));
  ASSERT_NE(enlace, nullptr);
  EXPECT_EQ(enlace->text(), QStringLiteral("<i>Empresa & Cía</i>"));
}

TEST_F(TaskDialogTest, FolderChooserReturnsTheChosenFolderOrNothing) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  ASSERT_TRUE(QDir(tmp.path()).mkdir(QStringLiteral("elegida")));
  const QString elegida = QDir(tmp.path()).filePath(QStringLiteral("elegida"));

  auto r = AlMostrarseModal([](QWidget* dlg) {
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Seleccione directorio"));
    dlg->close();
  });
  QString dir = QStringLiteral("antes");
  SeleccionarDirectorio(nullptr, tmp.path(), dir);
  EXPECT_TRUE(dir.isEmpty());

  auto r2 = AlMostrarseModal([&](QWidget* dlg) {
    auto* fd = qobject_cast<QFileDialog*>(dlg);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(fd->labelText(QFileDialog::Accept), QStringLiteral("Seleccionar"));
    fd->selectFile(elegida);
    QMetaObject::invokeMethod(fd, "accept");
  });
  SeleccionarDirectorio(nullptr, tmp.path(), dir);
  EXPECT_EQ(QDir(dir).canonicalPath(), QDir(elegida).canonicalPath());
}

}  // namespace
}  // namespace vorelin
