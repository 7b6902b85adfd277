#pragma once

#include "ErpError.h"

// A failure of a data set, a query or the shared connection.
class EDatabaseError : public ErpError {
 public:
  using ErpError::ErpError;
};
