// Hostile values typed into every filter of the screen and passed as every argument of every
// server method, on each engine: nothing changes in the database, nothing is found that should
// not be, every refusal says why, and a valid call works afterwards.
#include "ENetError.h"
#include "EventGuard.h"
#include "HostileValues.h"
#include "ScreenWithServer.h"

#include "Database.h"

#include <functional>

using TestDatabases::Engine;

namespace {

// What an entry point gave: rows it found, or the message of its refusal.
struct Answer {
  qsizetype rows = 0;
  QString refusal;
  bool maskedToValid = false;  // the editor's mask kept only what made a valid code of it
};

class HostilePath : public ScreenWithServer, public testing::WithParamInterface<Engine> {
 protected:
  Engine engine() const override { return GetParam(); }
  void SetUp() override {
    ERP_SKIP_UNLESS_ENGINE(GetParam());
    ScreenWithServer::SetUp();
  }
  void TearDown() override {
    ScreenWithServer::TearDown();
    serverDatabase_.reset();
  }
  // A company of the server's own: embedded Firebird lets one process at a time open a file.
  DatabaseProfile serverDatabase() override {
    serverDatabase_ = TestDatabases::TestDatabase::create(GetParam(), {.withDemoData = false});
    fillCompany(serverDatabase_->db());
    fillServerRows(serverDatabase_->db());
    serverDigest_ = TestDatabases::contentDigest(serverDatabase_->db());
    Database::close(serverDatabase_->connectionName());
    return serverDatabase_->profile();
  }
  QByteArray serverDigestNow() {
    const QString name = QStringLiteral("hostile-digest");
    QByteArray digest = TestDatabases::contentDigest(serverDatabase_->openConnection(name));
    Database::close(name);
    return digest;
  }

  // Runs a screen action as a click does; the rows are those of the data set it loads.
  Answer onScreen(const std::function<void()>& action, const std::function<qsizetype()>& rows) {
    (*prompts_)->clear();
    const bool passed = EventGuard::run("hostile", action);
    Answer answer{passed ? rows() : 0, (*prompts_)->lastError()};
    if (!passed && answer.refusal.isEmpty()) answer.refusal = QStringLiteral("<failed without a message>");
    return answer;
  }

  Answer onServer(const QString& method, const QList<NetArg>& arguments) {
    try {
      const OleVariant answer = screen().netProdGer->AppServer().call(method, arguments);
      if (answer.isError()) return {0, answer.errorMessage().isEmpty() ? QStringLiteral("<empty error>") : answer.errorMessage()};
      if (!answer.isPacket()) return {0, QStringLiteral("<no data packet>")};
      return {answer.toPacket().rowCount, QString()};
    } catch (const ENetError& e) {
      return {0, e.userText().isEmpty() ? QStringLiteral("<empty link error>") : e.userText()};
    }
  }

  Answer curve(QString all, QString list, QString allCompletion, const QString& from, const QString& to,
               const QString& processing, TDateTime completionFrom = 0, TDateTime completionTo = 0) {
    return onServer(QStringLiteral("GetCurvaQtde"),
                    {NetArg::value(OleVariant::date(0)), NetArg::value(OleVariant::date(0)), NetArg::value(OleVariant(from)),
                     NetArg::value(OleVariant(to)), NetArg::ref(all), NetArg::ref(list), NetArg::ref(allCompletion),
                     NetArg::value(OleVariant::date(completionFrom)), NetArg::value(OleVariant::date(completionTo)),
                     NetArg::value(OleVariant(processing))});
  }
  Answer lots(QString list, const QString& lot, const QString& all) {
    return onServer(QStringLiteral("GetLote"),
                    {NetArg::ref(list), NetArg::value(OleVariant(lot)), NetArg::value(OleVariant(all))});
  }

  void prepareAbcReport() {
    auto& s = screen();
    selectReport(QStringLiteral("Curva ABC de Consumo na Produção"));
    s.depDtIni->setText(QStringLiteral("01/01/2026"));
    s.depDtFin->setText(QStringLiteral("31/12/2026"));
    s.depConIni->setText(QStringLiteral("01/03/2026"));
    s.depConFin->setText(QStringLiteral("31/03/2026"));
    s.medProdIni->setText(QStringLiteral("1.01.001"));
    s.medProdFin->setText(QStringLiteral("2.01.001"));
    s.rbtLista->click();
    s.medNrLoteEstq->clear();
    stListaFil = QStringLiteral("0001");
  }
  Answer abcReport() {
    auto& s = screen();
    TReportParams params;
    bool goOn = true;
    s.cdsCurvaQtde->Close();
    return onScreen([&] { s.rpddPadraoBeforeGetQueryParams(params, goOn); },
                    [&] { return s.cdsCurvaQtde->Active() ? s.cdsCurvaQtde->Data().rowCount : qsizetype(0); });
  }

