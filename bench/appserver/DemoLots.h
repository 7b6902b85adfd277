#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <vector>

// The stock lots of a company, for benchmark clients that check them one after the other.
struct DemoLot {
  QString branch, number;
};

inline std::vector<DemoLot> sampleLots(QSqlDatabase db) {
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("SELECT CDFILIAL, NRLOTEESTQ FROM LOTEESTQ"))) qFatal("cannot read the lots");
  std::vector<DemoLot> lots;
  while (q.next()) lots.push_back({q.value(0).toString(), q.value(1).toString()});
  if (lots.empty()) qFatal("the demo database has no lots");
  return lots;
}
