// Load and soak run of the application server: many clients, each with its own link, making a
// fixed mix of lot checks and ABC curves against the real server over the demo company, every
// answer checked against answers worked out before the run:
//   soak_clients [--clients 64] [--calls 10000] [--engine sqlite|postgresql|firebird]
// Exits 1 when any call failed or gave a wrong answer, or when the server's resident memory
// grew by 5 % or more between the first and the last thousand calls.
#include "AppServerProcess.h"
#include "Latencies.h"
#include "SoakCases.h"
#include "TestDatabases.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <latch>
#include <mutex>
#include <thread>

using TestDatabases::Engine;

namespace {
constexpr int kLotsPerCurve = 9;  // of every ten calls of a client, nine check a lot and one asks for a curve
constexpr qint64 kSampleCalls = 1000;
constexpr double kMaxGrowthPercent = 5.0;

struct Options {
  int clients = 64;
  int calls = 10000;
  Engine engine = Engine::SQLite;
};

[[noreturn]] void usage(const QString& why) {
  std::fprintf(stderr, "soak_clients: %s\nusage: soak_clients [--clients N] [--calls N] [--engine sqlite|postgresql|firebird]\n",
               qPrintable(why));
  std::exit(2);
}

Options parse(const QStringList& args) {
  Options options;
  for (qsizetype i = 1; i < args.size(); i += 2) {
    const QString& name = args[i];
    if (i + 1 >= args.size()) usage(QStringLiteral("%1 needs a value").arg(name));
    const QString& value = args[i + 1];
    bool ok = false;
    if (name == u"--clients" || name == u"--calls") {
      const int n = value.toInt(&ok);
      if (!ok || n < 1 || n > (name == u"--clients" ? 1000 : 10000000))
        usage(QStringLiteral("%1 \"%2\" is not a count in range").arg(name, value));
      (name == u"--clients" ? options.clients : options.calls) = n;
    } else if (name == u"--engine") {
      if (!DatabaseProfile::parseEngine(value, &options.engine))
        usage(QStringLiteral("--engine \"%1\" is not sqlite, postgresql or firebird").arg(value));
    } else {
      usage(QStringLiteral("unknown option \"%1\"").arg(name));
    }
  }
  return options;
}

struct ClientResult {
  Latencies lot, curve;
  qint64 lotErrors = 0, curveErrors = 0;
  QString firstError;
};

double mib(qint64 bytes) { return double(bytes) / (1024.0 * 1024.0); }

void printRow(const char* kind, Latencies& l, qint64 errors) {
  l.sort();
  std::printf("| %s | %zu | %lld | %.2f | %.2f | %.2f | %.2f |\n", kind, l.ms.size(), static_cast<long long>(errors),
              l.quantile(0.5), l.quantile(0.9), l.quantile(0.99), l.max());
}
}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const Options options = parse(QCoreApplication::arguments());
  if (const QString unavailable = TestDatabases::unavailableReason(options.engine); !unavailable.isEmpty())
    usage(QStringLiteral("%1 is not available here: %2").arg(DatabaseProfile::engineName(options.engine), unavailable));

  try {
    const DemoData::Size size = *DemoData::namedSize(QStringLiteral("demo"));
    auto database = TestDatabases::TestDatabase::create(options.engine, {.size = size});
    const SoakCases::Cases cases = SoakCases::prepare(*database);
    qint64 lotsFound = 0;
    for (const auto& c : cases.lots) lotsFound += c.rows.isEmpty() ? 0 : 1;

    AppServerProcess server(database->profile(), {.maxConnections = std::max(256, options.clients + 16)});
    server.start();

    const qint64 totalCalls = qint64(options.clients) * options.calls;
    std::atomic<qint64> completed{0};
    // The main thread samples the server, never a client thread: the process handle is its own.
    std::promise<void> firstThousand;
    std::latch warmedUp(options.clients);
    std::latch allDone(options.clients);
    std::latch release(1);
    std::vector<ClientResult> results(static_cast<size_t>(options.clients));
    std::vector<std::thread> clients;
    QElapsedTimer wall;
    for (int c = 0; c < options.clients; ++c)
      clients.emplace_back([&, c] {
        ClientResult& result = results[static_cast<size_t>(c)];
        result.lot.ms.reserve(static_cast<size_t>(options.calls));
        result.curve.ms.reserve(static_cast<size_t>(options.calls / (kLotsPerCurve + 1) + 1));
        TNetConnection link;
        link.setServerName(QStringLiteral("MAV71400.rdmProducaoGeral"));
        link.setHost(QStringLiteral("127.0.0.1"));
        link.setPort(server.port());
        link.setDeadlineMs(30000);
        // A wrong answer or a failed link is counted, never the end of the thread.
        auto attempt = [](auto&& call) -> QString {
          try {
            return call();
          } catch (const std::exception& e) {
            return QStringLiteral("link: ") + QString::fromUtf8(e.what());
          }
        };
        auto record = [&](const QString& wrong, bool curve, const QString& where) {
          if (wrong.isEmpty()) return;
          if (result.firstError.isEmpty()) result.firstError = QStringLiteral("client %1 %2: %3").arg(c).arg(where, wrong);
          ++(curve ? result.curveErrors : result.lotErrors);
        };
        // Each client makes every call of the run once before the counted calls, so that the
        // first memory sample already holds what each connection needs: its share of the
        // mapped database file (VmRSS counts those pages once per connection) and its largest
        // answers (glibc keeps a thread's peak in that thread's arena). Growth after it is a leak.
        for (const SoakCases::CurveCase& warm : cases.curves)
          record(attempt([&] { return SoakCases::checkCurve(link, warm); }), true, QStringLiteral("warm-up"));
        for (const SoakCases::LotCase& warm : cases.lots)
          record(attempt([&] { return SoakCases::checkLot(link, warm); }), false, QStringLiteral("warm-up"));
        warmedUp.count_down();
        warmedUp.wait();
        for (int i = 0; i < options.calls; ++i) {
          // Clients start at different points of the mix, so curves and lots overlap throughout.
          const bool curve = (i + c) % (kLotsPerCurve + 1) == 0;
          QElapsedTimer one;
          one.start();
          const QString wrong = attempt([&] {
            return curve ? SoakCases::checkCurve(link, cases.curves[size_t(c + i / (kLotsPerCurve + 1)) % cases.curves.size()])
                         : SoakCases::checkLot(link, cases.lots[(size_t(c) * 7919 + size_t(i)) % cases.lots.size()]);
          });
          (curve ? result.curve : result.lot).ms.push_back(double(one.nsecsElapsed()) / 1e6);
          record(wrong, curve, QStringLiteral("call %1").arg(i));
          if (completed.fetch_add(1) + 1 == kSampleCalls) firstThousand.set_value();
        }
        // Every link stays open until the last call of all has been sampled.
        allDone.count_down();
        release.wait();
      });
    warmedUp.wait();
    wall.start();
    const bool sampled = totalCalls >= kSampleCalls;
    qint64 firstSample = 0, firstAnonymous = 0;
    if (sampled) {
      firstThousand.get_future().wait();
      firstSample = server.residentBytes();
      firstAnonymous = server.anonymousResidentBytes();
    }
    // The course of the server's memory over the run, one sample a second, to tell a leak (a
    // steady climb) from the warm-up of the connections (a rise that levels off).
    std::vector<std::pair<qint64, qint64>> course;
    while (!allDone.try_wait()) {
      course.emplace_back(completed.load(), server.residentBytes());
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const qint64 lastSample = server.residentBytes(), lastAnonymous = server.anonymousResidentBytes();
    release.count_down();
    for (auto& t : clients) t.join();
    server.stop();

    Latencies lots, curves;
    qint64 lotErrors = 0, curveErrors = 0;
    for (const ClientResult& r : results) {
      lots.merge(r.lot);
      curves.merge(r.curve);
      lotErrors += r.lotErrors;
      curveErrors += r.curveErrors;
    }
    const qint64 errors = lotErrors + curveErrors;
    Latencies everything = lots;
    everything.merge(curves);

    std::printf(
        "soak: %s, demo company (%lld consumption rows), %d clients x %d calls, lot : ABC = %d : 1, %d lot cases (%lld found), "
        "%zu curves\n",
        qPrintable(DatabaseProfile::engineName(options.engine)), static_cast<long long>(cases.consumptionRows), options.clients,
        options.calls, kLotsPerCurve, int(cases.lots.size()), static_cast<long long>(lotsFound), cases.curves.size());
    for (const auto& c : cases.curves)
      std::printf("  curve \"%s\": %lld rows\n", qPrintable(c.name), static_cast<long long>(c.answer.rowCount));
    std::printf(
        "\n| calls | count | errors | p50 (ms) | p90 (ms) | p99 (ms) | max (ms) |\n|---|---:|---:|---:|---:|---:|---:|\n");
    printRow("GetLote", lots, lotErrors);
    printRow("GetCurvaQtde", curves, curveErrors);
    printRow("all", everything, errors);
    const double growth = firstSample > 0 ? 100.0 * double(lastSample - firstSample) / double(firstSample) : 0;
    std::printf("\nwall time %.1f s, %.0f calls/s\n", seconds, double(totalCalls) / seconds);
    std::printf("server VmRSS after the first %lld calls: %.1f MiB; after the last: %.1f MiB; growth %.2f %% (limit %.0f %%)\n",
                static_cast<long long>(kSampleCalls), mib(firstSample), mib(lastSample), growth, kMaxGrowthPercent);
    std::printf("of which anonymous (RssAnon, the heap): %.1f MiB and %.1f MiB\n", mib(firstAnonymous), mib(lastAnonymous));
    std::printf("server VmRSS over the run (calls done: MiB):");
    const size_t stride = std::max<size_t>(course.size() / 12, 1);
    for (size_t i = 0; i < course.size(); i += stride)
      std::printf(" %lld: %.0f", static_cast<long long>(course[i].first), mib(course[i].second));
    std::printf(" %lld: %.0f\n", static_cast<long long>(totalCalls), mib(lastSample));
    for (const ClientResult& r : results)
      if (!r.firstError.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(r.firstError));
    const bool failed = errors > 0 || (sampled && growth >= kMaxGrowthPercent);
    if (failed) {
      // What the server logged besides its answered calls: refusals, faults, connections.
      std::fprintf(stderr, "--- server log, without the calls answered ok\n");
      int shown = 0;
      for (const QString& line : server.log().split(u'\n'))
        if (!line.contains(u" ok rows=") && !line.isEmpty() && shown++ < 200) std::fprintf(stderr, "%s\n", qPrintable(line));
    }
    if (failed) {
      std::printf("FAILED: %lld errors, memory growth %.2f %%\n", static_cast<long long>(errors), growth);
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "soak_clients: %s\n", e.what());
    return 1;
  }
}
