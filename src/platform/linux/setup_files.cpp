/*
 * Linux file helpers for setup: a temporary folder taken from TMPDIR, a private folder, a copy
 * that refuses an existing target, tree removal, and running a program to its end. Failures come
 * back as IoError::os, and calls interrupted by signals are retried.
 */
#include "platform/setup_files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/own_environment.h"

namespace tavik::platform {

namespace fs = std::filesystem;

namespace {

// Closes the descriptor when it leaves scope, so every early error return releases it; setting fd
// to -1 hands closing to the caller.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// write may take fewer bytes than asked: if 10000 bytes of a 16384-byte chunk are written, the
// loop goes round again with the remaining 6384.
Result<void, IoError> write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(IoError::os(errno));
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

fs::path temp_directory() {
  const char* dir = std::getenv("TMPDIR");
  if (dir && *dir) return fs::path(dir);
  return fs::path("/tmp");
}

Result<void, IoError> create_private_dir(const fs::path& dir) {
  // mkdir fails with EEXIST on an existing path, so success means this call made the folder.
  if (::mkdir(dir.c_str(), 0700) != 0) return Err(IoError::os(errno));
  // The umask may have taken bits away, never added them; make sure anyway.
  if (::chmod(dir.c_str(), 0700) != 0) return Err(IoError::os(errno));
  return {};
}

Result<void, IoError> copy_file_exclusively(const fs::path& from, const fs::path& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return Err(IoError::os(errno));
  // O_EXCL with O_NOFOLLOW fails when anything, a symbolic link included, is already at the
  // target, so the copy never writes into an existing file.
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0) return Err(IoError::os(errno));
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(IoError::os(errno));
    }
    if (n == 0) break;
    if (auto w = write_all(out.fd, buf, static_cast<size_t>(n)); !w) return w;
  }
  // Closed here so that a failing close is reported; the exchange leaves -1, so the destructor
  // does not close it again.
  if (::close(std::exchange(out.fd, -1)) != 0) return Err(IoError::os(errno));
  return {};
}

Result<void, IoError> remove_tree(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) return Err(IoError::os(ec.value()));
  return {};
}

Result<ProgramEnd, IoError> run_program(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The user's environment, without what Tavik set for its own web processes.
  std::vector<std::string> env = environment_for_programs();
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
  // posix_spawn returns its error number instead of setting errno.
  if (spawned != 0) return Err(IoError::os(spawned));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Err(IoError::os(errno));
  }
  // A process killed by a signal reports that signal with the flag true; any other end reports its
  // exit status with the flag false.
  if (WIFSIGNALED(status)) return ProgramEnd{true, WTERMSIG(status)};
  return ProgramEnd{false, WEXITSTATUS(status)};
}

}  // namespace tavik::platform
