/*
 * Builds the generic list window: a search bar, and a table that shows the data list's model
 * through a `TFiltroPalabras` proxy. Filtering, sorting, the saved column layout and the Excel
 * export all work on that proxy. As a result they see only the rows that pass the filter, in the
 * grid's current order. The column layout is saved on close to a per-window file in the
 * application data folder and restored by `restoreSettings`.
 */
#include "core/windows/FormGenericList.h"

#include "base/Exception.h"
#include "core/VorelinSetup.h"
#include "core/windows/DisposicionGrilla.h"
#include "core/windows/ExportarExcel.h"
#include "platform/dialogs/Dialogos.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace vorelin {

namespace {

// Re-enables a widget's painting when the scope ends, also on an exception.
class TSuspenderActualizacion {
 public:
  // The previous painting state is restored, not forced on, so nested suspensions leave the widget
  // as the outermost one found it.
  explicit TSuspenderActualizacion(QWidget* W) : FW(W), FAntes(W->updatesEnabled()) {
    FW->setUpdatesEnabled(false);
  }
  ~TSuspenderActualizacion() { FW->setUpdatesEnabled(FAntes); }
  TSuspenderActualizacion(const TSuspenderActualizacion&) = delete;
  TSuspenderActualizacion& operator=(const TSuspenderActualizacion&) = delete;

 private:
  QWidget* FW;
  bool FAntes;
};

}  // namespace

TFormGenericList::TFormGenericList(const QString& Nombre, QWidget* Parent) : QWidget(Parent) {
  setObjectName(Nombre);
  auto* exterior = new QVBoxLayout(this);
  exterior->setContentsMargins(0, 0, 0, 0);

  FRoot = new QFrame(this);
  FRoot->setObjectName(QStringLiteral("rootPanel"));
  FRoot->setFrameShape(QFrame::NoFrame);
  FRoot->setAutoFillBackground(true);
  QPalette blanco = FRoot->palette();
  blanco.setColor(QPalette::Window, Qt::white);
  FRoot->setPalette(blanco);
  exterior->addWidget(FRoot);
  auto* raiz = new QVBoxLayout(FRoot);
  raiz->setContentsMargins(0, 0, 0, 0);
  raiz->setSpacing(0);

  FBarra = new QGroupBox(FRoot);
  FBarra->setObjectName(QStringLiteral("panelSearchBar"));
  FBarra->setFixedHeight(37);
  auto* barra = new QHBoxLayout(FBarra);
  barra->setContentsMargins(6, 2, 6, 2);
  FEditFiltrar = new QLineEdit(FBarra);
  FEditFiltrar->setObjectName(QStringLiteral("editFiltrar"));
  FChkTodas = new QCheckBox(QStringLiteral("Todas las palabras"), FBarra);
  FChkTodas->setObjectName(QStringLiteral("chkTodasLasPalabras"));
  FChkTodas->setChecked(true);
  FBtnFiltrar = new QPushButton(QStringLiteral("Filtrar"), FBarra);
  FBtnFiltrar->setObjectName(QStringLiteral("btnFiltrar"));
  FBtnFiltrar->setDefault(true);
  barra->addWidget(FEditFiltrar, 1);
  barra->addWidget(FChkTodas);
  barra->addWidget(FBtnFiltrar);
  raiz->addWidget(FBarra);

  FGrid = new QFrame(FRoot);
  FGrid->setObjectName(QStringLiteral("mainGrid"));
  auto* grilla = new QVBoxLayout(FGrid);
  grilla->setContentsMargins(0, 0, 0, 0);
  FVista = new QTableView(FGrid);
  FVista->setObjectName(QStringLiteral("mainGridDBTableView1"));
  // The grid uses Calibri at the point size it already had.
  QFont calibri(QStringLiteral("Calibri"));
  calibri.setPointSizeF(FVista->font().pointSizeF());
  FVista->setFont(calibri);
  FVista->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FVista->setSelectionBehavior(QAbstractItemView::SelectRows);
  FVista->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FVista->setShowGrid(false);
  FVista->setDragEnabled(true);
  FVista->setDragDropMode(QAbstractItemView::DragOnly);
  FVista->setSortingEnabled(true);
  FVista->horizontalHeader()->setSectionsMovable(true);
  // An indicator of -1 leaves the grid unsorted, in the source model's row order.
  FVista->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  FVista->verticalHeader()->setVisible(false);
  grilla->addWidget(FVista);
  raiz->addWidget(FGrid, 1);

  // The proxy is owned by the window and stays the view's model for its lifetime; only its source
  // changes.
  FFiltro = new TFiltroPalabras(this);
  FFiltro->setObjectName(QStringLiteral("dsLista"));
  FVista->setModel(FFiltro);

  connect(FBtnFiltrar, &QPushButton::clicked, this, Protegido([this] { btnFiltrarClick(); }));
  connect(FEditFiltrar, &QLineEdit::returnPressed, this, Protegido([this] { btnFiltrarClick(); }));
}

