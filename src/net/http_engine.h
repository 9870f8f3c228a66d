// The engine of one HTTP client: a curl multi handle owned by a thread of its own. Transfers
// are queued to it and it is woken with curl_multi_wakeup; a finished transfer resumes the
// waiting coroutine on that coroutine's executor. No runtime worker ever waits on a socket.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/curl_handles.h"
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
  long status = 0;
  HeaderList headers;  // of the final response, in order, names as received
  std::string body;
  std::string error;  // curl's own words
};

// One request with everything its easy handle points into. Built on any thread, then owned by
// the engine thread until it finishes.
class Transfer {
 public:
  // Takes a fresh or reset easy handle (HttpEngine::easy_handle); null when none could be made.
  explicit Transfer(curl::EasyPtr easy);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* easy() const { return easy_.get(); }
  // Storage the easy handle's options point into; kept until the transfer is freed.
  curl::SlistPtr headers;
  curl::MimePtr mime;
  std::string request_body;

  TransferOutcome outcome;

  // The waiting coroutine's handler, type-erased. (asio::any_completion_handler in Boost 1.81
  // wraps itself recursively when a handler holding it is copied.)
  struct Completion {
    virtual ~Completion() = default;
    virtual void complete(TransferOutcome outcome) = 0;
  };

 private:
  friend class HttpEngine;
  static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t n, void* self);

  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::string raw_head_;  // header lines of the response, split off the engine thread
  std::uint64_t id_ = 0;
  std::unique_ptr<Completion> completion_;
  asio::any_io_executor work_;
  // Declared last so the easy handle goes before the lists and the body it uses.
  curl::EasyPtr easy_;
};

class HttpEngine {
 public:
  // Nullptr when the multi handle or the thread cannot be made.
  static std::unique_ptr<HttpEngine> start();
  // Stops the thread. Transfers still queued are dropped without an answer; a client is only
  // dropped once no request holds it, so in practice none are left.
  ~HttpEngine();
  HttpEngine(const HttpEngine&) = delete;
  HttpEngine& operator=(const HttpEngine&) = delete;

  // An easy handle for the next transfer: a finished one, reset, or a new one.
  curl::EasyPtr easy_handle();

  // Runs the transfer and answers its outcome. A terminal cancellation of the awaiting
  // coroutine removes the transfer and answers an outcome marked cancelled.
  Task<TransferOutcome> perform(std::unique_ptr<Transfer> transfer);

 private:
  struct Core;
  explicit HttpEngine(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core_;
  std::thread thread_;
};

}  // namespace vyx
