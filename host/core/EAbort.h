#pragma once

#include "ErpError.h"

// The silent abort: ends the operation in progress after its message was already shown.
// The event guard swallows it without a further dialog.
class EAbort : public ErpError {
 public:
  EAbort() : ErpError(QStringLiteral("operation aborted"), QString()) {}
};
