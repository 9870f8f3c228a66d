// export_file and the save step: name sanitising, filters, base64, the size limit, the dialog's
// answers and the write.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "desktop/export/export_name.h"
#include "desktop/export/files.h"
#include "log/log_testing.h"
#include "support/file_mode.h"
#include "support/small_tmpfs.h"
#include "support/test_app.h"

namespace vyx::testing {
namespace {

// One row of the name table: the proposed name, the expected sanitised name, and the expected
// filter name and extension.
struct NameCase {
  std::string proposed;
  std::string name;
  std::optional<std::string> filter;  // name of the one filter, if any
  std::string extension;              // its extension
};

TEST(ExportName, SanitisesAndPicksTheFilter) {
  // 200 characters: 95 a's, a dot and 104 b's.
  const std::string long_name = std::string(95, 'a') + "." + std::string(104, 'b');
  // Path separators, colons and '?' become '_'. Spaces and dots are trimmed from both ends, but ".
  // report" keeps the space left behind its removed dot. A name trimmed to nothing becomes
  // "export". Extensions pick their filter in any case while the name keeps its case, an unknown
  // extension such as "gz" gets "Dosya", and a name without an extension gets no filter.
  const NameCase cases[] = {
      {"a/b:c.csv", "a_b_c.csv", "CSV", "csv"},
      {"..\\..\\notes.txt", "_.._notes.txt", "Metin", "txt"},
      {"  .report.csv.  ", "report.csv", "CSV", "csv"},
      {". report", " report", std::nullopt, ""},
      {"???", "___", std::nullopt, ""},
      {"....", "export", std::nullopt, ""},
      {"   ", "export", std::nullopt, ""},
      {"", "export", std::nullopt, ""},
      {"Özet 2024.TXT", "Özet 2024.TXT", "Metin", "txt"},
      {"data.Json", "data.Json", "JSON", "json"},
      {"qr.PNG", "qr.PNG", "PNG", "png"},
      {"backup.tar.gz", "backup.tar.gz", "Dosya", "gz"},
      {"report", "report", std::nullopt, ""},
      // 96 characters kept; the 96th is a dot, so the extension is empty.
      {long_name, std::string(95, 'a') + ".", "Dosya", ""},
      // Characters, not bytes, are counted.
      {std::string(50, 'x') +
           [] {
             std::string s;
             for (int i = 0; i < 60; ++i) s += "ö";
             return s;
           }(),
       std::string(50, 'x') +
           [] {
             std::string s;
             for (int i = 0; i < 46; ++i) s += "ö";
             return s;
           }(),
       std::nullopt, ""},
      // Letters and numbers of other scripts and number forms stay (½, Ⅻ, Arabic-Indic digits);
      // a combining accent, an emoji, a tab, a no-break space and a control character do not.
      {"½ Ⅻ 中文 ١٢ ǅ-x_y", "½ Ⅻ 中文 ١٢ ǅ-x_y", std::nullopt, ""},
      {"e\u0301\U0001F600\t\u00A0\x01.csv", "e_____.csv", "CSV", "csv"},
      // Invalid UTF-8 is no character of the name.
      {"a\xff.txt", "a_.txt", "Metin", "txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proposed);
    const std::string name = sanitize_export_name(c.proposed);
    EXPECT_EQ(name, c.name);
    // The filter is derived from the sanitised name, not from the proposed one.
    const auto filter = export_filter(name);
    ASSERT_EQ(filter.has_value(), c.filter.has_value());
    if (filter) {
      EXPECT_EQ(filter->name, *c.filter);
      EXPECT_EQ(filter->extension, c.extension);
    }
  }
}

// A success shows the reply text; a failure shows the message field, or the whole value dumped
// when there is none.
std::string message_of(const Reply& reply) {
  if (reply.ok) return "(success " + reply.text + ")";
  return reply.value.value("message", reply.value.dump());
}

// Each test gets its own TestApp with a scripted save dialog, and the target file lives in that
// app's temporary directory.
class ExportFile : public ::testing::Test {
 protected:
  FakeSaveDialog& dialog() { return t.platform.save_dialog_fake; }
  // EXPECT rather than ASSERT, so a missing reply still yields a default Reply that reads as a
  // failure.
  Reply export_file(json args, std::string_view label = "main") {
    auto reply = t.invoke("export_file", std::move(args), label);
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(Reply{});
  }
  std::filesystem::path target() const { return t.dir / "out.bin"; }

  TestApp t;
};

TEST_F(ExportFile, WritesTextWhereTheUserChoseAndLogsIt) {
  // Old content longer than the new one shows the write leaves no tail of the earlier file.
  write_file(target(), "an older and much longer content");
  dialog().choose(target());
  log::CaptureLogs logs;

  const Reply reply = export_file({{"name", "a/b:c.csv"}, {"content", "tarih,tutar\n1,2\n"}});
  ASSERT_TRUE(reply.ok) << message_of(reply);
  // "true" means the file was written; a cancel answers "false".
  EXPECT_EQ(reply.text, "true");
  EXPECT_EQ(read_file(target()), "tarih,tutar\n1,2\n");

  const auto requests = dialog().requests();
  ASSERT_EQ(requests.size(), 1u);
  // The dialog receives the sanitised name and the one filter derived from it.
  EXPECT_EQ(requests[0].proposed_name, "a_b_c.csv");
  ASSERT_TRUE(requests[0].filter.has_value());
  EXPECT_EQ(requests[0].filter->name, "CSV");
  EXPECT_EQ(requests[0].filter->extension, "csv");

  const auto entries = logs.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0],
            " INFO vyx_wallet_desktop_lib::files: dışa aktarıldı file=" + target().string());
}

TEST_F(ExportFile, DecodesOnlyStrictBase64) {
  struct Case {
    std::optional<std::string> encoding;
    std::string content;
    std::optional<std::string> saved;  // none: refused as bad base64
  };
  // Only the exact word "base64" decodes, and strictly: it needs the standard alphabet, exact
  // padding, no white space, no data after the padding and no unused bits set. Any other encoding,
  // or none, stores the content as sent.
  const Case cases[] = {
      {"base64", "aGk=", "hi"},
      {"base64", "AAEC/w==", std::string("\0\1\2\xff", 4)},
      {"base64", "", ""},
      {"base64", "aGk", std::nullopt},          // padding missing
      {"base64", "aGk==", std::nullopt},        // padding too long
      {"base64", "aGk=\n", std::nullopt},       // line break
      {"base64", "aG k=", std::nullopt},        // white space
      {"base64", "aGl=", std::nullopt},         // bits set past the last byte
      {"base64", "aGk=aGk=", std::nullopt},     // data after the padding
      {"base64", "aG-_", std::nullopt},         // URL-safe alphabet
      {"base64", "AA\xc3\xa9", std::nullopt},   // bytes above 0x7f ("AA\u00e9")
      {"base64", "AAEC\xffw==", std::nullopt},  // a high byte where "/" would decode
      {"BASE64", "aGk=", "aGk="},               // only the exact word means base64
      {"utf8", "aGk=", "aGk="},
      {std::nullopt, "Özet\n", "Özet\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding.value_or("(none)") + " " + c.content);
    // The target is removed each round, so its absence after a refusal proves nothing was written.
    std::filesystem::remove(target());
    dialog().choose(target());
    json args = {{"name", "x.bin"}, {"content", c.content}};
    if (c.encoding) args["encoding"] = *c.encoding;
    // Counted before the call, to show a refused decode never opens the dialog.
    const std::size_t asked = dialog().requests().size();

    const Reply reply = export_file(args);
    if (c.saved) {
      ASSERT_TRUE(reply.ok) << message_of(reply);
      EXPECT_EQ(read_file(target()), *c.saved);
    } else {
      EXPECT_EQ(message_of(reply), "export: bad base64");
      EXPECT_EQ(reply.value.value("kind", ""), "bridge");
      EXPECT_EQ(dialog().requests().size(), asked);  // no dialog shown
      EXPECT_FALSE(std::filesystem::exists(target()));
    }
  }
}

TEST_F(ExportFile, LimitsTheBytesAfterDecoding) {
  // Cancelling keeps each accepted export from writing, while the request count still shows
  // whether the dialog was reached.
  dialog().cancel();  // reaching the dialog means the size was accepted

  // Exactly kExportMaxBytes is accepted; one more byte is refused before the dialog, as the
  // unchanged count shows.
  std::string content(kExportMaxBytes, 'a');
  Reply reply = export_file({{"name", "big.txt"}, {"content", content}});
  EXPECT_TRUE(reply.ok) << message_of(reply);
  EXPECT_EQ(dialog().requests().size(), 1u);

  content.push_back('a');
  reply = export_file({{"name", "big.txt"}, {"content", std::move(content)}});
  EXPECT_EQ(message_of(reply), "export: too large");
  EXPECT_EQ(dialog().requests().size(), 1u);

  // The base64 text of exactly the limit is longer than the limit: still accepted.
  const std::string raw(kExportMaxBytes, '\x7f');
  // The encoded length includes room for the terminating NUL, which is dropped below.
  std::string b64(sodium_base64_encoded_len(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                    raw.size(), sodium_base64_VARIANT_ORIGINAL);
  b64.pop_back();  // the terminating NUL
  reply = export_file({{"name", "big.png"}, {"content", std::move(b64)}, {"encoding", "base64"}});
  EXPECT_TRUE(reply.ok) << message_of(reply);
  EXPECT_EQ(dialog().requests().size(), 2u);
}

TEST_F(ExportFile, CancelAnswersFalseAndWritesNothing) {
  // Lists every path under the temporary directory, so a stray file left by a cancelled export
  // would show.
  auto listing = [&] {
    std::vector<std::filesystem::path> paths;
    for (const auto& e : std::filesystem::recursive_directory_iterator(t.dir.path()))
      paths.push_back(e.path());
    return paths;
  };
  const auto before = listing();
  dialog().cancel();
  log::CaptureLogs logs;
  const Reply reply = export_file({{"name", "x.csv"}, {"content", "a"}});
  ASSERT_TRUE(reply.ok) << message_of(reply);
  EXPECT_EQ(reply.text, "false");
  EXPECT_TRUE(logs.entries().empty());
  EXPECT_EQ(listing(), before);
}

TEST_F(ExportFile, FailuresOfTheLocationTheWriteAndTheDialog) {
  struct Case {
    std::function<void()> script;
    std::string message;
  };
  // Each script sets the dialog's answer. The message prefix shows where the error came from:
  // "path" for a non-file location, "write" with the OS error for a missing directory or a
  // directory, and "export" for a failed dialog.
  const Case cases[] = {
      {[&] { dialog().choose_remote("sftp://host/x.csv"); },
       "path: not a file-system path: sftp://host/x.csv"},
      {[&] { dialog().choose(t.dir / "missing" / "x.csv"); },
       "write: No such file or directory (os error 2)"},
      {[&] { dialog().choose(t.dir.path()); }, "write: Is a directory (os error 21)"},
      {[&] { dialog().fail("save dialog unavailable"); }, "export: save dialog unavailable"},
  };
  log::CaptureLogs logs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    c.script();
    const Reply reply = export_file({{"name", "x.csv"}, {"content", "a"}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(message_of(reply), c.message);
  }
  // Only a written file is logged, so the failures leave the log empty.
  EXPECT_TRUE(logs.entries().empty());  // only a written file is logged
}

// A failed export leaves the file it was to replace as it was, and no new file behind; a
// replaced file keeps its mode, and a link's target is replaced, the link kept.
TEST_F(ExportFile, TheFileIsReplacedOnlyOnceWhollyWritten) {
  // With umask 022, a new file is expected to get mode 0644.
  ScopedUmask mask(022);
  // A 64 KiB tmpfs; the test is skipped where one cannot be mounted.
  SmallTmpfs disk(64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
  const auto old_file = disk / "old.csv";
  write_file(old_file, "OLD precious content");
  // 0640 differs from the umask default, so a kept mode can be seen.
  std::filesystem::permissions(old_file, std::filesystem::perms(0640));
  std::filesystem::create_symlink("old.csv", disk / "link.csv");
  auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(disk.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  // fill() leaves .filler in the directory and free_space() removes it, as the listings before and
  // after show.
  const std::vector<std::string> before = {".filler", "link.csv", "old.csv"};
  const std::string content(16 * 1024, 'n');
  // Once the disk is full, 16 KiB of content cannot be written.
  disk.fill();

  // An existing file, a link to it and a new name all fail for lack of space, leaving the old
  // content and the directory listing unchanged.
  for (const char* chosen : {"old.csv", "link.csv", "new.csv"}) {
    SCOPED_TRACE(chosen);
    dialog().choose(disk / chosen);
    const Reply reply = export_file({{"name", "x.csv"}, {"content", content}});
    EXPECT_EQ(message_of(reply), "write: No space left on device (os error 28)");
    EXPECT_EQ(read_file(old_file), "OLD precious content");
    EXPECT_EQ(listing(), before);
  }

  disk.free_space();
  dialog().choose(disk / "link.csv");
  ASSERT_TRUE(export_file({{"name", "x.csv"}, {"content", "linked"}}).ok);
  // Writing through the link replaces its target, and the link itself stays.
  EXPECT_TRUE(std::filesystem::is_symlink(disk / "link.csv"));
  EXPECT_EQ(read_file(old_file), "linked");
  dialog().choose(old_file);
  ASSERT_TRUE(export_file({{"name", "x.csv"}, {"content", content}}).ok);
  EXPECT_EQ(read_file(old_file), content);
  // The replaced file keeps 0640 instead of taking the umask default.
  EXPECT_EQ(mode_of(old_file), 0640u);
  dialog().choose(disk / "new.csv");
  ASSERT_TRUE(export_file({{"name", "x.csv"}, {"content", "new"}}).ok);
  EXPECT_EQ(read_file(disk / "new.csv"), "new");
  // A new file gets 0644 from the umask.
  EXPECT_EQ(mode_of(disk / "new.csv"), 0644u);
  EXPECT_EQ(listing(), (std::vector<std::string>{"link.csv", "new.csv", "old.csv"}));
}

// A call made as the compact window is refused before any dialog is requested.
TEST_F(ExportFile, OnlyTheMainWindowMayExport) {
  dialog().choose(target());
  const Reply reply = export_file({{"name", "x.csv"}, {"content", "a"}}, "receive-compact");
  EXPECT_EQ(message_of(reply), "forbidden window");
  EXPECT_TRUE(dialog().requests().empty());
}

}  // namespace
}  // namespace vyx::testing
