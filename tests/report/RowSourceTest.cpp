/*
 * Compares two sources of report rows and checks the spool that keeps rows on disk. One statement
 * runs through the Qt driver and again through SQLite's own handle taken from the same connection;
 * field names and cells must agree, and both must refuse the same faulty texts. The spool test
 * writes rows, reads them back from the start and from a marked offset, then shortens the file and
 * expects the reader to throw. Both parts compare rows with one helper that keeps null and empty
 * texts apart. The database lives in a temporary folder made anew for each test.
 */
#include "Database.h"
#include "ReportError.h"
#include "ReportTestKit.h"
#include "RowSpool.h"
#include "SqlRowSource.h"
#include "SqliteRowSource.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every kind of value SQLite hands over, the same text in consecutive rows, and every kind of
// parameter the statements bind.
const QString kValues = QStringLiteral(
    "WITH V(K, T, N, D, B) AS (VALUES"
    " (1, 'Filial São Paulo', 10, '2024-02-29', X'C3A9'),"
    " (2, 'Filial São Paulo', 2.5, '2024-03-01 10:30:00', NULL),"
    " (3, '', NULL, 'não é data', X''),"
    " (4, '', '  7,5 ', NULL, X'41'),"
    " (5, 'Ω; \"aspas\"', ' 12.25 ', '2024-13-01', NULL),"
    " (6, 'Ω; \"aspas\"', 9007199254740993, 45000, NULL))"
    " SELECT K, T, N, D, B, ? IS NULL AS P1, ? AS P2, ? IS NULL AS P3, ? AS P4, ? AS P5, ? AS P6, ? AS P7,"
    " N AS N_AS_TEXT, D AS D_AS_TEXT FROM V ORDER BY K");

// The values follow the order of the seven question marks in kValues. The first and third, a null
// text and a null date, feed IS NULL tests, so the way each source binds them shows up as a cell.
// The last carries 5 milliseconds, which a source could otherwise drop unnoticed.
PreparedSql statement() {
  return PreparedSql{
      kValues,
      {QVariant(QString()), QVariant(QStringLiteral("")), QVariant(QMetaType(QMetaType::QDate)), QVariant(QDate(2024, 2, 29)),
       QVariant(qlonglong(42)), QVariant(1.25), QVariant(QDateTime(QDate(2024, 2, 29), QTime(10, 30, 0, 5)))}};
}

// One hint for each of the fourteen selected columns, in select order: K to B, P1 to P7, then the
// two repeats. N and D are read twice, first as number and date, then as text, so a new column in
// the statement needs a new hint at the same position.
const std::vector<FieldHint> kHints = {FieldHint::Any, FieldHint::Text, FieldHint::Number, FieldHint::Date, FieldHint::Any,
                                       FieldHint::Any, FieldHint::Text, FieldHint::Any,    FieldHint::Date, FieldHint::Any,
                                       FieldHint::Any, FieldHint::Any,  FieldHint::Text,   FieldHint::Text};

// Drains the source with one reused row, so push_back must copy it. The source is left at its end.
std::vector<Row> allRows(RowSource& source) {
  std::vector<Row> rows;
  Row row;
  while (source.next(row, kHints)) rows.push_back(row);
  return rows;
}

// The sizes are asserted before any indexing. A failed ASSERT leaves only this helper, so the
// calling test goes on after it.
void expectSameCells(const std::vector<Row>& expected, const std::vector<Row>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t r = 0; r < expected.size(); ++r) {
    ASSERT_EQ(expected[r].size(), actual[r].size()) << "row " << r;
    for (size_t c = 0; c < expected[r].size(); ++c) {
      const Cell& e = expected[r][c];
      const Cell& a = actual[r][c];
      EXPECT_EQ(e.kind, a.kind) << "row " << r << " column " << c;
      EXPECT_TRUE(e == a) << "row " << r << " column " << c << ": " << e.text.toStdString() << " / " << a.text.toStdString()
                          << " " << e.number << " / " << a.number;
      // QString's == takes a null and an empty text as equal, so the null state needs its own
      // check.
      EXPECT_EQ(e.text.isNull(), a.text.isNull()) << "row " << r << " column " << c;
    }
  }
}

