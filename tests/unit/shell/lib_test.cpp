#include <gtest/gtest.h>

#include "shell/lib.h"

namespace vyx {
namespace {

using Args = std::vector<std::string>;

TEST(QaFlagPath, Cases) {
  const std::string s = "--qa-startup-probe";
  const std::string w = "--qa-windows-probe";
  struct Case {
    Args args;
    std::optional<std::string> startup;
    std::optional<std::string> windows;
  };
  const Case cases[] = {
      {{}, {}, {}},
      {{s, "/tmp/a.json"}, "/tmp/a.json", {}},
      {{s + "=/tmp/b.json"}, "/tmp/b.json", {}},
      {{s}, {}, {}},
      {{s, ""}, {}, {}},
      // Taken verbatim even when it looks like an option.
      {{s, w, "/tmp/w.json"}, w, "/tmp/w.json"},
      // "flag=" alone is skipped; a later occurrence still counts.
      {{w + "=", w, "/tmp/w2.json"}, {}, "/tmp/w2.json"},
      {{w + "=", w + "=/tmp/w3.json"}, {}, "/tmp/w3.json"},
      {{"--QA-STARTUP-PROBE", "/tmp/x"}, {}, {}},
      {{"--qa-startup-probex", "/tmp/x"}, {}, {}},
      // The first occurrence decides.
      {{s, "/first", s, "/second"}, "/first", {}},
  };
  for (const auto& c : cases) {
    auto got_s = qa_flag_path(c.args, s);
    auto got_w = qa_flag_path(c.args, w);
    EXPECT_EQ(got_s ? std::optional(got_s->string()) : std::nullopt, c.startup);
    EXPECT_EQ(got_w ? std::optional(got_w->string()) : std::nullopt, c.windows);
  }
}

}  // namespace
}  // namespace vyx
