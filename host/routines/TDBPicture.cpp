/*
 * Builds code pictures from the company database. DBPictObj reads the mask and level count for a
 * type and constructs a picture. The constructor then cuts the mask into the levels that code
 * validation walks through.
 */
#include "TDBPicture.h"

#include "EDatabaseError.h"
#include "TdtmDBGeral.h"

#include <QSqlError>
#include <QSqlQuery>

#include <map>

TDBPicture::TDBPicture(TPictType type, QString editMask, int levels)
    : type_(type), editMask_(std::move(editMask)), levels_(levels), mask_(editMask_) {
  // Levels are the runs of mask positions between literals.
  int start = -1;
  // The loop runs one position past the mask, and that extra step counts as a literal so the last
  // level is closed too. With the dots as literals, 9.99.999 gives {0, 1}, {2, 2} and {5, 3}.
  for (int i = 0; i <= mask_.length(); ++i) {
    const bool literal = i == mask_.length() || mask_.isLiteral(i);
    if (!literal && start < 0) start = i;
    if (literal && start >= 0) {
      levelPositions_.push_back({start, i - start});
      start = -1;
    }
  }
}

TDBPicture* Norvane::DBPictObj(TPictType type) {
  static std::map<int, TDBPicture> pictures;  // one object per type, at a stable address
  QSqlQuery query(dtmDBGeral().database());
  query.prepare(QStringLiteral("SELECT DSMASCARA, QTNIVEIS FROM TABPICTURE WHERE TPPICTURE = ?"));
  query.addBindValue(static_cast<int>(type));
  if (!query.exec())
    throw EDatabaseError(
        QStringLiteral("cannot read the code mask of type %1: %2").arg(type).arg(query.lastError().text()),
        QStringLiteral("Não foi possível ler a máscara de código %1: %2").arg(type).arg(query.lastError().text()));
  if (!query.next())
    throw EDatabaseError(QStringLiteral("the database has no code mask of type %1 (TABPICTURE)").arg(type),
                         QStringLiteral("O banco de dados não tem a máscara de código do tipo %1 (TABPICTURE).").arg(type));
  // Reached only after a row was found, so a failed read leaves the earlier picture as it was. The
  // assignment below overwrites the same object, so pointers from earlier calls see the new
  // content.
  TDBPicture& picture = pictures[type];
  picture = TDBPicture(type, query.value(0).toString().trimmed(), query.value(1).toInt());
  return &picture;
}
