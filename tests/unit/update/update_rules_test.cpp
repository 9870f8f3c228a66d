/*
 * Tests the rules the updater applies to outside text: semantic version parsing and precedence,
 * RFC 3339 release dates and their display form, manifest reading, the download progress rule, the
 * JSON for update info and progress, and Content-Length parsing. Each test drives a parser or
 * formatter directly with table rows and compares exact results or exact error texts.
 */
#include <gtest/gtest.h>

#include "desktop/update_commands.h"
#include "update/https_get.h"
#include "update/manifest.h"
#include "update/release_date.h"
#include "update/version.h"

namespace vyx {
namespace {

using update::parse_version;

// A pre-release ranks below its release. Pre-release identifiers compare field by field, with
// numeric fields below alphanumeric ones and a shorter list below a longer one, and build metadata
// is ignored. The last row uses the largest 64-bit number.
TEST(UpdateVersion, PrecedenceFollowsSemanticVersioning) {
  // Each row: a, b, and whether a is newer than b.
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  const Case cases[] = {
      {"0.1.7", "0.1.6", true},
      {"0.1.6", "0.1.6", false},
      {"0.1.5", "0.1.6", false},
      {"0.2.0", "0.1.99", true},
      {"1.0.0", "0.99.99", true},
      {"0.1.10", "0.1.9", true},  // numbers, not text
      {"0.1.6-rc.1", "0.1.6", false},
      {"0.1.6", "0.1.6-rc.1", true},
      {"0.1.7-alpha", "0.1.6", true},
      {"1.0.0-alpha.1", "1.0.0-alpha", true},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},  // alphanumeric after numeric
      {"1.0.0-beta.11", "1.0.0-beta.2", true},
      {"1.0.0-rc.1", "1.0.0-beta.11", true},
      {"1.0.0-beta", "1.0.0-alpha.beta", true},
      {"1.0.0+build.2", "1.0.0+build.1", false},  // build metadata has no precedence
      {"1.0.0+build.1", "1.0.0", false},
      {"18446744073709551615.0.0", "18446744073709551614.0.0", true},
  };
  for (const auto& c : cases) {
    auto a = parse_version(c.a);
    auto b = parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(update::is_newer(*a, *b), c.newer) << c.a << " vs " << c.b;
  }
}

// Besides wrong shapes, this refuses leading zeros in numbers and in numeric pre-release fields,
// empty identifiers, surrounding spaces, and 18446744073709551616, one past the 64-bit maximum.
TEST(UpdateVersion, RefusesWhatIsNotStrictSemver) {
  for (const char* text :
       {"", "1", "1.0", "1.0.0.0", "v1.0.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0-01", "1.0.0-a..b",
        "1.0.0+", "1.0.0-a_b", " 1.0.0", "1.0.0 ", "1.-1.0", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_version(text)) << text;
  }
  auto v = parse_version("1.2.3-rc.1+sha.5");
  ASSERT_TRUE(v);
  // The pre-release is split on dots into identifiers, while build metadata is kept as one text.
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, "sha.5");
}

TEST(UpdateReleaseDate, TextFormFromRfc3339) {
  struct Case {
    const char* rfc3339;
    const char* text;
  };
  // The text form drops the hour's leading zero and trims trailing zeros of the fraction down to
  // at least one digit. It writes the offset as signed hours, minutes and seconds, and shows
  // -00:00 as +00:00:00. Lowercase t and z are accepted.
  const Case cases[] = {
      {"2025-03-01T00:00:00Z", "2025-03-01 0:00:00.0 +00:00:00"},
      {"2025-03-01T09:05:07.5Z", "2025-03-01 9:05:07.5 +00:00:00"},
      {"2025-12-31T23:59:59.123456789+02:00", "2025-12-31 23:59:59.123456789 +02:00:00"},
      {"2025-06-15T14:30:00.120-05:30", "2025-06-15 14:30:00.12 -05:30:00"},
      {"2025-06-15t14:30:00.0000000001z", "2025-06-15 14:30:00.0 +00:00:00"},  // past ns dropped
      {"2024-02-29T10:00:00-00:00", "2024-02-29 10:00:00.0 +00:00:00"},
      {"0009-01-01T00:00:00+00:30", "0009-01-01 0:00:00.0 +00:30:00"},
  };
  for (const auto& c : cases) {
    auto date = update::parse_rfc3339(c.rfc3339);
    ASSERT_TRUE(date) << c.rfc3339;
    EXPECT_EQ(update::release_date_text(*date), c.text) << c.rfc3339;
  }
}

