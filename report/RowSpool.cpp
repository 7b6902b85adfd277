#include "RowSpool.h"

#include "AtomicOutputFile.h"
#include "ReportError.h"
#include "ReportRunner.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kSpoolChunk = 256 * 1024;
// On disk after a cell's kind: a text that repeats the same cell of the row before.
constexpr quint8 kSameTextAsBefore = 0xFF;
// In place of a text's length: the null text, which reads back as null.
constexpr quint32 kNullText = 0xFFFFFFFF;

// A full disk or a file-size limit is said as such, like a failed output file.
[[noreturn]] void spoolFailed(const QTemporaryFile& file) {
  const QString reason = file.errorString();
  qWarning("report row spool failed: %s", qUtf8Printable(reason));
  // The size on disk, from the open file (its name may be gone already): the device's own size()
  // tries the failed flush again.
  struct stat onDisk {};
  const qint64 size = file.handle() >= 0 && ::fstat(file.handle(), &onDisk) == 0 ? qint64(onDisk.st_size) : 0;
  if (const int fault = AtomicOutputFile::probableFault(QDir::tempPath(), size))
    throw EReportOutput(QStringLiteral("cannot write %1: %2").arg(file.fileName(), QString::fromLocal8Bit(std::strerror(fault))),
                        AtomicOutputFile::messageFor(fault, file.fileName()));
  throw ReportError(QStringLiteral("cannot write the report's temporary data: ") + reason,
                    QStringLiteral("Não foi possível gravar os dados temporários do relatório: ") + reason);
}

[[noreturn]] void spoolTruncated(const QFile& file) {
  qWarning("report row spool truncated: %s", qUtf8Printable(file.fileName()));
  throw ReportError(QStringLiteral("the report's temporary data is incomplete"),
                    QStringLiteral("Os dados temporários do relatório estão incompletos."));
}

template <typename T>
void putRaw(std::vector<char>& out, const T& value) {
  const size_t at = out.size();
  out.resize(at + sizeof value);
  std::memcpy(out.data() + at, &value, sizeof value);
}

}  // namespace

RowSpool::RowSpool() : file_(QDir(QDir::tempPath()).filePath(QStringLiteral("erp-report-XXXXXX.rows"))) {
  if (!file_.open()) spoolFailed(file_);
  // The name goes at once, so that a process ended without its destructors (a signal, a crash)
  // leaves no file behind; the readers open the file through its descriptor, each with its own
  // place in it. Where the system offers no such path the name stays until the spool is done.
  const QString viaDescriptor = QStringLiteral("/proc/self/fd/%1").arg(file_.handle());
  if (QFileInfo::exists(viaDescriptor) && ::unlink(QFile::encodeName(file_.fileName()).constData()) == 0) {
    file_.setAutoRemove(false);
    readPath_ = viaDescriptor;
  } else {
    readPath_ = file_.fileName();
  }
  buffer_.reserve(kSpoolChunk + 4096);
}

void RowSpool::append(const Row& row) {
  const bool againstLast = last_.size() == row.size();
  putRaw(buffer_, static_cast<quint32>(row.size()));
  for (size_t i = 0; i < row.size(); ++i) {
    const Cell& cell = row[i];
    if (cell.kind == Cell::Kind::Text && againstLast && last_[i].kind == Cell::Kind::Text &&
        last_[i].text.isNull() == cell.text.isNull() && last_[i].text == cell.text) {
      buffer_.push_back(static_cast<char>(kSameTextAsBefore));
      continue;
    }
    buffer_.push_back(static_cast<char>(cell.kind));
    switch (cell.kind) {
      case Cell::Kind::Null: break;
      case Cell::Kind::Text: {
        if (cell.text.isNull()) {
          putRaw(buffer_, kNullText);
          break;
        }
        const quint32 units = static_cast<quint32>(cell.text.size());
        putRaw(buffer_, units);
        const size_t at = buffer_.size();
        buffer_.resize(at + units * sizeof(char16_t));
        std::memcpy(buffer_.data() + at, cell.text.utf16(), units * sizeof(char16_t));
        break;
      }
      case Cell::Kind::Number:
      case Cell::Kind::Date: putRaw(buffer_, cell.number); break;
    }
  }
  last_ = row;
  ++rows_;
  if (buffer_.size() >= kSpoolChunk) flush();
}

