#include "desktop/export/log_export.h"

#include "desktop/desktop_commands.h"

#include <algorithm>
#include <system_error>

#include "app/config.h"
#include "base/file_io.h"
#include "base/utf8.h"
#include "desktop/export/files.h"
#include "desktop/export/redaction.h"
#include "log/log_writer.h"

namespace vyx {

namespace {

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The whole file as UTF-8 text; empty when it cannot be read (a folder or a FIFO, say) or is
// not UTF-8 anywhere. The day's file may grow while we read: what is there at the time counts.
std::string read_text(const std::filesystem::path& path) {
  auto text = read_regular_file(path);
  if (!text || !utf8::is_valid(text.value())) return {};
  return std::move(text).value();
}

// The end of the text that fits the budget, starting on the first byte of a character.
std::string_view tail_within(std::string_view text, std::size_t budget) {
  if (text.size() <= budget) return text;
  std::size_t start = text.size() - budget;
  while (start < text.size() && is_continuation(text[start])) ++start;
  return text.substr(start);
}

std::string date_part(const std::vector<std::filesystem::path>& files) {
  if (files.empty()) return "latest";
  const std::string name = files.back().filename().native();
  if (!utf8::is_valid(name)) return "latest";
  std::string_view rest = name;
  while (!rest.empty() && rest.starts_with(log::kLogFilePrefix)) {
    rest.remove_prefix(log::kLogFilePrefix.size());
  }
  while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  return rest.empty() ? std::string("latest") : std::string(rest);
}

std::string display_name(const std::filesystem::path& path) {
  std::string name = path.filename().native();
  return utf8::is_valid(name) ? name : std::string("?");
}

}  // namespace

std::vector<std::filesystem::path> matching_log_files(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return found;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    if (utf8::is_valid(name) && name.starts_with(log::kLogFilePrefix)) found.push_back(it->path());
  }
  return found;
}

LogBundle build_log_bundle(const std::filesystem::path& dir, const LogExportInfo& info) {
  auto files = matching_log_files(dir);
  // Byte order of UTF-8 names is code point order: oldest day first.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.native() < b.native(); });
  if (files.size() > kLogExportFiles) {
    files.erase(files.begin(), files.end() - static_cast<std::ptrdiff_t>(kLogExportFiles));
  }

  LogBundle bundle;
  bundle.proposed_name = "vyx-wallet-desktop-logs-" + date_part(files) + ".txt";
  std::string& out = bundle.text;
  out = "VYX Wallet Desktop — günlük dışa aktarımı\nversion=" + info.version +
        " build=" + info.build + " platform=" + info.platform + " ua=" + info.user_agent +
        "\nfiles=" + std::to_string(files.size()) + "\n\n";

  std::size_t budget = kLogExportBudget;
  for (const auto& file : files) {
    if (budget == 0) break;  // the rest is left out, headings included
    const std::string text = read_text(file);
    const std::string_view kept = tail_within(text, budget);
    out += "===== " + display_name(file) + " =====\n";
    out += redact(kept);
    out += '\n';
    budget -= kept.size();
  }
  return bundle;
}

Result<bool, ApiError> export_logs(App& app) {
  auto dir = app.platform().log_dir();
  if (!dir) return Err(ApiError::bridge("log dir: " + dir.error()));
  const LogExportInfo info{app.config().version.text(), std::string(kBuildFlavour),
                           std::string(kPlatformName), std::string(kUserAgent)};
  const LogBundle bundle = build_log_bundle(dir.value(), info);
  return save_export(app, bundle.proposed_name, bundle.text);
}

namespace commands {

Task<ipc::Answer> log_export_body(ipc::CommandContext ctx, ipc::Args) {
  App& app = *ctx.app;  // ctx keeps the app alive until the save is answered
  SaveWork work = [&app] { return export_logs(app); };
  co_return co_await run_save_task(app, "log export: ", work);
}

}  // namespace commands

}  // namespace vyx
