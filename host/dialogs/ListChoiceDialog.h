#pragma once

#include <QDialog>
#include <QStringList>

class DataSetTableModel;
class QLineEdit;
class QTableView;
class TDataSet;

// The multiple-choice dialog: a check box per row, a filter, select all and none. From the
// keyboard: Down leaves the filter for the list, Space checks or unchecks the current row, typing
// finds a row, Enter confirms the rows checked as they stand, Esc cancels.
class ListChoiceDialog : public QDialog {
  Q_OBJECT

 public:
  ListChoiceDialog(TDataSet* dataSet, const QString& keyField, const QString& title, const QString& subtitle,
                   const QStringList& checked, QWidget* parent = nullptr);
  QStringList checkedKeys() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  DataSetTableModel* model_;
  QLineEdit* filter_;
  QTableView* table_;
};
