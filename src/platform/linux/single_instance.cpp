// The single-instance guard over a Unix socket. The running instance holds an
// exclusive lock on "<identifier>.lock" for its whole life (the system drops
// it when the process ends, crash included) and listens on
// "<identifier>.sock". A later launch that cannot take the lock connects and
// hands over; one that can take it removes whatever socket a dead instance
// left and becomes the running instance. Both ends check that the peer runs
// as the same user.
//
// The running instance watches its folder: a lock or socket file that a
// cleaner of the folder removed is made again (it still holds the lock, so
// the names are its own). One whose lock another launch took meanwhile makes
// nothing any more: the names are that launch's now, and the guard tells the
// program it has lost its place (on_lost) and stops serving. Its end, the
// program's exit included, removes both while they are its own;
// a launch that took a lock checks that the file is still there, since the
// lock of a removed file keeps nobody out.

#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/exit_tasks.h"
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
// Connections being read at once. When all are taken, the one that has
// waited longest gives way to a new one, once it has had this long to send
// (a launcher sends its whole request at once); until then new ones wait in
// the backlog.
constexpr size_t kMaxPending = 32;
constexpr auto kFirstChance = std::chrono::milliseconds(250);
constexpr int kBacklog = 64;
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


// Whether the descriptor's file is the one now at the path.
bool is_file_at(int fd, const fs::path& path) {
  struct stat a, b;
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Result<Fd, std::string> open_lock(const fs::path& path) {
  Fd lock(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return Err(fmt::format("cannot open the lock {}: {}", path.string(), os_text(errno)));
  return lock;
}

Result<Fd, std::string> listen_on(const sockaddr_un& addr, const fs::path& path) {
  // Whatever is there was left by an instance that no longer holds the lock.
  ::unlink(path.c_str());
  // Non-blocking: the guard's thread accepts until none is waiting.
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return Err(fmt::format("cannot make the socket {}: {}", path.string(), os_text(errno)));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return Err(fmt::format("cannot make the socket {}: {}", path.string(), os_text(errno)));
  }
  // The folder is the user's own already; the peer check stands behind it.
  ::chmod(path.c_str(), 0600);
  if (::listen(fd.get(), kBacklog) != 0) {
    return Err(fmt::format("cannot listen on the socket {}: {}", path.string(), os_text(errno)));
  }
  return fd;
}

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> file_id(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// What the running instance made, shared by its guard and its exit task.
// The lock is held for the life of the process; the listener is replaced
// when its file was removed.
struct Claimed {
  Claimed(fs::path dir, fs::path lock_path, fs::path socket_path, sockaddr_un addr)
      : dir(std::move(dir)), lock_path(std::move(lock_path)), socket_path(std::move(socket_path)), addr(addr) {}

  const fs::path dir;
  const fs::path lock_path;
  const fs::path socket_path;
  const sockaddr_un addr;

  std::mutex mu;
  bool ended = false;
  // Another launch took the lock file's name after a cleaner removed ours.
  bool lost = false;
  Fd lock;
  Fd listener;
  // The socket file the listener is bound to (the listener's own inode is
  // the socket's, not the file's).
  std::optional<FileId> socket_file;

  // Listens on a new socket file in place of whatever is at the path.
  Result<void, std::string> listen() {
    auto made = listen_on(addr, socket_path);
    if (!made) return Err(std::move(made).error());
    listener = std::move(*made);
    socket_file = file_id(socket_path);
    return {};
  }

  // Removes both files while they are still the ones this instance made, and
  // makes none again. The lock file goes only while this process holds its
  // lock (a launch that opened it but never took the lock may not remove
  // the running instance's); the lock itself goes with the process.
  void end() {
    std::lock_guard hold(mu);
    if (ended) return;
    ended = true;
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 || !is_file_at(lock.get(), lock_path)) return;
    // The socket first: a launch that finds no socket tries the lock again.
    if (socket_file && file_id(socket_path) == socket_file) ::unlink(socket_path.c_str());
    ::unlink(lock_path.c_str());
  }
};

class SocketGuard final : public InstanceGuard {
 public:
  explicit SocketGuard(std::shared_ptr<Claimed> claimed) : claimed_(std::move(claimed)) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) stop_program("cannot create the single-instance wake-up pipe");
    wake_read_.reset(p[0]);
    wake_write_.reset(p[1]);
    watch_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!watch_ || !add_watch()) {
      log::warn(kInstanceLog, "cannot watch {}: a removed single-instance socket is not made again: {}",
                claimed_->dir.string(), os_text(errno));
    }
  }

  ~SocketGuard() override {
    if (thread_.joinable()) {
      char c = 0;
      (void)::write(wake_write_.get(), &c, 1);
      thread_.join();
    }
    claimed_->end();
  }

  void on_lost(std::function<void()> lost) override {
    if (!thread_.joinable()) on_lost_ = std::move(lost);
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
  bool add_watch() {
    return ::inotify_add_watch(watch_.get(), claimed_->dir.c_str(),
                               IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR) >= 0;
  }

  // A hand-over being read.
  struct Pending {
    Fd fd;
    Clock::time_point accepted;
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
      int wait = -1;
      auto wait_until = [&](Clock::time_point t) {
        int left = std::max(1, ms_until(t));
        wait = wait < 0 ? left : std::min(wait, left);
      };
      // With every place taken and none to give way yet, new connections wait
      // in the backlog: the listener is not polled until one can.
      short accept_events = POLLIN;
      if (pending.size() >= kMaxPending) {
        auto first = oldest(pending)->accepted + kFirstChance;
        if (first > now) {
          accept_events = 0;
          wait_until(first);
        }
      }
      fds.assign({{claimed_->listener.get(), accept_events, 0},
                  {wake_read_.get(), POLLIN, 0},
                  {watch_ ? watch_.get() : -1, POLLIN, 0}});
      for (const auto& p : pending) {
        fds.push_back({p.fd.get(), POLLIN, 0});
        wait_until(p.deadline);
      }
      if (::poll(fds.data(), fds.size(), wait) < 0) {
        if (errno == EINTR) continue;
        log::error(kInstanceLog, "the single-instance socket failed: {}", os_text(errno));
        return;
      }
      if (fds[1].revents) return;
      if ((fds[2].revents & POLLIN) && on_folder_change(pending)) {
        // The launches are the other instance's now; this one ends (outside
        // the claim's lock, which the program's exit takes).
        if (on_lost_) on_lost_();
        return;
      }
      // Back to front, so that erasing keeps the earlier indices.
      for (size_t i = pending.size(); i-- > 0;) {
        if (!fds[i + 3].revents) continue;
        try {
          if (read_some(pending[i], on_launch)) pending.erase(pending.begin() + static_cast<ptrdiff_t>(i));
        } catch (...) {
          log::error(kInstanceLog, "a second launch could not be handled: {}", current_exception_text());
          pending.erase(pending.begin() + static_cast<ptrdiff_t>(i));
        }
      }
      if (fds[0].revents & POLLIN) accept_all(claimed_->listener.get(), pending);
    }
  }

  static std::vector<Pending>::iterator oldest(std::vector<Pending>& pending) {
    return std::min_element(pending.begin(), pending.end(),
                            [](const Pending& a, const Pending& b) { return a.accepted < b.accepted; });
  }

  void accept_all(int listener, std::vector<Pending>& pending) {
    for (;;) {
      if (pending.size() >= kMaxPending) {
        // The one that has waited longest has had its chance: it gives way.
        auto old = oldest(pending);
        if (Clock::now() < old->accepted + kFirstChance) return;  // the rest wait in the backlog
        pending.erase(old);
      }
      Fd conn(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!conn) return;  // none waiting any more, or a failure the next round retries
      if (!peer_is_same_user(conn.get())) {
        log::warn(kInstanceLog, "refused a hand-over from another user");
        continue;
      }
      auto now = Clock::now();
      pending.push_back({std::move(conn), now, now + kRequestDeadline, {}});
    }
  }

  // Something in the folder was removed or replaced: whichever of the two
  // files is no longer ours is made again. True when the lock was lost to
  // another launch just now.
  bool on_folder_change(std::vector<Pending>& pending) {
    alignas(inotify_event) char buf[4096];
    bool folder_gone = false;
    for (;;) {
      ssize_t n = ::read(watch_.get(), buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->mask & IN_IGNORED) folder_gone = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    if (folder_gone) {
      // The folder is the system's or the user's, not ours to make again.
      log::warn(kInstanceLog, "the runtime folder {} was removed",
                claimed_->dir.string());
      watch_.reset();
      return false;
    }
    std::lock_guard hold(claimed_->mu);
    if (claimed_->ended || claimed_->lost) return false;
    // The socket's name belongs to whoever holds the lock: taking it back
    // without the lock would start a tug of war with that launch.
    if (!remake_lock()) return claimed_->lost;
    remake_socket(pending);
    return false;
  }

  // False when the lock's name is not this instance's now: another launch
  // holds the lock on the file there (then for good), or the file changed
  // again meanwhile (its own event comes next).
  bool remake_lock() {
    if (is_file_at(claimed_->lock.get(), claimed_->lock_path)) return true;
    auto lock = open_lock(claimed_->lock_path);
    if (!lock) {
      // No other launch can take it either; the socket still answers them.
      log::warn(kInstanceLog, "{}", lock.error());
      return true;
    }
    if (::flock(lock->get(), LOCK_EX | LOCK_NB) != 0) {
      log::warn(kInstanceLog, "the single-instance lock {} was removed and taken by another launch",
                claimed_->lock_path.string());
      claimed_->lost = true;
      return false;
    }
    if (!is_file_at(lock->get(), claimed_->lock_path)) return false;
    claimed_->lock = std::move(*lock);
    log::info(kInstanceLog, "made the single-instance lock {} again", claimed_->lock_path.string());
    return true;
  }

  void remake_socket(std::vector<Pending>& pending) {
    if (claimed_->socket_file && file_id(claimed_->socket_path) == claimed_->socket_file) return;
    // Launches already waiting on the old socket are still served.
    accept_all(claimed_->listener.get(), pending);
    if (auto made = claimed_->listen(); !made) {
      log::warn(kInstanceLog, "{}", made.error());
      return;
    }
    log::info(kInstanceLog, "made the single-instance socket {} again", claimed_->socket_path.string());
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
      // One that closed without a word is no hand-over at all.
      if (!p.bytes.empty()) log::warn(kInstanceLog, "ignored a malformed hand-over");
      return true;
    }
    on_launch(std::move(*request));
    // One byte into an empty socket buffer: it cannot block.
    (void)::send(p.fd.get(), &kAck, 1, MSG_NOSIGNAL);
    return true;
  }

  std::shared_ptr<Claimed> claimed_;
  Fd watch_;
  Fd wake_read_;
  Fd wake_write_;
  std::function<void()> on_lost_;
  std::thread thread_;
};

