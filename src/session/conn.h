// Whether the exchange can be reached and its service answers, learnt from the page's API calls.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "app/api_error.h"
#include "app/app.h"

namespace vyx {

struct Connectivity {
  std::uint32_t net_failures = 0;
  std::uint32_t service_failures = 0;
  bool online = true;
  bool service_down = false;
};

struct ConnectivityRecord {
  mutable std::mutex mu;
  Connectivity state;
};

struct ConnectivityStatus {
  bool online = true;
  bool service_down = false;
  bool operator==(const ConnectivityStatus&) const = default;
};

// Applies one outcome of api_call (`failure` null for a success); a visible change is logged and
// sent as "net:connectivity".
void update_connectivity(App& app, ConnectivityRecord& record, const ApiError* failure);
ConnectivityStatus connectivity_status(const ConnectivityRecord& record);
// {"online":true,"service":"ok"}
std::string serialize_connectivity_status(const ConnectivityStatus& status);

}  // namespace vyx
