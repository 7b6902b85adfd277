#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

// Small helpers shared by the database benchmarks: timing, medians, running an engine's own CLI.
namespace BenchSupport {

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <typename F>
double secondsOf(F&& work) {
  QElapsedTimer t;
  t.start();
  work();
  return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

// Runs a program with a script on its standard input; returns its standard output, or stops the
// benchmark with the program's complaint.
inline QByteArray runTool(const QString& program, const QStringList& arguments, const QByteArray& input,
                          const QStringList& environment = {}) {
  QProcess p;
  if (!environment.isEmpty()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : environment) env.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    p.setProcessEnvironment(env);
  }
  p.start(program, arguments);
  if (!p.waitForStarted(10000)) qFatal("cannot start %s", qPrintable(program));
  p.write(input);
  p.closeWriteChannel();
  p.waitForFinished(-1);
  const QByteArray out = p.readAllStandardOutput();
  if (p.exitCode() != 0) qFatal("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
  return out;
}

// Resident memory of this process in kB.
inline long residentKb() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
  std::fclose(f);
  return kb;
}

}  // namespace BenchSupport
