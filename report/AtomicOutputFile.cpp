/*
 * Writes a report's output to a temporary file beside the target and puts it in place by renaming.
 * The constructor settles the real target and creates the temporary, writers fill it through
 * device() or by its path, and commit() flushes, syncs and renames. Without a successful commit
 * the destructor deletes the temporary. System error numbers are carried through to fail(), which
 * logs them and throws the message for the user.
 */
#include "AtomicOutputFile.h"

#include "ReportRunner.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// A file-size limit (ulimit -f) would kill the process with SIGXFSZ in the middle of a write;
// ignored, the write fails with EFBIG and the run says so.
void AtomicOutputFile::ignoreFileSizeSignal() {
  // The signal disposition belongs to the whole process, so setting it once is enough.
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

namespace {

mode_t modeForNewFile() {
  // The umask can only be read by setting it, so the second call puts the old value back. A umask
  // of 022 gives mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

}  // namespace

// The temporary file's descriptor with a write buffer; unlike QFile it keeps errno, which says
// why a write failed.
class AtomicOutputFile::Device : public QIODevice {
 public:
  explicit Device(int fd) : fd_(fd) {
    // Unbuffered turns off QIODevice's own buffering, leaving buffer_ as the only place where
    // bytes wait.
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    buffer_.reserve(kBuffer);
  }
  // Closes without flushing: bytes still in the buffer are dropped, and only finish() guarantees
  // that they reach the file.
  ~Device() override { closeFile(); }

  bool isSequential() const override { return true; }
  int systemError() const { return error_; }

  bool flushBuffer() {
    const char* p = buffer_.constData();
    qsizetype left = buffer_.size();
    while (left > 0 && error_ == 0) {
      // write() may take only part of the data, so the loop advances by what was accepted, and a
      // call interrupted by a signal is repeated.
      const ssize_t n = ::write(fd_, p, static_cast<size_t>(left));
      if (n < 0) {
        if (errno == EINTR) continue;
        keep(errno);
        break;
      }
      p += n;
      left -= n;
    }
    // Cleared after a failure too; the kept error makes every later write fail, so the lost bytes
    // cannot go unnoticed.
    buffer_.clear();
    return error_ == 0;
  }

  // Everything on disk, and the mode set; false with systemError() set on failure.
  bool finish(mode_t mode) {
    // When the writer opened the file by name the buffer is empty, and this step succeeds without
    // writing.
    if (!flushBuffer()) return false;
    if (::fchmod(fd_, mode) != 0) return keep(errno);
    // Synced before commit() renames, so the target's name is not given to data still waiting to
    // reach the disk.
    if (::fsync(fd_) != 0) return keep(errno);
    const int fd = fd_;
    // Forgotten before the close, so closeFile() cannot close the same number again, even when
    // close() reports an error.
    fd_ = -1;
    if (::close(fd) != 0) return keep(errno);
    return true;
  }

  void closeFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  // Success here may mean only that the bytes were buffered; a disk error can surface at a later
  // write or in finish().
  qint64 writeData(const char* data, qint64 size) override {
    if (error_ != 0) return -1;
    buffer_.append(data, size);
    if (buffer_.size() >= kBuffer && !flushBuffer()) return -1;
    return size;
  }

 private:
  static constexpr qsizetype kBuffer = 64 * 1024;

  // Returns false so that a failing step can record its error and leave in one statement.
  bool keep(int error) {
    error_ = error;
    setErrorString(QString::fromLocal8Bit(std::strerror(error)));
    return false;
  }

  int fd_;
  int error_ = 0;
  QByteArray buffer_;
};

AtomicOutputFile::AtomicOutputFile(const QString& targetPath) : target_(QFileInfo(targetPath).absoluteFilePath()) {
  ignoreFileSizeSignal();
  QFileInfo info(target_);
  if (info.isSymLink()) {
    if (!info.exists())
      throw EReportOutput(
          QStringLiteral("the target \"%1\" is a symbolic link to \"%2\", which does not exist")
              .arg(target_, info.symLinkTarget()),
          QStringLiteral("O destino \"%1\" é um link simbólico para \"%2\", que não existe.").arg(target_, info.symLinkTarget()));
    // The link is resolved first because rename() would otherwise replace the link itself.
    target_ = info.canonicalFilePath();
    info = QFileInfo(target_);
  }
  if (info.isDir())
    throw EReportOutput(QStringLiteral("the target \"%1\" is a folder").arg(target_),
                        QStringLiteral("O destino \"%1\" é uma pasta.").arg(target_));
  if (!info.dir().exists())
    throw EReportOutput(QStringLiteral("the folder \"%1\" does not exist").arg(info.absolutePath()),
                        QStringLiteral("A pasta \"%1\" não existe.").arg(info.absolutePath()));
  // The limit counts bytes of the encoded name, not characters; an accented letter takes two in
  // UTF-8.
  if (encoded(info.fileName()).size() > NAME_MAX) fail(ENAMETOOLONG);

  // Short, so that any name the folder takes leaves room for it.
  QByteArray name = encoded(info.dir().filePath(QStringLiteral(".erp-XXXXXX.tmp")));
  // The 4 is the length of the ".tmp" suffix that follows the X's. The file sits in the target's
  // folder because rename() cannot cross file systems.
  const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    qWarning("report output: cannot create a temporary file beside %s: %s", name.constData(), std::strerror(error));
    // No temporary exists yet, so throwing from the constructor leaves nothing to remove.
    fail(error);
  }
  temporary_ = QFile::decodeName(name);
  device_ = std::make_unique<Device>(fd);
}

AtomicOutputFile::~AtomicOutputFile() {
  if (!committed_) removeTemporary();
}

QIODevice& AtomicOutputFile::device() { return *device_; }

void AtomicOutputFile::removeTemporary() {
  if (device_) device_->closeFile();
  if (!temporary_.isEmpty()) ::unlink(encoded(temporary_).constData());
}

void AtomicOutputFile::commit() {
  struct stat old {};
  // The mode is taken before the rename, while the old file can still be asked. It has to be set
  // explicitly because mkostemps creates the file with mode 0600.
  const bool replacing = ::stat(encoded(target_).constData(), &old) == 0;
  const mode_t mode = replacing ? (old.st_mode & 07777) : modeForNewFile();
  if (!device_->finish(mode)) fail(device_->systemError());
  // rename() replaces the target in one step, so a reader sees the old file or the new one.
  if (::rename(encoded(temporary_).constData(), encoded(target_).constData()) != 0) fail(errno);
  // Set last, so that a failure in any earlier step still lets the destructor remove the
  // temporary.
  committed_ = true;
}

void AtomicOutputFile::throwIfFileFault(int systemError) {
  // The device's own error comes first because it was recorded at the failing call, while errno
  // may have changed since.
  int error = device_ ? device_->systemError() : 0;
  if (error == 0) error = systemError;
  // A writer that opened the file by name may have lost errno; the folder and the limits tell.
  if (error == 0) error = probableFault(QFileInfo(target_).absolutePath(), QFileInfo(temporary_).size());
  if (error != 0) fail(error);
}

int AtomicOutputFile::probableFault(const QString& folder, qint64 fileSize) {
  struct statvfs fs {};
  struct rlimit limit {};
  // f_bavail counts the blocks open to unprivileged users, so it can be zero while some remain
  // reserved for root.
  if (::statvfs(encoded(folder).constData(), &fs) == 0 && fs.f_bavail == 0) return ENOSPC;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      fileSize >= static_cast<qint64>(limit.rlim_cur))
    return EFBIG;
  return 0;
}

