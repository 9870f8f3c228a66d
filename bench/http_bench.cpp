// 1,000 small GETs with 50 in flight against a loopback server: through send_api_request, and
// driven with curl's multi interface directly. The goal is that the first stays within 1.2x of
// the second.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <future>
#include <thread>

#include "app/config.h"
#include "net/curl_handles.h"
#include "support/net_harness.h"

namespace {

using namespace vyx;
using tcp = asio::ip::tcp;

constexpr int kRequests = 1000;
constexpr int kInFlight = 50;
constexpr const char* kPath = "/peatio/account/balances";

// A keep-alive HTTP/1.1 server that answers every request with the same small JSON body.
class LoopbackServer {
 public:
  LoopbackServer() : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    acceptor_.listen(1024);
    asio::co_spawn(io_, accept_loop(), asio::detached);
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~LoopbackServer() {
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  std::string base() const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/api/v2";
  }

 private:
  Task<void> accept_loop() {
    for (;;) {
      tcp::socket socket = co_await acceptor_.async_accept(asio::use_awaitable);
      socket.set_option(tcp::no_delay(true));
      asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
    }
  }
  static Task<void> serve(tcp::socket socket) {
    static const std::string kAnswer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n"
        "{\"ok\":true}";
    asio::streambuf buffer;
    for (;;) {
      auto [ec, n] = co_await asio::async_read_until(socket, buffer, "\r\n\r\n",
                                                     asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      buffer.consume(n);
      auto [wec, w] = co_await asio::async_write(socket, asio::buffer(kAnswer),
                                                 asio::as_tuple(asio::use_awaitable));
      if (wec) co_return;
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::vector<std::thread> threads_;
};

LoopbackServer& server() {
  static LoopbackServer s;
  return s;
}

// Each of kInFlight coroutines sends its share of the requests one after the other.
Task<int> sender(std::shared_ptr<NetState> net, int count) {
  const ApiCallRequest req = testing::api_request("GET", kPath);
  int ok = 0;
  for (int i = 0; i < count; ++i) {
    auto r = co_await send_api_request(net, req);
    ok += (r && r->status == 200) ? 1 : 0;
  }
  co_return ok;
}

void BM_SendApiRequest(benchmark::State& state) {
  Runtime runtime(4, 1);
  auto net = testing::make_test_net(server().base());
  for (auto _ : state) {
    std::vector<std::promise<int>> promises(kInFlight);
    std::vector<std::future<int>> done;
    for (auto& p : promises) {
      done.push_back(p.get_future());
      asio::co_spawn(runtime.executor(), testing::deliver_to(sender(net, kRequests / kInFlight), p),
                     asio::detached);
    }
    int ok = 0;
    for (auto& f : done) ok += f.get();
    if (ok != kRequests) state.SkipWithError("a request failed");
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_SendApiRequest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}
std::size_t ignore_header(char*, std::size_t size, std::size_t n, void*) {
  return size * n;
}

// The same requests with one multi handle driven on this thread, one easy handle per request.
void BM_CurlMultiDirect(benchmark::State& state) {
  curl::ensure_global_init();
  curl::MultiPtr multi(curl_multi_init());
  const std::string url = server().base() + kPath;
  curl::SlistPtr headers;
  curl::slist_append(headers, "Accept: application/json");
  curl::slist_append(headers, "Expect:");
  std::vector<std::string> bodies(kInFlight);

  auto start_one = [&](int slot) {
    CURL* e = curl_easy_init();
    bodies[slot].clear();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &bodies[slot]);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &ignore_header);
    curl_easy_setopt(e, CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<std::intptr_t>(slot)));
    curl_multi_add_handle(multi.get(), e);
  };

  for (auto _ : state) {
    int started = 0, finished = 0, ok = 0;
    for (; started < kInFlight; ++started) start_one(started);
    while (finished < kRequests) {
      int running = 0;
      curl_multi_perform(multi.get(), &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* e = msg->easy_handle;
        long status = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        ok += (msg->data.result == CURLE_OK && status == 200) ? 1 : 0;
        void* priv = nullptr;
        curl_easy_getinfo(e, CURLINFO_PRIVATE, &priv);
        curl_multi_remove_handle(multi.get(), e);
        curl_easy_cleanup(e);
        ++finished;
        if (started < kRequests) {
          start_one(static_cast<int>(reinterpret_cast<std::intptr_t>(priv)));
          ++started;
        }
      }
      if (finished < kRequests) curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
    if (ok != kRequests) state.SkipWithError("a request failed");
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_CurlMultiDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
