#include "TADOIBQuery.h"

#include "Database.h"
#include "EDatabaseError.h"
#include "SqlParameters.h"
#include "TDataSource.h"
#include "TdtmDBGeral.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

Q_LOGGING_CATEGORY(lcQuery, "erp.data.query")

namespace {

FieldKind kindOf(const QSqlField& field) {
  switch (field.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float: return FieldKind::Float;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return FieldKind::Integer;
    case QMetaType::QDate:
    case QMetaType::QDateTime: return FieldKind::DateTime;
    default: return FieldKind::String;
  }
}

// Firebird hands a CHAR column back padded to its full byte width ("P" in CHAR(1) comes as
// "P   " under UTF8). Trailing blanks of a CHAR value carry no meaning in SQL, so they go.
constexpr int kFirebirdFixedText = 452;  // SQL_TEXT

bool isFirebirdFixedText(const QSqlDatabase& db, const QSqlField& field) {
  return Database::dialect(db) == SqlDialect::InterBase && (field.typeID() & ~1) == kFirebirdFixedText;
}

QVariant withoutPadding(const QVariant& v) {
  if (v.isNull() || v.metaType().id() != QMetaType::QString) return v;
  QString s = v.toString();
  qsizetype end = s.size();
  while (end > 0 && s.at(end - 1) == u' ') --end;
  s.truncate(end);
  return s;
}

QString joined(const QStringList& lines) { return lines.join(QLatin1Char('\n')); }

bool hasText(const QStringList& lines) { return !joined(lines).trimmed().isEmpty(); }

}  // namespace

std::vector<TDataSet::Column> TQueryDataSet::openRows() {
  cursor_ = owner_->execute();
  rows_.clear();
  rowsRead_ = 0;
  atEnd_ = false;
  std::vector<Column> columns;
  const QSqlRecord record = cursor_->record();
  paddedColumns_.assign(static_cast<std::size_t>(record.count()), false);
  for (int i = 0; i < record.count(); ++i) {
    const QSqlField f = record.field(i);
    columns.push_back({f.name(), kindOf(f), f.length() > 0 ? f.length() : 0});
    paddedColumns_[static_cast<std::size_t>(i)] = isFirebirdFixedText(owner_->connection(), f);
  }
  return columns;
}

void TQueryDataSet::closeRows() {
  cursor_.reset();
  rows_.clear();
  rowsRead_ = 0;
  atEnd_ = true;
}

int TQueryDataSet::readRows(int n) {
  int read = 0;
  while (read < n && !atEnd_) {
    if (!cursor_->next()) {
      atEnd_ = true;
      const QSqlError error = cursor_->lastError();
      if (error.isValid()) {
        qCWarning(lcQuery, "reading %s failed: %s", qUtf8Printable(owner_->objectName()), qUtf8Printable(error.text()));
        throw EDatabaseError(QStringLiteral("%1: falha ao ler o resultado: %2").arg(displayName(), error.text()));
      }
      break;
    }
    const int columns = cursor_->record().count();
    QVariantList row;
    row.reserve(columns);
    for (int c = 0; c < columns; ++c)
      row.append(paddedColumns_[static_cast<std::size_t>(c)] ? withoutPadding(cursor_->value(c)) : cursor_->value(c));
    if (keepsRows())
      rows_.push_back(std::move(row));
    else
      rows_.assign(1, std::move(row));
    ++rowsRead_;
    ++read;
  }
  if (atEnd_) cursor_->finish();  // frees the engine's cursor; the rows read stay
  return read;
}

QVariant TQueryDataSet::rowValue(int row, int column) const {
  const std::size_t index = keepsRows() ? static_cast<std::size_t>(row) : 0;
  if (index >= rows_.size()) return {};
  return rows_[index].value(column);
}

bool TQueryDataSet::keepsRows() const { return !owner_->uniDirectional(); }

TQueryDataSet::TQueryDataSet(TADOIBQuery* owner) : TDataSet(nullptr), owner_(owner) {}

TADOIBQuery::TADOIBQuery(QObject* parent)
    : QObject(parent), query_(new TQueryDataSet(this)) {}

TADOIBQuery::~TADOIBQuery() = default;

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

void TADOIBQuery::Close() { query_->Close(); }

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
    throw EDatabaseError(QStringLiteral("%1: a conexão %2 com o banco de dados não está aberta.")
                             .arg(objectName(), connectionName_));
  return db;
}

std::unique_ptr<QSqlQuery> TADOIBQuery::execute() {
  QSqlDatabase db = connection();
  const SqlDialect dialect = Database::dialect(db);
  const QString text = textFor(dialect);
  if (text.trimmed().isEmpty())
    throw EDatabaseError(QStringLiteral("%1: não há texto SQL para o banco %2.").arg(objectName(), sqlDialectName(dialect)));

  // The drivers' own named binding differs per engine (and some reject a name used twice), so
  // every :NAME becomes a positional placeholder bound in the order of appearance.
  QString statement;
  QVariantList values;
  qsizetype from = 0;
  for (const SqlParameterRef& ref : SqlParameters::find(text)) {
    const TParam& param = params_.ParamByName(ref.name);
    const QVariant value = param.bindValue();
    if (value.metaType().id() == QMetaType::QString && value.toString().contains(QChar(0)))
      throw EDatabaseError(QStringLiteral("%1: o valor do parâmetro %2 contém um caractere nulo, que o banco de "
                                          "dados não aceita.")
                               .arg(objectName(), param.Name()));
    statement += QStringView(text).mid(from, ref.offset - from);
    statement += QLatin1Char('?');
    values.append(value);
    from = ref.offset + ref.length;
  }
  statement += QStringView(text).mid(from);
  lastStatement_ = statement;

  auto q = std::make_unique<QSqlQuery>(db);
  // The data set keeps what it reads itself; the driver need not keep a second copy.
  q->setForwardOnly(true);
  bool ok = q->prepare(statement);
  if (ok) {
    for (const QVariant& v : values) q->addBindValue(v);
    ok = q->exec();
  }
  if (!ok) {
    const QString reason = q->lastError().text();
    qCWarning(lcQuery, "query %s failed on %s: %s", qUtf8Printable(objectName()), qUtf8Printable(sqlDialectName(dialect)),
              qUtf8Printable(reason));
    throw EDatabaseError(QStringLiteral("%1: falha ao consultar o banco de dados: %2").arg(objectName(), reason));
  }
  return q;
}
