// The server's SQLite file taken away, never there, or made read-only.
#include "FaultScreen.h"

#include <QFileInfo>
#include <QProcess>

namespace {

class DatabaseFile : public ScreenUnderFault {
 protected:
  QString file() const { return database_->profile().file; }
  QString awayFile() const { return file() + QStringLiteral(".fora"); }
};

TEST_F(DatabaseFile, MissingIsReportedWithoutItsPathAndARestoredFileIsReadAgain) {
  enum class Fault { RemovedWhileServing, MissingAtStart };
  const struct Row {
    const char* name;
    Action action;
    Fault fault;
    const char* expected;
  } rows[] = {
      {"removed before the lot check", Action::LotCheck, Fault::RemovedWhileServing, "o arquivo não existe"},
      {"removed before the lot search", Action::LotSearch, Fault::RemovedWhileServing, "o arquivo não existe"},
      {"removed before the ABC curve", Action::AbcCurve, Fault::RemovedWhileServing, "o arquivo não existe"},
      // The server will not start without its database: the user learns it is not there.
      {"missing when the server starts", Action::LotCheck, Fault::MissingAtStart, "não responde: conexão recusada"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Filters typed;
    ASSERT_NO_FATAL_FAILURE(typeFiltersAndSucceedOnce(row.action, &typed));

    if (row.fault == Fault::MissingAtStart) server_->stop();
    ASSERT_TRUE(QFile::rename(file(), awayFile()));
    if (row.fault == Fault::MissingAtStart) {
      EXPECT_THROW(startServer(), std::runtime_error);
      EXPECT_NE(server_->log().indexOf(u"the file does not exist"), -1) << server_->log().toStdString();
    }
    Outcome outcome = run(row.action);
    if (row.fault == Fault::RemovedWhileServing) {
      // The user learns which database, never where the server keeps it.
      EXPECT_EQ(outcome.message.indexOf(file()), -1) << "the message names the server's file";
      EXPECT_NE(outcome.message.indexOf(u"banco de dados SQLite da empresa"), -1) << outcome.message.toStdString();
    }
    expectRefused(outcome, QString::fromUtf8(row.expected), typed);

    // Put back as a restore would: a copy, a new file at the old path.
    ASSERT_TRUE(QFile::copy(awayFile(), file()));
    ASSERT_TRUE(QFile::remove(awayFile()));
    if (row.fault == Fault::MissingAtStart) startServer();
    outcome = run(row.action);
    EXPECT_TRUE(outcome.produced) << outcome.shown.join(u'\n').toStdString();
    EXPECT_EQ(filters(), typed);
  }
}

// Root writes through file permissions, so the immutable attribute stands for a read-only file:
// no one may open it for writing.
class Immutable {
 public:
  explicit Immutable(QStringList paths) : paths_(std::move(paths)) {
    for (const QString& path : paths_) {
      QProcess chattr;
      chattr.start(QStringLiteral("chattr"), {QStringLiteral("+i"), path});
      if (!chattr.waitForFinished(5000) || chattr.exitStatus() != QProcess::NormalExit || chattr.exitCode() != 0) {
        failure_ = QStringLiteral("chattr +i %1: %2").arg(path, QString::fromLocal8Bit(chattr.readAllStandardError()).trimmed());
        if (chattr.error() == QProcess::FailedToStart) failure_ = QStringLiteral("chattr is not installed (e2fsprogs)");
        return;
      }
      set_ << path;
    }
  }
  ~Immutable() {
    for (const QString& path : set_) QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  const QString& failure() const { return failure_; }

 private:
  QStringList paths_, set_;
  QString failure_;
};

// What we found: SQLite opens a file it may not write read-only by itself, and the server only
// reads, so every call simply works; the folder need not be writable either, as long as no hot
// journal is left to roll back.
TEST_F(DatabaseFile, ReadOnlyServesEveryReadingCall) {
  const struct Row {
    const char* name;
    Action action;
    bool folderToo;
    bool restartServer;
  } rows[] = {
      {"file read-only under a running server, lot check", Action::LotCheck, false, false},
      {"file read-only under a running server, ABC curve", Action::AbcCurve, false, false},
      {"file read-only when the server starts, lot search", Action::LotSearch, false, true},
      {"file and folder read-only when the server starts, ABC curve", Action::AbcCurve, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Filters typed;
    ASSERT_NO_FATAL_FAILURE(typeFiltersAndSucceedOnce(row.action, &typed));
    if (row.restartServer) server_->stop();
    QStringList paths{file()};
    if (row.folderToo) paths << QFileInfo(file()).absolutePath();
    const Immutable readOnly(paths);
    if (!readOnly.failure().isEmpty())
      GTEST_SKIP() << "cannot make the file read-only here: " << readOnly.failure().toStdString();
    {
      QFile probe(file());
      ASSERT_FALSE(probe.open(QIODevice::ReadWrite)) << "the file must refuse writing, to root too";
    }
    if (row.restartServer) startServer();
    const Outcome outcome = run(row.action);
    EXPECT_TRUE(outcome.produced) << outcome.shown.join(u'\n').toStdString();
    EXPECT_EQ(outcome.message, QString());
    EXPECT_EQ(filters(), typed);
  }
}

}  // namespace
