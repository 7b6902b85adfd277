#pragma once

#include <QString>

class TDataSource;

namespace Pesqlista {
// Modal multiple choice over the open data set of the source, one check box per row keyed by
// keyField. The title's part before "|" is the window caption, the part after it the line above
// the list. The current list comes checked; on OK the chosen keys replace it, written as
// BranchList::format writes them ("0001,0003"); on cancel it stays as it was.
// singleChoice false lets any number of rows be checked.
void PesquisaLista(TDataSource* source, const QString& keyField, const QString& title, bool singleChoice, QString& list);
}  // namespace Pesqlista
