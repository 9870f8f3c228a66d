#include "net/http_engine.h"

#include <pthread.h>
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
constexpr long kMaxPooledConnections = 128;
// Finished easy handles kept for reuse: making and freeing one per request (with its buffers)
// costs the engine thread more than the transfer itself on loopback.
constexpr std::size_t kMaxPooledHandles = 64;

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

// "Name: value" lines as the engine kept them; folded continuation lines are dropped.
HeaderList split_head(std::string_view raw) {
  HeaderList headers;
  while (!raw.empty()) {
    const std::size_t nl = raw.find('\n');
    std::string_view line = raw.substr(0, nl);
    raw.remove_prefix(nl == std::string_view::npos ? raw.size() : nl + 1);
    if (line.empty() || line.front() == ' ' || line.front() == '\t') continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    headers.emplace_back(std::string(line.substr(0, colon)),
                         std::string(trim_blanks(line.substr(colon + 1))));
  }
  return headers;
}

}  // namespace

template <class Handler>
struct HandlerCompletion final : Transfer::Completion {
  explicit HandlerCompletion(Handler h) : handler(std::move(h)) {}
  void complete(TransferOutcome outcome) override { std::move(handler)(std::move(outcome)); }
  Handler handler;
};

Transfer::Transfer(curl::EasyPtr easy) : easy_(std::move(easy)) {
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
    t->raw_head_.clear();
    out.status = status_of(line);
  } else if (line.empty()) {
    if (out.status >= 200) out.head_complete = true;
  } else {
    t->raw_head_.append(line);
    t->raw_head_ += '\n';
  }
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
  bool sleeping = false;      // guarded by mu: the engine waits in curl_multi_poll
  std::uint64_t next_id = 0;  // guarded by mu
  std::mutex pool_mu;
  std::vector<curl::EasyPtr> pool;  // guarded by pool_mu; reset handles

  curl::EasyPtr pooled_easy() {
    {
      std::lock_guard lock(pool_mu);
      if (!pool.empty()) {
        curl::EasyPtr e = std::move(pool.back());
        pool.pop_back();
        return e;
      }
    }
    return curl::EasyPtr(curl_easy_init());
  }

  // Resets the handle while the lists and the form it points into still exist, then keeps it.
  void recycle(curl::EasyPtr easy) {
    if (!easy) return;
    // curl_easy_reset forgets, without freeing, the cookie file list set for the cookie
    // engine; a null file name frees it first.
    curl_easy_setopt(easy.get(), CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
    curl_easy_reset(easy.get());
    std::lock_guard lock(pool_mu);
    if (pool.size() < kMaxPooledHandles) pool.push_back(std::move(easy));
  }

  // Runs `change` under the lock and wakes the engine only when it sleeps: a busy engine looks
  // at the queue before it waits again, and every wake-up costs a write and a context switch.
  template <class F>
  void tell(F&& change) {
    bool wake = false;
    {
      std::lock_guard lock(mu);
      change();
      wake = std::exchange(sleeping, false);
    }
    if (wake) curl_multi_wakeup(multi.get());
  }

  void submit(std::unique_ptr<Transfer> t) {
    tell([&] { incoming.push_back(std::move(t)); });
  }
  void cancel(std::uint64_t id) {
    tell([&] { cancels.push_back(id); });
  }
  void stop() {
    tell([&] { stopping = true; });
  }

  // A finished transfer's answer on its way to the coroutine; the easy handle is already freed.
  struct Done {
    std::unique_ptr<Transfer::Completion> completion;
    asio::any_io_executor work;
    TransferOutcome outcome;
    std::string raw_head;
  };

  Done take(std::unique_ptr<Transfer> t) {
    Done d{std::move(t->completion_), std::move(t->work_), std::move(t->outcome),
           std::move(t->raw_head_)};
    recycle(std::move(t->easy_));
    t.reset();
    return d;
  }

  // Answers that go to the same executor travel in small batches: one wake-up of a worker for
  // several coroutines, while a burst still spreads over more than one worker. The worker
  // splits the response head, which keeps that work off the engine thread.
  static void deliver(std::vector<Done>& done) {
    constexpr std::size_t kBatch = 64;
    for (std::size_t i = 0; i < done.size();) {
      std::size_t j = i + 1;
      while (j < done.size() && j - i < kBatch && done[j].work == done[i].work) ++j;
      asio::any_io_executor work = done[i].work;
      std::vector<Done> batch(
          std::make_move_iterator(done.begin() + static_cast<std::ptrdiff_t>(i)),
          std::make_move_iterator(done.begin() + static_cast<std::ptrdiff_t>(j)));
      asio::post(work, [batch = std::move(batch)]() mutable {
        for (Done& d : batch) {
          d.outcome.headers = split_head(d.raw_head);
          d.completion->complete(std::move(d.outcome));
        }
      });
      i = j;
    }
    done.clear();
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
    std::vector<std::unique_ptr<Transfer>> arrived;
    std::vector<std::uint64_t> cancelled;
    std::vector<Done> done;
    CURLM* m = multi.get();
    bool stop_now = false;
    while (!stop_now) {
      {
        std::lock_guard lock(mu);
        arrived.swap(incoming);
        cancelled.swap(cancels);
        stop_now = stopping;
      }
      for (auto& t : arrived) {
        if (curl_multi_add_handle(m, t->easy()) != CURLM_OK) {
          t->outcome.code = CURLE_FAILED_INIT;
          done.push_back(take(std::move(t)));
          continue;
        }
        const std::uint64_t id = t->id_;
        active.emplace(id, std::move(t));
      }
      arrived.clear();
      for (std::uint64_t id : cancelled) {
        auto it = active.find(id);
        if (it == active.end()) continue;  // already finished
        std::unique_ptr<Transfer> t = std::move(it->second);
        active.erase(it);
        curl_multi_remove_handle(m, t->easy());
        t->outcome.cancelled = true;
        done.push_back(take(std::move(t)));
      }
      cancelled.clear();

      if (!stop_now) {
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
          done.push_back(take(std::move(t)));
        }
      }
      deliver(done);
      if (stop_now) break;

      {
        std::lock_guard lock(mu);
        if (!incoming.empty() || !cancels.empty() || stopping) continue;
        sleeping = true;
      }
      curl_multi_poll(m, nullptr, 0, kMaxPollMs, nullptr);
      std::lock_guard lock(mu);
      sleeping = false;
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
  // curl's default pool is four connections per transfer added right now, so a lull closes
  // connections a burst then has to open again; keep idle ones for reuse instead.
  curl_multi_setopt(core->multi.get(), CURLMOPT_MAXCONNECTS, kMaxPooledConnections);
  std::unique_ptr<HttpEngine> engine(new HttpEngine(core));
  try {
    engine->thread_ = std::thread([core] {
      pthread_setname_np(pthread_self(), "vyx-http");
      core->run();
    });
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
  // Pooled handles stay attached to the jar's share; free them before the jar can go.
  std::lock_guard lock(core_->pool_mu);
  core_->pool.clear();
}

curl::EasyPtr HttpEngine::easy_handle() {
  return core_->pooled_easy();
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
