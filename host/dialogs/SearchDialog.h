#pragma once

#include <QDialog>

class DataSetTableModel;
class QLineEdit;
class QTableView;
class TDataSet;

// The search dialog: the rows of a data set with a filter line above them. Typing filters,
// arrows move, Enter chooses, Esc cancels; a double click chooses too.
class SearchDialog : public QDialog {
  Q_OBJECT

 public:
  SearchDialog(TDataSet* dataSet, const QString& title, QWidget* parent = nullptr);
  // The chosen data set row, or -1.
  int chosenRow() const { return chosen_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void choose();

  DataSetTableModel* model_;
  QLineEdit* filter_;
  QTableView* table_;
  int chosen_ = -1;
};
