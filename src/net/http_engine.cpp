#include "net/http_engine.h"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <mutex>
#include <unordered_map>

namespace vyx {

namespace {

// Upper bound of one wait, so the engine looks at its queue even if a wake-up were lost.
constexpr int kMaxPollMs = 1000;

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The code of a status line ("HTTP/1.1 200 OK", "HTTP/2 204"), or 0.
long status_of(std::string_view line) {
  const std::size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return 0;
  long code = 0;
  std::size_t i = sp + 1, digits = 0;
  for (; i < line.size() && digits < 3 && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
    code = code * 10 + (line[i] - '0');
  }
  return digits == 3 ? code : 0;
}

}  // namespace

template <class Handler>
struct HandlerCompletion final : Transfer::Completion {
  explicit HandlerCompletion(Handler h) : handler(std::move(h)) {}
  void complete(TransferOutcome outcome) override { std::move(handler)(std::move(outcome)); }
  Handler handler;
};

Transfer::Transfer() : easy_(curl_easy_init()) {
  if (!easy_) return;
  CURL* e = easy_.get();
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_PRIVATE, this);
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t n, void* self) {
  auto* t = static_cast<Transfer*>(self);
  const std::size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  TransferOutcome& out = t->outcome;
  if (out.head_complete) return len;  // trailers
  if (line.starts_with("HTTP/")) {
    // A new response head (after a 1xx one, for instance) replaces what came before.
    out.headers.clear();
    out.status = status_of(line);
    return len;
  }
  if (line.empty()) {
    if (out.status >= 200) out.head_complete = true;
    return len;
  }
  if (line.front() == ' ' || line.front() == '\t') return len;  // obsolete line folding
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  out.headers.emplace_back(std::string(line.substr(0, colon)),
                           std::string(trim_blanks(line.substr(colon + 1))));
  return len;
}

std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t n, void* self) {
  auto* t = static_cast<Transfer*>(self);
  t->outcome.body.append(data, size * n);
  return size * n;
}

struct HttpEngine::Core {
  curl::MultiPtr multi;
  std::mutex mu;
  std::vector<std::unique_ptr<Transfer>> incoming;  // guarded by mu
  std::vector<std::uint64_t> cancels;               // guarded by mu
  bool stopping = false;                            // guarded by mu
  std::uint64_t next_id = 0;                        // guarded by mu

  void submit(std::unique_ptr<Transfer> t) {
    {
      std::lock_guard lock(mu);
      incoming.push_back(std::move(t));
    }
    curl_multi_wakeup(multi.get());
  }

  void cancel(std::uint64_t id) {
    {
      std::lock_guard lock(mu);
      cancels.push_back(id);
    }
    curl_multi_wakeup(multi.get());
  }

  void stop() {
    {
      std::lock_guard lock(mu);
      stopping = true;
    }
    curl_multi_wakeup(multi.get());
  }

  static void finish(std::unique_ptr<Transfer> t) {
    std::unique_ptr<Transfer::Completion> completion = std::move(t->completion_);
    asio::any_io_executor work = std::move(t->work_);
    TransferOutcome outcome = std::move(t->outcome);
    t.reset();  // the easy handle is freed here, on the engine thread
    asio::post(work, [c = std::move(completion), o = std::move(outcome)]() mutable {
      c->complete(std::move(o));
    });
  }

  static void collect(Transfer& t, CURLcode code) {
    TransferOutcome& out = t.outcome;
    out.code = code;
    CURL* e = t.easy();
    long status = 0;
    if (curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status != 0) {
      out.status = status;
    }
    long os_errno = 0;
    if (curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &os_errno) == CURLE_OK) out.os_errno = os_errno;
    curl_off_t pretransfer = 0;
    if (curl_easy_getinfo(e, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK) {
      out.set_up = pretransfer > 0;
    }
    if (code != CURLE_OK) {
      out.error = t.error_buffer_[0] != '\0' ? std::string(t.error_buffer_)
                                             : std::string(curl_easy_strerror(code));
    }
  }

  void run() {
    std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> active;
    CURLM* m = multi.get();
    for (;;) {
      std::vector<std::unique_ptr<Transfer>> arrived;
      std::vector<std::uint64_t> cancelled;
      bool stop_now = false;
      {
        std::lock_guard lock(mu);
        arrived.swap(incoming);
        cancelled.swap(cancels);
        stop_now = stopping;
      }
      for (auto& t : arrived) {
        if (curl_multi_add_handle(m, t->easy()) != CURLM_OK) {
          t->outcome.code = CURLE_FAILED_INIT;
          finish(std::move(t));
          continue;
        }
        const std::uint64_t id = t->id_;
        active.emplace(id, std::move(t));
      }
      for (std::uint64_t id : cancelled) {
        auto it = active.find(id);
        if (it == active.end()) continue;  // already finished
        std::unique_ptr<Transfer> t = std::move(it->second);
        active.erase(it);
        curl_multi_remove_handle(m, t->easy());
        t->outcome.cancelled = true;
        finish(std::move(t));
      }
      if (stop_now) break;

      int running = 0;
      curl_multi_perform(m, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        const CURLcode code = msg->data.result;
        Transfer* raw = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
        curl_multi_remove_handle(m, easy);
        if (raw == nullptr) continue;
        auto it = active.find(raw->id_);
        if (it == active.end()) continue;
        std::unique_ptr<Transfer> t = std::move(it->second);
        active.erase(it);
        collect(*t, code);
        finish(std::move(t));
      }
      curl_multi_poll(m, nullptr, 0, kMaxPollMs, nullptr);
    }
    // Only reached when the client is gone, so nobody is waiting on these.
    for (auto& [id, t] : active) curl_multi_remove_handle(m, t->easy());
    active.clear();
  }
};

HttpEngine::HttpEngine(std::shared_ptr<Core> core) : core_(std::move(core)) {}

std::unique_ptr<HttpEngine> HttpEngine::start() {
  curl::ensure_global_init();
  auto core = std::make_shared<Core>();
  core->multi.reset(curl_multi_init());
  if (!core->multi) return nullptr;
  std::unique_ptr<HttpEngine> engine(new HttpEngine(core));
  try {
    engine->thread_ = std::thread([core] { core->run(); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return engine;
}

HttpEngine::~HttpEngine() {
  if (!thread_.joinable()) return;
  core_->stop();
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // the last reference went away on the engine thread itself
  } else {
    thread_.join();
  }
}

Task<TransferOutcome> HttpEngine::perform(std::unique_ptr<Transfer> transfer) {
  // A named initiation: g++ 12 destroys a lambda temporary inside a co_await expression twice.
  auto initiation = [core = core_](auto handler, std::unique_ptr<Transfer> t) {
    t->work_ = asio::prefer(asio::any_io_executor(asio::get_associated_executor(handler)),
                            asio::execution::outstanding_work.tracked);
    {
      std::lock_guard lock(core->mu);
      t->id_ = ++core->next_id;
    }
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      slot.assign([weak = std::weak_ptr<Core>(core), id = t->id_](asio::cancellation_type type) {
        if ((type & asio::cancellation_type::terminal) == asio::cancellation_type::none) return;
        if (auto c = weak.lock()) c->cancel(id);
      });
    }
    t->completion_ = std::make_unique<HandlerCompletion<decltype(handler)>>(std::move(handler));
    core->submit(std::move(t));
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(TransferOutcome)>(
      std::move(initiation), asio::use_awaitable, std::move(transfer));
}

}  // namespace vyx
