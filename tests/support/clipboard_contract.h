// What the core relies on from a clipboard, as one typed test suite run against every
// implementation we have.
//
// A clipboard kind K is default-constructible and provides:
//   std::optional<std::string> unavailable();   why it cannot run here (the test skips)
//   platform::Clipboard& clipboard();           the implementation under test
//   void copy_elsewhere(const std::string& text);   another program copies a text
//   void copy_image_elsewhere();                    another program copies an image
// Instantiate once per binary:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Fake, ClipboardContract, ::testing::Types<FakeClipboardKind>);
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/clipboard.h"

namespace vyx::testing {

template <class Kind>
class ClipboardContract : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = kind_.unavailable()) GTEST_SKIP() << *why;
  }
  platform::Clipboard& clipboard() { return kind_.clipboard(); }
  void write(const std::string& text) {
    auto written = clipboard().write_text(text);
    ASSERT_TRUE(written.ok()) << written.error();
  }
  std::string read() {
    auto text = clipboard().read_text();
    EXPECT_TRUE(text.ok()) << text.error();
    return text.ok() ? text.value() : std::string("(failed)");
  }

  Kind kind_;
};

TYPED_TEST_SUITE_P(ClipboardContract);

TYPED_TEST_P(ClipboardContract, WrittenTextReadsBackByteForByte) {
  // clang-format off
  const std::string texts[] = {
      "",
      "TXYZ1234abcd",
      "  spaces and a line break\n",
      "cr lf\r\nlone cr\rand tab\t",
      "bell \a and escape \x1b",
      "Türkçe ş ğ ı, ₿ and 😀",
      std::string(4096, 'x'),
  };
  // clang-format on
  for (const auto& text : texts) {
    this->write(text);
    EXPECT_EQ(this->read(), text);
  }
}

TYPED_TEST_P(ClipboardContract, ReadsWhatAnotherProgramCopied) {
  this->write("ours");
  this->kind_.copy_elsewhere("theirs");
  EXPECT_EQ(this->read(), "theirs");
  this->write("ours again");
  EXPECT_EQ(this->read(), "ours again");
}

TYPED_TEST_P(ClipboardContract, AnImageIsNoText) {
  this->kind_.copy_image_elsewhere();
  EXPECT_FALSE(this->clipboard().read_text().ok());
}

TYPED_TEST_P(ClipboardContract, ClearEmptiesTheClipboard) {
  this->write("address");
  ASSERT_TRUE(this->clipboard().clear().ok());
  EXPECT_FALSE(this->clipboard().read_text().ok());
}

// The clearing task reads first and clears only what it read back as its own text; the clear
// itself does not ask who owns the clipboard.
TYPED_TEST_P(ClipboardContract, ClearEmptiesAnotherProgramsClipboardToo) {
  this->kind_.copy_elsewhere("same text");
  EXPECT_EQ(this->read(), "same text");
  ASSERT_TRUE(this->clipboard().clear().ok());
  EXPECT_FALSE(this->clipboard().read_text().ok());
}

REGISTER_TYPED_TEST_SUITE_P(ClipboardContract, WrittenTextReadsBackByteForByte,
                            ReadsWhatAnotherProgramCopied, AnImageIsNoText,
                            ClearEmptiesTheClipboard, ClearEmptiesAnotherProgramsClipboardToo);

}  // namespace vyx::testing
