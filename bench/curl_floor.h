// The floor the request path is measured against: curl's multi interface driven directly on the
// calling thread. Each slot (one request in flight) has one easy handle, set up once with the
// options that shape the same request on the wire (user agent, Accept, no Expect, time-out, the
// cookie engine) and re-added for every request, the way a program reusing its handles does.
#pragma once

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "net/curl_handles.h"

namespace vyx::bench {

struct RoundResult {
  double seconds = 0;
  std::vector<double> latencies_ms;  // one per request
  int ok = 0;                        // answers with status 200
};

class CurlFloor {
 public:
  CurlFloor(std::string url, const std::string& user_agent, int slots)
      : url_(std::move(url)),
        multi_((curl::ensure_global_init(), curl_multi_init())),
        slots_(static_cast<std::size_t>(slots)) {
    // Every slot keeps its connection between rounds: curl's default cache shrinks with the
    // handles added at the moment, and would close connections as a round winds down.
    curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, static_cast<long>(slots));
    curl::slist_append(headers_, "Accept: application/json");
    curl::slist_append(headers_, "Expect:");
    for (Slot& s : slots_) {
      s.easy.reset(curl_easy_init());
      CURL* e = s.easy.get();
      curl_easy_setopt(e, CURLOPT_URL, url_.c_str());
      curl_easy_setopt(e, CURLOPT_USERAGENT, user_agent.c_str());
      curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_.get());
      curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 10000L);
      curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
      curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &append);
      curl_easy_setopt(e, CURLOPT_WRITEDATA, &s.body);
      curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &append);
      curl_easy_setopt(e, CURLOPT_HEADERDATA, &s.head);
      curl_easy_setopt(e, CURLOPT_PRIVATE, &s);
    }
  }
  ~CurlFloor() {
    for (Slot& s : slots_) {
      if (s.busy) curl_multi_remove_handle(multi_.get(), s.easy.get());
    }
    // Easy handles go before the multi handle that may still hold their connections.
    slots_.clear();
  }
  CurlFloor(const CurlFloor&) = delete;
  CurlFloor& operator=(const CurlFloor&) = delete;

  // `requests` GETs, as many in flight at once as there are slots.
  RoundResult run(int requests) {
    RoundResult r;
    r.latencies_ms.reserve(static_cast<std::size_t>(requests));
    const auto start = Clock::now();
    int started = 0, finished = 0;
    for (Slot& s : slots_) {
      if (started == requests) break;
      begin(s);
      ++started;
    }
    CURLM* m = multi_.get();
    while (finished < requests) {
      int running = 0;
      curl_multi_perform(m, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Slot* s = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &s);
        long status = 0;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
        r.ok += (msg->data.result == CURLE_OK && status == 200) ? 1 : 0;
        curl_multi_remove_handle(m, msg->easy_handle);
        s->busy = false;
        r.latencies_ms.push_back(ms_since(s->started));
        ++finished;
        if (started < requests) {
          begin(*s);
          ++started;
        }
      }
      if (finished < requests) curl_multi_poll(m, nullptr, 0, 1000, nullptr);
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return r;
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Slot {
    curl::EasyPtr easy;
    std::string head;
    std::string body;
    Clock::time_point started;
    bool busy = false;
  };

  static std::size_t append(char* data, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
  }
  static double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  }

  void begin(Slot& s) {
    s.head.clear();
    s.body.clear();
    s.started = Clock::now();
    s.busy = true;
    curl_multi_add_handle(multi_.get(), s.easy.get());
  }

  std::string url_;
  curl::SlistPtr headers_;
  curl::MultiPtr multi_;
  std::vector<Slot> slots_;  // after the multi handle: freed first
};

// The value below which `q` (0..1) of the samples lie.
inline double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  const auto k = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

}  // namespace vyx::bench
