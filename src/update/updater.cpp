#include "update/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "update/manifest.h"

namespace vyx::update {

namespace {

// A folder only this user can enter, removed with its content unless kept.
class PrivateDir {
 public:
  static Result<PrivateDir> make(const std::filesystem::path& parent) {
    std::error_code ec;
    const auto base = parent.empty() ? std::filesystem::temp_directory_path(ec) : parent;
    if (ec) return Err("no temporary folder: " + ec.message());
    std::string pattern = (base / "vyx-update-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {  // mode 0700
      return Err("cannot make the download folder: " + std::string(std::strerror(errno)));
    }
    return PrivateDir(pattern);
  }
  PrivateDir(PrivateDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  PrivateDir& operator=(PrivateDir&&) = delete;
  ~PrivateDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  // The installer runs from here: leave it in place.
  void keep() { path_.clear(); }

 private:
  explicit PrivateDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

Updater::Updater(UpdaterOptions options, PublicKey key, Version current,
                 platform::Platform& platform)
    : options_(std::move(options)), key_(key), current_(std::move(current)), platform_(&platform) {}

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

Result<std::optional<Update>> Updater::check() const {
  std::string failures;
  for (const auto& endpoint : options_.endpoints) {
    auto answer = get_document(endpoint, options_.timeout, kMaxManifestBytes, options_.https);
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
  if (!is_https_url(update.url)) return Err("the package URL is not an https URL");
  auto dir = PrivateDir::make(options_.work_dir);
  if (!dir) return Err(dir.error());
  const auto package = dir->path() / "package";

  const int fd =
      ::open(package.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Err(errno_text("cannot create the package file"));
  auto downloaded = download_to(update.url, fd, on_piece, options_.https, options_.download);
  const bool closed = ::close(fd) == 0;
  if (!downloaded) return Err(downloaded.error());
  if (!closed) return Err(errno_text("cannot write the package"));
  on_downloaded();

  // Nothing of the package runs unless it carries the configured key's signature.
  if (auto verified = verify_file(key_, update.signature, package); !verified) {
    return Err(verified.error());
  }
  if (::chmod(package.c_str(), 0700) != 0) return Err(errno_text("cannot mark the package"));
  if (auto started = platform_->installer().launch(package, options_.install_mode); !started) {
    return Err(started.error());
  }
  dir->keep();
  platform_->exit(0);
  return {};
}

}  // namespace vyx::update