  std::unique_ptr<TestDatabases::TestDatabase> serverDatabase_;
  QByteArray serverDigest_;
};

TEST_P(HostilePath, ChangesNothingFindsNothingAndLeavesTheScreenAndServerWorking) {
  auto& s = screen();
  const TDateTime march2020 = DateTimeConv::fromDate(QDate(2020, 3, 1)),
                  endOfMarch2020 = DateTimeConv::fromDate(QDate(2020, 3, 31));
  // Each entry point puts the value in one place of a call that, with a valid value there, finds
  // rows (the valid value is the first argument of the same function).
  const struct Entry {
    const char* name;
    const char* valid;
    std::function<Answer(const QString&)> run;
  } entries[] = {
      {"screen: lot typed", "L-100",
       [&](const QString& v) {
         stListaFil.clear();
         s.medNrLoteEstq->setText(v);
         return onScreen([&] { s.Vd_Lote(); }, [&] { return s.cdsLote->Data().rowCount; });
       }},
      {"screen: branch list of the lot check", "0001",
       [&](const QString& v) {
         stListaFil = v;
         s.medNrLoteEstq->setText(QStringLiteral("L-100"));
         return onScreen([&] { s.Vd_Lote(); }, [&] { return s.cdsLote->Data().rowCount; });
       }},
      {"screen: branch list of the lot search", "0001",
       [&](const QString& v) {
         stListaFil = v;
         (*prompts_)->rowAnswers = {-1};
         return onScreen([&] { s.btpNrLoteEstq->Click(); }, [&] { return s.cdsLote->Data().rowCount; });
       }},
      {"screen: branch list of the ABC report", "0001",
       [&](const QString& v) {
         prepareAbcReport();
         stListaFil = v;
         return abcReport();
       }},
      {"screen: initial and final product of the ABC report", "1.01.001",
       [&](const QString& v) {
         prepareAbcReport();
         s.medProdIni->setText(v);
         s.medProdFin->setText(v);
         const bool maskedToValid = s.medProdIni->text() == u"1.01.001" && v != u"1.01.001";
         Answer answer = abcReport();
         answer.maskedToValid = maskedToValid;
         return answer;
       }},
      {"screen: start dates of the ABC report", "01/01/2026",
       [&](const QString& v) {
         prepareAbcReport();
         s.depDtIni->setText(v);
         return abcReport();
       }},
      {"screen: completion dates of the ABC report", "01/03/2026",
       [&](const QString& v) {
         prepareAbcReport();
         s.depConIni->setText(v);
         return abcReport();
       }},
      {"GetLote: branch list", "0001", [&](const QString& v) { return lots(v, QStringLiteral("L-100"), QString()); }},
      {"GetLote: lot number", "L-100", [&](const QString& v) { return lots(QStringLiteral("T"), v, QString()); }},
      // The lot is empty: only the all-flag could list lots.
      {"GetLote: all-lots flag", "T", [&](const QString& v) { return lots(QStringLiteral("0001"), QString(), v); }},
      {"GetCurvaQtde: initial and final product", "1.01.001",
       [&](const QString& v) { return curve(QString(), QStringLiteral("0001"), QStringLiteral("T"), v, v, QString()); }},
      // Branch 0003 consumed nothing: only the all-flag could find the consumption of 0001.
      {"GetCurvaQtde: all-branches flag", "T",
       [&](const QString& v) { return curve(v, QStringLiteral("0003"), QStringLiteral("T"), QString(), QString(), QString()); }},
      {"GetCurvaQtde: branch list", "0001",
       [&](const QString& v) { return curve(QString(), v, QStringLiteral("T"), QString(), QString(), QString()); }},
      // A month without orders: only the all-flag could reach the order of 2026.
      {"GetCurvaQtde: all-completion-dates flag", "T",
       [&](const QString& v) {
         return curve(QString(), QStringLiteral("0001"), v, QString(), QString(), QString(), march2020, endOfMarch2020);
       }},
      {"GetCurvaQtde: processing branch", "0001",
       [&](const QString& v) { return curve(QString(), QString(), QStringLiteral("T"), QString(), QString(), v); }},
  };

  const QByteArray screenDigest = TestDatabases::contentDigest(database_->db());
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.name);
    const Answer valid = entry.run(QString::fromUtf8(entry.valid));
    ASSERT_TRUE(valid.refusal.isEmpty()) << valid.refusal.toStdString();
    ASSERT_GT(valid.rows, 0) << "the valid value finds rows, so a hostile one that finds any widened the filter";
    for (const QString& value : TestDatabases::hostileValues()) {
      const Answer hostile = entry.run(value);
      if (hostile.maskedToValid) continue;
      EXPECT_EQ(hostile.rows, 0) << "found rows for [" << value.left(40).toStdString() << "]";
      if (!hostile.refusal.isEmpty()) {
        EXPECT_GE(hostile.refusal.size(), 15) << "a refusal that says nothing: [" << hostile.refusal.toStdString() << "]";
      }
    }
    // Afterwards the same entry point still answers a valid value.
    const Answer again = entry.run(QString::fromUtf8(entry.valid));
    EXPECT_TRUE(again.refusal.isEmpty()) << again.refusal.toStdString();
    EXPECT_EQ(again.rows, valid.rows);
  }
  EXPECT_EQ(TestDatabases::contentDigest(database_->db()), screenDigest);
  server_->stop();
  EXPECT_EQ(serverDigestNow(), serverDigest_);
}

INSTANTIATE_TEST_SUITE_P(Engines, HostilePath, testing::ValuesIn(TestDatabases::allEngines()),
                         [](const auto& info) { return TestDatabases::engineLabel(info.param).toStdString(); });

}  // namespace
