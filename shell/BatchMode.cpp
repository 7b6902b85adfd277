#include "BatchMode.h"

#include "ConsolePrompts.h"
#include "EAbort.h"
#include "FilterSetMenu.h"
#include "HostShell.h"
#include "ReportRunner.h"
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

// Typing into an editor and leaving it, so that its own check runs.
void typeInto(TEdit& edit, const QString& value) {
  edit.setText(value);
  emit edit.Exit();
}

// Answers the dialog a search button opens. A value the dialog does not offer is typed into the
// control the button fills, where the screen checks it as it checks what a person types; a list
// answer with a key the list does not offer is refused.
void answerSearch(TBtnPesquisa& search, ConsolePrompts& prompts, const QString& value) {
  prompts.answerNextSearch(value);
  search.Click();
  if (const auto refused = prompts.takeRefusedList()) {
    prompts.showError(*refused);
    throw EAbort();
  }
  if (const auto unoffered = prompts.takeUnofferedRow()) {
    auto* edit = qobject_cast<TEdit*>(search.Associate());
    if (!edit) throw BatchError(QStringLiteral("a pesquisa '%1' não oferece '%2'").arg(search.objectName(), *unoffered));
    typeInto(*edit, *unoffered);
  }
}

// Sets one control the way a person would: typing into an editor, clicking a radio button,
// answering the dialog a search button opens. What the screen has disabled cannot be set.
void setControl(TfrmDadosGerRel& form, ConsolePrompts& prompts, const QString& name, const QString& value) {
  QWidget* control = form.findChild<QWidget*>(name);
  if (!control) throw BatchError(QStringLiteral("a tela não tem o componente '%1'").arg(name));
  if (!control->isEnabled())
    throw BatchError(QStringLiteral("o componente '%1' está desabilitado para este relatório").arg(name));
  if (auto* search = qobject_cast<TBtnPesquisa*>(control)) {
    answerSearch(*search, prompts, value);
  } else if (auto* edit = qobject_cast<TEdit*>(control)) {
    typeInto(*edit, value);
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

QString batchExitCodesHelp() {
  return QStringLiteral(
      "Exit codes of --batch:\n"
      "  0  the report was written to --output\n"
      "  1  the screen refused the filters (its message on stderr)\n"
      "  2  bad command line (unknown option, control or report; a control the report disables;\n"
      "     an output name without .pdf, .xlsx or .csv)\n"
      "  3  no rows for these filters: nothing is left at --output (an older file there is removed);\n"
      "     the message lists the filters\n"
      "  4  the output could not be written (no space, quota, no permission, name too long, file too\n"
      "     large, a folder or a broken link at the path); the file that was there is kept\n");
}

int BatchJob::run(HostShell& shell) const {
  auto owned = std::make_unique<ConsolePrompts>();
  ConsolePrompts& prompts = *owned;
  auto previous = Prompts::install(std::move(owned));
  int rc = BatchExit::kRefused;
  try {
    if (screen.isEmpty() || (report.isEmpty() && preset.isEmpty()) || output.isEmpty())
      throw BatchError(QStringLiteral("o modo batch pede --open, --report (ou --preset) e --output"));
    const ReportOutput format = outputOf(output);
    const QString path = QFileInfo(output).absoluteFilePath();
    // A script's run depends on its command line alone, never on what a person last ran.
    FilterSetMenu::setRemembering(false);
    shell.openScreen(screen);
    auto forms = Application().forms();
    auto* form = forms.isEmpty() ? nullptr : qobject_cast<TfrmDadosGerRel*>(forms.last());
    if (!form) throw BatchError(QStringLiteral("a tela '%1' não é uma tela de relatórios").arg(screen));
    // The saved set says its report and filters; its messages (a set that is not there, a
    // component this screen lacks) go to stderr like the screen's own.
    if (!preset.isEmpty() && !form->filterSets().apply(preset)) throw EAbort();
    if (!report.isEmpty()) {
      const int index = form->cbbReportNames->findText(report);
      if (index < 0) throw BatchError(QStringLiteral("a tela não lista o relatório '%1'").arg(report));
      form->cbbReportNames->setCurrentIndex(index);
    }
    form->cbbReportNames->grab();  // the screen follows the report it draws
    for (const auto& [name, value] : settings) setControl(*form, prompts, name, value);
    form->runSelectedReport(format, path);
    // Only a runner that wrote the file may be taken at its word.
    if (!QFileInfo(path).isFile())
      throw EReportOutput(QStringLiteral("the report was not written to \"%1\"").arg(path),
                          QStringLiteral("O relatório não foi gravado em \"%1\".").arg(path));
    QTextStream(stdout) << "relatório gravado: " << path << "\n";
    rc = BatchExit::kWritten;
  } catch (const EReportNoRows&) {
    rc = BatchExit::kNoRows;  // the message with the filters is already on stderr
  } catch (const EAbort&) {
    rc = BatchExit::kRefused;  // the screen's own message is already on stderr
  } catch (const BatchError& e) {
    QTextStream(stderr) << "erp-client: " << e.what() << "\n";
    rc = BatchExit::kUsage;
  } catch (const EReportOutput& e) {
    prompts.showError(e.userText());
    rc = BatchExit::kNotWritten;
  } catch (const ErpError& e) {
    qWarning("batch run failed: %s", e.what());
    prompts.showError(e.userText());
    rc = BatchExit::kRefused;
  } catch (const std::exception& e) {
    prompts.showError(QString::fromUtf8(e.what()));
    rc = BatchExit::kRefused;
  }
  FilterSetMenu::setRemembering(true);
  Prompts::install(std::move(previous));
  return rc;
}
