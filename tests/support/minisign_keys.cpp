/*
 * Generates minisign keys and signatures by running the minisign program in a temporary folder,
 * and base64-encodes the resulting files for settings and manifests.
 */
#include "support/minisign_keys.h"

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

extern char** environ;

namespace vyx::testing {

std::string base64(std::string_view bytes) {
  // libsodium must be initialized before its helpers are used.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  const auto variant = sodium_base64_VARIANT_ORIGINAL;
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  // The encoded length counts the terminating zero: 3 bytes give 5, four characters plus the zero.
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

int run_program(const std::vector<std::string>& args) {
  // posix_spawn takes non-const char pointers, so the arguments are copied into mutable strings.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so the first argument must be a full path; stderr stays
  // inherited.
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // Retries until waitpid succeeds, for example after an interrupting signal.
  while (::waitpid(pid, &status, 0) < 0) {
  }
  // A program killed by a signal answers -1, like a failed spawn.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

MinisignKeys::MinisignKeys() {
  if (run_program({"/usr/bin/minisign", "-G", "-W", "-p", (dir_ / "key.pub").string(), "-s",
                   (dir_ / "key.sec").string()}) != 0) {
    throw std::runtime_error("minisign -G failed");
  }
}

std::string MinisignKeys::pubkey_file() const {
  return read_file(dir_ / "key.pub");
}

std::string MinisignKeys::pubkey_setting() const {
  return base64(pubkey_file());
}

std::string MinisignKeys::sign_file(const std::filesystem::path& file, bool legacy,
                                    std::string_view trusted_comment) const {
  const auto sig = dir_ / "last.minisig";
  // Each signature overwrites last.minisig, so only the latest one is kept.
  std::vector<std::string> args{"/usr/bin/minisign",
                                "-S",
                                "-s",
                                (dir_ / "key.sec").string(),
                                "-m",
                                file.string(),
                                "-x",
                                sig.string(),
                                "-t",
                                std::string(trusted_comment)};
  if (legacy) args.push_back("-l");
  if (run_program(args) != 0) throw std::runtime_error("minisign -S failed");
  return read_file(sig);
}

std::string MinisignKeys::signature_setting(const std::filesystem::path& file, bool legacy) const {
  // Uses the default trusted comment.
  return base64(sign_file(file, legacy));
}

}  // namespace vyx::testing
