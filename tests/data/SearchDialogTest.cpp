// The product search dialog over a real company database, as a person uses it: sorting by a
// header click or from the keyboard, typing faster than the list follows, and another program
// writing to the SQLite file once the dialog has closed.
#include "DataSetTableModel.h"
#include "Pesquisa.h"
#include "QtPrompts.h"
#include "ScreenQueries.h"
#include "SearchDialog.h"
#include "TClientDataSet.h"
#include "TestDatabases.h"
#include "TextFolding.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using TestDatabases::Engine;

namespace {

// Each test gets its own SQLite database at the "demo" size and an open search over the products
// whose CDNVPRODUTO is '3'. The dialogs work on that same query object, so a test can look into
// search_ after a dialog has acted on it.
class SearchDialogOnSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = TestDatabases::TestDatabase::create(Engine::SQLite, {.size = *DemoData::namedSize(QStringLiteral("demo"))});
    search_ = ScreenQueries::qryPesqProd(db_->connectionName(), QStringLiteral("9.99.999;1;_"));
    search_->ParamByName(QStringLiteral("P_CDNVPRODUTO")).setAsString(QStringLiteral("3"));
    search_->Open();
  }

  // Another program's write to the file: its own connection, no waiting for a lock.
  QString writeFromAnotherConnection() const {
    // The connection name is fixed, so each call has to give it back with removeDatabase before
    // the next call can register it afresh.
    const QString name = QStringLiteral("another-program");
    QString error;
    {
      // The inner block ends the lives of the query and the database handle before removeDatabase
      // runs; Qt warns that a connection is still in use when a handle to it remains.
      QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
      other.setDatabaseName(db_->profile().file);
      // With a timeout of zero SQLite reports a held lock at once. Waiting could not help here:
      // one call runs on the thread that holds the list open, so the lock would not be released
      // meanwhile.
      other.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
      if (!other.open()) return other.lastError().text();
      QSqlQuery write(other);
      // Setting the column to its own value needs the write lock like any other UPDATE but leaves
      // the data unchanged, so later checks are not disturbed.
      if (!write.exec(QStringLiteral("UPDATE FILIAL SET NMFILIAL = NMFILIAL WHERE CDFILIAL = '0001'")))
        error = write.lastError().text();
    }
    QSqlDatabase::removeDatabase(name);
    // An empty text means that the write went through; otherwise the driver's message is returned.
    return error;
  }

  std::unique_ptr<TestDatabases::TestDatabase> db_;
  // Declared after db_, so it is destroyed first: the query goes before the database whose
  // connection it uses.
  std::unique_ptr<TADOIBQuery> search_;
};

