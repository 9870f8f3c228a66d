#include "platform/gtk/bridge_tokens.h"

#include <gtest/gtest.h>

namespace vyx::platform::gtk {
namespace {

TEST(BridgeTokens, EachDocumentHasItsOwnAndTheOldOneEndsWhenTheNextCommits) {
  BridgeTokens tokens;
  EXPECT_EQ(tokens.current(), "");  // nothing is taken before a document committed
  const std::string first = tokens.next();
  EXPECT_FALSE(tokens.renew_for_navigation());  // no document holds it yet
  tokens.document_committed();
  EXPECT_EQ(tokens.current(), first);

  // A reload: the next document's script gets a new secret; the old document keeps its own
  // until the new one replaced it.
  EXPECT_TRUE(tokens.renew_for_navigation());
  const std::string second = tokens.next();
  EXPECT_NE(second, first);
  EXPECT_EQ(tokens.current(), first);

  // Another navigation before that commit (or after one that committed no top-level document,
  // such as a sub-frame's) keeps it: a document being made may hold it already.
  EXPECT_FALSE(tokens.renew_for_navigation());
  EXPECT_EQ(tokens.next(), second);
  tokens.document_committed();
  EXPECT_EQ(tokens.current(), second);
}

}  // namespace
}  // namespace vyx::platform::gtk
