#include "ToolCommandLine.h"

#include <cstdio>

namespace {
const QStringList kHelpNames{QStringLiteral("h"), QStringLiteral("help")};
const QStringList kVersionNames{QStringLiteral("v"), QStringLiteral("version")};

void write(std::FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  std::fflush(stream);
}
}  // namespace

QString ToolCommandLine::version() { return QStringLiteral(ERP_PRODUCT_VERSION); }

void ToolCommandLine::addStandardOptions(QCommandLineParser& parser) {
  parser.addOption(QCommandLineOption(kHelpNames, QStringLiteral("Show this help and exit.")));
  parser.addOption(QCommandLineOption(kVersionNames, QStringLiteral("Show the version and exit.")));
}

int ToolCommandLine::usageError(const QString& program, const QString& message) {
  write(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for the options.\n").arg(program, message));
  return 2;
}

std::optional<int> ToolCommandLine::parse(QCommandLineParser& parser, const QStringList& arguments, const QString& program,
                                          const QString& epilogue, bool allowPositional) {
  // "-abc" is one option here, as in the tools' own help, not three single-letter ones.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  if (!parser.parse(arguments)) return usageError(program, parser.errorText());
  if (parser.isSet(kHelpNames.constFirst())) {
    QString text = parser.helpText();
    // Qt names the program by the path it was started with, or by a placeholder before the
    // application object exists; the help names the tool.
    text.replace(QStringLiteral("<executable_name>"), program);
    if (!arguments.isEmpty() && !arguments.constFirst().isEmpty()) text.replace(arguments.constFirst(), program);
    if (!epilogue.isEmpty()) text += QLatin1Char('\n') + epilogue;
    if (!text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
    write(stdout, text);
    return 0;
  }
  if (parser.isSet(kVersionNames.constFirst())) {
    write(stdout, QStringLiteral("%1 %2\n").arg(program, version()));
    return 0;
  }
  if (!allowPositional && !parser.positionalArguments().isEmpty())
    return usageError(program, QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
  return std::nullopt;
}
