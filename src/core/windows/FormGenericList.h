#pragma once
// Base of the list windows the main window embeds as tabs (documents, companies, products,
// receipts, exchanges): a read-only grid over the list's data set with a word filter, a
// spreadsheet export, a saved column layout, and named operations (`can`/`perform`) through
// which the main window drives the active list without knowing its class.
//
// Object names: "rootPanel", "panelSearchBar", "editFiltrar", "chkTodasLasPalabras",
// "btnFiltrar", "mainGrid" (the frame of the grid), "mainGridDBTableView1" (the QTableView),
// "dsLista" (the filter model between the data set and the view), "SaveDialog1".

#include "core/windows/FiltroPalabras.h"

#include <QList>
#include <QString>
#include <QWidget>

class QAbstractItemModel;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTableView;
class QTextBrowser;

namespace vorelin {

// The kind of object a list shows.
enum TVorelinContext { pcNone, pcDocumento, pcDTE, pcEmpresa, pcProducto };

// The data set behind a list: a model that can be opened and refreshed (a query, a store's
// result). The field name of a column is its header's UserRole data, else its caption.
class IListaDatos {
 public:
  virtual ~IListaDatos() = default;
  virtual QAbstractItemModel* Modelo() = 0;
  virtual bool Abierta() const = 0;
  virtual void Abrir() = 0;
  virtual void Refrescar() = 0;
};

class TFormGenericList : public QWidget {
 public:
  // Nombre is the window component's name: objectName and the name of its layout file.
  explicit TFormGenericList(const QString& Nombre, QWidget* Parent = nullptr);
  ~TFormGenericList() override;

  // The data set (not owned); null detaches the grid.
  void EstablecerLista(IListaDatos* Lista);
  IListaDatos* Lista() const { return FLista; }

  const QString& GlobalFilter() const { return FGlobalFilter; }
  // Stores the text, then filters again.
  virtual void SetGlobalFilter(const QString& Texto);
  virtual TVorelinContext Contexto() const { return pcNone; }
  virtual bool canPrint() = 0;
  virtual bool can(const QString& OperationName);
  // Refreshes the data set with the grid's updates suspended, or opens it when closed.
  virtual void Refresca();
  // The integer field of every row the view shows now, in display order; rows whose field does
  // not read as an integer are skipped. The view's current row is left where it was.
  virtual QList<qint64> ExportarListaSeleccion(const QString& DatasetFieldName);
  virtual void perform(const QString& OperationName);
  virtual void Print() = 0;
  virtual void ReloadPreview(QTextBrowser* Destino);
  virtual void Preview(QTextBrowser* Destino);
  // Nothing here: each list filters its grid from editFiltrar, chkTodasLasPalabras and
  // GlobalFilter (AplicarFiltroPalabras does the usual word filter).
  virtual void Filtrar() {}

  // Column layout of the grid in the layout file: saved anew at close, restored on opening.
  void saveSettings();
  void restoreSettings();
  void ApplyBestFit();
  // Asks for a file ("Exportar a Excel") and exports the grid to it.
  void ExportToExcel();
  // Exports the rows the grid shows (all of them, in display order, visible columns in their
  // visual order) to Archivo as .xlsx; raises vorelin::Exception on failure.
  void ExportarAExcel(const QString& Archivo);
  // The layout file: the base folder, the window component's name and ".ini".
  QString ArchivoDisposicion() const;

  QTableView* Vista() const { return FVista; }
  TFiltroPalabras* FiltroLista() const { return FFiltro; }
  QLineEdit* EditFiltrar() const { return FEditFiltrar; }
  QCheckBox* ChkTodasLasPalabras() const { return FChkTodas; }

 protected:
  void closeEvent(QCloseEvent* Evento) override;
  // The usual word filter over the displayed texts of every column.
  void AplicarFiltroPalabras();

 private:
  void btnFiltrarClick();

  QString FGlobalFilter;
  IListaDatos* FLista = nullptr;
  QFrame* FRoot = nullptr;
  QGroupBox* FBarra = nullptr;
  QLineEdit* FEditFiltrar = nullptr;
  QCheckBox* FChkTodas = nullptr;
  QPushButton* FBtnFiltrar = nullptr;
  QFrame* FGrid = nullptr;
  QTableView* FVista = nullptr;
  TFiltroPalabras* FFiltro = nullptr;
};

}  // namespace vorelin
