#include "AppServer.h"
#include "CallLog.h"
#include "Database.h"
#include "ModuleRegistry.h"
#include "ServerSettings.h"
#include "ShutdownSignals.h"
#include "WorkerDatabase.h"
#include "producaogeral/rdmProducaoGeral.h"

#include <QCoreApplication>

#include <cstdio>
#include <malloc.h>
#include <stdexcept>

namespace {
// Opens the database once before listening, so a wrong profile stops the server at start with
// its reason instead of failing every call.
bool databaseReachable(const ServerSettings& settings) {
  const QString name = QStringLiteral("appserver-startup-check");
  try {
    Database::open(settings.database, name);
    Database::close(name);
    return true;
  } catch (const DatabaseError& e) {
    CallLog::write(e.logMessage());
    return false;
  }
}
}  // namespace

int main(int argc, char* argv[]) {
  // Large blocks (answers of many rows and their frames) are mapped, and given back to the
  // system as soon as they are freed. glibc would raise this threshold after the first such
  // block and keep the later ones in each connection thread's arena, a few hundred KiB per
  // connection that stay resident for good after one large answer.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  WorkerDatabase::prepareEngines();
  // Qt's own event dispatcher: the GLib one wakes itself through an extra write every time a
  // socket notifier changes, twice per call on every connection.
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("erp-appserver"));

  ServerSettings settings;
  try {
    std::optional<int> finished;
    settings = ServerSettings::fromArguments(QCoreApplication::arguments(), &finished);
    if (finished) return *finished;
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "erp-appserver: %s\n", e.what());
    return 2;
  }
  if (!databaseReachable(settings)) return 1;

  ModuleRegistry registry;
  registry.add(rdmProducaoGeral::kServerName, &rdmProducaoGeral::create);

  AppServer server(settings, registry);
  QString error;
  if (!server.start(&error)) {
    CallLog::write(error);
    return 1;
  }
  ShutdownSignals shutdown;
  QObject::connect(&shutdown, &ShutdownSignals::requested, &app, [] {
    CallLog::write(QStringLiteral("shutdown requested"));
    QCoreApplication::quit();
  });
  CallLog::write(QStringLiteral("serving %1 from %2, deadline %3 ms")
                     .arg(registry.names().join(u','), settings.database.describe())
                     .arg(settings.deadlineMs));
  // Scripts and test fixtures wait for this line; with --port 0 it names the port chosen.
  std::printf("listening on %s:%u\n", server.serverAddress().toString().toUtf8().constData(), unsigned(server.serverPort()));
  std::fflush(stdout);
  return app.exec();
}
