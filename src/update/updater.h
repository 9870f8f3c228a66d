// The updater: finds an update in the manifests of the configured endpoints, downloads its
// package into an anonymous file (in memory, or unnamed in the data folder where the kernel
// refuses executable memfds), fixes its content, checks its minisign signature against the
// configured key and only then hands that very file to the platform's installer and ends the
// program.
//
// Every call blocks: run them on the blocking pool.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/platform.h"
#include "update/https_get.h"
#include "update/minisign.h"
#include "update/package_file.h"
#include "update/release_date.h"
#include "update/version.h"

namespace vyx::update {

// An offered update, as a check found it.
struct Update {
  std::string version;          // as the manifest wrote it
  std::string current_version;  // the running version
  std::optional<std::string> notes;
  std::optional<ReleaseDate> date;
  std::string url;
  std::string signature;
};

struct UpdaterOptions {
  std::vector<std::string> endpoints;  // https manifest addresses, tried in this order
  std::string pubkey;                  // base64 of a minisign public-key file
  std::string install_mode;            // handed to the installer
  std::string current_version;
  std::chrono::milliseconds timeout{20000};  // of each manifest request
  HttpsSettings https;
  DownloadLimits download;
  MemfdCreate make_memfd = &::memfd_create;  // tests make it fail as a hardened kernel does
  // The program's way out: a check or download under way ends early (the runtime's token).
  std::stop_token stop;
};

// Manifests above this size are refused.
inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;

class Updater {
 public:
  // Fails on an empty or malformed key, no endpoint, an endpoint that is not https, or a
  // running version that is not a semantic version.
  static Result<Updater> make(UpdaterOptions options, platform::Platform& platform);

  // No value: no update is offered (status 204, or the manifest's version is not higher).
  Result<std::optional<Update>> check() const;

  // Downloads, verifies, starts the installer and asks the platform to exit with code 0.
  // `on_downloaded` is called once when the whole package has arrived.
  Status download_and_install(const Update& update, const PieceCallback& on_piece,
                              const std::function<void()>& on_downloaded) const;

 private:
  Updater(UpdaterOptions options, PublicKey key, Version current, platform::Platform& platform);

  UpdaterOptions options_;
  PublicKey key_;
  Version current_;
  platform::Platform* platform_;
};

}  // namespace vyx::update
