/*
 * Checks the forms an ApiError is shown in (its compact JSON value, a debug text and a short
 * text), and how the http and with_code builders fill its fields from a response body.
 */
#include <gtest/gtest.h>

#include "app/api_error.h"

namespace vyx {
namespace {

TEST(ApiError, JsonFormHasKeysInByteOrderAndLeavesAbsentFieldsOut) {
  // The codes array is present even when empty, while absent optional fields are left out.
  EXPECT_EQ(to_compact(api_error_to_value(ApiError::bridge("forbidden window"))),
            R"({"codes":[],"kind":"bridge","message":"forbidden window"})");
  ApiError only_kind;
  only_kind.message.reset();
  EXPECT_EQ(to_compact(api_error_to_value(only_kind)), R"({"codes":[],"kind":"bridge"})");

  auto full = ApiError::http(429, json::parse(R"({"errors":["a.b"],"until":"soon"})"), 30);
  // The body's until string is repeated at the top level, and the retry time from the third
  // argument appears as retryAfterS.
  EXPECT_EQ(to_compact(api_error_to_value(full)),
            R"({"codes":["a.b"],"data":{"errors":["a.b"],"until":"soon"},"kind":"http",)"
            R"("message":"http 429","retryAfterS":30,"status":429,"until":"soon"})");
}

TEST(ApiError, HttpTakesStringCodesAndAStringUntilOnly) {
  // Non-string members of errors are dropped, and a numeric until is ignored.
  auto e = ApiError::http(400, json::parse(R"({"errors":["a.b",5,"c.d"],"until":12})"), {});
  EXPECT_EQ(e.codes, (std::vector<std::string>{"a.b", "c.d"}));
  EXPECT_FALSE(e.until);
  // An errors value that is not an array, or a body that is a bare string, gives no codes.
  EXPECT_EQ(ApiError::http(400, json::parse(R"({"errors":"a.b"})"), {}).codes.size(), 0u);
  EXPECT_EQ(ApiError::http(400, json("text"), {}).codes.size(), 0u);
  const auto no_data = ApiError::http(401, std::nullopt, std::nullopt);
  EXPECT_EQ(to_compact(api_error_to_value(no_data)),
            R"({"codes":[],"kind":"http","message":"http 401","status":401})");
}

TEST(ApiError, WithCodeReplacesTheCodesOnly) {
  // with_code swaps in the given code; the status and message stay as http built them.
  const auto e = ApiError::with_code(ApiError::http(404, std::nullopt, std::nullopt),
                                     "resource.device.not_found");
  EXPECT_EQ(
      to_compact(api_error_to_value(e)),
      R"({"codes":["resource.device.not_found"],"kind":"http","message":"http 404","status":404})");
}

TEST(ApiError, FixedRefusals) {
  EXPECT_EQ(to_compact(api_error_to_value(ApiError::locked())),
            R"({"codes":[],"kind":"locked","message":"session locked"})");
  EXPECT_EQ(to_compact(api_error_to_value(ApiError::forbidden_path("/push/x"))),
            R"({"codes":[],"kind":"forbidden_path","message":"forbidden path: /push/x"})");
  EXPECT_EQ(to_compact(api_error_to_value(ApiError::timeout())),
            R"({"codes":[],"kind":"timeout","message":"timeout"})");
  EXPECT_EQ(to_compact(api_error_to_value(ApiError::network("connect"))),
            R"({"codes":[],"kind":"network","message":"connect"})");
}

TEST(ApiError, DebugForm) {
  // Quotes in the message are escaped inside the Some(...) wrapper, and unset fields print as
  // None.
  EXPECT_EQ(debug_form(ApiError::bridge("tray: no \"host\"")),
            "ApiError { kind: Bridge, status: None, codes: [], data: None, retry_after_s: None, "
            "until: None, message: Some(\"tray: no \\\"host\\\"\") }");
  auto e = ApiError::http(503, json::parse(R"({"errors":["x"]})"), 7);
  EXPECT_EQ(debug_form(e),
            "ApiError { kind: Http, status: Some(503), codes: [\"x\"], data: Some(Object "
            "{\"errors\": Array [String(\"x\")]}), retry_after_s: Some(7), until: None, message: "
            "Some(\"http 503\") }");
}

TEST(ApiError, ShortText) {
  EXPECT_EQ(short_text(ApiError::timeout()), "Timeout");
  // The short form is the kind, then the status, then the codes joined by commas in brackets.
  EXPECT_EQ(short_text(ApiError::http(401, json::parse(R"({"errors":["a","b"]})"), {})),
            "Http 401 [a,b]");
}

}  // namespace
}  // namespace vyx
