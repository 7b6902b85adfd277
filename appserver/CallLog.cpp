#include "CallLog.h"

#include <QDateTime>

#include <cstdio>

void CallLog::write(const QString& line) {
  // UTC: local time would take the C library's time-zone lock on every line, from every worker.
  const QByteArray text =
      (QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + u' ' + line + u'\n').toUtf8();
  // One fwrite of the whole line: stdio locks the stream for the call.
  std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
  std::fflush(stderr);
}
