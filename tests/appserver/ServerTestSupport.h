#pragma once

#include "AnswerColumns.h"
#include "AppServerProcess.h"
#include "DataPacket.h"
#include "TNetConnection.h"
#include "TestDatabases.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <span>

// One database with the fixture company and one real server over it, per engine, shared by the
// tests of a suite (call releaseServers() from TearDownTestSuite).
struct FixtureServer {
  std::unique_ptr<TestDatabases::TestDatabase> database;
  std::unique_ptr<AppServerProcess> server;
};

FixtureServer& fixtureServer(TestDatabases::Engine engine);
void releaseServers();
// After a failed test: the logs of the shared servers, on stderr.
void printServerLogs();

// A fresh database of the engine with the fixture company, with the test's own connection
// closed again (embedded Firebird lets one process at a time open a file).
std::unique_ptr<TestDatabases::TestDatabase> fixtureDatabase(TestDatabases::Engine engine,
                                                             const TestDatabases::Content& content = {.withDemoData = false});

// A link to the module of the production reports on a local port.
std::unique_ptr<TNetConnection> linkTo(quint16 port, int deadlineMs = 5000);

// The packet's columns are the declared ones, in order, of the same kind and size.
testing::AssertionResult hasColumnsOf(const DataPacket& packet, std::span<const AnswerColumn> declared);

// The rows of a packet as "value|value|..." texts, in packet order, for the named fields.
QStringList rowsOf(const DataPacket& packet, const QStringList& fields);

std::string engineName(const testing::TestParamInfo<TestDatabases::Engine>& info);
