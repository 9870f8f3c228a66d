// The stream task over Boost.Beast. Beast stays in this file: it is slow to compile.
//
// Everything of one task runs on its own strand. The frame reader and the pinger are coroutines
// of their own, so a stop or a failed ping never has to cancel a read or a write half-way (that
// leaves Beast's stream unusable); the task waits for their ends through timers they cancel.
//
// A stop sends a Close frame and waits only until it is written. Beast's close waits for the
// server's answer as well, so the layer under the WebSocket stream tells when the frame is out.
// Its wait for a write still under way is bounded too: a pong to a peer that reads nothing never
// ends, so at the close limit the socket is closed.
//
// Everything the task sends goes through its stop signal, and the stop says "closed" itself.
#include "stream/ws.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/url/parse.hpp>
#include <charconv>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include "log/log.h"
#include "net/request_build.h"

namespace vyx {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace urls = boost::urls;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using namespace asio::experimental::awaitable_operators;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kPingText = R"({"event":"ping"})";
constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;

// Where one URL leads, worked out once for the task's whole life.
struct Target {
  bool tls = false;
  bool scheme_ok = false;    // "ws" or "wss"; any other scheme fails each attempt
  std::string host;          // for the lookup and the certificate check, without brackets
  bool host_is_name = true;  // SNI is sent for names only
  std::string service;       // the port as text
  std::string host_header;   // host and explicit port, as written in the URL
  std::string resource;      // path and query
};

Result<Target> parse_target(std::string_view url) {
  auto parsed = urls::parse_uri(url);
  if (!parsed) return Err(parsed.error().message());
  const urls::url_view& u = *parsed;
  if (!u.has_authority() || u.host_type() == urls::host_type::none || u.encoded_host().empty()) {
    return Err(std::string("URL has no host"));
  }
  Target t;
  t.scheme_ok = u.scheme_id() == urls::scheme::ws || u.scheme_id() == urls::scheme::wss;
  t.tls = u.scheme_id() == urls::scheme::wss;
  t.host = u.host_address();
  t.host_is_name = u.host_type() == urls::host_type::name;

  // port_number() wraps silently: read the text ourselves.
  const std::string_view port = u.has_port() ? std::string_view(u.port()) : std::string_view();
  if (port.empty()) {
    t.service = t.tls ? "443" : "80";
  } else {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value > 65535) {
      return Err(std::string("invalid port"));
    }
    t.service = std::to_string(value);
  }
  t.host_header = std::string(u.encoded_host());
  if (!port.empty()) t.host_header += ":" + std::string(port);

  t.resource = u.encoded_path().empty() ? std::string("/") : std::string(u.encoded_path());
  if (u.has_query()) t.resource += "?" + std::string(u.encoded_query());
  return t;
}

void emit_state(App& app, std::string_view state, std::uint32_t attempt) {
  app.emit("ws:state", json{{"state", state}, {"attempt", attempt}});
}

// Waits the limit out, then closes the socket: whatever is still being written fails at once.
template <class Ws>
Task<void> close_socket_at(Ws& ws, std::chrono::nanoseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor,
                           std::chrono::duration_cast<asio::steady_timer::duration>(limit));
  auto [ec] = co_await timer.async_wait(use_tuple);
  if (!ec) beast::get_lowest_layer(ws).close();
}

// Completes once the stop signal fired or its sender is gone. Never throws.
Task<void> stopped(StopReceiver& stop) {
  co_await stop.wait();
}

