#pragma once

#include <stdexcept>

// The silent abort: ends the operation in progress after its message was already shown.
// The event guard swallows it without a further dialog.
class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("operation aborted") {}
};
