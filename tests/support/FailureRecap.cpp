/*
 * Stores failed assertions as they happen and prints them again at the end of the program.
 * OnTestStart sets the name that later entries carry, so it has to run before the assertions of
 * its test.
 */
#include "FailureRecap.h"

#include <cstdio>

namespace {
constexpr size_t kMessageChars = 2000;
constexpr size_t kFailuresShown = 20;
}  // namespace

void FailureRecap::OnTestStart(const ::testing::TestInfo& test) {
  current_ = std::string(test.test_suite_name()) + '.' + test.name();
}

// Called with the test framework's lock held: nothing here may ask the framework anything.
void FailureRecap::OnTestPartResult(const ::testing::TestPartResult& result) {
  if (!result.failed() || failures_.size() >= kFailuresShown) return;
  std::string entry = current_ + " at ";
  // The empty string in front makes the sum a concatenation; a plain character pointer plus ':'
  // would be pointer arithmetic.
  entry += std::string() + (result.file_name() ? result.file_name() : "?") + ':' + std::to_string(result.line_number());
  std::string message = result.message();
  if (message.size() > kMessageChars) message = message.substr(0, kMessageChars) + " [...]";
  failures_.push_back(entry + '\n' + message);
}

void FailureRecap::OnTestProgramEnd(const ::testing::UnitTest& unit) {
  if (failures_.empty()) return;
  // The number counts tests while the entries are assertions, so they can differ.
  std::fprintf(stdout, "\n=== %d failed test(s); their failures once more:\n", unit.failed_test_count());
  for (const std::string& f : failures_) std::fprintf(stdout, "--- %s\n", f.c_str());
  std::fflush(stdout);
}
