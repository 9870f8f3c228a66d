#include "app/app.h"

namespace vyx {

App::App(platform::Platform& platform, Runtime& runtime, AppConfig config)
    : platform_(platform), runtime_(runtime), config_(std::move(config)) {}

App::~App() = default;

void App::emit(std::string_view event, const json& payload) {
  emit_text(event, to_compact(payload));
}

void App::emit(std::string_view event, const ordered_json& payload) {
  emit_text(event, to_compact(payload));
}

void App::emit_text(std::string_view event, std::string payload_json) {
  platform_.emit(std::nullopt, std::string(event), std::move(payload_json));
}

void App::emit_to(std::string_view label, std::string_view event, const json& payload) {
  platform_.emit(std::string(label), std::string(event), to_compact(payload));
}

}  // namespace vyx
