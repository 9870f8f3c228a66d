/*
 * Tests the preference store end to end. load_prefs accepts only a JSON object whose values are
 * all strings, and answers an empty map for anything else without logging. serialize_prefs writes
 * one entry per line, indented two spaces, with the same escaping as the JSON library's compact
 * form. The kv_get, kv_set and kv_remove commands, run through TestApp, rewrite the whole prefs
 * file after each change by way of a sibling ".tmp" path. When that save fails, the command
 * answers the OS error but the change stays in memory.
 */
#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/kv.h"
#include "log/log_testing.h"
#include "support/test_app.h"

namespace vyx {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A single bad value spoils the whole file. For example, {"a":1,"a":"x"} is still empty even
// though the last duplicate would be a string, so the number is rejected before any duplicate is
// resolved.
TEST(KvLoad, AnythingButAnObjectOfStringsGivesAnEmptyStore) {
  const std::pair<const char*, std::string> bad[] = {
      {"number value", R"({"a":"x","b":1})"},
      {"number value a later duplicate replaces", R"({"a":1,"a":"x"})"},
      {"null value", R"({"a":null})"},
      {"nested object", R"({"a":{"b":"c"}})"},
      {"deeply nested", "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}"},
      {"two objects", R"({"a":"x"}{"b":"y"})"},
      {"array", R"(["a"])"},
      {"byte-order mark", "\xEF\xBB\xBF{\"a\":\"x\"}"},
      {"invalid UTF-8", "{\"a\":\"\xff\"}"},
      {"trailing text", R"({"a":"x"} x)"},
      {"malformed", R"({"a":)"},
      {"string", R"("a")"},
      {"empty file", ""},
  };
  // The capture spans every bad file, so the check below requires that no rejection writes any log
  // line.
  log::CaptureLogs logs;
  for (const auto& [name, text] : bad) {
    // Each case gets a fresh folder, so no file from an earlier case is ever read.
    TempDir dir;
    write_file(dir / "prefs.json", text);
    EXPECT_TRUE(load_prefs(dir / "prefs.json").empty()) << name;
  }
  EXPECT_TRUE(logs.lines().empty());
  // The missing file is checked after the log check, so whether it logs is not asserted here.
  TempDir dir;
  EXPECT_TRUE(load_prefs(dir / "missing.json").empty());
}

TEST(KvLoad, ReadsAnObjectOfStringsAndTheLastDuplicateWins) {
  TempDir dir;
  // White space around the object is allowed, "a" appears twice so "2" wins, and an empty string
  // value is kept as an entry.
  write_file(dir / "prefs.json", " \n{\"a\": \"1\", \"b\": \"\", \"a\": \"2\"}\n\t");
  EXPECT_EQ(load_prefs(dir / "prefs.json"), (KvMap{{"a", "2"}, {"b", ""}}));
}

// Every key is paired with every value from the list, 81 single-entry objects in all. Each result
// must match to_compact of the key and value exactly, which fixes the escaping of control
// characters, DEL, U+2028/U+2029 and bytes that are not valid UTF-8.
TEST(KvSave, WritesEachTextExactlyAsTheJsonWriterDoes) {
  std::string controls;
  // These are all 32 control characters from 0x00 to 0x1F, NUL included.
  for (char c = 0; c < 0x20; ++c) controls += c;
  const std::string texts[] = {"",
                               "plain",
                               controls,
                               "\"quoted\" \\ slash",
                               "\x7f del",
                               "ğüş İ 日本 😀",
                               "\u2028\u2029 line",
                               "\xff\xfe not UTF-8",
                               "a\xc3"};
  for (const auto& key : texts) {
    for (const auto& value : texts) {
      const std::string expected =
          "{\n  " + to_compact(json(key)) + ": " + to_compact(json(value)) + "\n}";
      EXPECT_EQ(serialize_prefs({{key, value}}), expected) << key << " / " << value;
    }
  }
  // Every entry on its own line, commas between them.
  const std::string two = serialize_prefs({{"a", "1"}, {"b", "2"}});
  // Entry order is not fixed by KvMap, so either order of the two lines is accepted.
  EXPECT_TRUE(two == "{\n  \"a\": \"1\",\n  \"b\": \"2\"\n}" ||
              two == "{\n  \"b\": \"2\",\n  \"a\": \"1\"\n}")
      << two;
}

TEST(KvCommands, SetGetRemoveAndTheFileForm) {
  testing::TestApp t;
  const auto prefs = t.state().prefs.path;

  // An absent key answers the JSON text null, and a successful set answers null as well.
  EXPECT_EQ(t.invoke("kv_get", {{"key", "language"}})->text, "null");
  EXPECT_EQ(t.invoke("kv_set", {{"key", "language"}, {"value", "tr-TR"}})->text, "null");
  // The file is rewritten at once by the set, in the indented one-entry-per-line form.
  EXPECT_EQ(read_file(prefs), "{\n  \"language\": \"tr-TR\"\n}");
  // No temporary file may be left beside the prefs file after a successful save.
  EXPECT_FALSE(std::filesystem::exists(prefs.string() + ".tmp"));
  EXPECT_EQ(t.invoke("kv_get", {{"key", "language"}})->text, "\"tr-TR\"");

  // The empty key and the empty value are ordinary.
  EXPECT_TRUE(t.invoke("kv_set", {{"key", ""}, {"value", ""}})->ok);
  // The empty string comes back as the JSON text "", distinct from null.
  EXPECT_EQ(t.invoke("kv_get", {{"key", ""}})->text, "\"\"");

  EXPECT_TRUE(t.invoke("kv_remove", {{"key", ""}})->ok);
  EXPECT_TRUE(t.invoke("kv_remove", {{"key", "language"}})->ok);
  // With every key removed, the file is written as "{}" with no line breaks, unlike the non-empty
  // form.
  EXPECT_EQ(read_file(prefs), "{}");
  // Removing an absent key still rewrites the file.
  std::filesystem::remove(prefs);
  // The file was deleted first, so this shows a remove of an absent key still writes a file.
  EXPECT_TRUE(t.invoke("kv_remove", {{"key", "never-set"}})->ok);
  EXPECT_EQ(read_file(prefs), "{}");
}

TEST(KvCommands, EscapedValuesReadBackUnchanged) {
  testing::TestApp t;
  // The value mixes a quote, a backslash, a newline, the control byte 0x01 and non-ASCII letters.
  const std::string value = "quote \" backslash \\ line\nbreak \x01 ünïcode";
  ASSERT_TRUE(t.invoke("kv_set", {{"key", "k"}, {"value", value}})->ok);
  EXPECT_EQ(read_file(t.state().prefs.path),
            "{\n  \"k\": \"quote \\\" backslash \\\\ line\\nbreak \\u0001 ünïcode\"\n}");
  // Loading the written file gives back the exact original bytes.
  EXPECT_EQ(load_prefs(t.state().prefs.path).at("k"), value);
}

TEST(KvCommands, SeveralEntriesEachOnTheirOwnLine) {
  testing::TestApp t;
  ASSERT_TRUE(t.invoke("kv_set", {{"key", "a"}, {"value", "1"}})->ok);
  ASSERT_TRUE(t.invoke("kv_set", {{"key", "b"}, {"value", "2"}})->ok);
  const std::string text = read_file(t.state().prefs.path);
  EXPECT_TRUE(text == "{\n  \"a\": \"1\",\n  \"b\": \"2\"\n}" ||
              text == "{\n  \"b\": \"2\",\n  \"a\": \"1\"\n}")
      << text;
}

TEST(KvCommands, FailedSaveAnswersTheOsErrorAndKeepsTheChangeInMemory) {
  testing::TestApp t;
  ASSERT_TRUE(t.invoke("kv_set", {{"key", "k"}, {"value", "old"}})->ok);
  // A folder where the temporary file should go.
  std::filesystem::create_directories(t.state().prefs.path.string() + ".tmp");

  // The save must fail because a directory occupies the ".tmp" path it writes through first.
  auto reply = t.invoke("kv_set", {{"key", "k"}, {"value", "new"}});
  ASSERT_FALSE(reply->ok);
  EXPECT_EQ(reply->value["kind"], "bridge");
  EXPECT_EQ(reply->value["message"], "Is a directory (os error 21)");
  // The file on disk still holds the last value that was saved successfully.
  EXPECT_EQ(read_file(t.state().prefs.path), "{\n  \"k\": \"old\"\n}");
  // The failed set still took effect in memory, so memory and file now differ.
  EXPECT_EQ(t.invoke("kv_get", {{"key", "k"}})->text, "\"new\"");

  // The remove also fails to save, yet the next line shows the key is already gone from memory.
  EXPECT_FALSE(t.invoke("kv_remove", {{"key", "k"}})->ok);
  EXPECT_EQ(t.invoke("kv_get", {{"key", "k"}})->text, "null");
}

}  // namespace
}  // namespace vyx
