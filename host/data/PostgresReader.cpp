/*
 * Runs queries as server-side cursors over a libpq session and hands their rows out one at a time.
 * PostgresReader::open declares a cursor, whose object then fetches batches and converts each
 * value from text to a QVariant. The cursors of a reader share its session, its transaction and
 * the count openCursors_: the first one begins the transaction and the last one closed commits it.
 * Each cursor holds a shared pointer to its reader, so the session outlives them. Readers are
 * found again through a map kept per thread.
 */
#include "PostgresReader.h"

#include "EDatabaseError.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <libpq-fe.h>

#include <map>

Q_DECLARE_LOGGING_CATEGORY(lcQuery)

namespace {

// The batch size also tells where a result ends: a shorter batch is the last. 450 rows come as
// 200, 200 and 50 with no further fetch; 400 rows need a third fetch, which comes back empty.
constexpr int kFetchRows = 200;

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Type identifiers of the built-in types, fixed in PostgreSQL's catalog.
enum PgType : Oid {
  kBool = 16,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kFloat4 = 700,
  kFloat8 = 701,
  kNumeric = 1700,
  kVarchar = 1043,
  kBpchar = 1042,
  kDate = 1082,
  kTimestamp = 1114,
  kTimestampTz = 1184,
};

FieldKind kindOf(Oid type) {
  switch (type) {
    case kInt8:
    case kInt2:
    case kInt4: return FieldKind::Integer;
    case kFloat4:
    case kFloat8:
    case kNumeric: return FieldKind::Float;
    case kDate:
    case kTimestamp:
    case kTimestampTz: return FieldKind::DateTime;
    default: return FieldKind::String;
  }
}

QVariant valueOf(const PGresult* r, int row, int column) {
  const Oid type = PQftype(r, column);
  // A null still carries a type chosen by the column's kind, so the caller gets a typed null and
  // not an untyped QVariant. Timestamps share the kind of dates, hence their nulls are typed
  // QDate.
  if (PQgetisnull(r, row, column)) {
    switch (kindOf(type)) {
      case FieldKind::Integer: return QVariant(QMetaType::fromType<qlonglong>());
      case FieldKind::Float: return QVariant(QMetaType::fromType<double>());
      case FieldKind::DateTime: return QVariant(QMetaType::fromType<QDate>());
      case FieldKind::String: return QVariant(QMetaType::fromType<QString>());
    }
  }
  const char* text = PQgetvalue(r, row, column);
  switch (type) {
    case kBool: return text[0] == 't';
    case kInt8:
    case kInt2:
    case kInt4: return QByteArray(text).toLongLong();
    case kFloat4:
    case kFloat8:
    case kNumeric: return QByteArray(text).toDouble();
    case kDate: return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
    case kTimestamp:
    // The first 19 characters end at the seconds, so a fraction or zone offset is dropped:
    // "2024-03-05 14:07:09.25+00" is read as 2024-03-05T14:07:09, in local time.
    case kTimestampTz: return QDateTime::fromString(QString::fromLatin1(text).left(19).replace(u' ', u'T'), Qt::ISODate);
    default: return QString::fromUtf8(text, PQgetlength(r, row, column));
  }
}

// Values go as text and the server infers their types from the statement, as it does for the
// untyped literals Qt's driver sends.
QByteArray textOf(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::QDate: return v.toDate().toString(Qt::ISODate).toLatin1();
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
    // Seventeen significant digits are enough for a double to come back from its text unchanged.
    case QMetaType::Double: return QByteArray::number(v.toDouble(), 'g', 17);
    default: return v.toString().toUtf8();
  }
}

// A libpq connection must not be used by two threads at once, so each thread has its own map. The
// weak pointers keep no session open: it ends when its last user lets go.
std::map<QString, std::weak_ptr<PostgresReader>>& readersOfThisThread() {
  thread_local std::map<QString, std::weak_ptr<PostgresReader>> readers;
  return readers;
}

}  // namespace

