#pragma once

#include "DatabaseProfile.h"
#include "DemoData.h"

#include <QStringList>

#include <optional>

// The command line of erp-demodata, parsed and run. Passwords come from a settings file or an
// environment variable, never from the command line, where any user could read them.
struct DemoDataRequest {
  DatabaseProfile profile;
  std::uint64_t seed = 1;
  DemoData::Size size;
  bool replace = false;
  bool quiet = false;
};

namespace DemoDataCommand {
// Parses the arguments (the program name first). Returns nothing when the run ends here (help,
// version, a usage error: already answered on stdout or stderr) with its exit code in exitCode.
std::optional<DemoDataRequest> parse(const QStringList& arguments, int* exitCode);
// Creates the database; a file is written under a temporary name and renamed only when complete.
// Throws DatabaseError.
void run(const DemoDataRequest& request);
}  // namespace DemoDataCommand
