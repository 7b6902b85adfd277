// What one unprivileged peer could once do to everyone else, against the real server process,
// as one table. Every row: while and after it, a legitimate client is served within its
// deadline, the server's memory comes back near where it was, and the database is unchanged.
#include "CheckResultServ.h"
#include "Database.h"
#include "ENetError.h"
#include "HostileBytes.h"
#include "HostilePeer.h"
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <csignal>
#include <functional>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using TestDatabases::Engine;
using namespace HostileBytes;

namespace {
// The server's limit, from which the floods take their size: 40 idle peers, about 80 silent ones,
// 38 callers.
constexpr int kMaxConnections = 40;
constexpr int kDeadlineMs = 5000;
constexpr quint64 kCallId = 7;
constexpr qsizetype kFrameCap = 8 * 1024 * 1024;
// The bytes the server may buffer over all connections: 4 x 8 MiB = 32 MiB, room for four frames
// of the cap.
constexpr qsizetype kFrameBudget = 4 * kFrameCap;
constexpr int kSessions = 4;
// A log line is cut at 512 characters, time stamp and "...[cut]" aside.
constexpr qsizetype kMaxLogLineChars = 600;
const QString kModule = QStringLiteral("MAV71400.rdmProducaoGeral");
// As in the hostile input table: glibc's arenas keep some of what many threads freed.
constexpr qint64 kRssSlackBytes = 24 * 1024 * 1024;
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer holds freed memory in quarantine, so resident size stays high there even
// without a leak.
constexpr bool kResidentSizeTellsLeaks = false;
#else
constexpr bool kResidentSizeTellsLeaks = true;
#endif

TDateTime day(int y, int m, int d) { return DateTimeConv::fromDate(QDate(y, m, d)); }

// The defaults leave every bound open and select all branches, which gives 13 rows on the fixture.
// A row changes just the field it is about, so a different answer comes from that field.
struct CurveArgs {
  OleVariant startFrom = OleVariant::date(0);
  QString allBranches = QStringLiteral("T"), branches, allCompletion = QStringLiteral("T");
  QString processingBranch = QStringLiteral("0001");
};

// The arguments are taken by value because three of them go by reference: NetArg::ref needs
// variables that live through the call, and the caller's copy stays as it was.
OleVariant callCurve(TNetConnection& link, CurveArgs a) {
  return link.AppServer().call(
      QStringLiteral("GetCurvaQtde"),
      {NetArg::value(a.startFrom), NetArg::value(OleVariant::date(0)), NetArg::value(OleVariant(QString())),
       NetArg::value(OleVariant(QString())), NetArg::ref(a.allBranches), NetArg::ref(a.branches), NetArg::ref(a.allCompletion),
       NetArg::value(OleVariant::date(0)), NetArg::value(OleVariant::date(0)), NetArg::value(OleVariant(a.processingBranch))});
}

OleVariant callLot(TNetConnection& link, QString branches, const QString& lot = QStringLiteral("L1"), const QString& all = {}) {
  return link.AppServer().call(QStringLiteral("GetLote"),
                               {NetArg::ref(branches), NetArg::value(OleVariant(lot)), NetArg::value(OleVariant(all))});
}

// The rows of an answer, or its fault's text.
QString answerOf(const std::function<OleVariant()>& call) {
  // Every result becomes one string, so a test can compare it whole: "rows=13" for data, "fault:
  // ..." for an error value in the answer, "link: ..." for an ENetError.
  try {
    const OleVariant answer = call();
    if (answer.isError()) return QStringLiteral("fault: ") + answer.errorMessage();
    return QStringLiteral("rows=%1").arg(Consiste::CheckResultServ(answer, false, 0).rowCount);
  } catch (const ENetError& e) {
    return QStringLiteral("link: ") + e.userText();
  }
}

// Holds one server process over its own fixture database, with limits low enough for a few dozen
// peers to reach. The digest is taken before the test's first client call; the memory baseline is
// set later by the test itself, after its warm-up.
class Probes : public testing::Test {
 protected:
  void SetUp() override {
    ERP_SKIP_UNLESS_ENGINE(Engine::SQLite);
    database_ = fixtureDatabase(Engine::SQLite);
    // All peers come from the same loopback address, so the limit per address (1000) is set far
    // above the total (40); otherwise a flood could meet the wrong limit first.
    server_ =
        std::make_unique<AppServerProcess>(database_->profile(), AppServerProcess::Options{.deadlineMs = kDeadlineMs,
                                                                                           .maxConnections = kMaxConnections,
                                                                                           .maxFrameBytes = kFrameCap,
                                                                                           .maxConnectionsPerAddress = 1000,
                                                                                           .databaseSessions = kSessions,
                                                                                           .maxBufferedBytes = kFrameBudget});
    server_->start();
    digest_ = digest();
  }
  void TearDown() override {
    // TearDown runs even when SetUp skipped the test, and then there is no server to ask for a
    // log.
    if (HasFailure() && server_) std::cerr << "--- server log\n" << server_->log().right(20000).toStdString();
  }

