#include "RowSpool.h"

#include "AtomicOutputFile.h"
#include "ReportError.h"
#include "ReportRunner.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

namespace {
// A full disk or a file-size limit is said as such, like a failed output file.
[[noreturn]] void spoolFailed(const QTemporaryFile& file) {
  const QString reason = file.errorString();
  qWarning("report row spool failed: %s", qUtf8Printable(reason));
  // The size on disk: the device's own size() tries the failed flush again.
  if (const int fault = AtomicOutputFile::probableFault(QDir::tempPath(), QFileInfo(file.fileName()).size()))
    throw EReportOutput(QStringLiteral("cannot write %1: %2").arg(file.fileName(), QString::fromLocal8Bit(std::strerror(fault))),
                        AtomicOutputFile::messageFor(fault, file.fileName()));
  throw ReportError(QStringLiteral("cannot write the report's temporary data: ") + reason,
                    QStringLiteral("Não foi possível gravar os dados temporários do relatório: ") + reason);
}
}  // namespace

RowSpool::RowSpool() : file_(QDir(QDir::tempPath()).filePath(QStringLiteral("erp-report-XXXXXX.rows"))) {
  if (!file_.open()) spoolFailed(file_);
  out_.setDevice(&file_);
}

void RowSpool::append(const Row& row) {
  out_ << static_cast<quint32>(row.size());
  for (const Cell& cell : row) {
    out_ << static_cast<quint8>(cell.kind);
    switch (cell.kind) {
      case Cell::Kind::Null: break;
      case Cell::Kind::Text: out_ << cell.text; break;
      case Cell::Kind::Number:
      case Cell::Kind::Date: out_ << cell.number; break;
    }
  }
  ++rows_;
}

void RowSpool::finishWriting() {
  if (out_.status() != QDataStream::Ok || !file_.flush()) spoolFailed(file_);
}

std::unique_ptr<RowSpool::Reader> RowSpool::reader() const { return std::make_unique<Reader>(file_.fileName(), rows_); }

std::unique_ptr<RowSpool::Reader> RowSpool::readerAt(qint64 row, qint64 offset) const {
  return std::make_unique<Reader>(file_.fileName(), std::max<qint64>(0, rows_ - row), offset);
}

RowSpool::Reader::Reader(const QString& path, qint64 rows, qint64 offset) : file_(path), remaining_(rows) {
  if (!file_.open(QIODevice::ReadOnly) || !file_.seek(offset)) {
    qWarning("report row spool unreadable: %s", qUtf8Printable(file_.errorString()));
    throw ReportError(QStringLiteral("cannot read the report's temporary data: ") + file_.errorString(),
                      QStringLiteral("Não foi possível ler os dados temporários do relatório: ") + file_.errorString());
  }
  in_.setDevice(&file_);
}

bool RowSpool::Reader::next(Row& row) {
  if (remaining_ <= 0) return false;
  --remaining_;
  quint32 size = 0;
  in_ >> size;
  row.resize(size);
  for (Cell& cell : row) {
    quint8 kind = 0;
    in_ >> kind;
    cell.kind = static_cast<Cell::Kind>(kind);
    cell.text.clear();
    cell.number = 0;
    switch (cell.kind) {
      case Cell::Kind::Null: break;
      case Cell::Kind::Text: in_ >> cell.text; break;
      case Cell::Kind::Number:
      case Cell::Kind::Date: in_ >> cell.number; break;
    }
  }
  if (in_.status() != QDataStream::Ok) {
    qWarning("report row spool truncated: %s", qUtf8Printable(file_.fileName()));
    throw ReportError(QStringLiteral("the report's temporary data is incomplete"),
                      QStringLiteral("Os dados temporários do relatório estão incompletos."));
  }
  return true;
}
