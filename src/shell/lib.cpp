/*
 * Starts the program and ends it. run builds the configuration and the App, then hands the
 * platform callbacks: setup, once the loop is ready, page invocations routed through the command
 * table, and page loads for the QA probe. setup resolves the folders, starts logging, builds the
 * network state and the session, and stores the shared records the commands read. When the
 * platform loop returns, shut_down stops the engines, the stream and the runtime before run passes
 * the exit code back.
 */
#include "shell/lib.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/app_state.h"
#include "app/config.h"
#include "app/kv.h"
#include "app/windows.h"
#include "base/json_util.h"
#include "base/open_files.h"
#include "base/os_error.h"
#include "desktop/compact.h"
#include "desktop/deeplink.h"
#include "desktop/tray/tray.h"
#include "desktop/update_commands.h"
#include "ipc/dispatch.h"
#include "log/log.h"
#include "net/allowlist.h"
#include "net/api_base.h"
#include "session/conn.h"
#include "session/lock.h"
#include "session/session.h"
#include "session/session_lock.h"
#include "session/vault.h"
#include "shell/commands.h"
#include "shell/qa_probe.h"
#include "stream/ws.h"

namespace vyx {

std::optional<std::filesystem::path> qa_flag_path(const std::vector<std::string>& args,
                                                  std::string_view flag) {
  // The first exact flag decides: its value is the next argument, and a missing or empty one
  // yields no path without searching further, so {"--qa-startup-probe", "out.json"} gives
  // out.json.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == flag) {
      if (i + 1 >= args.size() || args[i + 1].empty()) return std::nullopt;
      return std::filesystem::path(args[i + 1]);
    }
    // The flag must be followed directly by '=' and at least one character.
    // "--qa-startup-probe=out.json" gives out.json, while a bare "...=" or a longer flag name is
    // skipped and the search goes on.
    if (arg.size() > flag.size() + 1 && arg.starts_with(flag) && arg[flag.size()] == '=') {
      return std::filesystem::path(arg.substr(flag.size() + 1));
    }
  }
  return std::nullopt;
}

