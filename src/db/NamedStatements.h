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

// The main document list (the statement of adqOmniList_ over the documents of the year
// :year_period), narrowed to the documents the company issued (:rut) and further to those of
// one user (:usuario_id, which implies the first). Composed from constant fragments only.
QString SentenciaListaDocumentos(bool SoloEmisor, bool SoloUsuario);

// The custom-field report: the distinct field names (in definition order), and the issued
// documents of :dtfrom to :dtto for :rutemisor with one column campo_1 … campo_n per name,
// the name of column i bound as :campo_i.
QString NombresCamposPersonalizadosSql();
QString SentenciaReporteCamposPersonalizados(int CantidadCampos);

// A query on `conn` for a name that holds exactly one statement.
std::unique_ptr<TSqlQuery> NewNamedQuery(TSqlConnection& conn, const QString& name);
// A statement list on `conn` for any name.
std::unique_ptr<TSqlStatementList> NewNamedStatementList(TSqlConnection& conn, const QString& name);

}  // namespace vorelin
