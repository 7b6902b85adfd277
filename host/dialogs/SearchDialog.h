#pragma once

#include <QDialog>

class DataSetTableModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;
class QTimer;
class TDataSet;

// The search dialog: the rows of a data set with a filter line above them. Typing filters
// (letter case and accents ignored), arrows move, Enter chooses, Esc cancels; a double click
// chooses too. A click on a column's header sorts by it (again: the other way), and so does the
// "Ordenar por" list from the keyboard. Over a query the database does the filtering and the
// sorting, so a million products stay a first screen of rows.
class SearchDialog : public QDialog {
  Q_OBJECT

 public:
  // Pause after the last key before the list is searched again: a word typed is one search.
  static constexpr int kFilterDelayMs = 250;

  SearchDialog(TDataSet* dataSet, const QString& title, QWidget* parent = nullptr);
  // The chosen data set row, or -1.
  int chosenRow() const { return chosen_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void choose();
  // Runs a search still waiting for its pause, so that what a key acts on is the list of the
  // text as typed.
  void applyPendingFilter();
  void applyFilter();
  void sortBy(int column, Qt::SortOrder order);
  void showOutcome();

  DataSetTableModel* model_;
  QLineEdit* filter_;
  QComboBox* order_;
  QTableView* table_;
  QLabel* message_;
  QTimer* filterDelay_;
  int chosen_ = -1;
};
