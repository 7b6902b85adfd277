#include "TADOIBQuery.h"

#include "EngineFailure.h"

#include "Database.h"
#include "EDatabaseError.h"
#include "PostgresReader.h"
#include "QtQueryCursor.h"
#include "RefinedStatement.h"
#include "SqlParameters.h"
#include "TDataSource.h"
#include "TdtmDBGeral.h"

#include <QLoggingCategory>
#include <QSqlError>

Q_LOGGING_CATEGORY(lcQuery, "erp.data.query")

namespace {

QString joined(const QStringList& lines) { return lines.join(QLatin1Char('\n')); }

bool hasText(const QStringList& lines) { return !joined(lines).trimmed().isEmpty(); }

}  // namespace

std::vector<TDataSet::Column> TQueryDataSet::openRows() {
  cursor_ = owner_->execute();
  rows_.clear();
  rowsRead_ = 0;
  atEnd_ = false;
  std::vector<Column> columns;
  for (const QueryCursor::Column& c : cursor_->columns()) columns.push_back({c.name, c.kind, c.size});
  return columns;
}

void TQueryDataSet::closeRows() {
  cursor_.reset();
  resumable_ = false;
  rows_.clear();
  rowsRead_ = 0;
  atEnd_ = true;
}

int TQueryDataSet::readRows(int n) {
  int read = 0;
  QVariantList row;
  if (!cursor_ && resumable_ && !atEnd_) {
    resumable_ = false;
    cursor_ = owner_->execute();
    for (int skipped = 0; skipped < rowsRead_; ++skipped)
      if (!cursor_->next(row)) {
        atEnd_ = true;
        break;
      }
  }
  while (read < n && !atEnd_) {
    if (!cursor_->next(row)) {
      atEnd_ = true;
      break;
    }
    if (keepsRows())
      rows_.push_back(std::move(row));
    else
      rows_.assign(1, std::move(row));
    row = QVariantList();
    ++rowsRead_;
    ++read;
  }
  return read;
}

QVariant TQueryDataSet::rowValue(int row, int column) const {
  const std::size_t index = keepsRows() ? static_cast<std::size_t>(row) : 0;
  if (index >= rows_.size()) return {};
  return rows_[index].value(column);
}

bool TQueryDataSet::canRefine() const { return owner_->canRefine(); }

void TQueryDataSet::refine(const DataSetRefinement& refinement) { owner_->refine(refinement); }

// The rows read stay; the engine's cursor goes now rather than at the next Close, since a part-read
// SQLite statement keeps every writer out of the file. Whoever reads on later gets the rest from
// the statement run again, past the rows already held (the order of a list is total: its key
// ends it).
void TQueryDataSet::finishReading() {
  if (atEnd_ || !cursor_) return;
  cursor_.reset();
  resumable_ = true;
}

bool TQueryDataSet::keepsRows() const { return !owner_->uniDirectional(); }

TQueryDataSet::TQueryDataSet(TADOIBQuery* owner) : TDataSet(nullptr), owner_(owner) {}

TADOIBQuery::TADOIBQuery(QObject* parent) : QObject(parent), query_(new TQueryDataSet(this)) {}

// The open cursor reads from the prepared statement: it goes first.
TADOIBQuery::~TADOIBQuery() { query_.reset(); }

void TADOIBQuery::setDataSource(TDataSource* source) { dataSource_ = source; }

void TADOIBQuery::refreshParams() {
  params_.setOwnerName(objectName());
  query_->setObjectName(objectName());
  for (const QStringList* text : {&sql_, &sqlOracle_, &sqlMssql_, &sqlIb_})
    for (const SqlParameterRef& ref : SqlParameters::find(joined(*text))) params_.add(ref.name);
}

TParams& TADOIBQuery::Params() {
  refreshParams();
  return params_;
}

TParam& TADOIBQuery::ParamByName(const QString& name) { return Params().ParamByName(name); }

void TADOIBQuery::Open() {
  refreshParams();
  query_->Open();
}

void TADOIBQuery::Close() {
  query_->Close();
  refinement_ = {};
}

bool TADOIBQuery::canRefine() const {
  try {
    return RefinedStatement::isRefinable(textFor(Database::dialect(connection())));
  } catch (const EDatabaseError&) {
    return false;
  }
}

void TADOIBQuery::refine(const DataSetRefinement& refinement) {
  if (refinement.text.contains(QChar(0)))
    throw EDatabaseError(
        QStringLiteral("%1: the searched text holds a null character, which the database does not accept").arg(objectName()),
        QStringLiteral("%1: o texto pesquisado contém um caractere nulo, que o banco de dados não aceita.").arg(objectName()));
  refreshParams();
  query_->Close();
  refinement_ = refinement;
  refinement_.text.truncate(RefinedStatement::kMaxTextLength);
  try {
    query_->Open();
  } catch (...) {
    refinement_ = {};
    throw;
  }
}

// Which text runs where. Firebird speaks InterBase's dialect and runs SQL_IB. SQLite and
// PostgreSQL have no slot of their own: they run the general text SQL, and where a query has
// none (qryValidProd) the Oracle text, whose only non-standard part, NVL, both databases
// provide: a function registered on each SQLite connection and a schema function on
// PostgreSQL (see Database::open and Schema). SQL_MSSQL never runs: there is no SQL Server here.
QString TADOIBQuery::textFor(SqlDialect dialect) const {
  switch (dialect) {
    case SqlDialect::InterBase:
      if (hasText(sqlIb_)) return joined(sqlIb_);
      return joined(sql_);
    case SqlDialect::SQLite:
    case SqlDialect::PostgreSQL:
      if (hasText(sql_)) return joined(sql_);
      return joined(sqlOracle_);
  }
  return joined(sql_);
}