  QByteArray digest() const {
    QSqlDatabase db = database_->openConnection(QStringLiteral("probe-digest"));
    const QByteArray d = TestDatabases::contentDigest(db);
    // The handle lets go of the connection before it is closed by name, since Qt warns when a
    // connection is removed while a QSqlDatabase still refers to it.
    db = QSqlDatabase();
    Database::close(QStringLiteral("probe-digest"));
    return d;
  }

  // A new client, as the screen is: a lot check within the deadline, the right answer.
  QString legitimateProblem() {
    // The clock starts before the link is made, so time spent waiting for a free slot counts
    // against the deadline too. An empty string means no problem.
    QElapsedTimer clock;
    clock.start();
    auto link = linkTo(server_->port(), kDeadlineMs);
    const QString answer = answerOf([&] { return callLot(*link, QStringLiteral("T")); });
    if (answer != u"rows=3") return answer;
    if (clock.elapsed() > kDeadlineMs) return QStringLiteral("served after %1 ms").arg(clock.elapsed());
    return {};
  }

  void expectAfterRow() {
    EXPECT_TRUE(server_->running()) << "the server is gone";
    EXPECT_EQ(legitimateProblem(), QString());
    if (kResidentSizeTellsLeaks) {
      // Memory may fall only after the row's connections have ended on the server, so the size is
      // polled for up to 12 s and the last value judged. With a baseline of 50 MiB, 74 MiB still
      // passes.
      const QDeadlineTimer deadline(12000);
      qint64 resident = server_->residentBytes();
      while (resident > baseline_ + kRssSlackBytes && !deadline.hasExpired()) {
        QThread::msleep(200);
        resident = server_->residentBytes();
      }
      EXPECT_LE(resident, baseline_ + kRssSlackBytes)
          << "resident " << resident / 1024 << " KiB, baseline " << baseline_ / 1024 << " KiB";
    }
    EXPECT_EQ(digest(), digest_) << "the database changed";
  }

  // The Hello is sent but its answer is not read: on return a peer may not be welcomed yet, and
  // the Welcome is still the first message it will observe. Destroying the vector aborts the
  // connections.
  std::vector<std::unique_ptr<HostilePeer>> peers(int count, bool introduced) {
    std::vector<std::unique_ptr<HostilePeer>> all;
    for (int i = 0; i < count; ++i) {
      all.push_back(std::make_unique<HostilePeer>(server_->port()));
      if (introduced) all.back()->send(frame(hello(kModule)));
    }
    return all;
  }

  std::unique_ptr<TestDatabases::TestDatabase> database_;
  std::unique_ptr<AppServerProcess> server_;
  QByteArray digest_;
  qint64 baseline_ = 0;
};

struct Probe {
  const char* name;
  // Runs the probe; a legitimate client is tried while it holds, through served().
  std::function<void(const std::function<void()>& served)> act;
};
}  // namespace

