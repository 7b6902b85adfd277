#pragma once

#include "ErpError.h"

// A report run that cannot go on; the base screen's guard shows the user text.
class ReportError : public ErpError {
 public:
  using ErpError::ErpError;
};
