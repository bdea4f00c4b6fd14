// The generic list window: word filter, keys of the rows shown, saved layout, spreadsheet
// export (read back from the .xlsx), preview, refresh, and exceptions kept from the event loop.

#include "ListaPrueba.h"
#include "core/windows/DisposicionGrilla.h"
#include "platform/dialogs/AyudaModal.h"
#include "platform/dialogs/Dialogos.h"
#include "support/TestEnv.h"

#include "base/Exception.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace vorelin {
namespace {

using test::TListaMemoria;
using test::TListaPrueba;

// Every list test gets a base folder of its own.
class FormGenericListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FConfig.isValid());
    FXdgAnterior = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig.path()));
  }
  void TearDown() override { qputenv("XDG_CONFIG_HOME", FXdgAnterior); }

  static QList<int> OrdenVisual(const QTableView& v) {
    QList<int> orden;
    for (int i = 0; i < v.horizontalHeader()->count(); ++i)
      orden.append(v.horizontalHeader()->logicalIndex(i));
    return orden;
  }
  static QList<int> Anchos(const QTableView& v) {
    QList<int> anchos;
    for (int c = 0; c < v.model()->columnCount(); ++c) anchos.append(v.horizontalHeader()->sectionSize(c));
    return anchos;
  }
  static void Filtrar(TListaPrueba& w, const QString& texto, bool todas) {
    w.EditFiltrar()->setText(texto);
    w.ChkTodasLasPalabras()->setChecked(todas);
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnFiltrar")), Qt::LeftButton);
  }

  QTemporaryDir FConfig;
  QByteArray FXdgAnterior;
  TListaMemoria FDatos;
  TDialogosGuionados FGuion;
  TDialogosEnUso FUso{FGuion};
};

