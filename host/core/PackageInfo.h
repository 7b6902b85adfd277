#pragma once

// The binary contract between the host and a module library. A module exports, by these plain
// names: Initialize, Finalize, GetPackageInfoTable and its entry point IniProc.

#define ERP_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// One unit of a package with its initialization and finalization. The counter lets only the
// first initialization and the last finalization act, however often the package is loaded.
struct PackageUnitInfo {
  const char* name;
  void (*initialization)();
  void (*finalization)();
  int* initCounter;
};

// The units in the order their initializations run: every unit after the units it requires.
struct PackageInfoTable {
  int unitCount;
  const PackageUnitInfo* units;
};

namespace PackageUnits {
// Runs the initializations in table order, each only on its first call.
inline void initialize(const PackageInfoTable& table) {
  for (int i = 0; i < table.unitCount; ++i) {
    const PackageUnitInfo& unit = table.units[i];
    if ((*unit.initCounter)++ == 0 && unit.initialization) unit.initialization();
  }
}
// Runs the finalizations in reverse order, each only on its last call.
inline void finalize(const PackageInfoTable& table) {
  for (int i = table.unitCount - 1; i >= 0; --i) {
    const PackageUnitInfo& unit = table.units[i];
    if (*unit.initCounter > 0 && --*unit.initCounter == 0 && unit.finalization) unit.finalization();
  }
}
}  // namespace PackageUnits

using PackageProc = void (*)();
using GetPackageInfoTableProc = const PackageInfoTable* (*)();
