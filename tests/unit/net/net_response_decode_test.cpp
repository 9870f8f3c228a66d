/*
 * Checks the pure parts of response handling. These are lossy UTF-8 decoding of a body,
 * case-insensitive header lookups, and mapping a failed curl transfer onto an ApiError kind and
 * message. The mapping depends on the curl code, the OS errno, and whether the connection had been
 * set up before the failure.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "net/response_decode.h"
#include "net/transport_failure.h"

namespace vyx {
namespace {

// A truncated but otherwise valid prefix of a sequence becomes one U+FFFD. A byte that can never
// begin or continue a valid sequence (overlong lead, surrogate, above U+10FFFF, stray
// continuation) becomes one each. In the last case the truncated prefix ends where a new lead byte
// starts, and that sequence then decodes normally.
TEST(ResponseDecode, LossyUtf8ReplacesEachMaximalInvalidSequence) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xe2\x82\xac", "\u20ac"},
      {"\xf0\x9f\x98\x80", "\U0001F600"},
      {"a\xff"
       "b",
       "a\uFFFD"
       "b"},
      {"\xf0\x9f\x98", "\uFFFD"},  // truncated four-byte sequence: one
      {"\xe2\x82"
       "x",
       "\uFFFD"
       "x"},                                             // truncated three-byte sequence: one
      {"\xc0\x80", "\uFFFD\uFFFD"},                      // overlong: each byte
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},            // surrogate: each byte
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\x80\xbf", "\uFFFD\uFFFD"},
      {"\xe2\x82\xe2\x82\xac", "\uFFFD\u20ac"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(decode_utf8_lossy(in), out) << ::testing::PrintToString(in);
  }
}

// Names match case-insensitively. The single lookups take the first match while the map keeps the
// last, as the two content-type headers show. A non-ASCII value yields an empty content type.
TEST(ResponseDecode, HeaderLookupsIgnoreNameCase) {
  const HeaderList headers = {
      {"Content-TYPE", "application/json"}, {"RETRY-AFTER", "5"}, {"content-type", "text/plain"}};
  EXPECT_EQ(content_type_of(headers), "application/json");
  EXPECT_EQ(retry_after_seconds(headers), 5u);
  EXPECT_EQ(response_header_map(headers).at("content-type"), "text/plain");
  EXPECT_EQ(content_type_of({{"Content-Type", "caf\xc3\xa9"}}), "");
}

// A timeout code, or a connect failure with ETIMEDOUT, is a timeout whether or not the connection
// was set up. Any other failure after set-up is "request". Before set-up, resolve, connect, TLS
// and proxy-tunnel failures are "connect" and the rest are "network". No transport failure carries
// codes.
TEST(TransportFailure, ClassifiedInOrder) {
  struct Case {
    CURLcode code;
    long os_errno;
    bool set_up;
    ApiErrorKind kind;
    const char* message;
  };
  const Case cases[] = {
      {CURLE_OPERATION_TIMEDOUT, 0, false, ApiErrorKind::Timeout, "timeout"},
      {CURLE_OPERATION_TIMEDOUT, 0, true, ApiErrorKind::Timeout, "timeout"},
      {CURLE_COULDNT_CONNECT, ETIMEDOUT, false, ApiErrorKind::Timeout, "timeout"},
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, false, ApiErrorKind::Network, "connect"},
      {CURLE_COULDNT_RESOLVE_HOST, 0, false, ApiErrorKind::Network, "connect"},
      {CURLE_COULDNT_RESOLVE_PROXY, 0, false, ApiErrorKind::Network, "connect"},
      {CURLE_SSL_CONNECT_ERROR, 0, false, ApiErrorKind::Network, "connect"},
      {CURLE_PEER_FAILED_VERIFICATION, 0, false, ApiErrorKind::Network, "connect"},
      {CURLE_RECV_ERROR, ECONNRESET, false, ApiErrorKind::Network, "connect"},  // proxy tunnel
      {CURLE_RECV_ERROR, ECONNRESET, true, ApiErrorKind::Network, "request"},
      {CURLE_GOT_NOTHING, 0, true, ApiErrorKind::Network, "request"},
      {CURLE_SEND_ERROR, EPIPE, true, ApiErrorKind::Network, "request"},
      {CURLE_WEIRD_SERVER_REPLY, 0, true, ApiErrorKind::Network, "request"},
      {CURLE_HTTP2, 0, true, ApiErrorKind::Network, "request"},
      {CURLE_UNSUPPORTED_PROTOCOL, 0, false, ApiErrorKind::Network, "network"},  // ftp://
      // Once the connection was ready, whatever curl calls it: a garbage status line (HTTP/0.9),
      // a giant header line.
      {CURLE_UNSUPPORTED_PROTOCOL, 0, true, ApiErrorKind::Network, "request"},
      {CURLE_OUT_OF_MEMORY, 0, true, ApiErrorKind::Network, "request"},
      {CURLE_OUT_OF_MEMORY, 0, false, ApiErrorKind::Network, "network"},
      {CURLE_FAILED_INIT, 0, false, ApiErrorKind::Network, "network"},
  };
  for (const Case& c : cases) {
    // Labels each case with curl's own text for its code.
    SCOPED_TRACE(curl_easy_strerror(c.code));
    TransferOutcome o;
    o.code = c.code;
    o.os_errno = c.os_errno;
    o.set_up = c.set_up;
    const ApiError e = classify_transport_failure(o);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.message, c.message);
    EXPECT_TRUE(e.codes.empty());
  }
  // A resend that the engine stopped is a connection lost after the request was written.
  TransferOutcome resend;
  resend.code = CURLE_ABORTED_BY_CALLBACK;
  resend.resend_refused = true;
  EXPECT_EQ(classify_transport_failure(resend).message, "request");
}

}  // namespace
}  // namespace vyx
