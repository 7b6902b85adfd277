// The product search list over a million products against the same list over a thousand, in
// the same run: time to the first screen of rows (open qryPesqProd and fill the list model's
// first batch) and the memory held, which must follow the rows shown, not the rows in the table.
// Then the same for what the search dialog asks of the database afterwards: each column sorted
// each way (a header click) and a text searched with accents and case ignored.
//   bench-database-search [--engines sqlite,postgresql,firebird] [--large 1000000] [--small 1000]
#include "BenchSupport.h"
#include "DataSetTableModel.h"
#include "Database.h"
#include "DemoData.h"
#include "ScreenQueries.h"
#include "TADOIBQuery.h"
#include "TDataSource.h"
#include "TestDatabases.h"

#include <QCoreApplication>

#include <cstdio>

using BenchSupport::median;
using TestDatabases::Engine;

namespace {

constexpr int kScreenRows = 30;
constexpr int kRepeats = 15;
constexpr int kScrolledBatches = 50;

struct Screen {
  double seconds = 0;
  int rowsHeld = 0;
  long residentGrowthKb = 0;
};

// Opens the search and reads what the first screen shows, as the search dialog does.
Screen firstScreen(TADOIBQuery& q, int scrolledScreens) {
  Screen s;
  const long before = BenchSupport::residentKb();
  DataSetTableModel model(&q.Query(), true);
  QString shown;
  s.seconds = BenchSupport::secondsOf([&] {
    q.Close();
    q.ParamByName(QStringLiteral("P_CDNVPRODUTO")).setAsString(QStringLiteral("3"));
    q.Open();
    if (model.canFetchMore({})) model.fetchMore({});
    for (int r = 0; r < kScreenRows && r < model.rowCount(); ++r)
      for (int c = 0; c < model.columnCount(); ++c) shown += model.index(r, c).data().toString();
  });
  for (int i = 0; i < scrolledScreens && model.canFetchMore({}); ++i) model.fetchMore({});
  s.rowsHeld = q.Query().fetchedRows();
  s.residentGrowthKb = BenchSupport::residentKb() - before;
  if (shown.isEmpty()) qFatal("the search showed nothing");
  return s;
}

// What the dialog asks once it shows: the list again, refined by the database, up to its first
// screen (the model's first batch and the 30 rows shown).
struct Refinement {
  const char* label;
  int column;  // -1: the query's own order
  Qt::SortOrder order;
  const char* text;
};

const Refinement kRefinements[] = {
    {"sorted by name (header click)", 1, Qt::AscendingOrder, ""},
    {"sorted by name, descending", 1, Qt::DescendingOrder, ""},
    {"sorted by code, descending", 0, Qt::DescendingOrder, ""},
    // Every code holds a dot: the same share of matches at both sizes, so the ratio shows what the
    // matching itself costs as the table grows.
    {"text \".\" (every row matches), code order", -1, Qt::AscendingOrder, "."},
    {"text \".\", sorted by name, descending", 1, Qt::DescendingOrder, "."},
    // A real word: its first screen costs what it takes to meet 50 matches in the list's order,
    // which depends on where the sugars lie, not on the size of the table.
    {"text \"acucar\" (finds Açúcar), code order", -1, Qt::AscendingOrder, "acucar"},
};

double refinedScreen(TADOIBQuery& q, const Refinement& r) {
  q.Close();
  q.ParamByName(QStringLiteral("P_CDNVPRODUTO")).setAsString(QStringLiteral("3"));
  q.Open();
  DataSetTableModel model(&q.Query(), true);
  model.setRefineAtSource(true);
  QString shown;
  const double seconds = BenchSupport::secondsOf([&] {
    if (r.column >= 0) model.sort(r.column, r.order);
    if (*r.text) model.setFilter(QString::fromUtf8(r.text));
    for (int row = 0; row < kScreenRows && row < model.rowCount(); ++row)
      for (int c = 0; c < model.columnCount(); ++c) shown += model.index(row, c).data().toString();
  });
  if (shown.isEmpty() || !model.lastError().isEmpty())
    qFatal("the refined search showed nothing: %s", qPrintable(model.lastError()));
  return seconds;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  auto option = [&](const char* name, const QString& fallback) {
    const qsizetype i = args.indexOf(QLatin1String(name));
    return i >= 0 ? args.value(i + 1) : fallback;
  };
  const qint64 large = option("--large", QStringLiteral("1000000")).toLongLong();
  const qint64 small = option("--small", QStringLiteral("1000")).toLongLong();
  const QStringList engines = option("--engines", QStringLiteral("sqlite,postgresql,firebird")).split(u',');

  std::printf(
      "Product search (qryPesqProd, last level) through the list model; first screen = open + first batch "
      "of %d rows, %d shown\n\n",
      DataSetTableModel::kBatchRows, kScreenRows);
  std::printf(
      "| Engine | first screen, %lld products (ms) | first screen, %lld products (ms) | ratio | rows held after "
      "first screen (%d / %d products) | after %d more batches (%lld products): rows held, RSS growth |\n",
      static_cast<long long>(small), static_cast<long long>(large), static_cast<int>(small), static_cast<int>(large),
      kScrolledBatches, static_cast<long long>(large));
  std::printf("|---|---|---|---|---|---|\n");
  struct RefinedRow {
    QString engine;
    std::vector<double> small, large;
  };
  std::vector<RefinedRow> refinedRows;
  for (const QString& name : engines) {
    Engine engine;
    if (!DatabaseProfile::parseEngine(name, &engine)) qFatal("unknown engine %s", qPrintable(name));
    const QString reason = TestDatabases::unavailableReason(engine);
    if (!reason.isEmpty()) {
      std::printf("| %s | skipped: %s | | | | |\n", qPrintable(TestDatabases::engineLabel(engine)), qPrintable(reason));
      continue;
    }
    struct Result {
      double medianSeconds = 0;
      int rowsHeld = 0;
      Screen scrolled;
      std::vector<double> refined;
    } result[2];
    const qint64 sizes[2] = {small, large};
    for (int i = 0; i < 2; ++i) {
      const DemoData::Size size{3, sizes[i], 100, 0};
      auto t = TestDatabases::TestDatabase::create(engine, {.size = size});
      auto q = ScreenQueries::qryPesqProd(t->connectionName(), DemoData::pictureFor(size).mask);
      firstScreen(*q, 0);  // warms the engine's cache, as any search after the first finds it
      std::vector<double> times;
      for (int r = 0; r < kRepeats; ++r) times.push_back(firstScreen(*q, 0).seconds);
      result[i].medianSeconds = median(times);
      result[i].rowsHeld = firstScreen(*q, 0).rowsHeld;
      result[i].scrolled = firstScreen(*q, kScrolledBatches);
      for (const Refinement& r : kRefinements) {
        refinedScreen(*q, r);
        std::vector<double> refinedTimes;
        for (int k = 0; k < kRepeats; ++k) refinedTimes.push_back(refinedScreen(*q, r));
        result[i].refined.push_back(median(refinedTimes));
      }
    }
    refinedRows.push_back({TestDatabases::engineLabel(engine), result[0].refined, result[1].refined});
    std::printf("| %s | %.2f | %.2f | %.2f | %d / %d | %d rows, %ld kB |\n", qPrintable(TestDatabases::engineLabel(engine)),
                result[0].medianSeconds * 1e3, result[1].medianSeconds * 1e3, result[1].medianSeconds / result[0].medianSeconds,
                result[0].rowsHeld, result[1].rowsHeld, result[1].scrolled.rowsHeld, result[1].scrolled.residentGrowthKb);
  }
  std::printf(
      "\nThe dialog's refinements, made by the database (time from the click or the typed text to the "
      "first screen shown)\n\n| Engine | refinement | %lld products (ms) | %lld products (ms) | ratio |\n|---|---|---|---|---|\n",
      static_cast<long long>(small), static_cast<long long>(large));
  for (const RefinedRow& row : refinedRows)
    for (std::size_t k = 0; k < row.small.size(); ++k)
      std::printf("| %s | %s | %.2f | %.2f | %.2f |\n", qPrintable(row.engine), kRefinements[k].label, row.small[k] * 1e3,
                  row.large[k] * 1e3, row.large[k] / row.small[k]);
  return 0;
}