// Delivered: the running instance took the request. Closed: it ended the
// connection without taking it (it is ending, or it made room for another);
// the launch tries again.
enum class HandOver { Delivered, NotListening, Closed, NoAnswer };

// Every step, connecting included, ends by the deadline: a running instance
// whose backlog is full must not keep the launch waiting past it.
Result<HandOver, std::string> hand_over(const sockaddr_un& addr, const LaunchRequest& self,
                                        Clock::time_point deadline) {
  auto cannot = [&](int code) {
    return Err(fmt::format("cannot reach the running instance at {}: {}", addr.sun_path, os_text(code)));
  };
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return cannot(errno);
  for (;;) {
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
    if (errno == EINTR) continue;
    if (errno == ENOENT || errno == ECONNREFUSED) return HandOver::NotListening;
    // A Unix socket whose backlog is full refuses at once rather than making
    // the connection wait; try again until the deadline.
    if (errno != EAGAIN) return cannot(errno);
    if (ms_until(deadline) == 0) return HandOver::NoAnswer;
    std::this_thread::sleep_for(std::min<Clock::duration>(kRetryPause, deadline - Clock::now()));
  }
  if (!peer_is_same_user(fd.get())) {
    return Err(fmt::format("the running instance at {} belongs to another user", addr.sun_path));
  }
  if (!send_all(fd.get(), encode_launch_request(self), deadline)) {
    return ms_until(deadline) == 0 ? HandOver::NoAnswer : HandOver::Closed;
  }
  ::shutdown(fd.get(), SHUT_WR);
  for (;;) {
    int wait = ms_until(deadline);
    if (wait == 0) return HandOver::NoAnswer;
    pollfd p{fd.get(), POLLIN, 0};
    int rc = ::poll(&p, 1, wait);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return cannot(errno);
    if (rc == 0) return HandOver::NoAnswer;
    char c = 0;
    ssize_t n = ::recv(fd.get(), &c, 1, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n == 1) return c == kAck ? HandOver::Delivered : HandOver::NoAnswer;
    return HandOver::Closed;  // the end of the stream, or a reset, before any answer
  }
}

