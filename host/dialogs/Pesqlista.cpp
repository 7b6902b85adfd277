/*
 * Turns a list of keys in text form into a prompt, lets the prompts service ask the user, and
 * writes the answer back as text.
 */
#include "Pesqlista.h"

#include "BranchList.h"
#include "Prompts.h"
#include "TDataSource.h"

#include <stdexcept>

void Pesqlista::PesquisaLista(TDataSource* source, const QString& keyField, const QString& title, bool, QString& list) {
  TDataSet* data = source ? source->DataSet() : nullptr;
  if (!data || !data->Active()) throw std::logic_error("list choice over a closed data set");
  ListPrompt prompt;
  prompt.dataSet = data;
  prompt.keyField = keyField;
  // Only the first bar splits: "A|B|C" gives the caption "A" and the subtitle "B|C".
  const qsizetype bar = title.indexOf(u'|');
  prompt.title = bar < 0 ? title : title.left(bar);
  prompt.subtitle = bar < 0 ? QString() : title.mid(bar + 1);
  prompt.checkedKeys = BranchList::parse(list);
  // No value means cancelled; an empty choice is still an answer and replaces the list.
  if (const auto chosen = Prompts::current().chooseKeys(prompt)) list = BranchList::format(*chosen);
}
