// log_export: the newest daily log files, cut to a budget and redacted, saved as one text file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/api_error.h"
#include "app/app.h"
#include "base/result.h"

namespace vyx {

// The most log text one export holds, before redaction and without headings.
inline constexpr std::size_t kLogExportBudget = 2'097'152;
// The newest files taken.
inline constexpr std::size_t kLogExportFiles = 3;

// The folder's entries whose UTF-8 name begins with the daily log prefix (sub-folders too);
// entries that cannot be read and names that are not UTF-8 are skipped. Empty when the folder
// cannot be listed.
std::vector<std::filesystem::path> matching_log_files(const std::filesystem::path& dir);

// What the first lines of an export say about the program.
struct LogExportInfo {
  std::string version;
  std::string build;
  std::string platform;
  std::string user_agent;
};

struct LogBundle {
  std::string text;           // header, then one redacted block per file the budget reached
  std::string proposed_name;  // "vyx-wallet-desktop-logs-<date>.txt", or "...-latest.txt"
};

// The newest files of the folder, oldest first, as the export saves them.
LogBundle build_log_bundle(const std::filesystem::path& dir, const LogExportInfo& info);

// Builds the bundle from the log folder and saves it. Blocks: run it on the blocking pool.
Result<bool, ApiError> export_logs(App& app);

}  // namespace vyx
