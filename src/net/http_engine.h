// The engine of one HTTP client: a curl multi handle owned by a thread of its own. Transfers
// are queued to it and it is woken with curl_multi_wakeup when it sleeps. A finished transfer
// resumes the waiting coroutine: on the engine thread itself while few transfers are in flight
// (no thread is woken for it), otherwise on a runtime worker. No runtime worker ever waits on a
// socket.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/curl_handles.h"
#include "net/engine_registry.h"
#include "runtime/runtime.h"

namespace vyx {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What a transfer ended with. A failure after the final response head leaves the head in place.
struct TransferOutcome {
  CURLcode code = CURLE_OK;
  bool cancelled = false;
  long os_errno = 0;
  bool set_up = false;         // connection, TLS and proxy tunnel were ready to send
  bool head_complete = false;  // the final (non-1xx) response head arrived
  // The connection was lost after the request was written and before any answer: curl would
  // have written it again on another connection, and was stopped.
  bool resend_refused = false;
  long status = 0;
  HeaderList headers;  // of the final response, in order, names as received
  std::string body;
  std::string error;  // curl's own words
};

// One request with everything its easy handle points into. The engine keeps finished ones
// with their handle for reuse: the options every transfer of the client shares are set once
// per handle, and the caller sets all per-request options on each use.
class Transfer {
 public:
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* easy() const { return easy_.get(); }
  // Storage the easy handle's options point into; kept until the transfer is recycled.
  curl::SlistPtr headers;
  curl::MimePtr mime;
  std::string request_body;
  // The whole transfer's limit, counted from perform; zero for none.
  std::chrono::milliseconds timeout{0};

  TransferOutcome outcome;

  // The waiting coroutine's handler, type-erased. (asio::any_completion_handler in Boost 1.81
  // wraps itself recursively when a handler holding it is copied.)
  struct Completion {
    virtual ~Completion() = default;
    virtual void complete(TransferOutcome outcome) = 0;
  };

 private:
  friend class HttpEngine;
  explicit Transfer(curl::EasyPtr easy);
  static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t n, void* self);
  static int on_send(void* self, char*, char*, int, int);

  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::string raw_head_;  // header lines of the response, split after the transfer
  std::uint64_t id_ = 0;
  int sends_ = 0;  // times curl was about to write the request
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  std::unique_ptr<Completion> completion_;
  asio::any_io_executor work_;
  // Declared last so the easy handle goes before the lists and the body it uses.
  curl::EasyPtr easy_;
};

class HttpEngine {
 public:
  // Sets the options shared by every transfer of the client on a new easy handle; false when
  // one could not be set.
  using HandleSetUp = std::function<bool(CURL*)>;

  // Nullptr when the multi handle or the thread cannot be made. An engine entered in a registry
  // is stopped with the others by its stop_all; one made after that has no thread and takes no
  // work.
  static std::unique_ptr<HttpEngine> start(HandleSetUp set_up, EngineRegistry* engines = nullptr);
  // Stops the thread. Transfers still queued are dropped without an answer; a client is only
  // dropped once no request holds it, so in practice none are left.
  ~HttpEngine();
  HttpEngine(const HttpEngine&) = delete;
  HttpEngine& operator=(const HttpEngine&) = delete;

  // A transfer whose handle holds the shared options: a finished one, or a new one; null when
  // none can be made. The caller sets every per-request option before perform.
  std::unique_ptr<Transfer> transfer();

  // Runs the transfer and answers its outcome. A terminal cancellation of the awaiting
  // coroutine removes the transfer and answers an outcome marked cancelled. The engine ends a
  // transfer still running when its time-out has passed since this call, as a time-out, in
  // whatever state curl holds it (curl's own limit does not cover a transfer waiting for a
  // connection). The request is written at most once: when the connection dies before any
  // answer, curl's resend on another connection is stopped (`resend_refused`). Once
  // the engine is stopping, transfers get no answer: the waiting coroutine is dropped, unwound on
  // its own executor.
  //
  // While few other transfers are in flight (or the network has nothing for it), the engine
  // resumes the coroutine itself instead of waking a runtime worker for it; a coroutine of a
  // strand, of a stopped runtime, or with a large answer always goes to its executor. So code
  // after an HTTP request can run on the engine thread, and must not block there: blocking
  // work goes to the blocking pool, or the coroutine calls leave_engine() first.
  Task<TransferOutcome> perform(std::unique_ptr<Transfer> transfer);

  // True on the thread of any engine.
  static bool on_engine_thread();

 private:
  struct Core;
  explicit HttpEngine(std::shared_ptr<Core> core);
  // The core's entry in the registry; null, with the core stopping, when it is closed.
  static std::shared_ptr<EngineRegistry::Entry> enter(EngineRegistry& engines,
                                                      const std::shared_ptr<Core>& core);
  std::shared_ptr<Core> core_;
  std::thread thread_;
};

// Moves the calling coroutine onto its own executor (a runtime worker) when an engine thread
// resumed it; does nothing otherwise.
Task<void> leave_engine();

}  // namespace vyx
