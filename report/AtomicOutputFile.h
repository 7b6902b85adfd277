#pragma once

#include <QIODevice>
#include <QString>

#include <memory>

// An output file written under a short temporary name in the target's folder and renamed over the
// target only once complete, so a failed or cancelled run leaves no half-written file, no
// temporary, and the previous file as it was. The new file gets the mode a new file gets under
// the umask, or the mode of the file it replaces. A symbolic link is followed, so the link stays
// and the file it points to is replaced.
//
// Every failure is an EReportOutput whose text names the cause in Portuguese (no space, quota,
// no permission, name too long, file too large).
class AtomicOutputFile {
 public:
  explicit AtomicOutputFile(const QString& targetPath);
  ~AtomicOutputFile();  // removes the temporary file unless committed
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

  // Where writers that take a device write; buffered, with the system's error kept.
  QIODevice& device();
  // For writers that open the file by name themselves.
  QString temporaryPath() const { return temporary_; }
  QString targetPath() const { return target_; }
  void commit();

  // After a writer failed: throws the EReportOutput naming the cause when the file system is at
  // fault (the device's own error, else systemError, else what the folder and the limits show);
  // returns when the failure lies elsewhere.
  void throwIfFileFault(int systemError = 0);

  // Makes a file-size limit fail the write (EFBIG) instead of killing the process (SIGXFSZ); for
  // the whole process, once. Every run calls it, since its temporary spool meets the limit too.
  static void ignoreFileSizeSignal();

  // For a write that failed without its errno: ENOSPC when the folder's file system is full,
  // EFBIG when the file reached the file-size limit, else 0.
  static int probableFault(const QString& folder, qint64 fileSize);

  // The text for a failed file operation on path.
  static QString messageFor(int systemError, const QString& path);

 private:
  class Device;
  [[noreturn]] void fail(int systemError) const;
  void removeTemporary();

  QString target_;
  QString temporary_;
  std::unique_ptr<Device> device_;
  bool committed_ = false;
};
