// The report's number formatting (decimal rounding, half away from zero) against Qt's locale
// formatting of the same values with the same options, side by side in the same run: what the
// one formatter of every output costs over the binary rounding it replaced.
//
//   number_format_bench [--values 1000000] [--repeat 5]

#include "BrazilianNumber.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Values like a report's: quantities with three decimals, values with two, a few large sums.
std::vector<double> sampleValues(int count) {
  std::mt19937_64 random(714);
  std::uniform_int_distribution<long long> thousandths(-2'000'000, 50'000'000);
  std::vector<double> values(static_cast<size_t>(count));
  for (double& v : values) v = static_cast<double>(thousandths(random)) / 1000.0;
  return values;
}

template <typename Format>
double nanosecondsPerValue(const std::vector<double>& values, int repeat, Format format) {
  double best = 1e300;
  qsizetype sink = 0;
  for (int r = 0; r < repeat; ++r) {
    QElapsedTimer timer;
    timer.start();
    for (double v : values) sink += format(v).size();
    best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / static_cast<double>(values.size()));
  }
  if (sink == 42) std::puts("");  // keeps the work
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int count = 1'000'000, repeat = 5;
  const QStringList args = app.arguments();
  for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == u"--values") count = args[i + 1].toInt();
    if (args[i] == u"--repeat") repeat = args[i + 1].toInt();
  }
  const std::vector<double> values = sampleValues(count);
  QLocale locale(QLocale::Portuguese, QLocale::Brazil);
  locale.setNumberOptions(QLocale::DefaultNumberOptions);
  for (int decimals : {2, 3}) {
    const double ours = nanosecondsPerValue(values, repeat, [&](double v) { return BrazilianNumber::fixed(v, decimals); });
    const double qt = nanosecondsPerValue(values, repeat, [&](double v) { return locale.toString(v, 'f', decimals); });
    std::printf("%d decimals: BrazilianNumber::fixed %.1f ns, QLocale::toString %.1f ns, ratio %.2f (%d values, best of %d)\n",
                decimals, ours, qt, ours / qt, count, repeat);
  }
  return 0;
}
