#pragma once

#include <QString>
#include <QTemporaryFile>

// An output file written under a temporary name beside its target and renamed over the target
// only once complete, so a failed or cancelled run leaves no half-written file and keeps the
// previous one.
class AtomicOutputFile {
 public:
  explicit AtomicOutputFile(const QString& targetPath);  // throws ReportError when the folder refuses
  ~AtomicOutputFile();  // removes the temporary file unless committed
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

  QIODevice& device() { return file_; }
  QString temporaryPath() const { return file_.fileName(); }
  void commit();  // throws ReportError when the rename fails

 private:
  QString target_;
  QTemporaryFile file_;
  bool committed_ = false;
};
