#pragma once
// Spreadsheet export of a list: a header row with the column captions, then one row per model
// row in the model's order, the given columns in the given order. Numbers are written as numbers,
// dates as dates, everything else as text. Written with libxlsxwriter (.xlsx).

#include <QList>
#include <QString>

class QAbstractItemModel;

namespace vorelin {

// Raises vorelin::Exception when the file cannot be written (a partial file is removed).
void ExportarXlsx(const QAbstractItemModel& Modelo, const QList<int>& Columnas, const QString& Archivo,
                  const QString& NombreHoja = QStringLiteral("Lista"));

}  // namespace vorelin
