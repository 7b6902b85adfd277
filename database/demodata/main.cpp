#include "DatabaseError.h"
#include "DemoDataCommand.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
    std::fputs(DemoDataCommand::usage().toLocal8Bit().constData(), stdout);
    return 0;
  }
  QString error;
  const auto request = DemoDataCommand::parse(arguments, &error);
  if (!request) {
    std::fprintf(stderr, "erp-demodata: %s\n%s", error.toLocal8Bit().constData(),
                 DemoDataCommand::usage().toLocal8Bit().constData());
    return 2;
  }
  try {
    DemoDataCommand::run(*request);
  } catch (const DatabaseError& e) {
    std::fprintf(stderr, "erp-demodata: %s\n", e.what());
    return 1;
  }
  return 0;
}
