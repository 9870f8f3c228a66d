// Keeps this process non-dumpable while anyone holds a hold.
//
// A dumpable process's /proc/<pid>/fd links can be followed by any process of the same user:
// it can open a file we hold for writing, or chmod it and then open it, though the file has no
// name. A non-dumpable process's /proc/<pid> entries belong to root, and following its fd links
// needs the right to ptrace it with root's powers. It also has no core dumps and cannot be
// attached to, so the state lasts only as long as it is needed: the last hold to go restores
// what the process was before the first.
#pragma once

#include <utility>

#include "base/result.h"

namespace vyx::update {

class UndumpableHold {
 public:
  // Fails with "cannot hide the process: " and the system's text.
  static Result<UndumpableHold> take();

  UndumpableHold(UndumpableHold&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  UndumpableHold& operator=(UndumpableHold&& other) noexcept;
  UndumpableHold(const UndumpableHold&) = delete;
  UndumpableHold& operator=(const UndumpableHold&) = delete;
  ~UndumpableHold() { release(); }

 private:
  UndumpableHold() : held_(true) {}
  void release() noexcept;
  bool held_ = false;
};

}  // namespace vyx::update
