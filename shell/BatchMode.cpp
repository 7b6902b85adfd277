#include "BatchMode.h"

#include "ConsolePrompts.h"
#include "EAbort.h"
#include "HostShell.h"
#include "TBtnPesquisa.h"
#include "TEdit.h"
#include "THostApplication.h"
#include "TfrmDadosGerRel.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QTextStream>

namespace {

class BatchError : public std::runtime_error {
 public:
  explicit BatchError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

bool isTrue(const QString& value) {
  const QString v = value.trimmed().toLower();
  return v == u"1" || v == u"true" || v == u"sim" || v == u"s";
}

// Sets one control the way a person would: typing into an editor, clicking a radio button,
// answering the list a search button opens.
void setControl(TfrmDadosGerRel& form, ConsolePrompts& prompts, const QString& name, const QString& value) {
  QWidget* control = form.findChild<QWidget*>(name);
  if (!control) throw BatchError(QStringLiteral("a tela não tem o componente '%1'").arg(name));
  if (!control->isEnabled())
    throw BatchError(QStringLiteral("o componente '%1' está desabilitado para este relatório").arg(name));
  if (auto* search = qobject_cast<TBtnPesquisa*>(control)) {
    prompts.answerNextChoice(value.split(u',', Qt::SkipEmptyParts));
    search->Click();
  } else if (auto* edit = qobject_cast<TEdit*>(control)) {
    edit->setText(value);
    emit edit->Exit();
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    if (isTrue(value)) button->click();
  } else {
    throw BatchError(QStringLiteral("o componente '%1' não recebe valores").arg(name));
  }
}

ReportOutput outputOf(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == u"pdf") return ReportOutput::Pdf;
  if (suffix == u"xlsx") return ReportOutput::Xlsx;
  if (suffix == u"csv") return ReportOutput::Csv;
  throw BatchError(QStringLiteral("o arquivo de saída '%1' deve terminar em .pdf, .xlsx ou .csv").arg(path));
}

}  // namespace

int BatchJob::run(HostShell& shell) const {
  auto owned = std::make_unique<ConsolePrompts>();
  ConsolePrompts& prompts = *owned;
  auto previous = Prompts::install(std::move(owned));
  int rc = 1;
  try {
    if (screen.isEmpty() || report.isEmpty() || output.isEmpty())
      throw BatchError(QStringLiteral("o modo batch pede --open, --report e --output"));
    const ReportOutput format = outputOf(output);
    shell.openScreen(screen);
    auto forms = Application().forms();
    auto* form = forms.isEmpty() ? nullptr : qobject_cast<TfrmDadosGerRel*>(forms.last());
    if (!form) throw BatchError(QStringLiteral("a tela '%1' não é uma tela de relatórios").arg(screen));
    const int index = form->cbbReportNames->findText(report);
    if (index < 0) throw BatchError(QStringLiteral("a tela não lista o relatório '%1'").arg(report));
    form->cbbReportNames->setCurrentIndex(index);
    form->cbbReportNames->grab();  // the screen follows the report it draws
    for (const auto& [name, value] : settings) setControl(*form, prompts, name, value);
    form->runSelectedReport(format, QFileInfo(output).absoluteFilePath());
    QTextStream(stdout) << "relatório gravado: " << QFileInfo(output).absoluteFilePath() << "\n";
    rc = 0;
  } catch (const EAbort&) {
    rc = 1;  // the screen's own message is already on stderr
  } catch (const BatchError& e) {
    QTextStream(stderr) << "erp-client: " << e.what() << "\n";
    rc = 2;
  } catch (const std::exception& e) {
    prompts.showError(QString::fromUtf8(e.what()));
    rc = 1;
  }
  Prompts::install(std::move(previous));
  return rc;
}
