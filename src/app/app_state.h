// The process-wide record that nearly every command receives.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/kv.h"

namespace vyx {

struct Session;
struct LockState;
struct ConnectivityRecord;

struct AppState {
  KvStore prefs;  // with its file path
  std::string api_base;
  std::shared_ptr<Session> session;
  std::shared_ptr<LockState> lock;
  std::shared_ptr<ConnectivityRecord> conn;
};

}  // namespace vyx
