// The one session record of the process.
#pragma once

#include <memory>

#include "vault.h"

namespace vyx {

struct Session {
  std::unique_ptr<Vault> vault;
};

}  // namespace vyx
