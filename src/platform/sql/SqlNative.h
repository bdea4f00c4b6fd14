#pragma once
// The MariaDB client library behind TSqlConnection and TSqlQuery. Private to this layer: no
// header outside src/platform/sql includes it.

#include "platform/sql/SqlConnection.h"

#include <mysql.h>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>

#include <vector>

namespace vorelin {

// One column of a result: its name, the value type the layer returns, and how it is fetched.
struct TSqlColumn {
  QString Name;
  QByteArray NameUtf8;  // as the server sent it
  enum_field_types Type = MYSQL_TYPE_NULL;
  unsigned Flags = 0;
  unsigned Charset = 0;
  QMetaType::Type ValueType = QMetaType::QString;
};

// The columns of a result and their positions by name (as given, and in lower case).
struct TSqlColumns {
  std::vector<TSqlColumn> List;
  QHash<QString, int> Index;

  void assign(const MYSQL_FIELD* fields, unsigned count);
  int find(const QString& name) const;
  bool sameAs(const MYSQL_FIELD* fields, unsigned count) const;
};

// A statement prepared on one session. Its result columns are resolved once and reused by
// every execution.
class TSqlPrepared {
 public:
  explicit TSqlPrepared(MYSQL_STMT* stmt) : Stmt(stmt) {}
  ~TSqlPrepared();
  TSqlPrepared(const TSqlPrepared&) = delete;
  TSqlPrepared& operator=(const TSqlPrepared&) = delete;

  MYSQL_STMT* Stmt;
  int Generation = -1;
  TSqlColumns Columns;
  bool ColumnsKnown = false;
};

// The failure of the last call on the session or on a statement. `sent` says whether the
// request had been handed to the server when it failed.
TSqlFailure SqlFailureOf(MYSQL* mysql, bool sent);
TSqlFailure SqlFailureOf(MYSQL_STMT* stmt, bool sent);

// The value of one text-protocol field.
QVariant SqlTextValue(const TSqlColumn& column, const char* data, unsigned long length);

}  // namespace vorelin