class PostgresCursor final : public QueryCursor {
 public:
  PostgresCursor(std::shared_ptr<PostgresReader> reader, QByteArray name, QString ownerName)
      : reader_(std::move(reader)), name_(std::move(name)), ownerName_(std::move(ownerName)), batch_(nullptr, &PQclear) {
    // The first batch is read here because names and types of the columns come from it, even when
    // it has no rows. If this throws, the destructor does not run, but fetch has already closed
    // the cursor.
    fetch();
    for (int c = 0; c < PQnfields(batch_.get()); ++c) {
      const Oid type = PQftype(batch_.get(), c);
      const int modifier = PQfmod(batch_.get(), c);
      // The type modifier of a sized text column is its length plus 4, so varchar(40) reports 44
      // and gives 40. An unlimited varchar reports -1 and gives 0, meaning no size.
      const int size = (type == kVarchar || type == kBpchar) && modifier > 4 ? modifier - 4 : 0;
      columns_.push_back({QString::fromUtf8(PQfname(batch_.get(), c)), kindOf(type), size});
    }
  }
  ~PostgresCursor() override { close(); }
  PostgresCursor(const PostgresCursor&) = delete;
  PostgresCursor& operator=(const PostgresCursor&) = delete;

  std::vector<Column> columns() const override { return columns_; }

  bool next(QVariantList& row) override {
    // After the end or a failed fetch the cursor stays closed, and further calls return false
    // without asking the server.
    if (!open_) return false;
    if (index_ >= PQntuples(batch_.get())) {
      if (PQntuples(batch_.get()) < kFetchRows) {
        close();  // the result is exhausted: free the server's cursor now
        return false;
      }
      fetch();
      if (PQntuples(batch_.get()) == 0) {
        close();
        return false;
      }
    }
    row.clear();
    const int columns = PQnfields(batch_.get());
    row.reserve(columns);
    for (int c = 0; c < columns; ++c) row.append(valueOf(batch_.get(), index_, c));
    ++index_;
    return true;
  }

 private:
  void fetch() {
    const QByteArray sql = "FETCH FORWARD " + QByteArray::number(kFetchRows) + " FROM " + name_;
    batch_.reset(PQexec(reader_->connection_, sql.constData()));
    index_ = 0;
    if (PQresultStatus(batch_.get()) != PGRES_TUPLES_OK) {
      const QString reason = QString::fromUtf8(PQresultErrorMessage(batch_.get())).trimmed();
      close();
      qCWarning(lcQuery, "reading %s failed on PostgreSQL: %s", qUtf8Printable(ownerName_), qUtf8Printable(reason));
      throw EDatabaseError(QStringLiteral("reading the result of a company database query failed"),
                           QStringLiteral("Falha ao ler o resultado da consulta ao banco de dados da empresa."));
    }
  }

  void close() {
    if (!open_) return;
    // Cleared before the reader is told, so that the destructor, running after an exhausted
    // result, does not lower the reader's count a second time.
    open_ = false;
    reader_->cursorClosed(name_);
  }

  std::shared_ptr<PostgresReader> reader_;
  QByteArray name_;
  QString ownerName_;
  Result batch_;
  std::vector<Column> columns_;
  int index_ = 0;
  bool open_ = true;
};

std::shared_ptr<PostgresReader> PostgresReader::forConnection(const QSqlDatabase& db, const QString& key) {
  auto& readers = readersOfThisThread();
  // A key seen for the first time gives an empty entry, whose lock yields null. A session known to
  // be broken is replaced in the map, while cursors still holding the old reader keep it until
  // they are destroyed. PQstatus reports the last known state and does not contact the server.
  if (auto existing = readers[key].lock()) {
    if (PQstatus(existing->connection_) == CONNECTION_OK) return existing;
  }
  // These byte arrays must stay alive as named variables until the connection call returns, since
  // values holds pointers into them. A port that is unset, zero or negative becomes 5432.
  const QByteArray host = db.hostName().toUtf8(), port = QByteArray::number(db.port() > 0 ? db.port() : 5432),
                   name = db.databaseName().toUtf8(), user = db.userName().toUtf8(), password = db.password().toUtf8();
  const char* keywords[] = {"host", "port", "dbname", "user", "password", "connect_timeout", "application_name", nullptr};
  const char* values[] = {host.constData(),  port.constData(), name.constData(), user.constData(), password.constData(), "5",
                          "erp-list-reader", nullptr};
  pg_conn* connection = PQconnectdbParams(keywords, values, 0);
  if (PQstatus(connection) != CONNECTION_OK) {
    const QString reason = QString::fromUtf8(PQerrorMessage(connection)).trimmed();
    // libpq hands back a connection object even when connecting fails, so it has to be freed here,
    // after its error text is copied.
    PQfinish(connection);
    throw EDatabaseError(
        QStringLiteral("cannot open the reading session of database %1: %2").arg(db.databaseName(), reason),
        QStringLiteral("Não foi possível abrir a sessão de leitura do banco de dados %1: %2").arg(db.databaseName(), reason));
  }
  // valueOf decodes text as UTF-8 and textOf encodes it so, which the session must match before
  // its first query.
  PQsetClientEncoding(connection, "UTF8");
  std::shared_ptr<PostgresReader> reader(new PostgresReader(connection));
  readers[key] = reader;
  return reader;
}