// The folder is declared before the handle and so outlives it, which keeps the database file in
// place until the connection is gone.
class ReportRowSources : public ::testing::Test {
 protected:
  void SetUp() override {
    DatabaseProfile profile;
    profile.engine = DatabaseProfile::Engine::SQLite;
    profile.file = folder_.filePath(QStringLiteral("rows.sqlite"));
    profile.createIfMissing = true;
    db_ = Database::open(profile, QStringLiteral("row-sources"));
  }
  void TearDown() override {
    // The handle is dropped first, because Qt wants no live copy of a connection when it is
    // removed by name.
    db_ = QSqlDatabase();
    Database::close(QStringLiteral("row-sources"));
  }
  QTemporaryDir folder_;
  QSqlDatabase db_;
};

}  // namespace

// The engine's own statement gives the cells Qt's driver gives, for every value and parameter.
TEST_F(ReportRowSources, SqliteStatementGivesTheDriversCells) {
  const QSqlDatabase& db = db_;
  sqlite3* engine = SqliteRowSource::handleOf(db);
  ASSERT_NE(engine, nullptr);
  SqlRowSource viaDriver(db, statement(), QStringLiteral("Teste"));
  SqliteRowSource viaEngine(engine, statement(), QStringLiteral("Teste"));
  EXPECT_EQ(viaDriver.fieldNames(), viaEngine.fieldNames());
  const std::vector<Row> expected = allRows(viaDriver);
  // Without the fixed count, two sources that both gave no rows would pass as equal.
  ASSERT_EQ(expected.size(), 6u);
  expectSameCells(expected, allRows(viaEngine));
  Row after;
  // SQLite restarts a finished statement when it is stepped again, so a source must remember its
  // end; a further call has to give false, not row 1.
  EXPECT_FALSE(viaEngine.next(after, kHints));
}

// The log text must hold the missing table's name and the user text the report title. A question
// mark without a value is refused as well.
TEST_F(ReportRowSources, SqliteStatementNamesTheEnginesReason) {
  sqlite3* engine = SqliteRowSource::handleOf(db_);
  try {
    SqliteRowSource rows(engine, PreparedSql{QStringLiteral("SELECT * FROM NAO_EXISTE"), {}}, QStringLiteral("Teste"));
    FAIL() << "a query of a missing table ran";
  } catch (const ReportError& e) {
    EXPECT_TRUE(e.logText().contains(QStringLiteral("NAO_EXISTE"))) << e.logText().toStdString();
    EXPECT_TRUE(e.userText().contains(QStringLiteral("Teste"))) << e.userText().toStdString();
  }
  EXPECT_THROW(SqliteRowSource(engine, PreparedSql{QStringLiteral("SELECT ?"), {}}, QStringLiteral("Teste")), ReportError);
}

// A text the driver refuses is refused by the engine's statement too, not run in part; quoted
// names come out as the driver gives them.
TEST_F(ReportRowSources, SqliteStatementTakesTheTextsAndNamesTheDriverTakes) {
  const QSqlDatabase& db = db_;
  sqlite3* engine = SqliteRowSource::handleOf(db);
  // Two statements, a comment after the semicolon, a comment alone and blanks alone. Both sources
  // must refuse all four while being built, before a row is asked for.
  for (const char* text : {"SELECT 1 AS A; SELECT 2 AS B", "SELECT 1 AS A; -- e depois", "-- só um comentário", "  "}) {
    SCOPED_TRACE(text);
    const PreparedSql sql{QString::fromUtf8(text), {}};
    EXPECT_THROW(SqlRowSource(db, sql, QStringLiteral("Teste")), ReportError);
    try {
      SqliteRowSource rows(engine, sql, QStringLiteral("Teste"));
      // Unlike FAIL, this does not return, so the remaining texts are still tried.
      ADD_FAILURE() << "the engine's statement ran it";
    } catch (const ReportError& e) {
      EXPECT_TRUE(e.userText().startsWith(QStringLiteral("A consulta do relatório \"Teste\" falhou: o texto")))
          << e.userText().toStdString();
    }
  }
  // A semicolon followed only by a blank is accepted. The doubled quote makes the SQL name A"B,
  // which both sources report as AB.
  const PreparedSql quoted{QStringLiteral("SELECT 1 AS \"A\"\"B\", 2 AS \"c\", 3 AS D; "), {}};
  SqlRowSource viaDriver(db, quoted, QStringLiteral("Teste"));
  SqliteRowSource viaEngine(engine, quoted, QStringLiteral("Teste"));
  EXPECT_EQ(viaEngine.fieldNames(), viaDriver.fieldNames());
  EXPECT_EQ(viaEngine.fieldNames(), (QStringList{QStringLiteral("AB"), QStringLiteral("c"), QStringLiteral("D")}));
}

