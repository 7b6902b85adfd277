/*
 * Checks when an editor's text counts as empty, how an error text is shown before the silent
 * abort, and how a container's controls are switched together. The tests share no state; what the
 * user would read is taken from scripted prompts.
 */
#include "Consiste.h"
#include "EAbort.h"
#include "ScriptedPrompts.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

TEST(ConsisteEmptyString, UntouchedEditorsCountAsEmpty) {
  // Blanks, tabs and the separators of an unfilled mask leave a text empty; a single digit or
  // letter fills it, so "1.  .   " is not empty while " .  .   " is.
  struct Row {
    const char* text;
    bool empty;
  } rows[] = {
      {"", true},   {"   ", true}, {"  /  /    ", true}, {"//", true},        {"__/__/____", true},  {" .  .   ", true},
      {"..", true}, {"\t", true},  {"0", false},         {"1.  .   ", false}, {"01/01/2026", false}, {" a ", false},
      {"T", false}, {"Ç", false},
  };
  for (const auto& row : rows) EXPECT_EQ(Consiste::EmptyString(QString::fromUtf8(row.text)), row.empty) << '"' << row.text << '"';
}

TEST(ConsisteMensErro, ShowsTheTextThenAbortsSilently) {
  ScopedScriptedPrompts prompts;
  EXPECT_THROW(Consiste::MensErro(QStringLiteral("Filial deve ser informada."), true), EAbort);
  EXPECT_EQ(prompts->errors(), QStringList{QStringLiteral("Filial deve ser informada.")});
  EXPECT_NO_THROW(Consiste::MensErro(QStringLiteral("só aviso"), false));
  EXPECT_EQ(prompts->errors().size(), 2);
}

TEST(ConsisteSetChildEnabled, SwitchesEveryControlButNotTheContainer) {
  QGroupBox group;
  auto* edit = new QLineEdit(&group);
  auto* radio = new QRadioButton(&group);
  // Disabled on its own beforehand: the later enable switches it on too, so a control's earlier
  // state is not restored.
  radio->setEnabled(false);
  Consiste::SetChildEnabled(&group, false);
  EXPECT_TRUE(group.isEnabled());
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_FALSE(radio->isEnabled());
  Consiste::SetChildEnabled(&group, true);
  EXPECT_TRUE(edit->isEnabled());
  EXPECT_TRUE(radio->isEnabled());
}

}  // namespace
