#pragma once

#include <QList>
#include <QString>

// The module catalogue (modules.ini): one INI group per module naming its library, its menu caption and
// its screen code. A library path is taken relative to the catalogue file's folder.
struct ModuleEntry {
  QString id;
  QString libraryPath;
  QString caption;
  QString screenCode;
  QString menu;
};

struct ModuleCatalog {
  QString filePath;
  QList<ModuleEntry> entries;
  QStringList problems;  // entries left out, each with its reason (Portuguese)

  static ModuleCatalog read(const QString& filePath);
  const ModuleEntry* byScreenCode(const QString& code) const;
};
