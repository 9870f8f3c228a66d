/*
 * Updater ties the update steps together. make checks the configuration once; check asks the
 * endpoints in order and turns the first 2xx answer into an Update or none. download_and_install
 * takes such an Update through PackageFile::create, download_to, seal, verify_file,
 * mark_executable and the platform's installer, in that order. The Updater keeps a pointer to the
 * platform, which must outlive it.
 */
#include "update/updater.h"

#include "update/manifest.h"

namespace vyx::update {

Updater::Updater(UpdaterOptions options, PublicKey key, Version current,
                 platform::Platform& platform)
    : options_(std::move(options)), key_(key), current_(std::move(current)), platform_(&platform) {}

// The key is read first, so a bad key is reported before any endpoint problem.
Result<Updater> Updater::make(UpdaterOptions options, platform::Platform& platform) {
  auto key = parse_public_key(options.pubkey);
  if (!key) return Err(key.error());
  if (options.endpoints.empty()) return Err("no update endpoint is configured");
  for (const auto& endpoint : options.endpoints) {
    if (!is_https_url(endpoint)) return Err("the update endpoint " + endpoint + " is not https");
  }
  auto current = parse_version(options.current_version);
  if (!current) return Err("the running version is not a semantic version");
  return Updater(std::move(options), key.value(), std::move(current).value(), platform);
}

// Transport errors and non-2xx statuses move on to the next endpoint and are collected; a 2xx
// answer whose manifest is faulty fails at once, without trying the rest.
Result<std::optional<Update>> Updater::check() const {
  std::string failures;
  for (const auto& endpoint : options_.endpoints) {
    auto answer =
        get_document(endpoint, options_.timeout, kMaxManifestBytes, options_.https, options_.stop);
    std::string failure;
    if (!answer) {
      failure = answer.error();
    } else if (answer->status < 200 || answer->status > 299) {
      failure = "HTTP status " + std::to_string(answer->status);
    } else {
      // The first success decides.
      if (answer->status == 204) return std::optional<Update>();
      auto manifest = parse_manifest(answer->body, platform_->installer().target());
      if (!manifest) return Err(manifest.error());
      if (!is_newer(manifest->version, current_)) return std::optional<Update>();
      Update u;
      u.version = manifest->version_text;
      u.current_version = options_.current_version;
      u.notes = manifest->notes;
      u.date = manifest->date;
      u.url = manifest->url;
      u.signature = manifest->signature;
      return std::optional<Update>(std::move(u));
    }
    if (!failures.empty()) failures += "; ";
    failures += endpoint + ": " + failure;
  }
  return Err("no update endpoint answered: " + failures);
}

Status Updater::download_and_install(const Update& update, const PieceCallback& on_piece,
                                     const std::function<void()>& on_downloaded) const {
  // The URL is checked again here, whatever made the Update.
  if (!is_https_url(update.url)) return Err("the package URL is not an https URL");
  // One open file from the first byte to the start: see PackageFile.
  const auto data_dir = platform_->data_dir();
  // Without a data folder an empty path is passed; it is used only when the kernel refuses an
  // executable memfd.
  auto package = PackageFile::create(data_dir ? data_dir.value() : std::filesystem::path(),
                                     options_.make_memfd);
  if (!package) return Err(package.error());
  auto downloaded = download_to(update.url, package->fd(), on_piece, options_.https,
                                options_.download, options_.stop);
  if (!downloaded) return Err(downloaded.error());
  // Called before sealing and verification, so it means only that the bytes arrived, not that they
  // are trusted.
  on_downloaded();

  // Fixed first, so the bytes checked are the bytes that run. Nothing of the package runs
  // unless it carries the configured key's signature.
  if (auto sealed = package->seal(); !sealed) return Err(sealed.error());
  if (auto verified = verify_file(key_, update.signature, package->fd()); !verified) {
    return Err(verified.error());
  }
  // Execute rights are given only after the signature has been checked on the sealed content.
  if (auto marked = package->mark_executable(); !marked) return Err(marked.error());
  if (auto started = platform_->installer().launch(package->fd(), options_.install_mode);
      !started) {
    return Err(started.error());
  }
  // The empty Status below is returned only if exit returns.
  platform_->exit(0);
  return {};
}

}  // namespace vyx::update
