// The parts of the build-time embedding tool.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "html_inline_scripts.h"
#include "perfect_layout.h"

namespace vyx::tools {
namespace {

using Scripts = std::vector<std::string>;

// Each case pairs an HTML text with the scripts expected back, in order. A script with a src
// attribute contributes nothing, but an empty script still contributes an empty string, and an
// unterminated one runs to the end of the text.
TEST(EmbedInlineScripts, TakesTheExactTextOfScriptsWithoutSrc) {
  struct Case {
    std::string_view html;
    Scripts expected;
  };
  const Case cases[] = {
      {"<p>no scripts</p>", {}},
      {"<script>a()</script>", {"a()"}},
      {"<script type=\"module\">\n  b();\n</script>", {"\n  b();\n"}},
      {"<script src=\"/x.js\"></script><script>c</script>", {"c"}},
      {"<SCRIPT SRC='/x.js'></SCRIPT><Script>d</sCrIpT >", {"d"}},
      {"<script data-src=\"x\" src=/y.js></script>", {}},
      {"<script data-src=\"x\">e</script>", {"e"}},
      {"<script title=\"a > b\">f</script>", {"f"}},
      {"<!-- <script>hidden</script> --><script>g</script>", {"g"}},
      {"<scripts>no</scripts><script>h</script>", {"h"}},
      {"<script>if (a</b) x = '</scripts>';</script>", {"if (a</b) x = '</scripts>';"}},
      {"<script></script>", {""}},
      {"<script>unterminated", {"unterminated"}},
  };
  for (const Case& c : cases) EXPECT_EQ(inline_scripts(c.html), c.expected) << c.html;
}

// Sizes 0 and 1 check that the tables are never empty. Each key is looked up the way the runtime
// does it: seed hash, then the bucket's displacement, then the slot, which must hold the key's own
// index.
TEST(EmbedPerfectLayout, EveryKeyFindsItsOwnSlot) {
  for (std::size_t n : {0u, 1u, 2u, 34u, 1000u}) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n; ++i)
      keys.push_back("/assets/chunk-" + std::to_string(i) + ".js");
    const auto layout = build_perfect_layout(keys);
    ASSERT_TRUE(layout) << n;
    ASSERT_FALSE(layout->slots.empty());
    ASSERT_FALSE(layout->displacements.empty());

    // Gathering the filled slots into a set shows that n keys fill exactly n distinct slots, so no
    // key is lost or doubled.
    std::set<std::size_t> placed;
    for (const auto& s : layout->slots) {
      if (s) placed.insert(*s);
    }
    EXPECT_EQ(placed.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      const auto h = assets::detail::hash_key(keys[i], layout->seed);
      const auto d =
          layout->displacements[assets::detail::bucket_of(h, layout->displacements.size())];
      EXPECT_EQ(layout->slots[assets::detail::slot_of(h, d, layout->slots.size())], i) << keys[i];
    }
    EXPECT_EQ(build_perfect_layout(keys)->slots, layout->slots) << "not deterministic";
  }
}

}  // namespace
}  // namespace vyx::tools
