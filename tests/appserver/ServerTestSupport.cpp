/*
 * Gives the application server tests a fixture database and a running server per engine, and ways
 * to compare what a server answers. fixtureServer() fills an engine's entry on first use, with a
 * database from fixtureDatabase(), and hands out the same entry until releaseServers() empties the
 * map. A test connects to the server's port with linkTo() and checks the answer packet with
 * hasColumnsOf() or rowsOf().
 */
#include "ServerTestSupport.h"

#include "Database.h"
#include "FixtureCompany.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {
std::map<TestDatabases::Engine, FixtureServer>& servers() {
  static std::map<TestDatabases::Engine, FixtureServer> s;
  return s;
}
}  // namespace

std::unique_ptr<TestDatabases::TestDatabase> fixtureDatabase(TestDatabases::Engine engine,
                                                             const TestDatabases::Content& content) {
  auto database = TestDatabases::TestDatabase::create(engine, content);
  if (!content.withDemoData) {
    // This handle lives only inside the block, so it is gone before the connection is closed by
    // name below.
    QSqlDatabase db = database->db();
    FixtureCompany::load(db);
  }
  Database::close(database->connectionName());
  return database;
}

FixtureServer& fixtureServer(TestDatabases::Engine engine) {
  // operator[] adds an empty entry for a new engine; references into a std::map stay valid when
  // other engines are added later.
  FixtureServer& entry = servers()[engine];
  if (!entry.server) {
    entry.database = fixtureDatabase(engine);
    entry.server = std::make_unique<AppServerProcess>(entry.database->profile());
    entry.server->start();
  }
  return entry;
}

// Within an entry the server is destroyed before its database, because members go in reverse order
// of declaration.
void releaseServers() { servers().clear(); }

void printServerLogs() {
  for (auto& [engine, entry] : servers())
    if (entry.server)
      std::cerr << "--- log of the " << TestDatabases::engineLabel(engine).toStdString() << " server\n"
                << entry.server->log().toStdString();
}

std::unique_ptr<TNetConnection> linkTo(quint16 port, int deadlineMs) {
  auto link = std::make_unique<TNetConnection>();
  link->setServerName(QStringLiteral("MAV71400.rdmProducaoGeral"));
  link->setHost(QStringLiteral("127.0.0.1"));
  link->setPort(port);
  link->setDeadlineMs(deadlineMs);
  link->setServers(QString());  // this server only, whatever the host settings of the machine say
  return link;
}

testing::AssertionResult hasColumnsOf(const DataPacket& packet, std::span<const AnswerColumn> declared) {
  if (packet.columns.size() != declared.size())
    return testing::AssertionFailure() << packet.columns.size() << " columns, " << declared.size() << " declared";
  for (size_t i = 0; i < declared.size(); ++i) {
    const PacketColumn& c = packet.columns[i];
    const AnswerColumn& d = declared[i];
    if (c.name != QLatin1String(d.name) || c.kind != d.kind || c.size != d.size)
      return testing::AssertionFailure() << "column " << i << " is " << c.name.toStdString() << "/" << int(c.kind) << "/"
                                         << c.size << ", declared " << d.name << "/" << int(d.kind) << "/" << d.size;
  }
  return testing::AssertionSuccess();
}

QStringList rowsOf(const DataPacket& packet, const QStringList& fields) {
  QStringList rows;
  for (qsizetype r = 0; r < packet.rowCount; ++r) {
    QStringList cells;
    for (const QString& f : fields) {
      const PacketColumn* c = packet.column(f);
      if (!c) {
        // An unknown field still fills its cell, so the later cells keep their places and the
        // comparison shows which name is missing.
        cells << QStringLiteral("<no field %1>").arg(f);
        continue;
      }
      // A DateTime keeps only its date and a Float gets four decimals, so 2.5 becomes "2.5000"; an
      // invalid value gives an empty cell.
      const QVariant v = c->value(r);
      if (c->kind == FieldKind::DateTime && v.isValid())
        cells << DateTimeConv::toDate(v.toDouble()).toString(Qt::ISODate);
      else if (c->kind == FieldKind::Float && v.isValid())
        cells << QString::number(v.toDouble(), 'f', 4);
      else
        cells << v.toString();
    }
    rows << cells.join(u'|');
  }
  return rows;
}

std::string engineName(const testing::TestParamInfo<TestDatabases::Engine>& info) {
  return TestDatabases::engineLabel(info.param).toStdString();
}
