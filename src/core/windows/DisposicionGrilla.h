#pragma once
// The saved column layout of a list grid: per column (identified by its field name) its
// position, width and visibility, and the sort column with its direction. Stored in a small
// text file of our own, recreated atomically at each save; filters are never stored.

#include <QList>
#include <QString>

class QTableView;

namespace vorelin {

struct TColumnaGrilla {
  QString Campo;
  int Posicion = 0;  // visual index
  int Ancho = 0;
  bool Visible = true;
  bool operator==(const TColumnaGrilla&) const = default;
};

struct TDisposicionGrilla {
  QList<TColumnaGrilla> Columnas;
  QString OrdenarPor;  // field name; empty: not sorted
  bool Descendente = false;

  // Reads the file; false (and an empty layout) when it is missing or unreadable.
  [[nodiscard]] bool Leer(const QString& Archivo);
  // Writes the file anew (QSaveFile, mode 0600); raises vorelin::Exception when it cannot.
  void Escribir(const QString& Archivo) const;

  // The layout a grid shows now, and the layout applied to a grid: columns are matched by
  // field name; columns the grid does not have are ignored and none is created or deleted.
  static TDisposicionGrilla Capturar(const QTableView& Vista);
  void Aplicar(QTableView& Vista) const;
};

// The field name of a model column: the header's UserRole data, else its display text.
QString CampoDeColumna(const QTableView& Vista, int Columna);

}  // namespace vorelin
