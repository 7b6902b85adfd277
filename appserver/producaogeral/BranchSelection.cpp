/*
 * Turns the texts that name branches into a BranchSelection, and that back into a list or into
 * codes to bind. fromList settles the all-flag itself and passes any other text to fromCodes,
 * which counts, parses and removes repeats.
 */
#include "BranchSelection.h"

#include "BranchList.h"
#include "RemoteError.h"

#include <QSet>

BranchSelection BranchSelection::fromList(const QString& list) {
  if (list == u"T") {
    BranchSelection selection;
    selection.all = true;
    return selection;
  }
  return fromCodes(list);
}

BranchSelection BranchSelection::fromCodes(const QString& list) {
  // The limit is checked on the items as given, before anything is built from them, so a list
  // of any length costs one pass over its text.
  qsizetype items = 0;
  // Blank items do not count but repeats do: 1001 copies of one code are refused.
  for (const QStringView item : QStringView(list).tokenize(u','))
    if (!item.trimmed().isEmpty() && ++items > kMaxCodes)
      throw RemoteError(QStringLiteral("the branch list names more than %1 branches").arg(kMaxCodes),
                        QStringLiteral("A lista de filiais contém mais de %1 filiais, o limite.").arg(kMaxCodes));
  BranchSelection selection;
  // The set only detects repeats; the list keeps first-seen order, so codes 2, 1, 2 become 2, 1.
  QSet<QString> seen;
  seen.reserve(items);
  for (const QString& code : BranchList::parse(list))
    if (!seen.contains(code)) {
      seen.insert(code);
      selection.codes.append(code);
    }
  if (selection.codes.isEmpty())
    throw RemoteError(QStringLiteral("the branch list names no branch"),
                      QStringLiteral("A lista de filiais não contém nenhuma filial."));
  return selection;
}

BranchSelection BranchSelection::single(const QString& code) {
  BranchSelection selection;
  // Nothing is checked here: a blank text gives one empty code, not an error.
  selection.codes.append(code.trimmed());
  return selection;
}

QString BranchSelection::normalizedList() const { return all ? QStringLiteral("T") : BranchList::format(codes); }

QStringList BranchSelection::bindableCodes() const {
  QStringList bindable;
  // The result is also empty when all is set or every code is too long, so callers test all first.
  for (const QString& code : codes)
    if (code.size() <= BranchList::kMaxCodeChars) bindable.append(code);
  return bindable;
}

bool readAllFlag(const QString& text, const QString& method, int argument) {
  // The match is exact: "t" or "T " throws.
  if (text == u"T") return true;
  if (text.isEmpty()) return false;
  // The value is not repeated: it may be anything, of any length.
  throw RemoteError(QStringLiteral("argument %1 of %2 is an all-flag and holds another text").arg(argument).arg(method),
                    QStringLiteral("O argumento %1 de %2 deve ser \"T\" ou vazio.").arg(argument).arg(method));
}
