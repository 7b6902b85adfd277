/*
 * Adds a running application server to the screen fixture. SetUp fills the lots, order and
 * consumption into the screen's database, creates the server process, and startServer then writes
 * its port into the host settings, from which the screen learns where to call. TearDown ends the
 * server before the base fixture takes the screen and its database connection down.
 */
#include "ScreenWithServer.h"

#include <cstdio>

void ScreenWithServer::SetUp() {
  ScreenFixture::SetUp();
  // An ASSERT or a skip in the base SetUp returns only from there, so without this line the code
  // below would go on with a database that may not exist.
  if (HasFatalFailure() || IsSkipped()) return;
  fillServerRows(database_->db());
  AppServerProcess::Options options;
  options.deadlineMs = deadlineMs();
  server_ = std::make_unique<AppServerProcess>(serverDatabase(), options);
  HostSettings::settings().setValue(QStringLiteral("AppServer/DeadlineMs"), deadlineMs());
  startServer();
}

void ScreenWithServer::TearDown() {
  // A failure is read with what the server said.
  if (HasFailure() && server_) std::fprintf(stderr, "--- server log\n%s", qPrintable(server_->log()));
  server_.reset();
  ScreenFixture::TearDown();
}

// Lot L-100 has two sublots in branch 0001 and L-300 one in branch 0003, while 0002 has none; the
// lot tests count on this spread.
void ScreenWithServer::fillServerRows(const QSqlDatabase& db) {
  for (const char* table : {"CONSUMOOP", "LOTEESTQ", "ORDEMPROD"})
    execOn(db, QStringLiteral("DELETE FROM %1").arg(QString::fromLatin1(table)));
  for (const char* row :
       {"'0001', 'L-100', '01', '101001'", "'0001', 'L-100', '02', '101001'", "'0003', 'L-300', '01', '101002'"})
    execOn(db, QStringLiteral("INSERT INTO LOTEESTQ (CDFILIAL, NRLOTEESTQ, NRSUBLOTE, CDPRODUTO) VALUES (%1)")
                   .arg(QString::fromLatin1(row)));
  execOn(db, QStringLiteral(
                 "INSERT INTO ORDEMPROD (CDFILIAL, NRORDEMPROD, CDPRODUTO, DTINICIO, DTCONCLUSAO, QTPLANEJADA, QTPRODUZIDA) "
                 "VALUES ('0001', 1, '201001', '2026-03-02', '2026-03-10', 100, 98)"));
  execOn(db, QStringLiteral(
                 "INSERT INTO CONSUMOOP (CDFILIAL, NRORDEMPROD, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE, QTPREVISTA, QTCONSUMIDA, "
                 "QTPERDA, VLCUSTOUNIT) VALUES ('0001', 1, '101001', 'L-100', '01', 50, 52, 2, 10)"));
}

void ScreenWithServer::startServer() {
  server_->start();
  // The port is read after the start and replaces the port 1 that the base fixture wrote.
  HostSettings::settings().setValue(QStringLiteral("AppServer/Port"), server_->port());
}