// Texts repeated down the rows, null and empty texts, numbers and dates read back as written,
// from the start and from a place marked to read on from; a cut file is said to be incomplete.
TEST(ReportRowSpool, ReadsBackWhatWasWrittenFromTheStartAndFromAFreshPlace) {
  QTemporaryDir spoolFolder;
  const QByteArray tmpdirBefore = qgetenv("TMPDIR");
  // Qt takes its temporary folder from TMPDIR on Unix, so this must be set before the spool makes
  // its file.
  qputenv("TMPDIR", spoolFolder.path().toLocal8Bit());
  RowSpool spool;
  const std::vector<Row> rows = {
      {Cell::ofText(QStringLiteral("A")), Cell::ofText(QString()), Cell::ofNumber(1.5), Cell::null()},
      {Cell::ofText(QStringLiteral("A")), Cell::ofText(QStringLiteral("")), Cell::ofDate(45000), Cell::null()},
      {Cell::ofText(QStringLiteral("A")), Cell::ofText(QString()), Cell::ofNumber(-0.0), Cell::ofText(QStringLiteral("Ω"))},
      {Cell::ofText(QStringLiteral("B")), Cell::ofText(QString()), Cell::ofNumber(2), Cell::ofText(QStringLiteral("Ω"))},
      {Cell::ofText(QStringLiteral("B")), Cell::null(), Cell::ofNumber(3), Cell::ofText(QStringLiteral("Ω"))},
      {Cell::ofText(QStringLiteral("B"))},
  };
  // Row 3 repeats the last text of row 2, so a reader that starts there must get it without having
  // read row 2. The data also has a negative zero and a last row of one cell.
  qint64 freshRow = 3, freshOffset = 0;
  for (qint64 i = 0; i < static_cast<qint64>(rows.size()); ++i) {
    if (i == freshRow) {
      // The fresh start comes before the position is taken, and both before row 3 is appended, so
      // the offset is where that row begins.
      spool.startAfresh();
      freshOffset = spool.position();
    }
    spool.append(rows[static_cast<size_t>(i)]);
  }
  spool.finishWriting();
  ASSERT_EQ(spool.rowCount(), 6);

  const auto readAll = [](RowSpool::Reader& reader) {
    std::vector<Row> out;
    Row row;
    while (reader.next(row)) out.push_back(row);
    return out;
  };
  expectSameCells(rows, readAll(*spool.reader()));
  expectSameCells(std::vector<Row>(rows.begin() + freshRow, rows.end()), readAll(*spool.readerAt(freshRow, freshOffset)));

  // The spool has no name in the folder while it lives (a process killed mid-run leaves nothing
  // there); the file is still reached through the process's descriptor of it.
  EXPECT_TRUE(QDir(spoolFolder.path()).entryList(QDir::Files).isEmpty());
  const QStringList open = ReportTestKit::openFilesIn(spoolFolder.path());
  ASSERT_EQ(open.size(), 1);
  QFile file(open.front());
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // Whole rows may still be read from the shortened file, so the loop below runs on until the
  // reader throws; ending quietly would fail the test.
  ASSERT_TRUE(file.resize(file.size() - 3));
  file.close();
  auto reader = spool.reader();
  Row row;
  EXPECT_THROW(
      {
        while (reader->next(row)) {
        }
      },
      ReportError);
  // qgetenv gives an empty array for a variable that is not set, and in that case it is removed
  // again.
  if (tmpdirBefore.isEmpty())
    qunsetenv("TMPDIR");
  else
    qputenv("TMPDIR", tmpdirBefore);
}
