#pragma once

#include <QList>
#include <QString>

// The module registry file: one INI group per module naming its library, its menu caption and
// its screen code. A library path is taken relative to the registry file's folder.
struct ModuleEntry {
  QString id;
  QString libraryPath;
  QString caption;
  QString screenCode;
  QString menu;
};

struct ModuleRegistry {
  QString filePath;
  QList<ModuleEntry> entries;
  QStringList problems;  // entries left out, each with its reason (Portuguese)

  static ModuleRegistry read(const QString& filePath);
  const ModuleEntry* byScreenCode(const QString& code) const;
};
