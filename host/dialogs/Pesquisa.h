#pragma once

#include <QString>

class TDataSource;

namespace Pesquisa {
// Modal search over the open data set of the source, showing its visible fields with their
// labels and display masks. True when a row was chosen: the data set then stands on it.
// multiSelect must be false (one row is chosen); visibleOnly shows only the visible fields.
bool Pesquisar_Plus(TDataSource* source, const QString& title, bool multiSelect, bool visibleOnly);
}  // namespace Pesquisa
