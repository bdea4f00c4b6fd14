#pragma once
// The data a report reads. A data set has a name (templates refer to it by that name), a
// number of records and a value per field name and record. Data sets belong to the host
// (the report module); a report keeps plain pointers to the ones registered with it.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace vorelin {

class IReportDataSet {
 public:
  virtual ~IReportDataSet() = default;
  virtual QString Name() const = 0;
  virtual int RecordCount() const = 0;
  // Whether the data set answers this field name (case as the data set decides).
  virtual bool HasField(const QString& field) const = 0;
  // The value of the field at the record (0-based). May raise: the report records the failure
  // as an error of the object that asked.
  virtual QVariant Value(const QString& field, int record) const = 0;
  // The field names offered to template authors; may be empty.
  virtual QStringList FieldNames() const { return {}; }
};

// A data set over rows held in memory; field names compare case-insensitively.
class TTableDataSet : public IReportDataSet {
 public:
  explicit TTableDataSet(QString name, QStringList fields = {}) : FName(std::move(name)), FFields(std::move(fields)) {}
  QString Name() const override { return FName; }
  int RecordCount() const override { return static_cast<int>(FRows.size()); }
  bool HasField(const QString& field) const override;
  QVariant Value(const QString& field, int record) const override;
  QStringList FieldNames() const override { return FFields; }

  void AddRow(const QVariantMap& row);
  void Clear() { FRows.clear(); }

 private:
  QString FName;
  QStringList FFields;
  QList<QVariantMap> FRows;
};

}  // namespace vorelin