TEST_F(SearchDialogOnSqlite, HeaderClicksAndTheOrderListSortWithTheIndicatorShown) {
  SearchDialog dialog(&search_->Query(), QStringLiteral("Produto"));
  dialog.show();
  auto* grid = dialog.findChild<QTableView*>(QStringLiteral("grdPesquisa"));
  auto* order = dialog.findChild<QComboBox*>(QStringLiteral("cmbOrdem"));
  ASSERT_TRUE(grid && order);
  QHeaderView* header = grid->horizontalHeader();
  EXPECT_TRUE(header->sectionsClickable());
  EXPECT_TRUE(header->isSortIndicatorShown());
  // The click goes to the viewport, which is the widget that receives a header's mouse events, and
  // to the middle of the section, because a press near its edge may start a resize instead of a
  // sort.
  auto clickHeader = [&](int section) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2));
  };
  // Reads just the first 20 rows through the model, so the check itself does not pull in the whole
  // list.
  auto column = [&](int c) {
    QStringList shown;
    for (int r = 0; r < 20; ++r) shown << grid->model()->index(r, c).data().toString();
    return shown;
  };

  clickHeader(1);
  EXPECT_EQ(header->sortIndicatorSection(), 1);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  QStringList names = column(1);
  // QString compares by UTF-16 code unit, so the database's order has to agree with that order for
  // these names.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(order->currentText(), u"Nome (crescente)");
  // A sort in memory would need every row first. At most one batch and one further row may have
  // been fetched, although 20 rows have been shown by now.
  EXPECT_LE(search_->Query().fetchedRows(), DataSetTableModel::kBatchRows + 1) << "sorted by the database, read lazily";
  // docs/search-dialog-sorted.png: ERP_SEARCH_SCREENSHOT=<png> under xvfb-run with QT_QPA_PLATFORM=xcb.
  if (const QString shot = qEnvironmentVariable("ERP_SEARCH_SCREENSHOT"); !shot.isEmpty()) {
    QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("edtFiltro")), QStringLiteral("acucar"));
    // Typing takes effect in the list after a delay, so twice that time passes before the picture
    // is taken.
    QTest::qWait(SearchDialog::kFilterDelayMs * 2);
    EXPECT_TRUE(dialog.grab().save(shot, "PNG"));
    // Emptying the filter and waiting again brings back the full list that the steps below expect.
    dialog.findChild<QLineEdit*>(QStringLiteral("edtFiltro"))->clear();
    QTest::qWait(SearchDialog::kFilterDelayMs * 2);
  }

  // A second click on the section already sorted turns the direction round.
  clickHeader(1);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  names = column(1);
  // A descending list is an ascending one when read from its end, hence the reverse iterators.
  EXPECT_TRUE(std::is_sorted(names.rbegin(), names.rend()));

  // From the keyboard: the order list, reached by its mnemonic.
  order->setFocus();
  // Entry 0 is the query's own order, which gives the keys a known start whatever the clicks left
  // selected. The first Down reaches the ascending code order, the second the descending one.
  order->setCurrentIndex(0);
  QTest::keyClick(order, Qt::Key_Down);
  EXPECT_EQ(order->currentText(), u"Código (crescente)");
  QTest::keyClick(order, Qt::Key_Down);
  EXPECT_EQ(header->sortIndicatorSection(), 0);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  const QStringList codes = column(0);
  EXPECT_TRUE(std::is_sorted(codes.rbegin(), codes.rend()));
  EXPECT_EQ(grid->currentIndex().row(), 0) << "a new order starts at its first row";

  QTest::keyClick(order, Qt::Key_Home);
  EXPECT_EQ(order->currentText(), u"Ordem da pesquisa");
  // Section -1 is Qt's way of saying that no column carries the sort indicator.
  EXPECT_EQ(header->sortIndicatorSection(), -1);
  EXPECT_EQ(grid->model()->index(0, 0).data().toString(), u"1.01.001") << "the query's own order again";
}

// Keys typed before the list has followed act on the text as typed: Enter chooses from the list
// of that text, not from the one shown a moment before.
TEST_F(SearchDialogOnSqlite, EnterTypedBeforeTheListFollowsChoosesFromTheTypedText) {
  // The dialog is shown without exec(), and the test does not wait between the keys. Down and
  // Return therefore reach the dialog before its filter delay has passed.
  SearchDialog dialog(&search_->Query(), QStringLiteral("Produto"));
  dialog.show();
  auto* filter = dialog.findChild<QLineEdit*>(QStringLiteral("edtFiltro"));
  QTest::keyClicks(filter, QStringLiteral("acucar"));
  QTest::keyClick(filter, Qt::Key_Down);
  QTest::keyClick(filter, Qt::Key_Return);
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  // chosenRow() counts within the refined list, so it is a position to which the query itself can
  // move.
  ASSERT_TRUE(search_->Query().moveTo(dialog.chosenRow()));
  // The name is folded before it is compared, as the stored text may carry accents: "Açúcar"
  // becomes "acucar".
  EXPECT_TRUE(TextFolding::fold(search_->Query().FieldByName(QStringLiteral("NMPRODUTO")).AsString()).contains(u"acucar"));
  EXPECT_EQ(dialog.chosenRow(), 1) << "Down moved to the second sugar";

  SearchDialog nothing(&search_->Query(), QStringLiteral("Produto"));
  nothing.show();
  QTest::keyClicks(nothing.findChild<QLineEdit*>(QStringLiteral("edtFiltro")), QStringLiteral("xyzzy"));
  QTest::keyClick(nothing.findChild<QLineEdit*>(QStringLiteral("edtFiltro")), Qt::Key_Return);
  // result() is also 0, the value of Rejected, while a dialog is still open. This check therefore
  // rules out acceptance only; the Escape below is what closes the dialog.
  EXPECT_NE(nothing.result(), QDialog::Accepted) << "nothing to choose";
  EXPECT_EQ(nothing.findChild<QLabel*>(QStringLiteral("lblMensagem"))->text(), u"Nenhum registro contém \"xyzzy\".");
  QTest::keyClick(&nothing, Qt::Key_Escape);
  EXPECT_EQ(nothing.chosenRow(), -1);
}