namespace {

constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;

// Builds the configuration on a thread of its own with an 8 MiB stack.
Result<AppConfig> build_config_on_big_stack() {
  struct Job {
    AppConfig config;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The lambda captures nothing, so it converts to the function pointer pthread_create needs; the
  // join below ensures the thread has finished writing job before it is moved out.
  pthread_attr_setstacksize(&attr, kConfigThreadStack);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        static_cast<Job*>(p)->config = build_app_config();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  // The attribute is already destroyed on both paths; a failed create reports the returned code as
  // text.
  if (rc != 0) {
    return Err("unable to create thread with 8MiB stack: " + os_error_text(rc));
  }
  pthread_join(thread, nullptr);
  return std::move(job.config);
}

std::string choose_api_base(const AppConfig& config) {
  const char* value = std::getenv("VYX_API_BASE");
  // The environment variable wins only when it is set and valid UTF-8; otherwise the
  // configuration's default is used.
  if (value != nullptr && is_valid_utf8(value)) return value;
  return default_api_base(config);
}

}  // namespace

Result<std::shared_ptr<NetState>> make_net_state(std::string_view api_base) {
  // Each failing step returns its error unchanged and drops whatever was built before it.
  auto base = parse_api_base(api_base);
  if (!base) return Err(base.error());
  auto origin = derive_origin(base.value());
  if (!origin) return Err(origin.error());
  auto engines = std::make_shared<EngineRegistry>();
  // The client gets a raw pointer to the registry. Moving the shared registry into the NetState
  // beside the client keeps that target alive as long as the client.
  HttpClient client = build_client(kUserAgent, {}, engines.get());
  auto rules = compile_allowlist();
  if (!rules) return Err(rules.error());
  return std::make_shared<NetState>(std::move(base).value(), std::move(origin).value(),
                                    std::move(rules).value(), std::string(kUserAgent),
                                    std::move(engines), std::move(client));
}

void on_second_instance(App& app, const std::vector<std::string>&, const std::string&) {
  show_main_window(app);
}

Status setup(const AppHandle& app, const SetupInputs& inputs) {
  auto& platform = app->platform();
  auto data_dir = platform.data_dir();
  if (!data_dir) return Err(data_dir.error());
  auto log_dir = platform.log_dir();
  if (!log_dir) return Err(log_dir.error());

  // Logging starts before anything here logs. Its guard is kept in the records so it lives as long
  // as the App.
  auto guard = log::init_logging(log_dir.value());
  if (!guard) return Err(guard.error());
  app->records.log_guard = std::move(guard).value();

  const std::string api_base = choose_api_base(app->config());
  VYX_INFO(log::target::root, "başlıyor", log::display("api_base", api_base),
           log::quoted("build", kBuildFlavour), log::quoted("ua", kUserAgent));

  auto net = make_net_state(api_base);
  if (!net) return Err(net.error());

  auto session = std::make_shared<Session>();
  session->net = std::move(net).value();
  session->vault = std::make_unique<CredentialManagerVault>(platform.credential_store());
  session->app = app.get();
  // Held weakly because the session lives in the App's own records; a strong capture would keep
  // the App alive through itself. Once the App is gone, a stream start does nothing.
  session->start_stream = [weak = std::weak_ptr<App>(app)](StreamStart start) {
    auto app = weak.lock();
    if (!app) return;
    WsTaskInputs inputs;
    inputs.app = app;
    inputs.url = std::move(start.url);
    inputs.cookie = std::move(start.cookie);
    inputs.user_agent = std::move(start.user_agent);
    inputs.stop = std::move(start.stop);
    app->runtime().spawn(ws_task(std::move(inputs)));
  };
  auto lock = std::make_shared<LockState>();

  app->runtime().spawn(idle_monitor(session, lock));

  auto state = std::make_shared<AppState>();
  // Preferences are loaded from prefs.json under the data folder into memory here, where the kv
  // commands reach them through AppState.
  state->prefs.path = data_dir.value() / "prefs.json";
  state->prefs.entries = load_prefs(state->prefs.path);
  state->conn = std::make_shared<ConnectivityRecord>();
  state->api_base = api_base;
  state->session = std::move(session);
  state->lock = std::move(lock);
  app->records.app_state = std::move(state);
  register_tray_records(*app);
  app->records.pending_update = std::make_shared<PendingUpdate>();
  app->records.compact = std::make_shared<CompactState>();

  // A probe that cannot start its watchdog fails setup, while a tray that cannot be built only
  // logs a warning and setup goes on.
  if (auto qa =
          setup_qa_probes(*app, inputs.startup_probe_path, inputs.windows_probe_path, inputs.start);
      !qa) {
    return qa;
  }

  if (auto tray = build_tray_menu(app, startup_tray_labels()); !tray) {
    VYX_WARN(log::target::root, "tepsi kurulamadı",
             log::display("error", debug_form(tray.error())));
  }

  if (const auto& links = app->records.deep_links) {
    links->listen([weak = std::weak_ptr<App>(app)](std::string_view payload) {
      if (auto app = weak.lock()) handle_deep_link(*app, payload);
    });
    // Its page is not listening yet: the link waits for it there, ahead of any handed over.
    links->raise_first_launch();
  }
  return {};
}

platform::RunSpec run_spec(const AppConfig& config, const assets::AssetStore& pages) {
  platform::RunSpec spec;
  spec.identifier = config.identifier;
  spec.product_name = config.product_name;
  spec.windows = config.windows;
  spec.content_security_policy = config.content_security_policy;
  spec.granted_windows = config.granted_windows;
  spec.assets = &pages;
  return spec;
}

int run(platform::Platform& platform, const std::vector<std::string>& args,
        const assets::AssetStore& pages) {
  // Before any thread or connection: a burst of requests must not leave a file unopenable.
  // Nothing depends on it; a limit that cannot be raised stays as it was.
  (void)raise_open_file_limit();
  // Probe paths and the start instant are taken before the configuration is built, so measured
  // times include that work.
  SetupInputs inputs;
  inputs.start = std::chrono::steady_clock::now();
  inputs.startup_probe_path = qa_flag_path(args, "--qa-startup-probe");
  inputs.windows_probe_path = qa_flag_path(args, "--qa-windows-probe");

  auto config = build_config_on_big_stack();
  // A configuration failure ends here with code 1, before any App, runtime or platform loop
  // exists.
  if (!config) {
    std::cerr << config.error() << '\n';
    return 1;
  }

  Runtime runtime;
  auto app = std::make_shared<App>(platform, runtime, std::move(config).value());
  app->records.deep_links = std::make_shared<DeepLinkFacility>(app->config().deep_link_schemes);
  // The first launch's arguments are held before the loop starts; setup releases them with
  // raise_first_launch once the listener is in place.
  app->records.deep_links->hold_first_launch(args);

  platform::Callbacks callbacks;
  callbacks.setup = [app, inputs] { return setup(app, inputs); };
  // Links from the second launch are handed over before the main window is brought forward.
  callbacks.second_instance = [app](const std::vector<std::string>& a, const std::string& cwd) {
    app->records.deep_links->on_second_launch(a);
    on_second_instance(*app, a, cwd);
  };
  callbacks.invoke = [app](platform::Invoke invoke) {
    return ipc::invoke_handler(command_table(), app, std::move(invoke));
  };
  callbacks.page_load = [app](std::string_view label, platform::PageLoad event) {
    on_page_load(*app, label, event);
  };
  callbacks.listen = [app](std::string_view label, std::string_view event) {
    app->on_page_listen(label, event);
  };

  const int code = platform.run(run_spec(app->config(), pages), std::move(callbacks));
  shut_down(*app);
  return code;
}

void shut_down(App& app) {
  // app_state is absent when setup failed before storing it; then only the runtime is stopped.
  if (const auto& state = app.records.app_state) {
    if (const auto& engines = state->session->net->engines) engines->stop_all();
    stop_ws(*state->session->ws_stop);
  }
  app.runtime().shutdown();
  // Transitions still waiting for their turn hold the session; nothing resumes them now.
  if (const auto& state = app.records.app_state) state->session->transitions.drop_waiters();
}

}  // namespace vyx
