// A keep-alive HTTP/1.1 server on 127.0.0.1 (port chosen by the OS) for the HTTP benchmarks. It
// answers every request head with the same small JSON body, from two epoll threads, so that it
// stays far from being the bottleneck of what is measured. Requests carry no body here.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vyx::bench {

// Owns one file descriptor and closes it on destruction, with -1 meaning none. It can only be
// move-constructed, which is what placing a Connection into the map needs; copying and move
// assignment are unavailable.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

class LoopbackServer {
 public:
  // Content-Length 11 matches the 11 bytes of the JSON body. The same bytes go out once per
  // request head.
  static constexpr std::string_view kAnswer =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n"
      "{\"ok\":true}";

  // Port 0 lets the kernel pick a free port, and getsockname then reads back the port it chose.
  // Any failure aborts the process through fail.
  LoopbackServer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (listener_.get() < 0 ||
        ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_.get(), 4096) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      fail("listen");
    }
    port_ = ntohs(addr.sin_port);
    // All loops are built before any thread starts. Each Loop registers the shared listener in its
    // own epoll set.
    for (int i = 0; i < kThreads; ++i) loops_.push_back(std::make_unique<Loop>(*this));
    for (auto& loop : loops_) loop->thread = std::thread([l = loop.get()] { l->run(); });
  }
  ~LoopbackServer() {
    // Every loop is woken before any is joined, so the loops wind down side by side.
    for (auto& loop : loops_) loop->stop();
    for (auto& loop : loops_) loop->thread.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Connections accepted so far: tells whether clients reuse theirs.
  std::uint64_t accepted() const { return accepted_.load(std::memory_order_relaxed); }

 private:
  static constexpr int kThreads = 2;

  // Prints errno's text and aborts. It is used for set-up and epoll failures; a single
  // connection's failure only closes that connection.
  [[noreturn]] static void fail(const char* what) {
    std::fprintf(stderr, "loopback server: %s: %s\n", what, std::strerror(errno));
    std::abort();
  }

  struct Connection {
    Fd fd;
    std::string in;
    std::string out;         // what the socket did not take yet
    bool wants_out = false;  // EPOLLOUT is asked for
  };

  // One epoll thread. It watches the listener with EPOLLEXCLUSIVE so that a new connection need
  // not wake both loops, watches the eventfd used to stop it, and serves the connections it
  // accepted, which live only in this loop's map.
  struct Loop {
    explicit Loop(LoopbackServer& s)
        : server(s), epoll(::epoll_create1(EPOLL_CLOEXEC)), wake(::eventfd(0, EFD_CLOEXEC)) {
      if (epoll.get() < 0 || wake.get() < 0) fail("epoll");
      add(server.listener_.get(), EPOLLIN | EPOLLEXCLUSIVE);
      add(wake.get(), EPOLLIN);
    }
    void add(int fd, std::uint32_t events) {
      epoll_event ev{};
      ev.events = events;
      ev.data.fd = fd;
      if (::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, fd, &ev) != 0) fail("epoll_ctl");
    }
    // Writing 1 makes the eventfd readable; run sees it and returns.
    void stop() {
      const std::uint64_t one = 1;
      (void)!::write(wake.get(), &one, sizeof one);
    }

    void run() {
      epoll_event events[256];
      for (;;) {
        // No time-out: only an event or a stop ends the wait.
        const int n = ::epoll_wait(epoll.get(), events, 256, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("epoll_wait");
        for (int i = 0; i < n; ++i) {
          const int fd = events[i].data.fd;
          // The wake event returns at once, even if other events in the same batch were not
          // handled yet.
          if (fd == wake.get()) return;
          if (fd == server.listener_.get()) {
            accept_all();
          } else {
            serve(fd, events[i].events);
          }
        }
      }
    }

    // Accepts until accept4 fails. The listener is nonblocking, and with two loops watching it,
    // one may find the queue already emptied by the other. TCP_NODELAY keeps the small answers
    // from waiting on Nagle's algorithm.
    void accept_all() {
      for (;;) {
        const int fd =
            ::accept4(server.listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;  // EAGAIN, or another loop took it
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        server.accepted_.fetch_add(1, std::memory_order_relaxed);
        // Keyed by fd. The Connection's Fd closes the socket when the entry is erased.
        conns.emplace(fd, Connection{Fd(fd), {}, {}, false});
        add(fd, EPOLLIN | EPOLLRDHUP);
      }
    }

    // Deregisters before erasing, because erasing closes the fd.
    void close_conn(int fd) {
      ::epoll_ctl(epoll.get(), EPOLL_CTL_DEL, fd, nullptr);
      conns.erase(fd);
    }

    // Reads until the socket would block, queues one answer per complete head, then sends. It
    // closes on EOF, on a read or send error, or on a hang-up once nothing is left to send.
    void serve(int fd, std::uint32_t events) {
      auto it = conns.find(fd);
      if (it == conns.end()) return;
      Connection& c = it->second;
      char buf[16384];
      for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got > 0) {
          c.in.append(buf, static_cast<std::size_t>(got));
          // A short read means the socket is drained for now, while a full 16384-byte read loops
          // for more. Epoll is level-triggered here, so any rest is reported again.
          if (static_cast<std::size_t>(got) < sizeof buf) break;
          continue;
        }
        // got == 0 is EOF. EAGAIN and EINTR just stop reading, because level-triggered epoll will
        // report the socket again if data remains.
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) return close_conn(fd);
        break;
      }
      // One answer per complete request head.
      std::size_t start = 0;
      // Each blank line ends one head; since requests carry no body, the next request starts right
      // after it. For example, two pipelined heads get two answers, and half a head stays in c.in
      // until the rest arrives.
      for (std::size_t end; (end = c.in.find("\r\n\r\n", start)) != std::string::npos;) {
        c.out.append(kAnswer);
        start = end + 4;
      }
      c.in.erase(0, start);
      if (!flush(fd, c)) return close_conn(fd);
      // A hang-up with answers still pending keeps the connection open until EPOLLOUT lets flush
      // empty c.out.
      if ((events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0 && c.out.empty()) close_conn(fd);
    }

    // Writes what it can; false when the connection broke. What is left waits for EPOLLOUT.
    bool flush(int fd, Connection& c) {
      while (!c.out.empty()) {
        const ssize_t put = ::send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno == EAGAIN) break;
        if (put < 0) return false;
        c.out.erase(0, static_cast<std::size_t>(put));
      }
      // epoll_ctl runs only when the need for EPOLLOUT changes. For example, a send that took
      // everything while wants_out was already false skips the syscall.
      if (c.wants_out == !c.out.empty()) return true;
      c.wants_out = !c.out.empty();
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLRDHUP | (c.wants_out ? static_cast<std::uint32_t>(EPOLLOUT) : 0u);
      ev.data.fd = fd;
      ::epoll_ctl(epoll.get(), EPOLL_CTL_MOD, fd, &ev);
      return true;
    }

    LoopbackServer& server;
    Fd epoll;
    Fd wake;
    // Touched only by this loop's own thread.
    std::unordered_map<int, Connection> conns;
    std::thread thread;
  };

  Fd listener_;
  int port_ = 0;
  // Relaxed ordering: it is only a count, and no other data is ordered by it.
  std::atomic<std::uint64_t> accepted_{0};
  std::vector<std::unique_ptr<Loop>> loops_;
};

}  // namespace vyx::bench
