#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "core/channel.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace tavik::platform {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kId = "com.tavik.test";
constexpr auto kGuard = 20s;  // hang guard only

class SingleInstance : public ::testing::Test {
 protected:
  Result<InstanceClaim, std::string> claim(const LaunchRequest& self, std::chrono::milliseconds wait = kGuard) {
    return claim_single_instance_in(dir.path(), kId, self, wait);
  }
  std::unique_ptr<InstanceGuard> become_running() {
    auto c = claim({});
    EXPECT_TRUE(c);
    if (!c || !std::holds_alternative<std::unique_ptr<InstanceGuard>>(*c)) {
      ADD_FAILURE() << "did not become the running instance";
      return nullptr;
    }
    return std::move(std::get<std::unique_ptr<InstanceGuard>>(*c));
  }
  // The guard's deliveries, read on the test thread.
  void listen(InstanceGuard& guard) {
    guard.listen([tx = launches.first](LaunchRequest r) { tx.send(std::move(r)); });
  }
  static bool handed_over(const Result<InstanceClaim, std::string>& c, bool answered = true) {
    if (!c) return false;
    auto* h = std::get_if<HandedOver>(&*c);
    return h && h->answered == answered;
  }

  test::TempDir dir;
  std::pair<Sender<LaunchRequest>, Receiver<LaunchRequest>> launches = channel<LaunchRequest>();
};

TEST_F(SingleInstance, ASecondLaunchHandsItsArgumentsAndDirectoryOver) {
  auto guard = become_running();
  ASSERT_TRUE(guard);
  listen(*guard);
  LaunchRequest second{{"--flag", "two words", "ünïcode", ""}, "/some/where else"};
  EXPECT_TRUE(handed_over(claim(second)));
  auto got = launches.second.recv_for(kGuard);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, second);
}

TEST_F(SingleInstance, ALaunchBeforeTheRunningInstanceListensWaitsForIt) {
  auto guard = become_running();
  ASSERT_TRUE(guard);
  auto second = std::async(std::launch::async, [&] { return claim({{"x"}, "/"}); });
  EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout) << "nobody has taken the request yet";
  listen(*guard);
  EXPECT_TRUE(handed_over(second.get()));
  EXPECT_TRUE(launches.second.recv_for(kGuard));
}

TEST_F(SingleInstance, ASocketLeftByADeadInstanceDoesNotBlockTheNextStart) {
  // A crash leaves the socket file; the kernel has dropped the lock.
  std::string path = (dir / (std::string(kId) + ".sock")).string();
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);

  auto guard = become_running();
  ASSERT_TRUE(guard);
  listen(*guard);
  EXPECT_TRUE(handed_over(claim({{"after"}, "/"}))) << "the new socket answers";
}

TEST_F(SingleInstance, TheNextLaunchRunsOnceTheRunningInstanceIsGone) {
  auto first = become_running();
  ASSERT_TRUE(first);
  first.reset();
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the end removes the lock and the socket";
  auto second = become_running();
  ASSERT_TRUE(second);
  listen(*second);
  EXPECT_TRUE(handed_over(claim({{"third"}, "/"}))) << "the next one hands over to the second";
}

// What a cleaner of the runtime folder may do to the running instance's files.
TEST_F(SingleInstance, FilesRemovedUnderTheRunningInstanceAreMadeAgain) {
  namespace fs = std::filesystem;
  const fs::path lock = dir / (std::string(kId) + ".lock");
  const fs::path socket = dir / (std::string(kId) + ".sock");
  struct Row {
    const char* what;
    std::function<void()> clean;
    // Without the lock file a launch that comes before it is back would run
    // on its own: those wait for the file.
    bool lock_removed;
  };
  const Row rows[] = {
      {"the socket removed", [&] { fs::remove(socket); }, false},
      {"the lock and the socket removed",
       [&] {
         fs::remove(lock);
         fs::remove(socket);
       },
       true},
      {"the socket moved away", [&] { fs::rename(socket, dir / "elsewhere"); }, false},
      {"another file moved over the socket",
       [&] {
         std::ofstream(dir / "junk") << "x";
         fs::rename(dir / "junk", socket);
       },
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto guard = become_running();
    ASSERT_TRUE(guard);
    listen(*guard);
    row.clean();
    if (row.lock_removed) {
      EXPECT_TRUE(test::eventually([&] { return fs::exists(lock); }, kGuard));
    }
    // Within the launch's own wait; a second running instance would not hand over.
    EXPECT_TRUE(handed_over(claim({{row.what}, "/"}, kHandOverWait)));
    auto got = launches.second.recv_for(kGuard);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->args, std::vector<std::string>{row.what});
    EXPECT_TRUE(fs::exists(lock));
    guard.reset();
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(dir.path(), ec)) fs::remove_all(f.path());
  }
}

