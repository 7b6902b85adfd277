#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Repeats every failed assertion, shortened, once the whole binary has run: the output of a
// binary with many tests (server logs included) is long, and a log cut to its head and tail
// then still says what failed and why.
class FailureRecap : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& test) override;
  void OnTestPartResult(const ::testing::TestPartResult& result) override;
  void OnTestProgramEnd(const ::testing::UnitTest& unit) override;

 private:
  std::string current_ = "(outside a test)";
  std::vector<std::string> failures_;
};
