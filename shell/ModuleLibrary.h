#pragma once

#include "ErpError.h"
#include "PackageInfo.h"

#include <QLibrary>
#include <QString>

#include <memory>
#include <stdexcept>

// A failure to load a module; both texts name the file and the symbol.
class ModuleLoadError : public ErpError {
 public:
  using ErpError::ErpError;
};

// One module library loaded with the platform loader. Loading runs the package's Initialize;
// destroying it runs Finalize and unloads the library.
class ModuleLibrary {
 public:
  static std::unique_ptr<ModuleLibrary> load(const QString& path);
  ~ModuleLibrary();
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  void IniProc() const { iniProc_(); }
  const PackageInfoTable* packageInfo() const { return packageInfo_; }
  QString path() const { return library_.fileName(); }
  // An exported variable of the module, by name; nullptr when the module has none.
  void* variable(const char* name);

 private:
  ModuleLibrary() = default;

  QLibrary library_;
  PackageProc initialize_ = nullptr;
  PackageProc finalize_ = nullptr;
  PackageProc iniProc_ = nullptr;
  const PackageInfoTable* packageInfo_ = nullptr;
  bool initialized_ = false;
};
