#include "update/undumpable.h"

#include <sys/prctl.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace vyx::update {

namespace {

// Two installations may run at once: the state is the process's, the count is shared.
std::mutex mu;
unsigned holders = 0;
int before = 1;  // PR_GET_DUMPABLE when the first hold was taken

}  // namespace

Result<UndumpableHold> UndumpableHold::take() {
  std::lock_guard lock(mu);
  if (holders == 0) {
    const int now = ::prctl(PR_GET_DUMPABLE);
    if (now < 0 || (now != 0 && ::prctl(PR_SET_DUMPABLE, 0) != 0)) {
      return Err(std::string("cannot hide the process: ") + std::strerror(errno));
    }
    before = now;
  }
  ++holders;
  return UndumpableHold();
}

UndumpableHold& UndumpableHold::operator=(UndumpableHold&& other) noexcept {
  if (this != &other) {
    release();
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void UndumpableHold::release() noexcept {
  if (!std::exchange(held_, false)) return;
  std::lock_guard lock(mu);
  // Only 1 can be set again; a process that was 2 (a set-id program's) stays at 0.
  if (--holders == 0 && before == 1) (void)::prctl(PR_SET_DUMPABLE, 1);
}

}  // namespace vyx::update
