/*
 * Tests content_type_of, which picks a MIME type for an asset path and its bytes, and
 * with_script_sources, which inserts extra sources into the script-src directive of a content
 * security policy. The type cases show the order of the choice. Page and script extensions decide
 * first, then signatures in the leading bytes, then the remaining known extensions, and otherwise
 * application/octet-stream.
 */
#include <gtest/gtest.h>

#include <string>

#include "assets/content_policy.h"
#include "assets/content_type.h"

namespace vyx::assets {
namespace {

using namespace std::string_view_literals;

// In each case the path, the bytes and the expected type are given together, and the path is
// printed on failure.
TEST(AssetContentType, ByNameForPageKindsThenByContentThenByName) {
  struct Case {
    std::string_view path;
    std::string_view bytes;
    std::string_view type;
  };
  const Case cases[] = {
      {"/index.html", "<!doctype html>", "text/html"},
      {"/a/b.HTM", "", "text/html"},
      {"/x.js", "wOF2 looks like a font", "text/javascript"},
      {"/x.mjs", "", "text/javascript"},
      {"/x.css", "", "text/css"},
      {"/font-1.woff2", "wOF2\0\1"sv, "application/font-woff"},
      {"/font-1.woff", "wOFF\0\1"sv, "application/font-woff"},
      {"/font-by-content", "wOF2", "application/font-woff"},
      {"/logo.png", "", "image/png"},
      {"/logo", "\x89PNG\r\n\x1a\n....", "image/png"},
      {"/photo.bin", "\xff\xd8\xff\xe0", "image/jpeg"},
      {"/anim", "GIF89a", "image/gif"},
      {"/pic", "RIFF\4\0\0\0WEBPVP8 "sv, "image/webp"},
      {"/icon.svg", "<svg/>", "image/svg+xml"},
      {"/data.json", "{}", "application/json"},
      {"/mod.wasm", "\0asm"sv, "application/wasm"},
      {"/v1.2/README", "text", "application/octet-stream"},
      {"/blob", "", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_of(c.path, c.bytes), c.type) << c.path;
}

// Each case gives a policy, the sources to add and the exact expected text.
TEST(AssetContentPolicy, SourcesJoinTheScriptSrcDirective) {
  const std::vector<std::string_view> two{"'sha256-A='", "'sha256-B='"};
  struct Case {
    std::string_view policy;
    std::vector<std::string_view> sources;
    std::string_view expected;
  };
  const Case cases[] = {
      {"default-src 'none'; script-src 'self'; style-src 'self'", two,
       "default-src 'none'; script-src 'self' 'sha256-A=' 'sha256-B='; style-src 'self'"},
      {"script-src 'self'", two, "script-src 'self' 'sha256-A=' 'sha256-B='"},
      {"default-src 'none';  Script-Src  'self'  ; img-src data:", two,
       "default-src 'none';  Script-Src  'self' 'sha256-A=' 'sha256-B='  ; img-src data:"},
      {"script-src-elem 'self'; script-src; script-src 'none'",
       {"'sha256-A='"},
       "script-src-elem 'self'; script-src 'sha256-A='; script-src 'none'"},
      {"default-src 'self'; img-src data:", two, "default-src 'self'; img-src data:"},
      {"default-src 'none'; script-src 'self'", {}, "default-src 'none'; script-src 'self'"},
      {"", two, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(with_script_sources(c.policy, c.sources), c.expected) << c.policy;
  }
}

}  // namespace
}  // namespace vyx::assets
