/*
 * Holds the one installed runner in a function-local static; installing another destroys the
 * previous one, so a reference from current must not be kept across an install.
 */
#include "ReportRunner.h"

#include "ErpError.h"

namespace {

std::unique_ptr<IReportRunner>& slot() {
  static std::unique_ptr<IReportRunner> runner;
  return runner;
}

}  // namespace

void ReportRunnerRegistry::install(std::unique_ptr<IReportRunner> runner) { slot() = std::move(runner); }

IReportRunner& ReportRunnerRegistry::current() {
  auto& runner = slot();
  if (!runner)
    throw ErpError(QStringLiteral("no report runner installed: the host installs the report engine at start"),
                   QStringLiteral("O gerador de relatórios não está instalado: o relatório não pode ser emitido."));
  return *runner;
}