void AtomicOutputFile::fail(int systemError) const {
  qWarning("report output: %s: %s", qUtf8Printable(target_), std::strerror(systemError));
  throw EReportOutput(QStringLiteral("cannot write %1: %2").arg(target_, QString::fromLocal8Bit(std::strerror(systemError))),
                      messageFor(systemError, target_));
}

QString AtomicOutputFile::messageFor(int systemError, const QString& path) {
  switch (systemError) {
    case ENOSPC: return QStringLiteral("Não há espaço livre no disco para gravar \"%1\".").arg(path);
    case EDQUOT: return QStringLiteral("A cota de disco do usuário se esgotou ao gravar \"%1\".").arg(path);
    case EACCES:
    case EPERM: return QStringLiteral("Sem permissão para gravar \"%1\".").arg(path);
    case EROFS: return QStringLiteral("O disco de \"%1\" só permite leitura.").arg(path);
    case ENAMETOOLONG: return QStringLiteral("O nome do arquivo \"%1\" é longo demais.").arg(path);
    case EFBIG: return QStringLiteral("O arquivo \"%1\" passou do tamanho máximo permitido.").arg(path);
    case EISDIR: return QStringLiteral("O destino \"%1\" é uma pasta.").arg(path);
    case ENOENT:
    case ENOTDIR: return QStringLiteral("A pasta de \"%1\" não existe.").arg(path);
    // Other errors show the system's own text after the Portuguese sentence.
    default:
      return QStringLiteral("Não foi possível gravar \"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(systemError)));
  }
}
