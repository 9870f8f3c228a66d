#include "platform/gtk/posted_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/gtk/bridge.h"

namespace vyx::platform::gtk {
namespace {

constexpr std::size_t kLimit = 16;

// A script context of its own, as posted messages arrive in, kept for the program's life like
// the UI process's shared one: tearing a JSC VM down runs shared_ptr code instantiated in this
// binary on JSC's objects, which the sanitizer build's vptr check misreads.
JSCContext* script_context() {
  static JSCContext* const context = jsc_context_new();
  return context;
}

class PostedTextTest : public ::testing::Test {
 protected:
  ObjectPtr<JSCValue> text(const std::string& s) {
    BytesPtr bytes(g_bytes_new(s.data(), s.size()));
    return ObjectPtr<JSCValue>(jsc_value_new_string_from_bytes(script_context(), bytes.get()));
  }
  Result<PostedText, PostRefusal> read(const std::string& s) {
    return read_posted_text(text(s).get(), token_, kLimit);
  }

  const std::string token_ = new_bridge_token();
};

TEST_F(PostedTextTest, OnlyTextStartingWithTheSecretIsConverted) {
  std::string other = token_;
  other.back() = other.back() == '0' ? '1' : '0';
  const std::string umlauts = "\xC3\xBC";
  struct Case {
    std::string text;
    std::optional<PostRefusal> refusal;
  };
  const Case cases[] = {
      {"", PostRefusal::ForeignFrame},
      {token_.substr(0, 31), PostRefusal::ForeignFrame},
      {other + "{}", PostRefusal::ForeignFrame},
      {"x" + token_, PostRefusal::ForeignFrame},
      {std::string(32, 'a') + token_, PostRefusal::ForeignFrame},
      {[&] {
         std::string s;
         for (int i = 0; i < 32; ++i) s += umlauts;
         return s + token_;
       }(),
       PostRefusal::ForeignFrame},
      // The secret is checked before the size: a frame without it learns nothing else.
      {std::string(kLimit + 100, 'x'), PostRefusal::ForeignFrame},
      {token_ + std::string(kLimit + 1, 'x'), PostRefusal::TooLarge},
      {token_ + std::string(kLimit, 'x'), std::nullopt},
      {token_, std::nullopt},
  };
  for (const auto& c : cases) {
    auto posted = read(c.text);
    if (c.refusal) {
      ASSERT_FALSE(posted) << c.text;
      EXPECT_EQ(posted.error(), *c.refusal) << c.text;
    } else {
      ASSERT_TRUE(posted) << c.text;
      EXPECT_EQ(posted->body(), c.text.substr(token_.size()));
    }
  }
}

TEST_F(PostedTextTest, BodyIsTheWholeTextAfterTheSecret) {
  const std::string body = std::string("{\"a\":\"\xC3\xBC") + '\0' + "\"}";
  auto posted = read(token_ + body);
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->body(), body);  // a NUL does not cut it short

  // UTF-8 may be longer than the UTF-16 length the limit is checked against first: such text
  // passes here, and the message reader's own byte limit refuses it.
  std::string wide;
  for (std::size_t i = 0; i < kLimit; ++i) wide += "\xC3\xBC";
  auto long_in_bytes = read(token_ + wide);
  ASSERT_TRUE(long_in_bytes);
  EXPECT_EQ(long_in_bytes->body().size(), 2 * kLimit);
}

TEST_F(PostedTextTest, OtherValuesAreNoText) {
  ObjectPtr<JSCValue> number(jsc_value_new_number(script_context(), 1));
  ObjectPtr<JSCValue> object(jsc_value_new_object(script_context(), nullptr, nullptr));
  for (JSCValue* v : {number.get(), object.get()}) {
    auto posted = read_posted_text(v, token_, kLimit);
    ASSERT_FALSE(posted);
    EXPECT_EQ(posted.error(), PostRefusal::NotText);
  }
}

}  // namespace
}  // namespace vyx::platform::gtk
