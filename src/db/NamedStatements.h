#pragma once
// The program's SQL: every named query (adq…), command (adc…) and table (adt…) of the main
// data module as constant text. Stores and windows find a statement by its name, set its
// named parameters and run it on the connection they work on. A name that holds several
// statements runs them as a statement list (one prepare each), never as one batch.

#include "platform/sql/SqlQuery.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace vorelin {

enum class TNamedStatementKind { Query, Command, Table };

struct TNamedStatement {
  QString Name;
  TNamedStatementKind Kind;
  QStringList Statements;  // one or more statements, run in order
};

// Every named statement, in the order of the registry.
const std::vector<TNamedStatement>& NamedStatements();
// The statement of that name; raises when the name is unknown.
const TNamedStatement& NamedStatement(const QString& name);

// A query on `conn` for a name that holds exactly one statement.
std::unique_ptr<TSqlQuery> NewNamedQuery(TSqlConnection& conn, const QString& name);
// A statement list on `conn` for any name.
std::unique_ptr<TSqlStatementList> NewNamedStatementList(TSqlConnection& conn, const QString& name);

}  // namespace vorelin
