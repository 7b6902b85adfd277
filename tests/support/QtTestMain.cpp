#include "FailureRecap.h"
#include "ScriptedPrompts.h"

#include <QApplication>

#include <gtest/gtest.h>

// Tests run with a real QApplication on the offscreen platform: no display is ever needed, and
// no dialog ever waits for a person (every prompt is recorded by a scripted service).
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Prompts::install(std::make_unique<ScriptedPrompts>());
  ::testing::InitGoogleTest(&argc, argv);
  // The listener list owns what it is given.
  ::testing::UnitTest::GetInstance()->listeners().Append(new FailureRecap);
  return RUN_ALL_TESTS();
}
