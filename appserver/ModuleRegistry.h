#pragma once

#include "RemoteDataModule.h"
#include "ServerSettings.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class WorkerDatabase;

// What a remote data module gets from the connection that created it; both outlive the module.
struct ModuleContext {
  WorkerDatabase& database;
  const ServerSettings& settings;
};

// The remote data modules the server answers, by the name a client asks for in its handshake
// (for example "MAV71400.rdmProducaoGeral"). Filled before the server listens, read-only after,
// so the workers share it without locks.
class ModuleRegistry {
 public:
  using Factory = std::function<std::unique_ptr<RemoteDataModule>(const ModuleContext&)>;

  // standbyMethods: the methods that may read from a standby of the database, because what they
  // answer may be a few seconds old (a report); the others always read from the database itself.
  // shortMethods: the point look-ups that end within a millisecond or so, which run on the thread
  // that read them instead of waiting for a shared session; never a method that may scan.
  void add(const QString& name, Factory factory, const QStringList& standbyMethods = {}, const QStringList& shortMethods = {});
  // Nothing when no module of that name is registered (names compare case-insensitively).
  std::unique_ptr<RemoteDataModule> create(const QString& name, const ModuleContext& context) const;
  bool contains(const QString& name) const;
  QStringList names() const;
  bool readsFromStandby(const QString& name, const QString& method) const;
  bool isShort(const QString& name, const QString& method) const;

 private:
  struct Entry {
    QString name;
    Factory factory;
    QStringList standbyMethods;
    QStringList shortMethods;
  };
  std::map<QString, Entry> modules_;  // by upper-case name
};
