/*
 * Installs Qt's message catalogue for several system locales in turn and checks, through a newly
 * built button box, which language the standard buttons come out in.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Qt's own buttons follow the system's language, Brazilian Portuguese when it names none.
TEST(QtTranslations, QtsOwnTextsFollowTheSystemLocaleWithBrazilianPortugueseByDefault) {
  struct Row {
    QLocale system;
    const char* loaded;
    const char* cancel;
  } rows[] = {
      {QLocale::c(), "pt_BR", "Cancelar"},
      {QLocale(QLocale::Portuguese, QLocale::Brazil), "pt_BR", "Cancelar"},
      {QLocale(QLocale::Portuguese, QLocale::Portugal), "pt_BR", "Cancelar"},  // no catalogue of its own
      {QLocale(QLocale::German, QLocale::Germany), "de_DE", "Abbrechen"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(QtTranslations::install(row.system), QString::fromLatin1(row.loaded)) << row.system.name().toStdString();
    // A new box for each row takes its button texts from the catalogue just installed.
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8(row.cancel)) << row.system.name().toStdString();
  }
  // The German row ran last, so the fallback goes in again before this lookup; the tests that run
  // later in the process also start from it.
  QtTranslations::install(QtTranslations::fallbackLocale);
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Save"), QStringLiteral("Salvar"));
}

}  // namespace