// Makes the socket once the lock is held; the exit task that removes both
// exists already.
Result<std::unique_ptr<InstanceGuard>, std::string> become_running(std::shared_ptr<Claimed> claimed) {
  {
    std::lock_guard hold(claimed->mu);
    if (claimed->ended) return Err(std::string("the program is ending"));
    if (auto made = claimed->listen(); !made) return Err(std::move(made).error());
  }
  return std::unique_ptr<InstanceGuard>(std::make_unique<SocketGuard>(std::move(claimed)));
}

}  // namespace

Result<InstanceClaim, std::string> claim_single_instance_in(const fs::path& dir, std::string_view identifier,
                                                            const LaunchRequest& self, std::chrono::milliseconds wait) {
  fs::path lock_path = dir / (std::string(identifier) + ".lock");
  fs::path socket_path = dir / (std::string(identifier) + ".sock");
  auto addr = socket_address(socket_path);
  if (!addr) return Err(std::move(addr).error());

  // The exit task comes before any file: an exit at any moment of the claim
  // (a stop signal) removes what the claim made, and makes it stop.
  auto claimed = std::make_shared<Claimed>(dir, lock_path, socket_path, *addr);
  if (!add_exit_task([claimed] { claimed->end(); })) return Err(std::string("the program is ending"));

  auto deadline = Clock::now() + wait;
  for (;;) {
    int locked;
    {
      std::lock_guard hold(claimed->mu);
      if (claimed->ended) return Err(std::string("the program is ending"));
      // Opened again each round: an instance that ended since removed the file.
      auto lock = open_lock(lock_path);
      if (!lock) return Err(std::move(lock).error());
      claimed->lock = std::move(*lock);
      locked = ::flock(claimed->lock.get(), LOCK_EX | LOCK_NB);
      if (locked != 0) locked = errno;
      // The lock of a file that its owner removed at its end keeps nobody out.
      if (locked == 0 && !is_file_at(claimed->lock.get(), lock_path)) continue;
    }
    if (locked == 0) {
      auto guard = become_running(claimed);
      if (!guard) return Err(std::move(guard).error());
      return InstanceClaim(std::move(*guard));
    }
    errno = locked;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return Err(fmt::format("cannot lock {}: {}", lock_path.string(), os_text(errno)));
    }
    auto handed = hand_over(*addr, self, deadline);
    if (!handed) return Err(std::move(handed).error());
    if (*handed == HandOver::Delivered) return InstanceClaim(HandedOver{true});
    if (*handed == HandOver::NoAnswer || Clock::now() >= deadline) return InstanceClaim(HandedOver{false});
    // The running instance holds the lock but does not listen yet, has just
    // ended, or had no room for this launch yet.
    std::this_thread::sleep_for(std::min<Clock::duration>(kRetryPause, deadline - Clock::now()));
  }
}

}  // namespace tavik::platform
