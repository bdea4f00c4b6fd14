/*
 * Splits the filter text and the global filter into whitespace-separated words, then tests each
 * source row against them. A row's displayed texts are joined and searched without regard to case.
 * Every global word is required. The filter words must all match, or just one when
 * TodasLasPalabras is false.
 */
#include "core/windows/FiltroPalabras.h"

#include <QRegularExpression>

#include <algorithm>

namespace vorelin {

namespace {

QStringList PalabrasDe(const QString& Texto) {
  static const QRegularExpression blancos(QStringLiteral("\\s+"));
  return Texto.split(blancos, Qt::SkipEmptyParts);
}

}  // namespace

void TFiltroPalabras::EstablecerFiltro(const QString& Texto, bool TodasLasPalabras, const QString& Global) {
  FPalabras = PalabrasDe(Texto);
  FGlobales = PalabrasDe(Global);
  FTodas = TodasLasPalabras;
  invalidateFilter();
}

bool TFiltroPalabras::filterAcceptsRow(int Fila, const QModelIndex& Padre) const {
  if (FPalabras.isEmpty() && FGlobales.isEmpty()) return true;
  const QAbstractItemModel* m = sourceModel();
  QString texto;
  // A tab follows each cell, and words never contain whitespace, so a word cannot match across the
  // boundary of two cells.
  for (int col = 0; col < m->columnCount(Padre); ++col) {
    texto += m->data(m->index(Fila, col, Padre), Qt::DisplayRole).toString();
    texto += QLatin1Char('\t');
  }
  auto contiene = [&](const QString& p) { return texto.contains(p, Qt::CaseInsensitive); };
  for (const QString& p : FGlobales)
    if (!contiene(p)) return false;
  // With only global words set, passing them is enough.
  if (FPalabras.isEmpty()) return true;
  if (FTodas) return std::all_of(FPalabras.begin(), FPalabras.end(), contiene);
  return std::any_of(FPalabras.begin(), FPalabras.end(), contiene);
}

}  // namespace vorelin
