/*
 * Keeps references to the platform and runtime and its own config, and forwards events to the
 * platform: emit sends with no label, and emit_to names the target label.
 */
#include "app.h"

#include "app_state.h"
#include "qa_probe.h"

namespace vyx {

App::App(platform::Platform& platform, Runtime& runtime, AppConfig config)
    : platform_(platform), runtime_(runtime), config_(std::move(config)) {}

App::~App() = default;

void App::emit(std::string_view event, json payload) {
  platform_.emit(std::nullopt, std::string(event), std::move(payload));
}

void App::emit_to(std::string_view label, std::string_view event, json payload) {
  platform_.emit(std::string(label), std::string(event), std::move(payload));
}

}  // namespace vyx
