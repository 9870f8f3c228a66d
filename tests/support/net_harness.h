// Helpers for tests of the HTTP layer: a NetState pointed at a test server, and running a
// request to completion from a test's thread.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/executor.h"
#include "net/mod.h"
#include "runtime/runtime.h"

namespace vyx::testing {

// The real allowlist and user agent, a fresh client; aborts the test run when the base does not
// parse.
std::shared_ptr<NetState> make_test_net(std::string_view api_base,
                                        const ClientSettings& settings = {});

template <class T>
Task<void> deliver_to(Task<T> task, std::promise<T>& promise) {
  promise.set_value(co_await std::move(task));
}

// Runs the task on the runtime's workers and waits for its value (which need not be
// default-constructible, unlike with use_future).
template <class T>
T run_sync(Runtime& runtime, Task<T> task) {
  std::promise<T> promise;
  auto future = promise.get_future();
  asio::co_spawn(runtime.executor(), deliver_to(std::move(task), promise),
                 [&promise](std::exception_ptr e) {
                   if (e) promise.set_exception(e);
                 });
  return future.get();
}

inline Result<ApiReply, ApiError> send_sync(Runtime& runtime, std::shared_ptr<NetState> net,
                                            const ApiCallRequest& req) {
  return run_sync(runtime, send_api_request(std::move(net), req));
}

// Sends every request at once, in order, and waits for all their results.
inline std::vector<Result<ApiReply, ApiError>> send_all(Runtime& runtime,
                                                        std::shared_ptr<NetState> net,
                                                        const std::vector<ApiCallRequest>& reqs) {
  std::vector<std::promise<Result<ApiReply, ApiError>>> promises(reqs.size());
  std::vector<std::future<Result<ApiReply, ApiError>>> futures;
  for (std::size_t i = 0; i < reqs.size(); ++i) {
    futures.push_back(promises[i].get_future());
    asio::co_spawn(runtime.executor(), deliver_to(send_api_request(net, reqs[i]), promises[i]),
                   asio::detached);
  }
  std::vector<Result<ApiReply, ApiError>> results;
  for (auto& f : futures) results.push_back(f.get());
  return results;
}

inline ApiCallRequest api_request(std::string method, std::string path) {
  ApiCallRequest req;
  req.method = std::move(method);
  req.path = std::move(path);
  return req;
}

}  // namespace vyx::testing
