/*
 * Keeps two failure counters from API call outcomes. Network failures and timeouts drive online,
 * and 502/503/504 answers drive service_down. Any success or other HTTP status resets everything.
 * A visible change is logged and emitted after the lock is released.
 */
#include "session/conn.h"

#include "log/log.h"

namespace vyx {

namespace {

bool is_service_status(std::optional<std::uint16_t> status) {
  return status && (*status == 502 || *status == 503 || *status == 504);
}

ordered_json status_value(const ConnectivityStatus& s) {
  ordered_json v;
  v["online"] = s.online;
  v["service"] = s.service_down ? "down" : "ok";
  return v;
}

}  // namespace

void update_connectivity(App& app, ConnectivityRecord& record, const ApiError* failure) {
  bool changed;
  {
    std::lock_guard lock(record.mu);
    Connectivity& c = record.state;
    const bool was_online = c.online, was_down = c.service_down;
    const bool http = failure && failure->kind == ApiErrorKind::Http;
    // For example, a 404 counts as reaching the service, so it clears every counter just like a
    // success.
    if (!failure || (http && !is_service_status(failure->status))) {
      c = Connectivity{};
    } else if (failure->kind == ApiErrorKind::Network || failure->kind == ApiErrorKind::Timeout) {
      ++c.net_failures;
      // Two network failures in a row are needed: the first leaves online true, the second sets it
      // false.
      if (c.net_failures >= 2) c.online = false;
    } else if (http) {
      c.net_failures = 0;
      ++c.service_failures;
      // A gateway status proves the network works, so online returns while service failures count
      // up.
      c.online = true;
      if (c.service_failures >= 2) c.service_down = true;
    }
    changed = c.online != was_online || c.service_down != was_down;
  }
  if (!changed) return;
  // The status is read again under the lock for the event rather than reusing the local copy.
  const ConnectivityStatus now = connectivity_status(record);
  VYX_INFO(log::target::conn, "bağlantı durumu değişti", log::flag("online", now.online),
           log::quoted("service", now.service_down ? "down" : "ok"));
  app.emit("net:connectivity", status_value(now));
}

ConnectivityStatus connectivity_status(const ConnectivityRecord& record) {
  std::lock_guard lock(record.mu);
  return {record.state.online, record.state.service_down};
}

std::string serialize_connectivity_status(const ConnectivityStatus& status) {
  return to_compact(status_value(status));
}

}  // namespace vyx
