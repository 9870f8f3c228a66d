#include "desktop/export/files.h"

#include <exception>
#include <utility>
#include "desktop/desktop_commands.h"

#include "base/base64.h"
#include "base/file_replace.h"
#include "desktop/export/export_name.h"
#include "log/log.h"

namespace vyx {

Result<bool, ApiError> save_export(App& app, std::string_view proposed_name,
                                   std::string_view bytes) {
  platform::SaveRequest request;
  request.proposed_name = sanitize_export_name(proposed_name);
  request.filter = export_filter(request.proposed_name);

  auto answer = app.platform().save_dialog().ask(request);
  if (!answer) return Err(ApiError::bridge("export: " + answer.error()));
  if (!answer.value()) return false;  // cancelled

  const platform::SaveLocation& location = *answer.value();
  if (!location.path) {
    return Err(ApiError::bridge("path: not a file-system path: " + location.uri));
  }
  // Written where the user pointed, with no extension of our own added.
  if (auto written = replace_file(*location.path, bytes); !written) {
    return Err(ApiError::bridge("write: " + written.error()));
  }
  VYX_INFO(log::target::files, "dışa aktarıldı", log::display("file", location.path->string()));
  return true;
}

Task<ipc::Answer> run_save_task(App& app, std::string_view prefix, SaveWork& work) {
  std::optional<Result<bool, ApiError>> saved;
  std::string failure;
  // g++ 12 may destroy a temporary with captures inside a co_await expression twice: hand
  // run_blocking only a pointer to the work, which the caller keeps.
  auto* job = &work;
  try {
    saved = co_await app.runtime().run_blocking([job] { return (*job)(); });
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!saved) co_return Err(ApiError::bridge(std::string(prefix) + failure));
  if (!*saved) co_return Err(std::move(*saved).error());
  co_return std::string(saved->value() ? "true" : "false");
}

namespace commands {

Task<ipc::Answer> export_file_body(ipc::CommandContext ctx, ipc::Args args) {
  std::string bytes = args.text("content");
  if (args.opt_text("encoding") == "base64") {
    auto decoded = decode_base64_strict(bytes);
    if (!decoded) co_return Err(ApiError::bridge("export: bad base64"));
    bytes = std::move(*decoded);
  }
  if (bytes.size() > kExportMaxBytes) co_return Err(ApiError::bridge("export: too large"));

  App& app = *ctx.app;  // ctx keeps the app alive until the save is answered
  SaveWork work = [&app, name = args.text("name"), bytes = std::move(bytes)] {
    return save_export(app, name, bytes);
  };
  co_return co_await run_save_task(app, "export: ", work);
}

}  // namespace commands

}  // namespace vyx
