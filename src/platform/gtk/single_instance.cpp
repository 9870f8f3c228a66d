/*
 * Enforces one running instance per name with a lock file held by flock and a Unix socket beside
 * it. claim either wins the lock and starts an InstanceServer thread that accepts connections, or
 * encodes its own Handover, sends it to the holder and waits for a one-byte acknowledgement,
 * retrying while the holder is starting up or going away. A message is a tag, a string count, then
 * length-prefixed strings (cwd first, then args), each length and count a 32-bit little-endian
 * number. The server keeps the lock, listener and wake descriptors until it is destroyed, which
 * stops the thread before it removes the socket and drops the lock.
 */
#include "platform/gtk/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "log/log.h"

namespace vyx::platform::gtk {

namespace {

// The leading tag of every hand-over; decode refuses bytes that do not start with it.
constexpr std::string_view kMagic = "VYXH";
// Caps on one received message (1 MiB) and on its string count, so a peer cannot make the server
// buffer or reserve without bound.
constexpr std::size_t kMaxMessage = 1 << 20;
constexpr std::size_t kMaxStrings = 1 << 16;
// claim retries a lock holder that has no server yet for 5 s, pausing 20 ms between tries: about
// 250 attempts.
constexpr auto kClaimTimeout = std::chrono::seconds(5);
constexpr auto kRetryPause = std::chrono::milliseconds(20);
// The limit in seconds on each send and receive call of a connection, so neither side blocks for
// good on a stalled peer.
constexpr int kIoTimeoutS = 2;

// Little-endian: 258 (0x102) appends the bytes 02 01 00 00.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// On success it consumes four bytes from the front of in; with fewer than four left it leaves in
// untouched.
std::optional<std::uint32_t> get_u32(std::string_view& in) {
  if (in.size() < 4) return std::nullopt;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  in.remove_prefix(4);
  return v;
}

void set_timeouts(int fd) {
  timeval tv{kIoTimeoutS, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE; a zero-byte send
// or a timeout also counts as failure.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until the peer shuts its side; nothing when it sends too much or stalls.
std::optional<std::string> read_to_end(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // Zero bytes is the peer's shutdown, which send_handover does after writing its message.
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    // The check follows the append, so up to one buffer past the cap is read before giving up.
    if (out.size() > kMaxMessage) return std::nullopt;
  }
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // sun_path must hold the path and its terminating NUL, so a path that fills it exactly is
  // refused too.
  if (text.size() >= sizeof addr.sun_path) return Err("single instance: socket path too long");
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

enum class Send { Delivered, NoServer, Failed };

// NoServer means look again: nothing listens, or the listener went away mid-exchange (a failed
// write, or EOF instead of an ack). Failed covers an ack of 0, a receive timeout and other errors.
Send send_handover(const sockaddr_un& addr, const std::string& message) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return Send::Failed;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return (errno == ENOENT || errno == ECONNREFUSED) ? Send::NoServer : Send::Failed;
  }
  set_timeouts(fd.get());
  if (!write_all(fd.get(), message)) return Send::NoServer;
  ::shutdown(fd.get(), SHUT_WR);
  char ack = 0;
  const ssize_t n = ::recv(fd.get(), &ack, 1, 0);
  if (n == 1 && ack == 1) return Send::Delivered;
  return n == 0 ? Send::NoServer : Send::Failed;
}

}  // namespace

// The count includes cwd: cwd "/h" and args {"a"} give the tag, count 2, length 2, "/h", length 1,
// "a".
std::string encode_handover(const Handover& handover) {
  std::string out(kMagic);
  put_u32(out, static_cast<std::uint32_t>(handover.args.size() + 1));
  put_u32(out, static_cast<std::uint32_t>(handover.cwd.size()));
  out += handover.cwd;
  for (const auto& arg : handover.args) {
    put_u32(out, static_cast<std::uint32_t>(arg.size()));
    out += arg;
  }
  return out;
}

std::optional<Handover> decode_handover(std::string_view bytes) {
  if (!bytes.starts_with(kMagic)) return std::nullopt;
  bytes.remove_prefix(kMagic.size());
  auto count = get_u32(bytes);
  // A zero count is refused because cwd is taken from the first string.
  if (!count || *count == 0 || *count > kMaxStrings) return std::nullopt;
  std::vector<std::string> strings;
  strings.reserve(*count);
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto len = get_u32(bytes);
    // Checked against the bytes left, so a length cannot reach past the end.
    if (!len || *len > bytes.size()) return std::nullopt;
    strings.emplace_back(bytes.substr(0, *len));
    bytes.remove_prefix(*len);
  }
  // Trailing bytes make the whole message invalid.
  if (!bytes.empty()) return std::nullopt;
  Handover h;
  h.cwd = std::move(strings.front());
  h.args.assign(std::make_move_iterator(strings.begin() + 1),
                std::make_move_iterator(strings.end()));
  return h;
}

