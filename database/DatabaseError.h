#pragma once

#include "ErpError.h"

// A failure of the company database.
class DatabaseError : public ErpError {
 public:
  using ErpError::ErpError;
};