// Years outside four digits keep their sign and are padded to at least four digits, and an offset
// of -20 minutes and -5 seconds prints as one minus sign over both parts.
TEST(UpdateReleaseDate, FormatsNegativeYearsAndOffsetsWithSeconds) {
  update::ReleaseDate d;
  d.year = -44;
  d.month = 3;
  d.day = 15;
  d.hour = 12;
  d.offset_minutes = -20;
  d.offset_seconds = -5;
  EXPECT_EQ(update::release_date_text(d), "-0044-03-15 12:00:00.0 -00:20:05");
  d.year = 12345;
  d.offset_minutes = 0;
  d.offset_seconds = 0;
  EXPECT_EQ(update::release_date_text(d), "12345-03-15 12:00:00.0 +00:00:00");
}

// Each row breaks one rule: a missing time or zone, a space for T, an out-of-range field (no leap
// second, and 29 February only in leap years), an empty fraction, a colonless or 24-hour offset,
// trailing text, or a short year or month.
TEST(UpdateReleaseDate, RefusesMalformedDates) {
  for (const char* text :
       {"", "2025-03-01", "2025-03-01T00:00:00", "2025-03-01 00:00:00Z", "2025-13-01T00:00:00Z",
        "2025-02-29T00:00:00Z", "2025-04-31T00:00:00Z", "2025-03-01T24:00:00Z",
        "2025-03-01T23:60:00Z", "2025-03-01T23:59:60Z", "2025-03-01T00:00:00.Z",
        "2025-03-01T00:00:00+0100", "2025-03-01T00:00:00+24:00", "2025-03-01T00:00:00Zx",
        "25-03-01T00:00:00Z", "2025-3-01T00:00:00Z"}) {
    EXPECT_FALSE(update::parse_rfc3339(text)) << text;
  }
}

// With a platforms object, the package comes from the entry named by the second argument; without
// one, the top-level url and signature are used, and a null notes or missing pub_date leave those
// fields empty.
TEST(UpdateManifest, ReadsPlatformEntryOrTopLevelPackage) {
  const std::string sig = "c2ln";
  auto with_platforms = update::parse_manifest(
      R"({"version":"1.2.0","notes":"Fixes","pub_date":"2025-03-01T00:00:00Z",
          "platforms":{"windows-x86_64":{"url":"https://x.example/w.exe","signature":"w"},
                       "linux-x86_64":{"url":"https://x.example/l.bin","signature":"c2ln"}}})",
      "linux-x86_64");
  ASSERT_TRUE(with_platforms) << with_platforms.error();
  EXPECT_EQ(with_platforms->version_text, "1.2.0");
  EXPECT_EQ(with_platforms->notes, "Fixes");
  ASSERT_TRUE(with_platforms->date);
  EXPECT_EQ(with_platforms->url, "https://x.example/l.bin");
  EXPECT_EQ(with_platforms->signature, sig);

  auto top = update::parse_manifest(
      R"({"version":"1.2.0","notes":null,"url":"https://x.example/p","signature":"s"})", "any");
  ASSERT_TRUE(top) << top.error();
  EXPECT_FALSE(top->notes);
  EXPECT_FALSE(top->date);
  EXPECT_EQ(top->url, "https://x.example/p");
}

TEST(UpdateManifest, RefusesBrokenManifests) {
  struct Case {
    const char* body;
    const char* error;
  };
  // Each row breaks one field and expects its exact error; any non-https URL is refused, and a
  // missing platform entry names the platform asked for.
  const Case cases[] = {
      {"[]", "the manifest is not a JSON object"},
      {"{", "the manifest is not a JSON object"},
      {R"({"url":"https://a/p","signature":"s"})", "the manifest has no \"version\" text"},
      {R"({"version":"1.2","url":"https://a/p","signature":"s"})",
       "the manifest's version \"1.2\" is not a semantic version"},
      {R"({"version":"1.2.0","notes":5,"url":"https://a/p","signature":"s"})",
       "the manifest's \"notes\" is not a string"},
      {R"({"version":"1.2.0","pub_date":"yesterday","url":"https://a/p","signature":"s"})",
       "the manifest's pub_date is not an RFC 3339 date"},
      {R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"https://a/p","signature":"s"}}})",
       "the manifest has no package for linux-x86_64"},
      {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://a/p"}}})",
       "the manifest has no \"signature\" text for linux-x86_64"},
      {R"({"version":"1.2.0","signature":"s"})", "the manifest has no \"url\" text"},
      {R"({"version":"1.2.0","url":"http://a/p","signature":"s"})",
       "the package URL is not an https URL"},
      {R"({"version":"1.2.0","url":"file:///tmp/p","signature":"s"})",
       "the package URL is not an https URL"},
  };
  for (const auto& c : cases) {
    auto m = update::parse_manifest(c.body, "linux-x86_64");
    ASSERT_FALSE(m) << c.body;
    EXPECT_EQ(m.error(), c.error) << c.body;
  }
}

