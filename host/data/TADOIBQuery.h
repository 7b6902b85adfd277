#pragma once

#include "QueryCursor.h"
#include "SqlDialect.h"
#include "TDataSet.h"
#include "TParam.h"

#include <QObject>
#include <QPointer>
#include <QSqlQuery>
#include <QStringList>

#include <memory>
#include <vector>

class TADOIBQuery;
#include "TDataSource.h"

// The rows of a TADOIBQuery: what data sources show. It reads from the database only as far as
// someone looks (a list asks for the rows it shows), and keeps what it read, or with
// uniDirectional only the newest row, for results too large to hold.
class TQueryDataSet : public TDataSet {
  Q_OBJECT

 public:
  TADOIBQuery& query() const { return *owner_; }
  bool canRefine() const override;
  void refine(const DataSetRefinement& refinement) override;
  void finishReading() override;

 protected:
  std::vector<Column> openRows() override;
  void closeRows() override;
  int rowsRead() const override { return rowsRead_; }
  bool allRowsRead() const override { return atEnd_; }
  int readRows(int n) override;
  QVariant rowValue(int row, int column) const override;
  bool keepsRows() const override;

 private:
  friend class TADOIBQuery;
  explicit TQueryDataSet(TADOIBQuery* owner);

  TADOIBQuery* owner_;
  std::unique_ptr<QueryCursor> cursor_;
  std::vector<QVariantList> rows_;  // every row read, or only the newest one
  int rowsRead_ = 0;
  bool atEnd_ = true;
  bool resumable_ = false;  // the cursor was let go before the end (finishReading)
};

// A query on the company database with one SQL text per dialect. The text of the connection's
// dialect runs where it is present, else the general text (see textFor). Named parameters
// (:NAME) are bound as parameters; the same name may appear several times.
class TADOIBQuery : public QObject {
  Q_OBJECT

 public:
  explicit TADOIBQuery(QObject* parent = nullptr);
  ~TADOIBQuery() override;

  QStringList& SQL() { return sql_; }
  QStringList& SQL_ORACLE() { return sqlOracle_; }
  QStringList& SQL_MSSQL() { return sqlMssql_; }
  QStringList& SQL_IB() { return sqlIb_; }
  const QStringList& SQL() const { return sql_; }
  const QStringList& SQL_ORACLE() const { return sqlOracle_; }
  const QStringList& SQL_MSSQL() const { return sqlMssql_; }
  const QStringList& SQL_IB() const { return sqlIb_; }

  // The parameters of all four texts, declared ftString until told otherwise.
  TParams& Params();
  TParam& ParamByName(const QString& name);

  void Open();
  // Also forgets a search list's refinement.
  void Close();
  bool Active() const { return query_->Active(); }

  // A search list's refinement, written into the text of the connection's dialect
  // (RefinedStatement); kept until Close. canRefine: that text has the plain form it needs.
  bool canRefine() const;
  void refine(const DataSetRefinement& refinement);
  const DataSetRefinement& refinement() const { return refinement_; }
  bool IsEmpty() const { return query_->IsEmpty(); }
  TQueryDataSet& Query() const { return *query_; }

  TDataSource* DataSource() const { return dataSource_; }
  void setDataSource(TDataSource* source);

  // The connection by name; empty (the default) is the host's shared connection, dtmDBGeral.
  const QString& connectionName() const { return connectionName_; }
  void setConnectionName(const QString& name) { connectionName_ = name; }

  bool uniDirectional() const { return uniDirectional_; }
  void setUniDirectional(bool on) { uniDirectional_ = on; }

  // A query that feeds a data source (a list) or reads uni-directionally may meet a large result:
  // it reads on demand. A look-up reads its answer at once. The difference shows on PostgreSQL,
  // where on-demand reading goes through a server-side cursor (PostgresReader).
  bool readsOnDemand() const { return uniDirectional_ || dataSource_; }

  // The text that runs on a dialect, as written (with its :NAME parameters).
  QString textFor(SqlDialect dialect) const;
  // The statement as the driver last received it (positional placeholders) and its values.
  const QString& lastStatement() const { return lastStatement_; }

 private:
  friend class TQueryDataSet;
  std::unique_ptr<QueryCursor> execute();
  QSqlDatabase connection() const;
  void refreshParams();

  QStringList sql_, sqlOracle_, sqlMssql_, sqlIb_;
  TParams params_;
  std::unique_ptr<TQueryDataSet> query_;
  QPointer<TDataSource> dataSource_;
  QString connectionName_;
  bool uniDirectional_ = false;
  QString lastStatement_;
  DataSetRefinement refinement_;

  // The statement stays prepared between openings: a look-up repeated with new values costs the
  // engine one execution, not a parse and a plan each time.
  std::unique_ptr<QSqlQuery> prepared_;
  QString preparedConnection_;
  quint64 preparedGeneration_ = 0;
  std::shared_ptr<class PostgresReader> reader_;
  QString readerKey_;
};
