#pragma once

#include "DataPacket.h"
#include "DataSetRefinement.h"
#include "TField.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

// A table of rows with a current row, read through its fields. Subclasses supply the rows: the
// client data set from memory, the query's inner data set from the database, reading only as
// far as someone looks.
//
// Fields: the persistent fields that the owner added, matched to the result by name when the
// data set opens (a missing one is an error); without persistent fields, one field per column.
class TDataSet : public QObject {
  Q_OBJECT

 public:
  ~TDataSet() override;

  void Open();
  void Close();
  bool Active() const { return active_; }
  void setActive(bool active) { active ? Open() : Close(); }

  // No rows; a closed data set is empty too.
  bool IsEmpty() const;
  // The number of rows, or -1 while not every row has been read.
  int RecordCount() const;

  void First();
  void Next();
  bool Eof() const { return eof_; }
  // The current row, counted from 0; -1 when there is none.
  int currentRow() const { return active_ && fetchedRows() > 0 ? row_ : -1; }
  // Moves to a row that has been read (a list shows only those); false when there is no such row.
  bool moveTo(int row);

  // Throws EDatabaseError naming the field when the data set has none of that name.
  TField& FieldByName(const QString& name) const;
  TField* FindField(const QString& name) const;
  const std::vector<TField*>& Fields() const { return fields_; }
  // The fields the owner added, without those made for one opening.
  std::vector<TField*> persistentFields() const;

  // Adds a persistent field; the data set owns it. Only while closed.
  template <typename F>
  F* addField(std::unique_ptr<F> field) {
    F* raw = field.get();
    adoptField(std::move(field));
    return raw;
  }

  // Reading ahead for lists: rows read so far, whether more may follow, and reading up to n more.
  int fetchedRows() const { return active_ ? rowsRead() : 0; }
  bool canFetchMore() const { return active_ && !allRowsRead(); }
  int fetchMore(int rows);
  // The value of a field at a row that has been read.
  QVariant valueAt(int row, const TField& field) const;

  // Search lists: whether the rows can be searched and ordered where they come from, and reading
  // them again so (the data set is open afterwards; throws EDatabaseError, leaving it closed).
  virtual bool canRefine() const { return false; }
  virtual void refine(const DataSetRefinement& refinement);
  // Lets go of what the source holds for the rows not read yet (a database cursor and its locks);
  // the rows read stay, and reading on fetches the rest again.
  virtual void finishReading() {}

  // Used by TField: the value of a column at the current row.
  QVariant currentValue(int column, const QString& fieldName) const;

 signals:
  void opened();
  void closed();
  void rowsFetched(int firstRow, int lastRow);
  void currentRowChanged(int row);

 protected:
  explicit TDataSet(QObject* parent = nullptr);

  struct Column {
    QString name;
    FieldKind kind = FieldKind::String;
    int size = 0;
  };

  // Starts reading and returns the columns of the result; throws on failure.
  virtual std::vector<Column> openRows() = 0;
  virtual void closeRows() = 0;
  virtual int rowsRead() const = 0;
  virtual bool allRowsRead() const = 0;
  // Reads up to n more rows; returns how many were read.
  virtual int readRows(int n) = 0;
  // A value of a row that has been read. A uni-directional subclass may keep only the newest row.
  virtual QVariant rowValue(int row, int column) const = 0;
  // True when rows before the newest one are still available.
  virtual bool keepsRows() const { return true; }

  // For error texts: the data set's name as its owner knows it.
  QString displayName() const;

 private:
  void adoptField(std::unique_ptr<TField> field);
  void bindFields(const std::vector<Column>& columns);
  void unbindFields();

  std::vector<TField*> fields_;                         // persistent fields are owned as children, default ones below
  std::vector<std::unique_ptr<TField>> defaultFields_;  // made at open when there are no persistent fields
  bool active_ = false;
  bool eof_ = true;
  int row_ = 0;
};