// Name lookup that a cancelled wait leaves behind: getaddrinfo cannot be interrupted, and a stop
// must not wait for it.
Task<std::tuple<error_code, tcp::resolver::results_type>> resolve(const Target& target) {
  struct Lookup {
    explicit Lookup(const asio::any_io_executor& ex)
        : resolver(ex), done(ex, asio::steady_timer::time_point::max()) {}
    tcp::resolver resolver;
    asio::steady_timer done;
    bool finished = false;
    error_code ec;
    tcp::resolver::results_type results;
  };
  auto lookup = std::make_shared<Lookup>(co_await asio::this_coro::executor);
  lookup->resolver.async_resolve(
      target.host, target.service,
      [weak = std::weak_ptr<Lookup>(lookup)](error_code ec, tcp::resolver::results_type results) {
        auto l = weak.lock();
        if (!l) return;
        l->ec = ec;
        l->results = std::move(results);
        l->finished = true;
        l->done.cancel();
      });
  if (!lookup->finished) co_await lookup->done.async_wait(use_tuple);
  if (!lookup->finished)
    co_return std::tuple{error_code(asio::error::operation_aborted), tcp::resolver::results_type()};
  co_return std::tuple{lookup->ec, std::move(lookup->results)};
}

// What the attempt sends besides the standard upgrade headers.
struct Handshake {
  std::string cookie;
  std::string user_agent;
};

// Something that happens once, awaited on the task's strand: a timer that never expires,
// cancelled when it happens.
struct OneShot {
  explicit OneShot(const asio::any_io_executor& ex)
      : timer(ex, asio::steady_timer::time_point::max()) {}
  void fire() {
    fired = true;
    timer.cancel();
  }
  Task<void> wait() {
    if (!fired) co_await timer.async_wait(use_tuple);
  }

  bool fired = false;
  asio::steady_timer timer;
};

// Tells when the Close frame that a stop sends has been written (or its write failed).
struct CloseWatch {
  explicit CloseWatch(const asio::any_io_executor& ex) : written(ex) {}

  bool armed = false;             // set by the stop, just before it closes
  std::function<bool()> closing;  // true while the stream is in its closing handshake
  OneShot written;
};

// The layer under the WebSocket stream: passes everything through to `Next`, and reports to the
// watch the end of the writes the stream makes once a stop armed it and the stream is closing.
// Beast writes nothing else then: its close holds the stream's write side, so a pong still being
// written finishes before the Close frame starts.
template <class Next>
class WatchedLayer {
 public:
  using executor_type = typename Next::executor_type;

  template <class... Args>
  explicit WatchedLayer(Args&&... args) : next_(std::forward<Args>(args)...) {}

  Next& next_layer() { return next_; }
  const Next& next_layer() const { return next_; }
  executor_type get_executor() { return next_.get_executor(); }
  void watch(CloseWatch* watch) { watch_ = watch; }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return next_.async_read_some(buffers, std::forward<Token>(token));
  }

  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    CloseWatch* watch = watch_ != nullptr && watch_->armed && watch_->closing() ? watch_ : nullptr;
    // Each write is handed all that is left of the frame: the frame is out once one write ends
    // with all it was given.
    const std::size_t size = asio::buffer_size(buffers);
    return next_.async_write_some(buffers,
                                  asio::deferred([watch, size](error_code ec, std::size_t n) {
                                    if (watch != nullptr && (ec || n == size))
                                      watch->written.fire();
                                    return asio::deferred.values(ec, n);
                                  }))(std::forward<Token>(token));
  }

 private:
  Next next_;
  CloseWatch* watch_ = nullptr;
};

// The closing handshake's last step, on the layer below.
template <class Next, class Handler>
void async_teardown(beast::role_type role, WatchedLayer<Next>& layer, Handler&& handler) {
  using beast::websocket::async_teardown;
  async_teardown(role, layer.next_layer(), std::forward<Handler>(handler));
}

