#include "platform/linux/process_idle.h"

#include <dirent.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tavik::platform {

namespace {

struct Look {
  char state;
  // How often and how long the main thread ran (/proc/PID/schedstat: time
  // on a processor in ns, time slices), which changes with every wake-up,
  // however short: the CPU time of /proc/PID/stat counts in 10 ms ticks.
  unsigned long long ran_ns;
  unsigned long long slices;
  bool operator==(const Look&) const = default;
};

std::optional<Look> look_at(uint32_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  std::ifstream stat(dir + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = all.rfind(')');  // the command name may hold spaces and brackets
  if (close == std::string::npos || close + 2 >= all.size()) return std::nullopt;
  Look look{all[close + 2], 0, 0};
  std::ifstream sched(dir + "/schedstat");
  unsigned long long waited = 0;
  if (!(sched >> look.ran_ns >> waited >> look.slices)) return std::nullopt;
  return look;
}

// The inodes of the sockets `pid` holds open; nullopt when its descriptors
// cannot be listed.
std::optional<std::vector<uint32_t>> socket_inodes(uint32_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = ::opendir(dir.c_str());
  if (!fds) return std::nullopt;
  std::vector<uint32_t> out;
  while (dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    char target[64];
    ssize_t n = ::readlink((dir + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    unsigned long inode = 0;
    if (std::sscanf(target, "socket:[%lu]", &inode) == 1) out.push_back(static_cast<uint32_t>(inode));
  }
  ::closedir(fds);
  return out;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The bytes waiting unread in Unix socket `inode`; nullopt when it is no
// Unix socket (or gone).
std::optional<uint32_t> unix_receive_queue(int diag, uint32_t inode) {
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_UNIX;
  message.request.udiag_states = ~0u;
  message.request.udiag_ino = inode;
  message.request.udiag_show = UDIAG_SHOW_RQLEN;
  message.request.udiag_cookie[0] = message.request.udiag_cookie[1] = ~0u;  // any socket of that inode
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(diag, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    return std::nullopt;
  }
  alignas(nlmsghdr) char reply[8192];
  ssize_t n = ::recv(diag, reply, sizeof reply, 0);
  if (n <= 0) return std::nullopt;
  int left = static_cast<int>(n);
  for (auto* h = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;  // an error: no Unix socket
    auto* found = static_cast<unix_diag_msg*>(NLMSG_DATA(h));
    int attributes = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *found));
    for (auto* a = reinterpret_cast<rtattr*>(found + 1); RTA_OK(a, attributes); a = RTA_NEXT(a, attributes)) {
      if (a->rta_type != UNIX_DIAG_RQLEN) continue;
      unix_diag_rqlen lengths;
      std::memcpy(&lengths, RTA_DATA(a), sizeof lengths);
      return lengths.udiag_rqueue;
    }
  }
  return std::nullopt;
}

// Whether every Unix socket of `pid` has an empty receive queue; true when
// they cannot be seen (the look of its thread then decides alone).
bool sockets_drained(uint32_t pid) {
  auto inodes = socket_inodes(pid);
  if (!inodes || inodes->empty()) return true;
  FileDescriptor diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (diag.get() < 0) return true;
  for (uint32_t inode : *inodes) {
    auto queued = unix_receive_queue(diag.get(), inode);
    if (queued && *queued > 0) return false;
  }
  return true;
}

}  // namespace

bool sockets_visible(uint32_t pid) {
  if (!socket_inodes(pid)) return false;
  FileDescriptor diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  return diag.get() >= 0;
}

bool await_idle(uint32_t pid, std::chrono::steady_clock::time_point deadline,
                const std::function<void()>& before_looks) {
  using namespace std::chrono_literals;
  constexpr int kLooks = 5;
  std::optional<Look> first;
  int asleep = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // A client asleep in a round trip of its own has its reply once ours
    // has come, and wakes: it never looks the same across the looks.
    before_looks();
    auto look = look_at(pid);
    if (!look || look->state == 'Z' || look->state == 'X') return false;
    if (look->state == 'S' && first && *look == *first && sockets_drained(pid)) {
      if (++asleep == kLooks) return true;
    } else {
      first = look->state == 'S' ? look : std::nullopt;
      asleep = first ? 1 : 0;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

}  // namespace tavik::platform
