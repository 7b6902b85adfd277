// Every executable's command line as a script meets it: no display, answers on the right stream,
// exit codes to trust.
#include "TestPaths.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// What a run left behind. exitCode is -1 after a crash, which cannot be mistaken for the 0, 1 or 2
// that the tests expect.
struct Outcome {
  int exitCode;
  QString out;
  QString err;
};

// Starts the tool from the build's bin folder and collects both streams once it has ended. A
// failure to finish is reported here without ending the test, so callers still get an Outcome to
// compare.
Outcome runWithoutDisplay(const QString& tool, const QStringList& arguments) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // QT_QPA_PLATFORM goes too: an inherited value such as offscreen would let a graphical tool
  // start without a display and hide the very case under test.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
  p.setProcessEnvironment(env);
  p.start(TestPaths::binaryDir() + QStringLiteral("/bin/") + tool, arguments);
  // False after 20 seconds, and also when the program could not be started, so a missing
  // executable shows up as "did not finish".
  const bool finished = p.waitForFinished(20000);
  if (!finished) p.kill();
  EXPECT_TRUE(finished) << tool.toStdString() << " did not finish";
  // exitCode() has a meaning only after a normal exit, hence the check of exitStatus() first.
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardOutput()),
          QString::fromLocal8Bit(p.readAllStandardError())};
}

class EveryTool : public ::testing::TestWithParam<const char*> {
 protected:
  QString tool() const { return QString::fromLatin1(GetParam()); }
};

// Help and version are successful answers: exit code 0, text on stdout. For help, stderr must stay
// empty too, so that a script can capture or pipe the text.
TEST_P(EveryTool, AnswersHelpAndVersionOnStdoutWithoutADisplay) {
  for (const QString& option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
    const Outcome help = runWithoutDisplay(tool(), {option});
    EXPECT_EQ(help.exitCode, 0) << option.toStdString() << ": " << help.err.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("Usage: ") + tool())) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("--version"))) << help.out.toStdString();
    EXPECT_FALSE(help.out.contains(QStringLiteral("--help-all"))) << "offers an option it does not have";
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
  }
  const Outcome version = runWithoutDisplay(tool(), {QStringLiteral("--version")});
  EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
  // The tool name, one space and three numbers: "erp-client 1.2.3" with its line break matches,
  // "erp-client 1.2" or "erp-client v1.2.3" does not. The hyphen in the names is an ordinary
  // character at this place in a pattern.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1 \\d+\\.\\d+\\.\\d+\\n$").arg(tool())).match(version.out).hasMatch())
      << version.out.toStdString();
}

// --help-all is tried beside an invented option because the help text must not offer it and the
// parser must refuse it as well.
TEST_P(EveryTool, NamesAnUnknownOptionAsUnknownAndExitsTwo) {
  for (const QString& option : {QStringLiteral("--no-such-option"), QStringLiteral("--help-all")}) {
    const Outcome bad = runWithoutDisplay(tool(), {option});
    EXPECT_EQ(bad.exitCode, 2) << option.toStdString();
    // mid(2) drops the two dashes, so --help-all is expected as "Unknown option 'help-all'".
    EXPECT_TRUE(bad.err.contains(QStringLiteral("Unknown option '%1'").arg(option.mid(2)))) << bad.err.toStdString();
    EXPECT_TRUE(bad.out.isEmpty()) << "a usage error went to stdout: " << bad.out.toStdString();
  }
  // A bare word is a usage error as well; the message has to repeat it.
  const Outcome stray = runWithoutDisplay(tool(), {QStringLiteral("stray")});
  EXPECT_EQ(stray.exitCode, 2);
  EXPECT_TRUE(stray.err.contains(QStringLiteral("stray"))) << stray.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Executables, EveryTool, ::testing::Values("erp-client", "erp-appserver", "erp-demodata"),
                         [](const auto& info) {
                           std::string name = info.param;
                           // GoogleTest takes only letters, digits and underscores in a
                           // parameter's name, so erp-client becomes erp_client.
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

TEST(ToolUsageErrors, NameTheOptionAndExitTwo) {
  // One wrong command line; message is a fragment that stderr must contain, not the whole text.
  struct Case {
    const char* tool;
    QStringList arguments;
    const char* message;
  };
  // Options that exist but are used wrongly: without their value, with a value out of range (70000
  // is above 65535, the highest port), or without the option they belong to.
  const std::vector<Case> cases{
      {"erp-demodata", {QStringLiteral("--seed")}, "Missing value after '--seed'"},
      {"erp-demodata",
       {QStringLiteral("--engine"), QStringLiteral("oracle"), QStringLiteral("--file"), QStringLiteral("x")},
       "unknown engine 'oracle'"},
      {"erp-appserver", {QStringLiteral("--port"), QStringLiteral("70000")}, "--port \"70000\" is not a port number"},
      {"erp-client", {QStringLiteral("--set"), QStringLiteral("medProdIni=1")}, "--set, --report and --output belong to --batch"},
      {"erp-client", {QStringLiteral("--open")}, "Missing value after '--open'"},
  };
  for (const Case& c : cases) {
    const Outcome bad = runWithoutDisplay(QString::fromLatin1(c.tool), c.arguments);
    EXPECT_EQ(bad.exitCode, 2) << c.tool << " " << c.message;
    EXPECT_TRUE(bad.err.contains(QString::fromUtf8(c.message))) << c.tool << ": " << bad.err.toStdString();
  }
}

// The command line is valid here and the missing display is the obstacle, so the expected code is
// 1 and not the 2 of a usage error. The message must also name --batch.
TEST(ClientWithoutDisplay, SaysSoInPortugueseInsteadOfAborting) {
  const Outcome noDisplay =
      runWithoutDisplay(QStringLiteral("erp-client"), {QStringLiteral("--open"), QStringLiteral("MAV71400")});
  EXPECT_EQ(noDisplay.exitCode, 1);
  EXPECT_TRUE(noDisplay.err.contains(QStringLiteral("nenhuma tela disponível"))) << noDisplay.err.toStdString();
  EXPECT_TRUE(noDisplay.err.contains(QStringLiteral("--batch"))) << noDisplay.err.toStdString();
}

}  // namespace
