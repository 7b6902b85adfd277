/*
 * Turns a screen code into a running module: the catalogue gives the entry, load() fetches its
 * library once and IniProc starts it. modules_ owns the libraries while byId_ only points into
 * them.
 */
#include "HostShell.h"

#include "THostApplication.h"
#include "TdtmDBGeral.h"

#include <stdexcept>

HostShell::HostShell(ModuleCatalog registry) : registry_(std::move(registry)) {}

HostShell::~HostShell() { shutdown(); }

ModuleLibrary& HostShell::load(const ModuleEntry& entry) {
  ModuleLibrary* module = byId_.value(entry.id);
  if (!module) {
    // A load that throws leaves both containers unchanged, so the next open tries again.
    modules_.push_back(ModuleLibrary::load(entry.libraryPath));
    module = modules_.back().get();
    byId_.insert(entry.id, module);
  }
  return *module;
}

void HostShell::open(const ModuleEntry& entry) { load(entry).IniProc(); }

void HostShell::openScreen(const QString& screenCode) {
  const ModuleEntry* entry = registry_.byScreenCode(screenCode);
  if (!entry)
    throw std::runtime_error(
        QStringLiteral("A tela '%1' não consta do registro de módulos '%2'.").arg(screenCode, registry_.filePath).toStdString());
  open(*entry);
}

ModuleLibrary* HostShell::loaded(const QString& id) const { return byId_.value(id); }

void HostShell::shutdown() {
  // The forms' code lives in the modules: they go first. The shared connection is closed while
  // Qt's SQL drivers are still loaded.
  Application().destroyForms();
  dtmDBGeral().close();
  // The lookup goes before its targets die, and popping from the back gives the reverse order
  // clear() does not promise.
  byId_.clear();
  while (!modules_.empty()) modules_.pop_back();
}
