/*
 * Hands the command line to DemoDataCommand and turns the outcome into the exit code: parse's own
 * when it gives no request, 1 for a DatabaseError, otherwise 0.
 */
#include "DatabaseError.h"
#include "DemoDataCommand.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  int exitCode = 0;
  const auto request = DemoDataCommand::parse(QCoreApplication::arguments(), &exitCode);
  if (!request) return exitCode;
  try {
    DemoDataCommand::run(*request);
  } catch (const DatabaseError& e) {
    std::fprintf(stderr, "erp-demodata: %s\n", e.what());
    return 1;
  }
  return 0;
}
