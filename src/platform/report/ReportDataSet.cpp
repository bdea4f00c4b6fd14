/*
 * Implements the in-memory table data set. Rows are stored as maps, and the field list grows with
 * the keys of each added row. Lookups match field names without regard to case.
 */
#include "platform/report/ReportDataSet.h"

namespace vorelin {

bool TTableDataSet::HasField(const QString& field) const {
  return FFields.contains(field, Qt::CaseInsensitive);
}

void TTableDataSet::AddRow(const QVariantMap& row) {
  for (auto it = row.cbegin(); it != row.cend(); ++it)
    if (!FFields.contains(it.key(), Qt::CaseInsensitive)) FFields.append(it.key());
  FRows.append(row);
}

QVariant TTableDataSet::Value(const QString& field, int record) const {
  if (record < 0 || record >= FRows.size()) return {};
  const QVariantMap& row = FRows.at(record);
  for (auto it = row.cbegin(); it != row.cend(); ++it)
    if (it.key().compare(field, Qt::CaseInsensitive) == 0) return it.value();
  return {};
}

}  // namespace vorelin