void RowSpool::flush() {
  if (buffer_.empty()) return;
  const qint64 size = static_cast<qint64>(buffer_.size());
  if (file_.write(buffer_.data(), size) != size) spoolFailed(file_);
  written_ += size;
  buffer_.clear();
}

void RowSpool::finishWriting() {
  flush();
  if (!file_.flush()) spoolFailed(file_);
}

std::unique_ptr<RowSpool::Reader> RowSpool::reader() const { return std::make_unique<Reader>(readPath_, rows_); }

std::unique_ptr<RowSpool::Reader> RowSpool::readerAt(qint64 row, qint64 offset) const {
  return std::make_unique<Reader>(readPath_, std::max<qint64>(0, rows_ - row), offset);
}

RowSpool::Reader::Reader(const QString& path, qint64 rows, qint64 offset) : file_(path), remaining_(rows) {
  if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !file_.seek(offset)) {
    qWarning("report row spool unreadable: %s", qUtf8Printable(file_.errorString()));
    throw ReportError(QStringLiteral("cannot read the report's temporary data: ") + file_.errorString(),
                      QStringLiteral("Não foi possível ler os dados temporários do relatório: ") + file_.errorString());
  }
}

const char* RowSpool::Reader::take(size_t bytes) {
  if (buffer_.size() - at_ < bytes) {
    // Keeps what is left of the chunk and reads on after it.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at_));
    at_ = 0;
    const size_t kept = buffer_.size();
    const size_t wanted = std::max(kSpoolChunk, bytes - kept);
    buffer_.resize(kept + wanted);
    const qint64 got = file_.read(buffer_.data() + kept, static_cast<qint64>(wanted));
    buffer_.resize(kept + static_cast<size_t>(std::max<qint64>(0, got)));
    if (buffer_.size() < bytes) spoolTruncated(file_);
  }
  const char* p = buffer_.data() + at_;
  at_ += bytes;
  return p;
}

bool RowSpool::Reader::next(Row& row) {
  if (remaining_ <= 0) return false;
  --remaining_;
  quint32 size = 0;
  std::memcpy(&size, take(sizeof size), sizeof size);
  const bool againstLast = last_.size() == size;
  last_.resize(size);
  for (size_t i = 0; i < size; ++i) {
    Cell& cell = last_[i];
    const quint8 kind = static_cast<quint8>(*take(1));
    if (kind == kSameTextAsBefore) {
      if (!againstLast || cell.kind != Cell::Kind::Text) spoolTruncated(file_);
      continue;
    }
    if (kind > static_cast<quint8>(Cell::Kind::Date)) spoolTruncated(file_);
    cell.kind = static_cast<Cell::Kind>(kind);
    cell.number = 0;
    switch (cell.kind) {
      case Cell::Kind::Null: cell.text.clear(); break;
      case Cell::Kind::Text: {
        quint32 units = 0;
        std::memcpy(&units, take(sizeof units), sizeof units);
        if (units == kNullText) {
          cell.text = QString();
          break;
        }
        const char* data = take(units * sizeof(char16_t));
        cell.text = QString(static_cast<qsizetype>(units), Qt::Uninitialized);
        std::memcpy(cell.text.data(), data, units * sizeof(char16_t));
        break;
      }
      case Cell::Kind::Number:
      case Cell::Kind::Date:
        cell.text.clear();
        std::memcpy(&cell.number, take(sizeof cell.number), sizeof cell.number);
        break;
    }
  }
  row = last_;
  return true;
}