// One open connection, shared by the task and its frame reader.
template <class Ws>
struct Connection {
  template <class... Args>
  explicit Connection(const asio::any_io_executor& ex, Args&... args)
      : ws(ex, args...), reader_done(ex), pinger_done(ex), close_watch(ex) {
    close_watch.closing = [this] { return !ws.is_open(); };
    ws.next_layer().watch(&close_watch);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Ws ws;
  beast::flat_buffer buffer;
  OneShot reader_done;
  OneShot pinger_done;
  asio::steady_timer ping_timer{ws.get_executor()};
  bool quiet = false;                       // we are ending it: the reader routes nothing more
  std::optional<std::string> read_failure;  // why reading stopped, when it was not an ordinary end
  CloseWatch close_watch;
};

template <class Ws>
struct Attempt {
  std::shared_ptr<Connection<Ws>> conn;  // set on success
  std::string error;
};

struct PlainTransport {
  using Ws = websocket::stream<WatchedLayer<beast::tcp_stream>>;
  std::shared_ptr<Connection<Ws>> make(const asio::any_io_executor& ex) {
    return std::make_shared<Connection<Ws>>(ex);
  }
  Status ready() { return {}; }
  Task<error_code> secure(Ws&, const Target&) { co_return error_code(); }
};

struct TlsTransport {
  using Ws = websocket::stream<WatchedLayer<ssl::stream<beast::tcp_stream>>>;

  explicit TlsTransport(const std::string& extra_ca_file) : ctx(ssl::context::tls_client) {
    error_code ec;
    ctx.set_default_verify_paths(ec);
    if (!ec && !extra_ca_file.empty()) ctx.load_verify_file(extra_ca_file, ec);
    if (ec) setup_error = ec.message();
    ctx.set_verify_mode(ssl::verify_peer);
  }
  std::shared_ptr<Connection<Ws>> make(const asio::any_io_executor& ex) {
    return std::make_shared<Connection<Ws>>(ex, ctx);
  }
  Status ready() {
    if (setup_error) return Err(*setup_error);
    return {};
  }
  Task<error_code> secure(Ws& ws, const Target& target) {
    auto& tls = ws.next_layer().next_layer();
    if (target.host_is_name &&
        !SSL_set_tlsext_host_name(tls.native_handle(), target.host.c_str())) {
      co_return error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category());
    }
    tls.set_verify_callback(ssl::host_name_verification(target.host));
    auto [ec] = co_await tls.async_handshake(ssl::stream_base::client, use_tuple);
    co_return ec;
  }

  ssl::context ctx;
  std::optional<std::string> setup_error;
};

template <class Transport>
Task<Attempt<typename Transport::Ws>> connect(Transport& transport, const Target& target,
                                              const Handshake& hs) {
  using Ws = typename Transport::Ws;
  Attempt<Ws> out;
  try {
    if (!target.scheme_ok) {
      out.error = "URL scheme not supported";
      co_return out;
    }
    if (auto st = transport.ready(); !st) {
      out.error = st.error();
      co_return out;
    }
    auto conn = transport.make(co_await asio::this_coro::executor);
    auto [lookup_ec, endpoints] = co_await resolve(target);
    if (lookup_ec) {
      out.error = lookup_ec.message();
      co_return out;
    }
    auto [connect_ec, endpoint] =
        co_await beast::get_lowest_layer(conn->ws).async_connect(endpoints, use_tuple);
    if (connect_ec) {
      out.error = connect_ec.message();
      co_return out;
    }
    if (auto tls_ec = co_await transport.secure(conn->ws, target)) {
      out.error = tls_ec.message();
      co_return out;
    }

    auto& ws = conn->ws;
    ws.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                  websocket::stream_base::none(), false});
    ws.set_option(websocket::stream_base::decorator([hs](websocket::request_type& req) {
      req.set(http::field::user_agent, hs.user_agent);
      req.set(http::field::cookie, hs.cookie);
    }));
    ws.read_message_max(kMaxMessageBytes);
    websocket::response_type response;
    auto [upgrade_ec] =
        co_await ws.async_handshake(response, target.host_header, target.resource, use_tuple);
    if (upgrade_ec) {
      out.error = upgrade_ec.message();
      if (upgrade_ec == websocket::error::upgrade_declined && response.result_int() != 0) {
        out.error += " (HTTP " + std::to_string(response.result_int()) + ")";
      }
      co_return out;
    }
    ws.text(true);  // the ping goes out as a text frame
    out.conn = std::move(conn);
  } catch (const std::exception& e) {
    out.conn.reset();
    out.error = e.what();
  }
  co_return out;
}