Result<InstanceClaim> InstanceClaim::claim(const std::filesystem::path& dir, std::string_view name,
                                           const Handover& self,
                                           std::function<void(Handover)> on_handover) {
  const std::filesystem::path lock_path = dir / (std::string(name) + ".lock");
  const std::filesystem::path sock_path = dir / (std::string(name) + ".sock");
  auto addr = socket_address(sock_path);
  if (!addr) return Err(addr.error());
  const std::string message = encode_handover(self);

  const auto deadline = std::chrono::steady_clock::now() + kClaimTimeout;
  for (;;) {
    // A fresh descriptor each round: the lock belongs to this open file and is released when it
    // closes.
    UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0) {
      return Err("single instance: cannot open " + lock_path.string() + ": " +
                 std::strerror(errno));
    }
    // LOCK_NB returns at once; EWOULDBLOCK means another process holds the lock.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      // Ours: any socket file left behind belongs to a process that is gone.
      ::unlink(sock_path.c_str());
      UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      // The socket gets mode 0600 after bind; listen queues up to 8 pending hand-overs.
      if (listener.get() < 0 ||
          ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr.value()),
                 sizeof(sockaddr_un)) != 0 ||
          ::chmod(sock_path.c_str(), 0600) != 0 || ::listen(listener.get(), 8) != 0) {
        return Err("single instance: cannot serve " + sock_path.string() + ": " +
                   std::strerror(errno));
      }
      // The destructor writes to it to wake serve out of poll.
      UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
      if (wake.get() < 0) return Err(std::string("single instance: ") + std::strerror(errno));

      InstanceClaim out;
      out.server.reset(new InstanceServer());
      out.server->lock_fd_ = std::move(lock);
      out.server->listen_fd_ = std::move(listener);
      out.server->wake_fd_ = std::move(wake);
      out.server->socket_path_ = sock_path;
      out.server->on_handover_ = std::move(on_handover);
      // Started only after every field is set, since serve reads them on the new thread.
      out.server->thread_ = std::thread(&InstanceServer::serve, out.server.get());
      return out;
    }
    if (errno != EWOULDBLOCK) {
      return Err(std::string("single instance: lock failed: ") + std::strerror(errno));
    }
    lock.reset();  // let go before waiting, so the holder's successor can take it

    switch (send_handover(addr.value(), message)) {
      case Send::Delivered:
        // An empty claim: handed_over() is true and this launch should end.
        return InstanceClaim{};
      case Send::Failed:
        return Err("single instance: the running instance did not answer");
      case Send::NoServer:
        break;  // starting up or just gone: look again
    }
    // The deadline is checked only after a NoServer answer; Failed returns at once.
    if (std::chrono::steady_clock::now() >= deadline) {
      return Err("single instance: the running instance does not answer");
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

// Writing to the eventfd makes it readable, which serve takes as the stop signal; the join must
// come before the descriptors it polls are closed.
InstanceServer::~InstanceServer() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_.get(), &one, sizeof one);
    thread_.join();
  }
  listen_fd_.reset();
  wake_fd_.reset();
  // Removed while the lock is still held, so a successor never loses its fresh socket.
  if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
  // Dropping the lock last lets the next launch claim it only once the old socket is gone.
  lock_fd_.reset();
}

void InstanceServer::serve() {
  for (;;) {
    // Blocks with no timeout until a connection or the wake signal arrives.
    pollfd fds[2] = {{listen_fd_.get(), POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake signal takes precedence over pending connections; any event on it, an error
    // included, stops the loop.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;

    // A failed accept skips this round and does not end the loop.
    UniqueFd conn(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (conn.get() < 0) continue;
    ucred peer{};
    socklen_t len = sizeof peer;
    // Only a peer with this process's effective uid is served; a failed credential query is
    // refused the same way.
    if (::getsockopt(conn.get(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 ||
        peer.uid != ::geteuid()) {
      VYX_WARN(log::target::root, "tek örnek: başka kullanıcının bağlantısı reddedildi",
               log::num("uid", static_cast<std::int64_t>(peer.uid)));
      continue;
    }
    set_timeouts(conn.get());
    auto bytes = read_to_end(conn.get());
    auto handover = bytes ? decode_handover(*bytes) : std::nullopt;
    // The ack tells the sender whether its message decoded: 1 for yes, 0 for no.
    const char ack = handover ? 1 : 0;
    (void)write_all(conn.get(), std::string_view(&ack, 1));
    // Runs after the ack and on this thread, so the sender is released first, and a slow handler
    // delays later hand-overs.
    if (handover && on_handover_) on_handover_(std::move(*handover));
  }
}

}  // namespace vyx::platform::gtk
