// Runs code as a plain user would meet the file system: on a thread of its own that has given up
// root's powers over files (the tests may run as root, which no mode or folder stops).
#pragma once

#include <functional>

namespace vyx::testing {

// Runs `body` on such a thread and waits for it. Answers false (without running it) when the
// powers could not be given up: a result would then prove nothing.
bool run_without_file_powers(const std::function<void()>& body);

}  // namespace vyx::testing
