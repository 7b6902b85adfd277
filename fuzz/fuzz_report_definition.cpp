// The report definition parser on any text: it loads or names a line and a reason, and never
// crashes or hangs.
#include "FuzzCheck.h"

#include "ReportDefinitionParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto result = ReportDefinitionParser::parse(content, QStringLiteral("fuzz.rpt"), QStringLiteral("MAV714"));
  if (const auto* error = std::get_if<ReportLoadError>(&result)) {
    FUZZ_CHECK(!error->message.isEmpty());
    FUZZ_CHECK(error->line >= 0 && error->line <= content.count('\n') + 1);
    FUZZ_CHECK(error->file == QStringLiteral("fuzz.rpt"));
  } else {
    FUZZ_CHECK(!std::get<ReportDefinition>(result).title.isEmpty());
  }
  return 0;
}
