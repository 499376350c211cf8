/*
 * Holds a file for FileHolder on Linux: the constructor forks a child that opens the file
 * read-only, takes a write lease on it and sends errno or 0 back through the ready pipe. The child
 * keeps the lease until hold_for passes or the stop pipe's write end, kept in to_holder_, is
 * closed. release closes that end and reaps the child.
 */
#include "support/file_holder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavik::test {

FileHolder::FileHolder(const std::filesystem::path& file, Way, std::optional<std::chrono::milliseconds> hold_for) {
  int ready[2], stop[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    error_ = std::strerror(errno);
    return;
  }
  if (::pipe2(stop, O_CLOEXEC) != 0) {
    error_ = std::strerror(errno);
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(stop[1]);
    // The signal that tells a lease holder someone wants the file would end it.
    ::signal(SIGIO, SIG_IGN);
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    int code = fd < 0 || ::fcntl(fd, F_SETLEASE, F_WRLCK) != 0 ? errno : 0;
    (void)::write(ready[1], &code, sizeof code);
    if (code != 0) ::_exit(1);
    int wait = hold_for ? static_cast<int>(hold_for->count()) : -1;
    // poll ignores a negative descriptor, so with a duration the call only sleeps for hold_for;
    // without one it waits with no limit until release closes the stop pipe.
    pollfd p{hold_for ? -1 : stop[0], POLLIN, 0};  // one with a duration holds it that long
    while (::poll(&p, 1, wait) < 0 && errno == EINTR) {
    }
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(stop[0]);
  to_holder_ = stop[1];
  if (pid_ < 0) {
    error_ = std::strerror(errno);
    ::close(ready[0]);
    return;
  }
  int code = 0;
  ssize_t n = ::read(ready[0], &code, sizeof code);
  ::close(ready[0]);
  if (n != sizeof code) {
    error_ = "the holder ended before it held the file";
  } else if (code != 0) {
    error_ = std::string("no lease: ") + std::strerror(code);
  }
}

void FileHolder::release() {
  if (to_holder_ >= 0) ::close(to_holder_);
  to_holder_ = -1;
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

FileHolder::~FileHolder() { release(); }

}  // namespace tavik::test
