/*
 * Converts between a comma-separated text and a list of codes: " 0001,,0003" parses to two codes,
 * and order and duplicates are kept.
 */
#include "BranchList.h"

QStringList BranchList::parse(const QString& list) {
  QStringList codes;
  for (const QStringView item : QStringView(list).split(u',')) {
    const QStringView code = item.trimmed();
    if (!code.isEmpty()) codes.append(code.toString());
  }
  return codes;
}

QString BranchList::format(const QStringList& codes) { return codes.join(u','); }
