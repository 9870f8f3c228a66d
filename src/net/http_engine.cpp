#include "net/http_engine.h"

#include <pthread.h>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <set>
#include <unordered_map>

namespace vyx {

namespace {

// Upper bound of one wait, so the engine looks at its queue even if a wake-up were lost.
constexpr int kMaxPollMs = 1000;
// Connections kept by the pool, busy and idle together. http_bench's highest load keeps 500
// HTTP/1.1 transfers in flight, each on a connection of its own, and this keeps them all
// between requests. curl closes the oldest idle connection whenever a finished transfer returns
// one to a fuller pool, so a larger burst is back down to this bound by the time its last
// transfer has ended. Over HTTP/2 the host needs one.
constexpr long kMaxPooledConnections = 512;
// Finished transfers kept for reuse, with their easy handles: as many as were ever in flight at
// once, at least the first and at most the second number. Making and freeing a handle per
// request (with its buffers) costs more than the transfer itself on loopback.
constexpr std::size_t kMinPooledHandles = 64;
constexpr std::size_t kMaxPooledHandles = 512;
// With fewer transfers than this still in flight the engine resumes finished ones itself;
// with more, runtime workers take them while it drives the rest.
constexpr std::size_t kOffloadInFlight = 16;
// Answers with larger bodies always go to a worker: their decoding would hold up the others.
constexpr std::size_t kMaxBodyResumedHere = 64 * 1024;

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

thread_local bool t_on_engine = false;

// Whether the engine may resume a coroutine of this executor itself: only one of a running
// io_context's plain executor, which any of its threads may run. A strand keeps its order only
// through its own queue, and a stopped runtime must not run anything any more.
bool may_resume_here(const asio::any_io_executor& ex) {
  using Tracked = decltype(asio::prefer(std::declval<asio::io_context::executor_type>(),
                                        asio::execution::outstanding_work.tracked));
  const auto* io = ex.target<Tracked>();
  return io != nullptr && !io->context().stopped();
}

}  // namespace

template <class Handler>
struct HandlerCompletion final : Transfer::Completion {
  explicit HandlerCompletion(Handler h) : handler(std::move(h)) {}
  void complete(TransferOutcome outcome) override { std::move(handler)(std::move(outcome)); }
  Handler handler;
};

Transfer::Transfer(curl::EasyPtr easy) : easy_(std::move(easy)) {
  CURL* e = easy_.get();
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_PRIVATE, this);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Transfer::on_send);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
}

