// Descriptors after a burst: the soft limit raised at start-up, and the idle pool bounded.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/open_files.h"
#include "base/unique_fd.h"
#include "net_fixture.h"
#include "support/poll.h"
#include "support/tcp_sockets.h"
#include "support/temp_dir.h"

namespace vyx::testing {
namespace {

using namespace std::chrono_literals;
constexpr const char* kBalances = "/peatio/account/balances";
// The pool's bound on the connections it keeps (the engine's).
constexpr int kPoolBound = 512;

// Puts the soft limit back as it was.
class SoftLimitGuard {
 public:
  SoftLimitGuard() { ::getrlimit(RLIMIT_NOFILE, &saved_); }
  ~SoftLimitGuard() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  SoftLimitGuard(const SoftLimitGuard&) = delete;
  SoftLimitGuard& operator=(const SoftLimitGuard&) = delete;

 private:
  rlimit saved_{};
};

TEST(OpenFileLimit, TheSoftLimitIsRaisedToTheHardOne) {
  SoftLimitGuard guard;
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= 1024) GTEST_SKIP() << "hard limit";
  limit.rlim_cur = 1024;  // a desktop session's usual soft limit
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  const auto raised = raise_open_file_limit();
  ASSERT_TRUE(raised) << raised.error();
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(limit.rlim_cur, *raised);
  if (limit.rlim_max != RLIM_INFINITY) {
    EXPECT_EQ(limit.rlim_cur, limit.rlim_max);
  }
  EXPECT_GT(limit.rlim_cur, 1024u);
}

TEST(NetPool, ABurstLeavesRoomForFilesAndTheIdlePoolAtItsBound) {
  SoftLimitGuard guard;
  const auto raised = raise_open_file_limit();
  ASSERT_TRUE(raised);
  // The burst's sockets, the server's and the files below must all fit.
  if (*raised < 2 * (kPoolBound + 200) + 400) GTEST_SKIP() << "open file limit " << *raised;
  // Its own server, started with the raised limit so that it takes the whole burst.
  FakeExchange fake;
  FakeAnswer held = FakeAnswer::json(200, "{}");
  held.hold = "burst";
  fake.script("GET", kBalances, held);
  Runtime runtime{2, 2};
  auto net = make_test_net(fake.api_base());

  // More at once than the pool keeps, each on a connection of its own.
  const int burst = kPoolBound + 200;
  auto req = api_request("GET", kBalances);
  req.timeout_ms = 60'000;  // the longest there is: the server answers when all are there
  const auto results =
      send_all_once_held(runtime, net, fake, "burst",
                         std::vector<ApiCallRequest>(static_cast<std::size_t>(burst), req));
  int ok = 0;
  for (const auto& r : results) ok += r ? 1 : 0;
  EXPECT_EQ(ok, burst);

  // Files open right after it.
  TempDir dir;
  std::vector<UniqueFd> files;
  for (int i = 0; i < 300; ++i) {
    const std::string path = (dir.path() / ("f" + std::to_string(i))).string();
    files.emplace_back(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    ASSERT_GE(files.back().get(), 0) << "file " << i << ": " << std::strerror(errno);
  }
  // The connections beyond the bound were closed as the burst's transfers ended.
  const TcpSockets after = tcp_sockets_to(fake.port());
  EXPECT_GT(after.open, 0);
  EXPECT_LE(after.open, kPoolBound);
}

}  // namespace
}  // namespace vyx::testing
