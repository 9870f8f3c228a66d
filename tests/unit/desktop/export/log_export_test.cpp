// log_export: which daily files, in which order, cut to the budget, redacted and saved.
#include "desktop/export/log_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/config.h"
#include "support/file_mode.h"
#include "support/test_app.h"

namespace vyx::testing {
namespace {

namespace fs = std::filesystem;

const std::string kPrefix = "vyx-wallet-desktop.log";

std::string header(int files) {
  return "VYX Wallet Desktop — günlük dışa aktarımı\nversion=" + std::string(kVersion) +
         " build=qa platform=windows ua=VYXWallet-Desktop (Windows NT 10.0)\nfiles=" +
         std::to_string(files) + "\n\n";
}

const LogExportInfo kInfo{std::string(kVersion), "qa", "windows",
                          "VYXWallet-Desktop (Windows NT 10.0)"};

// Text of `size` bytes with nothing the redaction rules change.
std::string filler(std::size_t size) {
  std::string s;
  s.reserve(size);
  while (s.size() < size) s += "abc def\n";
  s.resize(size);
  return s;
}

std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(MatchingLogFiles, NamesThatBeginWithTheDailyPrefix) {
  TempDir dir;
  for (const char* name : {"vyx-wallet-desktop.log.2026-12-14", "vyx-wallet-desktop.log",
                           "vyx-wallet-desktop.log-old", "VYX-wallet-desktop.log.2026-12-15",
                           "vyx-wallet-desktop.lo", "other.txt", "vyx-wallet-desktop.log.\xff"}) {
    write_file(dir / name, "x\n");
  }
  fs::create_directory(dir / "vyx-wallet-desktop.log.d");  // listed too: nothing else is tested
  EXPECT_EQ(
      names(matching_log_files(dir.path())),
      (std::vector<std::string>{"vyx-wallet-desktop.log", "vyx-wallet-desktop.log-old",
                                "vyx-wallet-desktop.log.2026-12-14", "vyx-wallet-desktop.log.d"}));
  EXPECT_TRUE(matching_log_files(dir / "missing").empty());
}

TEST(LogBundle, NewestThreeOldestFirstRedactedWithTheNewestDate) {
  TempDir dir;
  for (int day = 10; day <= 14; ++day) {
    write_file(dir / (kPrefix + ".2026-12-" + std::to_string(day)),
               "day " + std::to_string(day) + " password=hunter" + std::to_string(day) + "\n");
  }
  const LogBundle bundle = build_log_bundle(dir.path(), kInfo);
  EXPECT_EQ(bundle.proposed_name, "vyx-wallet-desktop-logs-2026-12-14.txt");
  EXPECT_EQ(bundle.text, header(3) +
                             "===== vyx-wallet-desktop.log.2026-12-12 =====\n"
                             "day 12 password=[redacted]\n\n"
                             "===== vyx-wallet-desktop.log.2026-12-13 =====\n"
                             "day 13 password=[redacted]\n\n"
                             "===== vyx-wallet-desktop.log.2026-12-14 =====\n"
                             "day 14 password=[redacted]\n\n");
  // Only the copy is redacted.
  EXPECT_EQ(read_file(dir / (kPrefix + ".2026-12-14")), "day 14 password=hunter14\n");
}

TEST(LogBundle, DatePartOfTheLastFile) {
  struct Case {
    std::vector<std::string> files;
    std::string proposed;
  };
  const Case cases[] = {
      {{}, "vyx-wallet-desktop-logs-latest.txt"},
      {{"vyx-wallet-desktop.log"}, "vyx-wallet-desktop-logs-latest.txt"},
      {{"vyx-wallet-desktop.log..."}, "vyx-wallet-desktop-logs-latest.txt"},
      {{"vyx-wallet-desktop.logvyx-wallet-desktop.log.2026-01-02"},
       "vyx-wallet-desktop-logs-2026-01-02.txt"},
      {{"vyx-wallet-desktop.log", "vyx-wallet-desktop.log.2026-12-01"},
       "vyx-wallet-desktop-logs-2026-12-01.txt"},
      {{"vyx-wallet-desktop.log-x"}, "vyx-wallet-desktop-logs--x.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proposed);
    TempDir dir;
    for (const auto& f : c.files) write_file(dir / f, "");
    EXPECT_EQ(build_log_bundle(dir.path(), kInfo).proposed_name, c.proposed);
  }
}

TEST(LogBundle, UnreadableOrInvalidFilesKeepTheirHeadingWithoutText) {
  TempDir dir;
  write_file(dir / (kPrefix + ".2026-12-13"), "ok line\n\xff\n");
  fs::create_directory(dir / (kPrefix + ".2026-12-14"));
  // Read without waiting for a writer.
  ASSERT_EQ(::mkfifo((dir / (kPrefix + ".2026-12-15")).c_str(), 0600), 0);
  EXPECT_EQ(build_log_bundle(dir.path(), kInfo).text,
            header(3) + "===== vyx-wallet-desktop.log.2026-12-13 =====\n\n" +
                "===== vyx-wallet-desktop.log.2026-12-14 =====\n\n" +
                "===== vyx-wallet-desktop.log.2026-12-15 =====\n\n");
}

TEST(LogBundle, BudgetKeepsTheEndsAndDropsWhatItDoesNotReach) {
  TempDir dir;
  const std::size_t half = kLogExportBudget / 4;  // 0.5 MiB
  const std::string first = filler(3 * half);
  const std::string second = "older part\n" + filler(3 * half - 11);
  write_file(dir / (kPrefix + ".2026-12-12"), first);
  write_file(dir / (kPrefix + ".2026-12-13"), second);
  write_file(dir / (kPrefix + ".2026-12-14"), filler(3 * half));

  const std::string text = build_log_bundle(dir.path(), kInfo).text;
  EXPECT_EQ(text, header(3) + "===== vyx-wallet-desktop.log.2026-12-12 =====\n" + first + "\n" +
                      "===== vyx-wallet-desktop.log.2026-12-13 =====\n" +
                      second.substr(second.size() - half) + "\n");
}

TEST(LogBundle, CutStartsOnACharacter) {
  const std::size_t big = 3 * 1024 * 1024;
  {
    // The cut falls on an ASCII byte: exactly the budget.
    TempDir dir;
    const std::string text = filler(big);
    write_file(dir / kPrefix, text);
    EXPECT_EQ(build_log_bundle(dir.path(), kInfo).text,
              header(1) + "===== vyx-wallet-desktop.log =====\n" +
                  text.substr(big - kLogExportBudget) + "\n");
  }
  {
    // The cut falls on the second byte of "€": the character is left out whole.
    TempDir dir;
    const std::string tail = filler(kLogExportBudget - 2);
    const std::string text = filler(big - 3 - tail.size()) + "€" + tail;
    ASSERT_EQ(text.size(), big);
    write_file(dir / kPrefix, text);
    EXPECT_EQ(build_log_bundle(dir.path(), kInfo).text,
              header(1) + "===== vyx-wallet-desktop.log =====\n" + tail + "\n");
  }
}

class LogExport : public ::testing::Test {
 protected:
  FakeSaveDialog& dialog() { return t.platform.save_dialog_fake; }
  std::optional<Reply> log_export() { return t.invoke("log_export"); }
  TestApp t;
};

TEST_F(LogExport, SavesTheBundleThroughTheSaveStep) {
  ScopedUmask mask(022);
  fs::create_directories(t.platform.log_path);
  write_file(t.platform.log_path / (kPrefix + ".2026-12-14"), "mail a.b@c.example.org\n");
  const fs::path target = t.dir / "logs.txt";
  dialog().choose(target);

  auto reply = log_export();
  ASSERT_TRUE(reply && reply->ok);
  EXPECT_EQ(reply->text, "true");
  EXPECT_EQ(
      read_file(target),
      header(1) + "===== vyx-wallet-desktop.log.2026-12-14 =====\nmail a***@c.example.org\n\n");
  // A file the user saves where they chose: the umask decides, not the logs' private mode.
  EXPECT_EQ(mode_of(target), 0644u);
  const auto requests = dialog().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].proposed_name, "vyx-wallet-desktop-logs-2026-12-14.txt");
  ASSERT_TRUE(requests[0].filter.has_value());
  EXPECT_EQ(requests[0].filter->name, "Metin");
  EXPECT_EQ(requests[0].filter->extension, "txt");
}

TEST_F(LogExport, NoLogFolderGivesTheHeaderAlone) {
  const fs::path target = t.dir / "logs.txt";
  dialog().choose(target);
  auto reply = log_export();
  ASSERT_TRUE(reply && reply->ok);
  EXPECT_EQ(read_file(target), header(0));
  EXPECT_EQ(dialog().requests().at(0).proposed_name, "vyx-wallet-desktop-logs-latest.txt");
}

TEST_F(LogExport, CancelAndFailures) {
  dialog().cancel();
  auto reply = log_export();
  ASSERT_TRUE(reply && reply->ok);
  EXPECT_EQ(reply->text, "false");

  dialog().choose(t.dir / "missing" / "logs.txt");
  reply = log_export();
  ASSERT_TRUE(reply && !reply->ok);
  EXPECT_EQ(reply->value.value("message", ""), "write: No such file or directory (os error 2)");

  t.platform.log_dir_error = "no home folder";
  reply = log_export();
  ASSERT_TRUE(reply && !reply->ok);
  EXPECT_EQ(reply->value.value("message", ""), "log dir: no home folder");

  reply = t.invoke("log_export", json::object(), "tray");
  ASSERT_TRUE(reply && !reply->ok);
  EXPECT_EQ(reply->value.value("message", ""), "forbidden window");
}

}  // namespace
}  // namespace vyx::testing