TEST_F(SearchDialogOnSqlite, EveryControlIsNamedForTheAccessibilityTree) {
  SearchDialog dialog(&search_->Query(), QStringLiteral("Produto"));
  for (const char* name : {"edtFiltro", "cmbOrdem", "grdPesquisa"}) {
    auto* w = dialog.findChild<QWidget*>(QString::fromLatin1(name));
    // Stops the test on a missing control, as the next line would dereference a null pointer.
    ASSERT_TRUE(w) << name;
    EXPECT_FALSE(w->accessibleName().isEmpty()) << name;
  }
  for (QPushButton* b : dialog.findChild<QDialogButtonBox*>()->findChildren<QPushButton*>())
    EXPECT_FALSE(b->accessibleName().isEmpty()) << b->text().toStdString();
}

// The fault as seen: after one product search, with the list's query still open, another
// program's write to the file failed with "database is locked".
TEST_F(SearchDialogOnSqlite, AfterTheSearchClosesAnotherProgramCanWriteTheFile) {
  TDataSource source;
  source.setDataSet(&search_->Query());
  // The real dialog, driven by keys once it shows.
  auto scripted = Prompts::install(std::make_unique<QtPrompts>());
  // Filled inside the dialog's event loop and read after Pesquisar_Plus has returned. It stays
  // empty if no dialog appears, and then the check for "locked" fails.
  QString whileOpen;
  // Pesquisar_Plus does not return until the dialog closes, so the keys are queued beforehand. The
  // zero timer fires once an event loop runs, which is the modal dialog's own.
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return;
    // The write is tried before the choice, while the list's query is still open on the file.
    whileOpen = writeFromAnotherConnection();
    // The list starts at 1.01.001, so one Down and Return choose 1.01.002, the code expected
    // below.
    QTest::keyClick(dialog->findChild<QLineEdit*>(QStringLiteral("edtFiltro")), Qt::Key_Down);
    QTest::keyClick(dialog->findChild<QLineEdit*>(QStringLiteral("edtFiltro")), Qt::Key_Return);
  });
  const bool chosen = Pesquisa::Pesquisar_Plus(&source, QStringLiteral("Produto"), false, true);
  // The former prompts go back before the ASSERT, because a failed ASSERT leaves the test at once
  // and later tests would inherit the replacement.
  Prompts::install(std::move(scripted));
  ASSERT_TRUE(chosen);
  EXPECT_TRUE(whileOpen.contains(u"locked")) << "the open list holds the file: " << whileOpen.toStdString();
  EXPECT_TRUE(search_->Active());
  EXPECT_EQ(search_->Query().FieldByName(QStringLiteral("CDARVPROD")).AsString(), u"1.01.002");
  EXPECT_EQ(writeFromAnotherConnection(), QString());
  EXPECT_EQ(search_->Query().FieldByName(QStringLiteral("CDARVPROD")).AsString(), u"1.01.002") << "the chosen row stays";
  // Reading on gets the rest of the list, after the rows already held.
  QStringList codes;
  // Starts again at the first row and runs past the rows fetched earlier. The 600 codes, without
  // duplicates and in order, show that the reading resumed with neither a gap nor an overlap.
  for (search_->Query().First(); !search_->Query().Eof(); search_->Query().Next())
    codes << search_->Query().FieldByName(QStringLiteral("CDARVPROD")).AsString();
  EXPECT_EQ(codes.size(), 600);
  EXPECT_EQ(codes.removeDuplicates(), 0);
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
}