// A cleaner removed the running instance's files, and a launch took the lock
// before the instance could make it again: the names are that launch's now,
// and the instance that lost them takes nothing back (taking back the socket
// would start a tug of war that never ends); it is told once that it has
// lost its place, so that the program ends.
TEST_F(SingleInstance, AnInstanceWhoseLockAnotherLaunchTookMakesNothingAgain) {
  namespace fs = std::filesystem;
  const fs::path lock = dir / (std::string(kId) + ".lock");
  test::LogCapture log;
  auto first = become_running();
  ASSERT_TRUE(first);
  auto lost = channel<bool>();
  first->on_lost([tx = lost.first] { tx.send(true); });
  listen(*first);

  // The other launch's lock, in place of the first instance's file.
  int taken = ::open((dir / "taken").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(taken, 0);
  ASSERT_EQ(::flock(taken, LOCK_EX | LOCK_NB), 0);
  fs::rename(dir / "taken", lock);
  const std::string lost_line = "the single-instance lock " + lock.string() + " was removed and taken by another launch";
  ASSERT_TRUE(test::eventually([&] { return log.text().find(lost_line) != std::string::npos; }, kGuard)) << log.text();
  EXPECT_TRUE(lost.second.recv_for(kGuard).has_value()) << "told that it lost its place";
  // That launch lets go of it, and the next one becomes the running instance.
  ::close(taken);
  auto second = become_running();
  ASSERT_TRUE(second);
  auto to_second = channel<LaunchRequest>();
  second->listen([tx = to_second.first](LaunchRequest r) { tx.send(std::move(r)); });

  for (const char* later : {"third", "fourth"}) {
    SCOPED_TRACE(later);
    EXPECT_TRUE(handed_over(claim({{later}, "/"}, kHandOverWait)));
    auto got = to_second.second.recv_for(kGuard);
    ASSERT_TRUE(got) << "the launch went to the instance that lost the lock";
    EXPECT_EQ(got->args, std::vector<std::string>{later});
  }
  EXPECT_FALSE(launches.second.try_recv().has_value());
  EXPECT_FALSE(lost.second.try_recv().has_value()) << "told once";
  auto lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const test::LogLine& l) {
              return l.message.find("single-instance") != std::string::npos;
            }),
            1)
      << log.text();
}

TEST_F(SingleInstance, ARunningInstanceThatNeverAnswersStillEndsTheLaunch) {
  auto guard = become_running();  // never listens
  ASSERT_TRUE(guard);
  EXPECT_TRUE(handed_over(claim({}, 300ms), /*answered=*/false));
}

// A connection to the guard's socket that the test holds open.
struct RawClient {
  explicit RawClient(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { ::close(fd); }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  bool connected = false;
};

TEST_F(SingleInstance, SlowAndIdleConnectionsDoNotHoldUpARealLaunch) {
  auto guard = become_running();
  ASSERT_TRUE(guard);
  listen(*guard);
  std::string socket = (dir / (std::string(kId) + ".sock")).string();
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 20; ++i) idle.push_back(std::make_unique<RawClient>(socket));
  // One byte of a request now and then, never the whole of it.
  std::atomic<bool> done{false};
  std::thread slow([&] {
    RawClient c(socket);
    while (!done) {
      (void)::send(c.fd, "t", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(100ms);
    }
  });
  EXPECT_TRUE(handed_over(claim({{"real"}, "/"}, kHandOverWait)));
  done = true;
  slow.join();
  auto got = launches.second.recv_for(kGuard);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->args, std::vector<std::string>{"real"});
}

TEST_F(SingleInstance, AFloodOfIdleConnectionsDoesNotTurnARealLaunchAway) {
  std::string socket = (dir / (std::string(kId) + ".sock")).string();
  // Beyond the connections read at once; then beyond the backlog too (a
  // connect that finds it full fails, and the flood stops there).
  for (int flood : {32, 60, 1000}) {
    SCOPED_TRACE(flood);
    auto guard = become_running();
    ASSERT_TRUE(guard);
    listen(*guard);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < flood; ++i) {
      idle.push_back(std::make_unique<RawClient>(socket));
      if (!idle.back()->connected) break;
    }
    EXPECT_TRUE(handed_over(claim({{"real"}, "/"}, kHandOverWait)));
    auto got = launches.second.recv_for(kGuard);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->args, std::vector<std::string>{"real"});
  }
}

TEST_F(SingleInstance, ALaunchAgainstAFullBacklogEndsWithinItsWait) {
  auto guard = become_running();  // never accepts
  ASSERT_TRUE(guard);
  std::string socket = (dir / (std::string(kId) + ".sock")).string();
  std::vector<std::unique_ptr<RawClient>> fillers;
  for (int i = 0; i < 1000; ++i) {
    fillers.push_back(std::make_unique<RawClient>(socket));
    if (!fillers.back()->connected) break;  // the backlog is full
  }
  ASSERT_FALSE(fillers.back()->connected);
  auto launch = std::async(std::launch::async, [&] { return claim({}, 300ms); });
  bool ended = launch.wait_for(kGuard) == std::future_status::ready;
  if (!ended) guard.reset();  // ends a connect that waits for the backlog, so the test can end
  ASSERT_TRUE(ended) << "the launch still waited in connect()";
  EXPECT_TRUE(handed_over(launch.get(), /*answered=*/false));
}

TEST_F(SingleInstance, AnotherUserCannotHandOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto guard = become_running();
  ASSERT_TRUE(guard);
  listen(*guard);
  // Open the way on purpose, so that only the peer check stands in it.
  std::string socket = (dir / (std::string(kId) + ".sock")).string();
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
  // Exit 0: connected and got no answer; 3: answered; 4: could not connect.
  std::string script =
      "import socket,sys\n"
      "s=socket.socket(socket.AF_UNIX)\n"
      "try:\n s.connect(sys.argv[1])\nexcept OSError:\n sys.exit(4)\n"
      "try:\n"
      " s.sendall(b'tavik-launch-1\\0/\\0intruder\\0')\n"
      " s.shutdown(socket.SHUT_WR)\n"
      " sys.exit(3 if s.recv(1) else 0)\n"
      "except OSError:\n sys.exit(0)\n";
  test::ChildProcess intruder(
      {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c", script, socket});
  EXPECT_EQ(intruder.wait(kGuard), 0) << "connected, and got no answer";
  EXPECT_TRUE(handed_over(claim({{"owner"}, "/"})));
  auto got = launches.second.recv_for(kGuard);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->args, std::vector<std::string>{"owner"}) << "the intruder's request never arrived";
}

}  // namespace
}  // namespace tavik::platform
