#include "Prompts.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

QStringList* capturedLog = nullptr;

void capture(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (capturedLog) capturedLog->append(message);
}

// A program that installs no prompts service (a tool without a user) waits for nobody: every
// message goes to the log and every choice is cancelled, without a window.
TEST(Prompts, WithNoServiceInstalledMessagesAreLoggedAndChoicesCancelled) {
  auto previous = Prompts::install(nullptr);
  QStringList log;
  capturedLog = &log;
  const QtMessageHandler before = qInstallMessageHandler(capture);

  IPrompts& prompts = Prompts::current();
  prompts.showError(QStringLiteral("Banco de dados indisponível."));
  prompts.showWarning(QStringLiteral("Filial 0009 não cadastrada."));
  EXPECT_EQ(prompts.chooseRow(SearchPrompt{nullptr, QStringLiteral("Filiais")}), -1);
  EXPECT_FALSE(prompts.chooseKeys(ListPrompt{nullptr, QStringLiteral("CDFILIAL"), QStringLiteral("Filiais")}).has_value());

  qInstallMessageHandler(before);
  capturedLog = nullptr;
  Prompts::install(std::move(previous));

  ASSERT_EQ(log.size(), 4) << log.join(u'\n').toStdString();
  EXPECT_TRUE(log[0].startsWith(QStringLiteral("error shown to nobody:")) && log[0].contains(u"indisponível"));
  EXPECT_TRUE(log[1].startsWith(QStringLiteral("warning shown to nobody:")) && log[1].contains(u"0009"));
  EXPECT_TRUE(log[2].contains(u"Filiais") && log[3].contains(u"Filiais"));
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
}

}  // namespace