// Called once per attempt, on a connection ready to take the request (new or reused), before a
// byte of it is written. curl makes another attempt when a reused connection failed, while the
// request was written or after it, with no byte of answer, and when an HTTP/2 stream was
// refused. Nothing here tells these apart, and after the first the server may well have acted
// on the request (a withdrawal, say): no request is written twice, so a refused stream fails
// too. A pooled connection that curl finds dead before writing is replaced without an attempt.
int Transfer::on_send(void* self, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(self);
  if (++t->sends_ == 1) return CURL_PREREQFUNC_OK;
  t->outcome.resend_refused = true;
  return CURL_PREREQFUNC_ABORT;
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

struct HttpEngine::Core : std::enable_shared_from_this<Core> {
  explicit Core(HandleSetUp s) : set_up(std::move(s)) {}

  const HandleSetUp set_up;
  curl::MultiPtr multi;
  std::mutex mu;
  std::vector<std::unique_ptr<Transfer>> incoming;  // guarded by mu
  std::vector<std::uint64_t> cancels;               // guarded by mu
  bool stopping = false;                            // guarded by mu
  bool sleeping = false;  // guarded by mu: the engine waits in curl_multi_poll
  std::atomic<std::uint64_t> next_id{0};
  std::mutex pool_mu;
  std::vector<std::unique_ptr<Transfer>> pool;  // guarded by pool_mu; finished, reusable
  std::size_t pool_cap = kMinPooledHandles;     // guarded by pool_mu

  std::unique_ptr<Transfer> pooled() {
    {
      std::lock_guard lock(pool_mu);
      if (!pool.empty()) {
        std::unique_ptr<Transfer> t = std::move(pool.back());
        pool.pop_back();
        return t;
      }
    }
    curl::EasyPtr easy(curl_easy_init());
    if (!easy) return nullptr;
    std::unique_ptr<Transfer> t(new Transfer(std::move(easy)));
    if (!set_up(t->easy())) return nullptr;
    return t;
  }

  // Keeps a transfer that ended well for the next request, without what pointed into it. One
  // that failed or was cancelled goes: curl keeps some of a failure's state across transfers
  // on the same handle (CURLINFO_OS_ERRNO, for one), which would colour the next failure.
  void recycle(std::unique_ptr<Transfer> t, bool reusable) {
    if (!reusable) return;
    CURL* e = t->easy();
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(e, CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, static_cast<char*>(nullptr));
    t->headers.reset();
    t->mime.reset();
    t->request_body.clear();
    t->timeout = std::chrono::milliseconds(0);
    t->sends_ = 0;
    t->deadline_ = std::chrono::steady_clock::time_point::max();
    t->outcome = TransferOutcome{};
    t->raw_head_.clear();
    t->error_buffer_[0] = '\0';
    std::lock_guard lock(pool_mu);
    if (pool.size() < pool_cap) pool.push_back(std::move(t));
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

  // Once the engine is stopping, the transfer is dropped here, unanswered.
  void submit(std::unique_ptr<Transfer> t) {
    tell([&] {
      if (!stopping) incoming.push_back(std::move(t));
    });
  }
  void cancel(std::uint64_t id) {
    tell([&] { cancels.push_back(id); });
  }
  void stop() {
    tell([&] { stopping = true; });
  }

  // A finished transfer's answer on its way to the coroutine; the transfer is recycled already.
  struct Done {
    std::unique_ptr<Transfer::Completion> completion;
    asio::any_io_executor work;
    TransferOutcome outcome;
    std::string raw_head;

    void complete() {
      outcome.headers = split_head(raw_head);
      completion->complete(std::move(outcome));
    }
  };

  Done take(std::unique_ptr<Transfer> t) {
    const bool reusable = t->outcome.code == CURLE_OK && !t->outcome.cancelled;
    Done d{std::move(t->completion_), std::move(t->work_), std::move(t->outcome),
           std::move(t->raw_head_)};
    recycle(std::move(t), reusable);
    return d;
  }

  // Answers that go to the same executor travel in small batches: one wake-up of a worker for
  // several coroutines, while a burst still spreads over more than one worker.
  static void post_batches(std::vector<Done>& done) {
    constexpr std::size_t kBatch = 64;
    for (std::size_t i = 0; i < done.size();) {
      std::size_t j = i + 1;
      while (j < done.size() && j - i < kBatch && done[j].work == done[i].work) ++j;
      asio::any_io_executor work = done[i].work;
      std::vector<Done> batch(
          std::make_move_iterator(done.begin() + static_cast<std::ptrdiff_t>(i)),
          std::make_move_iterator(done.begin() + static_cast<std::ptrdiff_t>(j)));
      asio::post(work, [batch = std::move(batch)]() mutable {
        for (Done& d : batch) d.complete();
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
    if (code == CURLE_OK) return;
    long os_errno = 0;
    if (curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &os_errno) == CURLE_OK) out.os_errno = os_errno;
    curl_off_t pretransfer = 0;
    if (curl_easy_getinfo(e, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK) {
      out.set_up = pretransfer > 0;
    }
    out.error = t.error_buffer_[0] != '\0' ? std::string(t.error_buffer_)
                                           : std::string(curl_easy_strerror(code));
  }

  using Deadlines = std::set<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>>;

  static void forget_deadline(Deadlines& deadlines, const Transfer& t) {
    if (t.deadline_ != std::chrono::steady_clock::time_point::max()) {
      deadlines.erase({t.deadline_, t.id_});
    }
  }

  // Ends the transfers whose time is up, as curl's own time-out would: what arrived of the
  // answer stays. curl checks its limit only on transfers that have a connection; one waiting
  // for a connection another transfer is making (HTTP/2 over TLS) would wait for that one.
  void expire(Deadlines& deadlines,
              std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>>& active,
              std::vector<Done>& done) {
    const auto now = std::chrono::steady_clock::now();
    while (!deadlines.empty() && deadlines.begin()->first <= now) {
      const std::uint64_t id = deadlines.begin()->second;
      deadlines.erase(deadlines.begin());
      auto it = active.find(id);
      if (it == active.end()) continue;
      std::unique_ptr<Transfer> t = std::move(it->second);
      active.erase(it);
      curl_multi_remove_handle(multi.get(), t->easy());
      collect(*t, CURLE_OPERATION_TIMEDOUT);
      t->outcome.error = "the request's time-out ran out";
      done.push_back(take(std::move(t)));
    }
  }

  // The wait until the next deadline, in whole milliseconds rounded up, at most `cap`.
  static int wait_ms(const Deadlines& deadlines, int cap) {
    if (deadlines.empty()) return cap;
    const auto left = deadlines.begin()->first - std::chrono::steady_clock::now();
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::clamp<std::int64_t>(ms, 0, cap));
  }

  void run() {
    t_on_engine = true;
    std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> active;
    Deadlines deadlines;
    std::vector<std::unique_ptr<Transfer>> arrived;
    std::vector<std::uint64_t> cancelled;
    std::vector<Done> done;
    CURLM* m = multi.get();
    std::size_t most_in_flight = 0;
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
        if (t->deadline_ != std::chrono::steady_clock::time_point::max()) {
          deadlines.emplace(t->deadline_, id);
        }
        active.emplace(id, std::move(t));
      }
      arrived.clear();
      if (active.size() > most_in_flight) {
        most_in_flight = active.size();
        std::lock_guard lock(pool_mu);
        pool_cap = std::clamp(most_in_flight, kMinPooledHandles, kMaxPooledHandles);
      }
      for (std::uint64_t id : cancelled) {
        auto it = active.find(id);
        if (it == active.end()) continue;  // already finished
        std::unique_ptr<Transfer> t = std::move(it->second);
        active.erase(it);
        curl_multi_remove_handle(m, t->easy());
        forget_deadline(deadlines, *t);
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
          forget_deadline(deadlines, *t);
          collect(*t, code);
          done.push_back(take(std::move(t)));
        }
        expire(deadlines, active, done);
      }
      if (!done.empty()) queue_answers(done);
      if (stop_now) break;

      bool queued = false;
      {
        std::lock_guard lock(mu);
        queued = !incoming.empty() || !cancels.empty() || stopping;
      }
      if (has_ready()) {
        // With few transfers left to drive, the engine takes the answers itself; the requests
        // these coroutines make next are in the queue for the next pass.
        if (!queued && active.size() < kOffloadInFlight) {
          drain();
          continue;
        }
        post_drain();
      }
      if (queued) continue;
      {
        std::lock_guard lock(mu);
        if (!incoming.empty() || !cancels.empty() || stopping) continue;
        sleeping = true;
      }
      // Answers still waiting go back to the engine when the network has nothing for it.
      const bool answers = has_ready();
      int events = 0;
      curl_multi_poll(m, nullptr, 0, answers ? 0 : wait_ms(deadlines, kMaxPollMs), &events);
      {
        std::lock_guard lock(mu);
        sleeping = false;
      }
      if (answers && events == 0) drain();
    }
    // Reached when the client is gone, or at shutdown with requests still under way.
    for (auto& [id, t] : active) curl_multi_remove_handle(m, t->easy());
    active.clear();
    drop_unanswered();
  }

  // What this engine will not answer any more: transfers queued after its last pass, and
  // answers that no thread took. Dropping a coroutine's completion makes asio unwind that
  // coroutine on its own executor, so the runtime must still be there.
  void drop_unanswered() {
    std::vector<std::unique_ptr<Transfer>> queued;
    std::deque<Done> unresumed;
    {
      std::lock_guard lock(mu);
      queued.swap(incoming);
    }
    {
      std::lock_guard lock(ready_mu);
      unresumed.swap(ready);
    }
  }

  // Answers of coroutines that the engine may resume itself wait here for whoever is free
  // first: the engine, before it would wait for the network, or a worker that a drain job woke.
  // At low load the engine takes them at once (the worker would still be waking up, and the
  // request it then sends needs no wake-up of the engine either); under load the workers take
  // them while the engine drives the transfers.
  std::mutex ready_mu;
  std::deque<Done> ready;     // guarded by ready_mu
  bool drain_posted = false;  // guarded by ready_mu: a drain job is queued and not started

  // Answers for other executors (a strand, a stopped runtime) go to them at once.
  void queue_answers(std::vector<Done>& done) {
    std::vector<Done> elsewhere;
    {
      std::lock_guard lock(ready_mu);
      for (Done& d : done) {
        if (may_resume_here(d.work) && d.outcome.body.size() <= kMaxBodyResumedHere) {
          ready.push_back(std::move(d));
        } else {
          elsewhere.push_back(std::move(d));
        }
      }
    }
    done.clear();
    post_batches(elsewhere);
  }

  // Resumes the waiting answers on this thread until none is left.
  void drain() {
    for (;;) {
      Done d;
      {
        std::lock_guard lock(ready_mu);
        if (ready.empty()) return;
        d = std::move(ready.front());
        ready.pop_front();
      }
      if (may_resume_here(d.work)) {
        d.complete();
      } else {
        asio::any_io_executor work = d.work;
        asio::post(work, [d = std::move(d)]() mutable { d.complete(); });
      }
    }
  }

  // A worker for the waiting answers, unless one is on its way already.
  void post_drain() {
    asio::any_io_executor work;
    {
      std::lock_guard lock(ready_mu);
      if (ready.empty() || drain_posted) return;
      drain_posted = true;
      work = ready.front().work;
    }
    asio::post(work, [core = shared_from_this()] {
      {
        std::lock_guard lock(core->ready_mu);
        core->drain_posted = false;
      }
      core->drain();
    });
  }

  bool has_ready() {
    std::lock_guard lock(ready_mu);
    return !ready.empty();
  }
};

HttpEngine::HttpEngine(std::shared_ptr<Core> core) : core_(std::move(core)) {}

std::unique_ptr<HttpEngine> HttpEngine::start(HandleSetUp set_up, EngineRegistry* engines) {
  curl::ensure_global_init();
  auto core = std::make_shared<Core>(std::move(set_up));
  core->multi.reset(curl_multi_init());
  if (!core->multi) return nullptr;
  curl_multi_setopt(core->multi.get(), CURLMOPT_MAXCONNECTS, kMaxPooledConnections);
  std::unique_ptr<HttpEngine> engine(new HttpEngine(core));
  std::shared_ptr<EngineRegistry::Entry> entry;
  if (engines != nullptr) {
    entry = enter(*engines, core);
    if (!entry) return engine;  // shut down already: no thread, and no transfer is taken
  }
  try {
    engine->thread_ = std::thread([core, entry]() mutable {
      pthread_setname_np(pthread_self(), "vyx-http");
      core->run();
      core.reset();  // the last reference may be this one
      if (entry) entry->ended();
    });
  } catch (const std::system_error&) {
    if (entry) entry->ended();
    return nullptr;
  }
  return engine;
}

std::shared_ptr<EngineRegistry::Entry> HttpEngine::enter(EngineRegistry& engines,
                                                         const std::shared_ptr<Core>& core) {
  auto entry = engines.enter([weak = std::weak_ptr<Core>(core)] {
    if (auto c = weak.lock()) c->stop();
  });
  if (!entry) {
    std::lock_guard lock(core->mu);
    core->stopping = true;
  }
  return entry;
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

std::unique_ptr<Transfer> HttpEngine::transfer() {
  return core_->pooled();
}

bool HttpEngine::on_engine_thread() {
  return t_on_engine;
}

// Not a coroutine itself: the initiation's awaitable is handed on, one frame fewer.
Task<TransferOutcome> HttpEngine::perform(std::unique_ptr<Transfer> transfer) {
  auto initiation = [core = core_](auto handler, std::unique_ptr<Transfer> t) {
    t->work_ = asio::prefer(asio::any_io_executor(asio::get_associated_executor(handler)),
                            asio::execution::outstanding_work.tracked);
    t->id_ = core->next_id.fetch_add(1, std::memory_order_relaxed) + 1;
    if (t->timeout.count() > 0) t->deadline_ = std::chrono::steady_clock::now() + t->timeout;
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
  return asio::async_initiate<decltype(asio::use_awaitable), void(TransferOutcome)>(
      std::move(initiation), asio::use_awaitable, std::move(transfer));
}

Task<void> leave_engine() {
  if (!HttpEngine::on_engine_thread()) co_return;
  // The completion of a post goes through the coroutine's own executor.
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

}  // namespace vyx
