#include "support/tcp_sockets.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>

namespace vyx::testing {

namespace {

// Inodes of the sockets among this process's descriptors ("socket:[123]").
std::unordered_set<std::string> socket_inodes() {
  std::unordered_set<std::string> inodes;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return inodes;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    char target[64] = {};
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string_view t(target, static_cast<std::size_t>(n));
    if (t.starts_with("socket:[") && t.ends_with("]")) {
      // Drops the 8-character "socket:[" prefix and the closing bracket, so "socket:[123]" gives
      // "123", the form of the table's inode column.
      inodes.emplace(t.substr(8, t.size() - 9));
    }
  }
  ::closedir(dir);
  return inodes;
}

}  // namespace

std::vector<int> tcp_descriptors_to(std::uint16_t port) {
  std::vector<int> out;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return out;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    // Descriptors that are not sockets, or not connected, fail getpeername and are skipped.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
    if (peer.sin_family == AF_INET && peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK) &&
        ntohs(peer.sin_port) == port) {
      out.push_back(fd);
    }
  }
  ::closedir(dir);
  return out;
}

TcpSockets tcp_sockets_to(std::uint16_t port) {
  const auto inodes = socket_inodes();
  // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode"
  // with addresses as hex "0100007F:1F90" and the state as hex ("08" is CLOSE_WAIT).
  char wanted[16];
  // For port 443 this gives "0100007F:01BB": the port is written as four upper-case hex digits.
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  TcpSockets out;
  std::ifstream table("/proc/self/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string sl, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> sl >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
        inode;
    // The table holds the sockets of the whole network namespace, so the inode check is what
    // limits the count to this process.
    if (remote != wanted || !inodes.contains(inode)) continue;
    ++out.open;
    if (state == "08") ++out.close_wait;
  }
  return out;
}

}  // namespace vyx::testing
