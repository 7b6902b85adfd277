#pragma once

#include "TClientDataSet.h"
#include "TField.h"

#include <memory>
#include <utility>
#include <vector>

// cdsCurvaQtde's twelve persistent fields as the screen declares them, for the tests and the
// benchmarks that load GetCurvaQtde's answer the way the screen does.
inline void addCurveFields(TClientDataSet& cds) {
  for (const auto& [name, size] : std::vector<std::pair<QString, int>>{{"CDFILIAL", 4}, {"NMFILIAL", 30}, {"NMPRODUTO", 50}, {"CDARVPROD", 20}})
    cds.addField(std::make_unique<TStringField>(name, size));
  for (const char* name : {"TOTAL", "TOTALGERAL", "PERCENTUAL"}) cds.addField(std::make_unique<TFloatField>(QString::fromLatin1(name)));
  for (const char* name : {"DTOPINI", "DTOPFIM"}) cds.addField(std::make_unique<TDateTimeField>(QString::fromLatin1(name)));
  cds.addField(std::make_unique<TStringField>(QStringLiteral("SGUNIDADE"), 10));
  cds.addField(std::make_unique<TFloatField>(QStringLiteral("CUSTO")));
  cds.addField(std::make_unique<TStringField>(QStringLiteral("NMCURVA"), 50));
}
