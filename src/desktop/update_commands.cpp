/*
 * Carries out the page's update commands. Check builds an updater from the configuration, runs its
 * check on the blocking pool and keeps any offered update in the pending record. Install takes
 * that record, downloads and installs it on the pool while sending throttled progress events to
 * the main window, and clears the record only on success. Relaunch restarts the process. Failures
 * reach the page as bridge errors prefixed with where they happened.
 */
#include "desktop/update_commands.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <exception>
#include <functional>
#include <limits>

#include "app/config.h"
#include "log/log.h"

namespace vyx {

namespace {

constexpr std::chrono::seconds kManifestTimeout{20};

ipc::Answer bridge(std::string message) {
  return Err(ApiError::bridge(std::move(message)));
}

// Runs the work on the blocking pool and resumes the caller on its own executor with the
// result. The work is taken from the caller's variable and the wait is a plain completion
// handler: with g++ 12, a temporary holding captures inside a co_await expression (the lambda
// coroutine of Runtime::run_blocking) can be destroyed twice.
template <class R>
auto on_blocking_pool(asio::thread_pool& pool, std::function<R()>& work) {
  // The job's exceptions become an Err of their message, so R must accept one, and R is
  // default-constructed first; the result is posted to the handler's associated executor, so the
  // awaiting coroutine resumes there rather than on a pool thread.
  return asio::async_initiate<decltype(asio::use_awaitable), void(R)>(
      [&pool](auto handler, std::function<R()>* job) {
        asio::post(pool, [handler = std::move(handler), job = std::move(*job)]() mutable {
          R result;
          try {
            result = job();
          } catch (const std::exception& e) {
            result = Err(std::string(e.what()));
          }
          auto resume_on = asio::get_associated_executor(handler);
          asio::post(resume_on,
                     [handler = std::move(handler), result = std::move(result)]() mutable {
                       std::move(handler)(std::move(result));
                     });
        });
      },
      asio::use_awaitable, &work);
}

}  // namespace

std::optional<update::Update> PendingUpdate::get() const {
  std::lock_guard lock(mu_);
  return held_;
}

void PendingUpdate::set(std::optional<update::Update> update) {
  // The replaced update is moved out under the lock and destroyed after the lock is released, so
  // its destructor never runs while the lock is held.
  std::optional<update::Update> dropped;
  {
    std::lock_guard lock(mu_);
    dropped = std::exchange(held_, std::move(update));
  }
}

std::optional<UpdateProgress> ProgressRule::on_piece(std::uint64_t length,
                                                     std::optional<std::uint64_t> total) {
  // Saturating addition: the count stops at the uint64 maximum instead of wrapping.
  const auto room = std::numeric_limits<std::uint64_t>::max() - downloaded_;
  downloaded_ += length < room ? length : room;
  const bool reached_total = total && downloaded_ >= *total;
  // Example with 100000-byte pieces and no total: 100000 and 200000 stay silent, and 300000
  // reports and becomes the new mark; with a total of 350000, a 50000 piece reaches it and
  // reports, and every piece after that reports too.
  if (!reached_total && downloaded_ - last_reported_ < kProgressStep) return std::nullopt;
  last_reported_ = downloaded_;
  return UpdateProgress{downloaded_, total};
}

std::string serialize_update_info(const update::Update& u) {
  ordered_json info = ordered_json::object();
  info["version"] = u.version;
  info["currentVersion"] = u.current_version;
  info["notes"] = u.notes ? ordered_json(*u.notes) : ordered_json(nullptr);
  info["date"] = u.date ? ordered_json(update::release_date_text(*u.date)) : ordered_json(nullptr);
  return to_compact(info);
}

json update_progress_json(const UpdateProgress& p) {
  json out = json::object();
  out["downloaded"] = p.downloaded;
  out["total"] = p.total ? json(*p.total) : json(nullptr);
  return out;
}

update::UpdaterOptions updater_options(App& app) {
  const auto& settings = app.config().updater;
  update::UpdaterOptions o;
  o.endpoints = settings.endpoints;
  o.pubkey = settings.pubkey;
  o.install_mode = settings.install_mode;
  o.current_version = app.config().version.text();
  o.timeout = kManifestTimeout;
  o.https.user_agent = std::string(kUserAgent);
  o.https.extra_ca_file = settings.extra_ca_file;
  o.stop = app.runtime().stop_token();
  return o;
}

namespace commands {

Task<ipc::Answer> update_check_body(ipc::CommandContext ctx, ipc::Args) {
  // Without the record there is nowhere to keep an offer, so the check is not started.
  const auto pending = ctx.app->records.pending_update;
  if (!pending) co_return bridge("updater: no update record");
  auto updater = update::Updater::make(updater_options(*ctx.app), ctx.app->platform());
  if (!updater) co_return bridge("updater: " + updater.error());

  std::function<Result<std::optional<update::Update>>()> check = [u = std::move(updater).value()] {
    return u.check();
  };
  auto found = co_await on_blocking_pool(ctx.app->runtime().blocking_pool(), check);
  if (!found) {
    VYX_WARN(log::target::updater, "güncelleme denetimi başarısız",
             log::display("error", found.error()));
    co_return bridge("updater: " + found.error());
  }
  // No update: any earlier offer is dropped so install cannot act on it, and the page receives
  // null.
  if (!found.value()) {
    pending->set(std::nullopt);
    VYX_INFO(log::target::updater, "güncelleme yok");
    co_return std::string(ipc::kNullAnswer);
  }
  const update::Update& offered = *found.value();
  // Serialized before the update is moved into the record below, which leaves offered referring to
  // a moved-from value.
  std::string info = serialize_update_info(offered);
  VYX_INFO(log::target::updater, "güncelleme var", log::display("version", offered.version),
           log::display("current", offered.current_version));
  pending->set(std::move(found.value()));
  co_return info;
}

Task<ipc::Answer> update_install_body(ipc::CommandContext ctx, ipc::Args) {
  const auto pending = ctx.app->records.pending_update;
  // A copy of the offer: the record keeps it until an installation succeeds, so a failed install
  // can be tried again without a new check.
  auto held = pending ? pending->get() : std::nullopt;
  if (!held) co_return bridge("no pending update");

  VYX_INFO(log::target::updater, "güncelleme indiriliyor", log::display("version", held->version));
  auto updater = update::Updater::make(updater_options(*ctx.app), ctx.app->platform());
  Status installed;
  // A failed updater construction joins the same failure path as a failed installation.
  if (!updater) {
    installed = Err(updater.error());
  } else {
    std::function<Status()> install = [u = std::move(updater).value(), update = std::move(*held),
                                       app = ctx.app] {
      // The counters live inside the job, one set per installation, so each install starts from
      // zero.
      ProgressRule rule;
      return u.download_and_install(
          update,
          [&](std::uint64_t length, std::optional<std::uint64_t> total) {
            // Runs on the pool thread for each downloaded piece; only the pieces the rule reports
            // become update:progress events for the main window.
            if (auto progress = rule.on_piece(length, total)) {
              app->emit_to(kMainWindowLabel, "update:progress", update_progress_json(*progress));
            }
          },
          [] { VYX_INFO(log::target::updater, "indirme bitti, kuruluyor"); });
    };
    installed = co_await on_blocking_pool(ctx.app->runtime().blocking_pool(), install);
  }
  if (!installed) {
    VYX_WARN(log::target::updater, "güncelleme kurulamadı",
             log::display("error", installed.error()));
    co_return bridge("update install: " + installed.error());
  }
  pending->set(std::nullopt);
  co_return std::string(ipc::kNullAnswer);
}

ipc::Answer update_relaunch_body(ipc::CommandContext& ctx, const ipc::Args&) {
  VYX_INFO(log::target::ipc, "yeniden başlatılıyor (güncelleme)");
  // Asks the platform to restart; nothing here checks that an update was installed.
  ctx.app->platform().restart();
  return std::string(ipc::kNullAnswer);
}

}  // namespace commands

}  // namespace vyx
