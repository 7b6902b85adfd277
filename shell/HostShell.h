#pragma once

#include "ModuleCatalog.h"
#include "ModuleLibrary.h"

#include <QHash>
#include <QString>

#include <memory>

// The host's modules: read from the registry, loaded on first use and kept until shutdown.
class HostShell {
 public:
  explicit HostShell(ModuleCatalog registry);
  ~HostShell();

  const ModuleCatalog& registry() const { return registry_; }

  // Loads the module of the entry when needed and calls its IniProc. Failures pass on as
  // exceptions with a message for the user.
  void open(const ModuleEntry& entry);
  // Loads the module of the entry once (its package initialization runs), without opening it.
  ModuleLibrary& load(const ModuleEntry& entry);
  void openScreen(const QString& screenCode);

  ModuleLibrary* loaded(const QString& id) const;

  // Destroys the forms, then finalizes and unloads every module, in reverse load order.
  void shutdown();

 private:
  ModuleCatalog registry_;
  QHash<QString, ModuleLibrary*> byId_;
  std::vector<std::unique_ptr<ModuleLibrary>> modules_;
};
