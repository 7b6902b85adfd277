#pragma once

#include "ErpError.h"

// A failure of the application server link: unreachable, too slow, closed in the middle of a
// call, or an answer that breaks the protocol.
class ENetError : public ErpError {
 public:
  using ErpError::ErpError;
};