// Reads frames until the stream ends; text frames are routed in arrival order unless the stop
// has come. Beast answers pings with a pong of the same payload and skips pongs.
template <class Ws>
Task<void> read_frames(std::shared_ptr<Connection<Ws>> conn, AppHandle app, StopReceiver stop,
                       std::function<void()> before_route) {
  try {
    for (;;) {
      conn->buffer.clear();
      auto [ec, size] = co_await conn->ws.async_read(conn->buffer, use_tuple);
      if (ec) {
        // A Close frame and the end of the stream are ordinary ends.
        if (ec != websocket::error::closed && ec != asio::error::eof) {
          conn->read_failure = ec.message();
        }
        break;
      }
      if (conn->quiet || !conn->ws.got_text()) continue;
      if (before_route) before_route();
      const auto data = conn->buffer.cdata();
      route_ws_message(*app, std::string_view(static_cast<const char*>(data.data()), data.size()),
                       stop);
    }
  } catch (const std::exception& e) {
    conn->read_failure = e.what();
  }
  // Not in a destructor: a frame destroyed with the runtime must not touch the timer.
  conn->reader_done.fire();
}

// Sends the text ping every interval from `first` until a send fails or the connection ends.
template <class Ws>
Task<void> ping_frames(std::shared_ptr<Connection<Ws>> conn,
                       std::chrono::steady_clock::time_point first,
                       std::chrono::nanoseconds interval) {
  auto next = first;
  while (!conn->quiet) {
    conn->ping_timer.expires_at(next);
    auto [wait_ec] = co_await conn->ping_timer.async_wait(use_tuple);
    if (wait_ec || conn->quiet) break;
    // A write cut off half-way would leave the stream unusable: let it finish. Closing the
    // socket ends it.
    auto [ec, n] = co_await conn->ws.async_write(
        asio::buffer(kPingText.data(), kPingText.size()),
        asio::bind_cancellation_slot(asio::cancellation_slot(), use_tuple));
    if (ec) break;
    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval);
  }
  conn->pinger_done.fire();
}

template <class Ws>
void drop_socket(Connection<Ws>& conn) {
  conn.quiet = true;
  beast::get_lowest_layer(conn.ws).close();
  conn.ping_timer.cancel();
}

enum class Ending { Stop, Reconnect };

class StreamTask {
 public:
  explicit StreamTask(WsTaskInputs in) : in_(std::move(in)), backoff_(in_.timings.backoff_min) {}

  Task<void> run() {
    say_state("connecting", attempt_, true);
    auto target = parse_target(in_.url);
    if (!target) {
      VYX_ERROR(log::target::ws, "ws url", log::display("error", target.error()));
      say_nothing_more();
      co_return;
    }
    // A value outside tab and the visible range could break the request apart: send it empty.
    const Handshake hs{is_header_value(in_.cookie) ? in_.cookie : std::string(),
                       is_header_value(in_.user_agent) ? in_.user_agent : std::string()};
    if (target->tls) {
      TlsTransport transport(in_.extra_ca_file);
      co_await loop(transport, *target, hs);
    } else {
      PlainTransport transport;
      co_await loop(transport, *target, hs);
    }
  }

 private:
  // Sends "ws:state" unless the stop has come. With `closed_on_stop`, a stop from now on says
  // "closed" with this attempt; otherwise it says nothing.
  void say_state(std::string_view state, std::uint32_t attempt, bool closed_on_stop) {
    std::function<void()> last_word;
    if (closed_on_stop) {
      // Weak: the stop may be dropped with the records, as the application goes.
      last_word = [app = std::weak_ptr<App>(in_.app), attempt] {
        if (auto a = app.lock()) emit_state(*a, "closed", attempt);
      };
    }
    in_.stop.unless_stopped([&] { emit_state(*in_.app, state, attempt); }, std::move(last_word));
  }
  void say_nothing_more() {
    in_.stop.unless_stopped([] {}, {});
  }

