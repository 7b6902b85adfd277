#include "Pesquisa.h"

#include "Prompts.h"
#include "TDataSource.h"

#include <stdexcept>

bool Pesquisa::Pesquisar_Plus(TDataSource* source, const QString& title, bool, bool) {
  TDataSet* data = source ? source->DataSet() : nullptr;
  if (!data || !data->Active()) throw std::logic_error("search over a closed data set");
  const int row = Prompts::current().chooseRow({data, title});
  if (row >= 0)
    while (data->fetchedRows() <= row && data->canFetchMore()) data->fetchMore(row + 1 - data->fetchedRows());
  // The list is gone: the rows read stay (the chosen one among them), the database is let go.
  data->finishReading();
  return row >= 0 && data->moveTo(row);
}