// Rows in memory (the lot search's client data set) are matched and sorted in memory, the same way.
TEST(SearchListInMemory, MatchesWithoutAccentsAndSortsEveryRowItHolds) {
  TClientDataSet data;
  DataPacket packet;
  packet.addColumn(QStringLiteral("CDFILIAL"), FieldKind::String, 4);
  packet.addColumn(QStringLiteral("NMFILIAL"), FieldKind::String, 30);
  // The codes are padded to the column's four characters, from 0001 to 0300 here; the three rows
  // added below take 0301 to 0303.
  for (int i = 0; i < 300; ++i)  // more rows than a first screen reads
    packet.appendRow({QStringLiteral("%1").arg(packet.rowCount + 1, 4, 10, QLatin1Char('0')), QStringLiteral("Filial Curitiba")});
  for (const char* name : {"Matriz São Paulo", "Filial Goiânia", "Filial SAO CARLOS"})
    packet.appendRow({QStringLiteral("%1").arg(packet.rowCount + 1, 4, 10, QLatin1Char('0')), QString::fromUtf8(name)});
  data.setData(packet);
  DataSetTableModel model(&data, true);
  // Refining at the source is asked for but does not take effect for a client data set: the model
  // reports false and can still sort.
  model.setRefineAtSource(true);
  EXPECT_FALSE(model.refinesAtSource());
  ASSERT_TRUE(model.canSort());
  // Descending by name puts "Matriz" before "Filial", and among the branches S before G before C.
  // The row appended last therefore moves to position 1, ahead of the 300 Curitiba rows.
  model.sort(1, Qt::DescendingOrder);
  EXPECT_EQ(model.index(0, 1).data().toString(), u"Matriz São Paulo");
  EXPECT_EQ(model.index(1, 1).data().toString(), u"Filial SAO CARLOS") << "the last row held is sorted in too";
  EXPECT_EQ(model.index(2, 1).data().toString(), u"Filial Goiânia");
  EXPECT_EQ(model.rowCount(), 303);
  // Matches both "São" and "SAO", so 303 rows shrink to 2.
  model.setFilter(QStringLiteral("sao"));
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.index(0, 1).data().toString(), u"Matriz São Paulo") << "the order stays while filtering";
  EXPECT_EQ(model.index(1, 1).data().toString(), u"Filial SAO CARLOS");
  // A new text replaces the former one and does not narrow its result: neither of the two rows
  // listed for "sao" contains "goiania", yet one row is found.
  model.setFilter(QStringLiteral("goiania"));
  EXPECT_EQ(model.rowCount(), 1);
}

TEST_F(SearchDialogOnSqlite, ATextTheDatabaseCannotTakeIsReportedInTheDialog) {
  DataSetTableModel model(&search_->Query(), true);
  model.setRefineAtSource(true);
  // QString keeps its own length, so the null character stays inside the text and does not end it.
  model.setFilter(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
  EXPECT_EQ(model.lastError(), u"qryPesqProd: o texto pesquisado contém um caractere nulo, que o banco de dados não aceita.");
  EXPECT_TRUE(search_->Active()) << "the list of before stays";
  EXPECT_GT(model.rowCount(), 0);
}

}  // namespace