TEST_F(Probes, NoPeerLocksOthersOutCrashesTheServerOrForgesItsLog) {
  auto link = linkTo(server_->port(), kDeadlineMs);
  auto served = [this] { EXPECT_EQ(legitimateProblem(), QString()) << "a legitimate client while the probe holds"; };
  // The rows run in this order against one server process, so each one meets whatever state the
  // row before left behind; expectAfterRow() checks that state in between.
  const std::vector<Probe> probes{
      {"idle flood: every slot taken by peers that introduced themselves and then say nothing",
       [&](auto served) {
         auto idle = peers(kMaxConnections, true);
         // Gives the server time to read the Hellos, so that the slots are held by introduced
         // peers when the new client arrives. The peers live until the row ends, and the second
         // check needs a slot of its own again.
         QThread::msleep(300);
         served();
         served();
       }},
      {"pre-Hello flood: silent connections, opened again as soon as they are closed",
       [&](auto served) {
         std::atomic<bool> stop{false};
         std::thread flooder([&] {
           std::vector<std::unique_ptr<HostilePeer>> silent;
           while (!stop) {
             silent.push_back(std::make_unique<HostilePeer>(server_->port()));
             // Dropping the oldest aborts its connection, so about 80 stay open, twice the
             // server's limit, while new ones keep arriving.
             if (silent.size() > 2 * kMaxConnections) silent.erase(silent.begin());
             QThread::msleep(2);
           }
         });
         // At one connection per 2 ms at the fastest, up to about 250 have been tried by the first
         // check, far more than the 40 slots.
         QThread::msleep(500);
         for (int i = 0; i < 10; ++i) served();
         stop = true;
         // The thread uses the flag by reference, so it has to end before the row's variables do.
         flooder.join();
       }},
      {"session exhaustion: many more calls at once than database sessions",
       [&](auto served) {
         std::vector<std::thread> callers;
         std::atomic<int> right{0};
         // Two slots stay free, for the test's own link and for the new client of served(): 38 + 1
         // + 1 = 40. The row is thus about sessions, not about connections.
         for (int i = 0; i < kMaxConnections - 2; ++i)
           callers.emplace_back([&] {
             auto own = linkTo(server_->port(), kDeadlineMs);
             for (int c = 0; c < 5; ++c)
               if (answerOf([&] { return callCurve(*own, {}); }) == u"rows=13") ++right;
           });
         served();
         for (auto& t : callers) t.join();
         // All 38 x 5 = 190 calls must bring the full 13 rows: a call that finds every session
         // busy has to wait its turn, and a refusal counts as a failure.
         EXPECT_EQ(right, (kMaxConnections - 2) * 5);
         EXPECT_NE(server_->log().indexOf(QStringLiteral("%1 database sessions").arg(kSessions)), -1);
       }},
      {"memory flood: peers that each begin a frame of the cap and stall",
       [&](auto served) {
         auto flood = peers(8, true);
         // The header declares the whole frame, but at least 960 bytes of it are never sent (the
         // text alone is the cap less 64, the cut is at the cap less 1024). The server can
         // therefore neither finish the frame nor refuse it for its length.
         const QByteArray big = frame(getLote(kCallId, QString(kFrameCap - 64, u'X'))).left(kFrameCap - 1024);
         int refused = 0;
         for (auto& peer : flood) {
           // Taken out first, so that the later observation holds only what the server says to the
           // unfinished frame.
           peer->observe(200, [](const Wire::Message&) { return true; });  // the Welcome
           peer->send(big);
         }
         for (auto& peer : flood) {
           const auto seen = peer->observe(300);
           if (!seen.messages.empty() && faultOf(seen.messages.back()) &&
               faultOf(seen.messages.back())->message.contains(u"sem memória livre"))
             ++refused;
         }
         // The budget has room for 32 / 8 = 4 such frames, so at least 8 - 4 = 4 peers must be
         // turned away. More refusals are allowed.
         EXPECT_GE(refused, 8 - int(kFrameBudget / kFrameCap));
         // Measured while the peers still stall. The bound is 32 + 24 = 56 MiB over the baseline,
         // which eight frames held in full, nearly 64 MiB, would exceed.
         if (kResidentSizeTellsLeaks) EXPECT_LE(server_->residentBytes(), baseline_ + kFrameBudget + kRssSlackBytes);
         served();
       }},
      {"a branch list of 100,000 codes",
       [&](auto served) {
         QStringList codes;
         // The codes run from "0000" to "4999", twenty times over. Even without the duplicates
         // there are 5,000, so the limit of 1000 is passed whichever way the list is counted.
         for (int i = 0; i < 100000; ++i) codes << QString::number(i % 5000).rightJustified(4, u'0');
         QElapsedTimer clock;
         clock.start();
         EXPECT_EQ(answerOf([&] { return callLot(*link, codes.join(u',')); }),
                   QStringLiteral("fault: A lista de filiais contém mais de 1000 filiais, o limite."));
         // The second covers the sending of about 500 KB as well, which leaves no time for work on
         // each code before the refusal.
         EXPECT_LT(clock.elapsed(), 1000);
         served();
       }},
      {"the database file copied over in place while clients read it",
       [&](auto served) {
         const QString file = database_->profile().file;
         QFile original(file);
         ASSERT_TRUE(original.open(QIODevice::ReadOnly));
         // Read once, before the first truncation, so that every round writes back the same
         // content and the digest after the row can match.
         const QByteArray bytes = original.readAll();
         original.close();
         std::atomic<bool> stop{false};
         std::atomic<int> failures{0}, calls{0};
         std::thread reader([&] {
           auto own = linkTo(server_->port(), kDeadlineMs);
           while (!stop) {
             const QString answer = answerOf([&] { return callCurve(*own, {}); });
             ++calls;
             // A refusal is allowed while the file is incomplete, but its text must not give away
             // the file's path, a query's name or the database's own wording.
             if (answer != u"rows=13") {
               ++failures;
               EXPECT_EQ(answer.indexOf(file), -1) << "a fault names the server's file: " << answer.toStdString();
               EXPECT_EQ(answer.indexOf(u"qry"), -1) << answer.toStdString();
               EXPECT_EQ(answer.indexOf(u"malformed"), -1) << answer.toStdString();
             }
           }
         });
         for (int round = 0; round < 20; ++round) {
           // As cp does: the same file truncated, then written again.
           QFile live(file);
           // Truncating in place keeps the same inode, so a server that has the file open sees the
           // change, unlike with a rename over it. The file is incomplete for at least 10 ms of
           // each round.
           ASSERT_TRUE(live.open(QIODevice::WriteOnly | QIODevice::Truncate));
           QThread::msleep(5);
           live.write(bytes.left(bytes.size() / 2));
           QThread::msleep(5);
           live.write(bytes.mid(bytes.size() / 2));
           live.close();
           QThread::msleep(20);
         }
         stop = true;
         reader.join();
         EXPECT_TRUE(server_->running()) << "the server died while its file was rewritten";
         EXPECT_GT(calls, 0);
         // The refusals are only printed, because how many calls meet a half-written file depends
         // on timing.
         std::cout << "in-place copies: " << calls << " curve calls, " << failures
                   << " refused while the file was half written\n";
         served();
       }},
      {"a start date in the year 10000",
       [&](auto served) {
         CurveArgs args;
         args.startFrom = OleVariant::date(DateTimeConv::fromDate(QDate(10000, 1, 1)));
         EXPECT_EQ(answerOf([&] { return callCurve(*link, args); }),
                   QStringLiteral("fault: A data do argumento 1 de GetCurvaQtde está fora dos anos 1 a 9999."));
         // The day just before the refused one: it passes the check and merely finds no order,
         // which places the limit exactly between the two.
         args.startFrom = OleVariant::date(day(9999, 12, 31));
         EXPECT_EQ(answerOf([&] { return callCurve(*link, args); }), QStringLiteral("rows=0"));
         served();
       }},
      {"\"T\" where GetCurvaQtde takes a branch list or the processing branch",
       [&](auto served) {
         // With the all-branches flag cleared, the list decides. "T" there has to be read as a
         // branch code, which matches nothing, and not as a wildcard.
         CurveArgs listT;
         listT.allBranches.clear();
         listT.branches = QStringLiteral("T");
         EXPECT_EQ(answerOf([&] { return callCurve(*link, listT); }), QStringLiteral("rows=0"));
         CurveArgs processingT;
         processingT.allBranches.clear();
         processingT.processingBranch = QStringLiteral("T");
         EXPECT_EQ(answerOf([&] { return callCurve(*link, processingT); }), QStringLiteral("rows=0"));
         // The processing branch is one code and not a list: "0001,0002" must match nothing,
         // although "0001" alone finds rows.
         CurveArgs twoAsOne = processingT;
         twoAsOne.processingBranch = QStringLiteral("0001,0002");
         EXPECT_EQ(answerOf([&] { return callCurve(*link, twoAsOne); }), QStringLiteral("rows=0"));
         // The control for the zeros above: the same cleared flag with a real branch gives 4 rows,
         // so those zeros come from the values.
         CurveArgs processing = processingT;
         processing.processingBranch = QStringLiteral("0001");
         EXPECT_EQ(answerOf([&] { return callCurve(*link, processing); }), QStringLiteral("rows=4"));
         // GetLote keeps "T" for every branch.
         EXPECT_EQ(answerOf([&] { return callLot(*link, QStringLiteral("T")); }), QStringLiteral("rows=3"));
         served();
       }},
      {"log forging: line ends, escapes and a megabyte in names and values",
       [&](auto served) {
         // The text after the line end imitates a complete log line with time stamp and connection
         // number, and the escape sequence would colour a terminal.
         const QString forged = QStringLiteral("GetLote\n2026-12-18T00:00:00.000Z conn=1 FORGED ok\x1b[31m");
         auto peer = std::make_unique<HostilePeer>(server_->port());
         peer->send(frame(hello(kModule)));
         peer->send(frame(call(kCallId, forged, {})));
         peer->send(
             frame(call(kCallId + 1, "GetLote",
                        {argument(1, variantText(QStringLiteral("T"))), argument(0, variantText(QStringLiteral("ARGVALUE-1234"))),
                         argument(0, variantText(QString(1024 * 1024, u'V') + QStringLiteral("\nFORGED")))})));
         // Waits for the fault of the second call, id 8, so that the server has dealt with both
         // calls before its log is read.
         peer->observe(3000, [](const Wire::Message& m) { return faultOf(m) && faultOf(m)->id == kCallId + 1; });
         // The server name travels in the Hello, so forging it takes a connection of its own.
         auto nameForger = std::make_unique<HostilePeer>(server_->port());
         nameForger->send(frame(hello(QStringLiteral("X\nFORGED\r"))));
         nameForger->observe(3000);
         const QString log = server_->log();
         for (const QString& line : log.split(u'\n')) {
           // This finds forged text that starts a bare line. The forged method name brings its own
           // "conn=" and would pass here; the search for its escaped form below covers it.
           EXPECT_FALSE(line.contains(u"FORGED") && !line.contains(u"conn="))
               << "a forged line: " << line.left(200).toStdString();
           EXPECT_LE(line.size(), kMaxLogLineChars) << line.left(200).toStdString();
         }
         EXPECT_EQ(log.indexOf(u'\x1b'), -1) << "a raw escape reached the log";
         EXPECT_EQ(log.indexOf(u"ARGVALUE-1234"), -1) << "an argument value reached the log";
         EXPECT_EQ(log.indexOf(u"VVVVVVVV"), -1) << "an argument value reached the log";
         EXPECT_NE(log.indexOf(u"\\x0a2026-12-18T00:00:00.000Z conn=1 FORGED ok\\x1b[31m"), -1)
             << "the forged name is not shown escaped";
         served();
       }},
  };

  ASSERT_EQ(legitimateProblem(), QString());
  // The rows' own peers and sessions, once, so that the baseline holds the threads' arenas.
  { auto warm = peers(kMaxConnections - 2, true); }
  // The warm-up peers were aborted at the end of their block; the pause lets the server finish
  // with them before its size is taken.
  QThread::msleep(500);
  baseline_ = server_->residentBytes();
  for (const Probe& probe : probes) {
    SCOPED_TRACE(probe.name);
    probe.act(served);
    expectAfterRow();
    // A failed ASSERT inside a row leaves only that row's function, so the loop has to stop by
    // itself. After a failed EXPECT the remaining rows still run.
    if (HasFatalFailure()) break;
  }
}

