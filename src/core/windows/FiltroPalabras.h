#pragma once
// The word filter of the list windows: a row passes when its displayed texts contain every
// word (or, with "Todas las palabras" cleared, any word) of the filter text, case-insensitively,
// and every word of the program's global filter.

#include <QSortFilterProxyModel>
#include <QStringList>

namespace vorelin {

class TFiltroPalabras : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

  void EstablecerFiltro(const QString& Texto, bool TodasLasPalabras, const QString& Global = {});
  const QStringList& Palabras() const { return FPalabras; }

 protected:
  bool filterAcceptsRow(int Fila, const QModelIndex& Padre) const override;

 private:
  QStringList FPalabras;
  QStringList FGlobales;
  bool FTodas = true;
};

}  // namespace vorelin
