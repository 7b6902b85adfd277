#include "AppServer.h"
#include "CallLog.h"
#include "Database.h"
#include "ModuleRegistry.h"
#include "ServerSettings.h"
#include "ShutdownSignals.h"
#include "WorkerDatabase.h"
#include "producaogeral/rdmProducaoGeral.h"

#include <QCoreApplication>

#include <malloc.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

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
    CallLog::write(e.logText());
    return false;
  }
}

// A stop request ends the process within a second whatever holds it up (a statement that does
// not stop, a reader of the log that never reads): the orderly close gets this long.
void limitShutdownTime() {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    CallLog::write(QStringLiteral("shutdown took too long; ending now"));
    CallLog::flush(50);
    ::_exit(0);
  }).detach();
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
  if (!databaseReachable(settings)) {
    CallLog::flush(200);
    return 1;
  }

  ModuleRegistry registry;
  // The curve is a report and may read from a standby; the lot check validates what the user is
  // about to print and reads from the database itself. The lot check is a point look-up: it runs
  // on the thread that read it; the curve scans, and waits for a shared session.
  registry.add(rdmProducaoGeral::kServerName, &rdmProducaoGeral::create, {QStringLiteral("GetCurvaQtde")},
               {QStringLiteral("GetLote")});

  AppServer server(settings, registry);
  QString error;
  if (!server.start(&error)) {
    CallLog::write(error);
    CallLog::flush(200);
    return 1;
  }
  ShutdownSignals shutdown;
  QObject::connect(&shutdown, &ShutdownSignals::requested, &app, [&server] {
    CallLog::write(QStringLiteral("shutdown requested"));
    limitShutdownTime();
    server.shutdown();
    QCoreApplication::quit();
  });
  CallLog::write(QStringLiteral("serving %1 from %2, deadline %3 ms")
                     .arg(registry.names().join(u','), settings.database.describe())
                     .arg(settings.deadlineMs));
  CallLog::write(
      QStringLiteral("%1, %2, %3 database sessions shared by at most %4 connections")
          .arg(settings.usesTls() ? QStringLiteral("TLS") : QStringLiteral("plain TCP (loopback only)"),
               settings.secret.isEmpty() ? QStringLiteral("no secret asked") : QStringLiteral("the secret asked in every Hello"))
          .arg(settings.databaseSessions)
          .arg(settings.maxConnections));
  if (settings.standby)
    CallLog::write(
        QStringLiteral("the ABC curve reads from the standby %1 while it lags at most %2 s behind, else from the database")
            .arg(settings.standby->describe())
            .arg(settings.standbyMaxLagMs / 1000.0));
  // Scripts and test fixtures wait for this line; with --port 0 it names the port chosen.
  std::printf("listening on %s:%u\n", server.serverAddress().toString().toUtf8().constData(), unsigned(server.serverPort()));
  std::fflush(stdout);
  const int status = app.exec();
  CallLog::flush(200);
  return status;
}