TEST_F(FormGenericListTest, DesignedControlsCarryTheirNames) {
  TListaPrueba w;
  for (const char* nombre : {"rootPanel", "panelSearchBar", "editFiltrar", "mainGrid", "dsLista"})
    EXPECT_NE(w.findChild<QObject*>(QString::fromLatin1(nombre)), nullptr) << nombre;
  auto* chk = w.findChild<QCheckBox*>(QStringLiteral("chkTodasLasPalabras"));
  ASSERT_NE(chk, nullptr);
  EXPECT_EQ(chk->text(), QStringLiteral("Todas las palabras"));
  EXPECT_TRUE(chk->isChecked());
  auto* btn = w.findChild<QPushButton*>(QStringLiteral("btnFiltrar"));
  ASSERT_NE(btn, nullptr);
  EXPECT_EQ(btn->text(), QStringLiteral("Filtrar"));
  auto* grilla = w.findChild<QTableView*>(QStringLiteral("mainGridDBTableView1"));
  ASSERT_NE(grilla, nullptr);
  EXPECT_EQ(grilla->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(grilla->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_FALSE(grilla->showGrid());
  EXPECT_EQ(w.Contexto(), pcNone);
  EXPECT_FALSE(w.can(QStringLiteral("acImprimir")));
  w.perform(QStringLiteral("acImprimir"));  // nothing in the base
}

TEST_F(FormGenericListTest, FilteredRowsGiveTheirKeysInDisplayOrder) {
  TListaPrueba w;
  w.EstablecerLista(&FDatos);
  w.resize(800, 400);
  w.show();
  // Sorted by amount, largest first: the keys come out in that order, not in the data set's.
  w.Vista()->sortByColumn(3, Qt::DescendingOrder);
  Filtrar(w, QStringLiteral("andes"), true);
  EXPECT_EQ(w.Filtrados, 1);
  ASSERT_EQ(w.Vista()->model()->rowCount(), 3);
  w.Vista()->setCurrentIndex(w.Vista()->model()->index(1, 1));
  EXPECT_EQ(w.ExportarListaSeleccion(QStringLiteral("ID")), (QList<qint64>{5, 3, 1}));
  EXPECT_EQ(FDatos.FModelo.rowCount(), 10);
  EXPECT_EQ(w.Vista()->currentIndex().row(), 1);
  EXPECT_EQ(w.Vista()->currentIndex().siblingAtColumn(0).data().toInt(), 3);

  // Any word, and every word.
  Filtrar(w, QStringLiteral("andes ñuñoa"), false);
  EXPECT_EQ(w.ExportarListaSeleccion(QStringLiteral("ID")), (QList<qint64>{5, 3, 2, 1}));
  Filtrar(w, QStringLiteral("andes ñuñoa"), true);
  EXPECT_TRUE(w.ExportarListaSeleccion(QStringLiteral("ID")).isEmpty());

  // The global filter filters again at once and narrows the words.
  Filtrar(w, QStringLiteral("andes"), true);
  const int antes = w.Filtrados;
  w.SetGlobalFilter(QStringLiteral("SpA"));
  EXPECT_EQ(w.Filtrados, antes + 1);
  EXPECT_EQ(w.GlobalFilter(), QStringLiteral("SpA"));
  EXPECT_EQ(w.ExportarListaSeleccion(QStringLiteral("ID")), (QList<qint64>{3}));
  w.SetGlobalFilter(QString());

  // A row whose key does not read as a number is skipped; an unknown field is an error.
  FDatos.FModelo.item(0, 0)->setData(QStringLiteral("sin clave"), Qt::DisplayRole);
  EXPECT_EQ(w.ExportarListaSeleccion(QStringLiteral("ID")), (QList<qint64>{5, 3}));
  EXPECT_THROW(w.ExportarListaSeleccion(QStringLiteral("NoExiste")), Exception);
}

TEST_F(FormGenericListTest, ClosingSavesTheLayoutAndReopeningRestoresIt) {
  QList<int> orden;
  QList<int> anchos;
  {
    TListaPrueba w;
    w.EstablecerLista(&FDatos);
    w.resize(900, 400);
    w.show();
    QHeaderView* h = w.Vista()->horizontalHeader();
    h->moveSection(3, 0);  // Monto first
    h->moveSection(2, 1);  // then Razón social
    h->resizeSection(0, 61);
    h->resizeSection(1, 237);
    h->resizeSection(2, 88);
    h->resizeSection(3, 119);
    w.Vista()->sortByColumn(1, Qt::DescendingOrder);
    Filtrar(w, QStringLiteral("andes"), true);
    orden = OrdenVisual(*w.Vista());
    anchos = Anchos(*w.Vista());
    EXPECT_EQ(orden, (QList<int>{3, 1, 0, 2}));
    EXPECT_FALSE(QFile::exists(w.ArchivoDisposicion()));
    EXPECT_TRUE(w.close());
    EXPECT_EQ(QFileInfo(w.ArchivoDisposicion()).absoluteFilePath(),
              QDir(FConfig.path()).filePath(QStringLiteral("Tarquelle/FormListaPrueba.ini")));
    EXPECT_TRUE(QFile::exists(w.ArchivoDisposicion()));
  }
  TListaPrueba otra;
  otra.EstablecerLista(&FDatos);
  otra.resize(900, 400);
  otra.show();
  EXPECT_NE(OrdenVisual(*otra.Vista()), orden);
  otra.restoreSettings();
  EXPECT_EQ(OrdenVisual(*otra.Vista()), orden);
  EXPECT_EQ(Anchos(*otra.Vista()), anchos);
  EXPECT_EQ(otra.Vista()->horizontalHeader()->sortIndicatorSection(), 1);
  EXPECT_EQ(otra.Vista()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
  // The filter active at closing is not restored.
  EXPECT_TRUE(otra.EditFiltrar()->text().isEmpty());
  EXPECT_EQ(otra.Vista()->model()->rowCount(), 10);
  EXPECT_TRUE(FGuion.Solicitudes().isEmpty());
}

TEST_F(FormGenericListTest, MissingOrDamagedLayoutLeavesTheDesignedOne) {
  TListaPrueba w;
  w.EstablecerLista(&FDatos);
  w.show();
  const QList<int> orden = OrdenVisual(*w.Vista());
  const QList<int> anchos = Anchos(*w.Vista());
  w.restoreSettings();  // no file yet
  QDir().mkpath(QFileInfo(w.ArchivoDisposicion()).absolutePath());
  for (const QByteArray& basura :
       {QByteArray("no es un archivo de disposición"),
        QByteArray("[mainGridDBTableView1]\nVersion=1\nColumna=ID,x,1,1\n"),
        QByteArray("[mainGridDBTableView1]\nVersion=9\nColumna=ID,3,500,1\n"), QByteArray()}) {
    test::writeFile(w.ArchivoDisposicion(), basura);
    w.restoreSettings();
    EXPECT_EQ(OrdenVisual(*w.Vista()), orden) << basura.constData();
    EXPECT_EQ(Anchos(*w.Vista()), anchos) << basura.constData();
  }
  // A layout naming columns the list does not have creates none and moves the others as told.
  test::writeFile(w.ArchivoDisposicion(),
                  "[mainGridDBTableView1]\nVersion=1\nOrdenarPor=\nDescendente=0\nColumna=Fantasma,0,50,1\n"
                  "Columna=Monto,0,77,1\n");
  w.restoreSettings();
  EXPECT_EQ(w.Vista()->model()->columnCount(), 4);
  EXPECT_EQ(w.Vista()->horizontalHeader()->logicalIndex(0), 3);
  EXPECT_EQ(w.Vista()->horizontalHeader()->sectionSize(3), 77);
}

TEST_F(FormGenericListTest, LayoutFileKeepsHiddenColumnsAndOddFieldNames) {
  TDisposicionGrilla d;
  d.Columnas = {{QStringLiteral("Razón, social=1"), 1, 200, true}, {QStringLiteral("ID"), 0, 40, false}};
  d.OrdenarPor = QStringLiteral("Razón, social=1");
  d.Descendente = true;
  const QString archivo = QDir(FConfig.path()).filePath(QStringLiteral("d.ini"));
  d.Escribir(archivo);
  EXPECT_EQ(QFile::permissions(archivo) & 0x0077, 0);  // group and others: nothing
  TDisposicionGrilla leida;
  ASSERT_TRUE(leida.Leer(archivo));
  EXPECT_EQ(leida.Columnas, d.Columnas);
  EXPECT_EQ(leida.OrdenarPor, d.OrdenarPor);
  EXPECT_TRUE(leida.Descendente);
}

// Reads the first sheet of an .xlsx (a zip of XML parts) back as rows of cell texts.
QList<QStringList> LeerXlsx(const QString& archivo) {
  const char* script = R"PY(
import sys, zipfile, re, xml.etree.ElementTree as ET
ns = {'m': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'}
z = zipfile.ZipFile(sys.argv[1])
shared = []
if 'xl/sharedStrings.xml' in z.namelist():
    for si in ET.fromstring(z.read('xl/sharedStrings.xml')).findall('m:si', ns):
        shared.append(''.join(t.text or '' for t in si.iter('{%s}t' % ns['m'])))
sheet = ET.fromstring(z.read('xl/worksheets/sheet1.xml'))
for row in sheet.find('m:sheetData', ns).findall('m:row', ns):
    cells = []
    for c in row.findall('m:c', ns):
        v = c.find('m:v', ns)
        text = '' if v is None else v.text
        if c.get('t') == 's':
            text = shared[int(text)]
        cells.append(c.get('r') + '=' + text)
    print('\t'.join(cells))
)PY";
  const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
                             ? QStringLiteral("/usr/bin/python3")
                             : QStringLiteral("python3");
  const test::TCommandResult r =
      test::runCommand(python, {QStringLiteral("-c"), QString::fromUtf8(script), archivo});
  EXPECT_EQ(r.exitCode, 0) << r.err.constData();
  QList<QStringList> filas;
  for (const QString& linea : QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    filas.append(linea.split(QLatin1Char('\t')));
  return filas;
}

TEST_F(FormGenericListTest, SpreadsheetExportHoldsTheRowsShown) {
  TListaPrueba w;
  w.EstablecerLista(&FDatos);
  w.show();
  w.Vista()->horizontalHeader()->moveSection(3, 1);          // ID, Monto, Razón social, Comuna
  w.Vista()->horizontalHeader()->setSectionHidden(2, true);  // Comuna not shown
  w.Vista()->sortByColumn(0, Qt::DescendingOrder);
  Filtrar(w, QStringLiteral("andes"), true);
  const QString archivo = QDir(FConfig.path()).filePath(QStringLiteral("lista.xlsx"));
  w.ExportarAExcel(archivo);
  const QList<QStringList> filas = LeerXlsx(archivo);
  const QList<QStringList> esperado = {
      {QStringLiteral("A1=ID"), QStringLiteral("B1=Monto"), QStringLiteral("C1=Razón social")},
      {QStringLiteral("A2=5"), QStringLiteral("B2=5002.5"), QStringLiteral("C2=Servicios Andes Norte")},
      {QStringLiteral("A3=3"), QStringLiteral("B3=3001.5"), QStringLiteral("C3=Andes Transportes SpA")},
      {QStringLiteral("A4=1"), QStringLiteral("B4=1000.5"), QStringLiteral("C4=Comercial Andes Ltda.")},
  };
  EXPECT_EQ(filas, esperado);

  // A folder that does not exist: the Part's caller sees an exception, no file is left.
  const QString malo = QDir(FConfig.path()).filePath(QStringLiteral("no/existe/lista.xlsx"));
  EXPECT_THROW(w.ExportarAExcel(malo), Exception);
  EXPECT_FALSE(QFile::exists(malo));
}

TEST_F(FormGenericListTest, ExportToExcelAsksForTheFile) {
  TListaPrueba w;
  w.EstablecerLista(&FDatos);
  w.show();
  const QString base = QDir(FConfig.path()).filePath(QStringLiteral("exportada"));
  auto r = test::AlMostrarseModal([&](QWidget* dlg) {
    auto* fd = qobject_cast<QFileDialog*>(dlg);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(fd->objectName(), QStringLiteral("SaveDialog1"));
    EXPECT_EQ(fd->windowTitle(), QStringLiteral("Exportar a Excel"));
    EXPECT_EQ(fd->acceptMode(), QFileDialog::AcceptSave);
    fd->selectFile(base);
    QMetaObject::invokeMethod(fd, "accept");
  });
  w.ExportToExcel();
  ASSERT_TRUE(QFile::exists(base + QStringLiteral(".xlsx")));
  EXPECT_EQ(LeerXlsx(base + QStringLiteral(".xlsx")).size(), 11);

  auto r2 = test::AlMostrarseModal([](QWidget* dlg) { dlg->close(); });
  w.ExportToExcel();  // cancelled: nothing happens
}

TEST_F(FormGenericListTest, PreviewRefreshAndGuardedSlots) {
  TListaPrueba w;
  QTextBrowser visor;
  w.ReloadPreview(&visor);
  EXPECT_EQ(visor.toPlainText(), QStringLiteral("Vista previa no disponible"));
  QTextCursor cursor(visor.document()->firstBlock());
  cursor.movePosition(QTextCursor::NextCharacter);
  EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);

  w.EstablecerLista(&FDatos);
  w.Refresca();
  EXPECT_EQ(FDatos.Aperturas, 1);
  EXPECT_EQ(FDatos.Refrescos, 0);
  w.Refresca();
  EXPECT_EQ(FDatos.Aperturas, 1);
  EXPECT_EQ(FDatos.Refrescos, 1);
  EXPECT_TRUE(w.Vista()->updatesEnabled());

  // A list whose filter fails: the click shows the message, nothing reaches the event loop.
  class TListaQueFalla : public TListaPrueba {
   public:
    void Filtrar() override { throw Exception(QStringLiteral("Filtro inválido")); }
  } falla;
  QTest::mouseClick(falla.findChild<QPushButton*>(QStringLiteral("btnFiltrar")), Qt::LeftButton);
  ASSERT_EQ(FGuion.Solicitudes().size(), 1);
  EXPECT_EQ(FGuion.Solicitudes().first().Contenido, QStringLiteral("Filtro inválido"));
  EXPECT_EQ(FGuion.Solicitudes().first().Icono, TIconoDialogo::Error);
}

}  // namespace
}  // namespace vorelin
