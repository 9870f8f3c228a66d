// The fixture of the HTTP layer's tests: one fake exchange per suite, a fresh NetState per test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/fake_exchange.h"
#include "support/net_harness.h"

namespace vyx::testing {

inline std::string describe(const Result<ApiReply, ApiError>& r) {
  return r ? "reply " + api_reply_json(*r) : debug_form(r.error());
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
