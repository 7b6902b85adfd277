#pragma once

#include "TestDatabases.h"

#include <QMap>
#include <QString>

#include <memory>

// A PostgreSQL cluster of one test suite alone, so it can be stopped and started again without
// touching the cluster every other test shares. scripts/pg-test-cluster.sh makes it, in a folder
// and on a port of its own; pg_ctl stops and starts it in place.
class PrivatePostgres {
 public:
  // Null, with the reason, when PostgreSQL cannot run here.
  static std::unique_ptr<PrivatePostgres> start(QString* whyNot);
  ~PrivatePostgres();
  PrivatePostgres(const PrivatePostgres&) = delete;
  PrivatePostgres& operator=(const PrivatePostgres&) = delete;

  // pg_ctl stop in the given mode ("fast", "immediate"), keeping the files; false with the reason.
  bool stop(const QString& mode, QString* whyNot);
  bool startAgain(QString* whyNot);

  // A fresh database on this cluster, with the schema and no rows.
  std::unique_ptr<TestDatabases::TestDatabase> createDatabase();

 private:
  PrivatePostgres() = default;
  bool pgCtl(const QStringList& arguments, QString* whyNot);
  static QString script();

  QString folder_;
  QMap<QString, QString> exports_;  // the ERP_TEST_PG_* values of this cluster
};
