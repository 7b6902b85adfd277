// The server's SQLite file held under an exclusive lock by another writer across a call.
#include "FaultScreen.h"

#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// A writer that holds the whole database: BEGIN EXCLUSIVE keeps every reader out until it ends.
class ExclusiveWriter {
 public:
  virtual ~ExclusiveWriter() = default;
  // Empty when the lock is held, else why not.
  virtual QString take() = 0;
  virtual void release() = 0;
};

// Another connection of this process.
class WriterConnection : public ExclusiveWriter {
 public:
  explicit WriterConnection(const TestDatabases::TestDatabase& database)
      : db_(database.openConnection(QStringLiteral("exclusive-writer"))) {}
  ~WriterConnection() override {
    release();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("exclusive-writer"));
  }
  QString take() override {
    QSqlQuery q(db_);
    if (!q.exec(QStringLiteral("BEGIN EXCLUSIVE"))) return q.lastError().text();
    held_ = true;
    return {};
  }
  void release() override {
    if (held_) QSqlQuery(db_).exec(QStringLiteral("ROLLBACK"));
    held_ = false;
  }

 private:
  QSqlDatabase db_;
  bool held_ = false;
};

// The sqlite3 shell, another process.
class WriterProcess : public ExclusiveWriter {
 public:
  explicit WriterProcess(QString file) : file_(std::move(file)) {}
  ~WriterProcess() override { release(); }
  QString take() override {
    shell_.start(QStringLiteral("sqlite3"), {file_});
    if (!shell_.waitForStarted(5000)) return QStringLiteral("sqlite3 does not start: ") + shell_.errorString();
    shell_.write("BEGIN EXCLUSIVE;\nSELECT 'held';\n");
    QByteArray out;
    while (!out.contains("held") && shell_.waitForReadyRead(5000)) out += shell_.readAllStandardOutput();
    return out.contains("held") ? QString() : QString::fromLocal8Bit(shell_.readAllStandardError());
  }
  void release() override {
    if (shell_.state() == QProcess::NotRunning) return;
    shell_.write("ROLLBACK;\n.quit\n");
    shell_.closeWriteChannel();
    if (!shell_.waitForFinished(5000)) shell_.kill();
    shell_.waitForFinished(5000);
  }

 private:
  QString file_;
  QProcess shell_;
};

class DatabaseLock : public ScreenUnderFault {};

TEST_F(DatabaseLock, IsReportedAsALockWithinTheDeadlineAndTheNextCallAfterItWorks) {
  const struct Row {
    const char* name;
    Action action;
    bool otherProcess;
    bool firstCallOpensUnderTheLock;  // the server opens the connection of the call under the lock
  } rows[] = {
      {"another connection, lot check", Action::LotCheck, false, false},
      {"another connection, lot search", Action::LotSearch, false, false},
      {"another process, lot check", Action::LotCheck, true, false},
      {"another process, lot search", Action::LotSearch, true, false},
      {"another process, lot check opening the server's connection", Action::LotCheck, true, true},
  };
  const QString expected = QStringLiteral("o banco de dados está bloqueado por uma gravação em andamento em outra conexão");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Filters typed;
    ASSERT_NO_FATAL_FAILURE(typeFiltersAndSucceedOnce(row.action, &typed));

    // A fresh server opens the connection of its next client when the call comes.
    if (row.firstCallOpensUnderTheLock) {
      server_->stop();
      startServer();
    }
    std::unique_ptr<ExclusiveWriter> writer;
    if (row.otherProcess)
      writer = std::make_unique<WriterProcess>(database_->profile().file);
    else
      writer = std::make_unique<WriterConnection>(*database_);
    // The screen's look-ups, just used and still open, hold no lock on the file: the writer gets it.
    const QString notHeld = writer->take();
    ASSERT_TRUE(notHeld.isEmpty()) << notHeld.toStdString();
    Outcome outcome = run(row.action);
    expectRefused(outcome, expected, typed);

    writer->release();
    outcome = run(row.action);
    EXPECT_TRUE(outcome.produced) << outcome.shown.join(u'\n').toStdString();
    EXPECT_EQ(filters(), typed);
  }
}

}  // namespace
