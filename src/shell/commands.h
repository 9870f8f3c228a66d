// The table of the 33 page commands: names, arguments, window guards, threads and bodies. The
// one place that knows every feature.
#pragma once

#include "ipc/command.h"

namespace vyx {

const ipc::CommandTable& command_table();

}  // namespace vyx
