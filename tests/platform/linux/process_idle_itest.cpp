// Whether another process is idle, as the typist asks of a client that
// answers no ping: a child of the test asleep with bytes unread in a Unix
// socket (a client not yet woken for its events, or asleep elsewhere),
// asleep with its socket drained, and running.
#include "platform/linux/process_idle.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>

namespace tavik::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A child asleep in a read of its command pipe: 'd' drains its end of a
// socket pair and answers on the reply pipe; 's' spins from then on.
class Child {
 public:
  Child() {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets_), 0);
    EXPECT_EQ(::pipe(commands_), 0);
    EXPECT_EQ(::pipe(replies_), 0);
    pid_ = ::fork();
    if (pid_ == 0) run();
    ::close(sockets_[1]);
    ::close(commands_[0]);
    ::close(replies_[1]);
  }
  ~Child() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(sockets_[0]);
    ::close(commands_[1]);
    ::close(replies_[0]);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  uint32_t pid() const { return static_cast<uint32_t>(pid_); }
  void send_unread(size_t bytes) {
    std::string data(bytes, 'x');
    ASSERT_EQ(::write(sockets_[0], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  }
  // Returns once the child has drained its socket.
  void drain() {
    char c = 'd';
    ASSERT_EQ(::write(commands_[1], &c, 1), 1);
    ASSERT_EQ(::read(replies_[0], &c, 1), 1);
  }
  void spin() {
    char c = 's';
    ASSERT_EQ(::write(commands_[1], &c, 1), 1);
  }

 private:
  [[noreturn]] void run() {
    char c;
    while (::read(commands_[0], &c, 1) == 1) {
      if (c == 's') {
        std::atomic<unsigned long> spins{0};
        for (;;) spins.fetch_add(1, std::memory_order_relaxed);
      }
      char buf[4096];
      while (::recv(sockets_[1], buf, sizeof buf, MSG_DONTWAIT) > 0) {
      }
      if (::write(replies_[1], "k", 1) != 1) ::_exit(1);
    }
    ::_exit(0);
  }

  int sockets_[2] = {-1, -1};
  int commands_[2] = {-1, -1};
  int replies_[2] = {-1, -1};
  pid_t pid_ = -1;
};

TEST(ProcessIdle, IsAsleepWithNothingUnreadInItsSockets) {
  struct Case {
    const char* name;
    size_t unread;  // bytes left in the child's socket
    bool spinning;
    bool idle;
  };
  const Case cases[] = {
      {"asleep, its socket drained", 0, false, true},
      {"asleep, one byte unread", 1, false, false},
      {"asleep, 64 KiB unread", 65536, false, false},
      {"running", 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Child child;
    ASSERT_TRUE(sockets_visible(child.pid()));
    child.send_unread(100);
    child.drain();
    if (c.unread) child.send_unread(c.unread);
    if (c.spinning) child.spin();
    // Idle shows within a second; one that is not is waited on until the
    // deadline, however long.
    auto deadline = Clock::now() + (c.idle ? 30s : 500ms);
    EXPECT_EQ(await_idle(child.pid(), deadline, [] {}), c.idle);
  }
}

TEST(ProcessIdle, AChildThatDrainsItsSocketIsIdleAgain) {
  Child child;
  child.send_unread(10);
  EXPECT_FALSE(await_idle(child.pid(), Clock::now() + 300ms, [] {}));
  child.drain();
  EXPECT_TRUE(await_idle(child.pid(), Clock::now() + 30s, [] {}));
}

TEST(ProcessIdle, AProcessGoneIsNotIdle) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
  EXPECT_FALSE(sockets_visible(static_cast<uint32_t>(pid)));
  EXPECT_FALSE(await_idle(static_cast<uint32_t>(pid), Clock::now() + 30s, [] {}));
}

}  // namespace
}  // namespace tavik::platform
