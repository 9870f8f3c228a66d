#include "platform/gtk/secret_store.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/gtk/async_wait.h"
#include "platform/gtk/gobject_ptr.h"

namespace vyx::platform::gtk {

namespace {

void unref_table(GHashTable* table) {
  g_hash_table_unref(table);
}
using TablePtr = Owned<GHashTable, unref_table>;

void unref_value(SecretValue* value) {
  secret_value_unref(value);
}
using SecretValuePtr = Owned<SecretValue, unref_value>;

const SecretSchema* schema() {
  static const SecretSchema instance = [] {
    SecretSchema s{};
    s.name = kSecretSchemaName;
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &instance;
}

std::string target_name(std::string_view entry, std::string_view service) {
  std::string target(entry);
  target += '.';
  target += service;
  return target;
}

// The attributes of one entry's item; the table owns its strings.
TablePtr attributes(std::string_view entry, std::string_view service) {
  TablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  const std::string target = target_name(entry, service);
  g_hash_table_insert(table.get(), g_strdup("service"), g_strndup(service.data(), service.size()));
  g_hash_table_insert(table.get(), g_strdup("username"), g_strndup(entry.data(), entry.size()));
  g_hash_table_insert(table.get(), g_strdup("target"), g_strdup(target.c_str()));
  return table;
}

// Well-formed UTF-8; NUL characters are text too (g_utf8_validate stops at them).
bool is_utf8(std::string_view bytes) {
  for (std::size_t start = 0; start <= bytes.size();) {
    const std::size_t nul = std::min(bytes.find('\0', start), bytes.size());
    if (!g_utf8_validate(bytes.data() + start, static_cast<gssize>(nul - start), nullptr)) {
      return false;
    }
    start = nul + 1;
  }
  return true;
}

std::string timeout_text(std::chrono::milliseconds timeout) {
  return "secret service: no answer within " + std::to_string(timeout.count()) + " ms";
}

// libsecret keeps one connection to the service per process, with an encryption session of the
// daemon it first reached. After that daemon restarts (it can crash when an unlock prompt is
// dismissed) calls on it fail: the old bus name is gone, or the new daemon does not know the
// session (a service error libsecret has no code for).
bool connection_stale(const GError& error) {
  return g_error_matches(&error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(&error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(&error, G_IO_ERROR, G_IO_ERROR_DBUS_ERROR);
}

// Runs one call to its end; `finish` takes the result and reports through the GError. Answers
// the failure text, or none. A call that met a stale connection runs once more on a new one.
template <class Finish>
std::optional<std::string> run_call(const AsyncStart& start, const Finish& finish,
                                    std::chrono::milliseconds timeout) {
  for (int attempt = 0;; ++attempt) {
    AsyncOutcome outcome = wait_async(start, timeout);
    if (!outcome.result || outcome.timed_out) return timeout_text(timeout);
    ErrorPtr error;
    finish(outcome.result.get(), error.out());
    if (!error) return std::nullopt;
    if (attempt == 0 && connection_stale(*error.get())) {
      secret_service_disconnect();
      continue;
    }
    return "secret service: " + std::string(error->message);
  }
}

}  // namespace

SecretServiceStore::SecretServiceStore(SecretStoreOptions options) : options_(std::move(options)) {}

Result<std::optional<std::string>> SecretServiceStore::get(std::string_view entry) {
  TablePtr attrs = attributes(entry, options_.service);
  SecretValuePtr value;
  auto failure = run_call(
      [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_password_lookupv(schema(), attrs.get(), cancellable, done, data);
      },
      [&](GAsyncResult* result, GError** error) {
        value.reset(secret_password_lookup_binary_finish(result, error));
      },
      options_.timeout);
  if (failure) return Err(std::move(*failure));
  // No item, or only items of a locked collection: libsecret answers nothing without an error.
  if (!value) return std::optional<std::string>();

  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  if (bytes == nullptr || !is_utf8(std::string_view(bytes, length))) {
    return Err("secret service: the secret of " + std::string(entry) + " is not UTF-8 text");
  }
  return std::optional<std::string>(std::string(bytes, length));
}

Status SecretServiceStore::set(std::string_view entry, std::string_view secret) {
  TablePtr attrs = attributes(entry, options_.service);
  const std::string label = target_name(entry, options_.service);
  // With its length, so that a NUL inside the text is kept.
  SecretValuePtr value(secret_value_new(secret.empty() ? "" : secret.data(),
                                        static_cast<gssize>(secret.size()), "text/plain"));
  auto failure = run_call(
      [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_password_storev_binary(schema(), attrs.get(), options_.collection.c_str(),
                                      label.c_str(), value.get(), cancellable, done, data);
      },
      [](GAsyncResult* result, GError** error) {
        (void)secret_password_store_finish(result, error);
      },
      options_.timeout);
  if (failure) return Err(std::move(*failure));
  return {};
}

Status SecretServiceStore::remove(std::string_view entry) {
  TablePtr attrs = attributes(entry, options_.service);
  auto failure = run_call(
      [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_password_clearv(schema(), attrs.get(), cancellable, done, data);
      },
      // False without an error: there was nothing to remove.
      [](GAsyncResult* result, GError** error) {
        (void)secret_password_clear_finish(result, error);
      },
      options_.timeout);
  if (failure) return Err(std::move(*failure));
  return {};
}

std::unique_ptr<CredentialStore> make_secret_service_store(std::string service) {
  SecretStoreOptions options;
  options.service = std::move(service);
  return std::make_unique<SecretServiceStore>(std::move(options));
}

}  // namespace vyx::platform::gtk
