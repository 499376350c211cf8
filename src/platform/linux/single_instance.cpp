// The single-instance guard over a Unix socket. The running instance holds an
// exclusive lock on "<identifier>.lock" for its whole life (the system drops
// it when the process ends, crash included) and listens on
// "<identifier>.sock". A later launch that cannot take the lock connects and
// hands over; one that can take it removes whatever socket a dead instance
// left and becomes the running instance. Both ends check that the peer runs
// as the same user.

#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/fatal.h"
#include "core/io_error.h"
#include "core/log.h"
#include "core/task_runtime.h"
#include "platform/linux/log_targets.h"
#include "platform/paths.h"
#include "platform/shared/launch_request_format.h"

namespace tavik::platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kMaxRequestBytes = 1 << 20;
constexpr char kAck = 'k';
// A launcher sends its whole request right after connecting; one that has
// not within this time is dropped, so that it cannot keep the next waiting.
constexpr auto kRequestDeadline = std::chrono::seconds(2);
// Connections being read at once; more are turned away until one ends.
constexpr size_t kMaxPending = 32;
constexpr auto kRetryPause = std::chrono::milliseconds(50);

std::string os_text(int code) { return IoError::os(code).describe(); }

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    reset(std::exchange(o.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

Result<sockaddr_un, std::string> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& s = path.native();
  if (s.size() >= sizeof addr.sun_path) return Err(fmt::format("the socket path {} is too long", s));
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return addr;
}

int ms_until(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Sends all bytes over a non-blocking socket by the deadline.
bool send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    int wait = ms_until(deadline);
    if (wait == 0) return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, wait) < 0 && errno != EINTR) return false;
  }
  return true;
}

class SocketGuard final : public InstanceGuard {
 public:
  SocketGuard(Fd lock, Fd listener, fs::path socket_path)
      : lock_(std::move(lock)), listener_(std::move(listener)), socket_path_(std::move(socket_path)) {
    struct stat st;
    if (::stat(socket_path_.c_str(), &st) == 0) socket_inode_ = st.st_ino;
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) stop_program("cannot create the single-instance wake-up pipe");
    wake_read_.reset(p[0]);
    wake_write_.reset(p[1]);
  }

  ~SocketGuard() override {
    if (thread_.joinable()) {
      char c = 0;
      (void)::write(wake_write_.get(), &c, 1);
      thread_.join();
    }
    // Remove the socket only while it is still the one this guard made.
    struct stat st;
    if (socket_inode_ && ::stat(socket_path_.c_str(), &st) == 0 && st.st_ino == socket_inode_) {
      ::unlink(socket_path_.c_str());
    }
  }

  void listen(std::function<void(LaunchRequest)> on_launch) override {
    if (thread_.joinable()) return;
    try {
      thread_ = std::thread([this, cb = std::move(on_launch)] { serve(cb); });
      pthread_setname_np(thread_.native_handle(), "tavik-instance");
    } catch (...) {
      stop_program("failed to spawn thread tavik-instance");
    }
  }

 private:
  // A hand-over being read.
  struct Pending {
    Fd fd;
    Clock::time_point deadline;
    std::string bytes;
  };

  // Reads every connection at once, so that a slow or idle one holds up no
  // other; each has kRequestDeadline to send its whole request.
  void serve(const std::function<void(LaunchRequest)>& on_launch) {
    std::vector<Pending> pending;
    std::vector<pollfd> fds;
    for (;;) {
      auto now = Clock::now();
      std::erase_if(pending, [now](const Pending& p) { return p.deadline <= now; });
      fds.assign({{listener_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}});
      int wait = -1;
      for (const auto& p : pending) {
        fds.push_back({p.fd.get(), POLLIN, 0});
        int left = std::max(1, ms_until(p.deadline));
        wait = wait < 0 ? left : std::min(wait, left);
      }
      if (::poll(fds.data(), fds.size(), wait) < 0) {
        if (errno == EINTR) continue;
        log::error(kInstanceLog, "the single-instance socket failed: {}", os_text(errno));
        return;
      }
      if (fds[1].revents) return;
      // Back to front, so that erasing keeps the earlier indices.
      for (size_t i = pending.size(); i-- > 0;) {
        if (!fds[i + 2].revents) continue;
        try {
          if (read_some(pending[i], on_launch)) pending.erase(pending.begin() + static_cast<ptrdiff_t>(i));
        } catch (...) {
          log::error(kInstanceLog, "a second launch could not be handled: {}", current_exception_text());
          pending.erase(pending.begin() + static_cast<ptrdiff_t>(i));
        }
      }
      if (fds[0].revents & POLLIN) accept_all(pending);
    }
  }

  void accept_all(std::vector<Pending>& pending) {
    for (;;) {
      Fd conn(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!conn) return;  // none waiting any more, or a failure the next round retries
      if (!peer_is_same_user(conn.get())) {
        log::warn(kInstanceLog, "refused a hand-over from another user");
        continue;
      }
      if (pending.size() >= kMaxPending) continue;  // dropped: the launcher gets no answer
      pending.push_back({std::move(conn), Clock::now() + kRequestDeadline, {}});
    }
  }

  // Reads what has arrived; true once the connection is done with.
  bool read_some(Pending& p, const std::function<void(LaunchRequest)>& on_launch) {
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(p.fd.get(), buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
      if (n == 0) break;
      p.bytes.append(buf, static_cast<size_t>(n));
      if (p.bytes.size() > kMaxRequestBytes) return true;
    }
    auto request = decode_launch_request(p.bytes);
    if (!request) {
      log::warn(kInstanceLog, "ignored a malformed hand-over");
      return true;
    }
    on_launch(std::move(*request));
    // One byte into an empty socket buffer: it cannot block.
    (void)::send(p.fd.get(), &kAck, 1, MSG_NOSIGNAL);
    return true;
  }

  Fd lock_;
  Fd listener_;
  fs::path socket_path_;
  ino_t socket_inode_ = 0;
  Fd wake_read_;
  Fd wake_write_;
  std::thread thread_;
};

