/*
 * Tests serve_asset, which maps a request path to a stored file. It drops the query and tries the
 * path, path + ".html" and path + "/index.html" in turn, then falls back to "/index.html". It
 * answers the path served, the content type and the bytes, and gives a content security policy
 * only for .html pages, with that page's hashes added to script-src. Each miss is logged at DEBUG.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/config.h"
#include "assets/asset_store.h"
#include "log/log_testing.h"
#include "support/fixture_assets.h"
#include "support/temp_dir.h"

namespace vyx::assets {
namespace {

// Builds the expected page policy. The first "script-src 'self'" in kContentSecurityPolicy, 17
// characters (10 for "script-src", 1 for the space, 6 for "'self'"), is replaced by itself
// followed by each hash after a space.
std::string policy_with(const std::vector<std::string_view>& hashes) {
  std::string sources = "script-src 'self'";
  for (std::string_view h : hashes) sources += " " + std::string(h);
  std::string policy(kContentSecurityPolicy);
  policy.replace(policy.find("script-src 'self'"), 17, sources);
  return policy;
}

TEST(ServeAsset, AnswersTheFileTheRouteOrThePage) {
  struct Case {
    std::string_view request;
    std::string_view served;
    std::string_view type;
  };
  // The query is dropped. Unknown routes, a missing asset and the empty request all get
  // index.html. "/settings" finds settings.html and "/help" finds help/index.html.
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/index.html?win=tray", "/index.html", "text/html"},
      {"/index.html?win=receive-compact", "/index.html", "text/html"},
      {"/markets/BTC-TRY", "/index.html", "text/html"},
      {"/assets/missing-1.js", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/settings", "/settings.html", "text/html"},
      {"/help", "/help/index.html", "text/html"},
      {"/assets/app-Lg9xT2.js", "/assets/app-Lg9xT2.js", "text/javascript"},
      {"/assets/chunk-Ab2cD3.mjs?v=2", "/assets/chunk-Ab2cD3.mjs", "text/javascript"},
      {"/assets/style-Cs3dE4.css", "/assets/style-Cs3dE4.css", "text/css"},
      {"/assets/logo-Pn4qR5.png", "/assets/logo-Pn4qR5.png", "image/png"},
      {"/assets/ui-Wf5gH6.woff2", "/assets/ui-Wf5gH6.woff2", "application/font-woff"},
      {"/assets/legacy-Wf6jK7.woff", "/assets/legacy-Wf6jK7.woff", "application/font-woff"},
      {"/assets/blob-Zz9.bin", "/assets/blob-Zz9.bin", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    const auto served = serve_asset(fixture_assets(), c.request, kContentSecurityPolicy);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->path, c.served) << c.request;
    EXPECT_EQ(served->content_type, c.type) << c.request;
    // substr(1) drops the leading slash so the served path joins onto the fixture folder.
    EXPECT_EQ(served->bytes, testing::read_file(testing::asset_fixture_dir() / c.served.substr(1)))
        << c.request;
    // Only a served .html file carries a policy, whatever the request looked like.
    EXPECT_EQ(served->content_security_policy.has_value(), c.served.ends_with(".html"))
        << c.request;
  }
}

TEST(ServeAsset, PagePolicyAddsThePageHashesToScriptSrc) {
  for (std::string_view page : {"/index.html", "/help/index.html"}) {
    const auto served = serve_asset(fixture_assets(), page, kContentSecurityPolicy);
    ASSERT_TRUE(served);
    ASSERT_TRUE(served->content_security_policy);
    EXPECT_EQ(*served->content_security_policy, policy_with(fixture_assets().page_hashes(page)));
  }
  const auto script =
      serve_asset(fixture_assets(), "/assets/app-Lg9xT2.js", kContentSecurityPolicy);
  ASSERT_TRUE(script);
  // Scripts are served fully decompressed and carry no policy.
  EXPECT_EQ(script->bytes.size(), 321840u);
  EXPECT_FALSE(script->content_security_policy);
}

TEST(ServeAsset, EachMissIsLoggedWithTheNextCandidate) {
  log::CaptureLogs logs;
  ASSERT_TRUE(serve_asset(fixture_assets(), "/markets?pair=BTC", kContentSecurityPolicy));
  const std::string prefix = "DEBUG vyx_wallet_desktop_lib: varlık bulunamadı, sıradaki deneniyor ";
  // The query is removed before the search. Each of the three misses logs the path tried and the
  // next candidate, ending with "/index.html".
  EXPECT_EQ(logs.entries(), (std::vector<std::string>{
                                prefix + "path=\"/markets\" next=\"/markets.html\"",
                                prefix + "path=\"/markets.html\" next=\"/markets/index.html\"",
                                prefix + "path=\"/markets/index.html\" next=\"/index.html\"",
                            }));
  logs.clear();
  ASSERT_TRUE(serve_asset(fixture_assets(), "/index.html", kContentSecurityPolicy));
  // A direct hit logs nothing.
  EXPECT_TRUE(logs.entries().empty());
}

TEST(ServeAsset, NothingWhenThePageIsMissingToo) {
  const detail::Displacement displacement[1]{};
  const detail::AssetSlot asset_slots[1]{};
  const detail::PageHashSlot page_slots[1]{};
  // The table has one empty slot in each map, seed 0 and nothing in the middle field, so it holds
  // no assets at all. Even the "/index.html" fallback misses, and a final line naming it is
  // logged.
  const detail::AssetTable empty{{0, displacement, asset_slots}, {}, {0, displacement, page_slots}};
  const AssetStore store(empty);
  log::CaptureLogs logs;
  EXPECT_FALSE(serve_asset(store, "/", kContentSecurityPolicy));
  EXPECT_TRUE(store.iterate().empty());
  EXPECT_TRUE(logs.contains("varlık bulunamadı, sayfa da yok path=\"/index.html\""));
}

}  // namespace
}  // namespace vyx::assets
