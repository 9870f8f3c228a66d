// The TCP sockets this process holds to one loopback port, from /proc: for tests that count
// pooled connections, or that reach into a connection the code under test made.
#pragma once

#include <cstdint>
#include <vector>

namespace vyx::testing {

struct TcpSockets {
  int open = 0;        // any state
  int close_wait = 0;  // the peer has closed its side; ours is still open
};

// Sockets of this process whose remote end is 127.0.0.1:`port`.
TcpSockets tcp_sockets_to(std::uint16_t port);

// Descriptors of this process's sockets connected to 127.0.0.1:`port`.
std::vector<int> tcp_descriptors_to(std::uint16_t port);

}  // namespace vyx::testing
