#include "BranchSelection.h"

#include "BranchList.h"
#include "RemoteError.h"

BranchSelection BranchSelection::fromList(const QString& list) {
  BranchSelection selection;
  if (list == u"T") {
    selection.all = true;
    return selection;
  }
  for (const QString& code : BranchList::parse(list))
    if (!selection.codes.contains(code)) selection.codes.append(code);
  if (selection.codes.isEmpty())
    throw RemoteError(QStringLiteral("the branch list names no branch"),
                      QStringLiteral("A lista de filiais não contém nenhuma filial."));
  if (selection.codes.size() > kMaxCodes)
    throw RemoteError(QStringLiteral("the branch list names %1 branches, more than %2").arg(selection.codes.size()).arg(kMaxCodes),
                      QStringLiteral("A lista de filiais contém %1 filiais; o limite é %2.").arg(selection.codes.size()).arg(kMaxCodes));
  return selection;
}

QString BranchSelection::normalizedList() const { return all ? QStringLiteral("T") : BranchList::format(codes); }

QStringList BranchSelection::bindableCodes() const {
  QStringList bindable;
  for (const QString& code : codes)
    if (code.size() <= BranchList::kMaxCodeChars) bindable.append(code);
  return bindable;
}

QString placeholders(qsizetype count) {
  QString text;
  text.reserve(count * 3);
  for (qsizetype i = 0; i < count; ++i) text += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
  return text;
}

bool readAllFlag(const QString& text, const QString& method, int argument) {
  if (text == u"T") return true;
  if (text.isEmpty()) return false;
  throw RemoteError(QStringLiteral("argument %1 of %2 is an all-flag and holds \"%3\"").arg(argument).arg(method, text),
                    QStringLiteral("O argumento %1 de %2 deve ser \"T\" ou vazio; recebeu \"%3\".").arg(argument).arg(method, text));
}
