#include "platform/gtk/bridge.h"

#include <gtest/gtest.h>

#include "platform/gtk/app_origin.h"

namespace vyx::platform::gtk {
namespace {

TEST(BridgeMessage, ReadsEveryKind) {
  auto invoke = parse_bridge_message(R"({"k":"invoke","c":"kv_get","a":{"key":"x"}})");
  ASSERT_TRUE(invoke);
  EXPECT_EQ(invoke->kind, BridgeMessage::Kind::Invoke);
  EXPECT_EQ(invoke->command, "kv_get");
  EXPECT_EQ(invoke->args, (json{{"key", "x"}}));

  // Arguments are passed on as sent (the dispatcher judges them); missing ones are {}.
  EXPECT_EQ(parse_bridge_message(R"({"k":"invoke","c":"x","a":[1]})")->args, json::array({1}));
  EXPECT_EQ(parse_bridge_message(R"({"k":"invoke","c":"x"})")->args, json::object());

  auto listen = parse_bridge_message(R"({"k":"listen","e":"session:changed"})");
  ASSERT_TRUE(listen);
  EXPECT_EQ(listen->kind, BridgeMessage::Kind::Listen);
  EXPECT_EQ(listen->event, "session:changed");
  EXPECT_EQ(parse_bridge_message(R"({"k":"unlisten","e":"a"})")->kind,
            BridgeMessage::Kind::Unlisten);
  EXPECT_EQ(parse_bridge_message(R"({"k":"close"})")->kind, BridgeMessage::Kind::Close);
}

TEST(BridgeMessage, OnlyTextThatStartsWithTheTokenIsRead) {
  const std::string token = new_bridge_token();
  EXPECT_EQ(strip_token(token + R"({"k":"close"})", token), R"({"k":"close"})");
  EXPECT_EQ(strip_token(token, token), "");
  std::string other = token;
  // Changing only the last character gives a token of equal length that differs in one place.
  other.back() = other.back() == '0' ? '1' : '0';
  // Each is refused: a near-miss token, a prefix one character short, empty text, the token at the
  // end, and the token inside JSON; only an exact leading match is stripped.
  for (const std::string& text : {other + "{}", token.substr(0, 31), std::string(), "{}" + token,
                                  std::string(R"({"t":")") + token + "\"}"}) {
    EXPECT_FALSE(strip_token(text, token)) << text;
  }
  // An empty token matches nothing, even though every text starts with the empty string.
  EXPECT_FALSE(strip_token("{}", ""));
}

TEST(BridgeMessage, TooDeepOrTooLargeTextIsRefusedUnparsed) {
  // The outer object is one level and depth - 1 brackets add the rest, so nested(d) reaches depth
  // d exactly.
  const auto nested = [](std::size_t depth) {
    return R"({"k":"invoke","c":"kv_get","a":)" + std::string(depth - 1, '[') +
           std::string(depth - 1, ']') + "}";
  };
  ASSERT_TRUE(parse_bridge_message(nested(kMaxJsonDepth)));
  // One level past the limit and a million levels both get the depth error, not a parse failure,
  // so deep text is refused before parsing.
  for (std::size_t depth : {kMaxJsonDepth + 1, std::size_t{1'000'000}}) {
    auto refused = parse_bridge_message(nested(depth));
    ASSERT_FALSE(refused) << depth;
    EXPECT_EQ(refused.error(), "bridge: message nested too deeply");
  }
  // Unbalanced brackets count as deep as they go.
  EXPECT_FALSE(parse_bridge_message(std::string(200, '[')));

  // At the limit the text is read (and this one found malformed at its first byte); one byte
  // more and it is refused unread.
  std::string large(kMaxBridgeMessageBytes, 'x');
  // 'x' cannot start JSON, so text of exactly kMaxBridgeMessageBytes gets the malformed error
  // rather than the size error.
  EXPECT_EQ(parse_bridge_message(large).error(), "bridge: malformed message");
  large += 'x';
  auto refused = parse_bridge_message(large);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "bridge: message too large");
}

TEST(BridgeMessage, RefusesMalformedMessages) {
  // Each breaks a different rule: not an object, a missing or unknown kind, invoke without a
  // string command, or listen/unlisten without a valid event name.
  for (const char* text : {"", "null", "[]", "\"invoke\"", "{", R"({"c":"x"})", R"({"k":"run"})",
                           R"({"k":"invoke"})", R"({"k":"invoke","c":5})", R"({"k":"listen"})",
                           R"({"k":"listen","e":"bad name"})", R"({"k":"unlisten","e":""})"}) {
    EXPECT_FALSE(parse_bridge_message(text)) << text;
  }
}

TEST(BridgeMessage, EventNames) {
  // Letters, digits, ':', '/', '-' and '_' are accepted in names.
  for (const char* ok : {"a", "session:changed", "ws:deposit_address", "tray/x-1", "A9"}) {
    EXPECT_TRUE(valid_event_name(ok)) << ok;
  }
  // Space, dot, non-ASCII, quotes, newline and the empty name are refused.
  for (const char* bad : {"", "a b", "a.b", "ü", "a\"", "a'", "x\n"}) {
    EXPECT_FALSE(valid_event_name(bad)) << bad;
  }
  // 128 characters is the longest accepted name.
  EXPECT_TRUE(valid_event_name(std::string(128, 'a')));
  EXPECT_FALSE(valid_event_name(std::string(129, 'a')));
}

TEST(BridgeReply, FirstCharacterSaysWhichWay) {
  // The first character tells the page which way a reply went: '1' then the result text as given,
  // '0' then the error as compact JSON.
  EXPECT_EQ(success_reply("null"), "1null");
  EXPECT_EQ(success_reply(R"({"a":1})"), R"(1{"a":1})");
  EXPECT_EQ(failure_reply(json("command x not found")), R"(0"command x not found")");
  EXPECT_EQ(failure_reply(json{{"kind", "bridge"}}), R"(0{"kind":"bridge"})");
}

TEST(BridgeScript, CarriesItsTokenAndDefinesTheApi) {
  const std::string token = new_bridge_token();
  // A token is 32 lowercase hex characters, and each call makes a fresh one.
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(token, new_bridge_token());

  const std::string script = bridge_script(token);
  // The token is embedded as a JavaScript string constant, and messages go to the named WebKit
  // message handler.
  EXPECT_NE(script.find("const token = \"" + token + "\";"), std::string::npos);
  EXPECT_NE(script.find("window.webkit.messageHandlers." + std::string(kBridgeHandlerName)),
            std::string::npos);
  for (const char* name :
       {"__VYX_IPC__", "__VYX_IPC_DELIVER__", "invoke", "listen", "closeWindow"}) {
    EXPECT_NE(script.find(name), std::string::npos) << name;
  }
}

TEST(AppScheme, OnlyDocumentsWithAPathCount) {
  for (const char* ok : {"app://localhost/", "app://localhost/index.html?win=tray",
                         "app://localhost/?x", "app://localhost/#top"}) {
    EXPECT_TRUE(is_app_uri(ok)) << ok;
  }
  // The origin without a path gets no user scripts: its documents would have no bridge.
  for (const char* bad :
       {"app://localhost", "app://localhost?x", "app://localhost#top", "", "app://",
        "app://localhost.evil/", "app://localhost:80/", "app://user@localhost/", "APP://localhost/",
        "http://localhost/", "about:blank", "blob:app://localhost/1", "data:text/html,x"}) {
    EXPECT_FALSE(is_app_uri(bad)) << bad;
  }
  // app_uri prefixes the origin and adds the slash only when the path lacks one.
  EXPECT_EQ(app_uri("index.html"), "app://localhost/index.html");
  EXPECT_EQ(app_uri("/index.html?win=receive-compact"),
            "app://localhost/index.html?win=receive-compact");
}

}  // namespace
}  // namespace vyx::platform::gtk
