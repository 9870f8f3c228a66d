// How a transfer that produced no response maps onto an ApiError.
#pragma once

#include "app/api_error.h"
#include "net/http_engine.h"

namespace vyx {

// In this order: a time-out anywhere ("timeout"); a connection lost after the request was
// written ("request"); a failure while setting up the connection, TLS or proxy ("connect"); any
// other failure sending the request or reading the response head ("request"); anything else
// ("network").
ApiError classify_transport_failure(const TransferOutcome& outcome);

}  // namespace vyx