enum class HandOver { Delivered, NotListening, NoAnswer };

// Every step, connecting included, ends by the deadline: a running instance
// whose backlog is full must not keep the launch waiting past it.
Result<HandOver, std::string> hand_over(const sockaddr_un& addr, const LaunchRequest& self,
                                        Clock::time_point deadline) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return Err(os_text(errno));
  for (;;) {
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
    if (errno == EINTR) continue;
    if (errno == ENOENT || errno == ECONNREFUSED) return HandOver::NotListening;
    // A Unix socket whose backlog is full refuses at once rather than making
    // the connection wait; try again until the deadline.
    if (errno != EAGAIN) return Err(os_text(errno));
    if (ms_until(deadline) == 0) return HandOver::NoAnswer;
    std::this_thread::sleep_for(std::min<Clock::duration>(kRetryPause, deadline - Clock::now()));
  }
  if (!peer_is_same_user(fd.get())) return Err(std::string("the running instance belongs to another user"));
  if (!send_all(fd.get(), encode_launch_request(self), deadline)) return HandOver::NoAnswer;
  ::shutdown(fd.get(), SHUT_WR);
  for (;;) {
    int wait = ms_until(deadline);
    if (wait == 0) return HandOver::NoAnswer;
    pollfd p{fd.get(), POLLIN, 0};
    int rc = ::poll(&p, 1, wait);
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return HandOver::NoAnswer;
    char c = 0;
    ssize_t n = ::recv(fd.get(), &c, 1, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n == 1 && c == kAck ? HandOver::Delivered : HandOver::NoAnswer;
  }
}

Result<Fd, std::string> listen_on(const sockaddr_un& addr, const fs::path& path) {
  // Whatever is there was left by an instance that no longer holds the lock.
  ::unlink(path.c_str());
  // Non-blocking: the guard's thread accepts until none is waiting.
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return Err(os_text(errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return Err(os_text(errno));
  // The folder is the user's own already; the peer check stands behind it.
  ::chmod(path.c_str(), 0600);
  if (::listen(fd.get(), 64) != 0) return Err(os_text(errno));
  return fd;
}

}  // namespace

Result<InstanceClaim, std::string> claim_single_instance_in(const fs::path& dir, std::string_view identifier,
                                                            const LaunchRequest& self, std::chrono::milliseconds wait) {
  fs::path lock_path = dir / (std::string(identifier) + ".lock");
  fs::path socket_path = dir / (std::string(identifier) + ".sock");
  auto addr = socket_address(socket_path);
  if (!addr) return Err(std::move(addr).error());
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return Err(os_text(errno));

  auto deadline = Clock::now() + wait;
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      auto listener = listen_on(*addr, socket_path);
      if (!listener) return Err(std::move(listener).error());
      return InstanceClaim(std::make_unique<SocketGuard>(std::move(lock), std::move(*listener), socket_path));
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return Err(os_text(errno));
    auto handed = hand_over(*addr, self, deadline);
    if (!handed) return Err(std::move(handed).error());
    if (*handed == HandOver::Delivered) return InstanceClaim(HandedOver{true});
    if (*handed == HandOver::NoAnswer || Clock::now() >= deadline) return InstanceClaim(HandedOver{false});
    // The running instance holds the lock but does not listen yet, or has just ended.
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace tavik::platform
