#pragma once

#include "Cli_mav71400.h"
#include "EAbort.h"
#include "HostSettings.h"
#include "ScriptedPrompts.h"
#include "TColor.h"
#include "THostApplication.h"
#include "TdtmDBGeral.h"
#include "TestDatabases.h"
#include "TestPaths.h"
#include "TfrmProducaoGeral.h"

#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The screen as the module opens it, over a small company database of its own: the product
// picture "9.99.999;1;_", a three-level product tree and three branches. No application server
// runs here; the link stays closed.
class ScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The engine of the company database; SQLite unless a test runs on each engine.
  virtual DatabaseProfile::Engine engine() const { return DatabaseProfile::Engine::SQLite; }
  TfrmProducaoGeral& screen() { return *frmProducaoGeral; }
  // Runs a check; returns the message it reported, or the empty text when it passed.
  QString failureOf(const std::function<void()>& check);
  QWidget* focused() { return screen().focusWidget(); }
  void selectReport(const QString& title);
  void exec(const QString& sql);
  static void execOn(const QSqlDatabase& db, const QString& sql);
  // The small company of these tests, in place of whatever the database held.
  static void fillCompany(const QSqlDatabase& db);

  QTemporaryDir dir_;
  std::unique_ptr<TestDatabases::TestDatabase> database_;
  std::unique_ptr<ScopedScriptedPrompts> prompts_;
};

// The same tests on every engine the screen's look-ups run on here.
class ScreenOnEngine : public ScreenFixture, public ::testing::WithParamInterface<DatabaseProfile::Engine> {
 protected:
  DatabaseProfile::Engine engine() const override { return GetParam(); }
  void SetUp() override {
    ERP_SKIP_UNLESS_ENGINE(GetParam());
    ScreenFixture::SetUp();
  }
};
