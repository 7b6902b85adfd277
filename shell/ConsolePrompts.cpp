/*
 * Stands in for the dialogs when nobody is at the screen. Answers queued by answerNextSearch are
 * used up first in, first out, one for each row search or key list the screen opens. An answer
 * that matches nothing is kept aside until the caller takes it, so the caller queues, triggers the
 * dialog, then takes the outcome before the next one.
 */
#include "ConsolePrompts.h"

#include "BranchList.h"
#include "TDataSet.h"

#include <QSet>
#include <QTextStream>

namespace {
void print(const QString& kind, const QString& text) { QTextStream(stderr) << kind << ": " << text << "\n"; }

// Every row of a list is offered, also those its dialog would read only when scrolled to.
void readAll(TDataSet& data) {
  while (data.canFetchMore()) data.fetchMore(1000);
}

// With no visible field the first field serves as the key; null means the data set has no fields.
TField* firstShownField(const TDataSet& data) {
  for (TField* f : data.Fields())
    if (f->Visible()) return f;
  return data.Fields().empty() ? nullptr : data.Fields().front();
}
}  // namespace

void ConsolePrompts::showError(const QString& text) {
  errorShown_ = true;
  print(QStringLiteral("Erro"), text);
}

void ConsolePrompts::showWarning(const QString& text) { print(QStringLiteral("Atenção"), text); }

void ConsolePrompts::showInformation(const QString& title, const QString& text) { print(title, text); }

std::optional<QString> ConsolePrompts::nextAnswer(const QString& title) {
  if (answers_.empty()) {
    print(QStringLiteral("Pesquisa"), QStringLiteral("'%1' sem resposta na linha de comando.").arg(title));
    return std::nullopt;
  }
  QString answer = answers_.front();
  answers_.pop_front();
  return answer;
}

int ConsolePrompts::chooseRow(const SearchPrompt& prompt) {
  const auto answer = nextAnswer(prompt.title);
  // The answer is used up even without a data set, so later answers stay in step with their
  // dialogs.
  if (!answer || !prompt.dataSet) return -1;
  readAll(*prompt.dataSet);
  if (const TField* key = firstShownField(*prompt.dataSet)) {
    // The match is exact, so "12" does not find "012"; among duplicates the first row wins.
    for (int row = 0; row < prompt.dataSet->fetchedRows(); ++row)
      if (prompt.dataSet->valueAt(row, *key).toString() == *answer) return row;
  }
  unofferedRow_ = *answer;
  return -1;
}

std::optional<QStringList> ConsolePrompts::chooseKeys(const ListPrompt& prompt) {
  const auto answer = nextAnswer(prompt.title);
  if (!answer) return std::nullopt;
  QStringList keys = BranchList::parse(*answer);
  keys.removeDuplicates();  // a key is checked or not; naming it twice checks it once
  if (prompt.dataSet) {
    readAll(*prompt.dataSet);
    QSet<QString> offered;
    const TField& key = prompt.dataSet->FieldByName(prompt.keyField);
    for (int row = 0; row < prompt.dataSet->fetchedRows(); ++row)
      offered.insert(prompt.dataSet->valueAt(row, key).toString().trimmed());
    QStringList unknown;
    for (const QString& k : std::as_const(keys))
      if (!offered.contains(k)) unknown << k;
    // One unknown key refuses the whole list: "0001,0009" with only 0001 offered selects nothing
    // and names 0009.
    if (!unknown.isEmpty()) {
      refusedList_ = QStringLiteral("%1 não cadastrada: %2.").arg(prompt.title, unknown.join(QStringLiteral(", ")));
      return std::nullopt;
    }
  }
  return keys;
}

// The exchange empties the member; moving from the optional would leave it engaged and report the
// same answer twice.
std::optional<QString> ConsolePrompts::takeUnofferedRow() { return std::exchange(unofferedRow_, std::nullopt); }

std::optional<QString> ConsolePrompts::takeRefusedList() { return std::exchange(refusedList_, std::nullopt); }
