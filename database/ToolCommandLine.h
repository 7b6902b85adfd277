#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>

// The conventions every executable of the product follows on its command line: -h/--help and
// -v/--version print to standard output and end the run with 0; an unknown option, a missing
// value or a stray argument is named on standard error and ends it with 2. Parsing needs no
// QCoreApplication, so a tool can answer before it touches a display or a database.
namespace ToolCommandLine {

// The product version every tool reports.
QString version();

// Adds -h/--help and -v/--version to the parser (Qt's own help option would also offer
// --help-all, whose Qt options mean nothing to these tools).
void addStandardOptions(QCommandLineParser& parser);

// Parses arguments (the program name first). Returns the exit code when the run ends here:
// 0 after the help (followed by epilogue) or the version, 2 after a usage error. Returns
// nothing when the tool goes on; stray positional arguments count as errors unless allowed.
std::optional<int> parse(QCommandLineParser& parser, const QStringList& arguments, const QString& program,
                         const QString& epilogue = {}, bool allowPositional = false);

// Reports a usage error found after parsing (a bad value) in the same form; returns 2.
int usageError(const QString& program, const QString& message);

}  // namespace ToolCommandLine