  template <class Transport>
  Task<void> loop(Transport& transport, const Target& target, const Handshake& hs) {
    for (bool first = true;; first = false) {
      if (!first) say_state(attempt_ == 0 ? "connecting" : "reconnecting", attempt_, true);
      if (co_await attempt(transport, target, hs) == Ending::Stop) co_return;

      // Failure path.
      ++attempt_;
      say_state("closed", attempt_, false);
      if (in_.on_backoff) in_.on_backoff(backoff_);
      asio::steady_timer wait(co_await asio::this_coro::executor, backoff_);
      auto raced = co_await (stopped(in_.stop) || wait.async_wait(use_tuple));
      if (raced.index() == 0) co_return;
      backoff_ = next_backoff(backoff_, in_.timings);
    }
  }

  template <class Transport>
  Task<Ending> attempt(Transport& transport, const Target& target, const Handshake& hs) {
    using Ws = typename Transport::Ws;
    asio::steady_timer deadline(co_await asio::this_coro::executor, in_.timings.connect_timeout);
    auto raced = co_await (stopped(in_.stop) || connect(transport, target, hs) ||
                           deadline.async_wait(use_tuple));
    // The stop has said "closed" with the current attempt.
    if (raced.index() == 0) co_return Ending::Stop;
    if (raced.index() == 2) {
      VYX_WARN(log::target::ws, "ws bağlantı zaman aşımı");
      co_return Ending::Reconnect;
    }
    auto& outcome = std::get<1>(raced);
    if (!outcome.conn) {
      VYX_WARN(log::target::ws, "ws bağlanamadı", log::display("error", outcome.error));
      co_return Ending::Reconnect;
    }

    std::shared_ptr<Connection<Ws>> conn = std::move(outcome.conn);
    attempt_ = 0;
    backoff_ = in_.timings.backoff_min;
    say_state("open", 0, true);
    VYX_INFO(log::target::ws, "ws açık");
    const auto first_ping =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(in_.timings.ping_interval);
    const auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, read_frames(conn, in_.app, in_.stop, in_.before_route), asio::detached);
    asio::co_spawn(ex, ping_frames(conn, first_ping, in_.timings.ping_interval), asio::detached);
    co_return co_await serve(*conn);
  }

  template <class Ws>
  Task<Ending> serve(Connection<Ws>& conn) {
    auto raced = co_await (stopped(in_.stop) || conn.reader_done.wait() || conn.pinger_done.wait());
    switch (raced.index()) {
      case 0: {
        // The stop has said "closed". The server's answer to our frame is not waited for: once
        // the frame is written the close is cancelled (the socket goes). Whatever holds up the
        // frame, a write still under way included, has until the close limit.
        conn.quiet = true;
        conn.close_watch.armed = true;
        co_await (conn.ws.async_close(websocket::close_code::none, use_tuple) ||
                  conn.close_watch.written.wait() ||
                  close_socket_at(conn.ws, in_.timings.close_timeout));
        drop_socket(conn);
        co_return Ending::Stop;
      }
      case 1: {
        if (conn.read_failure) {
          VYX_WARN(log::target::ws, "ws okuma", log::display("error", *conn.read_failure));
        }
        drop_socket(conn);
        co_return Ending::Reconnect;
      }
      default:
        drop_socket(conn);
        co_return Ending::Reconnect;
    }
  }

  WsTaskInputs in_;
  std::uint32_t attempt_ = 0;
  std::chrono::nanoseconds backoff_;
};

Task<void> run_task(std::shared_ptr<StreamTask> task) {
  co_await task->run();
}

}  // namespace

Task<void> ws_task(WsTaskInputs inputs) {
  // One strand for the task, its reader and its timers: they share the connection.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_await asio::co_spawn(strand, run_task(std::make_shared<StreamTask>(std::move(inputs))),
                          asio::use_awaitable);
}

}  // namespace vyx
