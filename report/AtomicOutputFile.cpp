#include "AtomicOutputFile.h"

#include "ReportError.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

AtomicOutputFile::AtomicOutputFile(const QString& targetPath) : target_(QFileInfo(targetPath).absoluteFilePath()) {
  const QFileInfo info(target_);
  if (info.isDir()) throw ReportError(QStringLiteral("O destino \"%1\" é uma pasta.").arg(target_));
  if (!info.dir().exists()) throw ReportError(QStringLiteral("A pasta \"%1\" não existe.").arg(info.absolutePath()));
  file_.setFileTemplate(info.dir().filePath(QStringLiteral(".%1.XXXXXX.part").arg(info.fileName())));
  if (!file_.open()) {
    qWarning("report output: cannot create a temporary file in %s: %s", qUtf8Printable(info.absolutePath()),
             qUtf8Printable(file_.errorString()));
    throw ReportError(QStringLiteral("Não foi possível gravar na pasta \"%1\": %2").arg(info.absolutePath(), file_.errorString()));
  }
}

AtomicOutputFile::~AtomicOutputFile() {
  if (!committed_) file_.remove();
}

void AtomicOutputFile::commit() {
  const QString temporary = file_.fileName();
  if (!file_.flush()) throw ReportError(QStringLiteral("Não foi possível gravar \"%1\": %2").arg(target_, file_.errorString()));
  file_.close();
  file_.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
  // rename() replaces the target in one step, so a reader sees the old file or the new one.
  if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target_).constData()) != 0) {
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    qWarning("report output: rename to %s failed: %s", qUtf8Printable(target_), qUtf8Printable(reason));
    throw ReportError(QStringLiteral("Não foi possível gravar \"%1\": %2").arg(target_, reason));
  }
  file_.setAutoRemove(false);
  committed_ = true;
}
