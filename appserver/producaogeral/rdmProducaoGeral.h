#pragma once

#include "ModuleRegistry.h"
#include "RemoteDataModule.h"

#include "DataPacket.h"

#include <QString>

// The remote data module of the production reports: the stock lots of the lot filter (GetLote)
// and the ABC consumption curve (GetCurvaQtde).
class rdmProducaoGeral : public RemoteDataModule {
 public:
  static const QString kServerName;  // "MAV71400.rdmProducaoGeral"
  static std::unique_ptr<RemoteDataModule> create(const ModuleContext& context);

  explicit rdmProducaoGeral(const ModuleContext& context);
  const std::vector<RemoteMethod>& methods() const override { return methods_; }

  // (branch list by reference, lot number, all-flag): every lot of the branches when the flag
  // is "T", else the lots with that number. The branch list "T" means every branch; a list comes
  // back in its normal form (trimmed, each code once).
  OleVariant GetLote(RemoteCall& call);

  // (start from, start to, product from, product to, all-branches flag by reference, branch
  // list by reference, all-completion-dates flag by reference, completion from, completion to,
  // processing branch): the ABC curve of raw-material consumption, one row per branch and raw
  // material, with the twelve fields of the report's data set.
  OleVariant GetCurvaQtde(RemoteCall& call);

  static DataPacket emptyCurve();

 private:
  ModuleContext context_;  // references that outlive the module: the worker's database and the settings
  std::vector<RemoteMethod> methods_;
};
