#pragma once

#include "DataPacket.h"
#include "TDataSet.h"

// An in-memory data set loaded with a data packet (an answer of the application server).
// With persistent fields, the packet must provide each of them by name with a matching kind;
// an answer that does not is refused with the field named, and the previous contents stay.
class TClientDataSet : public TDataSet {
  Q_OBJECT

 public:
  explicit TClientDataSet(QObject* parent = nullptr) : TDataSet(parent) {}

  // Replaces the whole contents and opens the data set on its first row.
  void setData(const DataPacket& packet);
  void setData(DataPacket&& packet);
  // The current contents (empty when closed).
  const DataPacket& Data() const { return packet_; }
  // Keeps the fields, drops the rows.
  void EmptyDataSet();

 protected:
  std::vector<Column> openRows() override;
  void closeRows() override {}
  int rowsRead() const override { return static_cast<int>(packet_.rowCount); }
  bool allRowsRead() const override { return true; }
  int readRows(int) override { return 0; }
  QVariant rowValue(int row, int column) const override;

 private:
  void check(const DataPacket& packet) const;

  DataPacket packet_;
};