// Feeds size bytes to one ProgressRule in pieces, the last piece holding what remains, and keeps
// every event it returns.
std::vector<UpdateProgress> run_pieces(std::uint64_t size, std::uint64_t piece,
                                       std::optional<std::uint64_t> total) {
  ProgressRule rule;
  std::vector<UpdateProgress> events;
  for (std::uint64_t done = 0; done < size; done += piece) {
    if (auto e = rule.on_piece(std::min(piece, size - done), total)) events.push_back(*e);
  }
  return events;
}

// The expected events imply a step of 262144 bytes: 4 pieces reach 262144, 8 reach 524288 and 12
// reach 786432, and the sixteenth piece, only 16960 bytes, reaches the known total of 1000000,
// which gives an event of its own.
TEST(UpdateProgressRule, MillionBytesInPiecesOf64KiB) {
  const auto events = run_pieces(1000000, 65536, 1000000);
  std::vector<std::uint64_t> at;
  for (const auto& e : events) {
    at.push_back(e.downloaded);
    EXPECT_EQ(e.total, 1000000u);
  }
  EXPECT_EQ(at, (std::vector<std::uint64_t>{262144, 524288, 786432, 1000000}));
}

TEST(UpdateProgressRule, WithoutTotalTheLastStepMayFallShort) {
  // Without a total, the final 213568 bytes after 786432 never fill a step, so no event reports
  // the end.
  const auto events = run_pieces(1000000, 65536, std::nullopt);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events.back().downloaded, 786432u);
  EXPECT_FALSE(events.back().total);
  // 262143 bytes is one short of a step, and the total of 300000 is never reached either.
  EXPECT_TRUE(run_pieces(262143, 1000, std::nullopt).empty());
  EXPECT_TRUE(run_pieces(262143, 1000, 300000).empty());
  // Uneven pieces: an event once at least a step has gathered since the last one.
  const auto uneven = run_pieces(600000, 200000, std::nullopt);
  ASSERT_EQ(uneven.size(), 1u);
  // 200000 is not yet a step and 400000 is; the 200000 bytes that follow fall short again.
  EXPECT_EQ(uneven[0].downloaded, 400000u);
}

TEST(UpdateProgressRule, PayloadKeepsUnknownTotalAsNull) {
  EXPECT_EQ(to_compact(update_progress_json({5, std::nullopt})),
            R"({"downloaded":5,"total":null})");
  EXPECT_EQ(to_compact(update_progress_json({5, 9})), R"({"downloaded":5,"total":9})");
}

TEST(UpdateInfo, KeysInOrderWithNullsForAbsentValues) {
  update::Update u;
  u.version = "0.2.0";
  u.current_version = "0.1.6";
  EXPECT_EQ(serialize_update_info(u),
            R"({"version":"0.2.0","currentVersion":"0.1.6","notes":null,"date":null})");
  u.notes = "Ünicode \"notes\"";
  u.date = update::parse_rfc3339("2025-03-01T00:00:00Z");
  // Quotes in notes are escaped, non-ASCII text stays as it is, and the date takes the
  // release_date_text form.
  EXPECT_EQ(serialize_update_info(u),
            R"({"version":"0.2.0","currentVersion":"0.1.6","notes":"Ünicode \"notes\"",)"
            R"("date":"2025-03-01 0:00:00.0 +00:00:00"})");
}

TEST(UpdateDownload, ContentLengthMustBeDigitsWithinSixtyFourBits) {
  EXPECT_EQ(update::parse_content_length("1000000"), 1000000u);
  EXPECT_EQ(update::parse_content_length("0"), 0u);
  // Only plain decimal digits pass: no sign, exponent, hex prefix, trailing space, empty text, or
  // value past the 64-bit maximum.
  for (const char* bad : {"", "-1", "+5", "1e6", "12 ", "0x10", "18446744073709551616"}) {
    EXPECT_FALSE(update::parse_content_length(bad)) << bad;
  }
}

}  // namespace
}  // namespace vyx
