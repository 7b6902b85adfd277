/*
 * Drives the search dialog and the list dialog with simulated keys and clicks over four branches
 * held in memory. The tests find the inner widgets by object name, so a renamed widget breaks
 * them. Results are read from the dialog afterwards, as a row number of the data set or as the
 * checked keys.
 */
#include "ListChoiceDialog.h"
#include "SearchDialog.h"
#include "TClientDataSet.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The dialogs receive a plain pointer to this data set, so each test declares it before them and
// it is destroyed after them.
std::unique_ptr<TClientDataSet> branches() {
  auto data = std::make_unique<TClientDataSet>();
  DataPacket packet;
  packet.addColumn(QStringLiteral("CDFILIAL"), FieldKind::String, 4);
  packet.addColumn(QStringLiteral("NMFILIAL"), FieldKind::String, 30);
  for (const auto& [code, name] : std::vector<std::pair<const char*, const char*>>{
           {"0001", "Matriz São Paulo"}, {"0002", "Filial Curitiba"}, {"0003", "Filial Recife"}, {"0004", "Filial Porto Alegre"}})
    packet.appendRow({QString::fromUtf8(code), QString::fromUtf8(name)});
  data->setData(packet);
  return data;
}

// The dialogs as a person uses them with the keyboard alone.
TEST(Dialogs, SearchFiltersAsYouTypeAndEnterChoosesTheRow) {
  auto data = branches();
  SearchDialog dialog(data.get(), QStringLiteral("Filial"));
  dialog.show();
  auto* filter = dialog.findChild<QLineEdit*>(QStringLiteral("edtFiltro"));
  auto* grid = dialog.findChild<QTableView*>(QStringLiteral("grdPesquisa"));
  ASSERT_TRUE(filter && grid);
  EXPECT_EQ(grid->model()->rowCount(), 4);
  QTest::keyClicks(filter, QStringLiteral("filial"));
  EXPECT_EQ(grid->model()->rowCount(), 3);
  // The key goes to the filter but moves the grid's cursor, from Curitiba to Recife. Recife is row
  // 1 of the filtered grid and row 2 of the data set, and the latter is what chosenRow gives.
  QTest::keyClick(filter, Qt::Key_Down);
  QTest::keyClick(filter, Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.chosenRow(), 2) << "the second match, Recife, is row 2 of the data set";

  SearchDialog cancelled(data.get(), QStringLiteral("Filial"));
  cancelled.show();
  QTest::keyClick(&cancelled, Qt::Key_Escape);
  // -1 stands for no choice, since 0 is a valid row.
  EXPECT_EQ(cancelled.chosenRow(), -1);
}

TEST(Dialogs, ListChoiceStartsFromTheCurrentListAndTogglesWithTheKeyboard) {
  auto data = branches();
  ListChoiceDialog dialog(data.get(), QStringLiteral("CDFILIAL"), QStringLiteral("Filial"), QString(),
                          {QStringLiteral("0003"), QStringLiteral("9999")});
  dialog.show();
  EXPECT_EQ(dialog.checkedKeys(), QStringList{QStringLiteral("0003")}) << "unknown codes are dropped";
  auto* grid = dialog.findChild<QTableView*>(QStringLiteral("grdLista"));
  grid->setFocus();
  grid->setCurrentIndex(grid->model()->index(0, 0));
  QTest::keyClick(grid, Qt::Key_Space);  // toggles the row under the cursor
  // Keys come in row order, not in the order of checking: 0001 was checked last but stands first.
  EXPECT_EQ(dialog.checkedKeys(), (QStringList{QStringLiteral("0001"), QStringLiteral("0003")}));

  QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnTodos")), Qt::LeftButton);
  EXPECT_EQ(dialog.checkedKeys().size(), 4);
  // Only the row of 0001 passes this filter, so three of the four checks must survive the button
  // below.
  QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("edtFiltro")), QStringLiteral("matriz"));
  QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnNenhum")), Qt::LeftButton);
  EXPECT_EQ(dialog.checkedKeys().size(), 3) << "none unchecks only the rows the filter shows";
}

}  // namespace