TFormGenericList::~TFormGenericList() = default;

void TFormGenericList::EstablecerLista(IListaDatos* Lista) {
  FLista = Lista;
  // A null list detaches the source, so the grid shows nothing.
  FFiltro->setSourceModel(Lista ? Lista->Modelo() : nullptr);
}

void TFormGenericList::SetGlobalFilter(const QString& Texto) {
  FGlobalFilter = Texto;
  Filtrar();
}

// By default no action is offered, and perform ignores every action name.
bool TFormGenericList::can(const QString&) {
  return false;
}

void TFormGenericList::perform(const QString&) {}

void TFormGenericList::Refresca() {
  if (!FLista) return;
  // Painting is off while an open list refreshes and comes back on even if Refrescar throws; a
  // closed list is opened instead.
  if (FLista->Abierta()) {
    TSuspenderActualizacion suspender(FVista);
    FLista->Refrescar();
  } else {
    FLista->Abrir();
  }
}

// Keys come from the proxy, so only filtered rows are returned, in display order. If several
// columns share the field name, the last one is used. EditRole values that do not convert to an
// integer are skipped, so a row with an empty key adds nothing.
QList<qint64> TFormGenericList::ExportarListaSeleccion(const QString& DatasetFieldName) {
  QList<qint64> claves;
  const QAbstractItemModel* m = FVista->model();
  if (!m) return claves;
  int columna = -1;
  for (int c = 0; c < m->columnCount(); ++c)
    if (CampoDeColumna(*FVista, c) == DatasetFieldName) columna = c;
  if (columna < 0)
    throw Exception(QStringLiteral("La lista no tiene el campo %1").arg(DatasetFieldName.toHtmlEscaped()));
  for (int fila = 0; fila < m->rowCount(); ++fila) {
    bool ok = false;
    const qint64 clave = m->data(m->index(fila, columna), Qt::EditRole).toLongLong(&ok);
    if (ok) claves.append(clave);
  }
  return claves;
}

void TFormGenericList::ReloadPreview(QTextBrowser* Destino) {
  Preview(Destino);
}

void TFormGenericList::Preview(QTextBrowser* Destino) {
  if (Destino) Destino->setHtml(QStringLiteral("<b>Vista previa no disponible</b>"));
}

// For example "lista/ventas" becomes "lista_ventas.ini", while an empty name, "." and ".." all
// become "_.ini"; the file always stays directly inside the application data folder.
QString TFormGenericList::ArchivoDisposicion() const {
  // The component name comes from code; keep it a plain file name all the same.
  QString nombre = objectName();
  nombre.replace(QLatin1Char('/'), QLatin1Char('_'));
  if (nombre.isEmpty() || nombre == QStringLiteral(".") || nombre == QStringLiteral(".."))
    nombre = QStringLiteral("_");
  return QDir(GetAppDataFolderOrHalt()).filePath(nombre + QStringLiteral(".ini"));
}

void TFormGenericList::saveSettings() {
  // Raises the Exception from Escribir when the file cannot be written.
  TDisposicionGrilla::Capturar(*FVista).Escribir(ArchivoDisposicion());
}

void TFormGenericList::restoreSettings() {
  TDisposicionGrilla d;
  // A missing, malformed or other-version file leaves the grid as it is.
  if (d.Leer(ArchivoDisposicion())) d.Aplicar(*FVista);
}

void TFormGenericList::ApplyBestFit() {
  FVista->resizeColumnsToContents();
}

void TFormGenericList::ExportToExcel() {
  QFileDialog dlg(this, QStringLiteral("Exportar a Excel"));
  dlg.setObjectName(QStringLiteral("SaveDialog1"));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setDefaultSuffix(QStringLiteral("xlsx"));
  dlg.setNameFilters({QStringLiteral("Excel (*.xlsx)"), QStringLiteral("Todos los archivos (*)")});
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  ExportarAExcel(dlg.selectedFiles().first());
}

void TFormGenericList::ExportarAExcel(const QString& Archivo) {
  const QHeaderView* h = FVista->horizontalHeader();
  QList<int> columnas;
  // Columns are exported in the order the user sees them; hidden columns are left out.
  for (int visual = 0; visual < h->count(); ++visual) {
    const int logica = h->logicalIndex(visual);
    if (!h->isSectionHidden(logica)) columnas.append(logica);
  }
  ExportarXlsx(*FVista->model(), columnas, Archivo);
}

void TFormGenericList::closeEvent(QCloseEvent* Evento) {
  // The layout is saved before the base close handling runs.
  EjecutarProtegido([this] { saveSettings(); });
  QWidget::closeEvent(Evento);
}

void TFormGenericList::AplicarFiltroPalabras() {
  FFiltro->EstablecerFiltro(FEditFiltrar->text(), FChkTodas->isChecked(), FGlobalFilter);
}

void TFormGenericList::btnFiltrarClick() {
  Filtrar();
}

}  // namespace vorelin