PostgresReader::~PostgresReader() { PQfinish(connection_); }

void PostgresReader::run(const char* sql, const QString& ownerName) {
  Result r(PQexec(connection_, sql), &PQclear);
  if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
    qCWarning(lcQuery, "query %s failed on PostgreSQL: %s", qUtf8Printable(ownerName),
              qUtf8Printable(QString::fromUtf8(PQresultErrorMessage(r.get())).trimmed()));
    throw EDatabaseError(QStringLiteral("a company database query failed"),
                         QStringLiteral("Falha ao consultar o banco de dados da empresa."));
  }
}

std::unique_ptr<QueryCursor> PostgresReader::open(const QString& statement, const QVariantList& values,
                                                  const QString& ownerName) {
  // A failed statement spoils the whole transaction; a savepoint keeps the other open lists alive.
  run(openCursors_ == 0 ? "BEGIN READ ONLY" : "SAVEPOINT erp_list", ownerName);
  const QByteArray name = "erp_list_" + QByteArray::number(++serial_);
  const QByteArray sql = "DECLARE " + name + " NO SCROLL CURSOR FOR " + statement.toUtf8();
  // Owns the bytes that pointers refers to, and so must live until PQexecParams returns.
  std::vector<QByteArray> texts;
  std::vector<const char*> pointers;
  texts.reserve(static_cast<std::size_t>(values.size()));
  for (const QVariant& v : values) {
    const bool null = v.isNull();
    texts.push_back(null ? QByteArray() : textOf(v));
    // libpq takes a null pointer as SQL NULL; an empty text goes as a pointer to an empty string
    // and stays distinct from it.
    pointers.push_back(null ? nullptr : texts.back().constData());
  }
  Result declared(PQexecParams(connection_, sql.constData(), static_cast<int>(pointers.size()), nullptr, pointers.data(), nullptr,
                               nullptr, 0),
                  &PQclear);
  if (PQresultStatus(declared.get()) != PGRES_COMMAND_OK) {
    const QString reason = QString::fromUtf8(PQresultErrorMessage(declared.get())).trimmed();
    qCWarning(lcQuery, "query %s failed on PostgreSQL: %s", qUtf8Printable(ownerName), qUtf8Printable(reason));
    if (openCursors_ == 0)
      PQclear(PQexec(connection_, "ROLLBACK"));
    else
      PQclear(PQexec(connection_, "ROLLBACK TO SAVEPOINT erp_list"));
    throw EDatabaseError(QStringLiteral("a company database query failed"),
                         QStringLiteral("Falha ao consultar o banco de dados da empresa."));
  }
  if (openCursors_ > 0) run("RELEASE SAVEPOINT erp_list", ownerName);
  // Counted before the cursor object exists, because its constructor fetches and a failure there
  // calls cursorClosed, which takes one off again. A failed DECLARE leaves the count as it was.
  ++openCursors_;
  return std::make_unique<PostgresCursor>(shared_from_this(), name, ownerName);
}

// The server's answers are dropped unchecked, so a failing CLOSE or COMMIT throws nothing; this
// also runs from the cursor's destructor. At zero the transaction ends, and the next open begins a
// new one.
void PostgresReader::cursorClosed(const QByteArray& name) {
  PQclear(PQexec(connection_, ("CLOSE " + name).constData()));
  if (--openCursors_ == 0) PQclear(PQexec(connection_, "COMMIT"));
}
