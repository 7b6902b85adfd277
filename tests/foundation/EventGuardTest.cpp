/*
 * Runs handlers that throw under EventGuard and checks that nothing escapes: run tells whether the
 * handler completed, an EAbort stays silent, and the other failures tried reach the scripted
 * prompts as one error text. The second test does the same through a signal connection inside a
 * running event loop.
 */
#include "EAbort.h"
#include "ErpError.h"
#include "EventGuard.h"
#include "ScriptedPrompts.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct Case {
  // Also passed to run, which puts it in the text for a throw that carries none: 42 gives "Erro
  // inesperado em unknown throw."
  const char* name;
  std::function<void()> handler;
  bool completes;
  QStringList shown;
};

TEST(EventGuard, AbortIsSilentOtherFailuresAreShownNothingEscapes) {
  const Case cases[] = {
      {"normal", [] {}, true, {}},
      {"abort after its message", [] { throw EAbort(); }, false, {}},
      {"runtime error",
       [] { throw std::runtime_error("Banco de dados indisponível."); },
       false,
       {QStringLiteral("Banco de dados indisponível.")}},
      // The user reads the Portuguese text, never the log's English one.
      {"error of the family",
       [] { throw ErpError(QStringLiteral("company database unavailable"), QStringLiteral("Banco de dados indisponível.")); },
       false,
       {QStringLiteral("Banco de dados indisponível.")}},
      {"unknown throw", [] { throw 42; }, false, {QStringLiteral("Erro inesperado em unknown throw.")}},
  };
  for (const auto& c : cases) {
    ScopedScriptedPrompts prompts;
    EXPECT_EQ(EventGuard::run(c.name, c.handler), c.completes) << c.name;
    EXPECT_EQ(prompts->errors(), c.shown) << c.name;
  }
}

TEST(EventGuard, AGuardedSignalHandlerFailsAndTheEventLoopGoesOn) {
  ScopedScriptedPrompts prompts;
  QPushButton button;
  int clicks = 0;
  EventGuard::connect(&button, &QPushButton::clicked, &button, "buttonClick", [&](bool) {
    ++clicks;
    throw std::runtime_error("falhou");
  });
  QTimer::singleShot(0, &button, [&] { button.click(); });
  // Queued before exec like the first click, so it is counted only if the loop outlives the first
  // throw.
  QTimer::singleShot(0, &button, [&] { button.click(); });
  QTimer::singleShot(10, qApp, &QCoreApplication::quit);
  qApp->exec();
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(prompts->errors(), (QStringList{QStringLiteral("falhou"), QStringLiteral("falhou")}));
}

}  // namespace
