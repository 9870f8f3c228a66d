// The update package's fallback file (unnamed, in the data folder, where the kernel refuses
// executable memfds) against another process of the same user, whose one way in is the
// updater's /proc/<pid>/fd link. Both run as user nobody, each in a process of its own: a
// thread of the test process would always pass the access checks on its own /proc/self/fd.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "platform/gtk/package_installer.h"
#include "support/poll.h"
#include "support/refuse_memfd.h"
#include "support/temp_dir.h"
#include "update/package_file.h"

namespace vyx {
namespace {

constexpr uid_t kNobody = 65534;
// For a child that hangs, not a typical duration.
constexpr int kDeadlineMs = static_cast<int>(testing::kHangDeadline.count());

// The updater's steps, each a point where the other process tries its ways in.
enum Phase : std::int32_t { kBeforeCreate, kDownload, kCheck, kLaunch, kDone };

// What the other process managed, as bits.
enum Got : std::int32_t {
  kOpenedWrite = 1 << 0,       // open(/proc/<pid>/fd/<n>, O_WRONLY)
  kOpenedReadWrite = 1 << 1,   // the same with O_RDWR
  kOpenedThroughDir = 1 << 2,  // openat on /proc/<pid>/fd opened before the file existed
  kChmodded = 1 << 3,          // chmod through the link
  kOpenedAfterChmod = 1 << 4,
  kTruncated = 1 << 5,  // truncate through the link
  kWroteKept = 1 << 6,  // a write through a descriptor kept from an earlier step
  kDirOpened = 1 << 7,  // only before the file exists: the folder of links could be opened
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
  static Pipe make() {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
  }
};

bool send(int fd, std::int32_t value) {
  return ::write(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

std::optional<std::int32_t> receive(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, kDeadlineMs) != 1) return std::nullopt;
  std::int32_t value = 0;
  if (::read(fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) return std::nullopt;
  return value;
}

// An ordinary process of that user: setuid leaves a process non-dumpable, which would prove
// nothing here.
bool become_nobody() {
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 &&
         ::prctl(PR_SET_DUMPABLE, 1) == 0;
}

std::string read_all(int fd) {
  std::string bytes;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

// The updater on the fallback path: download, seal, check, mark, start. Answers its exit code.
int play_updater(int to_test, int from_test, const std::filesystem::path& folder,
                 const std::string& package) {
  if (!become_nobody()) return 10;
  auto go_on = [&](int fd) { return send(to_test, fd) && receive(from_test) == 1; };
  if (!go_on(-1)) return 11;  // nobody now, with no file yet

  auto made = update::PackageFile::create(folder / "data", &testing::refuse_memfd);
  if (!made || made->in_memory()) return 12;
  std::optional<update::PackageFile> file(std::move(made).value());
  const std::size_t half = package.size() / 2;
  if (::write(file->fd(), package.data(), half) != static_cast<ssize_t>(half)) return 13;
  if (!go_on(file->fd())) return 14;
  const std::size_t rest = package.size() - half;
  if (::write(file->fd(), package.data() + half, rest) != static_cast<ssize_t>(rest)) return 13;

  if (!file->seal() || !go_on(file->fd())) return 15;
  if (read_all(file->fd()) != package) return 16;  // the check

  if (!file->mark_executable() || !go_on(file->fd())) return 17;
  if (read_all(file->fd()) != package) return 18;  // what starts
  platform::gtk::LinuxPackageInstaller installer;
  if (!installer.launch(file->fd(), "passive")) return 19;

  // Closed: the process is as it was again.
  file.reset();
  return ::prctl(PR_GET_DUMPABLE) == 1 ? 0 : 20;
}

std::int32_t try_to_change(Phase phase, pid_t updater, int fd, UniqueFd& dir,
                           std::vector<UniqueFd>& kept) {
  std::int32_t got = 0;
  const std::string dir_path = "/proc/" + std::to_string(updater) + "/fd";
  if (phase == kBeforeCreate) {
    dir.reset(::open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir ? kDirOpened : 0;
  }
  for (auto& earlier : kept) {
    if (::pwrite(earlier.get(), "K", 1, 0) == 1) got |= kWroteKept;
  }
  const std::string link = dir_path + "/" + std::to_string(fd);
  auto attempt = [&](UniqueFd opened, Got bit) {
    if (!opened) return;
    got |= bit;
    (void)::pwrite(opened.get(), "X", 1, 0);
    kept.push_back(std::move(opened));
  };
  attempt(UniqueFd(::open(link.c_str(), O_WRONLY | O_CLOEXEC)), kOpenedWrite);
  attempt(UniqueFd(::open(link.c_str(), O_RDWR | O_CLOEXEC)), kOpenedReadWrite);
  if (dir) {
    attempt(UniqueFd(::openat(dir.get(), std::to_string(fd).c_str(), O_WRONLY | O_CLOEXEC)),
            kOpenedThroughDir);
  }
  if (::chmod(link.c_str(), 0600) == 0) {
    got |= kChmodded;
    attempt(UniqueFd(::open(link.c_str(), O_WRONLY | O_CLOEXEC)), kOpenedAfterChmod);
  }
  if (::truncate(link.c_str(), 1) == 0) got |= kTruncated;
  return got;
}

// The other process: told a step, the updater's pid and its descriptor, it answers what it got.
int play_intruder(int to_test, int from_test) {
  if (!become_nobody()) return 10;
  UniqueFd dir;
  std::vector<UniqueFd> kept;
  for (;;) {
    const auto phase = receive(from_test);
    const auto pid = receive(from_test);
    const auto fd = receive(from_test);
    if (!phase || !pid || !fd) return 11;
    if (*phase == kDone) return 0;
    if (!send(to_test, try_to_change(static_cast<Phase>(*phase), *pid, *fd, dir, kept))) return 12;
  }
}

// A child of the test, killed and reaped however the test ends.
class Child {
 public:
  template <class F>
  explicit Child(F body) : pid_(::fork()) {
    if (pid_ == 0) {
      int code = 100;
      try {
        code = body();
      } catch (...) {
      }
      ::_exit(code);
    }
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      (void)wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // The exit code, or -1.
  int wait() {
    int status = 0;
    const pid_t reaped = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return reaped > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_;
};

TEST(UpdatePackageFallback, AnotherProcessOfTheUserCannotChangeItFromDownloadToStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
  // A folder of nobody's own, as the data folder is the user's.
  testing::TempDir top;
  const auto folder = top / "home";
  std::filesystem::create_directory(folder);
  ASSERT_EQ(::chmod(top.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
  const auto started = folder / "started";
  const std::string package = "#!/bin/sh\necho started > " + started.string() + "\n";

  // A child that ended early must fail the test, not end it.
  std::signal(SIGPIPE, SIG_IGN);
  Pipe updater_out = Pipe::make(), updater_in = Pipe::make();
  Pipe intruder_out = Pipe::make(), intruder_in = Pipe::make();
  ASSERT_TRUE(updater_out.read && updater_in.read && intruder_out.read && intruder_in.read);
  // Each process keeps only its own ends, so that one that ends is seen at once.
  auto keep_only = [&](UniqueFd& out, UniqueFd& in) {
    for (UniqueFd* end :
         {&updater_out.read, &updater_out.write, &updater_in.read, &updater_in.write,
          &intruder_out.read, &intruder_out.write, &intruder_in.read, &intruder_in.write}) {
      if (end != &out && end != &in) end->reset();
    }
  };
  Child intruder([&] {
    keep_only(intruder_out.write, intruder_in.read);
    return play_intruder(intruder_out.write.get(), intruder_in.read.get());
  });
  Child updater([&] {
    keep_only(updater_out.write, updater_in.read);
    return play_updater(updater_out.write.get(), updater_in.read.get(), folder, package);
  });
  ASSERT_GT(intruder.pid(), 0);
  ASSERT_GT(updater.pid(), 0);
  for (UniqueFd* end :
       {&updater_out.write, &updater_in.read, &intruder_out.write, &intruder_in.read}) {
    end->reset();
  }

  auto intrude = [&](Phase phase, int fd) {
    EXPECT_TRUE(send(intruder_in.write.get(), phase) &&
                send(intruder_in.write.get(), updater.pid()) && send(intruder_in.write.get(), fd));
    return phase == kDone ? std::optional<std::int32_t>(0) : receive(intruder_out.read.get());
  };

  // Before the file exists the updater is an ordinary process: its folder of links opens.
  ASSERT_EQ(receive(updater_out.read.get()), -1) << "the updater did not start";
  EXPECT_EQ(intrude(kBeforeCreate, -1), kDirOpened);
  ASSERT_TRUE(send(updater_in.write.get(), 1));
  for (const auto& [phase, what] :
       {std::pair{kDownload, "during the download"}, std::pair{kCheck, "during the check"},
        std::pair{kLaunch, "at the launch point"}}) {
    const auto fd = receive(updater_out.read.get());
    ASSERT_TRUE(fd) << what << ": the updater did not get there";
    EXPECT_EQ(intrude(phase, *fd), 0) << what;
    ASSERT_TRUE(send(updater_in.write.get(), 1)) << what;
  }
  intrude(kDone, -1);

  // The updater found the bytes it wrote at the check and at the start, started them, and is
  // dumpable again once the file is closed.
  EXPECT_EQ(updater.wait(), 0);
  EXPECT_EQ(intruder.wait(), 0);
  std::string text;
  testing::poll_until(
      [&] {
        if (std::filesystem::exists(started)) text = testing::read_file(started);
        return !text.empty();
      },
      std::chrono::milliseconds(kDeadlineMs), std::chrono::milliseconds(10));
  EXPECT_EQ(text, "started\n");
}

}  // namespace
}  // namespace vyx
