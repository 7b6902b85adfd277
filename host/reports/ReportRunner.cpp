#include "ReportRunner.h"

#include "Prompts.h"

#include <QDate>
#include <QStringList>

namespace {

QString describeValue(const TReportParam& p) {
  if (!p.isSet()) return QStringLiteral("(não informado)");
  if (p.holdsDateTime()) return DateTimeConv::toDate(p.AsDateTime()).toString(QStringLiteral("dd/MM/yyyy"));
  const QString text = p.AsString();
  return text.isEmpty() ? QStringLiteral("(vazio)") : QStringLiteral("\"%1\"").arg(text);
}

// Without the report engine, a run shows what the screen bound to the report's parameters.
class ParameterSummaryRunner : public IReportRunner {
 public:
  void run(const ReportRunRequest& request) override {
    QStringList lines;
    for (const auto& p : request.params->items()) lines << QStringLiteral("%1 = %2").arg(p.Name(), describeValue(p));
    if (lines.isEmpty()) lines << QStringLiteral("O relatório não declara parâmetros.");
    Prompts::current().showInformation(request.definition->title, lines.join(u'\n'));
  }
};

std::unique_ptr<IReportRunner>& slot() {
  static std::unique_ptr<IReportRunner> runner;
  return runner;
}

}  // namespace

void ReportRunnerRegistry::install(std::unique_ptr<IReportRunner> runner) { slot() = std::move(runner); }

IReportRunner& ReportRunnerRegistry::current() {
  auto& runner = slot();
  if (!runner) runner = std::make_unique<ParameterSummaryRunner>();
  return *runner;
}
