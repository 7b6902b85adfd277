#pragma once

#include <QString>
#include <QStringList>

// The branch list as the list dialog writes it and the server and the reports read it: branch
// codes separated by "," with no quoting ("0001,0003"). Each code is trimmed and empty items are
// ignored; a branch code never holds a ",".
namespace BranchList {
constexpr qsizetype kMaxCodeChars = 4;

QStringList parse(const QString& list);
QString format(const QStringList& codes);
}  // namespace BranchList
