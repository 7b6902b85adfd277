#pragma once

#include "Cell.h"

#include <QFile>
#include <QTemporaryFile>

#include <memory>
#include <vector>

// The rows of a run, written once to a temporary file and read back as often as the outputs
// need (counting the pages, then drawing them), so memory stays flat however many rows there are.
// The file has no name in the folder while it is used, so nothing is left there however the
// process ends.
// A row is its cells in the machine's own byte order, through a buffer of its own; a text equal
// to the one in the same cell of the row before is written as a reference to it, and read back as
// a shared copy of it, so the names repeated down a group cost neither disk nor an allocation.
class RowSpool {
 public:
  RowSpool();  // throws ReportError when no temporary file can be made
  RowSpool(const RowSpool&) = delete;
  RowSpool& operator=(const RowSpool&) = delete;

  // Throws ReportError when the disk is full.
  void append(const Row& row);
  // The next row appended refers to no row before it, so that reading can start there.
  void startAfresh() { last_.clear(); }
  void finishWriting();  // throws ReportError when the disk is full
  qint64 rowCount() const { return rows_; }
  // Where the next row appended will start: with its ordinal, a place to read on from, once the
  // row was appended after startAfresh().
  qint64 position() const { return written_ + static_cast<qint64>(buffer_.size()); }

  class Reader {
   public:
    Reader(const QString& path, qint64 rows, qint64 offset = 0);
    bool next(Row& row);

   private:
    const char* take(size_t bytes);  // throws ReportError at the end of the file
    QFile file_;
    qint64 remaining_;
    std::vector<char> buffer_;
    size_t at_ = 0;
    Row last_;
  };
  std::unique_ptr<Reader> reader() const;
  // Reads on from the row of that ordinal, which started at offset (position() before it was
  // appended, after startAfresh()).
  std::unique_ptr<Reader> readerAt(qint64 row, qint64 offset) const;

 private:
  void flush();
  QTemporaryFile file_;
  QString readPath_;  // where a reader opens the file: through the descriptor once the name is gone
  std::vector<char> buffer_;
  qint64 written_ = 0;
  qint64 rows_ = 0;
  Row last_;
};
