#pragma once

#include "Cell.h"

#include <QDataStream>
#include <QFile>
#include <QTemporaryFile>

#include <memory>

// The rows of one run, written once to a temporary file and read back as often as the outputs
// need (counting the pages, then drawing them), so memory stays flat however many rows there are.
class RowSpool {
 public:
  RowSpool();  // throws ReportError when no temporary file can be made
  RowSpool(const RowSpool&) = delete;
  RowSpool& operator=(const RowSpool&) = delete;

  void append(const Row& row);
  void finishWriting();  // throws ReportError when the disk is full
  qint64 rowCount() const { return rows_; }
  // Where the next row appended will start: with its ordinal, a place to read on from.
  qint64 position() const { return file_.pos(); }

  class Reader {
   public:
    Reader(const QString& path, qint64 rows, qint64 offset = 0);
    bool next(Row& row);

   private:
    QFile file_;
    QDataStream in_;
    qint64 remaining_;
  };
  std::unique_ptr<Reader> reader() const;
  // Reads on from the row of that ordinal, which started at offset (position() before it was appended).
  std::unique_ptr<Reader> readerAt(qint64 row, qint64 offset) const;

 private:
  QTemporaryFile file_;
  QDataStream out_;
  qint64 rows_ = 0;
};
