/*
 * Writes text to the platform clipboard, reads it back trimmed, and schedules a later clear.
 * clipboard_copy checks the size, writes, and with a positive delay spawns clipboard_clear_task
 * without awaiting it; that task waits on the app's clipboard timer when one is set, otherwise on
 * the steady timer, then runs clear_if_still on the blocking pool, which empties the clipboard
 * only while it still holds the same text.
 */
#include "desktop/clipboard.h"

#include "base/utf8.h"
#include "log/log.h"
#include "runtime/delay_timer.h"

namespace vyx {

namespace {

// Read and clear block until the desktop answers: keep them off the runtime's workers.
void clear_if_still(App& app, const std::string& text) {
  auto& clipboard = app.platform().clipboard();
  auto now = clipboard.read_text();
  // A failed read or different content leaves the clipboard untouched, so text copied afterwards
  // is not erased.
  if (!now || now.value() != text) return;
  if (auto cleared = clipboard.clear(); !cleared) {
    VYX_WARN(log::target::clipboard, "pano temizlenemedi", log::display("error", cleared.error()));
  }
}

}  // namespace

Result<void, ApiError> clipboard_copy(const AppHandle& app, std::string_view text,
                                      std::optional<std::uint64_t> clear_after_s) {
  if (text.size() > kClipboardMaxBytes) return Err(ApiError::bridge("clipboard: text too long"));
  if (auto written = app->platform().clipboard().write_text(text); !written) {
    return Err(ApiError::bridge("clipboard: " + written.error()));
  }
  if (clear_after_s && *clear_after_s > 0) {
    app->runtime().spawn(clipboard_clear_task(app, *clear_after_s, std::string(text)));
  }
  return {};
}

std::optional<std::string> clipboard_read(App& app) {
  auto text = app.platform().clipboard().read_text();
  // Text that is not valid UTF-8 yields none rather than a replaced version.
  if (!text || !utf8::is_valid(text.value())) return std::nullopt;
  const std::string_view trimmed = utf8::trim(text.value());
  if (trimmed.empty() || trimmed.size() > kClipboardMaxBytes) return std::nullopt;
  return std::string(trimmed);
}

Task<void> clipboard_clear_task(AppHandle app, std::uint64_t delay_s, std::string text) {
  std::shared_ptr<DelayTimer> own_timer = app->records.clipboard_timer;
  DelayTimer& timer = own_timer ? *own_timer : steady_delay_timer();
  co_await timer.wait(delay_s);
  // The lambda captures text by reference, which lives in the coroutine frame until run_blocking
  // is resumed.
  co_await app->runtime().run_blocking([&] { clear_if_still(*app, text); });
}

}  // namespace vyx