QSqlDatabase TADOIBQuery::connection() const {
  if (connectionName_.isEmpty()) return dtmDBGeral().database();
  QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
  if (!db.isValid() || !db.isOpen())
    throw EDatabaseError(
        QStringLiteral("%1: the database connection %2 is not open").arg(objectName(), connectionName_),
        QStringLiteral("%1: a conexão %2 com o banco de dados não está aberta.").arg(objectName(), connectionName_));
  return db;
}

std::unique_ptr<QueryCursor> TADOIBQuery::execute() {
  QSqlDatabase db = connection();
  const SqlDialect dialect = Database::dialect(db);
  QString text = textFor(dialect);
  if (text.trimmed().isEmpty())
    throw EDatabaseError(QStringLiteral("%1: no SQL text for the %2 database").arg(objectName(), sqlDialectName(dialect)),
                         QStringLiteral("%1: não há texto SQL para o banco %2.").arg(objectName(), sqlDialectName(dialect)));
  if (!refinement_.isEmpty()) {
    std::optional<QString> refined;
    try {
      refined = RefinedStatement::build(text, dialect, refinement_);
    } catch (const EDatabaseError& e) {
      throw EDatabaseError(QStringLiteral("%1: %2").arg(objectName(), e.logText()),
                           QStringLiteral("%1: %2").arg(objectName(), e.userText()));
    }
    if (!refined)
      throw EDatabaseError(
          QStringLiteral("%1: the SQL text allows no search or sort on the database").arg(objectName()),
          QStringLiteral("%1: o texto SQL não permite pesquisar nem ordenar no banco de dados.").arg(objectName()));
    text = *refined;
  }

  // The drivers' own named binding differs per engine (and some reject a name used twice), so
  // every :NAME becomes a positional placeholder bound in the order of appearance.
  const bool serverCursor = dialect == SqlDialect::PostgreSQL && readsOnDemand();
  const PositionalSql positional = SqlParameters::toPositional(
      text,
      [&](const SqlParameterRef& ref) {
        const bool searched = ref.name.compare(RefinedStatement::kTextParameter, Qt::CaseInsensitive) == 0;
        const QString name = searched ? ref.name : params_.ParamByName(ref.name).Name();
        const QVariant value = searched ? QVariant(refinement_.text) : params_.ParamByName(ref.name).bindValue();
        if (value.metaType().id() == QMetaType::QString && value.toString().contains(QChar(0)))
          throw EDatabaseError(
              QStringLiteral("%1: the value of parameter %2 holds a null character, which the database does not accept")
                  .arg(objectName(), name),
              QStringLiteral("%1: o valor do parâmetro %2 contém um caractere nulo, que o banco de "
                             "dados não aceita.")
                  .arg(objectName(), name));
        return QVariantList{value};
      },
      serverCursor ? SqlParameters::Placeholder::Numbered : SqlParameters::Placeholder::QuestionMark);
  const QString& statement = positional.text;
  const QVariantList& values = positional.values;
  lastStatement_ = statement;

  if (serverCursor) {
    const QString key = (connectionName_.isEmpty() ? QLatin1String(TdtmDBGeral::kConnectionName) : connectionName_) +
                        QLatin1Char('#') + QString::number(connectionName_.isEmpty() ? dtmDBGeral().generation() : 0);
    if (!reader_ || readerKey_ != key) {
      reader_ = PostgresReader::forConnection(db, key);
      readerKey_ = key;
    }
    return reader_->open(statement, values, objectName());
  }

  const quint64 generation = connectionName_.isEmpty() ? dtmDBGeral().generation() : 0;
  bool ok = true;
  if (!prepared_ || statement != prepared_->lastQuery() || preparedConnection_ != connectionName_ ||
      preparedGeneration_ != generation) {
    prepared_ = std::make_unique<QSqlQuery>(db);
    // The data set keeps what it reads itself; the driver need not keep a second copy.
    prepared_->setForwardOnly(true);
    preparedConnection_ = connectionName_;
    preparedGeneration_ = generation;
    ok = prepared_->prepare(statement);
  }
  QSqlQuery* q = prepared_.get();
  if (ok) {
    for (qsizetype i = 0; i < values.size(); ++i) q->bindValue(static_cast<int>(i), values.at(i));
    ok = q->exec();
  }
  if (!ok) {
    const QSqlError error = q->lastError();
    const EngineFailure::Kind kind = EngineFailure::classify(q->driver(), error);
    prepared_.reset();
    qCWarning(lcQuery, "query %s failed on %s: %s", qUtf8Printable(objectName()), qUtf8Printable(sqlDialectName(dialect)),
              qUtf8Printable(error.text()));
    throw EDatabaseError(QStringLiteral("query %1 failed on %2: %3").arg(objectName(), sqlDialectName(dialect), error.text()),
                         EngineFailure::userText(QStringLiteral("Falha ao consultar o banco de dados da empresa"), kind));
  }
  return std::make_unique<QtQueryCursor>(*q, objectName());
}
