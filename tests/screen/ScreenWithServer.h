#pragma once

#include "AppServerProcess.h"
#include "ScreenFixture.h"

#include <memory>

// The screen over the real application server process on loopback. The server reads the lots,
// production orders and consumption of this company from serverDatabase(): the screen's own
// database unless a fixture gives the server a database of its own.
class ScreenWithServer : public ScreenFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The deadline of every call, on the link and on the server alike.
  virtual int deadlineMs() const { return 3000; }
  // Where the server's company lives; called once in SetUp, after the screen's database exists.
  virtual DatabaseProfile serverDatabase() { return database_->profile(); }
  // The rows of the server's part of the company: three lots, one order and its consumption.
  static void fillServerRows(const QSqlDatabase& db);

  // Starts the server (again, on the port of its previous start) and points the host at it.
  void startServer();
  QString lotCheck() {
    return failureOf([&] { screen().Vd_Lote(); });
  }

  std::unique_ptr<AppServerProcess> server_;
};