// A reader of the server's log that never reads: the calls go on as fast, the server does not
// grow, the lines it could not write are counted, and SIGTERM still ends it within a second.
TEST_F(Probes, ALogReaderThatNeverReadsBlocksNothingAndStopsNothing) {
  int logPipe[2];
  ASSERT_EQ(::pipe(logPipe), 0);
  QProcess server;
  server.setProgram(AppServerProcess::binaryPath());
  QTemporaryDir dir;
  const QString settings = dir.filePath(QStringLiteral("appserver.ini"));
  {
    // The block ends before the server starts because QSettings writes the file at the latest in
    // its destructor.
    QSettings s(settings, QSettings::IniFormat);
    // Port 0 lets the system choose a free port; the number is read from the server's output
    // below.
    s.setValue(QStringLiteral("Server/Port"), 0);
    s.setValue(QStringLiteral("Database/Engine"), QStringLiteral("sqlite"));
    s.setValue(QStringLiteral("Database/File"), database_->profile().file);
  }
  server.setArguments({QStringLiteral("--settings"), settings});
  const int writeEnd = logPipe[1];
  // Runs in the child just before exec and replaces the stderr pipe that QProcess made, which the
  // waits on this process would otherwise drain. The descriptor is captured by value.
  server.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDERR_FILENO); });
  server.start();
  ASSERT_TRUE(server.waitForStarted(5000));
  ::close(logPipe[1]);
  QString out;
  const QDeadlineTimer ready(20000);
  while (!out.contains(u"listening on") && !ready.hasExpired()) {
    server.waitForReadyRead(100);
    out += QString::fromUtf8(server.readAllStandardOutput());
  }
  // Takes what follows the last colon: output ending in ":40123" gives 40123. Text that is no
  // number gives 0, which the next line rejects.
  const quint16 port = static_cast<quint16>(out.section(u':', -1).trimmed().toUInt());
  ASSERT_GT(port, 0) << out.toStdString();

  auto link = linkTo(port, kDeadlineMs);
  auto resident = [&] {
    QFile status(QStringLiteral("/proc/%1/status").arg(server.processId()));
    status.open(QIODevice::ReadOnly);
    // RssAnon leaves out file-backed pages, such as the program's code. The value is in kB:
    // "RssAnon: 5120 kB" gives 5120 x 1024 = 5,242,880 bytes.
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("RssAnon:")) return line.mid(8).trimmed().split(' ').constFirst().toLongLong() * 1024;
    return qint64(0);
  };
  // Calls of the same kind before the first measurement, so that memory the server takes once for
  // this client is not counted as growth.
  for (int i = 0; i < 200; ++i) answerOf([&] { return link->AppServer().call(QStringLiteral("GetNada"), {}); });
  const qint64 before = resident();
  QElapsedTimer clock;
  clock.start();
  // Lines enough to fill the pipe and the writer's queue many times over.
  const QString longName = QString(300, u'M');
  // A Linux pipe holds 64 KiB by default, so 20,000 lines overrun it at just four bytes a line.
  // The answers are ignored; what counts is that each call returns.
  for (int i = 0; i < 20000; ++i) answerOf([&] { return link->AppServer().call(longName, {}); });
  const qint64 spentMs = clock.elapsed();
  EXPECT_EQ(answerOf([&] { return callLot(*link, QStringLiteral("T")); }), QStringLiteral("rows=3"));
  if (kResidentSizeTellsLeaks) EXPECT_LE(resident(), before + 8 * 1024 * 1024) << "the log grows the server when nobody reads it";
  std::cout << "20000 calls in " << spentMs << " ms with the log reader stalled\n";

  clock.restart();
  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  // Waits longer than the second allowed, so that a slow end is still measured and reported with
  // its time.
  EXPECT_TRUE(server.waitForFinished(3000));
  EXPECT_LT(clock.elapsed(), 1000) << "SIGTERM took " << clock.elapsed() << " ms";
  if (server.state() != QProcess::NotRunning) server.kill();
  // What was written says how many lines were dropped.
  ::fcntl(logPipe[0], F_SETFL, O_NONBLOCK);
  // The pipe is read only now, because reading it earlier would have given the stalled log writer
  // room again.
  QByteArray log;
  char buffer[65536];
  // Stops at the end of the pipe or, since the descriptor no longer blocks, as soon as nothing is
  // left, even if some process still held the write end.
  for (ssize_t n; (n = ::read(logPipe[0], buffer, sizeof buffer)) > 0;) log.append(buffer, n);
  ::close(logPipe[0]);
  EXPECT_GT(log.size(), 0);
}
