// The fixture of the HTTP layer's tests: one fake exchange per suite, a fresh NetState per test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_exchange.h"
#include "support/net_harness.h"
#include "support/poll.h"

namespace vyx::testing {

inline std::string describe(const Result<ApiReply, ApiError>& r) {
  return r ? "reply " + api_reply_json(*r) : debug_form(r.error());
}

// Sends every request at once; the server, whose answers for them are held under `hold`, lets
// them go only once all have reached it, each on a connection of its own. Answers the results.
inline std::vector<Result<ApiReply, ApiError>> send_all_once_held(
    Runtime& runtime, const std::shared_ptr<NetState>& net, FakeExchange& fake,
    const std::string& hold, const std::vector<ApiCallRequest>& reqs) {
  const std::size_t before = fake.requests().size();
  auto results = std::async(std::launch::async, [&] { return send_all(runtime, net, reqs); });
  const bool arrived = poll_until([&] { return fake.requests().size() >= before + reqs.size(); },
                                  kHangDeadline, std::chrono::milliseconds(20));
  fake.release(hold);
  EXPECT_TRUE(arrived) << "not every request reached the server";
  return results.get();
}

class NetFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fake_ = new FakeExchange(); }
  static void TearDownTestSuite() {
    delete fake_;
    fake_ = nullptr;
  }
  void SetUp() override {
    fake().reset();
    net = make_test_net(fake().api_base());
  }

  FakeExchange& fake() { return *fake_; }
  Result<ApiReply, ApiError> send(const ApiCallRequest& req) {
    return send_sync(runtime, net, req);
  }
  // A request that must succeed; the test fails with the error otherwise.
  ApiReply reply(const ApiCallRequest& req) {
    auto r = send(req);
    if (!r) {
      ADD_FAILURE() << req.method << " " << req.path << ": " << describe(r);
      return {};
    }
    return std::move(r).value();
  }
  // A request that must fail.
  ApiError failure(const ApiCallRequest& req) {
    auto r = send(req);
    if (r) {
      ADD_FAILURE() << req.method << " " << req.path << ": " << describe(r);
      return {};
    }
    return std::move(r).error();
  }

  Runtime runtime{2, 2};
  std::shared_ptr<NetState> net;  // after the runtime: its client goes first

 private:
  static inline FakeExchange* fake_ = nullptr;
};

}  // namespace vyx::testing
