#pragma once

#include "DataPacket.h"
#include "OleVariant.h"

// The check every screen runs on an answer of the application server.
namespace Consiste {

// Returns the data packet of the answer (one without rows loads as an empty set). An error
// answer, or an answer that holds no data packet, is a failure: with showMessage true its text
// is shown through MensErro, which ends the operation in progress (EAbort); with showMessage
// false it is thrown as ENetError for the caller to report. helpContext names the call site in
// the log line written for every failed answer (0 for none).
DataPacket CheckResultServ(const OleVariant& answer, bool showMessage, int helpContext);

}  // namespace Consiste
