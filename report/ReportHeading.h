#pragma once

#include <QList>
#include <QPair>
#include <QString>

// What heads every output of a run: the title, the report code, the applied filters and when the
// report was issued.
struct ReportHeading {
  QString title;
  QString reportCode;
  QList<QPair<QString, QString>> filters;  // label, value as shown
  QString issued;                          // "Emitido em 18/12/2026 14:05"
};
